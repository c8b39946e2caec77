// The topological steps of welding on a bare triangulation and on a mesh.
#include "zeb_core/joinmanager.h"

#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/multitxt.h"
#include "zeb_core/triangrepair.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zeb {

// Splits the edge opposite q, which runs from corner next(q) to corner prev(q). The new face G
// takes the half at `from`, and F keeps the half at `to`. The returned corner of G faces the first
// half, while q still faces the second.
Corner JoinManager::SplitEdge(Corner q, const FVector& point, std::uint32_t vertFlags) {
    DuTriang& t = *triang_;
    DuFace* f = t.Face(q);
    const int i = q.K(), ni = q.Next().K(), pi = q.Prev().K();
    DuVert* from = f->vert[ni];
    DuVert* to = f->vert[pi];
    // The vertex takes the present coordinate count as its index, so the Append that follows must
    // land in exactly that entry.
    DuVert* v = t.AddVert(vertFlags | DuVert::kWeldBorder, coords_->Count());
    coords_->Append(point);
    DuFace* g = t.AddFace(0, t.FaceCount());
    g->vert[0] = f->vert[i];
    g->vert[1] = f->vert[ni];
    g->vert[2] = v;
    // A link at corner k crosses the edge opposite k. G's half of the split edge gets no neighbour
    // and F's link at q is left as it is, so the operation suits a border edge.
    g->link[0] = Corner();
    g->link[1] = f->At(pi);
    // G takes over F's old neighbour across the edge between q's vertex and `from`. This must be
    // read before F's link is redirected to G below.
    g->link[2] = f->link[pi];
    if (g->link[2]) t.Link(g->link[2]) = g->At(2);
    f->vert[ni] = v;
    f->link[pi] = g->At(1);
    // The share of the edge the new vertex sits at, for the vertex data.
    const auto c = [this](const DuVert* w) { return (*coords_)[w->index]; };
    const FVector e0 = c(from), e1 = c(to);
    const double dx = e1.x - e0.x, dy = e1.y - e0.y, dz = e1.z - e0.z;
    const double px = point.x - e0.x, py = point.y - e0.y, pz = point.z - e0.z;
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Distance from `from` divided by the edge length: an edge from (0,0,0) to (4,0,0) split at
    // (1,0,0) gives 0.25. An edge of no length gives 0 instead of a division by zero.
    const float share =
        len > 0 ? float(std::sqrt(px * px + py * py + pz * pz) / len) : 0.0f;
    // Runs after the coordinate was appended, because the override in DuJoinManager takes the last
    // coordinate entry to be the new vertex.
    Interpolate(from, to, share);
    return g->At(0);
}

// The map is indexed by vertex index; a null entry, or one naming the vertex itself, leaves the
// corner alone. Just one step is followed, so entries must already name the final vertex. The
// logged number counts changed corners, not vertices.
void JoinManager::ApplyMergeMap(const DynArray<DuVert*>& map) {
    std::int32_t merges = 0;
    for (DuFace* f = triang_->Faces(); f; f = f->next) {
        for (int k : {2, 0, 1}) {
            DuVert* v = f->vert[k];
            if (!v || v->index < 0 || v->index >= map.Count()) continue;
            DuVert* r = map[v->index];
            if (r && r != v) {
                f->vert[k] = r;
                ++merges;
            }
        }
    }
    LogLine("merges = " + std::to_string(merges) + "; ");
}

// Each remap entry names the vertex that an added one was copied from. With 10 coordinates and
// remap {3, 3}, entries 10 and 11 both become copies of entry 3. A source out of range gives a
// zero point.
void JoinManager::GrowForSplits(const DynArray<std::int32_t>& remap, std::int32_t) {
    for (const std::int32_t s : remap) {
        const FVector p = s >= 0 && s < coords_->Count() ? (*coords_)[s] : FVector{};
        coords_->Append(p);
    }
}

void JoinManager::Cleanup() {
    DynArray<std::int32_t> remap;
    // The count is taken before the repair, as the index at which the added vertices begin. The
    // arrays then grow to match them.
    const std::int32_t n = coords_->Count();
    FixTriang(triang_, n, remap, true);
    GrowForSplits(remap, n);
    LogLine("~added = " + std::to_string(remap.Count()) + "; ");
}

