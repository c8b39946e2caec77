// Triangulation from triples and its repair.
#include "zeb_core/triangrepair.h"

#include "zeb_core/cornertable.h"
#include "zeb_core/errorx.h"
#include "zeb_core/meshutil.h"

#include <algorithm>
#include <string>

namespace zeb {

namespace {

// Builds linked faces from vertex index triples and repairs the links, winding and vertex sharing
// of existing ones. The link at a corner names the corner opposite the same edge in the
// neighbouring face, and a null link is a border. The order of steps matters: edges are paired
// first, FixOrientation then floods across the links to make windings agree, and BreakBowTies last
// splits vertices whose faces form several fans. The closed variants skip the split and end with
// CloseVertexFans, after which null links no longer mark the borders.
void Log(const std::string& text) {
    LogLine(text);
}

// Former partners of a and b are not told, so callers pass only corners whose links are still
// null.
void LinkBoth(DuTriang& t, Corner a, Corner b) {
    t.Link(a) = b;
    t.Link(b) = a;
}

// Pairs every null link of the faces with a border running the other way
// (|oriented|) or either way; returns the number of edges joined.
std::int32_t PairBorders(DuTriang& t, bool oriented, std::uint64_t expected) {
    EdgeHashTable table(expected);
    std::int32_t joined = 0;
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            const Corner q = f->At(k);
            if (t.Link(q)) continue;
            const DuVert* a = t.Vert(q.Next());
            const DuVert* b = t.Vert(q.Prev());
            if (!a || !b) continue;
            auto p = std::uint32_t(a->index), r = std::uint32_t(b->index);
            // Oriented edges are stored as they run and looked up reversed: 3 to 7 is stored as
            // (3, 7) and searched as (7, 3), which only a face running 7 to 3 has stored.
            // Otherwise both keys are (7, 3).
            std::uint32_t look0 = r, look1 = p, store0 = p, store1 = r;
            if (!oriented) {
                look0 = store0 = std::max(p, r);
                look1 = store1 = std::min(p, r);
            }
            const Corner partner = table.Find(look0, look1);
            if (partner && partner.FaceNumber() != q.FaceNumber()) {
                LinkBoth(t, q, partner);
                table.Remove(look0, look1);
                ++joined;
            } else {
                table.Insert(store0, store1, q);
            }
        }
    }
    return joined;
}

// The shared part of the two builders: the good triples become faces over
// a table of vertex records made on first use.
void AddTriples(DuTriang& t, const DynArray<std::int32_t>& triples, std::int32_t span,
                std::int32_t bound, bool logBad, DynArray<DuFace*>& faces) {
    // The table starts empty on each call, so new faces never share vertex records already in t,
    // and an index no good triple uses gets no record.
    DynArray<DuVert*> table(span, nullptr);
    const std::int32_t count = triples.Count() / 3;
    faces.Reserve(count);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t s[3] = {triples[3 * i], triples[3 * i + 1],
                                   triples[3 * i + 2]};
        // The unsigned compare also catches negative indices: with a bound of 5, -1 becomes
        // 4294967295 and fails.
        const bool good = s[0] != s[1] && s[1] != s[2] && s[0] != s[2] &&
                          std::uint32_t(s[0]) < std::uint32_t(bound) &&
                          std::uint32_t(s[1]) < std::uint32_t(bound) &&
                          std::uint32_t(s[2]) < std::uint32_t(bound) && s[0] < span &&
                          s[1] < span && s[2] < span;
        if (!good) {
            if (logBad) {
                Log("ToTriang: Bad Triple #" + std::to_string(i) +
                    " (v_span=" + std::to_string(bound) + "): " + std::to_string(s[0]) +
                    " " + std::to_string(s[1]) + " " + std::to_string(s[2]));
            }
            continue;
        }
        DuFace* f = t.AddFace(0, i);
        for (int k = 0; k < 3; ++k) {
            DuVert*& v = table[s[k]];
            if (!v) v = t.AddVert(0, s[k]);
            f->vert[k] = v;
            f->link[k] = Corner();
        }
        faces.Append(f);
    }
}

// Edge pairing of new faces: an edge's uses pair off in face order.
void PairNewFaces(DuTriang& t, const DynArray<DuFace*>& faces) {
    EdgeHashTable table(std::uint64_t(faces.Count()));
    for (DuFace* f : faces) {
        for (int k = 0; k < 3; ++k) {
            const auto a = std::uint32_t(f->vert[k]->index);
            const auto b = std::uint32_t(f->vert[(k + 1) % 3]->index);
            const std::uint32_t hi = std::max(a, b), lo = std::min(a, b);
            // The edge from slot k to k + 1 belongs to the corner opposite it, which is the one
            // before k.
            const Corner owner = f->At(k).Prev();
            if (const Corner partner = table.Find(hi, lo)) {
                LinkBoth(t, owner, partner);
                // Removing the joined entry keeps links one to one: a third use of the edge finds
                // nothing, is stored, and stays a border unless a fourth use comes.
                table.Remove(hi, lo);
            } else {
                table.Insert(hi, lo, owner);
            }
        }
    }
}

}  // namespace

