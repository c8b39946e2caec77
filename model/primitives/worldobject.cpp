// The three kinds of world object.
#include "model/primitives/worldobject.h"

#include <algorithm>

#include "model/polygon3d.h"
#include "scene/camera/worldcamera.h"

namespace {

// Copies |source| into |target| point by point.
void CopyOutline(TPolygon2D& target, const TPolygon2D& source) {
    // Sizing first makes every index in the loop valid and drops points left over from a longer
    // outline.
    target.SetCount(source.GetCount());
    for (std::uint32_t k = 0; k < source.GetCount(); ++k) target[k] = source[k];
}

// Appends the closed ring of edges round |outline|, vertex numbers from
// |base| on.
void AppendRing(TGrowArray<TImageEdge>& list, const TPolygon2D& outline,
                std::uint32_t base) {
    const std::uint32_t m = outline.GetCount();
    for (std::uint32_t k = 0; k < m; ++k) {
        // The modulo closes the ring: three points from base 0 give the edges 0-1, 1-2 and 2-0. An
        // empty outline never enters the loop, so m is not 0 here.
        const std::uint32_t next = (k + 1) % m;
        list.Append({base + k, base + next, 0, 0, outline[k], outline[next]});
    }
}

}  // namespace

TPolygon2D* TWorldObject::PeekVisibleFacePolygon(std::uint32_t handle) {
    std::uint32_t face = 0;
    // The handle came in by value, so the advance made by this call is lost with the local copy
    // and the caller's walk stays where it was.
    return NextVisibleFacePolygon(face, handle);
}

// ---- TWorldPolyhedron ------------------------------------------------------

TWorldPolyhedron::TWorldPolyhedron(const TPolyhedronTopology* topology,
                                   const TRefString& name)
    : TWorldObject(name),
      topology_(topology),
      faceCount_(topology->GetFaceCount()),
      vertexCount_(topology->GetVertexCount()),
      visible_(faceCount_, 0),
      outlines_(faceCount_),
      planes_(faceCount_, TPlane3D(0, 0, 0, 0)),
      vertexFlags_(vertexCount_, 0),
      cornerMaps_(static_cast<std::size_t>(faceCount_) * vertexCount_, -1) {}

bool TWorldPolyhedron::Read(TStream&) {
    return false;
}
bool TWorldPolyhedron::Write(TStream&) {
    return false;
}

void TWorldPolyhedron::SetClippedFaceOutline(std::uint32_t face,
                                             const TPolygon2D& outline,
                                             const TGrowArray<std::int32_t>& cornerMap) {
    if (face >= faceCount_) return;
    // No method of this class clears the mark again: a face that has been given an outline stays
    // visible for the life of the object.
    visible_[face] = 1;
    CopyOutline(outlines_[face], outline);
    // The face's row is one run of vertexCount_ entries. It is reset first because an index kept
    // from an earlier outline could point past the end of the new one, and because a vertex the
    // clip cut away must read -1.
    std::fill_n(&CornerMap(face, 0), vertexCount_, -1);
    const std::uint32_t corners = topology_->GetFaceVertexCount(face);
    const std::uint32_t n = std::min(outline.GetCount(), cornerMap.GetCount());
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::int32_t c = cornerMap[k];
        // Passes over points the clip made (-1) and corner numbers the face does not have; the
        // sign is tested first because the cast would turn -1 into a huge number.
        if (c < 0 || static_cast<std::uint32_t>(c) >= corners) continue;
        // Turns the map round: the input gives a corner for each outline point, the stored row
        // gives an outline point for each vertex. With {-1, 0, -1} the vertex at corner 0 gets
        // entry 1 and the others stay -1.
        CornerMap(face, topology_->GetFaceVertex(face, static_cast<std::uint32_t>(c))) =
            static_cast<std::int32_t>(k);
    }
    TouchOutlines();
}

void TWorldPolyhedron::SetFaceOutline(std::uint32_t face, const TPolygon2D& outline) {
    if (face >= faceCount_) return;
    visible_[face] = 1;
    // Point k belongs to corner k, so points beyond the face's corner count have no vertex and are
    // dropped.
    const std::uint32_t n =
        std::min(topology_->GetFaceVertexCount(face), outline.GetCount());
    TPolygon2D& target = outlines_[face];
    target.SetCount(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        target[k] = outline[k];
        CornerMap(face, topology_->GetFaceVertex(face, k)) = static_cast<std::int32_t>(k);
    }
    TouchOutlines();
}

