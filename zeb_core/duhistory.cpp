/*
 * Moves a triangle mesh between levels of detail by applying and undoing vertex insertions kept as
 * corner records, with their edge flips stored as bits. SetLevel, the count targets and SetQuality
 * all end in Refine and Coarsen, which step through records_ one at a time. The level, the bit
 * cursor and the heads of the mesh's lists move together: the cursor stands just behind the bits
 * of the last applied record, so records are applied in order and undone in reverse. The copier
 * rebuilds the same state on a copied mesh.
 */
#include "zeb_core/duhistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/propcopy.h"

namespace zeb {

namespace {

// Every corner of |f| into the vertex corner table, while it is kept.
void HistKeepFace(DuTriang& t, DuFace* f) {
    for (int k = 0; k < 3; ++k) KeepCorner(t, f, k);
}

// Points the faces round a record's split at F and G and gives H the new
// vertex (the record's faces keep their own links).
void HistSplitRelink(DuTriang& t, Corner r) {
    // With H = (a, b, c) before the split and hc at a, the result is F = (v, b, c), G = (a, b, v)
    // and H = (a, v, c). The edge bc goes to F, ab goes to G, and ca stays with H.
    DuFace* f = t.Face(r);
    const int j = r.K();
    DuVert* v = f->vert[j];
    if (const Corner outer = f->link[j]) SetBack(t, outer, r);
    const Corner hc = f->link[r.Next().K()];
    SetBack(t, hc, r.Next());
    DuFace* h = t.Face(hc);
    h->vert[hc.Next().K()] = v;
    const Corner gc = f->link[r.Prev().K()];
    DuFace* g = t.Face(gc);
    SetBack(t, g->link[gc.Next().K()], gc.Next());
    if (const Corner outer = g->link[gc.Prev().K()]) SetBack(t, outer, gc.Prev());
    TouchFace(f);
    TouchFace(g);
    TouchFace(h);
    HistKeepFace(t, f);
    HistKeepFace(t, g);
    HistKeepFace(t, h);
}

// The inverse: H takes back the outer links and its third vertex.
void HistCollapseRelink(DuTriang& t, Corner r) {
    // F and G are only read here, so the record keeps the links and vertices that the next split
    // needs.
    DuFace* f = t.Face(r);
    const int j = r.K();
    const Corner hc = f->link[r.Next().K()];
    const Corner gc = f->link[r.Prev().K()];
    DuFace* h = t.Face(hc);
    DuFace* g = t.Face(gc);
    const int hk = hc.K();
    h->link[hk] = f->link[j];
    SetBack(t, f->link[j], hc);
    h->vert[hc.Next().K()] = f->vert[r.Next().K()];
    h->link[hc.Prev().K()] = g->link[gc.Prev().K()];
    SetBack(t, h->link[hc.Prev().K()], hc.Prev());
    TouchFace(h);
    HistKeepFace(t, h);
}

// Whether corner |c| is one of |f|'s.
bool HistInFace(Corner c, const DuFace* f) {
    return c && c.FaceNumber() == f->number;
}

}  // namespace

void UnflipAt(DuTriang& triang, Corner x) {
    DuFace* f = triang.Face(x);
    DuFace* n = triang.Face(f->link[x.K()]);
    TurnEdgeAt(triang, x, false);
    HistKeepFace(triang, f);
    HistKeepFace(triang, n);
}

// ---------------------------------------------------------------------------
// QualCurve

std::int32_t QualCurve::LevelFor(double quality) const {
    const std::int32_t count = values.Count();
    if (count == 0) return 0;
    // Unless quality lies above the first entry, values[lo] >= quality holds throughout, and
    // values[hi] is smaller or hi is past the end. For values 1.0, 0.5, 0.0 and quality 0.75 the
    // search ends with lo = 0.
    std::int32_t lo = 0, hi = count;
    while (hi > lo + 1) {
        const std::int32_t mid = (lo + hi) / 2;
        if (values[mid] >= quality) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (lo == count - 1) return levels[lo];
    const double span = double(values[lo + 1]) - double(values[lo]);
    // Two equal values (or a NaN quality) give the bracket's upper level.
    if (span == 0.0 || std::isnan(quality)) return levels[lo];
    // Between (1.0, 100) and (0.5, 40), quality 0.75 gives 100 + (40 - 100) * (-0.25) / (-0.5) =
    // 70.
    const double level = levels[lo] + (double(levels[lo + 1]) - levels[lo]) *
                                          (quality - values[lo]) / span;
    // Past the first entry the line runs on; keep it inside int range.
    const double limit = double(std::numeric_limits<std::int32_t>::max());
    // Clamped before the cast, because converting a double outside the int range is undefined. The
    // cast drops the fraction.
    return std::int32_t(std::clamp(level, -limit, limit));
}

// The search of LevelFor with the two columns swapped. Level 70 between (1.0, 100) and (0.5, 40)
// gives 1.0 - 0.5 * 30 / 60 = 0.75; a level above the first entry is extrapolated without a clamp.
double QualCurve::ValueFor(std::int32_t level) const {
    const std::int32_t count = levels.Count();
    if (count == 0) return 0.0;
    std::int32_t lo = 0, hi = count;
    while (hi > lo + 1) {
        const std::int32_t mid = (lo + hi) / 2;
        if (levels[mid] >= level) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (lo == count - 1) return values[lo];
    const double span = double(levels[lo + 1]) - double(levels[lo]);
    if (span == 0.0) return values[lo];
    return values[lo] +
           (double(values[lo + 1]) - values[lo]) * (double(level) - levels[lo]) / span;
}

// ---------------------------------------------------------------------------
// DuHistory

DuHistory::DuHistory(DuTriang* triang, bool attach, bool owned) : triang_(triang) {
    // Bit 0 ends the backward read of the first record: CoarsenRecord takes 1 bits until it meets
    // a 0, and no earlier record supplies one there.
    bits_.WriteBits(0, 1);
    bits_.end = 1;
    if (attach && triang_) triang_->SetHistory(this, owned);
}

DuHistory::~DuHistory() {
    if (triang_ && triang_->HasPools()) DiscardAbove();
    if (spotCounter_ != 0)
        LogLine("history: unbalanced calls to LastSpotOn()/LastSpotOff()");
}

std::int32_t DuHistory::GetMinFaceCount() {
    // An applied record has added two faces and one vertex, so both ends of the range follow from
    // the current count. With 24 faces at level 3 of 5 the range is 18 to 28.
    return triang_->FaceCount() - 2 * level_;
}

std::int32_t DuHistory::GetMaxFaceCount() {
    return triang_->FaceCount() + 2 * (records_.Count() - level_);
}

std::int32_t DuHistory::GetMinVertCount() {
    return triang_->VertCount() - level_;
}

std::int32_t DuHistory::GetMaxVertCount() {
    return triang_->VertCount() - level_ + records_.Count();
}

void DuHistory::GetFaceRange(std::int32_t& min, std::int32_t& current,
                             std::int32_t& max) {
    min = GetMinFaceCount();
    current = GetFaceCount();
    max = GetMaxFaceCount();
}

void DuHistory::GetVertRange(std::int32_t& min, std::int32_t& current,
                             std::int32_t& max) {
    min = GetMinVertCount();
    current = GetVertCount();
    max = GetMaxVertCount();
}

void DuHistory::GetLevelRange(std::int32_t& min, std::int32_t& current,
                              std::int32_t& max) {
    min = 0;
    current = level_;
    max = records_.Count();
}

std::int32_t DuHistory::SetLevel(std::int32_t level) {
    if (level <= level_) {
        Coarsen(level_ - level);
    } else {
        Refine(level - level_);
    }
    return level_;
}

std::int32_t DuHistory::SetFaceCount(std::int32_t target) {
    const std::int32_t count = triang_->FaceCount();
    if (target > count) {
        // The division truncates, so the count stops short of an odd distance instead of passing
        // the target: 18 faces moving towards 21 end at 20, and 30 moving towards 19 also end at
        // 20.
        Refine((target - count) / 2);
    } else if (target < count) {
        Coarsen((count - target) / 2);
    }
    return triang_->FaceCount();
}

std::int32_t DuHistory::SetVertCount(std::int32_t target) {
    const std::int32_t count = triang_->VertCount();
    if (target > count) {
        Refine(target - count);
    } else if (target < count) {
        Coarsen(count - target);
    }
    return triang_->VertCount();
}

bool DuHistory::Bookkeeping(const CallbackList& callbacks) const {
    return spotCounter_ > 0 || triang_->VertexCorners().Count() > 0 ||
           callbacks.Count() > 0;
}

std::uint32_t DuHistory::NextBit() {
    // Past the valid bits there are no flips.
    if (bits_.position >= bits_.end) {
        ++bits_.position;
        return 0;
    }
    return bits_.ReadBits(1);
}

std::uint32_t DuHistory::BitBefore() {
    // ReadBits moves the cursor forward again, so the net step is one bit back, onto the bit
    // returned.
    --bits_.position;
    const std::uint32_t bit = bits_.ReadBits(1);
    --bits_.position;
    return bit;
}

void DuHistory::Refine(std::int32_t n) {
    const std::int32_t todo = std::min(std::max(n, 0), records_.Count() - level_);
    for (std::int32_t i = 0; i < todo; ++i) RefineRecord();
}

void DuHistory::Coarsen(std::int32_t n) {
    const std::int32_t todo = std::min(std::max(n, 0), level_);
    for (std::int32_t i = 0; i < todo; ++i) CoarsenRecord();
}

void DuHistory::RefineChecked(std::int32_t n) {
    const std::int32_t todo = std::min(std::max(n, 0), records_.Count() - level_);
    for (std::int32_t i = 0; i < todo; ++i) RefineRecordChecked();
}

void DuHistory::RefineRecord() {
    DuTriang& t = *triang_;
    const Corner r = records_[level_];
    ++level_;
    last_ = r;
    DuFace* f = t.Face(r);
    DuFace* g = t.Face(f->link[r.Prev().K()]);
    // F is linked last and heads the list with G right behind it. GetSplitFaces finds G that way,
    // and CoarsenRecord takes both off the head.
    t.LinkHeadFace(g);
    t.LinkHeadFace(f);
    t.LinkHeadVert(f->vert[r.K()]);
    HistSplitRelink(t, r);
    const bool spots = spotCounter_ > 0;
    if (spots) spots_.Resize(0);
    // Walk round v, flipping at each corner as many times as its bits say.
    Corner x = r;
    // The faces round v start as F, H, G. A flip at x replaces the edge opposite v by one that
    // ends at v, so the walk grows by one face per flip. Crossing the edge opposite next(x)
    // reaches the next face, where the corner after the one met is at v again.
    do {
        TouchFace(t.Face(x));
        while (NextBit()) FlipAt(t, x);
        if (spots) spots_.Append(x);
        const Corner y = t.Link(x.Next());
        x = y.Next();
    } while (x != r);
    if (refineCallbacks_.Count() > 0) refineCallbacks_.Invoke(this);
}

void DuHistory::CoarsenRecord() {
    DuTriang& t = *triang_;
    --level_;
    const Corner r = records_[level_];
    last_ = r;
    DuFace* f = t.Face(r);
    const bool spots = spotCounter_ > 0;
    if (spots) spots_.Resize(0);
    // The last two bits are the 0 of the last corner (never flipped) and
    // the 0 that closes the corner before it.
    bits_.position -= 2;
    const Corner stop = r.Next();
    // The walk runs backwards, from the corner before the last one to F. o is the corner after the
    // one at v in its face, which is where UnflipAt undoes a flip made at v.
    Corner x = t.Link(r.Prev()).Next();
    for (;;) {
        const Corner o = t.Link(x);
        // A first record without flips has its bits at 1 to 3 and the cursor at 4. The cursor goes
        // back to 2, the reads for H and then F return bits 1 and 0, and the final step sets it to
        // 1.
        while (BitBefore()) {
            TouchFace(t.Face(x));
            UnflipAt(t, o);
            if (spots) spots_.Append(o);
        }
        if (o == stop) break;
        x = o.Next();
    }
    // The 0 read last closes the record before; this one starts behind it.
    bits_.position += 1;
    HistCollapseRelink(t, r);
    TouchFace(t.Face(f->link[r.Prev().K()]));
    if (spots) spots_.Append(f->link[r.Next().K()]);
    // Reverse order guarantees that F and G head the face list and v the vertex list. They leave
    // the lists but stay in the pools for the next Refine.
    t.UnlinkHeadFace();
    t.UnlinkHeadFace();
    t.UnlinkHeadVert();
    if (coarsenCallbacks_.Count() > 0) coarsenCallbacks_.Invoke(this);
}

void DuHistory::RefineRecordChecked() {
    DuTriang& t = *triang_;
    const Corner r = records_[level_];
    DuFace* f = t.Face(r);
    const int j = r.K();
    const Corner hc = f->link[r.Next().K()];
    const Corner gc = f->link[r.Prev().K()];
    if (!hc || !gc) throw ErrorX("fliploop", "illegal flip sequence", false);
    DuFace* h = t.Face(hc);
    DuFace* g = t.Face(gc);
    // A record read from a file does not know its outer neighbours yet.
    const Corner outerF = h->link[hc.K()];
    const Corner outerG = h->link[hc.Prev().K()];
    f->link[j] = outerF;
    g->link[gc.Prev().K()] = outerG;
    HistSplitRelink(t, r);
    const std::int32_t start = bits_.position;
    DynArray<Corner> flipped;
    Corner x = r;
    bool refused = false;
    // A walk longer than the mesh has faces is a broken record.
    for (std::int32_t guard = 0; guard <= t.FaceCount() + 2; ++guard) {
        TouchFace(t.Face(x));
        while (NextBit()) {
            DuFace* xf = t.Face(x);
            const int k = x.K();
            const Corner o = xf->link[k];
            // A flip needs a face on the other side and two different end vertices for the new
            // edge. The last two tests look whether the two faces also meet across a second edge.
            if (!o || xf->vert[k] == t.Vert(o) || HistInFace(t.Link(o.Next()), xf) ||
                HistInFace(xf->link[x.Next().K()], t.Face(o))) {
                refused = true;
                break;
            }
            FlipAt(t, x);
            flipped.Append(x);
        }
        if (refused) break;
        x = t.Link(x.Next()).Next();
        if (x == r) break;
        if (guard == t.FaceCount() + 2) refused = true;
    }
    if (refused) {
        // Each flip was made on the mesh left by the ones before it, so they are undone from last
        // to first. The cursor goes back too, since NextBit has already passed the bit of the
        // refused flip.
        for (std::int32_t i = flipped.Count() - 1; i >= 0; --i)
            UnflipAt(t, flipped[i].Next());
        HistCollapseRelink(t, r);
        bits_.position = start;
        throw ErrorX("fliploop", "illegal flip sequence", false);
    }
    // Level and lists change only once the whole walk is accepted, so a refusal has nothing to
    // take back there.
    ++level_;
    last_ = r;
    t.LinkHeadFace(g);
    t.LinkHeadFace(f);
    t.LinkHeadVert(f->vert[j]);
    if (spotCounter_ > 0) {
        spots_.Resize(0);
        Corner s = r;
        do {
            spots_.Append(s);
            s = t.Link(s.Next()).Next();
        } while (s != r);
    }
    if (refineCallbacks_.Count() > 0) refineCallbacks_.Invoke(this);
}

Corner DuHistory::PopRecord() {
    if (records_.Count() == 0) return Corner();
    Coarsen(1);
    const Corner r = records_[records_.Count() - 1];
    records_.Resize(records_.Count() - 1);
    bits_.end = bits_.position;
    return r;
}

bool DuHistory::CollapseRecord(std::int32_t index, std::int32_t bitPosition) {
    if (index != level_ - 1 || bitPosition < 3 || bitPosition > bits_.end) return false;
    bits_.position = bitPosition;
    CoarsenRecord();
    return true;
}

void DuHistory::FreeRecord(Corner r) {
    DuTriang& t = *triang_;
    // Valid only for a record that is not applied: flips can move F's link away from G while the
    // record is in the mesh. G must be found before F is freed.
    DuFace* f = t.Face(r);
    DuFace* g = t.Face(f->link[r.Prev().K()]);
    t.FreeVert(f->vert[r.K()]);
    t.FreeFace(g);
    t.FreeFace(f);
}

void DuHistory::DiscardAbove() {
    while (records_.Count() > level_) {
        const Corner r = records_[records_.Count() - 1];
        records_.Resize(records_.Count() - 1);
        FreeRecord(r);
    }
    bits_.end = bits_.position;
}

void DuHistory::MakeBase() {
    if (bits_.position < 2) return;
    // Bit 0 stays as the leading 0. With 3 of 5 records applied, their bits go and records 3 and 4
    // move to places 0 and 1. The faces of the dropped records stay in the mesh as part of the
    // base.
    bits_.RemoveBits(1, bits_.position - 1);
    bits_.position = 1;
    const std::int32_t rest = records_.Count() - level_;
    for (std::int32_t i = 0; i < rest; ++i) records_[i] = records_[level_ + i];
    records_.Resize(rest);
    level_ = 0;
}

VirtHistoryCopier* DuHistory::MakeCopier() {
    return new DuHistoryCopier();
}

void DuHistory::GetSplitFaces(DynArray<DuFace*>& faces) {
    faces.Resize(0);
    faces.Grow(2 * records_.Count());
    for (const Corner r : records_) {
        DuFace* f = triang_->Face(r);
        // G follows F in the chain; F's own links may have moved since.
        faces.Append(f);
        faces.Append(f->next);
    }
}

void DuHistory::GetSplitVerts(DynArray<DuVert*>& verts) {
    verts.Resize(0);
    verts.Grow(records_.Count());
    for (const Corner r : records_) verts.Append(triang_->Vert(r));
}

void DuHistory::RecordInsertion(const Corner& start,
                                const DynArray<std::int32_t>& flips) {
    // An insertion below the top replaces the records above: they no
    // longer fit the mesh it changed.
    if (level_ < records_.Count()) DiscardAbove();
    // The caller must already have made the insertion and its flips, since only the record, the
    // level and the bits are added here.
    records_.Append(start);
    ++level_;
    last_ = start;
    // The counts {2, 0, 0, 0, 0} become 1100000. The last count must be 0, because CoarsenRecord
    // steps over the last corner without looking for flips.
    for (std::int32_t n : flips) {
        while (n >= 32) {
            // Full words go first, as shifting 1u by 32 is undefined: 40 flips are written as 32
            // ones and then 8.
            bits_.WriteBits(0xffffffffu, 32);
            n -= 32;
        }
        if (n > 0) bits_.WriteBits((1u << n) - 1u, n);
        bits_.WriteBits(0, 1);
    }
    bits_.end = bits_.position;
}

void DuHistory::SetQuality(double quality) {
    if (qualCurve_) SetLevel(qualCurve_->LevelFor(quality));
}

double DuHistory::GetQuality() const {
    return qualCurve_ ? qualCurve_->ValueFor(level_) : 0.0;
}

void DuHistory::ResetQualCurve() {
    qualCurve_ = std::make_unique<QualCurve>();
}

void DuHistory::SetQualCurve(QualCurve* curve, bool copy) {
    if (copy) {
        qualCurve_ = curve ? std::make_unique<QualCurve>(*curve) : nullptr;
    } else if (curve != qualCurve_.get()) {
        qualCurve_.reset(curve);
    }
}

DuHistory* CreateDuHistory(DuTriang& triang) {
    auto* history = new DuHistory(&triang, false, true);
    triang.SetHistory(history, true);
    return history;
}

// ---------------------------------------------------------------------------
// DuHistoryCopier

void DuHistoryCopier::Copy(void* context) {
    auto* k = static_cast<PropCopyContext*>(context);
    if (!k || !k->source || !k->destination) return;
    DuTriang* from = k->source->Triang();
    DuTriang* to = k->destination->Triang();
    if (!from || !to || !from->History() ||
        from->History()->GetKind() != VirtHistory::kDuHistoryKind)
        return;
    auto* source = static_cast<DuHistory*>(from->History());
    DynArray<Corner>& records = source->Records();
    // Every record's face must have its copy; a partial table copies nothing.
    for (const Corner r : records) {
        // The index of a face must be its place in destFaces. Records above the level are checked
        // too, so a single one of them without a copied face also stops the copy.
        const std::int32_t i = from->Face(r)->index;
        if (i < 0 || i >= k->destFaces.Count() || !k->destFaces[i]) return;
    }
    DuHistory* copy = CreateDuHistory(*to);
    copy->FlipBits() = source->FlipBits();
    // The copied mesh stands at the source's level, so the cursor must match as well; otherwise
    // the first Coarsen would read the flips of another record.
    copy->FlipBits().position = source->FlipBits().position;
    copy->FlipBits().end = source->FlipBits().end;
    DynArray<Corner>& out = copy->Records();
    out.Reserve(records.Count());
    for (const Corner r : records) {
        out.Append(k->destFaces[from->Face(r)->index]->At(r.K()));
    }
    copy->SetLevelCount(source->GetLevel());
    if (source->GetQualCurve()) copy->SetQualCurve(source->GetQualCurve(), true);
}

}  // namespace zeb
