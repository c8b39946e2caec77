// Corner tables, cutting out and purging, the history guard, vector
// products, weights and the VRML dump.
#include "zeb_core/meshutil.h"

#include "zeb_core/errorx.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace zeb {

namespace {

// Builds corner tables, cuts records out of triangulations and repairs their flags, next to small
// vector helpers for weights and circles. The tables and the list of used vertices each come from
// one walk over the face list, so its order decides which face a vertex gets. Purging marks the
// bad records, then hands them to CutOutFaces and CutOutVerts, which share Chain to free them or
// link them up for the caller. Faces go before vertices because they hold pointers to them.
constexpr float kHuge = 3.4028235e38f;

FVector MeshSub(const FVector& a, const FVector& b) {
    return FVector{a.x - b.x, a.y - b.y, a.z - b.z};
}

}  // namespace

FVector& Cross(const FVector& a, FVector& out, const FVector& b) {
    const double x = double(a.y) * b.z - double(a.z) * b.y;
    const double y = double(a.z) * b.x - double(a.x) * b.z;
    const double z = double(a.x) * b.y - double(a.y) * b.x;
    // Written only after all three components are computed, so out may be the same object as a or
    // b.
    out = FVector{float(x), float(y), float(z)};
    return out;
}

double Dot(const FVector& a, const FVector& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// Finds the point opposite the origin on the circle through the origin, d1 and d2, by solving
// out·d1 = d1·d1 and out·d2 = d2·d2 with out = u·d1 + v·d2. For d1 = (2, 0, 0) and d2 = (0, 2, 0),
// d is 0, q, u and v are 1, and out is (2, 2, 0).
bool CircleApex(const FVector& d1, const FVector& d2, FVector& out) {
    const double l1 = Dot(d1, d1), l2 = Dot(d2, d2);
    if (l1 < 1e-12) {
        out = FVector{d2.x * 0.5f, d2.y * 0.5f, d2.z * 0.5f};
        return true;
    }
    if (l2 < 1e-12) {
        out = FVector{d1.x * 0.5f, d1.y * 0.5f, d1.z * 0.5f};
        return true;
    }
    const double d = Dot(d1, d2);
    const double s = d / l1, t = d / l2, q = 1 - s * t;
    // s·t is the squared cosine of the angle between d1 and d2, so q nears 0 when they are
    // parallel and no circle exists.
    if (std::fabs(q) < 1e-12) return false;
    const double u = (1 - s) / q, v = (1 - t) / q;
    out = FVector{float(u * d1.x + v * d2.x), float(u * d1.y + v * d2.y),
                  float(u * d1.z + v * d2.z)};
    return true;
}

// Weights of the corners from signed areas in x and y; z is ignored. For corners (0, 0), (4, 0),
// (0, 4) and point (1, 1) the areas are 8, 4, 4, giving 0.5, 0.25, 0.25. Squared, they are 64, 16,
// 16, giving 2/3, 1/6, 1/6, which favours the nearer corner.
void PlanarWeights(FVector& out, const FVector& p1, const FVector& p2, const FVector& p3,
                   const FVector& point, bool squared) {
    const FVector a = MeshSub(p2, p1), b = MeshSub(p3, p1), p = MeshSub(point, p1);
    float w1 = (a.y - b.y) * (p.x - b.x) - (p.y - b.y) * (a.x - b.x);
    float w2 = b.y * p.x - p.y * b.x;
    float w3 = p.y * a.x - a.y * p.x;
    if (squared) {
        w1 *= w1;
        w2 *= w2;
        w3 *= w3;
    }
    const float s = w1 + w2 + w3;
    // Written as a negation so that NaN also lands here. Unsquared, the sum is negative for a
    // triangle that runs clockwise in x and y, which takes this fallback too.
    if (!(s >= 1e-32f)) {
        out = FVector{1, 0, 0};
        return;
    }
    const float r = 1 / s;
    out = FVector{w1 * r, w2 * r, w3 * r};
}

// Works in any plane: projecting the areas onto the normal n gives the weights of the point's foot
// on the triangle's plane. A point outside the triangle gets a negative weight.
void TriangleWeights(FVector& out, const FVector& p1, const FVector& p2,
                     const FVector& p3, const FVector& point) {
    const FVector a = MeshSub(p2, p1), b = MeshSub(p3, p1), p = MeshSub(point, p1);
    FVector n, c1, c2, c3;
    Cross(a, n, b);
    Cross(MeshSub(p, b), c1, MeshSub(a, b));
    Cross(p, c2, b);
    Cross(a, c3, p);
    // The tiny addend prevents division by zero; a triangle without area gets three zero weights.
    const double r = 1 / (Dot(n, n) + 1.1754944e-38);
    out = FVector{float(Dot(n, c1) * r), float(Dot(n, c2) * r), float(Dot(n, c3) * r)};
}

float InCircleValue(const FVector& a0, const FVector& a1, const FVector& a2,
                    const FVector& a3) {
    const FVector f = MeshSub(a0, a1), e = MeshSub(a2, a3);
    FVector c;
    Cross(f, c, e);
    const double cc = Dot(c, c);
    // Parallel edges have no common normal to shift along, so the largest float stands for no
    // result.
    if (!(cc >= 1e-12)) return kHuge;
    const double t = Dot(MeshSub(a0, a2), c) / cc;
    // Moves a3 along the common normal c into the plane that holds a0 and a1, so both edges can be
    // compared in one plane.
    const FVector r{float(a3.x + t * c.x), float(a3.y + t * c.y), float(a3.z + t * c.z)};
    FVector o;
    if (!CircleApex(MeshSub(a0, r), MeshSub(a1, r), o)) return kHuge;
    // o and e are both relative to r. The value is 0 when the shifted a2 lies on the circle
    // through r, a0 and a1, positive inside and negative outside. With r at the origin, a0 = (2,
    // 0) and a1 = (0, 2), o is (2, 2): a2 at (1, 1) gives 2, at (3, 3) gives -6.
    return float(Dot(MeshSub(o, e), e));
}

void WriteVRML(std::ostream& out, const DynArray<FVector>& coords,
               const DuTriang& triang) {
    out << "#VRML V1.0 ascii\n"
        << "Separator { \n"
        << "ShapeHints { creaseAngle 0.523 }\n"
        << "Complexity { textureQuality 1 }\n"
        << "Coordinate3 { point [\n\n";
    // Points are numbered in the order written, so faces refer to them
    // even when some vertices have no coordinate.
    DynArray<std::int32_t> number(triang.GetVSpan(), -1);
    std::int32_t written = 0;
    for (const DuVert* v = triang.Verts(); v; v = v->next) {
        if (v->index < 0) continue;
        // An index past the coordinates is written as a default point, so the numbering stays in
        // step with the points.
        const FVector p = v->index < coords.Count() ? coords[v->index] : FVector{};
        out << p.x << ' ' << p.y << ' ' << p.z << ",\n";
        number[v->index] = written++;
    }
    out << "] }\n\n";
    out << "IndexedFaceSet { coordIndex [\n\n";
    for (const DuFace* f = triang.Faces(); f; f = f->next) {
        bool usable = true;
        for (const DuVert* v : f->vert) usable = usable && v && v->index >= 0;
        // Only null corners and negative indices leave a face out; its flags are not looked at.
        if (!usable) continue;
        out << number[f->vert[0]->index] << ',' << number[f->vert[1]->index] << ','
            << number[f->vert[2]->index] << ",-1,\n";
    }
    out << "]}\n\n}\n\n";
    out.flush();
}

// ---------------------------------------------------------------------------
// Corner tables

namespace {

bool ValidIndices(const DuFace& f) {
    for (const DuVert* v : f.vert) {
        if (!v || v->index < 0) return false;
    }
    return true;
}

}  // namespace

void GetVertCorners(const DuTriang& triang, DynArray<Corner>& out) {
    // Emptied first so that entries from an earlier use do not survive the second Resize.
    out.Resize(0);
    out.Resize(triang.GetVSpan());
    for (const DuFace* f = triang.Faces(); f; f = f->next) {
        // One bad corner drops the whole face, whereas GetVertCornersMasked tests each corner by
        // itself.
        if (!ValidIndices(*f)) continue;
        // Later faces overwrite earlier ones, so a vertex ends with its last face in list order,
        // or an empty corner if no face uses it.
        for (int k = 0; k < 3; ++k) out[f->vert[k]->index] = f->At(k);
    }
}

void GetVertCornersMasked(const DuTriang& triang, DynArray<Corner>& out,
                          std::uint32_t faceMask) {
    out.Resize(0);
    out.Resize(triang.GetVSpan());
    for (const DuFace* f = triang.Faces(); f; f = f->next) {
        if (f->flags & faceMask) continue;
        for (int k = 0; k < 3; ++k) {
            if (f->vert[k] && f->vert[k]->index >= 0) out[f->vert[k]->index] = f->At(k);
        }
    }
}

// Calling Next() on an entry leads back to the vertex's own corner.
void GetVertPrevCorners(const DuTriang& triang, DynArray<Corner>& out) {
    out.Resize(0);
    out.Resize(triang.VertCount());
    for (const DuFace* f = triang.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            const DuVert* v = f->vert[k];
            // An index beyond the count has no entry to take it.
            if (v && v->index >= 0 && v->index < out.Count())
                out[v->index] = f->At(k).Prev();
        }
    }
}

