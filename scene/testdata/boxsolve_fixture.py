#!/usr/bin/python3
"""Writes the fixtures of the end-to-end solve test (scene/boxsolve_test.cpp).

Each case stands 1 to 10 boxes on the ground (z = 0, turned about z only)
and photographs them with 2 to 6 cameras of 640 x 480 pixels. The camera
model is the scene's own, written out here with numpy:

    R rows r0, r1, r2 from the angles (alpha, beta, gamma) as below,
    (xc, yc, z) = R (P - E), F = f / 25,
    pixel = ((CX - F xc / z) H + W / 2, (CY + F yc / z) H + H / 2),

and a box of size (L, W, H) at (X0, Y0, 0) turned by alpha has its corners
at local (+-L/2, -+W/2, H or 0) (corner 0 at (L/2, -W/2, H), then around the
top, then the bottom in the same order) turned by alpha about z. Every
corner gets a point pin in every photograph, at its projection written with
5 decimals. The start document holds the truth perturbed (box poses and
sizes, camera poses and focal lengths; principal points at 0), with beta,
gamma and Z0 of the boxes frozen at 0 as the placement leaves them.

For one case OpenCV's solvePnP recovers the first camera from the same
correspondences (the true corners and the written pins) with the true
intrinsics; its pose is written beside the truth.

Run: /usr/bin/python3 scene/testdata/boxsolve_fixture.py
Writes boxsolve_<k>.3dv (the start document) and boxsolve_<k>.txt (lines
"box name L W H X0 Y0 alpha", "camera name f CX CY EX EY EZ r00 .. r22" with
the rows of R, and "pnp name EX EY EZ r00 .. r22").
"""
import math
import os

import cv2
import numpy as np

WIDTH, HEIGHT = 640, 480
# (boxes, photographs) per case; solvePnP checks the first camera of case 0.
CASES = [(3, 2), (1, 2), (2, 3), (5, 4), (10, 6), (7, 5)]
PNP_CASE = 0
HERE = os.path.dirname(os.path.abspath(__file__))


def rotation(alpha, beta, gamma):
    sa, ca = math.sin(alpha), math.cos(alpha)
    sb, cb = math.sin(beta), math.cos(beta)
    sg, cg = math.sin(gamma), math.cos(gamma)
    return np.array([
        [cg * ca - cb * sa * sg, cg * sa + cb * ca * sg, sg * sb],
        [-sg * ca - cb * sa * cg, -sg * sa + cb * ca * cg, cg * sb],
        [sb * sa, -sb * ca, cb]])


def corners(box):
    L, W, H, x0, y0, alpha = box
    local = [(L / 2, -W / 2, H), (L / 2, W / 2, H), (-L / 2, W / 2, H),
             (-L / 2, -W / 2, H), (L / 2, -W / 2, 0), (L / 2, W / 2, 0),
             (-L / 2, W / 2, 0), (-L / 2, -W / 2, 0)]
    r = rotation(alpha, 0, 0)
    # Row vector times R: the primitive's world = local R + origin.
    return np.array([np.array(p) @ r + np.array([x0, y0, 0.0]) for p in local])


def project(camera, points):
    f, cx, cy, eye, angles = camera
    r = rotation(*angles)
    d = (points - eye) @ r.T  # rows (xc, yc, z)
    scale = f / 25
    u = (cx - scale * d[:, 0] / d[:, 2]) * HEIGHT + WIDTH / 2
    v = (cy + scale * d[:, 1] / d[:, 2]) * HEIGHT + HEIGHT / 2
    assert np.all(d[:, 2] < 0), "a corner behind the camera"
    return np.stack([u, v], axis=1)


def look_angles(eye, target, roll):
    d = (target - eye) / np.linalg.norm(target - eye)
    alpha = -math.atan2(d[0], d[1])
    beta = 3.141592654 - math.acos(d[2])
    return (alpha, beta, roll)


def make_case(rng, boxes, photos):
    truth = []
    taken = []
    while len(truth) < boxes:
        L, W, H = rng.uniform(0.6, 2.0), rng.uniform(0.6, 2.0), rng.uniform(0.5, 1.8)
        x0, y0 = rng.uniform(-5, 5), rng.uniform(-5, 5)
        if any(math.hypot(x0 - a, y0 - b) < 2.2 for a, b in taken):
            continue
        taken.append((x0, y0))
        truth.append((L, W, H, x0, y0, rng.uniform(-math.pi, math.pi)))
    everything = np.concatenate([corners(b) for b in truth])
    centre = everything.mean(axis=0)
    # The cameras stand at a few times the scene's radius: close enough for
    # the perspective to tell focal length from distance.
    extent = np.linalg.norm(everything - centre, axis=1).max()
    cameras = []
    while len(cameras) < photos:
        k = len(cameras)
        turn = 2 * math.pi * k / photos + rng.uniform(-0.3, 0.3)
        distance = rng.uniform(2.0, 2.6) * extent
        eye = centre + np.array([distance * math.cos(turn), distance * math.sin(turn),
                                 rng.uniform(0.4, 0.8) * distance])
        angles = look_angles(eye, centre + rng.uniform(-0.5, 0.5, 3), rng.uniform(-0.05, 0.05))
        f = rng.uniform(18, 26)
        camera = (f, rng.uniform(-0.01, 0.01), rng.uniform(-0.01, 0.01), eye, angles)
        pixels = project(camera, everything)
        # Every corner inside the photograph, a margin away from its border.
        if (pixels.min() > 8 and pixels[:, 0].max() < WIDTH - 8 and
                pixels[:, 1].max() < HEIGHT - 8):
            cameras.append(camera)
    return truth, cameras


