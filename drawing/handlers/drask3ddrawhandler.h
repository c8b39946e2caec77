// TDrask3DDrawHandler: the draw handler of the 3D views. It owns the
// program-wide table of display textures (every display texture a primitive
// stores passes through AddTexture, which brings it to power-of-two sides of
// at most 1024) and the thinning that each face goes through before it
// reaches the software renderer.
#pragma once

#include <cstdint>
#include <memory>

#include "drawing/visitor/drawhandler.h"
#include "model/growarray.h"

class TPixels;

// The most vertices a face may have to be drawn.
inline constexpr std::uint32_t kMaxDrawnFaceVertices = 1024;
// The longest texture side the display table keeps.
inline constexpr long kMaxDisplayTextureSide = 1024;

class TDrask3DDrawHandler : public TDrawHandler {
  public:
    // A handler that serves as a texture store only.
    TDrask3DDrawHandler() = default;

    // Stores a power-of-two copy of |image| (not kept): unchanged when its
    // sides already are powers of two up to 1024, else each side brought down
    // to the largest power of two not above it nor above 1024, and answers its
    // id (the lowest free one, from 1). 0 when the image is null or the copy
    // cannot be had; a face with texture 0 is drawn untextured.
    TTextureId AddTexture(TPixels* image) override;
    // Deletes the texture |id| and frees its id; an id that holds nothing is
    // ignored.
    void RemoveTexture(TTextureId id) override;
    // A new copy of texture |id|, owned by the caller; null when |id| holds
    // nothing.
    std::unique_ptr<TPixels> CopyTexture(TTextureId id) override;
    // The stored texture |id| (owned by the table), or null.
    static const TPixels* Texture(TTextureId id);

    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }

    // Writes the vertices of |polygon| that do not lie within 1e-5 of the
    // line through their two neighbours in the face to |positions| (x, y, z)
    // and their texture coordinates (from |texture|, (0, 0) past its end or
    // without it) to |texCoords| (u, v), and answers how many were kept. Both
    // buffers hold kMaxDrawnFaceVertices entries; a larger face keeps nothing.
    static std::uint32_t ThinFace(const TPolygon3D& polygon,
                                  const TGrowArray<TVector2D>* texture, float* positions,
                                  float* texCoords);
};