// Fills two parallel arrays: faces[i] is the first face in list order that uses verts[i]. Vertices
// shared by several faces appear once.
void CollectUsedVerts(DuTriang& triang, DynArray<DuVert*>& verts,
                      DynArray<DuFace*>& faces) {
    verts.Resize(0);
    faces.Resize(0);
    verts.Reserve(triang.VertCount());
    faces.Reserve(triang.VertCount());
    VertMark mark(triang);
    for (DuFace* f = triang.Faces(); f; f = f->next) {
        if (!ValidIndices(*f)) continue;
        for (DuVert* v : f->vert) {
            if (v->flags & mark.Mask()) continue;
            v->flags |= mark.Mask();
            verts.Append(v);
            faces.Append(f);
        }
    }
    for (DuVert* v : verts) v->flags &= ~mark.Mask();
}

// ---------------------------------------------------------------------------
// Cutting out and purging

namespace {

template <class Record>
Record* Chain(DynArray<Record*>& cut, std::uint32_t mask, std::uint32_t mode,
              DynArray<Record*>* records, DynArray<std::int32_t>* indices,
              void (DuTriang::*free)(Record*), DuTriang& triang) {
    // Reverse list order, the order of the chain.
    for (std::int32_t i = 0, j = cut.Count() - 1; i < j; ++i, --j)
        std::swap(cut[i], cut[j]);
    // The indices are read before the records may be freed below.
    if (indices) {
        indices->Resize(0);
        for (Record* r : cut) indices->Append(r->index);
    }
    if (mode & kCutFree) {
        for (Record* r : cut) (triang.*free)(r);
        // Emptied so the caller is not left with pointers to freed records.
        if (records) records->Resize(0);
        return nullptr;
    }
    for (std::int32_t i = 0; i < cut.Count(); ++i) {
        if (mode & kCutClearMarks) cut[i]->flags &= ~mask;
        // The old next pointers still follow the triangulation's list, so each is rewritten and
        // the last one ends the chain.
        cut[i]->next = i + 1 < cut.Count() ? cut[i + 1] : nullptr;
    }
    if (records) *records = cut;
    return cut.IsEmpty() ? nullptr : cut[0];
}

}  // namespace

