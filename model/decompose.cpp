// Crout's LU decomposition with implicit partial pivoting and the
// Golub-Reinsch singular value decomposition, in their classical forms.
#include "model/decompose.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/exceptions.h"

namespace {

// A zero pivot is replaced by this so that the solve can go on.
constexpr double kTinyPivot = 1e-20;
constexpr int kMaxIterations = 30;

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double Hypotenuse(double a, double b) {
    const double absA = std::fabs(a);
    const double absB = std::fabs(b);
    if (absA > absB) {
        const double r = absB / absA;
        return absA * std::sqrt(1 + r * r);
    }
    if (absB == 0) return 0;
    const double r = absA / absB;
    return absB * std::sqrt(1 + r * r);
}

// |a| with the sign of |b|.
double WithSign(double a, double b) {
    return b >= 0 ? std::fabs(a) : -std::fabs(a);
}

}  // namespace

void LUDecompose(const TDenseMatrix& a, TDenseMatrix& lu, TDenseVector& permutation) {
    if (&lu != &a) lu = a;
    const std::uint32_t n = lu.GetRowCount();
    if (permutation.GetSize() != n || !permutation.IsBound())
        permutation = TDenseVector(n);

    // Implicit pivoting: each row is judged relative to its largest element.
    TDenseVector scale(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        double big = 0;
        for (std::uint32_t j = 0; j < n; ++j) big = std::max(big, std::fabs(lu[i][j]));
        if (big == 0) throw TNumericsException(TNumericsException::kSingularMatrix);
        scale[i] = 1 / big;
    }

    for (std::uint32_t j = 0; j < n; ++j) {
        // The upper part of column j.
        for (std::uint32_t i = 0; i < j; ++i) {
            double sum = lu[i][j];
            for (std::uint32_t k = 0; k < i; ++k) sum -= lu[i][k] * lu[k][j];
            lu[i][j] = sum;
        }
        // The rest of column j, looking for the largest scaled pivot (a later
        // row wins a tie).
        double big = 0;
        std::uint32_t pivot = j;
        for (std::uint32_t i = j; i < n; ++i) {
            double sum = lu[i][j];
            for (std::uint32_t k = 0; k < j; ++k) sum -= lu[i][k] * lu[k][j];
            lu[i][j] = sum;
            const double merit = scale[i] * std::fabs(sum);
            if (merit >= big) {
                big = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (std::uint32_t k = 0; k < n; ++k) std::swap(lu[pivot][k], lu[j][k]);
            scale[pivot] = scale[j];
        }
        permutation[j] = pivot;
        if (lu[j][j] == 0) lu[j][j] = kTinyPivot;
        if (j + 1 < n) {
            const double inverse = 1 / lu[j][j];
            for (std::uint32_t i = j + 1; i < n; ++i) lu[i][j] *= inverse;
        }
    }
}

void LUBackSubstitute(const TDenseMatrix& lu, const TDenseVector& permutation,
                      TDenseVector& b) {
    const std::uint32_t n = lu.GetRowCount();
    // Forward substitution, unscrambling the permutation as it goes; the
    // leading zeros of b are skipped.
    bool seenNonZero = false;
    std::uint32_t first = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t p = static_cast<std::uint32_t>(permutation[i]);
        double sum = b[p];
        b[p] = b[i];
        if (seenNonZero) {
            for (std::uint32_t k = first; k < i; ++k) sum -= lu[i][k] * b[k];
        } else if (sum != 0) {
            seenNonZero = true;
            first = i;
        }
        b[i] = sum;
    }
    // Back substitution.
    for (std::uint32_t i = n; i-- > 0;) {
        double sum = b[i];
        for (std::uint32_t k = i + 1; k < n; ++k) sum -= lu[i][k] * b[k];
        b[i] = sum / lu[i][i];
    }
}