DuTriang* ToTriang(const DynArray<std::int32_t>& triples, std::int32_t n,
                   DynArray<std::int32_t>& remap, DuTriang* triang) {
    DuTriang* t = triang ? triang : new DuTriang(0, 0, 1000);
    DynArray<DuFace*> faces;
    AddTriples(*t, triples, n, n, true, faces);
    PairNewFaces(*t, faces);
    FixOrientation(*t, n, &remap);
    return t;
}

DuTriang* ToTriangClosed(const DynArray<std::int32_t>& triples, DuTriang* triang,
                         std::int32_t bound) {
    DuTriang* t = triang ? triang : new DuTriang(0, 0, 1000);
    std::int32_t span = 0;
    // The table needs to reach only the largest index used: triples up to 2 under a bound of 1000
    // give three slots.
    for (const std::int32_t i : triples) span = std::max(span, i + 1);
    DynArray<DuFace*> faces;
    AddTriples(*t, triples, std::min(span, std::max(bound, 0)), bound, false, faces);
    t->SetNoConnectivity(false);
    DropBadLinks(*t);
    PairNewFaces(*t, faces);
    FixOrientation(*t, 0, nullptr);
    CloseVertexFans(*t);
    return t;
}

// Floods each cluster of linked faces from a start face and flips neighbours that disagree with
// the face they are reached from. The mark lets a face be flipped at most once during the flood.
void FixOrientation(DuTriang& t, std::int32_t n, DynArray<std::int32_t>* remap) {
    std::int32_t inversions = 0, rotations = 0, disconnects = 0;
    {
        FaceMark mark(t);
        const std::uint32_t m = mark.Mask();
        DynArray<DuFace*> cluster;
        for (DuFace* start = t.Faces(); start; start = start->next) {
            if (start->flags & m) continue;
            cluster.Resize(0);
            start->flags |= m;
            cluster.Append(start);
            std::int32_t flips = 0;
            for (std::int32_t at = 0; at < cluster.Count(); ++at) {
                DuFace* f = cluster[at];
                for (int k = 0; k < 3; ++k) {
                    const Corner y = f->link[k];
                    if (!y) continue;
                    DuFace* g = t.Face(y);
                    const int mm = y.K();
                    const int nm = y.Next().K();
                    // Neighbours agree when they run along the shared edge in opposite directions.
                    // For f = (0, 1, 2) at k = 0 and g = (3, 1, 2), f runs 1 to 2 and so does g,
                    // so g is flipped to (1, 3, 2).
                    const bool consistent = f->vert[(k + 2) % 3] == g->vert[nm];
                    if (!(g->flags & m)) {
                        g->flags |= m;
                        cluster.Append(g);
                        if (consistent) continue;
                        std::swap(g->vert[mm], g->vert[nm]);
                        std::swap(g->link[mm], g->link[nm]);
                        // The swap moved the corner opposite the shared edge to slot nm, so f must
                        // point there; the neighbour across the other moved link is redirected to
                        // slot mm below.
                        f->link[k] = g->At(nm);
                        if (const Corner z = g->link[mm]) t.Link(z) = g->At(mm);
                        ++rotations;
                        ++flips;
                    } else if (!consistent) {
                        // Both faces are already fixed in this cluster, as on a Moebius strip, so
                        // the edge is cut into two borders.
                        f->link[k] = Corner();
                        g->link[mm] = Corner();
                        ++disconnects;
                    }
                }
            }
            // The start face's winding was arbitrary, so the majority decides: with 2 flips among
            // 3 faces, 2 > 1 reverses the cluster and only one face ends up changed.
            if (flips > cluster.Count() / 2) {
                for (DuFace* f : cluster) {
                    std::swap(f->vert[1], f->vert[2]);
                    std::swap(f->link[1], f->link[2]);
                    for (Corner& y : f->link) {
                        // Every linked face is in this cluster and has slots 1 and 2 swapped as
                        // well, so links into them are renumbered; slot 0 stays.
                        if (y && y.K() != 0) y = Corner::Of(y.FaceNumber(), 3 - y.K());
                    }
                }
                ++inversions;
            }
        }
        mark.ClearAll();
    }
    if (inversions > 0)
        Log("FixOrientation: " + std::to_string(inversions) + " cluster inversions");
    if (rotations || disconnects) {
        Log("FixOrientation: " + std::to_string(rotations) + " rotations, " +
            std::to_string(disconnects) + " disconnects.");
    }
    if (!t.IsConnected() && remap) BreakBowTies(t, n, *remap);
}

