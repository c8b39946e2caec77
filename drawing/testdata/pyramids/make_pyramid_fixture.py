#!/usr/bin/python3
"""Independent reference for the texture pyramids (numpy).

Writes pyramid_fixture.txt: for each case two random odd-sized RGBA images
(A, the accumulated texture, and P, a piece) with holes of alpha 0, then
A's Gaussian levels (REDUCE), A's masked Laplacian levels (EXPAND and the
differences), the Laplacian after blending P's bands into it, and A's
levels after the collapse. Every array is a line "name width height
channels" followed by one line of integers, row by row.

Run from this folder: python3 make_pyramid_fixture.py
"""
import math

import numpy as np

KERNEL = np.array([[1, 2, 3, 2, 1], [2, 7, 11, 7, 2], [3, 11, 17, 11, 3],
                   [2, 7, 11, 7, 2], [1, 2, 3, 2, 1]], dtype=np.int64)


def level_count(w, h):
    r = lambda v: int(math.log2(v) + 0.5)
    return max(r(w), r(h)) + 1


def tdiv(a, b):
    """C integer division (truncates toward zero)."""
    q = np.abs(a) // np.abs(b)
    return np.where((a < 0) != (b < 0), -q, q)


def reduce(level):
    h, w, _ = level.shape
    out = np.zeros(((h + 1) // 2, (w + 1) // 2, 4), dtype=np.int64)
    for y in range(out.shape[0]):
        for x in range(out.shape[1]):
            sums = np.zeros(4, dtype=np.int64)
            valid = empty = 0
            for dy in range(-2, 3):
                for dx in range(-2, 3):
                    yy, xx = 2 * y + dy, 2 * x + dx
                    if not (0 <= yy < h and 0 <= xx < w):
                        continue
                    wgt = KERNEL[dy + 2, dx + 2]
                    p = level[yy, xx]
                    if p[0] != 0:
                        sums += p * wgt
                        valid += wgt
                    else:
                        empty += wgt
            a = sums[0] // (valid + empty)
            if sums[0] > 0 and a == 0:
                a = 1
            out[y, x, 0] = a
            if valid:
                out[y, x, 1:] = sums[1:] // valid
    return out


def expand(coarse, w, h):
    out = np.zeros((h, w, 3), dtype=np.int64)
    ch, cw, _ = coarse.shape
    for y in range(h):
        for x in range(w):
            s = np.zeros(3, dtype=np.int64)
            wsum = 0
            for dy in range(-2, 3):
                for dx in range(-2, 3):
                    yy, xx = y + dy, x + dx
                    if yy < 0 or xx < 0 or yy % 2 or xx % 2:
                        continue
                    if yy // 2 >= ch or xx // 2 >= cw:
                        continue
                    wgt = KERNEL[dy + 2, dx + 2]
                    s += coarse[yy // 2, xx // 2, 1:] * wgt
                    wsum += wgt
            if wsum:
                out[y, x] = s // wsum
    return out


def gaussian(image):
    h, w, _ = image.shape
    levels = [image]
    for _ in range(level_count(w, h) - 1):
        levels.append(reduce(levels[-1]))
    return levels


def laplacian(g, masked):
    out = []
    for n in range(len(g) - 1):
        h, w, _ = g[n].shape
        d = g[n][:, :, 1:] - expand(g[n + 1], w, h)
        if masked:
            d[g[n][:, :, 0] == 0] = 0
        out.append(d)
    return out


def blend(lap, gp, ga):
    out = [l.copy() for l in lap]
    for n in range(len(lap)):
        h, w, _ = gp[n].shape
        d = gp[n][:, :, 1:] - expand(gp[n + 1], w, h)
        a = ga[n][:, :, 0:1]
        p = gp[n][:, :, 0:1]
        mixed = np.where(a == 0, d, tdiv(d * p + out[n] * a, np.maximum(a + p, 1)))
        keep = (a > 254) | (p == 0)
        out[n] = np.where(keep, out[n], mixed)
    return out


def collapse(g, lap):
    g = [l.copy() for l in g]
    for n in range(len(g) - 2, -1, -1):
        h, w, _ = g[n].shape
        g[n][:, :, 1:] = np.clip(expand(g[n + 1], w, h) + lap[n], 0, 255)
    return g


def random_image(rng, w, h):
    img = rng.integers(0, 256, size=(h, w, 4), dtype=np.int64)
    holes = rng.random((h, w)) < 0.3
    img[holes, 0] = 0
    full = rng.random((h, w)) < 0.3
    img[full & ~holes, 0] = 255
    return img


def emit(f, name, arr):
    h, w, c = arr.shape
    f.write(f"{name} {w} {h} {c}\n")
    f.write(" ".join(str(int(v)) for v in arr.reshape(-1)) + "\n")


def main():
    rng = np.random.default_rng(24)
    with open("pyramid_fixture.txt", "w") as f:
        cases = [(13, 11), (7, 9), (5, 3)]
        f.write(f"cases {len(cases)}\n")
        for w, h in cases:
            a = random_image(rng, w, h)
            p = random_image(rng, w, h)
            ga, gp = gaussian(a), gaussian(p)
            la = laplacian(ga, True)
            lb = blend(la, gp, ga)
            gc = collapse(ga, lb)
            f.write(f"case {w} {h} {len(ga)}\n")
            emit(f, "A", a)
            emit(f, "P", p)
            for n, lv in enumerate(ga):
                emit(f, f"gauss{n}", lv)
            for n, lv in enumerate(la):
                emit(f, f"laplacian{n}", lv)
            for n, lv in enumerate(lb):
                emit(f, f"blended{n}", lv)
            for n, lv in enumerate(gc):
                emit(f, f"collapsed{n}", lv)


if __name__ == "__main__":
    main()
