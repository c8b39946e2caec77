// Vertex welding: `MergeMap` finds border vertices of an open
// triangulation closer than a weld distance (relative to the model's size
// when negative), and border vertices lying on the far side's border edge,
// merges them and zips the two borders together from every merged pair.
// What that means for the mesh's data is left to a join manager.
#pragma once

#include <cstdint>
#include <memory>

#include "zeb_core/cornertable.h"
#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/joinmanager.h"
#include "zeb_core/quaternion.h"

namespace zeb {

class DuTrans;

class MergeMap {
  public:
    // The most candidate pairs one search keeps.
    static constexpr std::int32_t kPairBudget = 524288;

    MergeMap(DuTrans& mesh, std::uint32_t flags, JoinManager* manager);
    MergeMap(DuTriang& triang, DynArray<FVector>& coords, std::uint32_t flags,
             JoinManager* manager);
    ~MergeMap();
    MergeMap(const MergeMap&) = delete;
    MergeMap& operator=(const MergeMap&) = delete;

    bool Init();
    // Returns the number of vertices merged into another.
    std::int32_t MakeMap(float tolerance);
    void ApplyMap();

    float WeldDistance() const { return dist_; }
    std::int32_t AddedCount() const { return added_; }
    std::int32_t NearCount() const { return near_; }
    // The representative of each vertex index (null: not merged).
    const DynArray<DuVert*>& Map() const { return map_; }

  private:
    struct Pair {
        float d2;
        std::int32_t heapPos;
        DuVert* a;
        DuVert* b;
    };

    FVector At(const DuVert* v) const { return (*coords_)[v->index]; }
    DuVert*& MapOf(const DuVert* v) { return map_[v->index]; }
    bool Near(const FVector& a, const FVector& b) const;
    std::int32_t CellKey(const FVector& p) const;
    void Register(Corner q);
    void CollectBorder();
    void BuildGrid();
    void FindNearPairs();
    void MergeNearest();
    bool CanMerge(DuVert* a, DuVert* b);
    bool MapPair(DuVert* a, DuVert* b, bool check);
    bool SameGroup(DuVert* a, DuVert* b) { return Root(a) && Root(a) == Root(b); }
    // The representative of the group of |v| (null: in none).
    DuVert* Root(DuVert* v);
    DuVert* Before(DuVert* v) const;
    // The foot of |p| on a->b and whether it lies on it within the weld
    // distance.
    bool Projects(const FVector& p, const FVector& a, const FVector& b,
                  FVector* foot) const;
    std::int32_t Zip(DuVert* a, DuVert* b);
    void ClearVisitAround(DuVert* v);
    DuVert* SplitBorderEdge(Corner q, const FVector& point);
    void RemoveSplitVerts();
    void HeapPush(std::int32_t pair);
    std::int32_t HeapPop();

    DuTriang& triang_;
    DynArray<FVector>* coords_;
    std::unique_ptr<JoinManager> ownedManager_;
    JoinManager* manager_;
    std::uint32_t flags_;
    DynArray<std::int32_t> cellNext_;  // by vertex index: next in the cell, -1 last
    std::unique_ptr<IntHashTable> grid_;
    std::int32_t cells_ = 0;
    DynArray<std::int32_t> heap_;
    DynArray<Pair> pairs_;
    DynArray<DuVert*> borderNext_;
    DynArray<Corner> borderCorner_;
    DynArray<DuVert*> vertByIndex_;
    float dist_ = 0;
    float dist2_ = 0;
    float cell_ = 1;
    FVector boxMin_{};
    DynArray<DuVert*> map_;
    std::int32_t near_ = 0;
    std::int32_t added_ = 0;
    std::uint32_t splitMark_ = 0;
    std::uint32_t visitMark_ = 0;
    DynArray<DuVert*> border_;
};

// 0, then the odd multiples of P/2, P/4, ... 1 below |n| (P the smallest
// power of two not below n), alternately going up and down.
void SpreadOrder(std::int32_t n, DynArray<std::int32_t>& out);

}  // namespace zeb
