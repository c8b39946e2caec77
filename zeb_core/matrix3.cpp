// Three-by-three matrices and the closed-form symmetric eigen solver.
#include "zeb_core/matrix3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <istream>
#include <numbers>
#include <ostream>

#include "zeb_core/errorx.h"

namespace zeb {
namespace {

// Does arithmetic on 3 x 3 matrices, inverts and solves through the adjugate and determinant, and
// finds eigenvalues and eigenvectors of symmetric matrices by closed formulas. Elementwise
// operations build a fresh matrix through Each and assign it whole, which is what lets the
// in-place operators pass themselves as the output. The eigen methods share one path: diagonal
// matrices are read off directly, others go through CharacteristicRoots and, for vectors,
// NullVector. Divisions go through Reciprocal, which adds the smallest normal double with the sign
// of s, so that 0 gives about 4.5e307 instead of infinity.
double Reciprocal(double s) {
    return 1 / (s + std::copysign(DBL_MIN, s));
}

// Calls f row by row and stores into a separate matrix, so f may read the matrix the result is
// later assigned to.
template <typename F>
Matrix3 Each(F f) {
    Matrix3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = f(i, j);
    }
    return r;
}

FVector ToFloat(const double v[3]) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

}  // namespace

Matrix3::Matrix3(double m00, double m01, double m02, double m10, double m11, double m12,
                 double m20, double m21, double m22)
    : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}

int Matrix3::SetDiagonal(double s) {
    *this = Each([s](int i, int j) { return i == j ? s : 0.0; });
    return 0;
}

void Matrix3::Transpose() {
    Transposed(*this);
}

// The result is complete before it is assigned, so out may be this matrix; Transpose relies on
// that.
void Matrix3::Transposed(Matrix3& out) const {
    const Matrix3 a = *this;
    out = Each([&a](int i, int j) { return a.m[j][i]; });
}

Matrix3 Matrix3::operator+(const Matrix3& b) const {
    return Each([&](int i, int j) { return m[i][j] + b.m[i][j]; });
}

Matrix3 Matrix3::operator-(const Matrix3& b) const {
    return Each([&](int i, int j) { return m[i][j] - b.m[i][j]; });
}

void Matrix3::Negated(Matrix3& out) const {
    Scaled(out, -1);
}

void Matrix3::Scaled(Matrix3& out, double s) const {
    out = Each([&](int i, int j) { return m[i][j] * s; });
}

Matrix3& Matrix3::operator*=(double s) {
    Scaled(*this, s);
    return *this;
}

void Matrix3::Divided(Matrix3& out, double s) const {
    Scaled(out, Reciprocal(s));
}

Matrix3& Matrix3::operator/=(double s) {
    Divided(*this, s);
    return *this;
}

Matrix3& Matrix3::operator+=(const Matrix3& b) {
    return *this = *this + b;
}

Matrix3& Matrix3::operator-=(const Matrix3& b) {
    return *this = *this - b;
}

// Both factors are copied first, so writing out cannot disturb an element still to be read.
void Matrix3::Product(Matrix3& out, const Matrix3& b) const {
    const Matrix3 a = *this;
    const Matrix3 c = b;
    out = Each([&](int i, int j) {
        return a.m[i][0] * c.m[0][j] + a.m[i][1] * c.m[1][j] + a.m[i][2] * c.m[2][j];
    });
}

// Collects the sums in r because out may be v; writing out[0] directly would spoil the later rows.
void Matrix3::Apply(double out[3], const double v[3]) const {
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    std::copy(r, r + 3, out);
}

// Walks down the columns instead of along the rows, which gives the transposed product without
// building a transposed matrix.
void Matrix3::ApplyTransposed(double out[3], const double v[3]) const {
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2];
    std::copy(r, r + 3, out);
}

// Widens to double, uses the double overload and rounds to float only once, at the end.
void Matrix3::Apply(FVector& out, const FVector& v) const {
    const double in[3] = {v.x, v.y, v.z};
    double r[3];
    Apply(r, in);
    out = ToFloat(r);
}

void Matrix3::ApplyTransposed(FVector& out, const FVector& v) const {
    const double in[3] = {v.x, v.y, v.z};
    double r[3];
    ApplyTransposed(r, in);
    out = ToFloat(r);
}

// For v = (0, 0, 1) the rows are (0, 1, 0), (-1, 0, 0), (0, 0, 0), and p = (1, 0, 0) maps to (0,
// -1, 0), which is p x v.
Matrix3 Matrix3::CrossMatrix(const FVector& v) {
    return Matrix3(0, v.z, -v.y, -v.z, 0, v.x, v.y, -v.x, 0);
}

