#!/usr/bin/python3
"""Writes conicoutline.txt, the reference values of the outline conics.

Every value comes straight from the defining expressions, evaluated in exact
rational arithmetic by sympy: the five-point conic from the 5x5 minors of its
determinant, the quadric outline from the discriminant of the ray equation
expanded as a polynomial in the pixel coordinates, and every partial
derivative by symbolic differentiation of those expressions. Inputs are
random doubles (seeded) written with 17 significant digits, so the test reads
back exactly the numbers evaluated here.

Run: /usr/bin/python3 model/testdata/conicoutline_fixture.py
Lines: "five" 10 inputs 66 outputs, or "outline" 24 inputs 138 outputs.
"""
import os
import random

import sympy as sp

CASES = 4


def fmt(x):
    return repr(float(x))


def five_point_exprs():
    pts = sp.symbols("x1 y1 x2 y2 x3 y3 x4 y4 x5 y5")
    rows = [[x * x, x * y, y * y, x, y, 1]
            for x, y in zip(pts[0::2], pts[1::2])]
    n = sp.Matrix(rows)
    coeffs = []
    for m in range(6):
        nm = n[:, [c for c in range(6) if c != m]]
        coeffs.append((-1) ** (m + 1) * nm.det(method="berkowitz"))
    outs = list(coeffs)
    for v in pts:
        outs += [sp.diff(c, v) for c in coeffs]
    return pts, outs


def outline_exprs():
    r0 = sp.symbols("r00 r01 r02")
    r1 = sp.symbols("r10 r11 r12")
    r2 = sp.symbols("r20 r21 r22")
    e = sp.symbols("e0 e1 e2")
    cx, cy, f, w, h = sp.symbols("CX CY F W H")
    a = sp.symbols("a11 a22 a33")
    b = sp.symbols("b1 b2 b3")
    c = sp.Symbol("c")
    u, v = sp.symbols("u v")
    xi = (w / 2 + h * cx - u) / (h * f)
    eta = (v - h / 2 - h * cy) / (h * f)
    d = [xi * r0[i] + eta * r1[i] + r2[i] for i in range(3)]
    ad = [a[i] * d[i] for i in range(3)]
    ae = [a[i] * e[i] for i in range(3)]
    dot = lambda p, q: sum(p[i] * q[i] for i in range(3))
    disc = (2 * dot(d, ae) + dot(b, d)) ** 2 \
        - 4 * dot(d, ad) * (dot(e, ae) + dot(b, e) + c)
    poly = sp.Poly(sp.expand(f * f * disc), u, v)
    monos = [(2, 0), (1, 1), (0, 2), (1, 0), (0, 1), (0, 0)]
    coeffs = [poly.coeff_monomial(u ** i * v ** j) for i, j in monos]
    inputs = list(r0 + r1 + r2 + e) + [cx, cy, f, w, h] + list(a + b) + [c]
    blocks = list(r0 + r1 + r2 + e) + [f, cx, cy] + list(a + b) + [c]
    outs = list(coeffs)
    for s in blocks:
        outs += [sp.diff(k, s) for k in coeffs]
    return inputs, outs


def evaluate(symbols, exprs, values):
    sub = {s: sp.Rational(x) for s, x in zip(symbols, values)}
    return [sp.N(ex.subs(sub), 30) for ex in exprs]


def main():
    rng = random.Random(20261216)
    lines = []
    syms, exprs = five_point_exprs()
    for _ in range(CASES):
        vals = [float(fmt(rng.uniform(-2.0, 2.0))) for _ in syms]
        lines.append(" ".join(["five"] + [fmt(x) for x in vals + evaluate(syms, exprs, vals)]))
    syms, exprs = outline_exprs()
    for _ in range(CASES):
        # A generic camera and ellipsoid-like quadric, eye well outside it.
        vals = [rng.uniform(-1.0, 1.0) for _ in range(9)]
        vals += [rng.uniform(-8.0, 8.0) for _ in range(3)]
        vals += [rng.uniform(-0.2, 0.2), rng.uniform(-0.2, 0.2), rng.uniform(0.5, 3.0)]
        vals += [rng.uniform(200.0, 900.0), rng.uniform(200.0, 900.0)]
        vals += [rng.uniform(0.5, 2.0) for _ in range(3)]
        vals += [rng.uniform(-1.0, 1.0) for _ in range(3)] + [rng.uniform(-2.0, -0.5)]
        vals = [float(fmt(x)) for x in vals]
        lines.append(" ".join(["outline"] + [fmt(x) for x in vals + evaluate(syms, exprs, vals)]))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "conicoutline.txt")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
