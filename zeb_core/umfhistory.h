// The history of general vertex splits that the streamed mesh format
// stores: `UMFHistory`, its copier, and the consistency checks and flips
// its records are applied with.
//
// Records are packed into one array of 32-bit words; offsets[i] is the
// first word of record i and offsets[count] the end of the words in use.
// Layout of one record (corner words are Corner values, 0 = none):
//
//   flags
//   A                      (kBareVerts, not kManifold) bare vertices besides v
//   K1 K2                  (kCycleCut, not kManifold) slots exchanged
//   n, 3n corners          (not kManifold) new faces and, per corner k of
//                          each, the link slot that must point at (face, k)
//   m, m corners           (kFlips) corners whose opposite edges are flipped
//   wedge values           kWedgeOne: one word; kWedgeEach: count c, c words
//   N, N update words      (kCornerUpdates) crease-normal id changes
//
// A manifold record's faces are the next two hidden faces F = (p, a, v) and
// G = (p, v, b), with F.link[1] = (G, 2) and G.link[2] = (F, 1).
//
// The faces and vertices of the records above the level wait in two hidden
// chains (through their next links), the next record's first. Wedge values
// and corner updates are swapped with the mesh's values whenever a record
// is applied or undone, so the same words serve both directions.
#pragma once

#include <cstdint>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/virthistory.h"

namespace zeb {

class DuCreaseMat;
class DuCreaseNorm;
struct FVector;

namespace umfrec {
inline constexpr std::int32_t kFlips = 0x1;
inline constexpr std::int32_t kBareVerts = 0x2;
inline constexpr std::int32_t kManifold = 0x4;
inline constexpr std::int32_t kCycleCut = 0x8;
inline constexpr std::int32_t kSymmetricFlips = 0x40;
inline constexpr std::int32_t kCornerUpdates = 0x400;
inline constexpr std::int32_t kWedgeEach = 0x800;
inline constexpr std::int32_t kWedgeOne = 0x1000;
}  // namespace umfrec

// The numbers every plug of a streamed mesh receives with its header.
struct UMFHeaderInfo {
    std::int32_t minVertCount = 0;
    std::int32_t minFaceCount = 0;
    std::int32_t maxVertCount = 0;
    std::int32_t maxFaceCount = 0;
    std::int32_t maxLevel = 0;
    std::int32_t minLevel = 0;
    std::int32_t recordsPerChunk = 0;
};

// Two parameters and (x, y) pairs; carried, copied and freed by the
// history, read and written by the quality-curve plug.
struct UMFQualityCurve {
    struct Pair {
        float x = 0, y = 0;
    };
    std::int32_t params[2] = {0, 0};
    DynArray<Pair> pairs;
};

// Throws ErrorX("UMF Reader", "File is corrupt").
[[noreturn]] void UMFThrowCorrupt();
// The manifold split F = (p, a, v), G = (p, v, b) fits the mesh: the faces
// are linked to each other and the faces across F's edges 0 and 2 (G's
// edges 0 and 1) point at each other. Throws the corrupt error otherwise.
void UMFCheckSplit(const DuTriang& triang, DuFace* f, DuFace* g, DuVert* v);
// The edge opposite |x| can be flipped: y = link(x) leads back, the far
// vertices differ and the edge's ends match.
void UMFCheckFlip(const DuTriang& triang, Corner x);
// The same, and the slots across next(x) and next(y) point back.
void UMFCheckFlipStrict(const DuTriang& triang, Corner x);
// The flip of the edge opposite |x| where the slots pointing at the two
// faces need not be symmetric (they are found by walking the vertex cycle).
// With |values| the per-corner texture-coordinate ids of |mat| move with
// the vertices. UMFUnflipEdge at next(x) undoes UMFFlipEdge at x.
void UMFFlipEdge(DuTriang& triang, Corner x, DuCreaseMat* values);
void UMFUnflipEdge(DuTriang& triang, Corner x, DuCreaseMat* values);

class UMFHistory : public VirtHistory {
  public:
    // Every field 0 or empty; with |attach| the history attaches itself to
    // |triang| (owned per |owned|).
    UMFHistory(DuTriang* triang, bool attach, bool owned);
    ~UMFHistory() override;
    UMFHistory(const UMFHistory&) = delete;
    UMFHistory& operator=(const UMFHistory&) = delete;

    // VirtDynaRes.
    void GetFaceRange(std::int32_t& min, std::int32_t& current,
                      std::int32_t& max) override;
    std::int32_t SetFaceCount(std::int32_t target) override;
    std::int32_t GetMinFaceCount() override { return minFaceCount_; }
    std::int32_t GetFaceCount() override;
    std::int32_t GetMaxFaceCount() override { return maxFaceCount_; }
    void GetVertRange(std::int32_t& min, std::int32_t& current,
                      std::int32_t& max) override;
    std::int32_t SetVertCount(std::int32_t target) override;
    std::int32_t GetMinVertCount() override { return minVertCount_; }
    std::int32_t GetVertCount() override;
    std::int32_t GetMaxVertCount() override { return maxVertCount_; }
    void GetLevelRange(std::int32_t& min, std::int32_t& current,
                       std::int32_t& max) override;
    std::int32_t SetLevel(std::int32_t level) override;
    std::int32_t GetMinLevel() override { return minLevel_; }
    std::int32_t GetLevel() override { return level_; }
    std::int32_t GetMaxLevel() override { return maxLevel_; }

