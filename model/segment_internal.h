// The distance from a point to a segment, shared by the 2D and 3D lines.
#pragma once

namespace segment {

// Distance from |p| to the segment from |origin| to |origin| + |direction|;
// |t| receives the parameter of the nearest point, clamped to [0, 1].
template <typename TVector>
double DistanceToSegment(const TVector& origin, const TVector& direction,
                         const TVector& p, double& t) {
    const TVector w = p - origin;
    const double s = Dot(w, direction);
    if (s <= 0) {
        t = 0;
        return w.Length();
    }
    const double squared = Dot(direction, direction);
    if (s < squared) {
        t = s / squared;
        return (w - t * direction).Length();
    }
    t = 1;
    return (w - direction).Length();
}

}  // namespace segment
