// TLine3D: a line or ray in space, an origin and a direction that is not
// normalised; the point at parameter t is origin + t * direction.
#pragma once

#include <iosfwd>

#include "model/vector3d.h"

class TPolygon3D;

class TLine3D {
  public:
    // Origin and direction both zero.
    constexpr TLine3D() : origin_(TVector3D::Zero), direction_(TVector3D::Zero) {}
    // The line through two points: origin |p0|, direction |p1| - |p0|.
    TLine3D(const TVector3D& p0, const TVector3D& p1)
        : origin_(p0), direction_(p1 - p0) {}
    // The line from |origin| along |direction|.
    static TLine3D FromDirection(const TVector3D& origin, const TVector3D& direction);
    virtual ~TLine3D() = default;
    TLine3D(const TLine3D&) = default;
    TLine3D& operator=(const TLine3D&) = default;

    const TVector3D& GetPoint() const { return origin_; }
    const TVector3D& GetDirection() const { return direction_; }
    void SetPoint(const TVector3D& p) { origin_ = p; }
    void SetDirection(const TVector3D& d) { direction_ = d; }

    TVector3D PointAt(double t) const { return origin_ + t * direction_; }
    // The point whose coordinate |k| (0 = x, 1 = y, 2 = z) is |value|;
    // TVector3D::Zero when the direction's component k is at most 1e-5 in size.
    TVector3D PointAtCoordinate(int k, double value) const;
    TVector3D PointAtX(double value) const { return PointAtCoordinate(0, value); }
    TVector3D PointAtY(double value) const { return PointAtCoordinate(1, value); }
    TVector3D PointAtZ(double value) const { return PointAtCoordinate(2, value); }

    // Parameter where the line meets the plane n . p + d = 0 (undefined for a
    // line parallel to the plane).
    double IntersectPlaneParameter(const TVector3D& n, double d) const;
    TVector3D IntersectPlane(const TVector3D& n, double d) const {
        return PointAt(IntersectPlaneParameter(n, d));
    }
    // The point of |other| nearest to this line in |point|; false, leaving
    // |point| unchanged, for (nearly) parallel lines.
    bool ClosestPointOn(const TLine3D& other, TVector3D& point) const;
    // Distance of |p| from the (infinite) line.
    double DistanceTo(const TVector3D& p) const;
    // Parameter of the foot of the perpendicular from |p|.
    double ProjectParameter(const TVector3D& p) const;
    TVector3D ClosestPoint(const TVector3D& p) const {
        return PointAt(ProjectParameter(p));
    }
    // Distance from |p| to the segment origin .. origin + direction, with the
    // clamped parameter of the nearest point in |t|.
    double DistanceToSegment(const TVector3D& p, double& t) const;

    // The ray test against a face: true when the ray meets |polygon| (3 or
    // more vertices, taken as the fan of triangles from vertex 0) in front of
    // its origin (t > 0), with the parameter of the first hit in fan order in
    // |t|; otherwise false and |t| is not written. Triangles nearly parallel
    // to the ray are skipped.
    bool IntersectPolygon(const TPolygon3D& polygon, double& t) const;

    TLine3D Reversed() const { return FromDirection(origin_, -direction_); }
    void Reverse() { direction_ = -direction_; }

    bool operator==(const TLine3D& b) const {
        return origin_ == b.origin_ && direction_ == b.direction_;
    }
    bool operator!=(const TLine3D& b) const { return !(*this == b); }

    static const TLine3D XAxis;
    static const TLine3D YAxis;
    static const TLine3D ZAxis;

  private:
    struct sDirection {};
    constexpr TLine3D(const TVector3D& origin, const TVector3D& direction, sDirection)
        : origin_(origin), direction_(direction) {}

    TVector3D origin_;
    TVector3D direction_;
};

// Prints "origin + t * direction".
std::ostream& operator<<(std::ostream& out, const TLine3D& line);