void TWorldPolyhedron::SetVertexImagePoint(std::uint32_t vertex, const TVector2D& point) {
    if (vertex >= vertexCount_) return;
    // Each face keeps its own copy of the point, so all faces are searched; a move in one alone
    // would pull shared edges apart.
    for (std::uint32_t f = 0; f < faceCount_; ++f) {
        const std::int32_t k = CornerMap(f, vertex);
        if (visible_[f] && k >= 0) outlines_[f][static_cast<std::uint32_t>(k)] = point;
    }
    TouchOutlines();
}

// Unlike the outline setters this takes no new change stamp. The flags do not depend on any face
// being visible.
void TWorldPolyhedron::SetVertexFlags(std::uint32_t vertex, std::uint32_t mask, bool on) {
    if (vertex >= vertexCount_) return;
    if (on) {
        vertexFlags_[vertex] |= mask;
    } else {
        vertexFlags_[vertex] &= ~mask;
    }
}

bool TWorldPolyhedron::TestVertexFlags(std::uint32_t vertex, std::uint32_t mask) const {
    // The range test comes first, so a vertex number out of range answers false instead of reading
    // past the flag words.
    return vertex < vertexCount_ && (vertexFlags_[vertex] & mask) != 0;
}

std::uint32_t TWorldPolyhedron::VisibleFrom(std::uint32_t face) const {
    for (std::uint32_t f = face; f < faceCount_; ++f) {
        // A handle is the face plus one, which keeps 0 free for "none". With only face 1 visible,
        // a search from 0 gives 2 and a search from 2 gives 0.
        if (visible_[f]) return f + 1;
    }
    return 0;
}

std::uint32_t TWorldPolyhedron::FirstVisibleFace() const {
    return VisibleFrom(0);
}

TPolygon2D* TWorldPolyhedron::NextVisibleFacePolygon(std::uint32_t& face,
                                                     std::uint32_t& handle) {
    if (!NextVisibleFace(face, handle)) return nullptr;
    // The outlines are sized once in the constructor, so this pointer stays good as long as the
    // object lives.
    return &outlines_[face];
}

bool TWorldPolyhedron::NextVisibleFace(std::uint32_t& face, std::uint32_t& handle) {
    // On false both arguments keep their values.
    if (handle == 0 || handle > faceCount_) return false;
    face = handle - 1;
    // The search starts behind the current face. After the last face it starts at faceCount_,
    // finds nothing and gives 0, which ends the walk.
    handle = VisibleFrom(face + 1);
    return true;
}

TPolygon2D* TWorldPolyhedron::GetFaceImagePolygon(std::uint32_t face) {
    return face < faceCount_ && visible_[face] ? &outlines_[face] : nullptr;
}

std::unique_ptr<TDepthFunction> TWorldPolyhedron::CreateDepthFunction(
    std::uint32_t face) {
    if (face >= faceCount_) return nullptr;
    // Visibility is not asked for. Until SetFacePlane is called for the face, the plane is the
    // constructor's 0, 0, 0, 0.
    const TPlane3D& p = planes_[face];
    return std::make_unique<TPlaneDepthFunction>(p.a, p.b, p.c, p.d);
}

TVector2D TWorldPolyhedron::GetVertexImagePoint(std::uint32_t vertex) const {
    if (vertex >= vertexCount_) return TVector2D::Zero;
    for (std::uint32_t f = 0; f < faceCount_; ++f) {
        const std::int32_t k = CornerMap(f, vertex);
        if (visible_[f] && k >= 0) return outlines_[f][static_cast<std::uint32_t>(k)];
    }
    return TVector2D::Zero;
}

void TWorldPolyhedron::CollectOutlineVertices(TGrowArray<std::uint32_t>& list) const {
    list.SetCount(0);
    for (std::uint32_t v = 0; v < vertexCount_; ++v) {
        for (std::uint32_t f = 0; f < faceCount_; ++f) {
            // Visibility needs no test of its own: entries of 0 or more are written only by the
            // two outline setters, which also mark the face visible. The break lists a vertex once
            // however many faces show it.
            if (CornerMap(f, v) >= 0) {
                list.Append(v);
                break;
            }
        }
    }
}

