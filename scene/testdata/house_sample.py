#!/usr/bin/python3
"""Writes the sample document a new user opens first (resources/samples/).

A house of a box with a gable roof on it stands on the ground; three
photographs of 640 x 480 pixels are drawn from the truth with the scene's
camera model (boxsolve_fixture.py), the walls flat-shaded with windows and
a door, the roof tiled, the ground with a path. The document holds the
box and the roof placed near the truth (poses and sizes perturbed, as a
user places them), every corner pinned at its projection in every
photograph, and cameras near the truth: it is ready to solve, not solved.

The truth goes to scene/testdata/house_sample.txt in the lines of
boxsolve_<k>.txt ("box name L W H X0 Y0 alpha", "roof name L W H X0 Y0 Z0
alpha", "camera name f CX CY EX EY EZ r00 .. r22").

Run: /usr/bin/python3 scene/testdata/house_sample.py
"""
import math
import os

import numpy as np
from PIL import Image, ImageDraw

from boxsolve_fixture import (HEIGHT, WIDTH, corners, document_tail, look_angles, number,
                              project, rotation, state)

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "resources", "samples")
BOX = (4.0, 3.0, 2.5, 0.0, 0.0, 0.35)      # L, W, H, X0, Y0, alpha
ROOF = (4.0, 3.0, 1.4)                      # L, W, H on top of the box
PHOTOS = ["house-front.jpg", "house-side.jpg", "house-back.jpg"]
TURNS = [-0.9, 0.35, 2.3]


def roof_corners(box, roof):
    """Eaves 0 to 3 on the box's top, ridge 4 (+x) and 5."""
    L, W, H = roof
    _, _, top, x0, y0, alpha = box
    local = [(L / 2, -W / 2, 0), (L / 2, W / 2, 0), (-L / 2, W / 2, 0), (-L / 2, -W / 2, 0),
             (L / 2, 0, H), (-L / 2, 0, H)]
    r = rotation(alpha, 0, 0)
    return np.array([np.array(p) @ r + np.array([x0, y0, top]) for p in local])


def box_faces(c):
    """The walls and the roof as (corners, colour, kind), outward order."""
    return [([c[0], c[4], c[5], c[1]], (226, 208, 170), "end"),   # +x end
            ([c[2], c[6], c[7], c[3]], (226, 208, 170), "end"),   # -x end
            ([c[3], c[7], c[4], c[0]], (236, 222, 188), "side"),  # -y side
            ([c[1], c[5], c[6], c[2]], (236, 222, 188), "side")]  # +y side


def roof_faces(r):
    return [([r[1], r[4], r[0]], (214, 200, 168), "gable"),
            ([r[3], r[5], r[2]], (214, 200, 168), "gable"),
            ([r[2], r[5], r[4], r[1]], (150, 62, 44), "slope"),
            ([r[0], r[4], r[5], r[3]], (150, 62, 44), "slope")]


def shade(colour, normal):
    light = np.array([0.4, -0.5, 0.75])
    light /= np.linalg.norm(light)
    k = 0.55 + 0.45 * max(0.0, float(np.dot(normal, light)))
    return tuple(int(min(255, c * k)) for c in colour)


def openings(quad, kind):
    """Windows (and a door on the first side) as quads on a wall."""
    a, b, c, d = (np.array(p) for p in quad)  # top-left, bottom-left, ...
    along, up = d - a, a - b

    def rect(u0, u1, v0, v1):
        base = b
        return [base + along * u0 + up * v1, base + along * u0 + up * v0,
                base + along * u1 + up * v0, base + along * u1 + up * v1]

    if kind == "end":
        return [(rect(0.3, 0.7, 0.45, 0.8), (70, 96, 128))]
    return [(rect(0.12, 0.32, 0.45, 0.8), (70, 96, 128)),
            (rect(0.68, 0.88, 0.45, 0.8), (70, 96, 128)),
            (rect(0.43, 0.57, 0.0, 0.62), (96, 60, 40))]


