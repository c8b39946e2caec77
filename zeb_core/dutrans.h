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
#include "zeb_core/matrecord.h"
#include "zeb_core/multitxt.h"
#include "zeb_core/quaternion.h"
#include "zeb_core/refobj.h"
#include "zeb_core/snap.h"
#include "zeb_core/strhashtable.h"
#include "zeb_core/stripmaker.h"
#include "zeb_core/txtinfo.h"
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

class PropCopyContext;

// An object a mesh holds one counted reference to. AddRef and Release
// answer the count afterwards; CopyProps lets it follow a property copy.
class DuAttachment {
  public:
    virtual std::int32_t AddRef() = 0;
    virtual std::int32_t Release() = 0;
    virtual void Reserved() {}
    virtual void CopyProps(PropCopyContext& context) = 0;

  protected:
    virtual ~DuAttachment() = default;
};

// An object the mesh owns and destroys; nothing here looks inside.
class DuAuxObject {
  public:
    virtual ~DuAuxObject() = default;
};

// A pointer that deletes its object only when it was handed over to own.
template <class T>
class MaybeOwned {
  public:
    MaybeOwned() = default;
    ~MaybeOwned() { Reset(); }
    MaybeOwned(const MaybeOwned&) = delete;
    MaybeOwned& operator=(const MaybeOwned&) = delete;
    // The previous object goes when owned and different; the new one is
    // owned exactly when it is not null.
    void Set(T* object) {
        if (owned_ && object_ && object_ != object) delete object_;
        object_ = object;
        owned_ = object != nullptr;
    }
    void Reset() { Set(nullptr); }
    T* Get() const { return object_; }
    bool Owned() const { return owned_; }

  private:
    T* object_ = nullptr;
    bool owned_ = false;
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
    static constexpr std::uint32_t kExcluded = 0x400 | 0x800 | 0x1000;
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

    // Textures.
    void SetTxtInfo(TxtInfo* texture);
    TxtInfo* GetTxtInfo() const { return texture_.Get(); }
    void SetMultiTxt(DuMultiTxt* data) { multiTxt_.Set(data); }
    DuMultiTxt* MultiTxt() const { return multiTxt_.Get(); }
    void SetSnap(Snap* picture) { snap_.Set(picture); }
    Snap* GetSnap() const { return snap_.Get(); }
    void ClearTextures();
    bool HasTexture() const { return texture_ || multiTxt_.Get(); }
    bool FaceHasTexture(DuFace* face) const;
    // The texture coordinate of a corner: per vertex, or through the crease
    // material's corner slot; null when the corner has none.
    FPoint* GetCornerTexCoord(Corner corner);
    // Combines the meshes (those without exclusion marks) into
    // |destination|, one texture per textured mesh.
    static void CombineObjects(DuTrans* const* meshes, std::int32_t count,
                               DuTrans& destination);

    // The material of the whole object (owned).
    void SetObjMaterial(MatRecord* material) { objMaterial_.Set(material); }
    MatRecord* ObjMaterial() const { return objMaterial_.Get(); }

    // Objects the mesh keeps for others.
    DuAuxObject* SetAuxObject(int i, DuAuxObject* object) { return aux_[i] = object; }
    DuAuxObject* GetAuxObject(int i) const { return aux_[i]; }
    std::int32_t SetAttachment(std::int32_t i, DuAttachment* object);
    DuAttachment* GetAttachment(std::int32_t i) const {
        return i >= 0 && i < attachments_.Count() ? attachments_[i] : nullptr;
    }
    std::int32_t GetAttachmentCount() const { return attachments_.Count(); }

    // Triangle strips, cached while kStripsValid is set.
    void BuildStrips();
    void DropStrips();
    bool StripsValid() const { return (flags & kStripsValid) != 0; }
    void InvalidateStrips() { flags &= ~kStripsValid; }
    // Builds them; the strip builder (null without a triangulation), the bit
    // position of its marks in a face's flags, and the mask that clears them.
    StripMaker* GetStrips(std::int32_t* shift, std::uint32_t* clearMask);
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

    // Element addition: the per-vertex arrays (those |exclusion| does not
    // name) get one copy of entry sources[i] per new vertex after the
    // first |oldCount|.
    void AddElems_(const DynArray<std::int32_t>& sources, std::int32_t oldCount,
                   std::uint32_t exclusion);
    // Rebuilds the per-vertex arrays: entry records[i]->index takes the old
    // entry sources[i], for present records.
    void ReorderElems(const DynArray<DuVert*>& records,
                      const DynArray<std::int32_t>& sources);
    // Builds the triangulation from vertex triples (three indices a face):
    // into an open |triang| with bow ties split, otherwise closed.
    void Triangulate(const DynArray<std::int32_t>& triples, DuTriang* triang);
    // Re-pairs the edges of a closed triangulation, leaving it open, and
    // extends the per-vertex arrays for split vertices.
    void FixTriang();
    void MarkFansClosed() {
        if (triang_) triang_->SetNoConnectivity(false);
    }
    bool HasOpenFans() const { return triang_ && !triang_->IsConnected(); }
    // Property copying (propcopy.h): the phase before this mesh's record
    // pools are built, and the phase after.
    void AttachPropsLike(DuTrans& source, const DynArray<DuFace*>& faces,
                         const DynArray<DuVert*>& verts, std::uint32_t copy,
                         std::uint32_t exclusion);
    void CopyPropsFrom(PropCopyContext& context);
    const StrStrHashTable* Properties() const { return properties_.get(); }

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
    // Only tested for emptiness: a mesh with line segments is no source of
    // property copying.
    DynArray<std::int32_t> lineSegments;

  private:
    // After a history setter moved from |before| to |after|.
    void Invalidate(std::int32_t before, std::int32_t after);
    void CoordsChanged() { flags &= ~(kBBoxValid | kCoordMark); }
    bool HasNormalData() const { return normals.Count() > 0 || creaseNorm_; }
    VirtHistory* History() const { return triang_ ? triang_->History() : nullptr; }

    BBox bbox_;
    std::unique_ptr<StrStrHashTable> properties_;
    MaybeOwned<StripMaker> strips_;
    DuAuxObject* aux_[2] = {nullptr, nullptr};
    DynArray<DuAttachment*> attachments_;
    std::unique_ptr<DynArray<CreaseCorners>> creaseCoords_;
    CTransform xform_;
    std::string name_;
    DuCreaseNorm* creaseNorm_ = nullptr;
    DuCreaseMat* creaseMat_ = nullptr;
    MaybeOwned<Snap> snap_;
    Ref<TxtInfo> texture_;
    MaybeOwned<DuMultiTxt> multiTxt_;
    DuTriang* triang_ = nullptr;
    bool triangOwned_ = false;
    MaybeOwned<MatRecord> objMaterial_;
};

}  // namespace zeb
