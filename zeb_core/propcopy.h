// Property copying between meshes: the copy context that pairs source and
// destination elements, and the item bits of its copy and exclusion words.
// A mesh made from faces of another takes over its properties in two
// phases: DuTrans::AttachPropsLike before the destination's record pools
// are built (attribute objects reserve their bytes), then
// DuTrans::CopyPropsFrom once the records exist.
#pragma once

#include <cstdint>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"

namespace zeb {

class DuTrans;

// Item bits. An item is handled when the source has it and its exclusion
// bit is clear, or when its copy bit is set.
namespace copyitem {
inline constexpr std::uint32_t kCoords = 0x1;
inline constexpr std::uint32_t kTxtCoords = 0x2;
inline constexpr std::uint32_t kColours = 0x4;
inline constexpr std::uint32_t kVertColourSlot = 0x8;
inline constexpr std::uint32_t kFaceColourSlot = 0x10;
inline constexpr std::uint32_t kObjMaterial = 0x20;
inline constexpr std::uint32_t kCreaseMat = 0x40;
inline constexpr std::uint32_t kCreaseNorm = 0x80;
inline constexpr std::uint32_t kNormals = 0x100;
inline constexpr std::uint32_t kMultiTxt = 0x200;
inline constexpr std::uint32_t kXForm = 0x400;
inline constexpr std::uint32_t kProperties = 0x800;
inline constexpr std::uint32_t kName = 0x1000;
inline constexpr std::uint32_t kSnap = 0x2000;
inline constexpr std::uint32_t kTexture = 0x4000;
inline constexpr std::uint32_t kSmoothIds = 0x40000;
inline constexpr std::uint32_t kHistory = 0x80000;
inline constexpr std::uint32_t kCreaseTextures = 0x100000;
inline constexpr std::uint32_t kMaterialParams = 0x200000;
inline constexpr std::uint32_t kAttachments = 0x400000;
// Copy word only: keep a crease material even where per-vertex texture
// coordinates would do, and merge no equal materials afterwards.
inline constexpr std::uint32_t kKeepCreaseMat = 0x40000000;
// Effective word: textures are cloned instead of shared.
inline constexpr std::uint32_t kCloneTextures = 0x80000000;
}  // namespace copyitem

class PropCopyContext {
  public:
    void Reset();
    // The copy word less the exclusion word.
    std::uint32_t Effective() const { return copy & ~exclusion; }
    // Whether an item the source has (|has|) is handled.
    bool Handles(bool has, std::uint32_t item) const {
        return (has && !(exclusion & item)) || (Effective() & item);
    }

    DuTrans* source = nullptr;
    DuTrans* destination = nullptr;
    DynArray<DuFace*> sourceFaces;
    // By source face index: the copy of that face.
    DynArray<DuFace*> destFaces;
    DynArray<DuVert*> sourceVerts;
    DynArray<DuVert*> destVerts;
    // For each destination vertex: the source vertex index it copies.
    DynArray<std::int32_t> sourceVertIndices;
    std::uint32_t copy = 0;
    std::uint32_t exclusion = 0;
};

// Gives the present records the indices count - 1, count - 2, ... in list
// order when they are not so numbered already, and rebuilds the mesh's
// per-vertex arrays in that order. |mark| is not used (0).
void RemoveUnattachedVerts(DuTrans& mesh, std::uint32_t mark);

}  // namespace zeb
