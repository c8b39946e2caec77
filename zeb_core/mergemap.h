// Vertex welding: `MergeMap` finds border vertices of an open
// triangulation closer than a weld distance (relative to the model's size
// when negative), and border vertices lying on the far side's border edge,
// merges them and zips the two borders together from every merged pair.
// What that means for the mesh's data is left to a join manager.
//
// Coincident border vertices join first; after them only vertices whose
// group still has an unjoined border edge (a crack) join, never two
// corners of one face, and the zips run once every near pair is merged,
// stopping at border edges that already have a reversed partner. So a
// closed mesh handed over as separate faces comes back with its own
// vertices and faces, whatever the lengths of its edges.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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

    // A merged pair, where the zips start.
    struct Seed {
        DuVert* a;
        DuVert* b;
    };

    FVector At(const DuVert* v) const { return (*coords_)[v->index]; }
    bool Near(const FVector& a, const FVector& b) const;
    std::int32_t CellKey(const FVector& p) const;
    void Register(Corner q);
    void CollectBorder();
    // Joins the border vertices that lie on one point.
    void JoinCoincident();
    void BuildGrid();
    void FindNearPairs();
    void MergeNearest();
    // Marks the border edges that have a reversed partner between the same
    // two groups; such an edge is no part of a crack.
    void MarkJoinedEdges();
    // Whether the border edge that ends at |v| is so marked.
    bool Joined(const DuVert* v) const {
        return v->index < joined_.Count() && joined_[v->index] != 0;
    }
    bool CanMerge(DuVert* a, DuVert* b);
    bool MapPair(DuVert* a, DuVert* b, bool check);
    // Whether joining the groups of |a| and |b| (a vertex in none stands
    // alone) would give two corners of one face one representative.
    bool Collapses(DuVert* a, DuVert* b);
    // Adds the group of |v| (or |v| alone) to the group of |root|.
    void Join(DuVert* root, DuVert* v);
    // The representative of |v|'s group, or |v| when in none.
    DuVert* Group(DuVert* v) {
        DuVert* r = Root(v);
        return r ? r : v;
    }
    std::int32_t GroupIndex(const DuVert* v) { return GroupIndexOf(v->index); }
    std::int32_t GroupIndexOf(std::int32_t i) {
        const std::int32_t r = RootIndex(i);
        return r < 0 ? i : r;
    }
    // Marks the groups that still have a border edge no reversed partner
    // joins (from the edges' marks, which must be current).
    void MarkOpenGroups();
    // Whether the group of |v| is so marked (every group is before the
    // marking).
    bool Open(DuVert* v);
    bool SameGroup(DuVert* a, DuVert* b) {
        const std::int32_t r = RootIndex(a->index);
        return r >= 0 && r == RootIndex(b->index);
    }
    // The representative of the group of |v| (null: in none).
    DuVert* Root(DuVert* v);
    // The same by vertex index (-1: in none).
    std::int32_t RootIndex(std::int32_t i);
    DuVert* Before(DuVert* v) const;
    // The foot of |p| on a->b and whether it lies on it within the weld
    // distance.
    bool Projects(const FVector& p, const FVector& a, const FVector& b,
                  FVector* foot) const;
    std::int32_t Zip(DuVert* a, DuVert* b);
    // Whether splitting the border edge of |q| and merging the new vertex
    // into |v| would collapse one of the two halves.
    bool SplitCollapses(Corner q, DuVert* v);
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
    // The grid's cells that hold vertices, in a table of open addressing:
    // a cell's key and the index of the last vertex put in it (key -1: a
    // free slot). A row of cells lies in neighbouring slots.
    struct Cell {
        std::int32_t key, head;
    };
    std::vector<Cell> grid_;
    int gridShift_ = 64;
    std::int32_t gridCount_ = 0;
    std::size_t CellSlot(std::int32_t key) const;
    // The cell's last vertex, or -1 when it holds none.
    std::int32_t CellHead(std::int32_t key) const;
    void SetCellHead(std::int32_t key, std::int32_t head);
    std::int32_t cells_ = 0;
    DynArray<std::int32_t> heap_;
    DynArray<Pair> pairs_;
    DynArray<DuVert*> borderNext_;
    DynArray<Corner> borderCorner_;
    // By vertex index: the start of the border edge that ends there.
    DynArray<std::int32_t> borderFrom_;
    DynArray<DuVert*> vertByIndex_;
    float dist_ = 0;
    float dist2_ = 0;
    float cell_ = 1;
    FVector boxMin_{};
    // The map is filled from the parents at the end of MakeMap.
    DynArray<DuVert*> map_;
    // By vertex index: the next vertex towards its group's representative
    // (itself for the representative), -1 for a vertex in no group.
    DynArray<std::int32_t> parent_;
    // By vertex index: the next member of its group (a circular list; a
    // vertex in no group is its own), and a representative's group size.
    DynArray<std::int32_t> memberNext_;
    DynArray<std::int32_t> groupSize_;
    DynArray<Seed> seeds_;
    // The border vertices the near search visits: one for each group.
    DynArray<DuVert*> searched_;
    std::int32_t zeroJoined_ = 0;
    // By vertex index: 1 when the border edge ending there is joined.
    DynArray<std::uint8_t> joined_;
    // By representative (or lone vertex) index: 1 when on a crack.
    DynArray<std::uint8_t> open_;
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
