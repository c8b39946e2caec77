// 2D lines: points by coordinate, intersections, perpendiculars, mirror
// images and clipping to a box.
#include "model/line2d.h"

#include <cmath>
#include <ostream>
#include <utility>

#include "model/segment_internal.h"

// constinit demands a compile-time value, so these go through the private constexpr constructor;
// the public two-point one is not constexpr.
constinit const TLine2D TLine2D::XAxis(TVector2D::Zero, TVector2D(1, 0), sDirection{});
constinit const TLine2D TLine2D::YAxis(TVector2D::Zero, TVector2D(0, 1), sDirection{});

TLine2D::TLine2D(const TVector2D& p, double angleDegrees) : origin_(p) {
    direction_.SetPolar(angleDegrees, 1.0);
}

// The sDirection tag selects the private constructor. Without it the second vector would be taken
// as a point and the origin subtracted from it.
TLine2D TLine2D::FromDirection(const TVector2D& origin, const TVector2D& direction) {
    return TLine2D(origin, direction, sDirection{});
}

TVector2D TLine2D::PointAtX(double x) const {
    const TVector2D& o = origin_;
    const TVector2D& d = direction_;
    if (d.x != 0) return TVector2D(x, o.y + (d.y / d.x) * (x - o.x));
    return x == o.x ? TVector2D(x, 1e30) : TVector2D::Infinity;
}

TVector2D TLine2D::PointAtY(double y) const {
    const TVector2D& o = origin_;
    const TVector2D& d = direction_;
    // For the line from (1, 1) to (3, 2), y = 0 gives x = (0 - 1) * (2 / 1) + 1 = -1.
    if (d.y != 0) return TVector2D((y - o.y) * (d.x / d.y) + o.x, y);
    return y == o.y ? TVector2D(1e30, y) : TVector2D::Infinity;
}

TVector2D TLine2D::Intersect(const TLine2D& other) const {
    const TVector2D& d = direction_;
    const TVector2D& o = origin_;
    const TVector2D& d2 = other.direction_;
    const TVector2D& o2 = other.origin_;
    // Points (x, y) of a line satisfy d.y * x - d.x * y = c, and the two such equations are solved
    // by determinants. For (0, 0) to (2, 2) and (0, 2) to (2, 0), c1 = 0, c2 = -4 and det = -8,
    // which gives (1, 1).
    const double c1 = d.y * o.x - d.x * o.y;
    const double c2 = d2.y * o2.x - d2.x * o2.y;
    const double det = d.x * d2.y - d.y * d2.x;
    // The test is exact: lines that are only nearly parallel still get a crossing, possibly far
    // away. A zero direction also lands here.
    if (det == 0) return TVector2D::Infinity;
    return TVector2D((d.x * c2 - d2.x * c1) / det, (d.y * c2 - d2.y * c1) / det);
}

TVector2D TLine2D::ClosestPointTo(const TVector2D& p) const {
    // A zero direction has a zero perpendicular too, so Intersect would answer Infinity instead of
    // a point.
    if (direction_ == TVector2D::Zero) return origin_;
    return Intersect(FromDirection(p, TVector2D(-direction_.y, direction_.x)));
}

double TLine2D::AngleTo(const TLine2D& other) const {
    return direction_.GetAngleDegrees() - other.direction_.GetAngleDegrees();
}

TLine2D TLine2D::Perpendicular(bool clockwise) const {
    const TVector2D& d = direction_;
    return FromDirection(origin_,
                         clockwise ? TVector2D(d.y, -d.x) : TVector2D(-d.y, d.x));
}

TLine2D TLine2D::Offset(double distance) const {
    TVector2D normal(-direction_.y, direction_.x);
    // Makes |distance| a length in the plane rather than a multiple of the direction's length.
    normal.Normalize();
    return FromDirection(origin_ + distance * normal, direction_);
}

TLine2D TLine2D::Mirrored(const TLine2D& mirror) const {
    const auto image = [&mirror](const TVector2D& q) {
        // The foot on the mirror is the midpoint of q and its image. Across y = 1, (0, 0) has the
        // foot (0, 1) and the image (0, 2).
        return 2.0 * mirror.ClosestPointTo(q) - q;
    };
    // The two-point constructor subtracts the images, so the direction is mirrored and its length
    // kept.
    return TLine2D(image(origin_), image(origin_ + direction_));
}

bool TLine2D::ClipToBox(const TBox2D& box, TVector2D& first, TVector2D& second) const {
    if (direction_ == TVector2D::Zero) {
        if (!box.Contains(origin_)) return false;
        first = origin_;
        second = origin_;
        return true;
    }
    const TVector2D lo = box.GetMin();
    const TVector2D hi = box.GetMax();
    // Candidates in the order: left, bottom, right and top edge; each edge
    // accepts its crossing on the half-open side range.
    const TVector2D candidates[4] = {PointAtX(lo.x), PointAtY(lo.y), PointAtX(hi.x),
                                     PointAtY(hi.y)};
    TVector2D found[4];
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        const TVector2D& c = candidates[i];
        // Even indices are the left and right edges, where x is fixed and y decides; odd ones are
        // bottom and top.
        const bool onVerticalEdge = i % 2 == 0;
        const bool accepted =
            onVerticalEdge ? (lo.y <= c.y && c.y < hi.y) : (lo.x <= c.x && c.x < hi.x);
        if (accepted) found[count++] = c;
    }
    // Nothing has been written to |first| or |second| yet, so a failing call leaves them alone.
    if (count != 2) return false;
    // Order the two points along the direction's larger component.
    const bool alongX = std::fabs(direction_.x) >= std::fabs(direction_.y);
    // Cannot be 0, since a zero direction returned earlier and this is the larger component.
    const double step = alongX ? direction_.x : direction_.y;
    const double a = alongX ? found[0].x : found[0].y;
    const double b = alongX ? found[1].x : found[1].y;
    // Keeps the found order when it agrees with the sign of the step. Going left, step is negative
    // while the left edge was found first, so a <= b holds and the points are swapped.
    if ((step > 0) == (a <= b)) {
        first = found[0];
        second = found[1];
    } else {
        first = found[1];
        second = found[0];
    }
    return true;
}

bool TLine2D::CrossesBox(const TBox2D& box) const {
    TVector2D first;
    TVector2D second;
    return ClipToBox(box, first, second);
}

double TLine2D::DistanceToSegment(const TVector2D& p, double& t) const {
    // The direction goes in unnormalised, so |t| is a fraction of the segment, 0 at the origin and
    // 1 at its end.
    return segment::DistanceToSegment(origin_, direction_, p, t);
}

std::ostream& operator<<(std::ostream& out, const TLine2D& line) {
    return out << line.GetOrigin() << " + t * " << line.GetDirection();
}
