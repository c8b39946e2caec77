// 4x4 matrices: products, inversion by cofactors, rotations about an axis
// and from three angles with their derivatives, and boxes under a matrix.
#include "model/matrix3d.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "model/box3d.h"
#include "model/printing_internal.h"

TMatrix3D::TMatrix3D(double m00, double m01, double m02, double m03, double m10,
                     double m11, double m12, double m13, double m20, double m21,
                     double m22, double m23, double m30, double m31, double m32,
                     double m33)
    : m_{{m00, m01, m02, m03},
         {m10, m11, m12, m13},
         {m20, m21, m22, m23},
         {m30, m31, m32, m33}} {}

void TMatrix3D::SetIdentity() {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m_[r][c] = r == c ? 1 : 0;
    }
}

void TMatrix3D::SetTranslationRow(const TVector3D& v) {
    SetIdentity();
    m_[3][0] = v.x;
    m_[3][1] = v.y;
    m_[3][2] = v.z;
}

void TMatrix3D::SetScale(const TVector3D& v) {
    SetIdentity();
    m_[0][0] = v.x;
    m_[1][1] = v.y;
    m_[2][2] = v.z;
}

void TMatrix3D::RotateAboutAxis(const TVector3D& axis, double angle) {
    SetIdentity();
    TVector3D u = axis;
    // Without an axis there is nothing to turn about: the identity.
    if (u.Normalize() == 0) return;
    // The closed form of A B Rz(angle) B^T A^T, where A (about x) and B
    // (about y) bring the axis onto +z for row vectors.
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1 - c;
    const double x = u.x;
    const double y = u.y;
    const double z = u.z;
    m_[0][0] = c + t * x * x;
    m_[0][1] = t * x * y + s * z;
    m_[0][2] = t * x * z - s * y;
    m_[1][0] = t * x * y - s * z;
    m_[1][1] = c + t * y * y;
    m_[1][2] = t * y * z + s * x;
    m_[2][0] = t * x * z + s * y;
    m_[2][1] = t * y * z - s * x;
    m_[2][2] = c + t * z * z;
}

void TMatrix3D::Transpose() {
    for (int r = 0; r < 4; ++r) {
        for (int c = r + 1; c < 4; ++c) std::swap(m_[r][c], m_[c][r]);
    }
}

TMatrix3D TMatrix3D::Multiply(const TMatrix3D& b) const {
    TMatrix3D p;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += m_[r][k] * b.m_[k][c];
            p.m_[r][c] = sum;
        }
    }
    return p;
}

namespace {

// The determinant of the 3x3 minor of |m| without row |skipRow| and
// column |skipCol|.
double Minor(const double m[4][4], int skipRow, int skipCol) {
    int rows[3];
    int cols[3];
    for (int i = 0, r = 0, c = 0; i < 4; ++i) {
        if (i != skipRow) rows[r++] = i;
        if (i != skipCol) cols[c++] = i;
    }
    const auto e = [&](int i, int j) { return m[rows[i]][cols[j]]; };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
           e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

double Cofactor(const double m[4][4], int r, int c) {
    const double minor = Minor(m, r, c);
    return (r + c) % 2 == 0 ? minor : -minor;
}

}  // namespace

double TMatrix3D::Determinant() const {
    double det = 0;
    for (int c = 0; c < 4; ++c) det += m_[0][c] * Cofactor(m_, 0, c);
    return det;
}

double TMatrix3D::Invert() {
    const double det = Determinant();
    if (std::fabs(det) <= 1e-9) return det;
    double inverse[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) inverse[r][c] = Cofactor(m_, c, r) / det;
    }
    std::copy(&inverse[0][0], &inverse[0][0] + 16, &m_[0][0]);
    return det;
}

TVector3D TMatrix3D::TransformPoint(const TVector3D& p) const {
    TVector3D q;
    for (int r = 0; r < 3; ++r) {
        q[r] = m_[r][0] * p.x + m_[r][1] * p.y + m_[r][2] * p.z + m_[r][3];
    }
    return q;
}