def draw(camera, box, roof):
    f, cx, cy, eye, angles = camera
    image = Image.new("RGB", (WIDTH, HEIGHT))
    pen = ImageDraw.Draw(image)
    for y in range(HEIGHT):
        t = y / HEIGHT
        pen.line([(0, y), (WIDTH, y)], fill=(int(150 + 60 * t), int(190 + 40 * t), 235))

    r = rotation(*angles)
    scale = f / 25

    def poly(points, fill):
        # Clipped to the part in front of the camera (z below -0.1), then
        # projected as project() does.
        d = [(np.array(q) - eye) @ r.T for q in points]
        kept = []
        for a, b in zip(d, d[1:] + d[:1]):
            if a[2] < -0.1:
                kept.append(a)
            if (a[2] < -0.1) != (b[2] < -0.1):
                t = (-0.1 - a[2]) / (b[2] - a[2])
                kept.append(a + (b - a) * t)
        if len(kept) < 3:
            return
        pen.polygon([((cx - scale * q[0] / q[2]) * HEIGHT + WIDTH / 2,
                      (cy + scale * q[1] / q[2]) * HEIGHT + HEIGHT / 2) for q in kept],
                    fill=fill)

    # The ground: a lawn with a path to the door.
    s = 14.0
    poly([(s, s, 0), (-s, s, 0), (-s, -s, 0), (s, -s, 0)], (104, 150, 78))
    for k in range(-14, 15, 2):
        poly([(k - 0.03, -s, 0.001), (k + 0.03, -s, 0.001), (k + 0.03, s, 0.001),
              (k - 0.03, s, 0.001)], (96, 140, 72))
    faces = box_faces(corners(box)) + roof_faces(roof_corners(box, roof))
    for quad, colour, kind in faces:
        p = np.array(quad)
        normal = np.cross(p[1] - p[0], p[2] - p[0])
        normal /= np.linalg.norm(normal)
        if np.dot(normal, eye - p.mean(axis=0)) <= 0:
            continue
        poly(quad, shade(colour, normal))
        if kind in ("end", "side"):
            for hole, fill in openings(quad, kind):
                poly([q + normal * 0.002 for q in hole], fill)
        if kind == "slope":
            # Rows of tiles along the eave.
            eave0, ridge0, ridge1, eave1 = p[0], p[1], p[2], p[3]
            for t in np.linspace(0.15, 0.85, 6):
                a = eave0 + (ridge0 - eave0) * t + normal * 0.002
                b = eave1 + (ridge1 - eave1) * t + normal * 0.002
                pixels = project(camera, np.array([a, b]))
                pen.line([tuple(pixels[0]), tuple(pixels[1])], fill=(120, 48, 36), width=2)
    return image


def cameras(rng):
    everything = np.concatenate([corners(BOX), roof_corners(BOX, ROOF)])
    centre = everything.mean(axis=0)
    extent = np.linalg.norm(everything - centre, axis=1).max()
    result = []
    for turn in TURNS:
        distance = 2.6 * extent
        eye = centre + np.array([distance * math.cos(turn), distance * math.sin(turn),
                                 0.45 * distance])
        angles = look_angles(eye, centre + rng.uniform(-0.3, 0.3, 3), rng.uniform(-0.03, 0.03))
        camera = (rng.uniform(20, 24), 0.0, 0.0, eye, angles)
        pixels = project(camera, everything)
        assert pixels.min() > 20 and pixels[:, 0].max() < WIDTH - 20
        assert pixels[:, 1].max() < HEIGHT - 20
        result.append(camera)
    return result


def main():
    rng = np.random.default_rng(7)
    os.makedirs(SAMPLES, exist_ok=True)
    truth = cameras(rng)
    for name, camera in zip(PHOTOS, truth):
        draw(camera, BOX, ROOF).save(os.path.join(SAMPLES, name), quality=92)

    L, W, H, x0, y0, alpha = BOX
    pins = []
    for photo, camera in zip(PHOTOS, truth):
        for c, (u, v) in enumerate(project(camera, corners(BOX))):
            pins.append("Point House %d %s %s %s ;" % (3 * c, number(u), number(v), photo))
        for c, (u, v) in enumerate(project(camera, roof_corners(BOX, ROOF))):
            pins.append("Point Roof %d %s %s %s ;" % (3 * c, number(u), number(v), photo))
    lines = ["version 1"]
    box_start = [alpha + 0.06, 0, 0, x0 + 0.25, y0 - 0.2, 0, L * 0.93, W * 1.06, H * 0.95]
    lines.append("cube House { ")
    lines += state(zip(["alpha", "beta", "gamma", "X0", "Y0", "Z0", "L", "W", "H"], box_start),
                   frozen=("beta", "gamma", "Z0"))
    lines.append("} ")
    roof_start = [alpha - 0.05, 0, 0, x0 - 0.2, y0 + 0.15, H * 1.05, ROOF[0] * 1.05,
                  ROOF[1] * 0.95, ROOF[2] * 1.1]
    lines.append("roof Roof { ")
    lines += state(zip(["alpha", "beta", "gamma", "X0", "Y0", "Z0", "L", "W", "H"], roof_start),
                   frozen=("beta", "gamma"))
    lines.append("} ")
    starts = []
    for f, cx, cy, eye, angles in truth:
        starts.append((f * rng.uniform(0.95, 1.05), 0.0, 0.0, eye + rng.uniform(-0.4, 0.4, 3),
                       tuple(a + rng.uniform(-0.02, 0.02) for a in angles)))
    lines += document_tail(starts, pins, PHOTOS, "House")
    with open(os.path.join(SAMPLES, "house.3dv"), "w") as out:
        out.write("\n".join(lines) + "\n")

    facts = ["box House %s" % " ".join(repr(float(x)) for x in BOX),
             "roof Roof %s" % " ".join(repr(float(x)) for x in
                                       (ROOF[0], ROOF[1], ROOF[2], x0, y0, H, alpha))]
    for photo, (f, cx, cy, eye, angles) in zip(PHOTOS, truth):
        r = rotation(*angles)
        facts.append("camera %s %s" % (photo, " ".join(
            repr(float(x)) for x in [f, cx, cy, *eye, *r.flatten()])))
    with open(os.path.join(HERE, "house_sample.txt"), "w") as out:
        out.write("\n".join(facts) + "\n")


if __name__ == "__main__":
    main()
