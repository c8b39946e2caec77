// TQuaternion: orientations as (x, y, z, w), the vector part first. A turn
// by angle a about a unit axis u is (u sin(a/2), cos(a/2)). The matrix
// conversions use the row-vector form of TMatrix3D (p * M), the form of
// RotationMatrixFromAngles.
#pragma once

#include <iosfwd>

#include "model/matrix3d.h"
#include "model/vector3d.h"

class TQuaternion {
  public:
    // Leaves the components unset.
    TQuaternion() = default;
    constexpr TQuaternion(double xIn, double yIn, double zIn, double wIn)
        : x(xIn), y(yIn), z(zIn), w(wIn) {}

    // (0, 0, 0, 1).
    void SetIdentity() { *this = TQuaternion(0, 0, 0, 1); }
    // The turn by |angle| radians about |axis| (normalised here).
    void SetAxisAngle(const TVector3D& axis, double angle);
    // 2 acos(w).
    double GetAngle() const;
    // The axis of the turn; (0, 0, 1) when the turn is (nearly) none.
    TVector3D GetAxis() const;
    // Negates the vector part.
    void Conjugate();
    // this = this * q (Hamilton product, this on the left).
    TQuaternion& operator*=(const TQuaternion& q);

    // The spherical interpolation from |q1| (t = 0) to |q2| (t = 1). The sign
    // of q2 is never flipped to take the shorter way; t outside [0, 1]
    // extrapolates. When q2 is (nearly) -q1 the path runs through a
    // quaternion perpendicular to q1.
    void Slerp(const TQuaternion& q1, const TQuaternion& q2, double t);
    // The spline point between |q1| (t = 0) and |q2| (t = 1), a pyramid of
    // Slerp calls over the four key orientations.
    void CatmullRom(const TQuaternion& q0, const TQuaternion& q1, const TQuaternion& q2,
                    const TQuaternion& q3, double t);

    // The rotation matrix of a unit quaternion (row 3, column 3 identity).
    void ToMatrix(TMatrix3D& m) const;
    // The quaternion of the rotation in |m|'s upper-left block.
    void SetFromMatrix(const TMatrix3D& m);
    // (alpha, beta, gamma) for which RotationMatrixFromAngles gives this
    // quaternion's matrix.
    TVector3D ToEulerAngles() const;

    double x;
    double y;
    double z;
    double w;
};

// Prints "(x, y, z, w)".
std::ostream& operator<<(std::ostream& out, const TQuaternion& q);