void TWorldPolyhedron::CollectImageEdges(TGrowArray<TImageEdge>& list) const {
    list.SetCount(0);
    for (std::uint32_t f = 0; f < faceCount_; ++f) {
        if (!visible_[f]) continue;
        const TPolygon2D& outline = outlines_[f];
        const std::uint32_t n = topology_->GetFaceVertexCount(f);
        const std::uint32_t m = outline.GetCount();
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t a = topology_->GetFaceVertex(f, k);
            const std::uint32_t b = topology_->GetFaceVertex(f, (k + 1) % n);
            const std::int32_t ia = CornerMap(f, a), ib = CornerMap(f, b);
            // With both ends cut away no part of the edge has a known point. The test also ensures
            // that whichever index is missing below, the other is valid, and that m is not 0 in
            // the modulo.
            if ((ia < 0 && ib < 0) || m == 0) continue;
            TImageEdge edge{a, b, 0, 0, TVector2D::Zero, TVector2D::Zero};
            // An end the clip cut away is the clip's point next to the
            // other end: after a's point, or before b's.
            if (ib >= 0) {
                edge.pointB = outline[static_cast<std::uint32_t>(ib)];
            } else {
                // This relies on the outline running in corner order. With corner 3 cut from a
                // quad and five points left, edge 2-3 has ia = 2 and ends at point 3.
                edge.pointB = outline[(static_cast<std::uint32_t>(ia) + 1) % m];
                edge.clippedB = 1;
            }
            if (ia >= 0) {
                edge.pointA = outline[static_cast<std::uint32_t>(ia)];
            } else {
                // In the same quad edge 3-0 has ib = 0, so the point before it is the last one, 4;
                // the case is split off because 0 - 1 would wrap in unsigned arithmetic.
                edge.pointA =
                    outline[ib == 0 ? m - 1 : static_cast<std::uint32_t>(ib) - 1];
                edge.clippedA = 1;
            }
            list.Append(edge);
        }
    }
}

void TWorldPolyhedron::SetFacePlane(std::uint32_t face, const TPlane3D& plane) {
    if (face < faceCount_) planes_[face] = plane;
}

// ---- TWorldEllipsoid -------------------------------------------------------

void TWorldEllipsoid::SetFaceOutline(std::uint32_t, const TPolygon2D& outline) {
    // The face number is ignored, since there is a single outline.
    visible_ = 1;
    CopyOutline(outline_, outline);
    TouchOutlines();
}

TPolygon2D* TWorldEllipsoid::NextVisibleFacePolygon(std::uint32_t& face,
                                                    std::uint32_t& handle) {
    return NextVisibleFace(face, handle) ? &outline_ : nullptr;
}

bool TWorldEllipsoid::NextVisibleFace(std::uint32_t& face, std::uint32_t& handle) {
    if (handle == 0) return false;
    // Cleared before the answer is known, so the walk ends after one step even when the sphere is
    // not visible. FirstVisibleFace gives 1 regardless, which leaves it to this call to report
    // visibility.
    handle = 0;
    face = 0;
    return visible_ != 0;
}

std::unique_ptr<TDepthFunction> TWorldEllipsoid::CreateDepthFunction(std::uint32_t) {
    // A copy of the member as it stands now, so the camera and the quadric have to be set before
    // this call.
    return std::make_unique<TEllipsoidDepthFunction>(depthFunction_);
}

TVector2D TWorldEllipsoid::GetVertexImagePoint(std::uint32_t vertex) const {
    return visible_ && vertex < outline_.GetCount() ? outline_[vertex] : TVector2D::Zero;
}

void TWorldEllipsoid::CollectImageEdges(TGrowArray<TImageEdge>& list) const {
    list.SetCount(0);
    // Before the first SetFaceOutline the outline is empty and the ring adds nothing, so
    // visibility is not tested.
    AppendRing(list, outline_, 0);
}

void TWorldEllipsoid::SetCamera(TWorldCamera* camera) {
    depthFunction_.SetCamera(camera);
}

void TWorldEllipsoid::SetQuadric(double a, double b, double c, double d, double e,
                                 double f, double g) {
    // A sphere of radius 2 about (1, 0, 0), for instance, has the coefficients 1, 1, 1, -2, 0, 0,
    // -3.
    depthFunction_.SetCoefficients({a, b, c, d, e, f, g});
}

// ---- TWorldCylinder --------------------------------------------------------

void TWorldCylinder::SetFaceOutline(std::uint32_t face, const TPolygon2D& outline) {
    if (face >= 3) return;
    visible_[face] = 1;
    CopyOutline(outlines_[face], outline);
    TouchOutlines();
}

TPolygon2D* TWorldCylinder::NextVisibleFacePolygon(std::uint32_t& face,
                                                   std::uint32_t& handle) {
    return NextVisibleFace(face, handle) ? &outlines_[face] : nullptr;
}