// Takes the face of q out from between q0's face and the neighbour across q.Prev(), and moves q0's
// next corner to the far vertex. Called with the two corners that face the halves of a split edge,
// q0 in F and q in G, it undoes SplitEdge.
Corner JoinManager::CollapseBorderVertex(Corner q0, Corner q, std::uint32_t vertFlag,
                                         std::uint32_t faceFlag) {
    DuTriang& t = *triang_;
    DuFace* f0 = t.Face(q0);
    DuFace* f = t.Face(q);
    DuVert* v = f0->vert[q0.Next().K()];
    // Read before the links are changed, as q's own links are emptied at the end.
    const Corner partner = t.Link(q.Prev());
    t.Link(q0.Prev()) = partner;
    if (partner) t.Link(partner) = q0.Prev();
    // Only this corner is moved off v. Other faces naming v would keep it, so v should belong to
    // these two faces alone.
    f0->vert[q0.Next().K()] = f->vert[q.Next().K()];
    // The vertex and the face are only flagged here; both stay in the triangulation's lists.
    v->flags |= vertFlag;
    f->flags |= faceFlag;
    t.Link(q.Next()) = Corner();
    t.Link(q.Prev()) = Corner();
    return q0;
}

void JoinManager::TruncateVerts(std::int32_t n) {
    coords_->Resize(std::max(n, 0));
}

// ---------------------------------------------------------------------------

DuJoinManager::DuJoinManager(DuTrans& mesh, std::uint32_t flags)
    : JoinManager(mesh.Triang(), &mesh.coords, flags), mesh_(mesh) {}

void DuJoinManager::Interpolate(const DuVert* from, const DuVert* to, float t) {
    const std::int32_t a = from->index, b = to->index;
    // The coordinate of the new vertex is already appended, so its index is the count less one.
    const std::int32_t n = mesh_.coords.Count() - 1;  // the new vertex's entry
    const auto blend = [t](float x, float y) { return x + t * (y - x); };
    // An array is extended only if it held exactly one entry for each vertex before the split.
    // With n = 10, an array of 10 normals gets an eleventh, while an empty array or one of another
    // length stays untouched.
    const auto fits = [&](std::int32_t count) { return count == n && a < n && b < n; };
    if (fits(mesh_.txtCoords.Count())) {
        const FPoint p{blend(mesh_.txtCoords[a].x, mesh_.txtCoords[b].x),
                       blend(mesh_.txtCoords[a].y, mesh_.txtCoords[b].y)};
        mesh_.txtCoords.Append(p);
    }
    if (fits(mesh_.normals.Count())) {
        FVector v{blend(mesh_.normals[a].x, mesh_.normals[b].x),
                  blend(mesh_.normals[a].y, mesh_.normals[b].y),
                  blend(mesh_.normals[a].z, mesh_.normals[b].z)};
        // Blending shortens unit normals, so they are scaled back to length one. The tiny addend
        // keeps the divisor above zero when opposite normals cancel out; the result is then a zero
        // vector.
        if (mesh_.NormalsNormalized()) {
            const float s =
                1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + 1.1754944e-38f);
            v = FVector{v.x * s, v.y * s, v.z * s};
        }
        mesh_.normals.Append(v);
    }
    if (fits(mesh_.vertColours.Count())) {
        std::uint32_t c = 0;
        // The three low bytes are blended one by one and truncated: 0 and 255 at share 0.5 give
        // 127. The clamp matters when the share lies outside 0 to 1. The top byte is not blended
        // but copied from `from`.
        for (int shift = 0; shift < 24; shift += 8) {
            const float x = float((mesh_.vertColours[a] >> shift) & 0xff) / 255;
            const float y = float((mesh_.vertColours[b] >> shift) & 0xff) / 255;
            const float value = std::clamp(blend(x, y) * 255, 0.0f, 255.0f);
            c |= std::uint32_t(value) << shift;
        }
        mesh_.vertColours.Append(c | (mesh_.vertColours[a] & 0xff000000u));
    }
}

void DuJoinManager::GrowForSplits(const DynArray<std::int32_t>& remap,
                                  std::int32_t oldCount) {
    // Replaces the base version without calling it; the growth of the mesh's arrays is left to
    // AddElems_.
    mesh_.AddElems_(remap, oldCount, 0);
    mesh_.InvalidateStrips();
    mesh_.InvalidateNormals();
}