void SingularValueDecompose(const TDenseMatrix& a, TDenseMatrix& u, TDenseVector& w,
                            TDenseMatrix& v) {
    const int m = static_cast<int>(a.GetRowCount());
    const int n = static_cast<int>(a.GetColumnCount());
    if (&u != &a) u = a;
    if (w.GetSize() != a.GetColumnCount() || !w.IsBound()) w = TDenseVector(n);
    if (v.GetRowCount() != a.GetColumnCount() ||
        v.GetColumnCount() != a.GetColumnCount() || !v.HasStorage()) {
        v = TDenseMatrix(n, n);
    }
    TDenseVector e(n);  // the superdiagonal of the bidiagonal form

    // Stage 1: Householder reduction to bidiagonal form, a column reflection
    // and a row reflection in turn, each on a copy scaled by the sum of its
    // absolute values.
    double g = 0;
    double scale = 0;
    double anorm = 0;
    for (int i = 0; i < n; ++i) {
        const int l = i + 1;
        e[i] = scale * g;
        g = 0;
        scale = 0;
        double s = 0;
        if (i < m) {
            for (int k = i; k < m; ++k) scale += std::fabs(u[k][i]);
            if (scale != 0) {
                for (int k = i; k < m; ++k) {
                    u[k][i] /= scale;
                    s += u[k][i] * u[k][i];
                }
                const double f = u[i][i];
                g = -WithSign(std::sqrt(s), f);
                const double h = f * g - s;
                u[i][i] = f - g;
                for (int j = l; j < n; ++j) {
                    double sum = 0;
                    for (int k = i; k < m; ++k) sum += u[k][i] * u[k][j];
                    const double factor = sum / h;
                    for (int k = i; k < m; ++k) u[k][j] += factor * u[k][i];
                }
                for (int k = i; k < m; ++k) u[k][i] *= scale;
            }
        }
        w[i] = scale * g;
        g = 0;
        scale = 0;
        s = 0;
        if (i < m && i != n - 1) {
            for (int k = l; k < n; ++k) scale += std::fabs(u[i][k]);
            if (scale != 0) {
                for (int k = l; k < n; ++k) {
                    u[i][k] /= scale;
                    s += u[i][k] * u[i][k];
                }
                const double f = u[i][l];
                g = -WithSign(std::sqrt(s), f);
                const double h = f * g - s;
                u[i][l] = f - g;
                for (int k = l; k < n; ++k) e[k] = u[i][k] / h;
                for (int j = l; j < m; ++j) {
                    double sum = 0;
                    for (int k = l; k < n; ++k) sum += u[j][k] * u[i][k];
                    for (int k = l; k < n; ++k) u[j][k] += sum * e[k];
                }
                for (int k = l; k < n; ++k) u[i][k] *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(e[i]));
    }

    // Stage 2a: accumulate the right-hand transformations into V.
    for (int i = n - 1, l = n; i >= 0; --i) {
        if (i < n - 1) {
            if (g != 0) {
                // Divided twice to avoid a possible underflow.
                for (int j = l; j < n; ++j) v[j][i] = (u[i][j] / u[i][l]) / g;
                for (int j = l; j < n; ++j) {
                    double sum = 0;
                    for (int k = l; k < n; ++k) sum += u[i][k] * v[k][j];
                    for (int k = l; k < n; ++k) v[k][j] += sum * v[k][i];
                }
            }
            for (int j = l; j < n; ++j) {
                v[i][j] = 0;
                v[j][i] = 0;
            }
        }
        v[i][i] = 1;
        g = e[i];
        l = i;
    }

    // Stage 2b: accumulate the left-hand transformations into U, from the
    // last column; a zero diagonal value zeroes its column.
    for (int i = std::min(m, n) - 1; i >= 0; --i) {
        const int l = i + 1;
        g = w[i];
        for (int j = l; j < n; ++j) u[i][j] = 0;
        if (g != 0) {
            g = 1 / g;
            for (int j = l; j < n; ++j) {
                double sum = 0;
                for (int k = l; k < m; ++k) sum += u[k][i] * u[k][j];
                const double f = (sum / u[i][i]) * g;
                for (int k = i; k < m; ++k) u[k][j] += f * u[k][i];
            }
            for (int j = i; j < m; ++j) u[j][i] *= g;
        } else {
            for (int j = i; j < m; ++j) u[j][i] = 0;
        }
        u[i][i] += 1;
    }

    // Stage 3: diagonalise the bidiagonal form by implicit QR steps, one
    // singular value at a time from the last.
    const auto negligible = [&anorm](double x) { return std::fabs(x) + anorm == anorm; };
    for (int k = n - 1; k >= 0; --k) {
        for (int iteration = 1;; ++iteration) {
            // Find the split point l; e[0] is always 0, so l = 0 splits.
            int l = k;
            bool cancel = true;
            for (; l >= 0; --l) {
                if (l == 0 || negligible(e[l])) {
                    cancel = false;
                    break;
                }
                if (negligible(w[l - 1])) break;
            }
            if (cancel) {
                // w[l - 1] is negligible: cancel e[l] with Givens rotations.
                const int nm = l - 1;
                double c = 0;
                double s = 1;
                for (int i = l; i <= k; ++i) {
                    const double f = s * e[i];
                    e[i] = c * e[i];
                    if (negligible(f)) break;
                    g = w[i];
                    double h = Hypotenuse(f, g);
                    w[i] = h;
                    h = 1 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 0; j < m; ++j) {
                        const double y = u[j][nm];
                        const double z = u[j][i];
                        u[j][nm] = y * c + z * s;
                        u[j][i] = z * c - y * s;
                    }
                }
            }
            double z = w[k];
            if (l == k) {
                // Converged; singular values are made non-negative.
                if (z < 0) {
                    w[k] = -z;
                    for (int j = 0; j < n; ++j) v[j][k] = -v[j][k];
                }
                break;
            }
            if (iteration == kMaxIterations) {
                throw TNumericsException(TNumericsException::kTooManyIterations);
            }
            // The shift from the bottom 2 x 2 minor.
            double x = w[l];
            const int nm = k - 1;
            double y = w[nm];
            g = e[nm];
            double h = e[k];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y);
            g = Hypotenuse(f, 1);
            f = ((x - z) * (x + z) + h * ((y / (f + WithSign(g, f))) - h)) / x;
            // One QR step, chasing the bulge with Givens rotations.
            double c = 1;
            double s = 1;
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = e[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = Hypotenuse(f, h);
                e[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 0; jj < n; ++jj) {
                    const double vx = v[jj][j];
                    const double vz = v[jj][i];
                    v[jj][j] = vx * c + vz * s;
                    v[jj][i] = vz * c - vx * s;
                }
                z = Hypotenuse(f, h);
                w[j] = z;
                if (z != 0) {
                    z = 1 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 0; jj < m; ++jj) {
                    const double uy = u[jj][j];
                    const double uz = u[jj][i];
                    u[jj][j] = uy * c + uz * s;
                    u[jj][i] = uz * c - uy * s;
                }
            }
            e[l] = 0;
            e[k] = f;
            w[k] = x;
        }
    }
}
