#!/usr/bin/python3
"""Writes snap_fixture.txt: a box seen by a photograph's camera and by a view.

Two cases. Each starts with
    camera NAME EX EY EZ alpha beta gamma f CX CY PW PH VW VH
(the camera's nine parameters, the photograph's size and the view's size in
pixels; the view shares the photograph camera's parameters), then
    box X Y Z L W H
(an unturned box standing at (X, Y, Z) of length L along x, width W along y
and height H), then eight lines
    corner I x y z u v
(corner I of the box in world coordinates and the photograph pixel it is
seen at), then
    foot PX PY FX FY
(a pointer in view pixels near the view's image of the edge between corners
0 and 1, and the foot of the perpendicular from it on the line through the
two projected corners).

The corners follow the box's numbering: 0 (+L/2, -W/2, H), 1 (+L/2, +W/2,
H), 2 (-L/2, +W/2, H), 3 (-L/2, -W/2, H), 4 to 7 the same at height 0.

The pinhole model, from first principles: R = Rz(gamma) Rx(beta) Rz(alpha)
(Rz(t) rows (c, s, 0), (-s, c, 0), (0, 0, 1); Rx(t) rows (1, 0, 0), (0, c,
s), (0, -s, c)) maps world directions to the camera's right, up and back
axes; with (xc, yc, z) = R (P - E), F = f / 25 and s the image height in
pixels, P is seen at (s (CX - F xc / z) + W / 2, s (CY + F yc / z) + H / 2).
The angles of the second case aim the camera's back axis from the target to
the eye with gamma = 0. Numbers are written with 17 significant digits.

Run from the repository root:
    /usr/bin/python3 app/interaction/testdata/make_snap_fixture.py
"""

import os

import numpy as np


def rz(t):
    c, s = np.cos(t), np.sin(t)
    return np.array([[c, s, 0], [-s, c, 0], [0, 0, 1.0]])


def rx(t):
    c, s = np.cos(t), np.sin(t)
    return np.array([[1.0, 0, 0], [0, c, s], [0, -s, c]])


def project(cam, p, width, height):
    eye, (a, b, g), f, (cx, cy) = cam
    r = rz(g) @ rx(b) @ rz(a)
    xc, yc, z = r @ (np.asarray(p) - eye)
    big_f = f / 25.0
    return np.array([height * (cx - big_f * xc / z) + width / 2,
                     height * (cy + big_f * yc / z) + height / 2])


def box_corners(x, y, z, l, w, h):
    top = [(l / 2, -w / 2), (l / 2, w / 2), (-l / 2, w / 2), (-l / 2, -w / 2)]
    return [np.array([x + u, y + v, z + hh]) for hh in (h, 0.0) for (u, v) in top]


def angles_towards(eye, target):
    back = (eye - target) / np.linalg.norm(eye - target)
    return (np.arctan2(back[0], -back[1]), np.arccos(back[2]), 0.0)


def fmt(*values):
    return " ".join("%.17g" % v for v in values)


def write_case(out, name, cam, photo, view, box, offset):
    eye, angles, f, center = cam
    out.write("camera %s %s\n" % (name, fmt(*eye, *angles, f, *center, *photo, *view)))
    out.write("box %s\n" % fmt(*box))
    corners = box_corners(*box)
    for i, c in enumerate(corners):
        out.write("corner %d %s\n" % (i, fmt(*c, *project(cam, c, *photo))))
    a = project(cam, corners[0], *view)
    b = project(cam, corners[1], *view)
    direction = (b - a) / np.linalg.norm(b - a)
    normal = np.array([-direction[1], direction[0]])
    p = 0.5 * (a + b) + offset * normal + 0.125 * (b - a)
    foot = a + np.dot(p - a, direction) * direction
    out.write("foot %s\n" % fmt(*p, *foot))


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "snap_fixture.txt")
    with open(path, "w") as out:
        # Binary fractions throughout: every pixel here is exact.
        write_case(out, "exact", (np.array([0.0, 0.0, 8.0]), (0.0, 0.0, 0.0), 25.0,
                                  (0.0, 0.0)),
                   (256, 256), (128, 128), (0.0, 0.0, -8.0, 2.0, 2.0, 8.0), 1.5)
        eye = np.array([6.0, -9.0, 7.0])
        write_case(out, "oblique", (eye, angles_towards(eye, np.array([0.0, 0.0, 1.0])),
                                    35.0, (0.02, -0.01)),
                   (640, 480), (320, 240), (0.0, 0.0, 0.0, 3.0, 2.0, 2.0), 1.5)


if __name__ == "__main__":
    main()
