// TPolygon3D, a face in space: a closed ring of points (the edge from the
// last point back to the first is implied, never stored) with a normal.
// The ring is a point array; its operations are the polygon's vertex access.
#pragma once

#include <iosfwd>

#include "model/growarray.h"
#include "model/plane3d.h"
#include "model/vector3d.h"

class TPolygon3D : public TGrowArray<TVector3D> {
  public:
    // An empty ring (granularity 4); the normal is zero until computed or set.
    TPolygon3D() : TGrowArray<TVector3D>(0), normal_(TVector3D::Zero) {}

    const TVector3D& GetNormal() const { return normal_; }
    void SetNormal(const TVector3D& n) { normal_ = n; }
    // Recomputes and stores the unit normal by Newell's method with the sign
    // turned: it points toward the side from which the ring is seen
    // clockwise (a ring counter-clockwise seen from +z gets (0, 0, -1)). A
    // ring without area keeps the zero normal.
    void ComputeNormal();
    // Keeps the part on the positive side of |plane| (points on the plane
    // count as outside) and answers whether any vertex is left. The normal
    // is not touched.
    bool ClipByPlane(const TPlane3D& plane);

  private:
    TVector3D normal_;
};

// Prints the ring's vertices and the normal.
std::ostream& operator<<(std::ostream& out, const TPolygon3D& polygon);
