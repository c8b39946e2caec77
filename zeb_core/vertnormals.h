// Vertex normals from a triangulation (area or angle weighted), the
// arctangent approximation the mesh layer measures angles with, and the
// quantised normal table that merges equal normals.
#pragma once

#include <cstdint>

#include "zeb_core/cornertable.h"
#include "zeb_core/dutriang.h"
#include "zeb_core/quaternion.h"

namespace zeb {

inline constexpr std::uint32_t kNormalsAngleWeighted = 0x1;
inline constexpr std::uint32_t kNormalsUnnormalised = 0x2;

// atan2(|y|, x) within about a thousandth of a radian, negated for a
// negative |y|.
float ApproxAtan2(float y, float x);

// Scales |v| to the squared length |squared| (a zero vector stays zero).
void SetLength(FVector& v, float squared);

// One normal per coordinate: the sum over the faces at the vertex of their
// cross products (area weighting) or of their unit normals times the
// corner angle (kNormalsAngleWeighted), scaled to unit length unless
// kNormalsUnnormalised. |faceNormals|, when given, receives each face's
// cross product at its index. Faces with a negative vertex index, or an
// index beyond |coords|, are skipped.
void ComputeVertNormals(const DuTriang& triang, const DynArray<FVector>& coords,
                        DynArray<FVector>& normals, DynArray<FVector>* faceNormals,
                        std::uint32_t flags);

// The unit normal of |face| times its angle at corner |k|.
FVector CornerNormal(const DuFace& face, const DynArray<FVector>& coords, int k);

// Normals quantised to 10 bits a component (after (c + 1) x scale) share
// one entry of the output array.
class NormalTable {
  public:
    NormalTable() : keys_(31) {}
    void Init(DynArray<FVector>* normals) { normals_ = normals; }
    // The index of an equal quantised normal; a new one is appended.
    std::int32_t FindOrAdd(const FVector& normal);

    float scale = 511.5f;

  private:
    DynArray<FVector>* normals_ = nullptr;
    IntHashTable keys_;
};

}  // namespace zeb
