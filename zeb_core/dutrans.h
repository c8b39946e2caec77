// The editable mesh object `DuTrans`: vertex coordinates and per-vertex
// arrays, the triangulation with its optional history, the crease
// attributes, a similarity transform, a name and named string properties,
// and the bounding-box and normal caches whose validity lives in the
// flag word.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zeb_core/crease.h"
#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/quaternion.h"
#include "zeb_core/strhashtable.h"
#include "zeb_core/virthistory.h"

namespace zeb {

struct BBox {
    FVector min{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    FVector max{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    void Extend(const FVector& p);
    void Extend(const BBox& b);
};

// The three corner positions of one face, in corner order.
struct CreaseCorners {
    FVector p[3];
};

class DuTrans : public VirtDynaRes {
  public:
    static constexpr std::uint32_t kConstructed = 0x1;
    static constexpr std::uint32_t kCoordMark = 0x4;
    static constexpr std::uint32_t kStripsValid = 0x10;
    static constexpr std::uint32_t kNormalsUnit = 0x20;
    static constexpr std::uint32_t kNormalsValid = 0x40;
    static constexpr std::uint32_t kNormalise = 0x100;
    static constexpr std::uint32_t kBBoxValid = 0x200;
    static constexpr std::uint32_t kNoNormals = 0x8000;

    DuTrans() = default;
    ~DuTrans() override;
    DuTrans(const DuTrans&) = delete;
    DuTrans& operator=(const DuTrans&) = delete;

    // The dynamic-resolution interface, forwarded to the history.
    void GetFaceRange(std::int32_t& min, std::int32_t& current,
                      std::int32_t& max) override;
    std::int32_t SetFaceCount(std::int32_t target) override;
    std::int32_t GetMinFaceCount() override;
    std::int32_t GetFaceCount() override;
    std::int32_t GetMaxFaceCount() override;
    void GetVertRange(std::int32_t& min, std::int32_t& current,
                      std::int32_t& max) override;
    std::int32_t SetVertCount(std::int32_t target) override;
    std::int32_t GetMinVertCount() override;
    std::int32_t GetVertCount() override;
    std::int32_t GetMaxVertCount() override;
    void GetLevelRange(std::int32_t& min, std::int32_t& current,
                       std::int32_t& max) override;
    std::int32_t SetLevel(std::int32_t level) override;
    std::int32_t GetMinLevel() override;
    std::int32_t GetLevel() override;
    std::int32_t GetMaxLevel() override;
    virtual void* GetExtension() { return nullptr; }
    virtual void UpdateBBox(bool force);

    // Triangulation and history.
    void SetTriang(DuTriang* triang);
    void DropTriang(bool makeNew, bool removeUnattached);
    DuTriang* Triang() const { return triang_; }
    void SetHistory(VirtHistory* history, bool owned);
    void DeleteHistory();

    // Attributes; the mesh owns and deletes them.
    void SetCreaseNorm(DuCreaseNorm* generator);
    void SetCreaseMat(DuCreaseMat* material);
    DuCreaseNorm* CreaseNorm() const { return creaseNorm_; }
    DuCreaseMat* CreaseMat() const { return creaseMat_; }
    // Reverses the byte order of each colour unless |asIs|.
    void SetVertexColors(const DynArray<std::uint32_t>& colours, bool asIs);

    // Normals.
    void ComputeNormals(bool force);
    void ClearNormals();
    void SetNormals(const DynArray<FVector>& normals, bool normalised);
    void NormalizeNormals();
    void InvalidateNormals();
    bool NormalsValid() const { return (flags & kNormalsValid) != 0; }
    bool NormalsNormalized() const { return (flags & kNormalsUnit) != 0; }
    void SetNormalsValid() { flags |= kNormalsValid; }
    void SetNoNormals(bool on);

    // Bounding box and transform.
    void ExtendBBox(BBox& box);
    const BBox& Box() const { return bbox_; }
    void SetXForm(const CTransform& xf) { xform_ = xf; }
    CTransform& GetXForm(CTransform& out) const { return out = xform_; }
    void MergeXForm();
    void ApplyXForm(const CTransform& xf);
    static void FitObjects(DuTrans* const* meshes, std::int32_t count,
                           const FVector& centre, float size, FVector* translation,
                           float* scale);
    static void FitObjectsToUnitCube(DuTrans* const* meshes, std::int32_t count,
                                     FVector* translation, float* scale);

    // Name and properties.
    const char* GetName() const { return name_.c_str(); }
    void SetName(const char* name) { name_ = name ? name : ""; }
    void SetProperty(const char* name, const char* value);
    const char* GetProperty(const char* name) const;
    void RemoveProperty(const char* name);
    static std::int32_t NextSerial();

    // Crease coordinates.
    void MakeCreaseCoords();
    void DeleteCreaseCoords() { creaseCoords_.reset(); }
    void SetCreaseCoords(DynArray<CreaseCorners>* coords);
    DynArray<CreaseCorners>* CreaseCoords() const { return creaseCoords_.get(); }
    // Gives every set of equal corner positions at a vertex its own vertex.
    void ApplyCreaseCoords();

    std::uint32_t flags = kConstructed | kNormalise;
    DynArray<FVector> coords;
    DynArray<FPoint> txtCoords;
    DynArray<FVector> normals;
    DynArray<std::uint32_t> vertColours;
    std::int32_t faceColourSlot = 0;
    std::int32_t vertColourSlot = 0;

  private:
    // After a history setter moved from |before| to |after|.
    void Invalidate(std::int32_t before, std::int32_t after);
    void CoordsChanged() { flags &= ~(kBBoxValid | kCoordMark); }
    bool HasNormalData() const { return normals.Count() > 0 || creaseNorm_; }
    VirtHistory* History() const { return triang_ ? triang_->History() : nullptr; }

    BBox bbox_;
    std::unique_ptr<StrStrHashTable> properties_;
    std::unique_ptr<DynArray<CreaseCorners>> creaseCoords_;
    CTransform xform_;
    std::string name_;
    DuCreaseNorm* creaseNorm_ = nullptr;
    DuCreaseMat* creaseMat_ = nullptr;
    DuTriang* triang_ = nullptr;
    bool triangOwned_ = false;
};

}  // namespace zeb