    // VirtHistory. DiscardAbove frees the hidden records; MakeBase only
    // raises the reported minimum level to the level.
    void DiscardAbove() override;
    void MakeBase() override { minLevel_ = level_; }
    std::uint32_t GetKind() override { return kUMFHistoryKind; }
    bool KeepsAttributes() override { return creaseNorm_ != nullptr; }
    VirtHistoryCopier* MakeCopier() override;
    DuFace* FirstHiddenFace() override { return hiddenFaces_; }
    DuVert* FirstHiddenVert() override { return hiddenVerts_; }
    // Strips corner-update blocks (|dropCornerUpdates|) and wedge values
    // (|dropWedgeValues|) from every record and forgets the matching
    // attribute object.
    void DropAttributes(bool dropCornerUpdates, bool dropWedgeValues) override;

    // Applies the record at the level; returns a corner of its new vertex
    // (0 at the maximum level). Undoes the record below the level. Both
    // throw the corrupt error on a record that does not fit the mesh; the
    // level then stays where it was.
    Corner RefineOne();
    void CoarsenOne();

    // Gives the corners from |from| round the cycle (x -> link(prev(x)))
    // up to |to| the vertex |w| at next(x), appending their faces to
    // |collect| (emptied first) when given; moves wedge values per |flags|.
    // Returns the position after the wedge values.
    std::int32_t ReassignWedge(std::int32_t flags, DuVert* w, Corner from, Corner to,
                               std::int32_t position, DynArray<DuFace*>* collect);
    // Swaps the crease-normal ids of the block at |position| of |words|
    // with the mesh's; faces with an index below |facesBefore| are old and
    // must hold the replaced id. Returns the position after the block.
    std::int32_t ApplyCornerUpdates(DynArray<std::int32_t>& words, std::int32_t position,
                                    std::int32_t facesBefore);
    // UMFCheckFlip, the general flip (with values when |values|), then the
    // corners of the four vertices into |table| (by vertex index; entries
    // beyond its count are skipped).
    void FlipTracked(DynArray<Corner>& table, Corner x, bool values);
    // Adds a corner-update block, computed by the creasing rule of the
    // crease normals over the mesh's |coords|, to every record (nothing
    // without crease normals); the level comes back where it was.
    void ComputeCreaseUpdates(const DynArray<FVector>& coords);

    // Producers: room for |n| more records, the minimum counts and level
    // from a header, the attribute objects, and records appended whole.
    void ReserveRecords(std::int32_t n);
    void SetHeader(const UMFHeaderInfo& info);
    void SetCreaseNorm(DuCreaseNorm* norm) { creaseNorm_ = norm; }
    void SetCreaseMat(DuCreaseMat* mat) { creaseMat_ = mat; }
    DuCreaseNorm* CreaseNorm() const { return creaseNorm_; }
    DuCreaseMat* CreaseMat() const { return creaseMat_; }
    void AppendRecord(const std::int32_t* words, std::int32_t count);
    void SetHiddenChains(DuFace* faces, DuVert* verts) {
        hiddenFaces_ = faces;
        hiddenVerts_ = verts;
    }
    void SetLevels(std::int32_t minLevel, std::int32_t level, std::int32_t maxLevel) {
        minLevel_ = minLevel;
        level_ = level;
        maxLevel_ = maxLevel;
    }
    void SetVertCounts(std::int32_t min, std::int32_t max) {
        minVertCount_ = min;
        maxVertCount_ = max;
    }
    void SetFaceCounts(std::int32_t min, std::int32_t max) {
        minFaceCount_ = min;
        maxFaceCount_ = max;
    }
    // Replaces the curve (an owned previous one is deleted).
    void SetQualityCurve(UMFQualityCurve* curve, bool owned);
    UMFQualityCurve* QualityCurve() const { return qualityCurve_; }

    DuTriang* Triang() const { return triang_; }
    std::int32_t RecordCount() const {
        return offsets_.Count() > 0 ? offsets_.Count() - 1 : 0;
    }
    DynArray<std::int32_t>& Offsets() { return offsets_; }
    DynArray<std::int32_t>& Words() { return words_; }
    // Words of a record without its corner-update block (flag cleared).
    void CopyRecordWithoutUpdates(std::int32_t record, DynArray<std::int32_t>& out) const;
    // The position of the corner-update block's count of a record (or of
    // where it would be).
    std::int32_t UpdatesPosition(std::int32_t record) const;
    // The position of the wedge values of a record.
    std::int32_t WedgePosition(std::int32_t record) const;

  private:
    DuCreaseNorm* creaseNorm_ = nullptr;
    DuCreaseMat* creaseMat_ = nullptr;
    DynArray<std::int32_t> offsets_;
    DynArray<std::int32_t> words_;
    DuTriang* triang_ = nullptr;
    DuVert* hiddenVerts_ = nullptr;
    DuFace* hiddenFaces_ = nullptr;
    std::int32_t level_ = 0;
    std::int32_t minLevel_ = 0;
    std::int32_t maxLevel_ = 0;
    std::int32_t maxVertCount_ = 0;
    std::int32_t minVertCount_ = 0;
    std::int32_t maxFaceCount_ = 0;
    std::int32_t minFaceCount_ = 0;
    UMFQualityCurve* qualityCurve_ = nullptr;
    bool curveOwned_ = false;
};

// Copies a UMF history at its maximum level to a mesh copied face by face
// (the context is a PropCopyContext; its exclusion bits 0x100000 and
// 0x200000 leave out the wedge values and the corner updates).
class UMFHistoryCopier : public VirtHistoryCopier {
  public:
    void Copy(void* context) override;

    bool copyWedgeValues = false;
    bool copyCornerUpdates = false;
};

}  // namespace zeb