void DuJoinManager::TruncateVerts(std::int32_t n) {
    JoinManager::TruncateVerts(n);
    // An empty array means the mesh has no such data. Resizing it would create entries, hence the
    // test.
    if (!mesh_.normals.IsEmpty()) mesh_.normals.Resize(std::max(n, 0));
    if (!mesh_.vertColours.IsEmpty()) mesh_.vertColours.Resize(std::max(n, 0));
    mesh_.InvalidateStrips();
}

void DuJoinManager::FinishMap(const DynArray<DuVert*>&) {
    mesh_.InvalidateStrips();
    mesh_.InvalidateNormals();
}

// ---------------------------------------------------------------------------

CreaseJoinManager::CreaseJoinManager(DuTrans& mesh, std::uint32_t flags)
    : DuJoinManager(mesh, flags), mat_(mesh.CreaseMat()) {}

void CreaseJoinManager::Interpolate(const DuVert* from, const DuVert* to, float t) {
    DuJoinManager::Interpolate(from, to, t);
    // The base SplitEdge works out the share internally and does not return it. It is kept here so
    // that the SplitEdge below can blend the corner coordinates once the base call is done.
    share_ = t;
}

Corner CreaseJoinManager::SplitEdge(Corner q, const FVector& point,
                                    std::uint32_t vertFlags) {
    DuTriang& t = *triang_;
    DuFace* f = t.Face(q);
    const int i = q.K(), ni = q.Next().K(), pi = q.Prev().K();
    // Slot 0 stands for no texture coordinates at the corners.
    const bool coords = mat_ && mat_->txtCoordSlot != 0;
    std::uint32_t before[3] = {0, 0, 0};
    if (coords) {
        // The old indices are saved because F's entry at corner ni is overwritten at the end,
        // while G needs its old value.
        for (int k = 0; k < 3; ++k) before[k] = GetSlot(f, mat_->txtCoordSlot, k);
    }
    const Corner result = DuJoinManager::SplitEdge(q, point, vertFlags);
    if (!mat_ || !mat_->materialSlot) return result;
    DuFace* g = t.Face(result);
    SetSlot(g, mat_->materialSlot, GetSlot(f, mat_->materialSlot));
    if (!coords) return result;
    const DuMaterial* m = mat_->MaterialAt(f);
    const std::int32_t count = mat_->txtCoords.Count();
    // Unless a blended entry is made, the new vertex reuses the coordinate index of `from`.
    std::uint32_t added = before[ni];
    // An untextured material needs no coordinate of its own at the split.
    if (m && m->texture && before[ni] < std::uint32_t(count) &&
        before[pi] < std::uint32_t(count)) {
        // Both ends are copied out before the array grows. With 50 entries, ends u = 0 and u = 1
        // and a share of 0.25, entry 50 gets u = 0.25, and `added` becomes 50.
        const FPoint a = mat_->txtCoords[std::int32_t(before[ni])];
        const FPoint b = mat_->txtCoords[std::int32_t(before[pi])];
        mat_->txtCoords.Append(
            FPoint{a.x + share_ * (b.x - a.x), a.y + share_ * (b.y - a.y)});
        added = std::uint32_t(count);
    }
    // G = (F's corner i, F's old corner next(i), the new vertex).
    SetSlot(g, mat_->txtCoordSlot, before[i], 0);
    SetSlot(g, mat_->txtCoordSlot, before[ni], 1);
    SetSlot(g, mat_->txtCoordSlot, added, 2);
    // F's corner ni now stands at the new vertex. It shares G's entry, so no texture seam opens
    // between the two halves.
    SetSlot(f, mat_->txtCoordSlot, added, ni);
    return result;
}

void CreaseJoinManager::Cleanup() {
    DuJoinManager::Cleanup();
    // The lists are built last, from the faces as the repair left them.
    if (mat_) mat_->BuildFaceLists(true);
}