// Halving the differences cancels any symmetric part, so the matrix need not be purely
// antisymmetric.
void Matrix3::AxialVector(FVector& out) const {
    out.Set(static_cast<float>(0.5 * (m[1][2] - m[2][1])),
            static_cast<float>(0.5 * (m[2][0] - m[0][2])),
            static_cast<float>(0.5 * (m[0][1] - m[1][0])));
}

Matrix3 Matrix3::OuterProduct(const FVector& a, const FVector& b) {
    const double u[3] = {a.x, a.y, a.z};
    const double v[3] = {b.x, b.y, b.z};
    return Each([&](int i, int j) { return u[i] * v[j]; });
}

Matrix3 Matrix3::OuterSelf(const FVector& v) {
    return OuterProduct(v, v);
}

Matrix3 Matrix3::OuterSelf(const double v[3]) {
    return Each([v](int i, int j) { return v[i] * v[j]; });
}

// The vector is the rotation axis scaled by the tangent of half the angle, so no finite vector
// gives a half turn. Zero gives k = 2 and the identity; (0, 0, 1) gives k = 1 and the quarter turn
// with rows (0, 1, 0), (-1, 0, 0), (0, 0, 1).
void Matrix3::FromVector(const FVector& p) {
    const double x = p.x, y = p.y, z = p.z;
    const double k = 2 / (x * x + y * y + z * z + 1);
    *this = Matrix3(k * x * x + k - 1, k * (x * y + z), k * (x * z - y),  //
                    k * (x * y - z), k * y * y + k - 1, k * (y * z + x),  //
                    k * (x * z + y), k * (y * z - x), k * z * z + k - 1);
}

// Expands along the third row: each bracket is the signed minor of the element it is multiplied
// by.
double Matrix3::Determinant() const {
    return (m[0][1] * m[1][2] - m[1][1] * m[0][2]) * m[2][0] +
           (m[1][1] * m[0][0] - m[1][0] * m[0][1]) * m[2][2] +
           (m[1][0] * m[0][2] - m[0][0] * m[1][2]) * m[2][1];
}

namespace {

// The adjugate (transposed cofactors); a symmetric matrix gets its mirrored
// entries computed once.
Matrix3 Adjugate(const Matrix3& a) {
    const auto& m = a.m;
    Matrix3 r;
    r.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    r.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    r.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    // Off the diagonal each entry is the cofactor of the mirrored position, so that the matrix
    // times its adjugate is the determinant times the identity.
    r.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    r.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    r.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    // The comparison is exact: entries that differ by rounding alone take the full computation.
    if (m[0][1] == m[1][0] && m[1][2] == m[2][1] && m[2][0] == m[0][2]) {
        r.m[1][0] = r.m[0][1];
        r.m[2][0] = r.m[0][2];
        r.m[2][1] = r.m[1][2];
    } else {
        r.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
        r.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
        r.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    }
    return r;
}

// A determinant of 0, or NaN, has no usable inverse.
bool IsSingular(double det) {
    // NaN needs its own test, as it compares unequal to 0. Only an exact 0 counts, so a nearly
    // singular matrix is still inverted, with very large entries.
    return det == 0 || std::isnan(det);
}

}  // namespace

void Matrix3::Inverse(Matrix3& out) const {
    const double det = Determinant();
    if (IsSingular(det)) {
        out = Matrix3(DBL_MAX);
        return;
    }
    // Adjugate returns a matrix of its own, so out may be this matrix.
    Adjugate(*this).Scaled(out, Reciprocal(det));
}

void Matrix3::Solve(FVector& out, const FVector& b) const {
    const double det = Determinant();
    if (IsSingular(det)) {
        out.Set(FLT_MAX, FLT_MAX, FLT_MAX);
        return;
    }
    FVector r;
    // Here r is the solution times the determinant. For twice the identity and b = (2, 4, 6) the
    // adjugate is four times the identity, r is (8, 16, 24), and dividing by 8 gives (1, 2, 3).
    Adjugate(*this).Apply(r, b);
    const double f = Reciprocal(det);
    out.Set(static_cast<float>(r.x * f), static_cast<float>(r.y * f),
            static_cast<float>(r.z * f));
}

