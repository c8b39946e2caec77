// TPlane3D: the plane a x + b y + c z + d = 0; (a, b, c) has unit length
// when the plane is built from three points.
#pragma once

#include <iosfwd>

#include "model/vector3d.h"

class TPlane3D {
  public:
    TPlane3D() = default;
    constexpr TPlane3D(double aIn, double bIn, double cIn, double dIn)
        : a(aIn), b(bIn), c(cIn), d(dIn) {}

    // The plane through three points: seen from the side into which the
    // normal points, |p0|, |p1|, |p2| run counter-clockwise. Collinear points
    // give (0, 0, 0, 0).
    void SetFromPoints(const TVector3D& p0, const TVector3D& p1, const TVector3D& p2);
    TVector3D GetNormal() const { return TVector3D(a, b, c); }
    // a p.x + b p.y + c p.z + d: positive on the side the normal points to.
    double SignedDistance(const TVector3D& p) const {
        return a * p.x + b * p.y + c * p.z + d;
    }

    bool operator==(const TPlane3D& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d;
    }
    bool operator!=(const TPlane3D& o) const { return !(*this == o); }

    double a;
    double b;
    double c;
    double d;
};

// Prints "(a, b, c, d)".
std::ostream& operator<<(std::ostream& out, const TPlane3D& plane);