DuVert* CutOutVerts(DuTriang& triang, std::uint32_t mask, std::uint32_t mode,
                    DynArray<DuVert*>* records, DynArray<std::int32_t>* indices) {
    DynArray<DuVert*> cut;
    triang.UnlinkVerts(mask, cut);
    return Chain(cut, mask, mode, records, indices, &DuTriang::FreeVert, triang);
}

DuFace* CutOutFaces(DuTriang& triang, std::uint32_t mask, std::uint32_t mode,
                    DynArray<DuFace*>* records, DynArray<std::int32_t>* indices) {
    // Detaching comes first, while the marked faces can still be reached through the list.
    if (mode & kCutDetach) {
        for (DuFace* f = triang.Faces(); f; f = f->next) {
            if (f->flags & mask) triang.DetachFace(f);
        }
    }
    DynArray<DuFace*> cut;
    triang.UnlinkFaces(mask, cut);
    return Chain(cut, mask, mode, records, indices, &DuTriang::FreeFace, triang);
}

void PurgeInvalid(DuTriang* triang) {
    if (!triang || triang->IsConnected()) return;
    {
        FaceMark mark(*triang);
        for (DuFace* f = triang->Faces(); f; f = f->next) {
            bool bad = false;
            for (const DuVert* v : f->vert) bad = bad || !v || v->index < 0;
            if (bad) f->flags |= mark.Mask();
        }
        // Faces must go while their vertices still exist. Detaching clears the links of surviving
        // neighbours to them.
        CutOutFaces(*triang, mark.Mask(), kCutFree | kCutDetach, nullptr, nullptr);
    }
    {
        VertMark mark(*triang);
        for (DuVert* v = triang->Verts(); v; v = v->next) {
            if (v->index < 0) v->flags |= mark.Mask();
        }
        // Faces that used a vertex with a negative index are gone by now, so none is left pointing
        // at a freed one.
        CutOutVerts(*triang, mark.Mask(), kCutFree, nullptr, nullptr);
    }
    // The cursor ends on the first remaining face, or null if there is none.
    triang->SetFaceCursor(triang->Faces());
}

