// Face polygons in space: normals, clipping by a plane, and the ray test of
// TLine3D against a face.
#include "model/polygon3d.h"

#include <cmath>
#include <ostream>

#include "model/line3d.h"
#include "model/matrix3x3.h"
#include "model/trace.h"

void TPolygon3D::ComputeNormal() {
    // Newell's sums over the edges, each term negated.
    TVector3D n(0, 0, 0);
    const std::uint32_t count = GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const TVector3D& p = (*this)[i];
        const TVector3D& q = (*this)[(i + 1) % count];
        n.x -= (p.z + q.z) * (p.y - q.y);
        n.y -= (p.z - q.z) * (p.x + q.x);
        n.z -= (p.y + q.y) * (p.x - q.x);
    }
    const double length = n.Length();
    if (count > 2 && length < 1e-9) {
        DebugPrintf("$$$ TPolygon3D::ComputeNormal: normal length %g\n", length);
    }
    // A ring without area has no direction to give: keep the zero normal.
    if (length > 0) n = n / length;
    normal_ = n;
}

bool TPolygon3D::ClipByPlane(const TPlane3D& plane) {
    TGrowArray<TVector3D> kept(0);
    const std::uint32_t count = GetCount();
    if (count > 0) {
        const TVector3D n = plane.GetNormal();
        TVector3D prev = (*this)[count - 1];
        bool prevInside = plane.SignedDistance(prev) > 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const TVector3D cur = (*this)[i];
            const bool curInside = plane.SignedDistance(cur) > 0;
            if (prevInside != curInside)
                kept.Append(TLine3D(prev, cur).IntersectPlane(n, plane.d));
            if (curInside) kept.Append(cur);
            prev = cur;
            prevInside = curInside;
        }
    }
    Swap(kept);
    return GetCount() > 0;
}

bool TLine3D::IntersectPolygon(const TPolygon3D& polygon, double& t) const {
    const std::uint32_t count = polygon.GetCount();
    if (count < 3) return false;
    const TVector3D& q0 = polygon[0];
    const TVector3D w = origin_ - q0;
    // Fan triangles (q0, q[k-1], q[k]): solve q0 + u A + v B = origin + t dir
    // for (u, v, t) through the 3x3 matrix with columns A, B, -dir.
    for (std::uint32_t k = 2; k < count; ++k) {
        const TVector3D a = polygon[k - 1] - q0;
        const TVector3D b = polygon[k] - q0;
        TMatrix3x3 m(TVector3D(a.x, b.x, -direction_.x),
                     TVector3D(a.y, b.y, -direction_.y),
                     TVector3D(a.z, b.z, -direction_.z));
        if (std::fabs(m.Invert()) <= 1e-5) continue;
        const TVector3D uvt = m.MultiplyVector(w);
        if (uvt.x >= 0 && uvt.y >= 0 && uvt.x + uvt.y <= 1 && uvt.z > 0) {
            t = uvt.z;
            return true;
        }
    }
    return false;
}

std::ostream& operator<<(std::ostream& out, const TPolygon3D& polygon) {
    out << '{';
    for (std::uint32_t i = 0; i < polygon.GetCount(); ++i) {
        out << (i > 0 ? " " : "") << polygon[i];
    }
    return out << "} normal " << polygon.GetNormal();
}
