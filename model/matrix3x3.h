// TMatrix3x3: the 3x3 matrix of 2D homogeneous transforms (texture mapping)
// and small 3x3 solves. Three rows, each a TVector3D; M[r][c] is component c
// of row r. SetRotation, SetTranslation and TVector3D::MultiplyMatrix3x3
// are meant for row vectors ((x, y, 1) * M); TransformPoint and
// MultiplyVector take a column (M * v).
#pragma once

#include <iosfwd>

#include "model/vector2d.h"
#include "model/vector3d.h"

class TMatrix3x3 {
  public:
    // The identity.
    TMatrix3x3() { SetIdentity(); }
    TMatrix3x3(const TVector3D& row0, const TVector3D& row1, const TVector3D& row2)
        : rows_{row0, row1, row2} {}

    TVector3D& operator[](int r) { return rows_[r]; }
    const TVector3D& operator[](int r) const { return rows_[r]; }

    void SetIdentity();
    // [[c, s, 0], [-s, c, 0], [0, 0, 1]]: turns a row vector (x, y, 1)
    // counter-clockwise about the origin by |angle| radians.
    void SetRotation(double angle);
    // The identity with M[0][0] = v.x and M[1][1] = v.y.
    void SetScale(const TVector2D& v);
    // The identity with row 2 = (v.x, v.y, 1).
    void SetTranslation(const TVector2D& v);
    // this * b.
    TMatrix3x3 Multiply(const TMatrix3x3& b) const;
    TMatrix3x3& operator*=(const TMatrix3x3& b) { return *this = Multiply(b); }
    void Transpose();
    double Determinant() const;
    // Inverts in place by cofactors and returns the determinant; when its
    // size is at most 1e-9 the matrix is left unchanged.
    double Invert();
    // (M[0][0] x + M[0][1] y + M[0][2], M[1][0] x + M[1][1] y + M[1][2]).
    TVector2D TransformPoint(const TVector2D& p) const;
    // M * v.
    TVector3D MultiplyVector(const TVector3D& v) const;

    bool operator==(const TMatrix3x3& b) const {
        return rows_[0] == b.rows_[0] && rows_[1] == b.rows_[1] && rows_[2] == b.rows_[2];
    }
    bool operator!=(const TMatrix3x3& b) const { return !(*this == b); }

  private:
    TVector3D rows_[3];
};

// Prints the three rows.
std::ostream& operator<<(std::ostream& out, const TMatrix3x3& m);
