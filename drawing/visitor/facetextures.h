// TFaceTextures, a primitive's texture ids per face in both texture sets
// (0 display, 1 export), and the two ways a primitive uses them with a draw
// handler: the look-up of the id a face reports to the handler, and storing a
// face's texture through the handler's store.
//
//   set 0: [ id(face 0) id(face 1) ... ]   read/written for handlers whose
//   set 1: [ id(face 0) id(face 1) ... ]   TextureSetIndex names the set
//
// Ids are the handlers' own and are kept unchanged; 0 is "no texture".
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "drawing/visitor/drawhandler.h"

class TFaceTextures {
  public:
    // |faceCount| faces without textures in either set.
    explicit TFaceTextures(std::uint32_t faceCount = 0);

    std::uint32_t GetFaceCount() const;
    // The id stored for |face| in |set|; 0 for a face or set out of range.
    TTextureId Get(std::uint32_t set, std::uint32_t face) const;
    // Stores |id| for |face| in |set| as it is; out of range does nothing.
    void Set(std::uint32_t set, std::uint32_t face, TTextureId id);

    // The id |face| reports to |handler|: its own in the handler's set, or,
    // when it has none and |shareTextures| is on, that of |sharedFace| (the
    // face whose texture it shares; -1 for none).
    TTextureId LookUp(const TDrawHandler& handler, std::uint32_t face,
                      std::int32_t sharedFace, bool shareTextures) const;
    // The own ids of faces 0 .. |count| - 1 in the handler's set into |ids|
    // (0 for faces out of range).
    void GetOwnIds(const TDrawHandler& handler, std::uint32_t count,
                   TTextureId* ids) const;
    // Gives |face| the texture |image| (null: none) in the handler's set: an
    // id held before is removed from the handler first, then the handler's
    // AddTexture issues the new one. The caller records the change.
    void Store(TDrawHandler& handler, std::uint32_t face, TPixels* image);

  private:
    std::array<std::vector<TTextureId>, kTextureSetCount> ids_;
};
