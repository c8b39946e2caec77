// 3x3 matrices: 2D homogeneous transforms, products and inversion.
#include "model/matrix3x3.h"

#include <cmath>
#include <ostream>
#include <utility>

void TMatrix3x3::SetIdentity() {
    rows_[0] = TVector3D(1, 0, 0);
    rows_[1] = TVector3D(0, 1, 0);
    rows_[2] = TVector3D(0, 0, 1);
}

void TMatrix3x3::SetRotation(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    rows_[0] = TVector3D(c, s, 0);
    rows_[1] = TVector3D(-s, c, 0);
    rows_[2] = TVector3D(0, 0, 1);
}

void TMatrix3x3::SetScale(const TVector2D& v) {
    SetIdentity();
    rows_[0].x = v.x;
    rows_[1].y = v.y;
}

void TMatrix3x3::SetTranslation(const TVector2D& v) {
    SetIdentity();
    rows_[2] = TVector3D(v.x, v.y, 1);
}

// The product is built in a local matrix and returned, so neither operand changes while it is
// read. That is why operator*= also works when a matrix is multiplied by itself.
TMatrix3x3 TMatrix3x3::Multiply(const TMatrix3x3& b) const {
    TMatrix3x3 p;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            p[r][c] =
                rows_[r][0] * b[0][c] + rows_[r][1] * b[1][c] + rows_[r][2] * b[2][c];
        }
    }
    return p;
}

// Three swaps across the diagonal are enough; the diagonal elements stay where they are.
void TMatrix3x3::Transpose() {
    std::swap(rows_[0].y, rows_[1].x);
    std::swap(rows_[0].z, rows_[2].x);
    std::swap(rows_[1].z, rows_[2].y);
}

// The triple product row 0 . (row 1 x row 2). For rows (1, 2, 3), (4, 5, 6), (7, 8, 10) the cross
// product is (2, 2, -3), giving 2 + 4 - 9 = -3.
double TMatrix3x3::Determinant() const {
    return Dot(rows_[0], rows_[1].Cross(rows_[2]));
}

double TMatrix3x3::Invert() {
    // The rows of the adjugate's transpose are the cross products of pairs of
    // rows; the inverse is the adjugate over the determinant.
    const double det = Determinant();
    // The limit is absolute, so a matrix of very small scale counts as singular too: the diagonal
    // (1e-4, 1e-4, 1) has determinant 1e-8 and is inverted, (1e-5, 1e-5, 1) has 1e-10 and is not.
    // Callers can tell only from the returned value.
    if (std::fabs(det) <= 1e-9) return det;
    // The cyclic order of the pairs (1 2, 2 0, 0 1) already carries the alternating cofactor
    // signs; swapping the operands of one product would negate that row.
    TMatrix3x3 cofactors(rows_[1].Cross(rows_[2]), rows_[2].Cross(rows_[0]),
                         rows_[0].Cross(rows_[1]));
    cofactors.Transpose();
    for (int r = 0; r < 3; ++r) rows_[r] = cofactors[r] / det;
    return det;
}

// Row 2 is not read and nothing is divided, so the result is right only for affine matrices with
// the translation in column 2.
TVector2D TMatrix3x3::TransformPoint(const TVector2D& p) const {
    return TVector2D(rows_[0].x * p.x + rows_[0].y * p.y + rows_[0].z,
                     rows_[1].x * p.x + rows_[1].y * p.y + rows_[1].z);
}

TVector3D TMatrix3x3::MultiplyVector(const TVector3D& v) const {
    return TVector3D(Dot(rows_[0], v), Dot(rows_[1], v), Dot(rows_[2], v));
}

TVector3D TVector3D::MultiplyMatrix3x3(const TMatrix3x3& m) const {
    return x * m[0] + y * m[1] + z * m[2];
}

std::ostream& operator<<(std::ostream& out, const TMatrix3x3& m) {
    return out << '[' << m[0] << ' ' << m[1] << ' ' << m[2] << ']';
}
