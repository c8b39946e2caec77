#!/usr/bin/python3
"""Writes keyframecurves.txt, reference points of the key-frame curves.

The key frames sit at the times 0, 1, ..., n - 1 (and n for the return to
the first one when looping). The reference is the textbook Catmull-Rom
curve: at every key the tangent is half the chord between its neighbours;
without looping the end keys count as their own outer neighbours, with
looping the neighbours run around the ring. scipy's CubicHermiteSpline
evaluates that curve; before the first key it stays at the first point,
after the last at the last. Inputs are seeded random points written with 17
significant digits, so the test reads back exactly the numbers used here.

Run: /usr/bin/python3 scene/testdata/keyframecurves_fixture.py
Blocks: "case n looping samples", n lines "p x y z", samples lines "t x y z".
The sample times are the multiples of 1/4 from -1/2 to half a unit past the
end, so they include every frame of a playback with four steps a segment.
"""
import os
import random

import numpy as np
from scipy.interpolate import CubicHermiteSpline

CASES = [(2, False), (4, False), (6, False), (2, True), (3, True), (5, True)]


def fmt(x):
    return repr(float(x))


def reference(points, looping):
    n = len(points)
    if looping:
        knots = np.arange(n + 1, dtype=float)
        values = np.vstack([points, points[:1]])
        tangents = np.array([(points[(i + 1) % n] - points[(i - 1) % n]) / 2.0
                             for i in range(n + 1)])
    else:
        knots = np.arange(n, dtype=float)
        values = points
        padded = np.vstack([points[:1], points, points[-1:]])
        tangents = (padded[2:] - padded[:-2]) / 2.0
    return knots, CubicHermiteSpline(knots, values, tangents, axis=0,
                                     extrapolate=False)


def main():
    rng = random.Random(20261216)
    lines = []
    for n, looping in CASES:
        points = np.array([[rng.uniform(-20.0, 20.0) for _ in range(3)]
                           for _ in range(n)])
        knots, curve = reference(points, looping)
        end = knots[-1]
        times = np.arange(-2, int(end * 4) + 3) / 4.0
        lines.append("case %d %d %d" % (n, int(looping), len(times)))
        for p in points:
            lines.append("p " + " ".join(fmt(v) for v in p))
        for t in times:
            if t <= 0.0:
                value = points[0]
            elif t >= end:
                value = curve(end)
            else:
                value = curve(t)
            lines.append(fmt(t) + " " + " ".join(fmt(v) for v in value))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       "keyframecurves.txt")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