Matrix3 Matrix3::Covariance(const DynArray<FVector>& points) {
    const int n = points.Count();
    double c[3] = {0, 0, 0};
    for (const FVector& p : points) {
        c[0] += p.x;
        c[1] += p.y;
        c[2] += p.z;
    }
    // With no points the division is skipped and the zero matrix is returned.
    if (n != 0) {
        for (double& v : c) v /= n;
    }
    Matrix3 sum;
    for (const FVector& p : points) {
        const double d[3] = {p.x - c[0], p.y - c[1], p.z - c[2]};
        // Uses the double overload of OuterSelf, so the deviations are not rounded to float.
        sum += OuterSelf(d);
    }
    // Divides by n, not n - 1: points (0, 0, 0) and (2, 0, 0) have mean x = 1 and deviations -1
    // and 1, so m[0][0] is 2 / 2 = 1.
    if (n != 0) sum *= Reciprocal(n);
    return sum;
}

namespace {

// The roots of the characteristic polynomial, ascending, by the
// trigonometric method: no iteration and no tolerance.
void CharacteristicRoots(const Matrix3& matrix, double lambda[3]) {
    const auto& m = matrix.m;
    const double m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
    const double m11 = m[1][1], m12 = m[1][2], m22 = m[2][2];
    // Coefficients of x^3 + a x^2 + b x + c: minus the trace, the sum of the principal 2 x 2
    // minors, and minus the determinant. Only the upper triangle is read.
    const double a = -(m00 + m11 + m22);
    const double b = m00 * (m11 + m22) + m11 * m22 - m12 * m12 - m02 * m02 - m01 * m01;
    const double c = m11 * m02 * m02 + m22 * m01 * m01 + (m12 * m12 - m22 * m11) * m00 -
                     2 * m01 * m02 * m12;
    const double p = a * a - 3 * b;
    // In exact arithmetic p is half the sum of the squared diagonal differences plus three times
    // the sum of the squared off-diagonal entries. Callers handle diagonal matrices first, so p
    // should be positive, and rounding or underflow can bring it here. At p = 0 all three roots
    // become -a / 3.
    if (p <= 0) {
        std::ostream* out = LogBegin();
        *out << "q = " << p << "; " << '\n' << std::flush;
        LogEnd(out);
    }
    const double s = 2 * std::sqrt(p);
    const double ps = p * s;
    const double r =
        (27 * c + (2 * a * a - 9 * b) * a) / (ps + std::copysign(DBL_MIN, ps));
    const double pi = std::numbers::pi;
    // Rounding can push r slightly past 1 or -1, where acos would return NaN, so the ends are
    // clamped.
    const double theta = r <= -1 ? pi : r >= 1 ? 0 : std::acos(r);
    // With theta from 0 to pi the three cosines fall in the order written, so the roots ascend
    // without a sort. For rows (2, 1, 0), (1, 2, 0), (0, 0, 5): a = -9, b = 23, c = -15, p = 12
    // and r = 0, so theta is pi / 2 and the roots are 1, 3 and 5.
    lambda[0] = -(s * std::cos(theta / 3) + a) / 3;
    lambda[1] = -(s * std::cos((theta + 4 * pi) / 3) + a) / 3;
    lambda[2] = -(s * std::cos((theta + 2 * pi) / 3) + a) / 3;
}

bool IsDiagonal(const Matrix3& matrix) {
    // The upper triangle is enough for a symmetric matrix. Taking these cases apart also keeps
    // multiples of the identity, where p would be 0, out of the root formula.
    return matrix.m[0][1] == 0 && matrix.m[0][2] == 0 && matrix.m[1][2] == 0;
}

// The diagonal positions ordered by their values; equal values keep their
// positions' order.
void DiagonalOrder(const Matrix3& matrix, int order[3]) {
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
    // Sorts positions, not values, so the caller can also pick the matching axes: diagonal 5, 1, 3
    // gives the order 1, 2, 0.
    std::stable_sort(order, order + 3,
                     [&](int i, int j) { return matrix.m[i][i] < matrix.m[j][j]; });
}

// The unit vector of the null space of (M - lambda I), from the cross
// product of two of its rows, with a fallback when they are parallel.
FVector NullVector(const Matrix3& matrix, double lambda) {
    const auto& m = matrix.m;
    // The second and third rows of M - lambda I, with the lower entries taken from the upper
    // triangle. A vector orthogonal to both is a null vector when the rows are independent.
    const double r1[3] = {m[0][1], m[1][1] - lambda, m[1][2]};
    const double r2[3] = {m[0][2], m[1][2], m[2][2] - lambda};
    const double v[3] = {r1[1] * r2[2] - r1[2] * r2[1], r1[2] * r2[0] - r1[0] * r2[2],
                         r1[0] * r2[1] - r1[1] * r2[0]};
    const double n2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (n2 > 0) {
        const double f = 1 / std::sqrt(n2);
        const double u[3] = {v[0] * f, v[1] * f, v[2] * f};
        return ToFloat(u);
    }
    // The y and z parts of the first row crossed with the third. The x part is minus v[1], which
    // is 0 when this point is reached because the first product vanished, so it is left out.
    const double y = m[0][2] * m[0][2] - (m[0][0] - lambda) * (m[2][2] - lambda);
    const double z = (m[0][0] - lambda) * m[1][2] - m[0][1] * m[0][2];
    const double h = std::sqrt(y * y + z * z);
    if (h > 0) return {0, static_cast<float>(y / h), static_cast<float>(z / h)};
    return {0, 0, 1};
}

}  // namespace

