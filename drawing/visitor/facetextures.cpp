// Per-face texture ids of both texture sets.
#include "drawing/visitor/facetextures.h"

#include <algorithm>
#include <cassert>

// Both sets get the same length and nothing resizes them later, which is why GetFaceCount may ask
// set 0 alone.
TFaceTextures::TFaceTextures(std::uint32_t faceCount) {
    for (std::vector<TTextureId>& set : ids_) set.assign(faceCount, 0);
}

std::uint32_t TFaceTextures::GetFaceCount() const {
    return static_cast<std::uint32_t>(ids_[0].size());
}

TTextureId TFaceTextures::Get(std::uint32_t set, std::uint32_t face) const {
    assert(set < kTextureSetCount && "texture set out of range");
    // A face out of range is an ordinary question and is not asserted; LookUp relies on the 0 for
    // a shared face that does not exist.
    if (set >= kTextureSetCount || face >= GetFaceCount()) return 0;
    return ids_[set][face];
}

void TFaceTextures::Set(std::uint32_t set, std::uint32_t face, TTextureId id) {
    assert(set < kTextureSetCount && face < GetFaceCount() &&
           "texture set or face out of range");
    if (set >= kTextureSetCount || face >= GetFaceCount()) return;
    ids_[set][face] = id;
}

TTextureId TFaceTextures::LookUp(const TDrawHandler& handler, std::uint32_t face,
                                 std::int32_t sharedFace, bool shareTextures) const {
    const TTextureId own = Get(handler.TextureSetIndex(), face);
    // The sign is tested before the cast, which would turn -1 into 4294967295. Sharing goes one
    // step only: the shared face's own sharing is not followed.
    if (own != 0 || sharedFace < 0 || !shareTextures) return own;
    return Get(handler.TextureSetIndex(), static_cast<std::uint32_t>(sharedFace));
}

void TFaceTextures::GetOwnIds(const TDrawHandler& handler, std::uint32_t count,
                              TTextureId* ids) const {
    const std::uint32_t set = handler.TextureSetIndex();
    const std::uint32_t held =
        set < kTextureSetCount ? std::min(count, GetFaceCount()) : 0;
    // For an unknown set, held is 0 and ids_ is not indexed. With 3 faces and a count of 5, three
    // ids are copied and two zeros follow.
    if (held > 0) std::copy(ids_[set].begin(), ids_[set].begin() + held, ids);
    std::fill(ids + held, ids + count, TTextureId{0});
}

void TFaceTextures::Store(TDrawHandler& handler, std::uint32_t face, TPixels* image) {
    const std::uint32_t set = handler.TextureSetIndex();
    if (set >= kTextureSetCount || face >= GetFaceCount()) return;
    const TTextureId old = ids_[set][face];
    if (old != 0) handler.RemoveTexture(old);
    // Writing 0 for a null image keeps a second clearing from removing the old id again.
    ids_[set][face] = image != nullptr ? handler.AddTexture(image) : 0;
}
