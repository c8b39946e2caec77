// TLine2D: a line in a plane, an origin and a direction that is not
// normalised. Angles are in degrees. Operations that find no intersection
// answer TVector2D::Infinity, or a point with one coordinate 1e30.
#pragma once

#include <iosfwd>

#include "model/box2d.h"
#include "model/vector2d.h"

class TLine2D {
  public:
    // Origin and direction both zero.
    constexpr TLine2D() : origin_(TVector2D::Zero), direction_(TVector2D::Zero) {}
    // The line through two points: origin |p0|, direction |p1| - |p0|.
    TLine2D(const TVector2D& p0, const TVector2D& p1)
        : origin_(p0), direction_(p1 - p0) {}
    // The line through |p| with the unit direction at |angleDegrees|.
    TLine2D(const TVector2D& p, double angleDegrees);
    // The line from |origin| along |direction|.
    static TLine2D FromDirection(const TVector2D& origin, const TVector2D& direction);

    const TVector2D& GetOrigin() const { return origin_; }
    const TVector2D& GetDirection() const { return direction_; }
    void SetOrigin(const TVector2D& p) { origin_ = p; }
    void SetDirection(const TVector2D& d) { direction_ = d; }

    TVector2D PointAt(double t) const { return origin_ + t * direction_; }
    // The point with the given x; for a vertical line (x, 1e30) at its own x
    // and TVector2D::Infinity elsewhere.
    TVector2D PointAtX(double x) const;
    // The point with the given y; for a horizontal line (1e30, y) at its own
    // y and TVector2D::Infinity elsewhere.
    TVector2D PointAtY(double y) const;
    // The crossing point, or TVector2D::Infinity for parallel lines.
    TVector2D Intersect(const TLine2D& other) const;
    // The foot of the perpendicular from |p|; the origin for a zero direction.
    TVector2D ClosestPointTo(const TVector2D& p) const;
    // This direction's angle minus the other's, in degrees, not wrapped.
    double AngleTo(const TLine2D& other) const;
    // The line turned by 90 degrees about the origin: direction (dy, -dx)
    // when |clockwise|, (-dy, dx) otherwise.
    TLine2D Perpendicular(bool clockwise) const;
    // The parallel line moved by |distance| along the unit normal (-dy, dx).
    TLine2D Offset(double distance) const;
    // The mirror image of this line across |mirror|.
    TLine2D Mirrored(const TLine2D& mirror) const;
    TLine2D Reversed() const { return FromDirection(origin_, direction_.Negated()); }
    void Reverse() { direction_ = direction_.Negated(); }

    // The two points where the line crosses the border of |box|, in the
    // order met along the direction; false unless exactly two are found
    // (the points are then not written). A line of zero direction answers
    // whether the box contains its origin, with both points at the origin.
    bool ClipToBox(const TBox2D& box, TVector2D& first, TVector2D& second) const;
    bool CrossesBox(const TBox2D& box) const;
    // Distance from |p| to the segment origin .. origin + direction, with the
    // clamped parameter of the nearest point in |t|.
    double DistanceToSegment(const TVector2D& p, double& t) const;

    bool operator==(const TLine2D& b) const {
        return origin_ == b.origin_ && direction_ == b.direction_;
    }
    bool operator!=(const TLine2D& b) const { return !(*this == b); }

    static const TLine2D XAxis;
    static const TLine2D YAxis;

  private:
    struct sDirection {};
    constexpr TLine2D(const TVector2D& origin, const TVector2D& direction, sDirection)
        : origin_(origin), direction_(direction) {}

    TVector2D origin_;
    TVector2D direction_;
};

// Prints "origin + t * direction".
std::ostream& operator<<(std::ostream& out, const TLine2D& line);
