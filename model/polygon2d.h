// TPolygon2D, a face or outline in a photograph or on a texture: a closed
// ring of 2D points (the closing edge is implied) without a normal. The ring
// is a point array; its operations are the polygon's vertex access.
#pragma once

#include <iosfwd>

#include "model/growarray.h"
#include "model/vector2d.h"

class TPolygon2D : public TGrowArray<TVector2D> {
  public:
    // An empty ring (granularity 4).
    TPolygon2D() : TGrowArray<TVector2D>(0) {}

    // Half the shoelace sum; positive for a ring counter-clockwise in a
    // y-up frame, 0 for fewer than 3 vertices.
    double GetSignedArea() const;
    // True when twice the signed area, summed as (x[i] - x[i+1]) (y[i] +
    // y[i+1]), is not positive: an empty or degenerate ring counts as
    // clockwise.
    bool IsClockwise() const;
};

// Prints the ring's vertices.
std::ostream& operator<<(std::ostream& out, const TPolygon2D& polygon);