Corner CreaseJoinManager::CollapseBorderVertex(Corner q0, Corner q,
                                               std::uint32_t vertFlag,
                                               std::uint32_t faceFlag) {
    if (mat_ && mat_->txtCoordSlot != 0) {
        DuTriang& t = *triang_;
        // q0's next corner is about to take over the vertex at q's next corner, so the texture
        // coordinate index has to move with it.
        SetSlot(t.Face(q0), mat_->txtCoordSlot,
                GetSlot(t.Face(q), mat_->txtCoordSlot, q.Next().K()), q0.Next().K());
    }
    return DuJoinManager::CollapseBorderVertex(q0, q, vertFlag, faceFlag);
}

// Multiple textures are tested first, so a mesh that also has a crease material still gets the
// MtxtJoinManager.
std::unique_ptr<JoinManager> MakeJoinManager(DuTrans& mesh, std::uint32_t flags) {
    if (mesh.MultiTxt()) return std::make_unique<MtxtJoinManager>(mesh, flags);
    if (mesh.CreaseMat()) return std::make_unique<CreaseJoinManager>(mesh, flags);
    return std::make_unique<DuJoinManager>(mesh, flags);
}

// ---------------------------------------------------------------------------

namespace {

float MtxtDistance2(const FPoint& a, const FPoint& b) {
    // Leaves the distance squared, so callers compare it with the square of kTolerance and need no
    // root.
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

FPoint MtxtBlend(const FPoint& a, const FPoint& b, float t) {
    return FPoint{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

}  // namespace

MtxtJoinManager::MtxtJoinManager(DuTrans& mesh, std::uint32_t flags)
    : DuJoinManager(mesh, flags), mtxt_(mesh.MultiTxt()) {}

MtxtJoinManager::~MtxtJoinManager() {
    // The mark is zero if Init never ran or gave up before allocating it; there is then nothing to
    // free.
    if (mark_) triang_->FreeVertMark(mark_, true, true);
}

FPoint MtxtJoinManager::VertexCoord(DuFace* face, int k) const {
    DuVert* v = face->vert[k];
    const std::int32_t i = v ? v->index : -1;
    // A vertex holds two coordinates: faces with the vertex's own texture read the secondary one,
    // all others the primary one. For a vertex of texture 2, a face of texture 2 reads secondary
    // and a face of texture 5 reads primary.
    const bool own = mtxt_->FaceTexId(face) == mtxt_->VertTexId(v);
    const DynArray<FPoint>& from = own ? mtxt_->secondary : mtxt_->primary;
    return i >= 0 && i < from.Count() ? from[i] : FPoint{};
}

// Corner coordinates are held by face index, apart from the vertices, so they survive when
// vertices are merged. A face without an entry reads as a zero point.
FPoint MtxtJoinManager::CornerCoord(const DuFace* face, int k) const {
    const DynArray<FPoint>& a = corners_[k];
    return face->index >= 0 && face->index < a.Count() ? a[face->index] : FPoint{};
}

void MtxtJoinManager::SetCornerCoord(const DuFace* face, int k, const FPoint& p) {
    if (face->index < 0) return;
    // All three arrays grow together, so a face index valid for one corner is valid for the other
    // two.
    for (DynArray<FPoint>& a : corners_) {
        while (a.Count() <= face->index) a.Append(FPoint{});
    }
    corners_[k][face->index] = p;
}

// Copies the coordinates of the vertices out to the corners, which the later steps rely on. It
// must succeed before any of them run.
bool MtxtJoinManager::Init() {
    if (!mtxt_) {
        LogLine("MtxtJoinManager::Init: Not a MultiTxt object");
        return false;
    }
    if (!mesh_.txtCoords.IsEmpty()) {
        LogLine(
            "MtxtJoinManager::Init: MultiTxt object having Single Texture Coordinates");
        return false;
    }
    DuTriang& t = *triang_;
    mark_ = t.AllocVertMark(1);
    if (flags_ & 1) {
        // Each texture entry takes the first entry of the same texture.
        DynArray<std::int32_t> first;
        // For textures A, B, A this yields {0, 1, 0}, so faces of entry 2 move to entry 0. The
        // search needs no bound, since it stops at j at the latest.
        for (std::int32_t j = 0; j < mtxt_->textures.Count(); ++j) {
            std::int32_t i = 0;
            while (mtxt_->textures[i].Get() != mtxt_->textures[j].Get()) ++i;
            first.Append(i);
        }
        for (DuFace* f = t.Faces(); f; f = f->next) {
            const std::int32_t id = mtxt_->FaceTexId(f);
            if (id < 0 || id >= first.Count() || first[id] == id) continue;
            mtxt_->SetFaceTexId(f, first[id]);
            for (DuVert* v : f->vert) {
                v->flags |= mark_;
                const std::int32_t vid = mtxt_->VertTexId(v);
                // A vertex shared by several faces comes here more than once. That does no harm,
                // because a first entry maps to itself.
                if (vid >= 0 && vid < first.Count()) mtxt_->SetVertTexId(v, first[vid]);
            }
        }
    }
    // The arrays are indexed by face index, which may run past the number of faces when there are
    // gaps, so the larger of the two is used.
    const std::int32_t n = std::max(t.FaceCount(), t.GetFSpan());
    for (DynArray<FPoint>& a : corners_) {
        a.Resize(0);
        a.Resize(n);
    }
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) SetCornerCoord(f, k, VertexCoord(f, k));
    }
    // Flips the mark: vertices whose faces changed texture entry above lose it.
    for (DuVert* v = t.Verts(); v; v = v->next) v->flags ^= mark_;
    return true;
}

void MtxtJoinManager::Interpolate(const DuVert* from, const DuVert* to, float t) {
    DuJoinManager::Interpolate(from, to, t);
    share_ = t;
}

Corner MtxtJoinManager::SplitEdge(Corner q, const FVector& point,
                                  std::uint32_t vertFlags) {
    DuTriang& t = *triang_;
    DuFace* f = t.Face(q);
    const int i = q.K(), ni = q.Next().K(), pi = q.Prev().K();
    // Taken before the split, because F's coordinate at ni is later replaced by the midpoint
    // value, while G needs the old one.
    const FPoint ci = CornerCoord(f, i), cn = CornerCoord(f, ni), cp = CornerCoord(f, pi);
    const Corner result = DuJoinManager::SplitEdge(q, point, vertFlags);
    DuFace* g = t.Face(result);
    // Uses the share that the base call has just stored through Interpolate: u = 0.2 and u = 0.6
    // at share 0.5 give 0.4. Both faces receive this value, so their common edge is no seam.
    const FPoint mid = MtxtBlend(cn, cp, share_);
    SetCornerCoord(g, 0, ci);
    SetCornerCoord(g, 1, cn);
    SetCornerCoord(g, 2, mid);
    SetCornerCoord(f, ni, mid);
    // The new vertex belongs to the face's texture.
    DuVert* v = f->vert[ni];
    mtxt_->SetFaceTexId(g, mtxt_->FaceTexId(f));
    mtxt_->SetVertTexId(v, mtxt_->FaceTexId(f));
    for (DynArray<FPoint>* a : {&mtxt_->primary, &mtxt_->secondary}) {
        // Appends only where the array had one entry for each earlier vertex, so that the new
        // entry falls on v's index. Primary and secondary get the same value, so it does not
        // matter which one a face reads.
        if (a->Count() == v->index) a->Append(mid);
    }
    return result;
}

void MtxtJoinManager::ApplyMergeMap(const DynArray<DuVert*>& map) {
    JoinManager::ApplyMergeMap(map);
    std::int32_t roots = 0;
    for (DuVert* r : map) {
        if (!r) continue;
        // A root named by several entries comes up once for each of them; clearing its mark again
        // changes nothing.
        r->flags &= ~mark_;
        ++roots;
    }
    LogLine("n_merge_roots = " + std::to_string(roots) + "; ");
}

Corner MtxtJoinManager::CollapseBorderVertex(Corner q0, Corner q, std::uint32_t vertFlag,
                                             std::uint32_t faceFlag) {
    DuTriang& t = *triang_;
    // The corner's vertex is about to change, and its coordinate must change with it, or
    // regrouping would file the old value under the new vertex.
    SetCornerCoord(t.Face(q0), q0.Next().K(), CornerCoord(t.Face(q), q.Next().K()));
    return DuJoinManager::CollapseBorderVertex(q0, q, vertFlag, faceFlag);
}

void MtxtJoinManager::TruncateVerts(std::int32_t n) {
    DuJoinManager::TruncateVerts(n);
    for (DynArray<FPoint>* a : {&mtxt_->primary, &mtxt_->secondary}) {
        if (!a->IsEmpty()) a->Resize(std::max(n, 0));
    }
}

// Extends the vertex arrays for vertices copied from those named in remap. The added vertex with
// number i has index oldCount + i, so each array must hold exactly oldCount entries before the
// copies go in.
void MtxtJoinManager::AddSplitVerts(const DynArray<std::int32_t>& remap,
                                    std::int32_t oldCount) {
    if (remap.IsEmpty()) return;
    DuJoinManager::GrowForSplits(remap, oldCount);
    for (DynArray<FPoint>* a : {&mtxt_->primary, &mtxt_->secondary}) {
        if (a->IsEmpty()) continue;
        while (a->Count() < oldCount) a->Append(FPoint{});
        for (const std::int32_t s : remap)
            a->Append(s >= 0 && s < a->Count() ? (*a)[s] : FPoint{});
    }
    // The split records take their source's texture.
    DynArray<DuVert*> table;
    triang_->GetVertTable(table);
    for (std::int32_t i = 0; i < remap.Count(); ++i) {
        const std::int32_t index = oldCount + i, s = remap[i];
        // RegroupVertices calls this before it creates its vertex, so the table may have no record
        // at that index; it sets the texture itself afterwards. In Cleanup the vertices already
        // exist and get it here.
        if (index < table.Count() && table[index] && s >= 0 && s < table.Count() &&
            table[s]) {
            mtxt_->SetVertTexId(table[index], mtxt_->VertTexId(table[s]));
        }
    }
}

// Groups the corners round every vertex by texture coordinate. The vertex
// keeps a group whose faces share one texture (its secondary coordinate)
// and one group without that texture (its primary); every further group
// moves to a vertex of its own. Returns the number of vertices added.
std::int32_t MtxtJoinManager::RegroupVertices() {
    DuTriang& t = *triang_;
    // The span is read before any vertex is added, so the loop visits only the old ones. An added
    // vertex carries a single group and needs no second look.
    const std::int32_t span = t.GetVSpan();
    DynArray<DynArray<Corner>> at(span, DynArray<Corner>());
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            const std::int32_t i = f->vert[k]->index;
            if (i >= 0 && i < span) at[i].Append(f->At(k));
        }
    }
    const float limit = kTolerance * kTolerance;
    std::int32_t added = 0;
    for (std::int32_t i = 0; i < span; ++i) {
        if (at[i].IsEmpty()) continue;
        DuVert* v = t.Vert(at[i][0]);
        // Groups by coordinate; each remembers its texture (-2: mixed).
        struct Group {
            FPoint coord;
            std::int32_t texture;
            DynArray<Corner> corners;
        };
        std::vector<Group> groups;
        for (const Corner c : at[i]) {
            const FPoint p = CornerCoord(t.Face(c), c.K());
            const std::int32_t tex = mtxt_->FaceTexId(t.Face(c));
            Group* home = nullptr;
            for (Group& g : groups) {
                // A corner joins the first group whose founding coordinate lies within kTolerance.
                // That coordinate is never averaged, so the grouping can depend on the order of
                // the corners.
                if (MtxtDistance2(g.coord, p) <= limit) home = &g;
                if (home) break;
            }
            if (!home) {
                groups.push_back(Group{p, tex, DynArray<Corner>()});
                home = &groups.back();
            }
            // Once mixed, a group can no longer serve as the secondary one, as that needs a single
            // texture number of 0 or above.
            if (home->texture != tex) home->texture = -2;
            home->corners.Append(c);
        }
        // The secondary group: one texture, which the primary group's faces
        // do not use. Without one the vertex keeps a single group.
        const std::size_t none = groups.size();
        std::size_t own = none;
        for (std::size_t g = 0; g < groups.size() && own == none; ++g) {
            if (groups[g].texture >= 0) own = g;
        }
        // The primary group must not contain the vertex's own texture, because VertexCoord would
        // send those faces to the secondary coordinate. For groups of textures 0, 1 and 0, the
        // first becomes secondary, the second primary, and the third gets its own vertex.
        std::size_t other = none;
        for (std::size_t g = 0; g < groups.size() && other == none; ++g) {
            if (g == own) continue;
            bool uses = false;
            if (own != none) {
                for (const Corner c : groups[g].corners) {
                    uses |= mtxt_->FaceTexId(t.Face(c)) == groups[own].texture;
                }
            }
            if (!uses) other = g;
        }
        auto put = [this](std::int32_t index, const FPoint& prim, const FPoint& sec) {
            if (index < mtxt_->primary.Count()) mtxt_->primary[index] = prim;
            if (index < mtxt_->secondary.Count()) mtxt_->secondary[index] = sec;
        };
        if (own != none) {
            mtxt_->SetVertTexId(v, groups[own].texture);
            // With no primary group, both coordinates take the secondary group's value.
            put(i, other != none ? groups[other].coord : groups[own].coord,
                groups[own].coord);
        } else {
            mtxt_->SetVertTexId(v, -1);
            // Without a secondary group `uses` stays false, so `other` is the first group. One
            // exists, because vertices without corners were skipped above.
            put(i, groups[other].coord, groups[other].coord);
        }
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (g == own || g == other) continue;
            // A vertex of its own: the same place, this group's coordinate.
            DynArray<std::int32_t> source;
            source.Append(i);
            // The arrays are extended first and the vertex is created with the same index, which
            // keeps the two in step.
            const std::int32_t index = coords_->Count();
            AddSplitVerts(source, index);
            DuVert* w = t.AddVert(v->flags & ~mark_, index);
            mtxt_->SetVertTexId(w, groups[g].texture >= 0 ? groups[g].texture : -1);
            // Both entries get the group's coordinate, so even a group of mixed textures reads the
            // right value from either.
            put(index, groups[g].coord, groups[g].coord);
            // Only the corners are moved here. Links to faces that still name the old vertex are
            // left for Cleanup to cut.
            for (const Corner c : groups[g].corners) t.Face(c)->vert[c.K()] = w;
            ++added;
        }
    }
    return added;
}

