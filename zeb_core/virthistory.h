// The interfaces through which the rest of the library sees a progressive
// history: `VirtDynaRes` (face, vertex and level ranges and setters),
// `VirtHistory` (the history proper, with its kind tag) and
// `VirtHistoryCopier`.
#pragma once

#include <cstdint>

#include "zeb_core/dynarray.h"

namespace zeb {

struct DuFace;
struct DuVert;
class Corner;

class VirtDynaRes {
  public:
    virtual ~VirtDynaRes() = default;

    virtual void GetFaceRange(std::int32_t& min, std::int32_t& current,
                              std::int32_t& max) = 0;
    // Moves to the level whose face count is nearest |target|; returns the
    // new face count.
    virtual std::int32_t SetFaceCount(std::int32_t target) = 0;
    virtual std::int32_t GetMinFaceCount() = 0;
    virtual std::int32_t GetFaceCount() = 0;
    virtual std::int32_t GetMaxFaceCount() = 0;
    virtual void GetVertRange(std::int32_t& min, std::int32_t& current,
                              std::int32_t& max) = 0;
    virtual std::int32_t SetVertCount(std::int32_t target) = 0;
    virtual std::int32_t GetMinVertCount() = 0;
    virtual std::int32_t GetVertCount() = 0;
    virtual std::int32_t GetMaxVertCount() = 0;
    virtual void GetLevelRange(std::int32_t& min, std::int32_t& current,
                               std::int32_t& max) = 0;
    // Returns the level reached.
    virtual std::int32_t SetLevel(std::int32_t level) = 0;
    virtual std::int32_t GetMinLevel() = 0;
    // The number of records applied.
    virtual std::int32_t GetLevel() = 0;
    // The number of records.
    virtual std::int32_t GetMaxLevel() = 0;
};

class VirtHistoryCopier {
  public:
    virtual ~VirtHistoryCopier() = default;
    virtual void Copy(void* context) = 0;
};

class VirtHistory : public VirtDynaRes {
  public:
    static constexpr std::uint32_t kDuHistoryKind = 0x68697374;   // "hist"
    static constexpr std::uint32_t kUMFHistoryKind = 0x756d6668;  // "umfh"

    virtual void DiscardAbove() = 0;
    virtual void MakeBase() = 0;
    virtual std::uint32_t GetKind() = 0;
    // Whether the mesh may keep its per-corner attributes across a level
    // change.
    virtual bool KeepsAttributes() { return false; }
    // A copier of this history; none by default. The caller owns it.
    virtual VirtHistoryCopier* MakeCopier() { return nullptr; }
    // The records the history keeps out of the lists: the chain from
    // FirstHiddenFace (FirstHiddenVert) along the records' next links.
    virtual void GetSplitFaces(DynArray<DuFace*>& faces);
    virtual DuFace* FirstHiddenFace() { return nullptr; }
    virtual void GetSplitVerts(DynArray<DuVert*>& verts);
    virtual DuVert* FirstHiddenVert() { return nullptr; }
    virtual void DropAttributes(bool /*dropCornerUpdates*/, bool /*dropWedgeValues*/) {}
    // A vertex insertion of the triangulation (DuTriang::InsertVertex): its
    // start corner and the flips made at each corner of the walk round the
    // new vertex. Only a history of inserted vertices keeps it.
    virtual void RecordInsertion(const Corner& /*start*/,
                                 const DynArray<std::int32_t>& /*flips*/) {}
};

}  // namespace zeb
