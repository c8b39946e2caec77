// The textured polygon interpolators: the unlit texture of the textured
// model view and the texture modulated by three light channels, with
// perspective-correct spans in blocks of 16 pixels (texturefills.cpp).
//
// Texture coordinates arrive as one quarter of texture space (0..0.25 spans
// the texture once); the gradients are scaled by width - 1 and height - 1,
// so an 11.21 coordinate u' holds the texel column with 19 fraction bits
// and the column is ((u' + 2^18) >> 19) AND (width - 1): nearest texel,
// repeating. Textures must have power-of-two sides.
#pragma once

#include <cstdint>

#include "render/interpolator.h"

// Texture modulated by three interpolated light channels.
class TDraskLitTextureInterpolator : public TDraskGouraudInterpolator {
  public:
    void SelectSpanRoutine() override;
    std::int32_t FillEdgePair(std::uint32_t edgeA, std::uint32_t edgeB,
                              std::int32_t firstRow, std::int32_t endRow) override;

    // Stores |texture| (or null) with its masks and scales. Returns false and
    // clears the texture when its sides are not powers of two.
    bool SetInterpolatorTexture(const TPixelBufferInfo* texture);

    // Positions and light colours through |indices|, texture coordinates
    // (float pairs) through |texIndices| when given, else through |indices|.
    void DrawLitTexturedPolygon(const float* positions, const float* lights,
                                const float* texCoords, const std::uint32_t* indices,
                                const std::uint32_t* texIndices, std::uint32_t count);
    void DrawLitTexturedFan(const float* positions, const float* lights,
                            const float* texCoords, const std::uint32_t* indices,
                            const std::uint32_t* texIndices, std::uint32_t count);

  protected:
    // Shared set-up of the textured polygons; |lights| may be null.
    void DrawTexturedPiece(const float* positions, const float* lights,
                           const float* texCoords, const std::uint32_t* indices,
                           const std::uint32_t* texIndices, std::uint32_t count);

    // Fills the affine face whose edge table (|edgeCount| kept edges) and
    // gradients are set with the class's own textured fill, every span in
    // eight-pixel lanes straight from the gradients; false, drawing nothing,
    // where that fill cannot take it (the caller then walks the edges).
    bool FillAffineFace(std::uint32_t edgeCount);

    // Which textured fill FillAffineFace stands in for; none where a class
    // fills its spans its own way.
    enum class eAffineFill : std::uint8_t { kNone, kLit, kUnlit };
    eAffineFill affineFill_ = eAffineFill::kLit;
};

// The unlit texture: the path of the textured model view.
class TDraskTextureInterpolator : public TDraskLitTextureInterpolator {
  public:
    TDraskTextureInterpolator() { affineFill_ = eAffineFill::kUnlit; }
    void SelectSpanRoutine() override;
    std::int32_t FillEdgePair(std::uint32_t edgeA, std::uint32_t edgeB,
                              std::int32_t firstRow, std::int32_t endRow) override;

    void DrawTexturedPolygon(const float* positions, const float* texCoords,
                             const std::uint32_t* indices,
                             const std::uint32_t* texIndices, std::uint32_t count);
    void DrawTexturedFan(const float* positions, const float* texCoords,
                         const std::uint32_t* indices, const std::uint32_t* texIndices,
                         std::uint32_t count);
};

// The 32-bit textured fill the textured classes install as their routine:
// the nearest texel copied where it passes the depth test. Draws nothing
// (and only advances the edges) without a 32-bit output and a depth buffer.
std::int32_t FillTexturedEdgePair32(TDraskFlatInterpolator& it, std::uint32_t edgeA,
                                    std::uint32_t edgeB, std::int32_t firstRow,
                                    std::int32_t endRow);
