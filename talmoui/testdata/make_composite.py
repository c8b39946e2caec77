#!/usr/bin/python3
"""Writes composite.txt, the reference for the drawing elements' composite
test: a background, an image and the expected result of drawing over the
background, in order,

  a colour element filling (top 0, left 0, bottom 6, right 5) with
  0xFF3366CC at opacity 0.5, and
  an image element drawing the 6 x 4 image at (2, 1) by its alpha at
  opacity 0.75, tinted with 0xFFFFC080,

computed in floating point (the plain "over" rule) and truncated, as an
8-bit compositor stores it. Each line
is a name and the pixels row by row as hexadecimal 0xAARRGGBB words.
Run it from this folder; the output is committed beside it."""
import numpy as np

W, H = 8, 6
IW, IH = 6, 4
rng = np.random.default_rng(20261217)

bg = np.zeros((H, W, 4), dtype=np.float64)
bg[..., 1:] = rng.integers(0, 256, size=(H, W, 3))
bg[..., 0] = 255
image = rng.integers(0, 256, size=(IH, IW, 4)).astype(np.float64)


def channels(word):
    return np.array([(word >> s) & 0xFF for s in (24, 16, 8, 0)], dtype=np.float64)


out = bg.copy()
fill = channels(0xFF3366CC)
out[0:6, 0:5, 1:] += (fill[1:] - out[0:6, 0:5, 1:]) * 0.5
out[0:6, 0:5, 0] += (255 - out[0:6, 0:5, 0]) * 0.5

tint = channels(0xFFFFC080)
x0, y0 = 2, 1
for y in range(IH):
    for x in range(IW):
        s = image[y, x]
        w = s[0] / 255.0 * 0.75
        d = out[y0 + y, x0 + x]
        colour = s[1:] * tint[1:] / 255.0
        d[1:] += (colour - d[1:]) * w
        d[0] += (255 - d[0]) * w


def words(pixels):
    p = np.floor(pixels).astype(np.uint32)
    v = (p[..., 0] << 24) | (p[..., 1] << 16) | (p[..., 2] << 8) | p[..., 3]
    return " ".join("%08X" % int(x) for x in v.reshape(-1))


with open("composite.txt", "w") as f:
    f.write("background " + words(bg) + "\n")
    f.write("image " + words(image) + "\n")
    f.write("expected " + words(out) + "\n")