bool TWorldCylinder::NextVisibleFace(std::uint32_t& face, std::uint32_t& handle) {
    if (handle == 0 || handle > 3) return false;
    face = handle - 1;
    handle = 0;
    // Hidden faces are passed over when looking for the next one: with side and top seen, the
    // handle goes 1, 3, 0.
    for (std::uint32_t f = face + 1; f < 3; ++f) {
        if (visible_[f]) {
            handle = f + 1;
            break;
        }
    }
    return true;
}

TPolygon2D* TWorldCylinder::GetFaceImagePolygon(std::uint32_t face) {
    return face < 3 && visible_[face] ? &outlines_[face] : nullptr;
}

std::unique_ptr<TDepthFunction> TWorldCylinder::CreateDepthFunction(std::uint32_t face) {
    if (camera_ == nullptr || face >= 3) return nullptr;
    // Both z coefficients are 0, so the height plays no part and the surface has no ends. An axis
    // through (3, 0) with radius 2 gives 1, 1, 0, -6, 0, 0, 5.
    if (face == kSide) {
        // (x - X0)^2 + (y - Y0)^2 = R^2.
        const double k[7] = {
            1, 1, 0, -2 * x0_, -2 * y0_, 0, x0_ * x0_ + y0_ * y0_ - r_ * r_};
        return std::make_unique<TEllipsoidDepthFunction>(k, camera_);
    }
    // A disk: its plane in pixel-and-depth space, through the projections of
    // the centre and of two rim points a quarter turn apart, ordered so that
    // the normal faces the viewer from the side the disk shows.
    const double z = face == kBottom ? z0_ : z0_ + h_;
    const TVector3D c = camera_->ProjectWithDepth(TVector3D(x0_, y0_, z));
    const TVector3D px = camera_->ProjectWithDepth(TVector3D(x0_ + r_, y0_, z));
    const TVector3D py = camera_->ProjectWithDepth(TVector3D(x0_, y0_ + r_, z));
    TPolygon3D triangle;
    triangle.SetCount(3);
    // Swapping the first and last points reverses the normal, so top and bottom face opposite
    // ways; px is the middle point in both orders.
    triangle[0] = face == kBottom ? c : py;
    triangle[1] = px;
    triangle[2] = face == kBottom ? py : c;
    triangle.ComputeNormal();
    const TVector3D n = triangle.GetNormal();
    // The last term puts the projected centre on the plane: a normal (0, 0, -1) and a centre at
    // depth 0.75 give d = 0.75.
    return std::make_unique<TPlaneDepthFunction>(n.x, n.y, n.z, -Dot(n, c));
}

void TWorldCylinder::CollectImageEdges(TGrowArray<TImageEdge>& list) const {
    list.SetCount(0);
    // A later disk's rim replaces an earlier one's.
    if (visible_[kTop]) {
        AppendRing(list, outlines_[kTop], kTopRimBase);
    } else if (visible_[kBottom]) {
        AppendRing(list, outlines_[kBottom], kBottomRimBase);
    }
    const TPolygon2D& p = outlines_[kSide];
    // The edges below read points 0 to 47 by fixed index, so a shorter outline must stop here.
    if (!visible_[kSide] || p.GetCount() < kRimPoints) return;
    // The side's rims, numbered apart from the disks' rims, where no disk
    // draws them; and the two edges up the silhouette.
    if (!visible_[kBottom]) {
        // The bottom arc is points 0 to 23, hence 23 edges, numbered from 65632-65633 to
        // 65654-65655. A disk's own rim uses 65536 to 65583, so the two never share a number.
        for (std::uint32_t i = 1; i <= 23; ++i) {
            list.Append({65631 + i, 65632 + i, 0, 0, p[i - 1], p[i]});
        }
    }
    // Joins the end of the bottom arc to the start of the top arc. This edge and the last one,
    // from point 47 back to 0, are listed whichever disks are visible.
    list.Append({96, 167, 0, 0, p[23], p[24]});
    if (!visible_[kTop]) {
        // The top arc is points 24 to 47: j = 26 gives 131216-131217 between points 24 and 25, and
        // j = 48 ends at point 47.
        for (std::uint32_t j = 26; j <= 48; ++j) {
            list.Append({131190 + j, 131191 + j, 0, 0, p[j - 2], p[j - 1]});
        }
    }
    list.Append({119, 144, 0, 0, p[47], p[0]});
}

void TWorldCylinder::SetCylinder(double x0, double y0, double z0, double r, double h) {
    // These values are read when a depth function is created. The outlines are not worked out from
    // them and keep their points until set again.
    x0_ = x0;
    y0_ = y0;
    z0_ = z0;
    r_ = r;
    h_ = h;
}
