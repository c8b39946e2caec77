/*
 * Moves a triangle mesh between levels of detail by replaying vertex split records forward and
 * backward. The records lie end to end in one word array, with an offset array marking their
 * bounds, and the current level is the index of the next record to apply. Refining takes vertices
 * and faces from the heads of two hidden lists, splices them in, then runs the record's flips and
 * corner updates; coarsening goes through those stages in reverse. Attribute ids are exchanged
 * with the record's words, so a record's contents depend on the side of it the mesh is on. The
 * copier rewrites the corners for another mesh.
 */
#include "zeb_core/umfhistory.h"

#include <algorithm>
#include <utility>

#include "zeb_core/crease.h"
#include "zeb_core/duhistory.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/propcopy.h"

namespace zeb {

namespace {

using namespace umfrec;

// The parts of one record, as positions into the word array.
struct UMFRecordParts {
    std::int32_t flags = 0;
    std::int32_t bare = 0;  // A
    Corner k1, k2;
    std::int32_t faces = 0;  // n
    std::int32_t facePos = 0;
    std::int32_t flips = 0;  // m
    std::int32_t flipPos = 0;
    // With kWedgeOne this is the position of the single value; with kWedgeEach it is the position
    // of the count that precedes the values. With neither flag it equals updatesPos.
    std::int32_t wedgePos = 0;
    std::int32_t updatesPos = 0;
    std::int32_t end = 0;
};

// Reads the record that spans [begin, limit); a count that runs past the
// record or is negative is corrupt.
UMFRecordParts UMFParse(const DynArray<std::int32_t>& w, std::int32_t begin,
                        std::int32_t limit) {
    UMFRecordParts r;
    std::int32_t p = begin;
    auto take = [&]() {
        if (p >= limit) UMFThrowCorrupt();
        return w[p++];
    };
    auto skip = [&](std::int32_t n) {
        if (n < 0 || n > limit - p) UMFThrowCorrupt();
        p += n;
    };
    r.flags = take();
    if (!(r.flags & kManifold)) {
        if (r.flags & kBareVerts) {
            r.bare = take();
            if (r.bare < 0) UMFThrowCorrupt();
        }
        if (r.flags & kCycleCut) {
            r.k1 = Corner(std::uint32_t(take()));
            r.k2 = Corner(std::uint32_t(take()));
        }
        r.faces = take();
        // Dividing the space left, instead of multiplying the count, keeps a huge count from
        // overflowing 3 * n. With 7 words left, at most 2 faces pass.
        if (r.faces < 0 || r.faces > (limit - p) / 3) UMFThrowCorrupt();
        r.facePos = p;
        skip(3 * r.faces);
    }
    if (r.flags & kFlips) {
        r.flips = take();
        r.flipPos = p;
        skip(r.flips);
    }
    r.wedgePos = p;
    // kWedgeOne wins when both wedge flags are set, and ReassignWedge gives it the same
    // precedence. The two must agree, or the positions after the wedge values would differ.
    if (r.flags & kWedgeOne) {
        skip(1);
    } else if (r.flags & kWedgeEach) {
        // The count is taken first, so skip measures it against the words behind it: a count of 4
        // uses up 5 words in all.
        skip(take());
    }
    r.updatesPos = p;
    if (r.flags & kCornerUpdates) skip(take());
    r.end = p;
    return r;
}

// Per-corner ids of an attribute: the id that belongs to the vertex a
// cycle corner x stands for is slot next(k(x)) of its face.
std::uint32_t UMFValueOf(DuTriang& t, std::int32_t slot, Corner x) {
    return GetSlot(t.Face(x), slot, x.Next().K());
}

void UMFSetValue(DuTriang& t, std::int32_t slot, Corner x, std::uint32_t value) {
    SetSlot(t.Face(x), slot, value, x.Next().K());
}

// Follows a link with both ends checked, so a null or out-of-range corner raises the corrupt-file
// error here instead of being dereferenced by the caller.
Corner UMFCheckedLink(const DuTriang& t, Corner q) {
    if (!t.IsValid(q)) UMFThrowCorrupt();
    const Corner y = t.Link(q);
    if (!t.IsValid(y)) UMFThrowCorrupt();
    return y;
}

// The slot whose link holds |c|: the partner's own slot when the link is
// symmetric, otherwise the one met walking c's vertex cycle.
Corner UMFSlotPointingAt(const DuTriang& t, Corner c) {
    const Corner y = UMFCheckedLink(t, c);
    if (t.Link(y) == c) return y;
    // From a cycle corner r, the next one round the same vertex is the link of r.Prev(). The slot
    // wanted is therefore r.Prev() at the step that arrives back at c. A cycle can't have more
    // corners than the mesh, so a walk that exceeds 3 * FaceCount() never returns to c and is
    // corrupt.
    Corner r = c;
    for (std::int32_t guard = 0; guard <= 3 * t.FaceCount(); ++guard) {
        const Corner next = UMFCheckedLink(t, r.Prev());
        if (next == c) return r.Prev();
        r = next;
    }
    UMFThrowCorrupt();
}

// Values move with the vertices of a flip at x (y = link(x)) and back.
void UMFMoveFlipValues(DuTriang& t, DuCreaseMat* mat, Corner x, Corner y) {
    if (!mat) return;
    DuFace* f = t.Face(x);
    DuFace* n = t.Face(y);
    const std::int32_t s = mat->txtCoordSlot;
    // Both ids are read before either is written. A forward flip replaces the vertex at x.Prev()
    // by the one opposite the edge in the other face, so the id follows it there: with x at corner
    // 0, entry 2 of its face gets the id held at y.
    const std::uint32_t fx = GetSlot(f, s, x.K()), ny = GetSlot(n, s, y.K());
    SetSlot(f, s, ny, x.Prev().K());
    SetSlot(n, s, fx, y.Prev().K());
}

// The mirror of UMFMoveFlipValues: undoing a flip replaces the vertex at x.Next(), so that is
// where the other face's id goes.
void UMFMoveUnflipValues(DuTriang& t, DuCreaseMat* mat, Corner x, Corner y) {
    if (!mat) return;
    DuFace* f = t.Face(x);
    DuFace* n = t.Face(y);
    const std::int32_t s = mat->txtCoordSlot;
    const std::uint32_t fx = GetSlot(f, s, x.K()), ny = GetSlot(n, s, y.K());
    SetSlot(f, s, ny, x.Next().K());
    SetSlot(n, s, fx, y.Next().K());
}

bool UMFValuesActive(const DuCreaseMat* mat) {
    return mat && mat->creaseTxtCoords && mat->txtCoordSlot != 0;
}

}  // namespace

void UMFThrowCorrupt() {
    throw ErrorX("UMF Reader", "File is corrupt", false);
}

// Checks the shape of a collapsed manifold split. F and G share vertex 0 and the edge between it
// and v, while their outer neighbours are joined to each other as if the two faces weren't there.
// RefineOne needs this before it splices the pair in, and CoarsenOne confirms it after closing the
// gap.
void UMFCheckSplit(const DuTriang& t, DuFace* f, DuFace* g, DuVert* v) {
    if (!f || !g || !v) UMFThrowCorrupt();
    if (f->vert[2] != v || g->vert[1] != v || f->vert[0] != g->vert[0]) UMFThrowCorrupt();
    if (f->link[1] != g->At(2) || g->link[2] != f->At(1)) UMFThrowCorrupt();
    // The faces across two edges of one face point at each other.
    auto pair = [&t](Corner a, Corner b) {
        if (!t.IsValid(a) || !t.IsValid(b) || t.Link(a) != b || t.Link(b) != a)
            UMFThrowCorrupt();
    };
    pair(f->link[0], f->link[2]);
    pair(g->link[0], g->link[1]);
}

// A flip needs a symmetric link whose two faces name the shared edge's ends in opposite order. The
// vertices facing the edge must differ too, since they become the ends of the new edge and would
// otherwise make a loop.
void UMFCheckFlip(const DuTriang& t, Corner x) {
    const Corner y = UMFCheckedLink(t, x);
    if (t.Link(y) != x || t.Vert(x) == t.Vert(y) ||
        t.Vert(x.Prev()) != t.Vert(y.Next()) || t.Vert(x.Next()) != t.Vert(y.Prev()))
        UMFThrowCorrupt();
}

// Also requires symmetric links across x.Next() and y.Next(), the two outer edges that change
// faces in a forward flip.
void UMFCheckFlipStrict(const DuTriang& t, Corner x) {
    UMFCheckFlip(t, x);
    const Corner y = t.Link(x);
    const Corner a = UMFCheckedLink(t, x.Next());
    const Corner b = UMFCheckedLink(t, y.Next());
    if (t.Link(a) != x.Next() || t.Link(b) != y.Next()) UMFThrowCorrupt();
}

namespace {

// Turns the edge of |x| one way round its quad: forward as a flip does,
// backward as undoing one does. Each face gives its corner ahead of the edge
// to the other face's far vertex; the slots that pointed at the corners whose
// edges change hands are found before anything moves.
void UMFTurnEdge(DuTriang& t, Corner x, DuCreaseMat* values, bool forward) {
    // Worked forward case with x and y both at corner 0 of f and n: corner 2 of each face takes
    // the other's vertex 0, link 0 of each takes the other's old link 1, and the two links 1 now
    // join the faces. The shared edge has thus moved from x to x.Next(), which is the corner an
    // undo has to start from.
    const Corner y = UMFCheckedLink(t, x);
    DuFace* f = t.Face(x);
    DuFace* n = t.Face(y);
    const int j = x.K(), d = y.K();
    const Corner xAhead = forward ? x.Next() : x.Prev();
    const Corner yAhead = forward ? y.Next() : y.Prev();
    const int aj = xAhead.K(), bj = (forward ? x.Prev() : x.Next()).K();
    const int ad = yAhead.K(), bd = (forward ? y.Prev() : y.Next()).K();
    const Corner toX = UMFSlotPointingAt(t, yAhead);
    const Corner toY = UMFSlotPointingAt(t, xAhead);
    if (forward) {
        UMFMoveFlipValues(t, values, x, y);
    } else {
        UMFMoveUnflipValues(t, values, x, y);
    }
    // Saved now because the assignments below overwrite both of these slots with the new shared
    // edge.
    const Corner outerF = n->link[ad], outerN = f->link[aj];
    f->vert[bj] = n->vert[d];
    n->vert[bd] = f->vert[j];
    f->link[j] = outerF;
    n->link[d] = outerN;
    f->link[aj] = n->At(ad);
    n->link[ad] = f->At(aj);
    // When a corner's own slot was the one pointing at it, that slot has just been rewritten to
    // hold the new shared edge. Redirecting it as well would destroy that link, so it is left
    // alone.
    if (toX != yAhead) t.Link(toX) = x;
    if (toY != xAhead) t.Link(toY) = y;
    f->flags |= DuFace::kStateByte;
    n->flags |= DuFace::kStateByte;
}

}  // namespace

void UMFFlipEdge(DuTriang& t, Corner x, DuCreaseMat* values) {
    UMFTurnEdge(t, x, values, true);
}

void UMFUnflipEdge(DuTriang& t, Corner x, DuCreaseMat* values) {
    UMFTurnEdge(t, x, values, false);
}

// ---------------------------------------------------------------------------
// UMFHistory

UMFHistory::UMFHistory(DuTriang* triang, bool attach, bool owned) : triang_(triang) {
    // The leading 0 makes record r span offsets_[r] to offsets_[r + 1], so n records need n + 1
    // offsets.
    offsets_.Append(0);
    if (attach && triang_) triang_->SetHistory(this, owned);
}

UMFHistory::~UMFHistory() {
    if (curveOwned_) delete qualityCurve_;
}

// Deletes the old curve only if it was owned and is really being replaced. Passing the same
// pointer again just changes who owns it, and a null curve is never marked as owned.
void UMFHistory::SetQualityCurve(UMFQualityCurve* curve, bool owned) {
    if (curveOwned_ && qualityCurve_ != curve) delete qualityCurve_;
    qualityCurve_ = curve;
    curveOwned_ = curve && owned;
}

std::int32_t UMFHistory::GetFaceCount() {
    return triang_ ? triang_->FaceCount() : 0;
}

std::int32_t UMFHistory::GetVertCount() {
    return triang_ ? triang_->VertCount() : 0;
}

void UMFHistory::GetFaceRange(std::int32_t& min, std::int32_t& current,
                              std::int32_t& max) {
    min = minFaceCount_;
    current = GetFaceCount();
    max = maxFaceCount_;
}

void UMFHistory::GetVertRange(std::int32_t& min, std::int32_t& current,
                              std::int32_t& max) {
    min = minVertCount_;
    current = GetVertCount();
    max = maxVertCount_;
}

void UMFHistory::GetLevelRange(std::int32_t& min, std::int32_t& current,
                               std::int32_t& max) {
    min = minLevel_;
    current = level_;
    max = maxLevel_;
}

std::int32_t UMFHistory::SetLevel(std::int32_t target) {
    target = std::clamp(target, 0, maxLevel_);
    while (target > level_) RefineOne();
    while (target < level_) CoarsenOne();
    return level_;
}

// Steps over whole records, so the target may not be hit exactly; the result is then the nearest
// count above it that the levels offer. With records of 2 faces, going from 10 to a target of 7
// coarsens to 6 and refines back to 8. The inner std::max keeps the upper bound from falling below
// the lower one, which std::clamp requires.
std::int32_t UMFHistory::SetFaceCount(std::int32_t target) {
    target = std::clamp(target, minFaceCount_, std::max(minFaceCount_, maxFaceCount_));
    while (GetFaceCount() > target && level_ > 0) CoarsenOne();
    while (GetFaceCount() < target && level_ < maxLevel_) RefineOne();
    return GetFaceCount();
}

std::int32_t UMFHistory::SetVertCount(std::int32_t target) {
    target = std::clamp(target, minVertCount_, std::max(minVertCount_, maxVertCount_));
    while (GetVertCount() > target && level_ > 0) CoarsenOne();
    while (GetVertCount() < target && level_ < maxLevel_) RefineOne();
    return GetVertCount();
}

// Makes room for n more offsets and for at least one word per record, since each record has a
// flags word. It changes no counts.
void UMFHistory::ReserveRecords(std::int32_t n) {
    if (n <= 0) return;
    offsets_.Grow(n);
    words_.Grow(n);
}

void UMFHistory::SetHeader(const UMFHeaderInfo& info) {
    minVertCount_ = info.minVertCount;
    minFaceCount_ = info.minFaceCount;
    minLevel_ = info.minLevel;
}

// Stores the words unparsed; a malformed record is found only when something parses it. The end
// offset written here also serves as the start of the next record. The level limits aren't
// touched, so the caller has to set the maximum before RefineOne can reach the record.
void UMFHistory::AppendRecord(const std::int32_t* words, std::int32_t count) {
    if (offsets_.IsEmpty()) offsets_.Append(0);
    words_.Grow(count);
    for (std::int32_t i = 0; i < count; ++i) words_.Append(words[i]);
    offsets_.Append(words_.Count());
}

std::int32_t UMFHistory::WedgePosition(std::int32_t record) const {
    return UMFParse(words_, offsets_[record], offsets_[record + 1]).wedgePos;
}

std::int32_t UMFHistory::UpdatesPosition(std::int32_t record) const {
    return UMFParse(words_, offsets_[record], offsets_[record + 1]).updatesPos;
}

void UMFHistory::CopyRecordWithoutUpdates(std::int32_t record,
                                          DynArray<std::int32_t>& out) const {
    const std::int32_t begin = offsets_[record];
    const UMFRecordParts r = UMFParse(words_, begin, offsets_[record + 1]);
    out.Resize(0);
    out.Grow(r.updatesPos - begin);
    // The flag must go together with the words, otherwise parsing the copy would look for an
    // update count past its end.
    out.Append(r.flags & ~kCornerUpdates);
    for (std::int32_t p = begin + 1; p < r.updatesPos; ++p) out.Append(words_[p]);
}

// Walks the cycle from from up to but excluding to, makes w the vertex of each face passed, and
// exchanges the attribute ids with the record's words. If a corner holds 3 and the word 7, they
// hold 7 and 3 afterwards, and a second walk over the same corners in the same order restores
// both. Returns the position after the wedge words it used.
std::int32_t UMFHistory::ReassignWedge(std::int32_t flags, DuVert* w, Corner from,
                                       Corner to, std::int32_t position,
                                       DynArray<DuFace*>* collect) {
    DuTriang& t = *triang_;
    if (collect) collect->Resize(0);
    const bool values = creaseMat_ && creaseMat_->txtCoordSlot != 0;
    const std::int32_t slot = values ? creaseMat_->txtCoordSlot : 0;
    std::uint32_t one = 0;
    if (flags & kWedgeOne) {
        if (position >= words_.Count()) UMFThrowCorrupt();
        if (values) {
            if (!t.IsValid(from)) UMFThrowCorrupt();
            one = std::uint32_t(words_[position]);
            // Only the id at from is saved, so this form relies on the walked corners sharing one
            // id; the word can restore no other.
            words_[position] = std::int32_t(UMFValueOf(t, slot, from));
        }
        ++position;
    }
    std::int32_t wedgeEnd = position;
    if (!(flags & kWedgeOne) && (flags & kWedgeEach)) {
        if (position >= words_.Count()) UMFThrowCorrupt();
        wedgeEnd = position + 1 + words_[position];
        ++position;  // the count
    }
    Corner x = from;
    // The stop test comes after the step, so passing the same corner as from and to covers the
    // whole cycle instead of nothing.
    for (std::int32_t guard = 0;; ++guard) {
        if (!t.IsValid(x) || guard > 3 * t.FaceCount()) UMFThrowCorrupt();
        DuFace* f = t.Face(x);
        f->vert[x.Next().K()] = w;
        f->flags |= DuFace::kStateByte;
        if (collect) collect->Append(f);
        if (flags & kWedgeOne) {
            if (values) UMFSetValue(t, slot, x, one);
        } else if (flags & kWedgeEach) {
            if (position >= wedgeEnd || position >= words_.Count()) UMFThrowCorrupt();
            if (values) {
                const std::uint32_t mine = UMFValueOf(t, slot, x);
                UMFSetValue(t, slot, x, std::uint32_t(words_[position]));
                words_[position] = std::int32_t(mine);
            }
            // Advances even when no ids are exchanged, so the returned position doesn't depend on
            // whether a crease material is attached.
            ++position;
        }
        x = t.Link(x.Prev());
        if (x == to) break;
    }
    return position;
}

// Gives normal ids to whole vertex cycles or to runs of them, and leaves the replaced ids in the
// words so that a second call undoes the first. A word of 0 or more is an id followed by one
// corner of the cycle. A word e below -1 starts -1 - e runs: -3 is followed by a start corner, an
// id, a stop corner and a second id. Faces numbered facesBefore or higher are passed over by the
// walk.
std::int32_t UMFHistory::ApplyCornerUpdates(DynArray<std::int32_t>& words, std::int32_t p,
                                            std::int32_t facesBefore) {
    DuTriang& t = *triang_;
    if (p < 0 || p >= words.Count()) UMFThrowCorrupt();
    const std::int32_t n = words[p];
    if (n < 0 || n > words.Count() - p - 1) UMFThrowCorrupt();
    const std::int32_t end = p + 1 + n;
    if (n == 0) return end;
    const std::int32_t slot = creaseNorm_ ? creaseNorm_->normalSlot : 0;
    // An empty list has already returned, so only real updates need a normal slot to write to.
    if (!creaseNorm_ || slot == 0) UMFThrowCorrupt();
    std::int32_t q = p + 1;
    auto take = [&]() {
        if (q >= end) UMFThrowCorrupt();
        return q++;
    };
    auto corner = [&](std::int32_t at) {
        const Corner c{std::uint32_t(words[at])};
        if (!t.IsValid(c)) UMFThrowCorrupt();
        return c;
    };
    // From |first| (exclusive) round the cycle to |stop| (exclusive): old
    // faces must hold |was| and get |id|.
    auto walk = [&](Corner first, Corner stop, std::uint32_t was, std::uint32_t id) {
        // Starts one step past first because the caller has already read and replaced the id
        // there. Comparing each old id with was shows that one saved word is enough to restore the
        // whole stretch.
        Corner x = UMFCheckedLink(t, first.Prev());
        for (std::int32_t guard = 0; x != stop; ++guard) {
            if (guard > 3 * t.FaceCount()) UMFThrowCorrupt();
            if (t.Face(x)->index < facesBefore) {
                if (UMFValueOf(t, slot, x) != was) UMFThrowCorrupt();
                UMFSetValue(t, slot, x, id);
            }
            x = UMFCheckedLink(t, x.Prev());
        }
    };
    while (q < end) {
        const std::int32_t e = words[take()];
        if (e >= 0) {
            const Corner x = corner(take());
            const std::uint32_t was = UMFValueOf(t, slot, x);
            UMFSetValue(t, slot, x, std::uint32_t(e));
            // Two words have been taken, so q - 2 is the id word. An id stored here must not be
            // negative as a signed word, or the next pass would read it as a count of runs.
            words[q - 2] = std::int32_t(was);
            walk(x, x, was, std::uint32_t(e));
            continue;
        }
        if (e == -1) UMFThrowCorrupt();
        const std::int32_t runs = -1 - e;
        const Corner x = corner(take());
        Corner start = x;
        for (std::int32_t i = 0; i < runs; ++i) {
            const std::int32_t valueAt = take();
            // The last run ends where the first began, so its stop corner isn't stored.
            const Corner stop = i + 1 < runs ? corner(take()) : x;
            const std::uint32_t id = std::uint32_t(words[valueAt]);
            const std::uint32_t was = UMFValueOf(t, slot, start);
            UMFSetValue(t, slot, start, id);
            words[valueAt] = std::int32_t(was);
            walk(start, stop, was, id);
            start = stop;
        }
    }
    if (q != end) UMFThrowCorrupt();
    return end;
}

// Applies the next record and returns a corner whose next corner is at the new vertex, picked
// before any flips. The result is null at the top level, or when a general record neither cuts a
// cycle nor has a last face that touches the vertex.
Corner UMFHistory::RefineOne() {
    if (level_ >= maxLevel_ || level_ >= RecordCount()) return Corner();
    DuTriang& t = *triang_;
    const std::int32_t record = level_;
    // Taken before any face is added: corner updates use it to tell old faces from those of this
    // record.
    const std::int32_t facesBefore = t.FaceCount();
    // The record is parsed in full before the mesh is touched, so a bad count throws with the mesh
    // unchanged.
    const UMFRecordParts r = UMFParse(words_, offsets_[record], offsets_[record + 1]);
    Corner result;
    if (r.flags & kManifold) {
        DuVert* v = hiddenVerts_;
        DuFace* f = hiddenFaces_;
        DuFace* g = f ? f->next : nullptr;
        if (!v || !g) UMFThrowCorrupt();
        UMFCheckSplit(t, f, g, v);
        hiddenVerts_ = v->next;
        hiddenFaces_ = g->next;
        t.LinkHeadVert(v);
        // G goes in before F so that F ends up at the head. CoarsenOne unlinks F first and G
        // second, and puts them back on the hidden list in that order.
        t.LinkHeadFace(g);
        t.LinkHeadFace(f);
        // While hidden, F and G keep the links to their outer neighbours. Pointing those
        // neighbours back at F and G is all it takes to open the gap.
        t.Link(f->link[2]) = f->At(2);
        t.Link(f->link[0]) = f->At(0);
        t.Link(g->link[1]) = g->At(1);
        t.Link(g->link[0]) = g->At(0);
        // F and G already name v, so the walk covers only the old faces between them. It needs the
        // links set above, because G's corner 0 can be reached only through its neighbour.
        ReassignWedge(r.flags, v, f->link[0], g->At(0), r.wedgePos, nullptr);
        result = f->At(1);
    } else {
        DuVert* v = hiddenVerts_;
        // A record brings bare + 1 vertices, so a count of 2 moves three. Each goes to the head of
        // the list, which reverses them; CoarsenOne reverses them again, leaving v first on the
        // hidden list.
        for (std::int32_t i = 0; i <= r.bare; ++i) {
            DuVert* head = hiddenVerts_;
            if (!head) UMFThrowCorrupt();
            hiddenVerts_ = head->next;
            t.LinkHeadVert(head);
        }
        if (r.flags & kCycleCut) {
            if (r.k1) {
                if (!t.IsValid(r.k1) || !t.IsValid(r.k2)) UMFThrowCorrupt();
                const Corner old = t.Link(r.k1);
                // Exchanging the links of two slots in one cycle cuts it in two. The part holding
                // the former successor of k1 goes to v, and the rest stays with the parent.
                std::swap(t.Link(r.k1), t.Link(r.k2));
                ReassignWedge(r.flags, v, old, old, r.wedgePos, nullptr);
                result = old;
            } else {
                // With a null k1 no link is cut: the complete cycle through k2.Next() passes to v.
                if (!t.IsValid(r.k2)) UMFThrowCorrupt();
                const Corner from = r.k2.Next();
                ReassignWedge(r.flags, v, from, from, r.wedgePos, nullptr);
                result = from;
            }
        }
        for (std::int32_t i = 0; i < r.faces; ++i) {
            DuFace* f = hiddenFaces_;
            if (!f) UMFThrowCorrupt();
            hiddenFaces_ = f->next;
            // The face is linked before its slots are filled, and faces go in one by one, because
            // a slot may lie in a face added earlier by the same record.
            t.LinkHeadFace(f);
            for (int k = 0; k < 3; ++k) {
                const Corner slot{std::uint32_t(words_[r.facePos + 3 * i + k])};
                // A null slot means that no link is redirected to this corner.
                if (!slot) continue;
                if (!t.IsValid(slot)) UMFThrowCorrupt();
                t.Link(slot) = f->At(k);
            }
            if (i + 1 == r.faces) {
                for (int k = 0; k < 3; ++k) {
                    if (f->vert[(k + 1) % 3] == v) result = f->At(k);
                }
            }
        }
    }
    if (r.flags & kFlips) {
        DuCreaseMat* values = UMFValuesActive(creaseMat_) ? creaseMat_ : nullptr;
        // Flips run in stored order, since one may turn an edge that an earlier one has moved.
        for (std::int32_t i = 0; i < r.flips; ++i) {
            const Corner x{std::uint32_t(words_[r.flipPos + i])};
            if (!t.IsValid(x)) UMFThrowCorrupt();
            if (r.flags & kSymmetricFlips) {
                UMFCheckFlip(t, x);
                // The ids have to move first: this reads the link of x as the partner across the
                // old edge, and FlipAt changes it.
                UMFMoveFlipValues(t, values, x, t.Link(x));
                FlipAt(t, x);
            } else {
                UMFFlipEdge(t, x, values);
            }
        }
    }
    // Updates come last because their corners describe the cycles left by the splice and the
    // flips.
    if (r.flags & kCornerUpdates) ApplyCornerUpdates(words_, r.updatesPos, facesBefore);
    level_ = record + 1;
    return result;
}

void UMFHistory::CoarsenOne() {
    if (level_ <= 0) return;
    DuTriang& t = *triang_;
    const std::int32_t record = level_ - 1;
    const UMFRecordParts r = UMFParse(words_, offsets_[record], offsets_[record + 1]);
    // A manifold record stores no face count, as it always adds the pair F and G.
    const std::int32_t added = (r.flags & kManifold) ? 2 : r.faces;
    if (r.flags & kCornerUpdates)
        ApplyCornerUpdates(words_, r.updatesPos, t.FaceCount() - added);
    if (r.flags & kFlips) {
        DuCreaseMat* values = UMFValuesActive(creaseMat_) ? creaseMat_ : nullptr;
        // Undone last to first, so each flip meets the connectivity it left behind.
        for (std::int32_t i = r.flips - 1; i >= 0; --i) {
            const Corner x{std::uint32_t(words_[r.flipPos + i])};
            if (!t.IsValid(x)) UMFThrowCorrupt();
            // The flip left the shared edge at the corner after the recorded one, so the undo
            // starts there.
            const Corner at = x.Next();
            if (r.flags & kSymmetricFlips) {
                const Corner y = UMFCheckedLink(t, at);
                UMFMoveUnflipValues(t, values, at, y);
                UnflipAt(t, at);
            } else {
                UMFUnflipEdge(t, at, values);
            }
        }
    }
    if (r.flags & kManifold) {
        if (t.VertCount() < 1 || t.FaceCount() < 2) UMFThrowCorrupt();
        DuVert* v = t.UnlinkHeadVert();
        DuFace* f = t.UnlinkHeadFace();
        DuFace* g = t.UnlinkHeadFace();
        v->next = hiddenVerts_;
        hiddenVerts_ = v;
        g->next = hiddenFaces_;
        f->next = g;
        hiddenFaces_ = f;
        // Has to run before the links are closed below. Afterwards no neighbour leads to G's
        // corner 0, and the walk would never reach its end.
        ReassignWedge(r.flags, f->vert[0], f->link[0], g->At(0), r.wedgePos, nullptr);
        if (!t.IsValid(f->link[0]) || !t.IsValid(f->link[2]) || !t.IsValid(g->link[0]) ||
            !t.IsValid(g->link[1]))
            UMFThrowCorrupt();
        t.Link(f->link[2]) = f->link[0];
        t.Link(f->link[0]) = f->link[2];
        t.Link(g->link[1]) = g->link[0];
        t.Link(g->link[0]) = g->link[1];
        UMFCheckSplit(t, f, g, v);
        level_ = record;
        return;
    }
    if (t.VertCount() < r.bare + 1 || t.FaceCount() < r.faces) UMFThrowCorrupt();
    for (std::int32_t i = 0; i <= r.bare; ++i) {
        DuVert* head = t.UnlinkHeadVert();
        head->next = hiddenVerts_;
        hiddenVerts_ = head;
    }
    // Faces leave in the opposite order to their arrival, and so do their corners, so that a slot
    // written more than once gets back its earliest value last. For corner 0 the successor put
    // back is link 2 of the face.
    for (std::int32_t i = r.faces - 1; i >= 0; --i) {
        DuFace* f = t.UnlinkHeadFace();
        for (int k = 2; k >= 0; --k) {
            const Corner slot{std::uint32_t(words_[r.facePos + 3 * i + k])};
            if (!slot) continue;
            if (!t.IsValid(slot)) UMFThrowCorrupt();
            // The slot takes back the corner's successor in its cycle.
            t.Link(slot) = f->link[(k + 2) % 3];
        }
        f->next = hiddenFaces_;
        hiddenFaces_ = f;
    }
    if (r.flags & kCycleCut) {
        if (r.k1) {
            if (!t.IsValid(r.k1) || !t.IsValid(r.k2) || !t.IsValid(t.Link(r.k1)))
                UMFThrowCorrupt();
            // Read before the links are exchanged, while the cycle at k1 is still the parent's
            // alone.
            DuVert* parent = t.Vert(t.Link(r.k1).Next());
            std::swap(t.Link(r.k1), t.Link(r.k2));
            const Corner from = t.Link(r.k1);
            ReassignWedge(r.flags, parent, from, from, r.wedgePos, nullptr);
        } else {
            if (!t.IsValid(r.k2) || !hiddenFaces_) UMFThrowCorrupt();
            const Corner from = r.k2.Next();
            // The parent isn't stored in this form. It is read from corner 0 of the head hidden
            // face, which is the record's first face if it has any, because the loop above put
            // them back in reverse.
            ReassignWedge(r.flags, hiddenFaces_->vert[0], from, from, r.wedgePos,
                          nullptr);
        }
    }
    level_ = record;
}

// Flips the edge at x and refreshes the table, which maps a vertex index to one of its cycle
// corners. The flip can make the entries of the quad's four vertices stale, so all four are set
// from the new connectivity: three through the face of x and the last through y. Vertices without
// an entry in the table are skipped.
void UMFHistory::FlipTracked(DynArray<Corner>& table, Corner x, bool values) {
    DuTriang& t = *triang_;
    UMFCheckFlip(t, x);
    const Corner y = t.Link(x);
    UMFFlipEdge(t, x, values ? creaseMat_ : nullptr);
    // Cycle corners (a corner stands for the vertex at its next corner).
    auto keep = [&](DuVert* w, Corner c) {
        if (w && w->index >= 0 && w->index < table.Count()) table[w->index] = c;
    };
    keep(t.Vert(x), x.Prev());
    keep(t.Vert(x.Prev()), x.Next());
    keep(t.Vert(x.Next()), x);
    keep(t.Vert(y.Next()), y);
}

// Makes the current level the finest one. The hidden lists hold just the vertices and faces of
// records not yet applied, so they can be freed whole. At level 3, for example, offsets 0 to 3
// remain and the words are cut at offset 3.
void UMFHistory::DiscardAbove() {
    if (level_ >= maxLevel_) return;
    DuTriang& t = *triang_;
    while (hiddenFaces_) {
        DuFace* f = hiddenFaces_;
        hiddenFaces_ = f->next;
        t.FreeFace(f);
    }
    while (hiddenVerts_) {
        DuVert* v = hiddenVerts_;
        hiddenVerts_ = v->next;
        t.FreeVert(v);
    }
    maxLevel_ = level_;
    maxVertCount_ = t.VertCount();
    maxFaceCount_ = t.FaceCount();
    if (offsets_.Count() > level_ + 1) offsets_.Resize(level_ + 1);
    words_.Resize(offsets_[level_]);
}

VirtHistoryCopier* UMFHistory::MakeCopier() {
    return new UMFHistoryCopier();
}

void UMFHistory::DropAttributes(bool dropCornerUpdates, bool dropWedgeValues) {
    if (!dropCornerUpdates && !dropWedgeValues) return;
    const std::int32_t mask = (dropCornerUpdates ? kCornerUpdates : 0) |
                              (dropWedgeValues ? kWedgeEach | kWedgeOne : 0);
    // Records only shrink, so they are rewritten in place front to back.
    std::int32_t out = 0;
    const std::int32_t count = RecordCount();
    for (std::int32_t i = 0; i < count; ++i) {
        // The old bounds are read before the start is overwritten; the next offset is still the
        // old one. If records start at 0 and 10 and the first loses 3 words, the second moves to
        // 7.
        const std::int32_t begin = offsets_[i], limit = offsets_[i + 1];
        offsets_[i] = out;
        UMFRecordParts r;
        try {
            r = UMFParse(words_, begin, limit);
        } catch (const ErrorX&) {
            // A broken record stays as it is (it fails when applied); this
            // runs from the attribute objects' destructors.
            for (std::int32_t p = begin; p < limit; ++p) words_[out++] = words_[p];
            continue;
        }
        words_[out++] = r.flags & ~mask;
        for (std::int32_t p = begin + 1; p < r.wedgePos; ++p) words_[out++] = words_[p];
        if (!dropWedgeValues) {
            for (std::int32_t p = r.wedgePos; p < r.updatesPos; ++p)
                words_[out++] = words_[p];
        }
        if (!dropCornerUpdates) {
            for (std::int32_t p = r.updatesPos; p < r.end; ++p) words_[out++] = words_[p];
        }
    }
    offsets_[count] = out;
    words_.Resize(out);
    // With the attribute gone from the records, the pointer is cleared so that later level changes
    // no longer use it.
    if (dropCornerUpdates) creaseNorm_ = nullptr;
    if (dropWedgeValues) creaseMat_ = nullptr;
}

// ---------------------------------------------------------------------------
// UMFHistoryCopier

void UMFHistoryCopier::Copy(void* context) {
    // Copies the history only if the source is at its full face count and the destination has as
    // many faces, since the corners are translated through a table of copied faces. In other cases
    // it returns without attaching anything.
    auto* k = static_cast<PropCopyContext*>(context);
    if (!k || !k->source || !k->destination) return;
    DuTriang* from = k->source->Triang();
    DuTriang* to = k->destination->Triang();
    if (!from || !to || !from->History() ||
        from->History()->GetKind() != VirtHistory::kUMFHistoryKind)
        return;
    auto* source = static_cast<UMFHistory*>(from->History());
    if (source->GetFaceCount() != source->GetMaxFaceCount() ||
        to->FaceCount() != source->GetMaxFaceCount())
        return;
    DuCreaseMat* fromMat = k->source->CreaseMat();
    DuCreaseMat* toMat = k->destination->CreaseMat();
    copyWedgeValues = fromMat && toMat && fromMat->creaseTxtCoords &&
                      toMat->creaseTxtCoords &&
                      !(k->exclusion & copyitem::kCreaseTextures);
    copyCornerUpdates = k->source->CreaseNorm() && k->destination->CreaseNorm() &&
                        !(k->exclusion & copyitem::kMaterialParams);
    // Every record is mapped before anything is attached: a corner whose
    // face has no copy leaves the destination without a history.
    const DynArray<std::int32_t>& sw = source->Words();
    const DynArray<std::int32_t>& so = source->Offsets();
    // Translates a corner to the same corner of the copied face. A null corner stays null, because
    // it has a meaning of its own in a record; a corner that can't be translated clears ok.
    auto map = [&](std::int32_t word, bool& ok) {
        const Corner c{std::uint32_t(word)};
        if (!c) return 0;
        if (!from->IsValid(c)) {
            ok = false;
            return 0;
        }
        const std::int32_t i = from->Face(c)->index;
        if (i < 0 || i >= k->destFaces.Count() || !k->destFaces[i]) {
            ok = false;
            return 0;
        }
        return std::int32_t(k->destFaces[i]->At(c.K()).Value());
    };
    DynArray<std::int32_t> words, offsets;
    bool ok = true;
    for (std::int32_t i = 0; i < source->RecordCount() && ok; ++i) {
        const UMFRecordParts r = UMFParse(sw, so[i], so[i + 1]);
        offsets.Append(words.Count());
        std::int32_t flags = r.flags;
        if (!copyWedgeValues) flags &= ~(kWedgeEach | kWedgeOne);
        if (!copyCornerUpdates) flags &= ~kCornerUpdates;
        words.Append(flags);
        std::int32_t p = so[i] + 1;
        if (!(r.flags & kManifold)) {
            // Counts and attribute ids are copied as they are; only corner words go through map,
            // which would garble anything else.
            if (r.flags & kBareVerts) words.Append(sw[p++]);
            if (r.flags & kCycleCut) {
                words.Append(map(sw[p++], ok));
                words.Append(map(sw[p++], ok));
            }
            words.Append(sw[p++]);
            for (std::int32_t q = 0; q < 3 * r.faces; ++q) words.Append(map(sw[p++], ok));
        }
        if (r.flags & kFlips) {
            words.Append(sw[p++]);
            for (std::int32_t q = 0; q < r.flips; ++q) words.Append(map(sw[p++], ok));
        }
        if (copyWedgeValues) {
            for (p = r.wedgePos; p < r.updatesPos; ++p) words.Append(sw[p]);
        }
        if (copyCornerUpdates && (r.flags & kCornerUpdates)) {
            // The count, then entries whose corner words are mapped.
            words.Append(sw[r.updatesPos]);
            p = r.updatesPos + 1;
            while (p < r.end) {
                const std::int32_t e = sw[p++];
                words.Append(e);
                if (e >= 0) {
                    words.Append(map(sw[p++], ok));
                    continue;
                }
                // Follows the layout ApplyCornerUpdates reads: after the start corner, ids and
                // stop corners alternate, and the last id has no stop corner.
                const std::int32_t runs = -1 - e;
                words.Append(map(sw[p++], ok));
                for (std::int32_t q = 0; q < runs && p < r.end; ++q) {
                    words.Append(sw[p++]);
                    if (q + 1 < runs && p < r.end) words.Append(map(sw[p++], ok));
                }
            }
        }
    }
    if (!ok) return;
    offsets.Append(words.Count());
    // Constructed with both flags set, so the destination mesh takes the history and owns it. That
    // is why this waits until all corners have been mapped.
    auto* copy = new UMFHistory(to, true, true);
    copy->SetCreaseNorm(k->destination->CreaseNorm());
    copy->SetCreaseMat(k->destination->CreaseMat());
    copy->SetLevels(source->GetMinLevel(), source->GetLevel(), source->GetMaxLevel());
    copy->SetVertCounts(source->GetMinVertCount(), source->GetMaxVertCount());
    copy->SetFaceCounts(source->GetMinFaceCount(), source->GetMaxFaceCount());
    if (const UMFQualityCurve* curve = source->QualityCurve()) {
        // The curve is duplicated and owned by the copy, so neither history depends on the other's
        // lifetime.
        copy->SetQualityCurve(new UMFQualityCurve(*curve), true);
    }
    // Replaces the array that the constructor started with a 0; the moved one brings its own
    // leading 0 and the closing offset.
    copy->Offsets() = std::move(offsets);
    copy->Words() = std::move(words);
}

}  // namespace zeb
