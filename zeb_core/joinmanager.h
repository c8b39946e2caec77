// Join managers: the strategy objects through which welding changes the
// topology of a mesh and keeps its data consistent. The base manager
// serves a bare triangulation with a coordinate array; `DuJoinManager`
// also keeps the mesh's other per-vertex arrays and caches, and
// `CreaseJoinManager` the crease material's per-face data.
#pragma once

#include <cstdint>
#include <memory>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/quaternion.h"

namespace zeb {

class DuCreaseMat;
class DuMultiTxt;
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

    DuTrans& mesh_;
};

// The exporter's meshes: per-face materials and per-corner crease texture
// coordinates follow every split and collapse.
class CreaseJoinManager : public DuJoinManager {
  public:
    CreaseJoinManager(DuTrans& mesh, std::uint32_t flags);
    // G takes F's material; on a textured material a texture coordinate
    // between the split edge's corners is added for the new vertex.
    Corner SplitEdge(Corner q, const FVector& point, std::uint32_t vertFlags) override;
    void Cleanup() override;
    // q0's corner at the kept vertex takes the crease coordinate of q's.
    Corner CollapseBorderVertex(Corner q0, Corner q, std::uint32_t vertFlag,
                                std::uint32_t faceFlag) override;

  protected:
    void Interpolate(const DuVert* from, const DuVert* to, float t) override;

  private:
    DuCreaseMat* mat_;
    float share_ = 0;
};

// Meshes with several textures: the texture coordinates of every corner
// are kept through the steps, and the clean-up gives each vertex the
// coordinates its corners agree on, splitting off a vertex for each
// further coordinate and cutting the links across texture seams.
class MtxtJoinManager : public DuJoinManager {
  public:
    MtxtJoinManager(DuTrans& mesh, std::uint32_t flags);
    ~MtxtJoinManager() override;

    // Refuses a mesh without multi-texture data or with single texture
    // coordinates; with flag bit 0 equal textures are unified first.
    bool Init() override;
    Corner SplitEdge(Corner q, const FVector& point, std::uint32_t vertFlags) override;
    void ApplyMergeMap(const DynArray<DuVert*>& map) override;
    void Cleanup() override;
    Corner CollapseBorderVertex(Corner q0, Corner q, std::uint32_t vertFlag,
                                std::uint32_t faceFlag) override;
    void TruncateVerts(std::int32_t n) override;

    // The texture coordinate of corner |k| of |face|, as the manager keeps it.
    FPoint CornerCoord(const DuFace* face, int k) const;
    static constexpr float kTolerance = 0.01f;

  protected:
    void Interpolate(const DuVert* from, const DuVert* to, float t) override;

  private:
    // The per-vertex coordinate a corner reads (secondary on the faces of
    // the vertex's own texture).
    FPoint VertexCoord(DuFace* face, int k) const;
    void SetCornerCoord(const DuFace* face, int k, const FPoint& p);
    // Per-vertex data for vertices split off (|remap| after |oldCount|).
    void AddSplitVerts(const DynArray<std::int32_t>& remap, std::int32_t oldCount);
    std::int32_t RegroupVertices();

    DuMultiTxt* mtxt_;
    DynArray<FPoint> corners_[3];
    std::uint32_t mark_ = 0;
    float share_ = 0;
};

// The join manager that fits |mesh|: multi-texture data, crease materials
// or plain mesh data.
std::unique_ptr<JoinManager> MakeJoinManager(DuTrans& mesh, std::uint32_t flags);

}  // namespace zeb
