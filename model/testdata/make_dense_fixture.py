#!/usr/bin/python3
"""Writes dense_fixture.txt: random linear systems solved by numpy.

Each case is a line "lu n n" (square system, solved by LU) or "svd m n"
(least squares, m >= n), followed by the m rows of A, one line for b, one
line for the solution x, and for "svd" one line with numpy's singular values
in decreasing order. Numbers are written with 17 significant digits.

Run from the repository root:  /usr/bin/python3 model/testdata/make_dense_fixture.py
"""

import os

import numpy as np

SQUARE_SIZES = [1, 2, 3, 4, 5, 7, 10, 16, 25, 37, 50]
LEAST_SQUARES_SHAPES = [(1, 1), (3, 2), (5, 5), (8, 3), (12, 7), (20, 20), (30, 10),
                        (50, 50), (60, 50), (80, 40)]


def numbers(values):
    return " ".join("%.17g" % v for v in values)


def well_conditioned(rng, m, n):
    while True:
        a = rng.standard_normal((m, n))
        if np.linalg.cond(a) < 1e4:
            return a


def main():
    rng = np.random.default_rng(20261216)
    lines = ["# Random systems solved by numpy; written by make_dense_fixture.py."]
    for n in SQUARE_SIZES:
        a = well_conditioned(rng, n, n)
        b = rng.standard_normal(n)
        x = np.linalg.solve(a, b)
        lines.append("lu %d %d" % (n, n))
        lines.extend(numbers(row) for row in a)
        lines.append(numbers(b))
        lines.append(numbers(x))
    for m, n in LEAST_SQUARES_SHAPES:
        a = well_conditioned(rng, m, n)
        b = rng.standard_normal(m)
        x = np.linalg.lstsq(a, b, rcond=None)[0]
        s = np.linalg.svd(a, compute_uv=False)
        lines.append("svd %d %d" % (m, n))
        lines.extend(numbers(row) for row in a)
        lines.append(numbers(b))
        lines.append(numbers(x))
        lines.append(numbers(s))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dense_fixture.txt")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
