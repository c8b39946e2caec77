/*
 * Closes the holes of a triangulation. Border loops are collected first; stuffing then narrows a
 * loop by putting thin triangles into sharp wedges or welding vertices that nearly meet, and
 * capping fans what is left round a new centre vertex. Welded vertices are marked along the way
 * and freed after the loops are done, and an optional pass then flips edges of the new thin
 * triangles. One HoleFiller carries the marks, the counts and the list of new faces through these
 * steps, so they must run on the same object and in this order.
 */
#include "zeb_core/holefill.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "zeb_core/cornertable.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/fancollect.h"
#include "zeb_core/vertnormals.h"

namespace zeb {

namespace {

FVector HoleSub(const FVector& a, const FVector& b) {
    return FVector{a.x - b.x, a.y - b.y, a.z - b.z};
}

float HoleDot(const FVector& a, const FVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float HoleLength(const FVector& a) {
    return std::sqrt(HoleDot(a, a));
}

// Neighbours refer to each other, so both sides are set together.
void HoleLink(DuTriang& t, Corner a, Corner b) {
    t.Link(a) = b;
    t.Link(b) = a;
}

// The state of one run over a triangulation's holes.
class HoleFiller {
  public:
    HoleFiller(DuTriang& t, const DynArray<FVector>& coords, float tolerance)
        : t_(t), coords_(coords), tolerance_(tolerance), vertMark_(t), faceMark_(t) {}
    // Takes the marks off again, so that none of them outlives this run.
    ~HoleFiller() {
        vertMark_.ClearAll();
        faceMark_.ClearAll();
    }
    HoleFiller(const HoleFiller&) = delete;
    HoleFiller& operator=(const HoleFiller&) = delete;

    void Stuff(DynArray<Corner>& loop);
    DuVert* Cap(const DynArray<Corner>& loop);
    // Frees the welded-away vertices and the closed-over faces.
    void CutMarked();
    std::int32_t Flip();

    std::int32_t ears = 0;
    std::int32_t removedVerts = 0;
    std::int32_t removedFaces = 0;

  private:
    // False for null and for a cap centre, whose index is -1. Stuff and Flip use this to leave
    // vertices without a position alone.
    bool HasPoint(const DuVert* v) const {
        return v && v->index >= 0 && v->index < coords_.Count();
    }
    const FVector& Point(const DuVert* v) const { return coords_[v->index]; }
    bool Adjacent(DuVert* a, DuVert* b, Corner atA);
    void Weld(Corner li, Corner lj);
    float SmallestAngle(DuVert* a, DuVert* b, DuVert* c) const;

    DuTriang& t_;
    const DynArray<FVector>& coords_;
    // Serves Stuff twice: as the widest angle of a wedge worth closing, and as the ratio of gap to
    // side below which two ends are welded.
    float tolerance_;
    VertMark vertMark_;
    FaceMark faceMark_;
    // The ears made by Stuff, from which Flip starts. Cap faces are not entered.
    DynArray<DuFace*> newFaces_;
    DynArray<DuVert*> ring_;
};

// Whether |b| is one of |a|'s neighbours (|atA| is a corner at |a|).
bool HoleFiller::Adjacent(DuVert* a, DuVert* b, Corner atA) {
    CollectRingVerts(t_, atA, ring_, true, 0);
    for (DuVert* w : ring_) {
        if (w == b) return true;
    }
    (void)a;
    return false;
}

// Every corner round A = vert(next(li)) takes B = vert(prev(lj)), and the
// two border edges, now over the same two vertices, are linked.
void HoleFiller::Weld(Corner li, Corner lj) {
    DuVert* a = t_.Vert(li.Next());
    DuVert* b = t_.Vert(lj.Prev());
    DynArray<Corner> fan;
    // The fan is collected while the links round A are still as they were; HoleLink at the end
    // changes them.
    CollectFanFaces(t_, li.Next(), fan, true);
    for (const Corner c : fan) {
        t_.Face(c)->vert[c.K()] = b;
        t_.Face(c)->flags |= DuFace::kStateByte;
    }
    // A is marked here and freed later by CutMarked. Loops hold corners rather than vertices, so
    // giving A's corners to B leaves other loops usable.
    a->flags |= vertMark_.Mask();
    ++removedVerts;
    HoleLink(t_, li, lj);
}

// Shrinks the loop in place by looking at pairs of neighbouring corners, whose border edges meet
// at V and end at A and B. An empty loop afterwards means that the hole is closed; corners that
// remain are left for Cap.
void HoleFiller::Stuff(DynArray<Corner>& loop) {
    if (loop.Count() == 2) {
        // Two edges of the same face are not joined, since the face would become its own
        // neighbour.
        if (t_.Face(loop[0]) != t_.Face(loop[1])) {
            HoleLink(t_, loop[0], loop[1]);
            loop.Resize(0);
        }
        return;
    }
    std::int32_t i = 0;
    while (loop.Count() >= 3 && i < loop.Count()) {
        const std::int32_t n = loop.Count();
        const std::int32_t j = (i + 1) % n;
        const Corner li = loop[i], lj = loop[j];
        DuVert* v = t_.Vert(li.Prev());
        DuVert* a = t_.Vert(li.Next());
        DuVert* b = t_.Vert(lj.Prev());
        if (t_.Face(li) == t_.Face(lj) || !HasPoint(v) || !HasPoint(a) || !HasPoint(b) ||
            a == b) {
            ++i;
            continue;
        }
        const FVector ea = HoleSub(Point(a), Point(v));
        const FVector eb = HoleSub(Point(b), Point(v));
        const FVector ec = HoleSub(Point(b), Point(a));
        const float la = HoleLength(ea), lb = HoleLength(eb), lc = HoleLength(ec);
        // Stands for a wedge too wide to close. It remains for angles of 90 degrees and more and
        // for edges of zero length, which have no direction.
        float measure = 10.0f;
        if (HoleDot(ea, eb) > 0 && la > 0 && lb > 0) {
            const float cosine = std::min(1.0f, HoleDot(ea, eb) / (la * lb));
            // The chord between the two unit directions, close to the angle in radians when that
            // is small: a cosine of 0.9998 gives sqrt(0.0004) = 0.02. Limiting the cosine to 1
            // keeps rounding from putting a negative number under the root.
            measure = std::sqrt(2.0f * (1.0f - cosine));
        }
        // An ear or weld that would double an edge is left to the cap.
        if (measure >= tolerance_ || Adjacent(a, b, li.Next())) {
            ++i;
            continue;
        }
        // The gap A-B is judged against the shorter side. With a tolerance of 0.02 and sides of 1
        // and 2, a gap of 0.02 or more gets an ear and a smaller one a weld.
        if (lc >= tolerance_ * std::min(la, lb)) {
            // An ear (V, A, B) over the wedge; its edge A -> B joins the loop.
            DuFace* ear = t_.NewFace(0, -1);
            ear->vert[0] = v;
            ear->vert[1] = a;
            ear->vert[2] = b;
            ear->link[0] = Corner();
            t_.LinkHeadFace(ear);
            HoleLink(t_, ear->At(2), li);
            HoleLink(t_, ear->At(1), lj);
            newFaces_.Append(ear);
            ++ears;
            // The ear's open edge takes the slot of lj and the slot of li is closed up, so the
            // loop keeps its order and loses one corner.
            loop[j] = ear->At(0);
            for (std::int32_t k = i; k + 1 < n; ++k) loop[k] = loop[k + 1];
            loop.Resize(n - 1);
            // The new edge alters the wedges beside it, so the scan steps back: an ear made at i =
            // 5 resumes at 2. If j wrapped round to 0, the last slot has gone and the count starts
            // one lower.
            i = std::max<std::int32_t>(0, (j > i ? i : i - 1) - 3);
            continue;
        }
        // The far ends nearly meet: weld them, which closes both edges.
        // A three-corner loop would be left with an edge over one vertex.
        if (n < 4) {
            ++i;
            continue;
        }
        Weld(li, lj);
        DynArray<Corner> rest;
        // Both edges are now inside the mesh, so both corners leave the loop.
        for (std::int32_t k = 0; k < n; ++k) {
            if (k != i && k != j) rest.Append(loop[k]);
        }
        loop = std::move(rest);
        i = std::max<std::int32_t>(0, i - 1);
    }
    // Welding in a four-corner loop leaves two corners, whose edges now span the same two vertices
    // and can be joined directly.
    if (loop.Count() == 2 && t_.Face(loop[0]) != t_.Face(loop[1])) {
        HoleLink(t_, loop[0], loop[1]);
        loop.Resize(0);
    }
}

// Closes the loop with a fan of one face per corner round a new vertex, which is returned. Fewer
// than three corners give nullptr and change nothing.
DuVert* HoleFiller::Cap(const DynArray<Corner>& loop) {
    const std::int32_t n = loop.Count();
    if (n < 3) return nullptr;
    // The centre gets index -1 and so has no coordinate; it and its faces are flagged as not
    // present.
    DuVert* centre = t_.AddVert(DuVert::kNotPresent, -1);
    DynArray<DuFace*> cap;
    for (std::int32_t k = 0; k < n; ++k) {
        DuFace* f = t_.NewFace(DuFace::kNotPresent, -1);
        f->vert[0] = centre;
        // Prev comes before Next, the reverse of the border face's own order, because neighbours
        // with the same winding run along their shared edge in opposite directions.
        f->vert[1] = t_.Vert(loop[k].Prev());
        f->vert[2] = t_.Vert(loop[k].Next());
        t_.LinkHeadFace(f);
        cap.Append(f);
    }
    // A second pass, because a face links to the fan faces on either side and these must exist
    // first. The remainder closes the ring: of five faces, face 4 links on to face 0 and face 0
    // back to face 4.
    for (std::int32_t k = 0; k < n; ++k) {
        DuFace* f = cap[k];
        HoleLink(t_, f->At(0), loop[k]);
        f->link[2] = cap[(k + 1) % n]->At(1);
        f->link[1] = cap[(k + n - 1) % n]->At(2);
        f->vert[1]->flags |= DuVert::kWeldBorder;
    }
    return centre;
}

void HoleFiller::CutMarked() {
    DynArray<DuVert*> verts;
    t_.UnlinkVerts(vertMark_.Mask(), verts);
    for (DuVert* v : verts) {
        v->flags &= ~vertMark_.Mask();
        t_.FreeVert(v);
    }
    DynArray<DuFace*> faces;
    t_.UnlinkFaces(faceMark_.Mask(), faces);
    for (DuFace* f : faces) {
        t_.DetachFace(f);
        t_.FreeFace(f);
        ++removedFaces;
    }
}

float HoleFiller::SmallestAngle(DuVert* a, DuVert* b, DuVert* c) const {
    const FVector& p0 = Point(a);
    const FVector& p1 = Point(b);
    const FVector& p2 = Point(c);
    auto angle = [](const FVector& at, const FVector& u, const FVector& w) {
        const FVector e1 = HoleSub(u, at), e2 = HoleSub(w, at);
        const FVector n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                        e1.x * e2.y - e1.y * e2.x};
        // The length of the cross product against the dot product gives an angle from 0 to pi
        // without normalising the edges.
        return ApproxAtan2(HoleLength(n), HoleDot(e1, e2));
    };
    return std::min({angle(p0, p1, p2), angle(p1, p2, p0), angle(p2, p0, p1)});
}

// Makes one pass over the ears and returns the number of flips. It does not repeat until nothing
// changes, so an ear may still have a better flip left.
std::int32_t HoleFiller::Flip() {
    std::int32_t flips = 0;
    for (DuFace* f : newFaces_) {
        for (int k = 0; k < 3; ++k) {
            // Read again for each corner, since a flip in the previous turn may have given f other
            // vertices.
            DuVert* at = f->vert[k];
            DuVert* nv = f->vert[(k + 1) % 3];
            DuVert* pv = f->vert[(k + 2) % 3];
            if (!HasPoint(at) || !HasPoint(nv) || !HasPoint(pv)) continue;
            // The longer of the two edges at the corner, and the corner
            // across from it.
            const float toNext = HoleLength(HoleSub(Point(nv), Point(at)));
            const float toPrev = HoleLength(HoleSub(Point(pv), Point(at)));
            // The edge to the next vertex lies across corner k + 2 and the edge to the previous
            // one across k + 1.
            const Corner x = toNext >= toPrev ? f->At((k + 2) % 3) : f->At((k + 1) % 3);
            if (!t_.LeadsBack(x)) continue;
            const Corner y = t_.Link(x);
            DuVert* p = t_.Vert(x);
            DuVert* q = t_.Vert(y);
            DuVert* s = t_.Vert(x.Next());
            DuVert* u = t_.Vert(x.Prev());
            // Excludes a cap centre, which has no position to measure, and a pair P, Q that is
            // already joined, where a flip would double the edge.
            if (!HasPoint(q) || p == q || Adjacent(p, q, x)) continue;
            // Compares the worst angle of the two triangles over the present edge S-U with that of
            // the two over P-Q. The gain must be strict, so a tie leaves the edge alone.
            const float before = std::min(SmallestAngle(p, s, u), SmallestAngle(q, u, s));
            const float after = std::min(SmallestAngle(p, s, q), SmallestAngle(q, u, p));
            if (after <= before) continue;
            FlipAt(t_, x);
            ++flips;
        }
    }
    return flips;
}

// An empty loop is not counted, which is how a hole closed by Stuff drops out of the second set of
// figures.
void CountLoop(HoleStats* stats, std::int32_t n) {
    if (!stats || n == 0) return;
    ++stats->holes;
    if (n == 2) {
        ++stats->twoCorner;
    } else if (n == 3) {
        ++stats->threeCorner;
    } else if (n > 3) {
        ++stats->larger;
        stats->largerLength += n;
    }
}

std::string HoleLine(const char* lead, const HoleStats& s) {
    std::ostringstream out;
    out << lead << s.holes << " holes -> 2:" << s.twoCorner << " 3:" << s.threeCorner
        << " N:" << s.larger << "(Len:" << s.largerLength << ")";
    return out.str();
}

}  // namespace

void StuffHoles(DuTriang& triang, const DynArray<FVector>& coords, std::uint32_t options,
                float tolerance, HoleStats* before, HoleStats* after) {
    // Returns before the statistics are written, so *before and *after keep whatever the caller
    // had in them.
    if (triang.IsConnected()) return;
    HoleStats in, out;
    HoleFiller filler(triang, coords, tolerance);
    DynArray<DynArray<Corner>> loops;
    GetBorderLoops(triang, loops);
    for (DynArray<Corner>& loop : loops) {
        CountLoop(&in, loop.Count());
        if (options & holeopt::kStuff) filler.Stuff(loop);
        // Counted after stuffing but before capping: a hole that the cap goes on to close still
        // shows up in these figures.
        CountLoop(&out, loop.Count());
        if (!(options & holeopt::kCap)) continue;
        if (loop.Count() == 2) {
            if (triang.Face(loop[0]) != triang.Face(loop[1]))
                HoleLink(triang, loop[0], loop[1]);
        } else if (loop.Count() > 2) {
            filler.Cap(loop);
            ++out.capped;
            // A cap brings one face per loop corner, so a loop of five adds five faces and one
            // vertex.
            out.facesAdded += loop.Count();
        }
    }
    filler.CutMarked();
    if (options & holeopt::kFlip) out.flips = filler.Flip();
    out.removedVerts += filler.removedVerts;
    out.facesRemoved += filler.removedFaces;
    out.facesAdded += filler.ears;
    if (options & holeopt::kLog) {
        LogLine(HoleLine(" In: ", in));
        LogLine(HoleLine("Out: ", out));
        std::ostringstream line;
        line << "Faces: " << out.facesAdded << " add, " << out.facesRemoved << " rem, "
             << out.flips << " flips; Verts: " << out.capped << " add, "
             << out.removedVerts << " rem.";
        LogLine(line.str());
    }
    if (before) *before = in;
    if (after) *after = out;
}

// Handles one loop supplied by the caller, which stuffing may shorten or empty. The result is the
// cap's centre, or nullptr when no cap was built.
DuVert* StuffHole(DuTriang& triang, DynArray<Corner>& loop,
                  const DynArray<FVector>& coords, float tolerance,
                  std::uint32_t options) {
    HoleFiller filler(triang, coords, tolerance);
    if (options & holeopt::kStuff) filler.Stuff(loop);
    DuVert* centre = nullptr;
    if (options & holeopt::kCap) {
        if (loop.Count() == 2) {
            if (triang.Face(loop[0]) != triang.Face(loop[1]))
                HoleLink(triang, loop[0], loop[1]);
        } else {
            centre = filler.Cap(loop);
        }
    }
    filler.CutMarked();
    if (options & holeopt::kFlip) filler.Flip();
    return centre;
}

void StuffHoles(DuTrans& mesh, std::uint32_t options, float tolerance, HoleStats* before,
                HoleStats* after) {
    DuTriang* t = mesh.Triang();
    if (!t || t->IsConnected()) return;
    StuffHoles(*t, mesh.coords, options, tolerance, before, after);
    // Strips and normals were derived from the old faces, so they are dropped once the
    // triangulation has changed.
    mesh.InvalidateStrips();
    mesh.InvalidateNormals();
}

void StuffHoles(DuTrans* const* meshes, std::int32_t count, std::uint32_t options,
                float tolerance, HoleStats* before, HoleStats* after) {
    StopWatch watch("StuffHoles");
    // The statistics of all the meshes together.
    auto add = [](HoleStats* sum, const HoleStats& one) {
        if (!sum) return;
        sum->holes += one.holes;
        sum->twoCorner += one.twoCorner;
        sum->threeCorner += one.threeCorner;
        sum->larger += one.larger;
        sum->largerLength += one.largerLength;
        sum->capped += one.capped;
        sum->removedVerts += one.removedVerts;
        sum->facesAdded += one.facesAdded;
        sum->facesRemoved += one.facesRemoved;
        sum->flips += one.flips;
    };
    HoleStats in, out;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!meshes[i]) continue;
        // Fresh for each mesh, since a mesh that returns early leaves them untouched and must not
        // add the previous mesh's figures again.
        HoleStats b, a;
        StuffHoles(*meshes[i], options, tolerance, &b, &a);
        add(&in, b);
        add(&out, a);
    }
    if (before) *before = in;
    if (after) *after = out;
    watch.Report();
}

// The tolerance has no effect here, because just Stuff reads it and that option is off.
void CapHoles(DuTrans& mesh) {
    StuffHoles(mesh, holeopt::kCap, 0.02f, nullptr, nullptr);
}

}  // namespace zeb
