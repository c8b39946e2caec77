// Several textures on one mesh: `DuMultiTxt` gives every face a texture id
// into its list of textures and every vertex texture coordinates in those
// textures. A vertex on the border between two textures carries two
// coordinates: the secondary one for the faces of its own texture (its
// vertex texture id), the primary one for every other face.
#pragma once

#include <cstdint>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/quaternion.h"
#include "zeb_core/refobj.h"
#include "zeb_core/txtinfo.h"

namespace zeb {

class DuTrans;
class PropCopyContext;

class DuMultiTxt {
  public:
    explicit DuMultiTxt(DuTriang* owner = nullptr) : triang(owner) {}
    ~DuMultiTxt() = default;
    DuMultiTxt(const DuMultiTxt&) = delete;
    DuMultiTxt& operator=(const DuMultiTxt&) = delete;

    // Takes |triang| when it has none, and reserves the two slots in its
    // records; before the record pools are built.
    void Attach(DuTriang* triang);
    // The new texture's id.
    std::int32_t AddTxtInfo(const Ref<TxtInfo>& texture);

    std::int32_t FaceTexId(DuFace* face) const;
    void SetFaceTexId(DuFace* face, std::int32_t id) const;
    std::int32_t VertTexId(DuVert* vert) const;
    void SetVertTexId(DuVert* vert, std::int32_t id) const;

    // By vertex index: the texture of a present face at the vertex whose
    // id differs from the vertex's own, -1 where none.
    void GetFaceTexIds(DynArray<std::int32_t>& out) const;
    // Faces per texture id + 1 among those whose flags share no bit with
    // |faceMask|; returns their number.
    std::int32_t CountFacesPerTexture(DynArray<std::int32_t>& counts,
                                      std::uint32_t faceMask) const;
    // Those faces grouped by texture id (-1, 0, 1, ...), each group in
    // reverse list order; groupStarts[id + 1] is where a group begins.
    DynArray<DuFace*>& GroupFacesByTexture(std::uint32_t faceMask);
    // The secondary coordinates cut to the highest present vertex with a
    // texture id.
    void TrimSecondary();
    // Whether the present faces of |faces| all carry one texture id.
    bool HasSingleTexture(const DynArray<DuFace*>& faces) const;
    // The multi-texture part of property copying.
    void CopyFrom(PropCopyContext& context);

    static bool NoAttachments(DuTrans* const* meshes, std::int32_t count);

    DynArray<Ref<TxtInfo>> textures;
    std::int32_t vertTexSlot = 0;
    std::int32_t faceTexSlot = 0;
    DynArray<FPoint> primary;
    DynArray<FPoint> secondary;
    DuTriang* triang = nullptr;
    DynArray<std::int32_t> faceCounts;
    DynArray<std::int32_t> groupStarts;
    DynArray<DuFace*> groupedFaces;
};

}  // namespace zeb