// Gives each fan around a vertex index its own vertex, except the last fan visited, which keeps
// the old one. The count of corners per index, less each fan's size, tells whether other fans
// remain. Triples (0, 1, 2) and (0, 3, 4) with n = 5 give index 0 two corners; the first fan
// leaves one, so it takes vertex 5 and remap gets 0.
void BreakBowTies(DuTriang& t, std::int32_t n, DynArray<std::int32_t>& remap) {
    remap.Resize(0);
    const std::uint32_t bits = t.AllocFaceMark(3);
    // Without mark bits the loop below does not run; the 1 only avoids the undefined count of
    // trailing zeros of 0.
    const int low = __builtin_ctz(bits ? bits : 1u);
    const auto bit = [low](Corner c) { return 1u << (low + c.K()); };
    DynArray<std::int32_t> uses(n, 0);
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (const DuVert* v : f->vert) {
            if (v && v->index >= 0 && v->index < n) ++uses[v->index];
        }
    }
    std::int32_t splits = 0;
    // Bounds the fan walks, should the links never lead to an end.
    const std::int32_t limit = t.FaceCount() + 1;
    for (DuFace* f = t.Faces(); f && bits; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            if (f->flags & bit(f->At(k))) continue;
            f->flags |= bit(f->At(k));
            DuVert* v = f->vert[k];
            FanIter it;
            std::int32_t size = 0;
            for (it.Init(t, f->At(k), true); !it.Done() && size < limit; it.Next(t)) {
                t.Face(it.Pivot())->flags |= bit(it.Pivot());
                ++size;
            }
            if (!v || v->index < 0 || v->index >= n) continue;
            uses[v->index] -= size;
            if (uses[v->index] <= 0) continue;
            remap.Append(v->index);
            DuVert* fresh = t.AddVert(0, n + splits);
            ++splits;
            std::int32_t steps = 0;
            for (it.Init(t, f->At(k), true); !it.Done() && steps < limit; it.Next(t)) {
                t.Face(it.Pivot())->vert[it.Pivot().K()] = fresh;
                ++steps;
            }
        }
    }
    if (bits) t.FreeFaceMark(bits, true, true);
    if (splits > 0) Log("BreakBowTies: " + std::to_string(splits) + " vertex splits");
}

void RemoveDegenerateFaces(DuTriang& t) {
    std::int32_t removed = 0;
    FaceMark faceMark(t);
    for (DuFace* f = t.Faces(); f; f = f->next) {
        // Finds equal vertex records in slots k and k - 1. For (A, A, B) that is k = 1: links 1
        // and 0 lie on the two A-B edges, link 2 on the collapsed A-A edge.
        int k = 0;
        while (k < 3 && f->vert[k] != f->vert[(k + 2) % 3]) ++k;
        if (k == 3) continue;
        f->flags |= faceMark.Mask();
        ++removed;
        // The two edges to the third vertex become one edge.
        const Corner a = f->link[k], b = f->link[(k + 2) % 3], c = f->link[(k + 1) % 3];
        if (a == b) {
            if (a) t.Link(a) = Corner();
        } else {
            if (a) t.Link(a) = b;
            if (b) t.Link(b) = a;
        }
        // The relinking above may already have given this corner a new partner, so it is cut only
        // if it still points here.
        if (c && t.Link(c).FaceNumber() == f->number) t.Link(c) = Corner();
        for (Corner& y : f->link) y = Corner();
    }
    if (removed > 0)
        Log("RemoveDegenerateFaces: removed triangles: " + std::to_string(removed));
    CutOutFaces(t, faceMark.Mask(), kCutFree, nullptr, nullptr);
    VertMark vertMark(t);
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (DuVert* v : f->vert) {
            if (v) v->flags |= vertMark.Mask();
        }
    }
    // Used vertices carry the mark and unused ones do not; the flip leaves it on the unused ones,
    // which are then cut out. This happens even when no face was degenerate.
    for (DuVert* v = t.Verts(); v; v = v->next) v->flags ^= vertMark.Mask();
    CutOutVerts(t, vertMark.Mask(), kCutFree, nullptr, nullptr);
}

void FixTriang(DuTriang* triang, std::int32_t n, DynArray<std::int32_t>& remap,
               bool oriented) {
    if (!triang) return;
    DuTriang& t = *triang;
    t.DeleteHistory();
    DropBadLinks(t);
    PurgeInvalid(&t);
    RemoveDegenerateFaces(t);
    // Joining borders merges fans, so it comes before the bow-tie split, which would otherwise add
    // vertices for fans that are about to meet.
    const std::int32_t joined = PairBorders(t, oriented, std::uint64_t(t.FaceCount()));
    if (joined > 0) Log("FixTriang: edges identified " + std::to_string(joined));
    if (oriented) {
        BreakBowTies(t, n, remap);
    } else {
        FixOrientation(t, n, &remap);
    }
}

void MakeTriangConnectivity(DuTriang& t, std::int32_t flags) {
    DropBadLinks(t);
    // Degenerate faces go while the fans are still open, so that detaching
    // them never follows the closed-state links.
    if (flags & kConnectRemoveDegenerate) RemoveDegenerateFaces(t);
    t.SetNoConnectivity(false);
    // Must come before CloseVertexFans, since only null links are taken as borders to pair.
    PairBorders(t, (flags & kConnectOriented) != 0, std::uint64_t(t.VertCount()));
    if (!(flags & kConnectOriented)) FixOrientation(t, 0, nullptr);
    CloseVertexFans(t);
}

}  // namespace zeb
