// Attributes kept inside the face records of a triangulation: the crease
// material (`DuCreaseMat`: per-face materials with their textures and
// per-corner texture coordinates), its material record (`DuMaterial`) and
// the crease-normal generator (`DuCreaseNorm`: per-corner normals split
// along crease edges). Each reserves its bytes with AddFaceData before
// the record pools are built and reads them at the offsets it was given.
#pragma once

#include <cstdint>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/matrecord.h"
#include "zeb_core/quaternion.h"
#include "zeb_core/refobj.h"
#include "zeb_core/txtinfo.h"

namespace zeb {

class PropCopyContext;

// 32-bit words inside a record's extra bytes.
std::uint32_t GetSlot(DuFace* face, std::int32_t offset, int k = 0);
void SetSlot(DuFace* face, std::int32_t offset, std::uint32_t value, int k = 0);

class DuMaterial {
  public:
    DuMaterial() = default;
    ~DuMaterial();
    DuMaterial(const DuMaterial&) = delete;
    DuMaterial& operator=(const DuMaterial&) = delete;
    // Constructs |n| records in place at |storage|.
    static void ConstructN(DuMaterial* storage, std::int32_t n);

    TxtInfo* SetTxtInfo(TxtInfo* texture);
    void SetParams(const MatRecord& record);
    MatRecord Params() const;

    static std::uint32_t Hash(const DuMaterial& m, std::uint32_t buckets);
    static bool Equals(const DuMaterial& a, const DuMaterial& b);

    Ref<TxtInfo> texture;
    DynArray<DuFace*> faces;
    std::uint32_t colour[4] = {0, 0, 0, 0};
    std::uint16_t presence = 0;
    std::int16_t value = 0;
    std::uint8_t hasParams = 0;
    std::uint8_t hasTexture = 0;
};

class DuCreaseMat {
  public:
    DuCreaseMat() = default;
    ~DuCreaseMat();
    DuCreaseMat(const DuCreaseMat&) = delete;
    DuCreaseMat& operator=(const DuCreaseMat&) = delete;

    void EnableCreaseTxtCoords() { creaseTxtCoords = 1; }
    void Attach(DuTriang* triang);
    void Detach();
    void BuildFaceLists(bool force);
    void MergeMaterials();
    void SetValid() { faceListsCurrent = 1; }

    // A new material at the end of the list.
    DuMaterial& AddMaterial();
    std::uint32_t MaterialOf(DuFace* face) const { return GetSlot(face, materialSlot); }
    const DuMaterial* MaterialAt(DuFace* face) const;

    // Property copying: of everything, of what the listed faces use.
    void CopyFrom(PropCopyContext& context);
    void CopySubsetFrom(PropCopyContext& context);
    // Drops the texture coordinates no textured face refers to.
    void CompactTexCoords();

    DynArray<FPoint> txtCoords;
    DuTriang* triang = nullptr;
    std::uint8_t creaseTxtCoords = 0;
    std::uint8_t faceListsCurrent = 0;
    std::int32_t materialSlot = 0;
    std::int32_t txtCoordSlot = 0;
    DynArray<DuMaterial> materials;

  private:
    void DestroyMaterials();
    // Without a source material: one empty material for every face.
    void CopyNothing(PropCopyContext& context);
};

class DuCreaseNorm {
  public:
    DuCreaseNorm() = default;
    ~DuCreaseNorm() { Detach(); }
    DuCreaseNorm(const DuCreaseNorm&) = delete;
    DuCreaseNorm& operator=(const DuCreaseNorm&) = delete;

    void SetUseCreaseAngle(std::uint8_t on) { creaseByAngle = on; }
    void EnableSmoothID();
    void Attach(DuTriang* triang);
    void Detach();
    // Every corner of every listed face gets the index of its unit normal
    // in |normals|. The triangulation's corner links must be set.
    void ComputeNormals(const DynArray<FVector>& coords);
    // Property copying; true when the whole normal set was copied.
    bool CopyFrom(PropCopyContext& context);

    DynArray<FVector> normals;
    DuTriang* triang = nullptr;
    float creaseAngle = 60.0f;
    float mergeAngle = 2.0f;
    std::int32_t normalSlot = 0;
    std::int32_t smoothSlot = 0;
    std::uint8_t smoothIds = 0;
    std::uint8_t creaseByAngle = 1;
};

}  // namespace zeb