void MtxtJoinManager::Cleanup() {
    DuTriang& t = *triang_;
    DynArray<std::int32_t> remap;
    std::int32_t n = coords_->Count();
    FixTriang(triang_, n, remap, true);
    // The arrays must catch up with the repair before regrouping, which takes the coordinate count
    // as the index of its next vertex.
    AddSplitVerts(remap, n);
    const std::int32_t added = RegroupVertices();
    if (added > 0) {
        LogLine("ApplyMergeMap: added " + std::to_string(added) +
                " vertices (more than 2 textures)");
    }
    // Links across a texture seam, or between corners that now name
    // different vertices, are cut.
    const float limit = kTolerance * kTolerance;
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            const Corner q = f->At(k);
            const Corner y = t.Link(q);
            if (!y) continue;
            // The edge opposite corner k runs from a to b. The neighbour goes along it in the
            // opposite direction, so its prev corner is compared with a and its next corner with
            // b.
            const int a = (k + 1) % 3, b = (k + 2) % 3;
            DuFace* g = t.Face(y);
            const int ya = y.Prev().K(), yb = y.Next().K();
            const bool same =
                g->vert[ya] == f->vert[a] && g->vert[yb] == f->vert[b] &&
                MtxtDistance2(CornerCoord(g, ya), CornerCoord(f, a)) <= limit &&
                MtxtDistance2(CornerCoord(g, yb), CornerCoord(f, b)) <= limit;
            if (!same) {
                t.Link(q) = Corner();
                // The far side is cleared only if it points back here, so a link that leads to
                // some other corner survives.
                if (t.Link(y) == q) t.Link(y) = Corner();
            }
        }
    }
    // Both values are set afresh: remap still holds the sources from the first repair, and
    // regrouping may have raised the vertex count.
    remap.Resize(0);
    n = coords_->Count();
    // Cutting links can leave a vertex where separate fans of faces meet only at that point, so
    // this has to follow the loop above.
    BreakBowTies(t, n, remap);
    AddSplitVerts(remap, n);
    LogLine("ApplyMergeMap: vspan after merge = " + std::to_string(t.GetVSpan()));
    // Repeated here because AddSplitVerts returns early when no vertex was added, although corners
    // and links may still have changed.
    mesh_.InvalidateStrips();
    mesh_.InvalidateNormals();
}

}  // namespace zeb
