#!/usr/bin/python3
"""Writes symmetric_eigen.txt: seeded random symmetric 3x3 matrices with their
eigenvalues (ascending) and unit eigenvectors from numpy's eigh, the reference
for the closed-form solver of Matrix3.

Each case is one line: the six upper-triangle entries m00 m01 m02 m11 m12 m22,
the three eigenvalues, then the three eigenvectors (x y z each), in the order
of the values. Run: /usr/bin/python3 make_symmetric_eigen.py > symmetric_eigen.txt
"""
import numpy as np

rng = np.random.default_rng(20261216)
cases = []
for i in range(60):
    if i % 3 == 0:
        # Covariance-like: positive semidefinite, as for point clouds.
        a = rng.normal(size=(3, 3)) * rng.uniform(0.1, 10.0, size=3)
        m = a @ a.T
    else:
        m = rng.uniform(-5.0, 5.0, size=(3, 3))
        m = (m + m.T) / 2
    # Entries are stored as the float32 values the tests feed in.
    m = m.astype(np.float32).astype(np.float64)
    values, vectors = np.linalg.eigh(m)
    cases.append((m, values, vectors))

print("# m00 m01 m02 m11 m12 m22 | l0 l1 l2 | v0 | v1 | v2 (numpy.linalg.eigh)")
for m, values, vectors in cases:
    fields = [m[0, 0], m[0, 1], m[0, 2], m[1, 1], m[1, 2], m[2, 2]]
    fields += list(values)
    for k in range(3):
        fields += list(vectors[:, k])
    print(" ".join(repr(float(f)) for f in fields))
