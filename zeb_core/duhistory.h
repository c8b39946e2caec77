// The progressive history built on the triangulation's own records:
// `DuHistory`, whose records are vertex insertions followed by edge flips,
// its copier, and the quality curve that maps quality values to levels.
//
// A record is one corner r = (F, j) with
//   v = F.vert[j]               the vertex the record adds
//   G = face of F.link[prev(j)] the second face it adds
//   H = face of F.link[next(j)] the existing face it splits
//
//   applying r puts v inside H: H keeps two of its vertices and takes v
//   for the third, F and G fill the rest, so that H, F and G surround v;
//   then a recorded number of edges round v are flipped.
//
// The records own nothing: F, G and v stay in the pools while they are not
// in the lists and keep their own links and vertices. One bit array holds
// the flips of every record: for each corner of the walk round the new
// vertex one 1 bit per flip, then a 0 bit. Bit 0 is a 0 of no record.
#pragma once

#include <cstdint>
#include <memory>

#include "zeb_core/bitstream.h"
#include "zeb_core/callbacklist.h"
#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/virthistory.h"

namespace zeb {

// Pairs of (value, level), both non-increasing from the first entry.
class QualCurve {
  public:
    void Add(float value, std::int32_t level) {
        values.Append(value);
        levels.Append(level);
    }
    std::int32_t Count() const { return values.Count(); }
    // Interpolated between the bracketing entries; 0 (0.0) for an empty
    // curve, the last entry's level (value) past the end.
    std::int32_t LevelFor(double quality) const;
    double ValueFor(std::int32_t level) const;

    DynArray<float> values;
    DynArray<std::int32_t> levels;
};

// The inverse of FlipAt (dutriang.h): applied at next(x) it undoes
// FlipAt(x). Keeps the vertex corner table while its count is not 0.
void UnflipAt(DuTriang& triang, Corner x);

class DuHistory : public VirtHistory {
  public:
    // Empty, level 0, the flip bits holding the single leading 0. With
    // |attach| the history attaches itself to |triang| (owned per |owned|).
    DuHistory(DuTriang* triang, bool attach, bool owned);
    // Frees the records above the level; logs unbalanced spot calls.
    ~DuHistory() override;
    DuHistory(const DuHistory&) = delete;
    DuHistory& operator=(const DuHistory&) = delete;

    // VirtDynaRes.
    void GetFaceRange(std::int32_t& min, std::int32_t& current,
                      std::int32_t& max) override;
    std::int32_t SetFaceCount(std::int32_t target) override;
    std::int32_t GetMinFaceCount() override;
    std::int32_t GetFaceCount() override { return triang_->FaceCount(); }
    std::int32_t GetMaxFaceCount() override;
    void GetVertRange(std::int32_t& min, std::int32_t& current,
                      std::int32_t& max) override;
    std::int32_t SetVertCount(std::int32_t target) override;
    std::int32_t GetMinVertCount() override;
    std::int32_t GetVertCount() override { return triang_->VertCount(); }
    std::int32_t GetMaxVertCount() override;
    void GetLevelRange(std::int32_t& min, std::int32_t& current,
                       std::int32_t& max) override;
    std::int32_t SetLevel(std::int32_t level) override;
    std::int32_t GetMinLevel() override { return 0; }
    std::int32_t GetLevel() override { return level_; }
    std::int32_t GetMaxLevel() override { return records_.Count(); }

    // VirtHistory. DiscardAbove frees the records above the level;
    // MakeBase makes the current mesh level 0.
    void DiscardAbove() override;
    void MakeBase() override;
    std::uint32_t GetKind() override { return kDuHistoryKind; }
    bool KeepsAttributes() override { return keepsAttributes_; }
    VirtHistoryCopier* MakeCopier() override;
    void GetSplitFaces(DynArray<DuFace*>& faces) override;
    void GetSplitVerts(DynArray<DuVert*>& verts) override;
    // Appends the insertion's record and its flip counts in unary.
    void RecordInsertion(const Corner& start,
                         const DynArray<std::int32_t>& flips) override;

    // Apply or undo up to |n| records (clamped to what there is).
    void Refine(std::int32_t n);
    void Coarsen(std::int32_t n);
    // Applies up to |n| records read from a file, refusing a flip across a
    // border or one that would make a degenerate or doubled edge: throws
    // ErrorX("fliploop", "illegal flip sequence") with the mesh, level and
    // cursor as before the refused record.
    void RefineChecked(std::int32_t n);
    // Undoes the top record, drops it and ends the flip bits at the cursor;
    // returns its corner (0 without records).
    Corner PopRecord();
    // Undoes the record at |index|, which must be the top applied one,
    // reading its flips backwards from |bitPosition| (the bit after them).
    // False when |index| is not the top record.
    bool CollapseRecord(std::int32_t index, std::int32_t bitPosition);

    // Spots: while on, the corners touched by the last record applied or
    // undone are kept.
    void LastSpotOn() { ++spotCounter_; }
    void LastSpotOff() { --spotCounter_; }
    const DynArray<Corner>& GetLastSpot() const { return spots_; }

    // Need a quality curve (none until one of the last two calls).
    void SetQuality(double quality);
    double GetQuality() const;
    void ResetQualCurve();
    // |copy| duplicates |curve|; otherwise the history takes it over.
    void SetQualCurve(QualCurve* curve, bool copy);
    QualCurve* GetQualCurve() const { return qualCurve_.get(); }

    CallbackList& RefineCallbacks() { return refineCallbacks_; }
    CallbackList& CoarsenCallbacks() { return coarsenCallbacks_; }

    // The flip bits (position = cursor, end = valid bits), the records and
    // the record last applied or undone, for readers, writers and copiers.
    BitBuffer& FlipBits() { return bits_; }
    DynArray<Corner>& Records() { return records_; }
    Corner LastRecord() const { return last_; }
    void SetLevelCount(std::int32_t level) { level_ = level; }
    DuTriang* Triang() const { return triang_; }

  private:
    void RefineRecord();
    void RefineRecordChecked();
    void CoarsenRecord();
    bool Bookkeeping(const CallbackList& callbacks) const;
    std::uint32_t NextBit();
    std::uint32_t BitBefore();
    void FreeRecord(Corner r);

    std::unique_ptr<QualCurve> qualCurve_;
    bool keepsAttributes_ = false;
    DynArray<Corner> spots_;
    std::int32_t spotCounter_ = 0;
    BitBuffer bits_;
    std::int32_t level_ = 0;
    DynArray<Corner> records_;
    Corner last_;
    DuTriang* triang_ = nullptr;
    CallbackList refineCallbacks_;
    CallbackList coarsenCallbacks_;
};

// Copies a DuHistory along with a mesh copied face by face (the context is
// a PropCopyContext).
class DuHistoryCopier : public VirtHistoryCopier {
  public:
    void Copy(void* context) override;
};

// Deletes an owned history of |triang| and attaches a new, owned, empty
// DuHistory; returns it.
DuHistory* CreateDuHistory(DuTriang& triang);

}  // namespace zeb
