// Creasers: the rules that rebuild per-corner normals from a crease angle
// (`UMFAngleCreaser`) or from smoothing groups (`UMFSmoothGroupCreaser`).
// For one vertex a creaser divides the fan of faces round it into smooth
// groups with one angle-weighted unit normal each; over a whole mesh it
// assigns the normal ids of the crease-normal generator, and after a
// vertex split it produces the corner-update block for the vertices the
// split touched, so that a reader arrives at the same ids.
//
// Corners here stand for the vertex at their next corner; the walk round
// that vertex steps from x to link(prev(x)). The triangulation's fans must
// be closed cycles.
#pragma once

#include <cstdint>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/quaternion.h"
#include "zeb_core/vertnormals.h"

namespace zeb {

class DuCreaseNorm;
class UMFHistory;

class UMFCreaser {
  public:
    // Per face: the unit normal and the angles at its three corners.
    struct FaceData {
        FVector normal;
        float angle[3] = {0, 0, 0};
    };

    UMFCreaser() = default;
    virtual ~UMFCreaser() = default;
    UMFCreaser(const UMFCreaser&) = delete;
    UMFCreaser& operator=(const UMFCreaser&) = delete;

    // Binds the mesh: its coordinates, the generator that receives the ids
    // and the triangulation (none owned); |mergeAngle| in radians.
    void Bind(const DynArray<FVector>* coords, DuCreaseNorm* generator, DuTriang* triang,
              float mergeAngle);
    void SetMergeAngle(float mergeAngle);
    void ComputeFaceData(DuFace* face);
    // The groups of the vertex at |corner| (its own vertex): GroupCorners
    // holds the first corner of each group and then the first again,
    // GroupNormals one unit normal per group.
    virtual void FindGroups(Corner corner) = 0;
    // Face data and normal ids of the whole triangulation.
    void ComputeAll();
    // After a split whose new vertex is at next(|c|): refreshes the faces
    // round it, gives the new faces (index >= |firstNewFace|) their ids and
    // appends to |updates| one block (count, then entries) that changes the
    // old corners; the block is applied at once through |history|. True
    // when the block is not empty.
    bool UpdateAfterSplit(Corner c, DynArray<std::int32_t>& updates,
                          std::int32_t firstNewFace, UMFHistory& history);

    const DynArray<Corner>& GroupCorners() const { return groupCorners_; }
    const DynArray<FVector>& GroupNormals() const { return groupNormals_; }
    const FaceData& DataOf(const DuFace* face) const { return faceData_[face->index]; }

  protected:
    // Starts the groups at s (face normal times its angle at the vertex),
    // asks Joins for each further face, closes the cycle through Closes.
    void WalkGroups(Corner corner);
    // Whether the face of |x| joins the group of |previous| (the walk came
    // from |previous| to |x|).
    virtual bool Joins(Corner previous, Corner x) const = 0;

    DuCreaseNorm* generator_ = nullptr;
    const DynArray<FVector>* coords_ = nullptr;
    DuTriang* triang_ = nullptr;
    std::int32_t normalSlot_ = 0;
    DynArray<FaceData> faceData_;
    DynArray<Corner> groupCorners_;
    DynArray<std::int32_t> updateCorners_;
    DynArray<std::int32_t> updateIds_;
    DynArray<FVector> groupNormals_;
    DynArray<Corner> ringCorners_;
    NormalTable table_;

  private:
    void EmitUpdates(Corner x0, DynArray<std::int32_t>& updates,
                     std::int32_t firstNewFace);
    void GrowFaceData();
};

// Neighbouring faces join while their normals differ by less than the
// crease angle and the edge between them is a real one.
class UMFAngleCreaser : public UMFCreaser {
  public:
    void FindGroups(Corner corner) override { WalkGroups(corner); }

    float threshold = 0.5f;  // cos(crease angle)

  protected:
    bool Joins(Corner previous, Corner x) const override;
};

// Neighbouring faces join while their smoothing-group sets share a bit.
class UMFSmoothGroupCreaser : public UMFCreaser {
  public:
    explicit UMFSmoothGroupCreaser(std::int32_t smoothSlot) : smoothSlot_(smoothSlot) {}
    void FindGroups(Corner corner) override { WalkGroups(corner); }

  protected:
    bool Joins(Corner previous, Corner x) const override;

  private:
    std::int32_t smoothSlot_;
};

}  // namespace zeb
