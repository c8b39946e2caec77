// TMatrix3D, the 4x4 matrix of cameras, object placement and the export
// writers, and the rotation from three angles that primitives and cameras
// share.
//
// Storage is row by row; element M[r][c] is number 4r + c. Each operation
// says which side it multiplies on: TransformPoint and MultiplyVector4 take
// the point as a column (M * p, translation in column 3), while
// SetTranslationRow, RotateAboutAxis and the rotation from angles are meant
// for row vectors (p * M, translation in row 3). Nothing converts between
// the two forms except Transpose.
#pragma once

#include <array>
#include <iosfwd>

#include "model/vector3d.h"

class TMatrix3D {
  public:
    // The identity.
    TMatrix3D() { SetIdentity(); }
    // The sixteen values row by row.
    TMatrix3D(double m00, double m01, double m02, double m03, double m10, double m11,
              double m12, double m13, double m20, double m21, double m22, double m23,
              double m30, double m31, double m32, double m33);

    // Row |r|: M[r][c] is element (r, c).
    double* operator[](int r) { return m_[r]; }
    const double* operator[](int r) const { return m_[r]; }

    void SetIdentity();
    // The identity with row 3 = (v.x, v.y, v.z, 1).
    void SetTranslationRow(const TVector3D& v);
    // The identity with the diagonal (v.x, v.y, v.z, 1).
    void SetScale(const TVector3D& v);
    // The rotation by |angle| radians about |axis| for row vectors, by the
    // right-hand rule. A zero axis gives the identity.
    void RotateAboutAxis(const TVector3D& axis, double angle);
    void Transpose();
    // this * b.
    TMatrix3D Multiply(const TMatrix3D& b) const;
    TMatrix3D& operator*=(const TMatrix3D& b) { return *this = Multiply(b); }
    // Inverts in place and returns the determinant; when its size is at
    // most 1e-9 the matrix is left unchanged.
    double Invert();
    double Determinant() const;
    // The first three rows applied to the column (p, 1); row 3 is ignored and
    // nothing is divided.
    TVector3D TransformPoint(const TVector3D& p) const;
    // M * v for a homogeneous column 4-vector.
    std::array<double, 4> MultiplyVector4(const std::array<double, 4>& v) const;

    bool operator==(const TMatrix3D& b) const;
    bool operator!=(const TMatrix3D& b) const { return !(*this == b); }

  private:
    double m_[4][4];
};

// The rotation R = Z(gamma) X(beta) Z(alpha) for |angles| = (alpha, beta,
// gamma) in radians, with Z(t) = [[cos t, sin t, 0], [-sin t, cos t, 0],
// [0, 0, 1]] and X(t) = [[1, 0, 0], [0, cos t, sin t], [0, -sin t, cos t]];
// row 3 and column 3 are the identity's. For a row vector p, p * R turns p by
// gamma about z, then by beta about x, then by alpha about z.
void RotationMatrixFromAngles(TMatrix3D& r, const TVector3D& angles);
// R as above, and the partial derivatives of its upper-left 3x3 block with
// respect to alpha, beta and gamma; each derivative matrix has the fourth
// row (0, 0, 0, 1) and otherwise zeros in column 3.
void RotationMatrixDerivatives(TMatrix3D& r, TMatrix3D& dAlpha, TMatrix3D& dBeta,
                               TMatrix3D& dGamma, const TVector3D& angles);

// Prints the four rows.
std::ostream& operator<<(std::ostream& out, const TMatrix3D& m);