// The vertex indices decide and the flags are made to follow. A face is judged by its corners'
// indices alone, so a wrong flag on a vertex does not affect it.
void FixHoleFlag(DuTriang& triang) {
    if (triang.IsConnected()) return;
    std::int32_t removedFace = 0, setFace = 0, removedVert = 0, setVert = 0;
    for (DuFace* f = triang.Faces(); f; f = f->next) {
        bool valid = true;
        for (const DuVert* v : f->vert) valid = valid && v && v->index >= 0;
        if (valid && (f->flags & DuFace::kNotPresent)) {
            f->flags &= ~DuFace::kNotPresent;
            ++removedFace;
        } else if (!valid && !(f->flags & DuFace::kNotPresent)) {
            f->flags |= DuFace::kNotPresent;
            ++setFace;
        }
    }
    for (DuVert* v = triang.Verts(); v; v = v->next) {
        if (v->index >= 0 && (v->flags & DuVert::kNotPresent)) {
            v->flags &= ~DuVert::kNotPresent;
            ++removedVert;
        } else if (v->index < 0 && !(v->flags & DuVert::kNotPresent)) {
            v->flags |= DuVert::kNotPresent;
            ++setVert;
        }
    }
    const auto report = [](std::int32_t n, const char* head, const char* tail) {
        if (n != 0) LogLine(std::string(head) + std::to_string(n) + tail);
    };
    report(removedFace, "FixHoleFlag: Removed ", " wrong Face HOLE flags.");
    report(setFace, "FixHoleFlag: Set ", " Face HOLE flags.");
    report(removedVert, "FixHoleFlag: Removed ", " wrong Vert HOLE flags.");
    report(setVert, "FixHoleFlag: Set ", " Vert HOLE flags.");
}

// ---------------------------------------------------------------------------
// History guard

HistoryLevelGuard::HistoryLevelGuard(VirtHistory* history) : history_(history) {
    if (!history_) return;
    // The level must be read before it is raised to the maximum, or there would be nothing to go
    // back to.
    level_ = history_->GetLevel();
    history_->SetLevel(history_->GetMaxLevel());
}

HistoryLevelGuard::~HistoryLevelGuard() {
    if (history_) history_->SetLevel(level_);
}

void HistoryLevelGuard::Restore() {
    if (history_) history_->SetLevel(level_);
    // Letting go of the history turns the destructor and any second Restore into no-ops.
    history_ = nullptr;
    level_ = -1;
}

}  // namespace zeb
