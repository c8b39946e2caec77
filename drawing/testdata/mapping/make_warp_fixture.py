#!/usr/bin/python3
"""Independent reference for resampling through a mapping (OpenCV).

Writes warp_source.raw (a random 64 x 48 image) and, per case, the
rectangle and quadrilateral of a mapping, the matrix OpenCV's
getPerspectiveTransform finds for them (warp_case<k>.txt) and the
destination image that warpPerspective (nearest, inverse map, transparent
white outside) makes from the source through it (warp_case<k>.raw).

Our mapping sends the destination pixel centre (x + 0.5, y + 0.5) to a
source position whose truncation picks the pixel; OpenCV sends (x, y) to a
position it rounds. The matrix given to OpenCV is therefore shifted by half
a pixel on both sides: T(-0.5) H T(+0.5).

Raw files: width and height as little-endian int32, then one little-endian
word 0xAARRGGBB per pixel (bytes blue, green, red, alpha), rows top down.

Run from this folder: /usr/bin/python3 make_warp_fixture.py
"""
import struct

import cv2
import numpy as np

SOURCE = (64, 48)
DESTINATION = (50, 40)
CASES = [
    # rectangle (min x, min y, max x, max y), quad corners q0 .. q3
    ((0, 0, 50, 40), [(3.2, 2.5), (60.1, 6.0), (55.4, 44.7), (1.0, 40.3)]),
    ((0, 0, 50, 40), [(10.0, 30.0), (50.0, 2.0), (63.0, 47.0), (-8.0, 46.0)]),
    ((0, 0, 50, 40), [(-5.0, -4.0), (70.0, 3.0), (40.0, 30.0), (8.0, 25.0)]),
]


def write_raw(path, bgra):
    h, w, _ = bgra.shape
    with open(path, "wb") as f:
        f.write(struct.pack("<ii", w, h))
        f.write(np.ascontiguousarray(bgra, dtype=np.uint8).tobytes())


def main():
    rng = np.random.default_rng(2024)
    w, h = SOURCE
    source = rng.integers(0, 256, size=(h, w, 4), dtype=np.uint8)
    source[:, :, 3] = rng.integers(0, 128, size=(h, w), dtype=np.uint8)
    write_raw("warp_source.raw", source)
    shift = lambda d: np.array([[1, 0, d], [0, 1, d], [0, 0, 1]], dtype=np.float64)
    for k, (rect, quad) in enumerate(CASES):
        x0, y0, x1, y1 = rect
        corners = np.float32([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])
        hmat = cv2.getPerspectiveTransform(corners, np.float32(quad)).astype(np.float64)
        cv_map = shift(-0.5) @ hmat @ shift(0.5)
        out = cv2.warpPerspective(source, cv_map, DESTINATION,
                                  flags=cv2.INTER_NEAREST | cv2.WARP_INVERSE_MAP,
                                  borderMode=cv2.BORDER_CONSTANT,
                                  borderValue=(255, 255, 255, 0))
        write_raw(f"warp_case{k}.raw", out)
        with open(f"warp_case{k}.txt", "w") as f:
            f.write(" ".join(repr(float(v)) for v in rect) + "\n")
            f.write(" ".join(repr(float(c)) for p in quad for c in p) + "\n")
            # Row-vector form, as our mappings are stored: the transpose.
            f.write(" ".join(repr(float(v)) for v in hmat.T.reshape(-1)) + "\n")


if __name__ == "__main__":
    main()
