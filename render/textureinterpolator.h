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
    // DrawLitTexturedPolygon of a polygon of more than three corners, piece
    // by piece (kept out of the triangles' way).
    __attribute__((noinline)) void DrawLitTexturedPieces(const float* positions,
                                                         const float* lights,
                                                         const float* texCoords,
                                                         const std::uint32_t* indices,
                                                         const std::uint32_t* texIndices,
                                                         std::uint32_t count);
    // Shared set-up of the textured polygons; |lights| may be null.
    void DrawTexturedPiece(const float* positions, const float* lights,
                           const float* texCoords, const std::uint32_t* indices,
                           const std::uint32_t* texIndices, std::uint32_t count);

    // DrawTexturedPiece with the set-up one value at a time.
    void DrawPlainPiece(const float* positions, const float* lights,
                        const float* texCoords, const std::uint32_t* indices,
                        const std::uint32_t* texIndices, std::uint32_t count);
    // The shared set-up of DrawTexturedPiece one value at a time: the first
    // triangle's depth, the edge table, the affine switch for small pieces
    // (perspectiveCorrection cleared) and the light and coordinate
    // gradients; returns the kept edges, 0 for a rejected piece.
    std::uint32_t SetUpTexturedPiece(const float* positions, const float* lights,
                                     const float* texCoords, const std::uint32_t* indices,
                                     const std::uint32_t* texIndices,
                                     std::uint32_t count);
    // DrawTexturedPiece of a triangle with its set-up in vector lanes, the
    // same to the bit, and an affine one filled straight from them; a
    // triangle it cannot take (values that are not finite) goes to
    // DrawPlainPiece. The perspective switch is left as it was.
    void DrawTriangleLanes(const float* positions, const float* lights,
                           const float* texCoords, const std::uint32_t* indices,
                           const std::uint32_t* texIndices);
    // Whether DrawTriangleLanes may run: the processor has the lanes and the
    // plain set-up is not asked for.
    static bool TriangleLanesUsable();

    // Fills the affine face whose edge table (|edgeCount| kept edges) and
    // gradients are set with the class's own textured fill, every span in
    // eight-pixel lanes straight from the gradients; false, drawing nothing,
    // where that fill cannot take it (the caller then walks the edges).
    bool FillAffineFace(std::uint32_t edgeCount);

    // An affine face's quantities for the lanes: depth (bias included), u',
    // v' and the three lights, each at pixel (0, 0) with its steps per pixel
    // and per row, quantity q in lane q (the last two lanes unused).
    struct AffineQuantities {
        alignas(32) std::uint32_t origin[8], dx[8], dy[8];
    };
    // Whether the lanes of FillAffineFace can fill this interpolator's faces.
    bool AffineLanesFit() const;
    // Fills the affine face of |edgeCount| kept edges (at least 2) with the
    // quantities |q| in lanes; AffineLanesFit holds.
    void FillAffineLanes(const AffineQuantities& q, std::uint32_t edgeCount);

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
