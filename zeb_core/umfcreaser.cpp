/*
 * Rebuilds the normal id at each face corner from face normals and corner angles, and writes what
 * a vertex split changes as corner-update blocks. After Bind, ComputeAll fills the face data and
 * gives the current mesh its ids; UpdateAfterSplit builds on both and refreshes just the faces
 * round the new vertex. Both get a vertex's groups through FindGroups, which leaves them in member
 * arrays that the next vertex overwrites, while Joins decides where a group breaks.
 * ComputeCreaseUpdates drives this over a history: level 0 from scratch, then split by split,
 * rewriting the records.
 */
#include "zeb_core/umfcreaser.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "zeb_core/crease.h"
#include "zeb_core/umfhistory.h"

namespace zeb {

namespace {

// The creasers' own copy of half pi, for their arctangent.
const float kCreaserHalfPi = 3.1415927f * 0.5f;

float CreaserDot(const FVector& a, const FVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The arctangent of a corner angle: y = |cross| is never negative.
float CreaserAngle(float y, float x) {
    // A dot of exactly zero is a right angle, so it gets the constant and ApproxAtan2 is not
    // called with x = 0.
    if (x == 0.0f) return kCreaserHalfPi;
    return ApproxAtan2(y, x);
}

}  // namespace

void UMFCreaser::Bind(const DynArray<FVector>* coords, DuCreaseNorm* generator,
                      DuTriang* triang, float mergeAngle) {
    coords_ = coords;
    generator_ = generator;
    triang_ = triang;
    normalSlot_ = generator ? generator->normalSlot : 0;
    // Ids from the table are used as indices into the generator's normals, so the table must fill
    // that array and not one of its own.
    table_.Init(generator ? &generator->normals : nullptr);
    SetMergeAngle(mergeAngle);
}

void UMFCreaser::SetMergeAngle(float mergeAngle) {
    // s is the chord between unit vectors |mergeAngle| apart. A cube of side s / sqrt(3) has the
    // diagonal s, so two normals in one cell of width 1 / scale are at most that angle apart. 2
    // degrees gives s = 0.0349 and a scale of 49.6; zero, and angles below about 0.19 degrees, end
    // at the cap of 512.
    const float s = 2.0f * std::sin(mergeAngle / 2.0f);
    table_.scale = s > 0.0f ? std::min(1.73205f / s, 512.0f) : 512.0f;
}

// Grows but does not shrink: a split update still reads the entries of faces it did not recompute.
void UMFCreaser::GrowFaceData() {
    const std::int32_t n = std::max(triang_->FaceCount(), triang_->GetFSpan());
    if (faceData_.Count() < n) faceData_.Resize(n);
}

void UMFCreaser::ComputeFaceData(DuFace* face) {
    if (face->index < 0) return;
    if (face->index >= faceData_.Count()) faceData_.Resize(face->index + 1);
    FaceData& d = faceData_[face->index];
    FVector p[3];
    for (int k = 0; k < 3; ++k) {
        const std::int32_t i = face->vert[k] ? face->vert[k]->index : -1;
        if (i >= 0 && i < coords_->Count()) p[k] = (*coords_)[i];
    }
    const FVector e1{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
    const FVector e2{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
    const FVector n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                    e1.x * e2.y - e1.y * e2.x};
    const float length = std::sqrt(CreaserDot(n, n));
    // Zero angles take a degenerate face out of every weighted sum; the normal is still set
    // because the angle rule reads it in Joins.
    if (length <= FLT_EPSILON) {
        d.normal = FVector{0, 0, 1};
        d.angle[0] = d.angle[1] = d.angle[2] = 0;
        return;
    }
    // The cross product has the same length from any corner, so one length serves both
    // arctangents; the dot at corner 2 is e2.e2 - e1.e2. For (0,0,0), (1,0,0), (0,1,0) the length
    // is 1 and the dots are 0 and 1: a0 is 90 degrees, a2 is 45, and a1 is the 45 left over.
    const float d12 = CreaserDot(e1, e2);
    const float a0 = CreaserAngle(length, d12);
    const float a2 = CreaserAngle(length, CreaserDot(e2, e2) - d12);
    const float a1 = 3.1415927f - a0 - a2;
    // In a sliver the angles are mostly rounding, and a1 may even fall below zero; its corners all
    // weigh 1 instead.
    if (std::min({a0, a1, a2}) <= 1e-5f) {
        d.angle[0] = d.angle[1] = d.angle[2] = 1;
    } else {
        d.angle[0] = a0;
        d.angle[1] = a1;
        d.angle[2] = a2;
    }
    const float inverse = 1.0f / (length + 1.1754944e-38f);
    d.normal = FVector{n.x * inverse, n.y * inverse, n.z * inverse};
}

void UMFCreaser::WalkGroups(Corner corner) {
    const DuTriang& t = *triang_;
    groupCorners_.Resize(0);
    groupNormals_.Resize(0);
    // Each group starts with its face's normal times the face's angle at
    // the vertex (the corner after the cycle corner).
    auto weighted = [this, &t](Corner x) {
        const FaceData& d = faceData_[t.Face(x)->index];
        const float w = d.angle[x.Next().K()];
        return FVector{d.normal.x * w, d.normal.y * w, d.normal.z * w};
    };
    // |corner| lies at the vertex itself, while the walk names each face by the corner before that
    // one.
    const Corner s = corner.Prev();
    groupCorners_.Append(s);
    groupNormals_.Append(weighted(s));
    Corner previous = s;
    Corner x = t.Link(s.Prev());
    // A closed fan ends the walk by coming back to s. The null test and the guard stop it on an
    // open fan or on links that never return to s.
    for (std::int32_t guard = 0; x && x != s && guard <= 3 * t.FaceCount(); ++guard) {
        const FVector add = weighted(x);
        if (Joins(previous, x)) {
            groupNormals_[groupNormals_.Count() - 1] += add;
        } else {
            groupCorners_.Append(x);
            groupNormals_.Append(add);
        }
        previous = x;
        x = t.Link(x.Prev());
    }
    // The walk may have begun inside a group, so the last group can belong to the first. Faces A,
    // B, C, D grouped as {A} {B C} {D}, with D joining A, become {D A} {B C}, and the corner list
    // ends up as D, B, D. A single group is already whole.
    const std::int32_t last = groupCorners_.Count() - 1;
    if (last > 0 && Joins(previous, s)) {
        groupNormals_[0] += groupNormals_[last];
        groupCorners_[0] = groupCorners_[last];
        groupCorners_.Resize(last);
        groupNormals_.Resize(last);
    }
    // Group g runs from entry g up to entry g + 1, so the last group needs the first corner again
    // as its end.
    groupCorners_.Append(groupCorners_[0]);
    for (FVector& n : groupNormals_) {
        const float squared = CreaserDot(n, n);
        // The sum is zero when every face in the group is degenerate, or when normals cancel; such
        // a group gets a fixed unit vector, since scaling cannot make one from zero.
        if (squared == 0.0f) {
            n = FVector{1, 0, 0};
            continue;
        }
        n *= 1.0f / std::sqrt(squared + 1.1754944e-38f);
    }
}

bool UMFAngleCreaser::Joins(Corner previous, Corner x) const {
    // The edge crossed from |previous| into |x| must be a real one: a
    // border's one-way link continues the walk across no edge.
    if (triang_->Link(x) != previous.Prev()) return false;
    const FVector& a = faceData_[triang_->Face(previous)->index].normal;
    const FVector& b = faceData_[triang_->Face(x)->index].normal;
    // The comparison includes equality: faces whose dot is just the threshold still join.
    return CreaserDot(a, b) >= threshold;
}

// Borders are not looked at here, only the bits. Each face is compared with the one before it, so
// sets 1, 3, 2 in a row form one group although 1 and 2 share nothing. An empty set joins no face.
bool UMFSmoothGroupCreaser::Joins(Corner previous, Corner x) const {
    const std::uint32_t a = GetSlot(triang_->Face(previous), smoothSlot_);
    const std::uint32_t b = GetSlot(triang_->Face(x), smoothSlot_);
    return (a & b) != 0;
}

void UMFCreaser::ComputeAll() {
    DuTriang& t = *triang_;
    GrowFaceData();
    for (DuFace* f = t.Faces(); f; f = f->next) ComputeFaceData(f);
    VertMark mark(t);
    const std::uint32_t bit = mark.Mask();
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            DuVert* v = f->vert[k];
            // The groups cover the whole fan, so one corner per vertex is enough.
            if (v->flags & bit) continue;
            v->flags |= bit;
            FindGroups(f->At(k));
            for (std::int32_t g = 0; g + 1 < groupCorners_.Count(); ++g) {
                const std::uint32_t id =
                    std::uint32_t(table_.FindOrAdd(groupNormals_[g]));
                Corner x = groupCorners_[g];
                std::int32_t guard = 0;
                // The end test comes last because a lone group starts and ends at the same corner;
                // testing first would leave it without ids.
                do {
                    SetSlot(t.Face(x), normalSlot_, id, x.Next().K());
                    x = t.Link(x.Prev());
                } while (x && x != groupCorners_[g + 1] && ++guard <= 3 * t.FaceCount());
            }
        }
    }
    mark.ClearAll();
}

// Faces new with the split take their id at once. An old corner is only compared and listed: its
// slot keeps the old id until the block is applied.
void UMFCreaser::EmitUpdates(Corner x0, DynArray<std::int32_t>& updates,
                             std::int32_t firstNewFace) {
    DuTriang& t = *triang_;
    FindGroups(x0);
    updateCorners_.Resize(0);
    updateIds_.Resize(0);
    bool differs = false, allEqual = true, anyOld = false;
    std::uint32_t firstOld = 0;
    for (std::int32_t g = 0; g + 1 < groupCorners_.Count(); ++g) {
        const std::uint32_t id = std::uint32_t(table_.FindOrAdd(groupNormals_[g]));
        bool open = false;
        std::uint32_t runOld = 0;
        Corner x = groupCorners_[g];
        std::int32_t guard = 0;
        do {
            DuFace* f = t.Face(x);
            const int slotK = x.Next().K();
            if (f->index >= firstNewFace) {
                SetSlot(f, normalSlot_, id, slotK);
            } else {
                const std::uint32_t old = GetSlot(f, normalSlot_, slotK);
                if (!anyOld) {
                    anyOld = true;
                    firstOld = old;
                } else if (old != firstOld) {
                    allEqual = false;
                }
                differs |= old != id;
                // A run of equal old ids in the group starts at its first
                // corner: one (corner, id) pair.
                if (!open || old != runOld) {
                    open = true;
                    runOld = old;
                    updateCorners_.Append(std::int32_t(x.Value()));
                    updateIds_.Append(std::int32_t(id));
                }
            }
            x = t.Link(x.Prev());
        } while (x && x != groupCorners_[g + 1] && ++guard <= 3 * t.FaceCount());
    }
    // One changed id is enough to list the old corners of all groups, also those whose id stays;
    // with no change the vertex adds nothing.
    if (!differs) return;
    const std::int32_t pairs = updateCorners_.Count();
    // The short form is the id and then the corner, the reverse of the pairs below. The two forms
    // differ in the sign of the first word: an id is not negative, while two pairs start with -1 -
    // 2 = -3.
    if (allEqual && pairs == 1) {
        updates.Append(updateIds_[0]);
        updates.Append(updateCorners_[0]);
        return;
    }
    updates.Append(-1 - pairs);
    for (std::int32_t i = 0; i < pairs; ++i) {
        updates.Append(updateCorners_[i]);
        updates.Append(updateIds_[i]);
    }
}

// Needs the face data and ids of the mesh as it was before the split, from ComputeAll or the
// previous call.
bool UMFCreaser::UpdateAfterSplit(Corner c, DynArray<std::int32_t>& updates,
                                  std::int32_t firstNewFace, UMFHistory& history) {
    DuTriang& t = *triang_;
    GrowFaceData();
    Corner x = c;
    std::int32_t guard = 0;
    do {
        ComputeFaceData(t.Face(x));
        x = t.Link(x.Prev());
    } while (x && x != c && ++guard <= 3 * t.FaceCount());

    VertMark mark(t);
    const std::uint32_t bit = mark.Mask();
    ringCorners_.Resize(0);
    const std::int32_t lengthAt = updates.Count();
    // Holds the place of the block's word count, which is known only after the ring is done.
    updates.Append(0);
    EmitUpdates(c.Next(), updates, firstNewFace);
    // The ring: the vertices at the other two corners of each face round
    // the new vertex, each once.
    x = c;
    guard = 0;
    do {
        for (const Corner r : {x, x.Prev()}) {
            DuVert* w = t.Vert(r);
            if (w->flags & bit) continue;
            w->flags |= bit;
            ringCorners_.Append(r);
        }
        x = t.Link(x.Prev());
    } while (x && x != c && ++guard <= 3 * t.FaceCount());
    for (const Corner r : ringCorners_) {
        EmitUpdates(r, updates, firstNewFace);
        // Every marked vertex is in ringCorners_ once, so this takes off all the marks set above.
        t.Vert(r)->flags &= ~bit;
    }
    const std::int32_t length = updates.Count() - lengthAt - 1;
    updates[lengthAt] = length;
    // Gives the old corners their new ids, which the next split will compare against. An empty
    // block still leaves its count of 0 in |updates| for the caller to drop.
    history.ApplyCornerUpdates(updates, lengthAt, firstNewFace);
    return length != 0;
}

// ---------------------------------------------------------------------------
// The whole history

void UMFHistory::ComputeCreaseUpdates(const DynArray<FVector>& coords) {
    DuCreaseNorm* norm = creaseNorm_;
    if (!norm || !triang_) return;
    // With neither rule chosen, the angle rule is switched on and any creaseAngle already set is
    // replaced by 60 degrees.
    if (!norm->smoothIds && !norm->creaseByAngle) {
        norm->creaseAngle = 60.0f;
        norm->creaseByAngle = 1;
    }
    norm->normals.Resize(0);
    UMFCreaser* creaser = nullptr;
    if (!norm->smoothIds) {
        auto* angle = new UMFAngleCreaser();
        // The last factor is 1 / 180, so 60 degrees gives a threshold of 0.5.
        angle->threshold = std::cos(norm->creaseAngle * 3.1415927f * 0.0055555557f);
        creaser = angle;
    } else {
        creaser = new UMFSmoothGroupCreaser(norm->smoothSlot);
    }
    std::unique_ptr<UMFCreaser> own(creaser);
    const std::int32_t keep = level_;
    // Each block is relative to the mesh just before its split, so the work has to start from the
    // coarsest level.
    SetLevel(0);
    // The records go on without their old blocks while the new ones are
    // made.
    const std::int32_t count = RecordCount();
    DynArray<std::int32_t> stripped, strippedOffsets, record;
    for (std::int32_t i = 0; i < count; ++i) {
        strippedOffsets.Append(stripped.Count());
        CopyRecordWithoutUpdates(i, record);
        for (std::int32_t w : record) stripped.Append(w);
    }
    strippedOffsets.Append(stripped.Count());
    words_ = std::move(stripped);
    offsets_ = std::move(strippedOffsets);

    creaser->Bind(&coords, norm, triang_, norm->mergeAngle * 3.1415927f / 180.0f);
    creaser->ComputeAll();
    DynArray<std::int32_t> words, offsets;
    for (std::int32_t i = 0; i < count && i < maxLevel_; ++i) {
        // Taken before RefineOne: faces with an index from here on are the ones the split adds.
        const std::int32_t firstNew = triang_->FaceCount();
        CopyRecordWithoutUpdates(i, record);
        const Corner c = RefineOne();
        offsets.Append(words.Count());
        const std::int32_t flagsAt = words.Count();
        for (std::int32_t w : record) words.Append(w);
        const std::int32_t blockAt = words.Count();
        if (c && creaser->UpdateAfterSplit(c, words, firstNew, *this)) {
            // The flag goes into the record's first word only when a block follows; otherwise the
            // lone count word is cut off again.
            words[flagsAt] |= umfrec::kCornerUpdates;
        } else {
            words.Resize(blockAt);
        }
    }
    offsets.Append(words.Count());
    // The loop reads its records from words_, so the new ones replace them only now, and before
    // SetLevel, which walks back through them.
    words_ = std::move(words);
    offsets_ = std::move(offsets);
    SetLevel(keep);
}

}  // namespace zeb
