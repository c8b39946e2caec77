// The topological steps of welding on a bare triangulation and on a mesh.
#include "zeb_core/joinmanager.h"

#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/triangrepair.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zeb {

Corner JoinManager::SplitEdge(Corner q, const FVector& point, std::uint32_t vertFlags) {
    DuTriang& t = *triang_;
    DuFace* f = t.Face(q);
    const int i = q.K(), ni = q.Next().K(), pi = q.Prev().K();
    DuVert* from = f->vert[ni];
    DuVert* to = f->vert[pi];
    DuVert* v = t.AddVert(vertFlags | DuVert::kWeldBorder, coords_->Count());
    coords_->Append(point);
    DuFace* g = t.AddFace(0, t.FaceCount());
    g->vert[0] = f->vert[i];
    g->vert[1] = f->vert[ni];
    g->vert[2] = v;
    g->link[0] = Corner();
    g->link[1] = f->At(pi);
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
    const float share =
        len > 0 ? float(std::sqrt(px * px + py * py + pz * pz) / len) : 0.0f;
    Interpolate(from, to, share);
    return g->At(0);
}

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

void JoinManager::GrowForSplits(const DynArray<std::int32_t>& remap, std::int32_t) {
    for (const std::int32_t s : remap) {
        const FVector p = s >= 0 && s < coords_->Count() ? (*coords_)[s] : FVector{};
        coords_->Append(p);
    }
}

void JoinManager::Cleanup() {
    DynArray<std::int32_t> remap;
    const std::int32_t n = coords_->Count();
    FixTriang(triang_, n, remap, true);
    GrowForSplits(remap, n);
    LogLine("~added = " + std::to_string(remap.Count()) + "; ");
}

Corner JoinManager::CollapseBorderVertex(Corner q0, Corner q, std::uint32_t vertFlag,
                                         std::uint32_t faceFlag) {
    DuTriang& t = *triang_;
    DuFace* f0 = t.Face(q0);
    DuFace* f = t.Face(q);
    DuVert* v = f0->vert[q0.Next().K()];
    const Corner partner = t.Link(q.Prev());
    t.Link(q0.Prev()) = partner;
    if (partner) t.Link(partner) = q0.Prev();
    f0->vert[q0.Next().K()] = f->vert[q.Next().K()];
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
    const std::int32_t n = mesh_.coords.Count() - 1;  // the new vertex's entry
    const auto blend = [t](float x, float y) { return x + t * (y - x); };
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
        if (mesh_.NormalsNormalized()) {
            const float s =
                1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + 1.1754944e-38f);
            v = FVector{v.x * s, v.y * s, v.z * s};
        }
        mesh_.normals.Append(v);
    }
    if (fits(mesh_.vertColours.Count())) {
        std::uint32_t c = 0;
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
    mesh_.AddElems_(remap, oldCount, 0);
    mesh_.InvalidateStrips();
    mesh_.InvalidateNormals();
}

void DuJoinManager::TruncateVerts(std::int32_t n) {
    JoinManager::TruncateVerts(n);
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
    share_ = t;
}

Corner CreaseJoinManager::SplitEdge(Corner q, const FVector& point,
                                    std::uint32_t vertFlags) {
    DuTriang& t = *triang_;
    DuFace* f = t.Face(q);
    const int i = q.K(), ni = q.Next().K(), pi = q.Prev().K();
    const bool coords = mat_ && mat_->txtCoordSlot != 0;
    std::uint32_t before[3] = {0, 0, 0};
    if (coords) {
        for (int k = 0; k < 3; ++k) before[k] = GetSlot(f, mat_->txtCoordSlot, k);
    }
    const Corner result = DuJoinManager::SplitEdge(q, point, vertFlags);
    if (!mat_ || !mat_->materialSlot) return result;
    DuFace* g = t.Face(result);
    SetSlot(g, mat_->materialSlot, GetSlot(f, mat_->materialSlot));
    if (!coords) return result;
    const DuMaterial* m = mat_->MaterialAt(f);
    const std::int32_t count = mat_->txtCoords.Count();
    std::uint32_t added = before[ni];
    // An untextured material needs no coordinate of its own at the split.
    if (m && m->texture && before[ni] < std::uint32_t(count) &&
        before[pi] < std::uint32_t(count)) {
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
    SetSlot(f, mat_->txtCoordSlot, added, ni);
    return result;
}

void CreaseJoinManager::Cleanup() {
    DuJoinManager::Cleanup();
    if (mat_) mat_->BuildFaceLists(true);
}

Corner CreaseJoinManager::CollapseBorderVertex(Corner q0, Corner q,
                                               std::uint32_t vertFlag,
                                               std::uint32_t faceFlag) {
    if (mat_ && mat_->txtCoordSlot != 0) {
        DuTriang& t = *triang_;
        SetSlot(t.Face(q0), mat_->txtCoordSlot,
                GetSlot(t.Face(q), mat_->txtCoordSlot, q.Next().K()), q0.Next().K());
    }
    return DuJoinManager::CollapseBorderVertex(q0, q, vertFlag, faceFlag);
}

std::unique_ptr<JoinManager> MakeJoinManager(DuTrans& mesh, std::uint32_t flags) {
    if (mesh.CreaseMat()) return std::make_unique<CreaseJoinManager>(mesh, flags);
    return std::make_unique<DuJoinManager>(mesh, flags);
}

}  // namespace zeb
