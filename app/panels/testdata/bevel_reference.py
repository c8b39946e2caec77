#!/usr/bin/env python3
"""The pixels a bevel frame leaves, worked out apart from the program.

Arguments: the image's width and height; the element's rectangle in image
pixels (left top right bottom, right and bottom exclusive, any of them
outside the image); the part that may be drawn (left top right bottom);
the pixel the image is filled with; the eight colours, outer top, left,
bottom, right, then inner top, left, bottom, right, each AARRGGBB.
Prints the image's pixels as eight hexadecimal digits each, row by row.
"""
import sys

import numpy as np


def main(argv):
    w, h, l, t, r, b, cl, ct, cr, cb = (int(v) for v in argv[1:11])
    base = int(argv[11], 16)
    colours = [int(v, 16) for v in argv[12:20]]
    image = np.full((h, w), base, dtype=np.int64)
    # (colour, fixed, first, last, horizontal): both ends included; a line
    # whose last pixel lies before its first is not one.
    lines = [
        (colours[0], t, l, r - 1, True),
        (colours[1], l, t + 1, b - 1, False),
        (colours[2], b - 1, l + 1, r - 1, True),
        (colours[3], r - 1, t + 1, b - 2, False),
        (colours[4], t + 1, l + 1, r - 2, True),
        (colours[5], l + 1, t + 2, b - 2, False),
        (colours[6], b - 2, l + 2, r - 2, True),
        (colours[7], r - 2, t + 2, b - 3, False),
    ]
    allowed = np.zeros((h, w), dtype=bool)
    allowed[max(ct, 0):max(cb, 0), max(cl, 0):max(cr, 0)] = True
    for colour, fixed, first, last, horizontal in lines:
        if last < first:
            continue
        mask = np.zeros((h, w), dtype=bool)
        span = np.arange(first, last + 1)
        if horizontal:
            ys, xs = np.full_like(span, fixed), span
        else:
            ys, xs = span, np.full_like(span, fixed)
        inside = (xs >= 0) & (xs < w) & (ys >= 0) & (ys < h)
        mask[ys[inside], xs[inside]] = True
        mask &= allowed
        a = colour >> 24
        if a == 0:
            continue
        if a == 255:
            image[mask] = colour
            continue
        d = image[mask]
        out = np.zeros_like(d)
        for shift in (0, 8, 16):
            dc = (d >> shift) & 0xFF
            sc = (colour >> shift) & 0xFF
            c = dc + np.floor_divide((sc - dc) * a, 256)
            out |= (c & 0xFF) << shift
        image[mask] = out
    print(" ".join("%08X" % v for v in image.flatten()))


if __name__ == "__main__":
    main(sys.argv)
