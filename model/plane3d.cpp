// The plane through three points.
#include "model/plane3d.h"

#include <ostream>

#include "model/printing_internal.h"

// Takes the cross product of two edges from p0, scaled to unit length, as (a, b, c), then sets d
// so that p0 has distance 0.
void TPlane3D::SetFromPoints(const TVector3D& p0, const TVector3D& p1,
                             const TVector3D& p2) {
    TVector3D n = (p1 - p0).Cross(p2 - p0);
    n.Normalize();
    a = n.x;
    b = n.y;
    c = n.z;
    d = -Dot(n, p0);
}

std::ostream& operator<<(std::ostream& out, const TPlane3D& plane) {
    return printing::PrintTuple(out, {plane.a, plane.b, plane.c, plane.d});
}
