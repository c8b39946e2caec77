// Test helper for the progressive histories: procedural meshes, snapshots
// of a triangulation's lists, links and vertices, and a random flip test
// that only makes flips a file's record could carry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "zeb_core/crease.h"
#include "zeb_core/dutriang.h"
#include "zeb_core/meshtest.h"
#include "zeb_core/umfhistory.h"

namespace zeb::testing {

// A grid of (n + 1) x (n + 1) vertices, each square cut along alternating
// diagonals; an open mesh with a border.
inline std::vector<DuFace*> BuildGrid(DuTriang& t, int n) {
    std::vector<Triple> triples;
    auto at = [n](int i, int j) { return std::int32_t(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const std::int32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1),
                               d = at(i, j + 1);
            if ((i + j) % 2 == 0) {
                triples.push_back({a, b, c});
                triples.push_back({a, c, d});
            } else {
                triples.push_back({a, b, d});
                triples.push_back({b, c, d});
            }
        }
    }
    return BuildTriang(t, (n + 1) * (n + 1), triples);
}

// The octahedron: a closed mesh of 6 vertices and 8 faces.
inline std::vector<DuFace*> BuildOctahedron(DuTriang& t) {
    return BuildTriang(t, 6,
                       {{0, 2, 4},
                        {2, 1, 4},
                        {1, 3, 4},
                        {3, 0, 4},
                        {2, 0, 5},
                        {1, 2, 5},
                        {3, 1, 5},
                        {0, 3, 5}});
}

// Everything a level change must restore: the lists in order, every
// listed face's vertices and links.
struct TriangSnapshot {
    struct FaceState {
        DuFace* face;
        DuVert* vert[3];
        Corner link[3];
        bool operator==(const FaceState&) const = default;
    };
    std::vector<FaceState> faces;
    std::vector<DuVert*> verts;
    bool operator==(const TriangSnapshot&) const = default;
};

inline TriangSnapshot Snapshot(const DuTriang& t) {
    TriangSnapshot s;
    for (DuFace* f = t.Faces(); f; f = f->next) {
        s.faces.push_back({f,
                           {f->vert[0], f->vert[1], f->vert[2]},
                           {f->link[0], f->link[1], f->link[2]}});
    }
    for (DuVert* v = t.Verts(); v; v = v->next) s.verts.push_back(v);
    return s;
}

// The same, in record-number order: the faces and vertices a level holds,
// whatever the order of its lists.
inline TriangSnapshot SortedSnapshot(const DuTriang& t) {
    TriangSnapshot s = Snapshot(t);
    std::sort(s.faces.begin(), s.faces.end(), [](const auto& a, const auto& b) {
        return a.face->number < b.face->number;
    });
    std::sort(s.verts.begin(), s.verts.end(),
              [](const DuVert* a, const DuVert* b) { return a->index < b->index; });
    return s;
}

// Flips at a corner with probability |chance| (at most |most| times
// there), only where the flip makes no degenerate or doubled edge.
struct RandomFlips {
    std::mt19937 random{7};
    double chance = 0.3;
    int most = 2;
    Corner lastCorner;
    int made = 0;

    static bool Test(DuTriang& t, Corner x, void* context) {
        auto& self = *static_cast<RandomFlips*>(context);
        if (x != self.lastCorner) {
            self.lastCorner = x;
            self.made = 0;
        }
        if (self.made >= self.most) return false;
        const Corner o = t.Link(x);
        if (!o || !t.LeadsBack(x)) return false;
        DuVert* far = t.Vert(o);
        if (far == t.Vert(x)) return false;
        // The far vertex must not already be a neighbour of the corner's.
        for (DuFace* f = t.Faces(); f; f = f->next) {
            bool hasNear = false, hasFar = false;
            for (DuVert* w : f->vert) {
                hasNear |= w == t.Vert(x);
                hasFar |= w == far;
            }
            if (hasNear && hasFar) return false;
        }
        if (std::uniform_real_distribution<double>(0, 1)(self.random) >= self.chance)
            return false;
        ++self.made;
        return true;
    }
};

