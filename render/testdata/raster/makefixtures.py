#!/usr/bin/python3
"""Makes the rasterizer test fixtures with OpenCV, independently of our code.

warpedquad.txt: a planar quad seen in perspective, one vertex a line
    (screen x, screen y, inverse depth, u, v; u and v in 0..1).
warpedquad.bin: for every pixel of the 80 x 80 screen, row by row, the
    texel column and row (one byte each) that the quad shows there, from
    OpenCV's warpPerspective with nearest sampling of a 64 x 64 coordinate
    texture; 255, 255 outside the quad.

Run from this folder: /usr/bin/python3 makefixtures.py
"""
import cv2
import numpy as np

SIZE, TEX, FOCAL = 80, 64, 60.0

# Corners of a quad in camera space (x right, y down, w forward) and their
# texture coordinates.
corners = [(-1.0, -1.0, 2.0), (1.0, -1.0, 2.0), (1.0, 1.0, 5.0), (-1.0, 1.0, 5.0)]
uv = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]

screen = []
with open("warpedquad.txt", "w") as out:
    for (x, y, w), (u, v) in zip(corners, uv):
        sx = np.float32(SIZE / 2 + FOCAL * x / w)
        sy = np.float32(SIZE / 2 + FOCAL * y / w)
        z = np.float32(1.0 / w)
        screen.append((float(sx), float(sy)))
        out.write("%.9g %.9g %.9g %.9g %.9g\n" % (sx, sy, z, u, v))

# Texel centres sit at OpenCV coordinates 0 .. TEX-1 (a coordinate of 1
# reaches the last texel); screen pixel centres sit at +0.5 in our screen
# coordinates, at integers in OpenCV's.
src = np.float32([[u * (TEX - 1), v * (TEX - 1)] for u, v in uv])
dst = np.float32([[sx - 0.5, sy - 0.5] for sx, sy in screen])
h = cv2.getPerspectiveTransform(src, dst)

cols, rows = np.meshgrid(np.arange(TEX, dtype=np.uint8), np.arange(TEX, dtype=np.uint8))
texture = np.dstack([cols, rows, np.zeros_like(cols)])
warped = cv2.warpPerspective(texture, h, (SIZE, SIZE), flags=cv2.INTER_NEAREST,
                             borderMode=cv2.BORDER_CONSTANT, borderValue=(255, 255, 255))
warped[:, :, :2].astype(np.uint8).tofile("warpedquad.bin")