std::array<double, 4> TMatrix3D::MultiplyVector4(const std::array<double, 4>& v) const {
    std::array<double, 4> out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[r] += m_[r][c] * v[c];
    }
    return out;
}

bool TMatrix3D::operator==(const TMatrix3D& b) const {
    return std::equal(&m_[0][0], &m_[0][0] + 16, &b.m_[0][0]);
}

void TBox3D::Transform(const TMatrix3D& m) {
    // Start at the translation of row 3, then add the smaller and the larger
    // of each linear term to the new min and max: the tight box of the eight
    // turned corners.
    const TVector3D t(m[3][0], m[3][1], m[3][2]);
    TVector3D lo = t;
    TVector3D hi = t;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const double a = m[j][i] * min_[i];
            const double b = m[j][i] * max_[i];
            lo[j] += std::min(a, b);
            hi[j] += std::max(a, b);
        }
    }
    min_ = lo;
    max_ = hi;
}

namespace {

// Writes the upper-left block |b| into |m| and makes the rest of row 3 and
// column 3 zero, with |corner| as M[3][3].
void SetBlock(TMatrix3D& m, const double b[3][3], double corner) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] = b[r][c];
        m[r][3] = 0;
        m[3][r] = 0;
    }
    m[3][3] = corner;
}

// The sines and cosines of the three angles, evaluated once.
struct sAngleSines {
    explicit sAngleSines(const TVector3D& angles)
        : sa(std::sin(angles.x)),
          ca(std::cos(angles.x)),
          sb(std::sin(angles.y)),
          cb(std::cos(angles.y)),
          sg(std::sin(angles.z)),
          cg(std::cos(angles.z)) {}
    double sa, ca, sb, cb, sg, cg;
};

void SetRotationBlock(TMatrix3D& r, const sAngleSines& s) {
    const auto [sa, ca, sb, cb, sg, cg] = s;
    const double rotation[3][3] = {
        {cg * ca - cb * sa * sg, cg * sa + cb * ca * sg, sg * sb},
        {-sg * ca - cb * sa * cg, -sg * sa + cb * ca * cg, cg * sb},
        {sb * sa, -sb * ca, cb}};
    SetBlock(r, rotation, 1);
}

}  // namespace

void RotationMatrixFromAngles(TMatrix3D& r, const TVector3D& angles) {
    SetRotationBlock(r, sAngleSines(angles));
}

void RotationMatrixDerivatives(TMatrix3D& r, TMatrix3D& dAlpha, TMatrix3D& dBeta,
                               TMatrix3D& dGamma, const TVector3D& angles) {
    const sAngleSines sines(angles);
    SetRotationBlock(r, sines);
    const auto [sa, ca, sb, cb, sg, cg] = sines;
    const double byAlpha[3][3] = {{-cg * sa - cb * ca * sg, cg * ca - cb * sa * sg, 0},
                                  {sg * sa - cb * ca * cg, -sg * ca - cb * sa * cg, 0},
                                  {sb * ca, sb * sa, 0}};
    const double byBeta[3][3] = {{sb * sa * sg, -sb * ca * sg, sg * cb},
                                 {sb * sa * cg, -sb * ca * cg, cg * cb},
                                 {cb * sa, -cb * ca, -sb}};
    const double byGamma[3][3] = {
        {-sg * ca - cb * sa * cg, -sg * sa + cb * ca * cg, cg * sb},
        {-cg * ca + cb * sa * sg, -cg * sa - cb * ca * sg, -sg * sb},
        {0, 0, 0}};
    SetBlock(dAlpha, byAlpha, 1);
    SetBlock(dBeta, byBeta, 1);
    SetBlock(dGamma, byGamma, 1);
}

std::ostream& operator<<(std::ostream& out, const TMatrix3D& m) {
    out << '[';
    for (int r = 0; r < 4; ++r) {
        if (r > 0) out << ' ';
        printing::PrintTuple(out, {m[r][0], m[r][1], m[r][2], m[r][3]});
    }
    return out << ']';
}
