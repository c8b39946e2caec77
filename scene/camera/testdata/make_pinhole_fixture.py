#!/usr/bin/python3
"""Writes pinhole_fixture.txt: world points projected by OpenCV's pinhole model.

Each case starts with a line
    camera EX EY EZ alpha beta gamma f CX CY W H n
(the nine camera parameters, the photograph's size in pixels and the number
of points), followed by n lines "x y z u v": a world point in front of the
eye and the pixel cv2.projectPoints gives for it.

The camera is mapped to OpenCV's model independently of our code: the
rotation R = Rz(gamma) Rx(beta) Rz(alpha) (Rz(t) rows (c, s, 0), (-s, c, 0),
(0, 0, 1); Rx(t) rows (1, 0, 0), (0, c, s), (0, -s, c)) maps world
directions to camera axes (right, up, back); OpenCV's camera looks along +z
with y down, so its rotation is diag(1, -1, -1) R and t = -that E. With
F = f / 25 and s = H the pixels per screen height, K has fx = fy = s F and
the principal point (s CX + W / 2, s CY + H / 2). Numbers are written with
17 significant digits.

Run from the repository root:
    /usr/bin/python3 scene/camera/testdata/make_pinhole_fixture.py
"""

import os

import cv2
import numpy as np

SIZES = [(640, 480), (480, 640), (1024, 768), (3000, 2000), (100, 100), (1500, 1000)]
CAMERAS = 12
POINTS = 25


def rz(t):
    c, s = np.cos(t), np.sin(t)
    return np.array([[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]])


def rx(t):
    c, s = np.cos(t), np.sin(t)
    return np.array([[1.0, 0.0, 0.0], [0.0, c, s], [0.0, -s, c]])


def numbers(values):
    return " ".join("%.17g" % v for v in values)


def main():
    rng = np.random.default_rng(20261216)
    lines = ["# Pinhole projections by OpenCV; written by make_pinhole_fixture.py."]
    for k in range(CAMERAS):
        eye = rng.uniform(-20.0, 20.0, 3)
        alpha, beta, gamma = rng.uniform(-3.1, 3.1), rng.uniform(0.05, 3.1), rng.uniform(-3.1, 3.1)
        f = rng.uniform(15.0, 90.0)
        cx, cy = rng.uniform(-0.3, 0.3, 2)
        w, h = SIZES[k % len(SIZES)]
        big_f = f / 25.0
        r = rz(gamma) @ rx(beta) @ rz(alpha)
        # Points in front of the eye, around the field of view: camera depth
        # z < 0, normalised image position within about one screen height.
        depth = rng.uniform(0.5, 60.0, POINTS)
        nx = rng.uniform(-1.0, 1.0, POINTS)
        ny = rng.uniform(-0.8, 0.8, POINTS)
        cam = np.stack([nx * depth / big_f, ny * depth / big_f, -depth], axis=1)
        world = cam @ r + eye  # R^T p + E for each row p
        r_cv = np.diag([1.0, -1.0, -1.0]) @ r
        rvec, _ = cv2.Rodrigues(r_cv)
        tvec = -r_cv @ eye
        s = float(h)
        kmat = np.array([[s * big_f, 0.0, s * cx + w / 2.0],
                         [0.0, s * big_f, s * cy + h / 2.0],
                         [0.0, 0.0, 1.0]])
        pixels, _ = cv2.projectPoints(world.reshape(-1, 1, 3), rvec, tvec, kmat, None)
        lines.append("camera " + numbers([*eye, alpha, beta, gamma, f, cx, cy]) +
                     " %d %d %d" % (w, h, POINTS))
        for p, q in zip(world, pixels.reshape(-1, 2)):
            lines.append(numbers([*p, *q]))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "pinhole_fixture.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
