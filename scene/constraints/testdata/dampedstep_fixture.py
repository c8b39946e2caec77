#!/usr/bin/python3
"""Writes dampedstep.txt, reference steps of the damped least-squares controller.

Each system is a set of linear constraints q = A x with targets t over n
variables, a start x0 and bounds. From them, with numpy's dense linear
algebra, this script forms what one controller step must compute:

  live rows   the rows of A that have a nonzero entry, right-hand side t - A x0
  bound rows  e_i for every variable outside its bounds, right-hand side
              bound - x0_i for the violated bound
  m           |b| / (number of live rows), b stacking both kinds of rows
  mu          0.1 m + 1e-6
  step        W^T (W W^T + mu I)^-1 b, W stacking both kinds of rows

and a tolerance for the step: the inner solve stops once its residual is at
most 1e-9 |b|, which bounds the error of the step by
sigma_max(W) / lambda_min(W W^T + mu I) x 1e-9 |b|; the tolerance is ten times
that plus 1e-12 for rounding.

Numbers are written with repr (17 significant digits) and read back exactly.

Run: /usr/bin/python3 scene/constraints/testdata/dampedstep_fixture.py

Format, one system after another:
  system <name>
  vars <n>
  x0 <n values>
  lower <n values>
  upper <n values>
  constraint <k>        followed by k lines "row <target> <n coefficients>"
  ...
  m <value>
  mu <value>
  tolerance <value>
  step <n values>
  end
"""
import os

import numpy as np

UNBOUNDED = 1e30


def fmt(x):
    return repr(float(x))


def make_system(rng, name, n, rows, density, bounded=0, dead_rows=()):
    a = rng.uniform(-1.0, 1.0, (rows, n)) * (rng.uniform(0, 1, (rows, n)) < density)
    for r in range(rows):  # every live row touches at least one variable
        if not a[r].any():
            a[r, rng.integers(n)] = rng.uniform(0.5, 1.0)
    for r in dead_rows:
        a[r, :] = 0.0
    x0 = rng.uniform(-2.0, 2.0, n)
    t = a @ x0 + rng.uniform(-0.5, 0.5, rows)
    lower = np.full(n, -UNBOUNDED)
    upper = np.full(n, UNBOUNDED)
    for i in rng.choice(n, bounded, replace=False):
        # Half violated from below, half from above, by a known amount.
        if rng.uniform() < 0.5:
            lower[i] = x0[i] + rng.uniform(0.1, 0.4)
        else:
            upper[i] = x0[i] - rng.uniform(0.1, 0.4)
    # Group the rows into constraints of one to three rows.
    groups = []
    r = 0
    while r < rows:
        k = min(int(rng.integers(1, 4)), rows - r)
        groups.append(list(range(r, r + k)))
        r += k
    return dict(name=name, a=a, t=t, x0=x0, lower=lower, upper=upper, groups=groups)


def reference(s):
    a, t, x0 = s["a"], s["t"], s["x0"]
    n = len(x0)
    live = [r for r in range(a.shape[0]) if a[r].any()]
    w_rows = [a[r] for r in live]
    b = [t[r] - a[r] @ x0 for r in live]
    for i in range(n):
        if x0[i] < s["lower"][i] or x0[i] > s["upper"][i]:
            e = np.zeros(n)
            e[i] = 1.0
            w_rows.append(e)
            bound = s["lower"][i] if x0[i] < s["lower"][i] else s["upper"][i]
            b.append(bound - x0[i])
    w = np.array(w_rows)
    b = np.array(b)
    m = np.linalg.norm(b) / len(live)
    mu = 0.1 * m + 1e-6
    normal = w @ w.T + mu * np.eye(len(b))
    step = w.T @ np.linalg.solve(normal, b)
    sigma = np.linalg.norm(w, 2)
    lam = np.linalg.eigvalsh(normal).min()
    tolerance = 10.0 * sigma / lam * 1e-9 * np.linalg.norm(b) + 1e-12
    return m, mu, tolerance, step


def write(out, s):
    m, mu, tolerance, step = reference(s)
    n = len(s["x0"])
    out.append("system " + s["name"])
    out.append("vars %d" % n)
    for key in ("x0", "lower", "upper"):
        out.append(" ".join([key] + [fmt(v) for v in s[key]]))
    for g in s["groups"]:
        out.append("constraint %d" % len(g))
        for r in g:
            out.append(" ".join(["row", fmt(s["t"][r])] + [fmt(v) for v in s["a"][r]]))
    out.append("m " + fmt(m))
    out.append("mu " + fmt(mu))
    out.append("tolerance " + fmt(tolerance))
    out.append(" ".join(["step"] + [fmt(v) for v in step]))
    out.append("end")


def main():
    rng = np.random.default_rng(20261216)
    systems = [
        make_system(rng, "Underdetermined", 5, 3, 0.7),
        make_system(rng, "Square", 8, 8, 0.5),
        make_system(rng, "WideAndSparse", 12, 6, 0.3),
        make_system(rng, "Overdetermined", 6, 10, 0.6),
        make_system(rng, "WithBounds", 20, 15, 0.3, bounded=4),
        make_system(rng, "WithDeadRows", 9, 7, 0.5, bounded=1, dead_rows=(2, 5)),
    ]
    out = []
    for s in systems:
        write(out, s)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dampedstep.txt")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