// A face of the list chosen at random.
inline DuFace* RandomFace(const DuTriang& t, std::mt19937& random) {
    std::uniform_int_distribution<std::int32_t> pick(0, t.FaceCount() - 1);
    DuFace* f = t.Faces();
    for (std::int32_t i = pick(random); i > 0; --i) f = f->next;
    return f;
}

// The corner whose opposite edge runs from |u| to |w|.
inline Corner EdgeCorner(const DuTriang& t, std::int32_t u, std::int32_t w) {
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            if (f->vert[(k + 1) % 3]->index == u && f->vert[(k + 2) % 3]->index == w)
                return f->At(k);
        }
    }
    return Corner();
}

// A cycle corner of vertex |w| (w at its next corner) in the face of index
// |face|.
inline Corner CycleCorner(const DuTriang& t, std::int32_t w, std::int32_t face) {
    for (DuFace* f = t.Faces(); f; f = f->next) {
        if (f->index != face) continue;
        for (int k = 0; k < 3; ++k) {
            if (f->vert[(k + 1) % 3]->index == w) return f->At(k);
        }
    }
    return Corner();
}

// The records of a manifold split of |apex| whose new vertex (of index
// |vertIndex|) takes the wedge from |a| to |b|, not linked anywhere:
// F = (apex, a, v), G = (apex, v, b) with faces |faceIndex| and + 1, their
// outer links taken from the mesh as it is.
struct HiddenSplit {
    DuFace* f;
    DuFace* g;
    DuVert* v;
};
inline HiddenSplit MakeHiddenSplit(DuTriang& t, std::int32_t apex, std::int32_t a,
                                   std::int32_t b, std::int32_t vertIndex,
                                   std::int32_t faceIndex) {
    auto vertOf = [&t](std::int32_t index) -> DuVert* {
        for (DuVert* w = t.Verts(); w; w = w->next) {
            if (w->index == index) return w;
        }
        return nullptr;
    };
    DuVert* nv = t.NewVert(0, vertIndex);
    DuFace* nf = t.NewFace(0, faceIndex);
    DuFace* ng = t.NewFace(0, faceIndex + 1);
    nf->vert[0] = vertOf(apex);
    nf->vert[1] = vertOf(a);
    nf->vert[2] = nv;
    ng->vert[0] = vertOf(apex);
    ng->vert[1] = nv;
    ng->vert[2] = vertOf(b);
    nf->link[0] = EdgeCorner(t, apex, a);
    nf->link[1] = ng->At(2);
    nf->link[2] = EdgeCorner(t, a, apex);
    ng->link[0] = EdgeCorner(t, b, apex);
    ng->link[1] = EdgeCorner(t, apex, b);
    ng->link[2] = nf->At(1);
    nf->next = ng;
    ng->next = nullptr;
    nv->next = nullptr;
    return {nf, ng, nv};
}

// Cuts every face of |faces| into four at its edge midpoints, |levels|
// times; with |onSphere| the new points go out to the unit sphere.
inline void Subdivide(std::vector<FVector>& points, std::vector<Triple>& faces,
                      int levels, bool onSphere) {
    for (int l = 0; l < levels; ++l) {
        std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> mid;
        auto midpoint = [&](std::int32_t a, std::int32_t b) {
            const auto key = std::minmax(a, b);
            const auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            FVector m{(points[a].x + points[b].x) / 2, (points[a].y + points[b].y) / 2,
                      (points[a].z + points[b].z) / 2};
            const float n =
                onSphere ? std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z) : 1.0f;
            points.push_back(FVector{m.x / n, m.y / n, m.z / n});
            return mid[key] = std::int32_t(points.size() - 1);
        };
        std::vector<Triple> finer;
        for (const Triple& f : faces) {
            const std::int32_t ab = midpoint(f[0], f[1]), bc = midpoint(f[1], f[2]),
                               ca = midpoint(f[2], f[0]);
            finer.push_back({f[0], ab, ca});
            finer.push_back({ab, f[1], bc});
            finer.push_back({ca, bc, f[2]});
            finer.push_back({ab, bc, ca});
        }
        faces = std::move(finer);
    }
}

