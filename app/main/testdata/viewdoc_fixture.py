#!/usr/bin/python3
"""Writes the documents the program's editing-view tests open (program_test.cpp).

A case of the end-to-end solve fixtures (scene/testdata/boxsolve_fixture.py:
its boxes standing on the ground, its cameras of 640 x 480 pixels and its
camera model, all with numpy) is written at its truth, with photographs
drawn with PIL: each box's faces that face the camera, far ones first, in
cool colours over a grey ground, so that nothing in them is yellow or red
like the outlines and pins drawn over them. The ground is a checkerboard of
8-pixel squares, so that a photograph shown a pixel off shows it.

  viewdoc/cam<k>.png      the photographs
  viewdoc/edit.3dv        edit mode, the world camera on photograph 0, which
                          is current and holds no pins (the other ones do)
  viewdoc/navigation.3dv  navigation mode, pins in every photograph, the
                          world camera off every photograph's
  viewdoc/edges.txt       "edge x0 y0 x1 y1 visible" per box edge, in
                          photograph 0's pixels; visible when a face next to
                          it faces the camera

Run: /usr/bin/python3 app/main/testdata/viewdoc_fixture.py
"""
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scene", "testdata"))
import boxsolve_fixture as box  # noqa: E402

CASE = 0
OUT = os.path.join(HERE, "viewdoc")
# Corner indices of the faces (corners 0-3 the top, 4-7 the bottom below them).
FACES = [(0, 1, 2, 3), (4, 7, 6, 5), (0, 4, 5, 1), (1, 5, 6, 2), (2, 6, 7, 3), (3, 7, 4, 0)]
FACE_COLOURS = [(70, 110, 170), (40, 60, 90), (50, 90, 140), (40, 75, 120), (60, 100, 150),
                (45, 85, 130)]
GROUND = (96, 100, 108)
GROUND_DARK = (84, 88, 96)
SQUARE = 8


def facing(camera, corners, face):
    """Whether the face's outer side looks at the camera's eye."""
    eye = camera[3]
    centre = corners.mean(axis=0)
    face_centre = corners[list(face)].mean(axis=0)
    return float(np.dot(eye - face_centre, face_centre - centre)) > 0


def edges_of(face):
    return [tuple(sorted((face[i], face[(i + 1) % 4]))) for i in range(4)]


def draw_photo(camera, truth, path):
    image = Image.new("RGB", (box.WIDTH, box.HEIGHT), GROUND)
    draw = ImageDraw.Draw(image)
    for y in range(0, box.HEIGHT, SQUARE):
        for x in range(0, box.WIDTH, SQUARE):
            if (x // SQUARE + y // SQUARE) % 2:
                draw.rectangle([x, y, x + SQUARE - 1, y + SQUARE - 1], fill=GROUND_DARK)
    faces = []
    for b in truth:
        corners = box.corners(b)
        pixels = box.project(camera, corners)
        for k, face in enumerate(FACES):
            if facing(camera, corners, face):
                distance = np.linalg.norm(corners[list(face)].mean(axis=0) - camera[3])
                faces.append((distance, [tuple(pixels[i]) for i in face], FACE_COLOURS[k]))
    for _, polygon, colour in sorted(faces, key=lambda f: -f[0]):
        draw.polygon(polygon, fill=colour)
    image.save(path)


def document(truth, cameras, world, photos, pinned, mode):
    names = ["Box%d" % (i + 1) for i in range(len(truth))]
    lines = ["version 1"]
    for name, (L, W, H, x0, y0, alpha) in zip(names, truth):
        lines.append("cube %s { " % name)
        lines += box.state(zip(["alpha", "beta", "gamma", "X0", "Y0", "Z0", "L", "W", "H"],
                               [alpha, 0, 0, x0, y0, 0, L, W, H]))
        lines.append("} ")
    lines.append("camera { ")
    lines += box.camera_state(world)
    lines.append("} ")
    lines.append("controls { ")
    for k in pinned:
        for name, b in zip(names, truth):
            for c, (u, v) in enumerate(box.project(cameras[k], box.corners(b))):
                lines.append("Point %s %d %s %s %s ;" % (name, 3 * c, box.number(u),
                                                        box.number(v), photos[k]))
    lines.append("} ")
    for photo, camera in zip(photos, cameras):
        lines.append("image %s { " % photo)
        lines.append("camera { ")
        lines += box.camera_state(camera)
        lines.append("} ")
        lines.append("{ %s %s } " % (box.number(box.WIDTH), box.number(box.HEIGHT)))
        lines.append("} ")
    lines.append("selection %s - %s " % (photos[0], mode))
    lines.append("calibration 1.00000 ")
    return "\n".join(lines) + "\n"


def main():
    rng = np.random.default_rng(63)
    boxes, count = box.CASES[CASE]
    truth, cameras = box.make_case(rng, boxes, count)
    os.makedirs(OUT, exist_ok=True)
    photos = ["cam%d.png" % k for k in range(len(cameras))]
    for photo, camera in zip(photos, cameras):
        draw_photo(camera, truth, os.path.join(OUT, photo))

    # Navigation: the first camera turned by 25 degrees about the scene's
    # centre and raised, looking at the centre.
    everything = np.concatenate([box.corners(b) for b in truth])
    centre = everything.mean(axis=0)
    turn = math.radians(25)
    offset = cameras[0][3] - centre
    eye = centre + np.array([offset[0] * math.cos(turn) - offset[1] * math.sin(turn),
                             offset[0] * math.sin(turn) + offset[1] * math.cos(turn),
                             offset[2] * 1.2])
    world = (22.0, 0.0, 0.0, eye, box.look_angles(eye, centre, 0.0))

    with open(os.path.join(OUT, "edit.3dv"), "w") as out:
        out.write(document(truth, cameras, cameras[0], photos, range(1, len(cameras)), "e"))
    with open(os.path.join(OUT, "navigation.3dv"), "w") as out:
        out.write(document(truth, cameras, world, photos, range(len(cameras)), "n"))

    lines = []
    for b in truth:
        corners = box.corners(b)
        pixels = box.project(cameras[0], corners)
        visible = set()
        every = set()
        for face in FACES:
            every.update(edges_of(face))
            if facing(cameras[0], corners, face):
                visible.update(edges_of(face))
        for a, c in sorted(every):
            lines.append("edge %s %s %s %s %d" % (box.number(pixels[a][0]),
                                                  box.number(pixels[a][1]),
                                                  box.number(pixels[c][0]),
                                                  box.number(pixels[c][1]),
                                                  1 if (a, c) in visible else 0))
    with open(os.path.join(OUT, "edges.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
