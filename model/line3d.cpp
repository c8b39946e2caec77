// 3D lines: points by parameter or coordinate, plane crossings, nearest
// points and distances.
#include "model/line3d.h"

#include <cmath>
#include <ostream>

#include "model/segment_internal.h"

constinit const TLine3D TLine3D::XAxis(TVector3D::Zero, TVector3D(1, 0, 0), sDirection{});
constinit const TLine3D TLine3D::YAxis(TVector3D::Zero, TVector3D(0, 1, 0), sDirection{});
constinit const TLine3D TLine3D::ZAxis(TVector3D::Zero, TVector3D(0, 0, 1), sDirection{});

TLine3D TLine3D::FromDirection(const TVector3D& origin, const TVector3D& direction) {
    return TLine3D(origin, direction, sDirection{});
}

TVector3D TLine3D::PointAtCoordinate(int k, double value) const {
    if (std::fabs(direction_[k]) <= 1e-5) return TVector3D::Zero;
    TVector3D p = PointAt((value - origin_[k]) / direction_[k]);
    p[k] = value;  // exactly, whatever the rounding of the step
    return p;
}

double TLine3D::IntersectPlaneParameter(const TVector3D& n, double d) const {
    return -(Dot(n, origin_) + d) / Dot(n, direction_);
}

bool TLine3D::ClosestPointOn(const TLine3D& other, TVector3D& point) const {
    // The plane that holds this line and the common perpendicular of both
    // lines meets the other line in the point nearest to this one.
    const TVector3D c = direction_.Cross(other.direction_);
    if (c.Length() < 1e-6) return false;
    TVector3D m = c.Cross(direction_);
    m.Normalize();
    point = other.IntersectPlane(m, -Dot(m, origin_));
    return true;
}

double TLine3D::DistanceTo(const TVector3D& p) const {
    return (p - origin_).Cross(direction_).Length() / direction_.Length();
}

double TLine3D::ProjectParameter(const TVector3D& p) const {
    return Dot(p - origin_, direction_) / Dot(direction_, direction_);
}

double TLine3D::DistanceToSegment(const TVector3D& p, double& t) const {
    return segment::DistanceToSegment(origin_, direction_, p, t);
}

std::ostream& operator<<(std::ostream& out, const TLine3D& line) {
    return out << line.GetPoint() << " + t * " << line.GetDirection();
}