// The octahedron subdivided |levels| times (each face into four at its
// edge midpoints), points on the unit sphere: a closed mesh.
inline std::vector<DuFace*> BuildSphere(DuTriang& t, int levels,
                                        DynArray<FVector>& coords) {
    std::vector<FVector> points = {FVector{1, 0, 0}, FVector{-1, 0, 0},
                                   FVector{0, 1, 0}, FVector{0, -1, 0},
                                   FVector{0, 0, 1}, FVector{0, 0, -1}};
    std::vector<Triple> faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                 {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    Subdivide(points, faces, levels, true);
    coords.Resize(0);
    for (const FVector& p : points) coords.Append(p);
    return BuildTriang(t, std::int32_t(points.size()), faces);
}

// The vertices next to |v| (a closed fan, |c| a corner at v).
inline std::vector<DuVert*> Neighbours(const DuTriang& t, Corner c) {
    std::vector<DuVert*> out;
    Corner x = c.Prev();
    int guard = 0;
    do {
        out.push_back(t.Vert(x));
        x = t.Link(x.Prev());
    } while (x != c.Prev() && ++guard < 1000);
    return out;
}

// Collapses up to |n| random edges of a closed, symmetric mesh into
// manifold split records of |h| (which has none yet). Returns the sorted
// snapshots from the finest level down (the collapses move faces to the
// list heads, so list order is not kept between levels); the history ends
// at level 0.
inline std::vector<TriangSnapshot> CollapseRandomly(DuTriang& t, UMFHistory& h, int n,
                                                    std::mt19937& random) {
    std::vector<TriangSnapshot> levels;
    const std::uint32_t faceMark = t.AllocFaceMark(1);
    const std::uint32_t vertMark = t.AllocVertMark(1);
    for (int tries = 0; int(levels.size()) < n && tries < 50 * n; ++tries) {
        if (t.FaceCount() <= 12) break;
        // F = (p, a, v) with the edge v -> p shared with G = (p, v, b). Faces
        // are taken as they are numbered: turning one would change corners
        // the hidden records point at.
        DuFace* f = RandomFace(t, random);
        const Corner gc = f->link[1];
        if (!gc || gc.K() != 2 || t.Face(gc) == f) continue;
        DuFace* g = t.Face(gc);
        DuVert* p = f->vert[0];
        DuVert* a = f->vert[1];
        DuVert* v = f->vert[2];
        DuVert* b = g->vert[2];
        if (a == b || g->vert[0] != p || g->vert[1] != v) continue;
        // The link condition: p and v share exactly the neighbours a and b.
        const auto np = Neighbours(t, f->At(0));
        const auto nv = Neighbours(t, f->At(2));
        int common = 0;
        for (DuVert* w : np) common += std::count(nv.begin(), nv.end(), w) > 0;
        if (common != 2 || np.size() < 4 || nv.size() < 4) continue;
        // The record's faces and vertex go to the heads of the lists.
        f->flags |= faceMark;
        g->flags |= faceMark;
        v->flags |= vertMark;
        DynArray<DuFace*> faces;
        DynArray<DuVert*> verts;
        t.UnlinkFaces(faceMark, faces);
        t.UnlinkVerts(vertMark, verts);
        f->flags &= ~faceMark;
        g->flags &= ~faceMark;
        v->flags &= ~vertMark;
        t.LinkHeadFace(g);
        t.LinkHeadFace(f);
        t.LinkHeadVert(v);
        levels.push_back(SortedSnapshot(t));
        // The newest collapse is the coarsest split: record 0, applied
        // first (the words of every record are the same).
        const std::int32_t record[] = {umfrec::kManifold};
        h.AppendRecord(record, 1);
        h.SetLevels(0, 1, h.RecordCount());
        h.CoarsenOne();
    }
    t.FreeFaceMark(faceMark, false, false);
    t.FreeVertMark(vertMark, false, false);
    levels.push_back(SortedSnapshot(t));
    const std::int32_t count = h.GetMaxLevel();
    h.SetLevels(0, 0, count);
    h.SetVertCounts(t.VertCount(), t.VertCount() + count);
    h.SetFaceCounts(t.FaceCount(), t.FaceCount() + 2 * count);
    // Face numbers in order of appearance, as a reader gives them.
    std::int32_t next = 0;
    for (DuFace* f = t.Faces(); f; f = f->next) f->index = next++;
    for (std::int32_t i = 0; i < count; ++i) {
        h.RefineOne();
        t.Faces()->index = next++;
        t.Faces()->next->index = next++;
    }
    h.SetLevel(0);
    return levels;
}

// The octahedron (top apex 4, bottom apex 5) with crease texture
// coordinates and crease normals (and smoothing ids when asked), under a
// UMF history whose hidden chains hold manifold splits added by AddSplit.
// The first split, made by the constructor, turns apex 4 into 4 and 6:
// F = (4, 0, 6), G = (4, 6, 1); faces {0, 2, 4} and {2, 1, 4} go to 6.
struct SplitOctahedron {
    DuTriang t{-1, -1, 64};
    DuCreaseMat mat;
    DuCreaseNorm norm;
    UMFHistory* h = nullptr;
    DuFace* f = nullptr;
    DuFace* g = nullptr;
    DuVert* v = nullptr;
    DynArray<FVector> coords;
    std::int32_t splits = 0;

    explicit SplitOctahedron(bool smoothIds = false) {
        mat.EnableCreaseTxtCoords();
        mat.Attach(&t);
        if (smoothIds) norm.EnableSmoothID();
        norm.Attach(&t);
        t.BuildPools();
        BuildOctahedron(t);
        // Texture ids distinct per corner; normal ids the vertex index.
        for (DuFace* x = t.Faces(); x; x = x->next) {
            for (int k = 0; k < 3; ++k) {
                SetSlot(x, mat.txtCoordSlot, std::uint32_t(100 + 3 * x->index + k), k);
                SetSlot(x, norm.normalSlot, std::uint32_t(x->vert[k]->index), k);
            }
        }
        const float at[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
        for (const auto& p : at) coords.Append(FVector{p[0], p[1], p[2]});
        h = new UMFHistory(&t, true, true);
        h->SetCreaseMat(&mat);
        h->SetCreaseNorm(&norm);
        AddSplit(4, 0, 1, FVector{0.2f, 0.5f, 0.8f});
    }

    DuVert* VertOf(std::int32_t index) const {
        for (DuVert* w = t.Verts(); w; w = w->next) {
            if (w->index == index) return w;
        }
        return nullptr;
    }

    // A manifold split of |apex| whose new vertex (at |at|) takes the wedge
    // from |a| to |b|; its record is appended as well. The corners are
    // found on the base mesh, so splits must touch separate wedges.
    void AddSplit(std::int32_t apex, std::int32_t a, std::int32_t b, const FVector& at) {
        const std::int32_t index = coords.Count();
        coords.Append(at);
        const HiddenSplit split = MakeHiddenSplit(t, apex, a, b, index, 8 + 2 * splits);
        DuFace* nf = split.f;
        DuFace* ng = split.g;
        DuVert* nv = split.v;
        for (int k = 0; k < 3; ++k) {
            SetSlot(nf, mat.txtCoordSlot, 0, k);
            SetSlot(ng, mat.txtCoordSlot, 0, k);
            SetSlot(nf, norm.normalSlot, 0, k);
            SetSlot(ng, norm.normalSlot, 0, k);
        }
        if (splits == 0) {
            f = nf;
            g = ng;
            v = nv;
            h->SetHiddenChains(nf, nv);
        } else {
            DuFace* lastFace = h->FirstHiddenFace();
            while (lastFace->next) lastFace = lastFace->next;
            lastFace->next = nf;
            DuVert* lastVert = h->FirstHiddenVert();
            while (lastVert->next) lastVert = lastVert->next;
            lastVert->next = nv;
            const std::int32_t record[] = {umfrec::kManifold};
            h->AppendRecord(record, 1);
        }
        ++splits;
        h->SetLevels(0, 0, splits);
        h->SetVertCounts(6, 6 + splits);
        h->SetFaceCounts(8, 8 + 2 * splits);
    }

    std::vector<std::uint32_t> Slots(std::int32_t slot) const {
        std::vector<std::uint32_t> out;
        for (DuFace* x = t.Faces(); x; x = x->next) {
            for (int k = 0; k < 3; ++k) out.push_back(GetSlot(x, slot, k));
        }
        return out;
    }
    std::uint32_t NormalOf(Corner x) const {
        return GetSlot(t.Face(x), norm.normalSlot, x.Next().K());
    }
};

}  // namespace zeb::testing