void Matrix3::SymmetricEigen(FVector vectors[3], float* values) const {
    // The coordinate axes are already eigenvectors here and are returned in ascending order of
    // their values. This path returns before the handedness step.
    if (IsDiagonal(*this)) {
        int order[3];
        DiagonalOrder(*this, order);
        for (int k = 0; k < 3; ++k) {
            float axis[3] = {0, 0, 0};
            axis[order[k]] = 1;
            vectors[k].Set(axis[0], axis[1], axis[2]);
            if (values) values[k] = static_cast<float>(m[order[k]][order[k]]);
        }
        return;
    }
    double lambda[3];
    CharacteristicRoots(*this, lambda);
    for (int k = 0; k < 3; ++k) {
        vectors[k] = NullVector(*this, lambda[k]);
        if (values) values[k] = static_cast<float>(lambda[k]);
    }
    // A right-handed frame: (v0 x v1) . v2 >= 0.
    const FVector& a = vectors[0];
    const FVector& b = vectors[1];
    const FVector& c = vectors[2];
    const double triple = (double{a.y} * b.z - double{a.z} * b.y) * c.x +
                          (double{a.z} * b.x - double{a.x} * b.z) * c.y +
                          (double{a.x} * b.y - double{a.y} * b.x) * c.z;
    // A negated eigenvector still belongs to the same eigenvalue, so flipping the third one mends
    // the handedness without touching values.
    if (triple < 0) vectors[2].Set(-c.x, -c.y, -c.z);
}

// Takes the same two branches as SymmetricEigen, so both give the same values in the same order.
void Matrix3::SymmetricEigenvalues(float values[3]) const {
    if (IsDiagonal(*this)) {
        int order[3];
        DiagonalOrder(*this, order);
        for (int k = 0; k < 3; ++k) values[k] = static_cast<float>(m[order[k]][order[k]]);
        return;
    }
    double lambda[3];
    CharacteristicRoots(*this, lambda);
    for (int k = 0; k < 3; ++k) values[k] = static_cast<float>(lambda[k]);
}

// Computes all three pairs and returns one. k must be 0, 1 or 2, and values, when not null, needs
// room for three floats.
void Matrix3::GetEigenvector(FVector& out, int k, float* values) const {
    FVector vectors[3];
    SymmetricEigen(vectors, values);
    out = vectors[k];
}

// Digits follow the precision set on the stream, so at the default of six a matrix read back may
// differ slightly.
std::ostream& Matrix3::Print(std::ostream& out, const Matrix3& matrix) {
    for (int i = 0; i < 3; ++i) {
        if (i > 0) out << '\n';
        out << matrix.m[i][0] << ' ' << matrix.m[i][1] << ' ' << matrix.m[i][2];
    }
    return out;
}

std::istream& Matrix3::Read(std::istream& in, Matrix3& matrix) {
    for (auto& row : matrix.m) {
        // Extraction skips blanks and newlines alike, so Print's layout can be read back. Callers
        // detect bad input from the state of the returned stream.
        for (double& v : row) in >> v;
    }
    return in;
}

std::ostream& operator<<(std::ostream& out, const Matrix3& matrix) {
    return Matrix3::Print(out, matrix);
}

// Defined here, beside the matrix it fills.
void Quaternion::ToMatrix(Matrix3& out) const {
    const double qx = x, qy = y, qz = z, qw = w;
    out = Matrix3(2 * (qx * qx + qw * qw) - 1, 2 * (qx * qy + qw * qz),
                  2 * (qx * qz - qw * qy),  //
                  2 * (qx * qy - qw * qz), 2 * (qy * qy + qw * qw) - 1,
                  2 * (qy * qz + qw * qx),  //
                  2 * (qx * qz + qw * qy), 2 * (qy * qz - qw * qx),
                  2 * (qz * qz + qw * qw) - 1);
}

}  // namespace zeb
