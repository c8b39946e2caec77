// Join managers: the strategy objects through which welding changes the
// topology of a mesh and keeps its data consistent. The base manager
// serves a bare triangulation with a coordinate array; `DuJoinManager`
// also keeps the mesh's other per-vertex arrays and caches.
#pragma once

#include <cstdint>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/quaternion.h"

namespace zeb {

class DuTrans;

class JoinManager {
  public:
    JoinManager(DuTriang* triang, DynArray<FVector>* coords, std::uint32_t flags)
        : triang_(triang), coords_(coords), flags_(flags) {}
    virtual ~JoinManager() = default;
    JoinManager(const JoinManager&) = delete;
    JoinManager& operator=(const JoinManager&) = delete;

    virtual bool Init() { return true; }
    // Splits the face of border corner |q| at |point| on its border edge;
    // the new vertex gets |vertFlags| | 0x4. Returns the new face's corner 0.
    virtual Corner SplitEdge(Corner q, const FVector& point, std::uint32_t vertFlags);
    // Every corner whose vertex has another representative takes it.
    virtual void ApplyMergeMap(const DynArray<DuVert*>& map);
    // Re-pairs the edges (oriented) and gives split vertices their data.
    virtual void Cleanup();
    // Undoes a split: the border vertex between the edges of q and q0
    // leaves; it gets |vertFlag|, q's face |faceFlag|. Returns q0.
    virtual Corner CollapseBorderVertex(Corner q0, Corner q, std::uint32_t vertFlag,
                                        std::uint32_t faceFlag);
    virtual void TruncateVerts(std::int32_t n);
    virtual void FinishMap(const DynArray<DuVert*>& map) { (void)map; }

  protected:
    // Vertex data of a split at t along the edge |from| -> |to|.
    virtual void Interpolate(const DuVert* from, const DuVert* to, float t) {
        (void)from;
        (void)to;
        (void)t;
    }
    // Per-vertex data for the vertices FixTriang split (|remap|, after the
    // first |oldCount|).
    virtual void GrowForSplits(const DynArray<std::int32_t>& remap,
                               std::int32_t oldCount);

    DuTriang* triang_;
    DynArray<FVector>* coords_;
    std::uint32_t flags_;
};

class DuJoinManager : public JoinManager {
  public:
    DuJoinManager(DuTrans& mesh, std::uint32_t flags);
    void TruncateVerts(std::int32_t n) override;
    void FinishMap(const DynArray<DuVert*>& map) override;

  protected:
    void Interpolate(const DuVert* from, const DuVert* to, float t) override;
    void GrowForSplits(const DynArray<std::int32_t>& remap,
                       std::int32_t oldCount) override;

  private:
    DuTrans& mesh_;
};

}  // namespace zeb