def number(x):
    return "%.5f" % x


def state(values, frozen=()):
    lines = ["state { "]
    for name, value in values:
        lines.append("%s { %s %s} " % (name, number(value), "f " if name in frozen else ""))
    lines.append("} ")
    return lines


def camera_state(camera):
    f, cx, cy, eye, angles = camera
    return state([("EX", eye[0]), ("EY", eye[1]), ("EZ", eye[2]), ("alpha", angles[0]),
                  ("beta", angles[1]), ("gamma", angles[2]), ("f", f), ("CX", cx),
                  ("CY", cy)])


def document_tail(starts, pins, photos, selected):
    """The records after the primitives: the world camera (the first
    photograph's), the pins, a photograph of WIDTH x HEIGHT per camera and
    the selection."""
    lines = ["camera { "]
    lines += camera_state(starts[0])
    lines.append("} ")
    lines.append("controls { ")
    lines += pins
    lines.append("} ")
    for photo, start in zip(photos, starts):
        lines.append("image %s { " % photo)
        lines.append("camera { ")
        lines += camera_state(start)
        lines.append("} ")
        lines.append("{ %s %s } " % (number(WIDTH), number(HEIGHT)))
        lines.append("} ")
    lines.append("selection %s %s e " % (photos[0], selected))
    lines.append("calibration 1.00000 ")
    return lines


def write_case(index, rng, truth, cameras):
    names = ["Box%d" % (i + 1) for i in range(len(truth))]
    photos = ["cam%d.photo640" % k for k in range(len(cameras))]
    pins = []
    for k, camera in enumerate(cameras):
        for name, box in zip(names, truth):
            for c, (u, v) in enumerate(project(camera, corners(box))):
                pins.append("Point %s %d %s %s %s ;" % (name, 3 * c, number(u), number(v),
                                                        photos[k]))
    lines = ["version 1"]
    for name, (L, W, H, x0, y0, alpha) in zip(names, truth):
        start = [alpha + rng.uniform(-0.05, 0.05), 0, 0, x0 + rng.uniform(-0.15, 0.15),
                 y0 + rng.uniform(-0.15, 0.15), 0] + [s * rng.uniform(0.93, 1.07)
                                                      for s in (L, W, H)]
        lines.append("cube %s { " % name)
        lines += state(zip(["alpha", "beta", "gamma", "X0", "Y0", "Z0", "L", "W", "H"], start),
                       frozen=("beta", "gamma", "Z0"))
        lines.append("} ")
    starts = []
    for f, cx, cy, eye, angles in cameras:
        starts.append((f * rng.uniform(0.95, 1.05), 0.0, 0.0, eye + rng.uniform(-0.3, 0.3, 3),
                       tuple(a + rng.uniform(-0.02, 0.02) for a in angles)))
    lines += document_tail(starts, pins, photos, names[0])
    with open(os.path.join(HERE, "boxsolve_%d.3dv" % index), "w") as out:
        out.write("\n".join(lines) + "\n")

    facts = []
    for name, box in zip(names, truth):
        facts.append("box %s %s" % (name, " ".join(repr(float(x)) for x in box)))
    for photo, (f, cx, cy, eye, angles) in zip(photos, cameras):
        r = rotation(*angles)
        facts.append("camera %s %s" % (photo, " ".join(
            repr(float(x)) for x in [f, cx, cy, *eye, *r.flatten()])))
    if index == PNP_CASE:
        facts.append(pnp_fact(photos[0], cameras[0], truth))
    with open(os.path.join(HERE, "boxsolve_%d.txt" % index), "w") as out:
        out.write("\n".join(facts) + "\n")


def pnp_fact(photo, camera, truth):
    """The camera solvePnP finds from the written pins and the true corners."""
    f, cx, cy, eye, angles = camera
    world = np.concatenate([corners(b) for b in truth])
    pixels = np.round(project(camera, world), 5)
    focal = f / 25 * HEIGHT
    k = np.array([[focal, 0, WIDTH / 2 + HEIGHT * cx], [0, focal, HEIGHT / 2 + HEIGHT * cy],
                  [0, 0, 1]])
    ok, rvec, tvec = cv2.solvePnP(world, pixels, k, None, flags=cv2.SOLVEPNP_ITERATIVE)
    assert ok
    rvec, tvec = cv2.solvePnPRefineLM(world, pixels, k, None, rvec, tvec)
    r_cv, _ = cv2.Rodrigues(rvec)
    # OpenCV's camera looks along +z with y down; ours along -r2 with r1 up.
    r = np.diag([1.0, -1.0, -1.0]) @ r_cv
    found_eye = -r_cv.T @ tvec.flatten()
    return "pnp %s %s" % (photo, " ".join(repr(float(x)) for x in [*found_eye, *r.flatten()]))


def main():
    rng = np.random.default_rng(20)
    for index, (boxes, photos) in enumerate(CASES):
        truth, cameras = make_case(rng, boxes, photos)
        write_case(index, rng, truth, cameras)


if __name__ == "__main__":
    main()
