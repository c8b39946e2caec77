// The dense decompositions of the modeling core: Crout's LU decomposition
// with implicit partial pivoting, and the Golub-Reinsch singular value
// decomposition. Both report failure with TNumericsException.
#pragma once

#include "model/densematrix.h"
#include "model/densevector.h"

// LU decomposition of the square |a| into |lu| (allocated when it has no
// storage; |lu| may be |a| itself, which is then decomposed in place) with
// the row exchanges in |permutation| (whole row numbers, allocated when
// unbound). A zero pivot met during elimination is replaced by 1e-20.
// Throws TNumericsException code 1 when a row of |a| is all zero; |lu| then
// holds a partly worked copy.
void LUDecompose(const TDenseMatrix& a, TDenseMatrix& lu, TDenseVector& permutation);

// Solves LU x = |b| in place for the decomposition made by LUDecompose.
void LUBackSubstitute(const TDenseMatrix& lu, const TDenseVector& permutation,
                      TDenseVector& b);

// A = U diag(w) V^T for an m x n matrix |a| with m >= n: |u| (m x n,
// allocated when it has no storage) receives the left singular vectors, |w|
// the n singular values (not negative, not sorted) and |v| (n x n) the right
// singular vectors. Throws TNumericsException code 0 when a singular value
// does not converge within 30 iterations (also for non-finite input); the
// outputs then hold intermediate values.
void SingularValueDecompose(const TDenseMatrix& a, TDenseMatrix& u, TDenseVector& w,
                            TDenseMatrix& v);
