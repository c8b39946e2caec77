// The polygon interpolators of the 3D renderer: scan converters that take a
// convex polygon already projected to the screen, build its edge table,
// compute the screen-space gradients of depth, colour, intensity and texture
// coordinates, and walk it from its top row to its bottom row, handing each
// stretch of rows between one left and one right edge to an edge-pair fill
// routine that writes the pixels (spanfills.h, texturefills.h).
//
//   class tree (one field layout, kept in the base)
//
//   TDraskFlatInterpolator            flat colour, the edge table and walk
//     +- TDraskHitInterpolator        records the first visible pixel
//     +- TDraskRampInterpolator       one intensity through a colour ramp
//     |    +- TDraskTintInterpolator  one intensity in three tint bands
//     +- TDraskGouraudInterpolator    three colour channels (or u, v, light)
//          +- TDraskLitTextureInterpolator   texture x three light channels
//          +- TDraskTextureInterpolator      the texel itself
//               +- TDraskSphereMapInterpolator (spheremap.h)
//
// Fixed-point formats: edge x and slopes 20.12, depth 5.27, colours,
// intensities and texture coordinates 11.21; every per-pixel sum is 32-bit
// two's-complement arithmetic that wraps.
#pragma once

#include <algorithm>
#include <cstdint>

#include "render/draskarray.h"
#include "render/fixedpoint.h"
#include "render/pixelbufferinfo.h"

class TDraskFlatInterpolator;

// An edge-pair fill: fills rows |firstRow| <= y < |endRow| between edges
// |edgeA| and |edgeB| of |it|'s edge table, leaves the advanced edge x values
// in the table and returns the row reached.
using TDraskFillRoutine = std::int32_t (*)(TDraskFlatInterpolator& it,
                                           std::uint32_t edgeA, std::uint32_t edgeB,
                                           std::int32_t firstRow, std::int32_t endRow);

// Edges the edge table holds; longer polygons are drawn as fans of pieces.
inline constexpr std::uint32_t kDraskMaxEdges = 64;

// Attribute slots of the interpolators. The three-channel forms use slots
// 0..2 (red, green, blue; or u, v and light for the textured Gouraud fill),
// the intensity forms slot 0, the textured forms slots 3 and 4 for u', v'.
inline constexpr int kDraskAttrC0 = 0;
inline constexpr int kDraskAttrC1 = 1;
inline constexpr int kDraskAttrC2 = 2;
inline constexpr int kDraskAttrU = 3;
inline constexpr int kDraskAttrV = 4;
inline constexpr int kDraskAttrCount = 5;

// Polygons under this size on both axes are drawn affine.
inline constexpr float kDraskPerspectiveThreshold = 16.0f;

// The first visible pixel of one filled trapezoid of a hit-tested polygon.
struct TDraskHitRecord {
    std::uint32_t id1 = 0;
    std::uint32_t id2 = 0;
    std::int32_t depth = 0;  // 5.27, bias included
    bool operator==(const TDraskHitRecord&) const = default;
};

// The base interpolator: flat-coloured polygons. Settings are plain fields
// the renderer and the raster objects write directly; the owner calls
// SelectSpanRoutine after changing output, depth buffer, alpha, texture or
// colour table.
class TDraskFlatInterpolator {
  public:
    TDraskFlatInterpolator();
    virtual ~TDraskFlatInterpolator() = default;

    // Stores the fill routine that fits the current settings.
    virtual void SelectSpanRoutine();

    // Fills the polygon of |count| vertices |indices| into |positions| (x, y,
    // depth triples) in |colour|, already in the output's pixel format. The
    // depth gradients come from the first three vertices, the depth reference
    // from the first kept edge. Polygons over kDraskMaxEdges vertices are
    // drawn as a fan of pieces that share the first vertex.
    void DrawFlatPolygon(const float* positions, const std::uint32_t* indices,
                         std::uint32_t count, std::uint32_t colour);

    // The class's own edge-pair fill, used by WalkEdges; the base draws
    // nothing and returns |endRow|.
    virtual std::int32_t FillEdgePair(std::uint32_t edgeA, std::uint32_t edgeB,
                                      std::int32_t firstRow, std::int32_t endRow);

    // Walks the built edge table from |topRow| to |bottomRow|, starting at
    // |topEdge|, through FillEdgePair. |bottomEdge| is not used.
    void WalkEdges(std::int32_t topRow, std::int32_t bottomRow, std::uint32_t topEdge,
                   std::uint32_t bottomEdge, std::uint32_t edgeCount);

    // --- settings ---
    TDraskFillRoutine fillRoutine = nullptr;
    std::int32_t clipLeft = 0, clipTop = 0, clipRight = 0,
                 clipBottom = 0;  // right, bottom exclusive
    TPixelBufferInfo output;
    std::int32_t* depthBuffer = nullptr;         // output-sized, rows of width x 4 bytes
    const std::uint32_t* colourTable = nullptr;  // Gouraud gradient fills: 512 colours
    std::int32_t depthBias = 0;                  // 5.27
    std::int32_t alpha = 256;                    // 256 opaque, else alpha/256 over old
    const std::uint32_t* ramp32 = nullptr;       // 512 32-bit pixels of a ramp
    const std::uint16_t* ramp16 = nullptr;       // the same ramp as 16-bit pixels
    std::uint32_t tint[3] = {0, 0, 0};           // dark, base, highlight (output format)
    std::uint32_t hitIds[2] = {0, 0};
    std::uint8_t perspectiveCorrection = 1;
    const TPixelBufferInfo* texture = nullptr;
    std::uint32_t textureXMask = 0, textureYMask = 0;    // textured: width-1, height-1
    std::uint32_t textureXShift = 0, textureYShift = 0;  // Gouraud: log2 of the sides
    float textureXScale = 0.0f, textureYScale = 0.0f;

    // --- per-polygon state, rebuilt by every Draw operation ---
    std::int32_t topRow = 0, bottomRow = 0;
    std::uint32_t topEdge = 0, bottomEdge = 0;
    std::int32_t edgeX[kDraskMaxEdges] = {};      // 20.12 at the next row's centre
    std::int32_t edgeSlope[kDraskMaxEdges] = {};  // 20.12 per row
    std::int32_t edgeFirstRow[kDraskMaxEdges] = {};
    std::int32_t edgeEndRow[kDraskMaxEdges] = {};
    std::uint32_t colour = 0;  // flat colour; gradient kind for the gradient tables
    std::int32_t referenceX = 0, referenceY = 0;
    std::int32_t depthAtReference = 0;   // 5.27
    std::int32_t depthGradient[2] = {};  // 5.27 per pixel in x, per row in y
    float depthGradientFloat[2] = {};
    float depthAtReferenceFloat = 0.0f;
    std::int32_t attributeStart[kDraskAttrCount] = {};  // 11.21 at the reference
    std::int32_t attributeGradient[kDraskAttrCount][2] = {};
    float attributeStartFloat[kDraskAttrCount] = {};
    float attributeGradientFloat[kDraskAttrCount][2] = {};

  protected:
    // One vertex of the polygon being set up.
    struct Vertex {
        double x, y, z;
    };

    // Builds the edge table of |count| vertices (at most kDraskMaxEdges) and
    // the row range; returns the number of kept edges, or 0 when the polygon
    // is rejected. With |flatReference| the first kept edge sets the depth
    // reference (DrawFlatPolygon's rule).
    std::uint32_t BuildEdgeTable(const float* positions, const std::uint32_t* indices,
                                 std::uint32_t count, bool flatReference);

    // Stores kept edge |kept| (x at its first row's centre and slope, 20.12;
    // its first and end rows) and moves the polygon's top and bottom rows
    // and edges to take it in.
    void KeepEdge(std::uint32_t kept, std::int32_t x, std::int32_t slope,
                  std::int32_t first, std::int32_t end) {
        edgeSlope[kept] = slope;
        edgeX[kept] = x;
        edgeFirstRow[kept] = first;
        edgeEndRow[kept] = end;
        if (kept == 0 || first < topRow) {
            topRow = first;
            topEdge = kept;
        }
        if (kept == 0 || end > bottomRow) {
            bottomRow = end;
            bottomEdge = kept;
        }
    }

    // Depth gradients, and the depth at the reference pixel unless the edge
    // table sets it, from the first three vertices.
    void SetDepthGradients(const Vertex& p0, const Vertex& p1, const Vertex& p2,
                           bool setStart);

    // The gradients and reference value of attribute |slot| given at p0..p2.
    void SetAttribute(int slot, const Vertex& p0, const Vertex& p1, const Vertex& p2,
                      double a0, double a1, double a2, double scale = 1.0);

    // The walk through the stored fill routine (null: nothing is drawn).
    void WalkThroughRoutine(std::uint32_t edgeCount);

    // The walk shared by WalkThroughRoutine and WalkEdges.
    template <class Fill>
    void Walk(std::int32_t top, std::int32_t bottom, std::uint32_t first,
              std::uint32_t edgeCount, Fill&& fill);

    // Stores |texture| when it is null or has power-of-two sides (up to
    // 2^24); otherwise clears it and returns false.
    bool BindTexture(const TPixelBufferInfo* texture);

    // Reads vertex |index| of |positions|.
    static Vertex VertexAt(const float* positions, std::uint32_t index);

    // The first three vertices of |indices|; sets the reference pixel to the
    // rounded first one and the depth gradients and start from all three.
    struct Triangle {
        Vertex p[3];
    };
    Triangle SetUpTriangle(const float* positions, const std::uint32_t* indices);

    // Draws |count| indices piece by piece: sets up the first triangle of
    // each piece, lets |setAttributes|(triangle, pieceIndices) add its
    // attributes, builds the edge table and walks it through WalkEdges
    // (|walkEdges|) or the stored fill routine.
    template <class SetAttributes>
    void DrawShadedPieces(const float* positions, const std::uint32_t* indices,
                          std::uint32_t count, bool walkEdges,
                          SetAttributes&& setAttributes) {
        ForEachPiece(
            indices, nullptr, count,
            [&](const std::uint32_t* idx, const std::uint32_t*, std::uint32_t n) {
                if (n < 3) return;
                setAttributes(SetUpTriangle(positions, idx), idx);
                const std::uint32_t edges = BuildEdgeTable(positions, idx, n, false);
                if (!edges) return;
                if (walkEdges) {
                    WalkEdges(topRow, bottomRow, topEdge, bottomEdge, edges);
                } else {
                    WalkThroughRoutine(edges);
                }
            });
    }

    // Calls |draw|(triangle) for (i0, i1, i2), then (i0, ik-1, ik), k >= 3.
    template <class Draw>
    static void ForEachFanTriangle(const std::uint32_t* indices, std::uint32_t count,
                                   Draw&& draw) {
        for (std::uint32_t k = 2; k < count; ++k) {
            const std::uint32_t tri[3] = {indices[0], indices[k - 1], indices[k]};
            draw(tri);
        }
    }

    // Splits |count| indices into pieces of at most kDraskMaxEdges vertices
    // sharing the first one and calls |draw|(pieceIndices, pieceTexIndices,
    // pieceCount) for each; |texIndices| may be null.
    template <class Draw>
    static void ForEachPiece(const std::uint32_t* indices,
                             const std::uint32_t* texIndices, std::uint32_t count,
                             Draw&& draw);

    // Inverse of the doubled area of the current first triangle, 0 when it is
    // degenerate.
    double gradientInverse_ = 0.0;

  private:
    void DrawFlatPiece(const float* positions, const std::uint32_t* indices,
                       std::uint32_t count);
};

// Defined here so that the set-ups of every fill inline it.
inline void TDraskFlatInterpolator::SetAttribute(int slot, const Vertex& p0,
                                                 const Vertex& p1, const Vertex& p2,
                                                 double a0, double a1, double a2,
                                                 double scale) {
    const double dadx = ((a1 - a2) * (p0.y - p2.y) - (p1.y - p2.y) * (a0 - a2)) *
                        gradientInverse_ * scale;
    const double dady = -((a1 - a2) * (p0.x - p2.x) - (p1.x - p2.x) * (a0 - a2)) *
                        gradientInverse_ * scale;
    const double start =
        a0 * scale + (referenceX + 0.5 - p0.x) * dadx + (referenceY + 0.5 - p0.y) * dady;
    attributeGradientFloat[slot][0] = static_cast<float>(dadx);
    attributeGradientFloat[slot][1] = static_cast<float>(dady);
    attributeStartFloat[slot] = static_cast<float>(start);
    attributeGradient[slot][0] = drask::To11_21(dadx);
    attributeGradient[slot][1] = drask::To11_21(dady);
    attributeStart[slot] = drask::To11_21(start);
}

// Records hits instead of drawing: one TDraskHitRecord per filled trapezoid
// in which a pixel passes the depth test (or, without a depth buffer, per
// trapezoid with a non-empty span). Records the array cannot take are
// dropped.
class TDraskHitInterpolator : public TDraskFlatInterpolator {
  public:
    // The record array grows in steps of 32 records.
    TDraskHitInterpolator();
    ~TDraskHitInterpolator() override;
    TDraskHitInterpolator(const TDraskHitInterpolator&) = delete;
    TDraskHitInterpolator& operator=(const TDraskHitInterpolator&) = delete;
    void SelectSpanRoutine() override;

    // Appends |record| unless the array cannot grow.
    void AppendHit(const TDraskHitRecord& record);

    TDraskArray<TDraskHitRecord> hits;
};

// Three-channel polygons: Gouraud colour, the gradient tables, and (raster
// mode 5) a texture addressed by u, v with one light level.
class TDraskGouraudInterpolator : public TDraskFlatInterpolator {
  public:
    void SelectSpanRoutine() override;

    // Fills the polygon with the three channels |attributes| (float triples
    // per vertex, 12-byte stride) interpolated; the reference is the rounded
    // first vertex; the stored fill routine draws.
    virtual void DrawShadedPolygon(const float* positions, const float* attributes,
                                   const std::uint32_t* indices, std::uint32_t count);
    // DrawShadedPolygon on (i0, i1, i2), then on (i0, ik-1, ik) for k >= 3.
    void DrawShadedFan(const float* positions, const float* attributes,
                       const std::uint32_t* indices, std::uint32_t count);

    // The textured fill's texture (raster mode 5: attributes u, v, light), or
    // null. Returns false and clears the texture when its sides are not
    // powers of two.
    bool SetGouraudTexture(const TPixelBufferInfo* texture);
};

// One-intensity polygons through a 512-entry ramp (ramp32 / ramp16).
class TDraskRampInterpolator : public TDraskFlatInterpolator {
  public:
    void SelectSpanRoutine() override;
    std::int32_t FillEdgePair(std::uint32_t edgeA, std::uint32_t edgeB,
                              std::int32_t firstRow, std::int32_t endRow) override;

    // Fills the polygon with one intensity per vertex (|intensities|, one
    // float each) interpolated, through FillEdgePair.
    void DrawShadedPolygon(const float* positions, const float* intensities,
                           const std::uint32_t* indices, std::uint32_t count);
    void DrawShadedFan(const float* positions, const float* intensities,
                       const std::uint32_t* indices, std::uint32_t count);
};

// One-intensity polygons in three tint bands (tint[0..2], then white);
// depth-tested only: without a depth buffer nothing is drawn.
class TDraskTintInterpolator : public TDraskRampInterpolator {
  public:
    std::int32_t FillEdgePair(std::uint32_t edgeA, std::uint32_t edgeB,
                              std::int32_t firstRow, std::int32_t endRow) override;
};

// --- templates of the walk ---

template <class Draw>
void TDraskFlatInterpolator::ForEachPiece(const std::uint32_t* indices,
                                          const std::uint32_t* texIndices,
                                          std::uint32_t count, Draw&& draw) {
    if (count <= kDraskMaxEdges) {
        draw(indices, texIndices, count);
        return;
    }
    // A convex polygon split into convex pieces of at most kDraskMaxEdges
    // vertices, all sharing the first vertex: (0, s, s+1, ..., s+62).
    std::uint32_t piece[kDraskMaxEdges];
    std::uint32_t texPiece[kDraskMaxEdges];
    for (std::uint32_t start = 1; start + 1 < count; start += kDraskMaxEdges - 2) {
        const std::uint32_t n = std::min(kDraskMaxEdges - 1, count - start);
        piece[0] = indices[0];
        std::copy(indices + start, indices + start + n, piece + 1);
        if (texIndices) {
            texPiece[0] = texIndices[0];
            std::copy(texIndices + start, texIndices + start + n, texPiece + 1);
        }
        draw(piece, texIndices ? texPiece : nullptr, n + 1);
    }
}

template <class Fill>
void TDraskFlatInterpolator::Walk(std::int32_t top, std::int32_t bottom,
                                  std::uint32_t first, std::uint32_t edgeCount,
                                  Fill&& fill) {
    if (edgeCount == 2) {
        fill(0u, 1u, top, bottom);
        return;
    }
    const std::uint32_t last = edgeCount - 1;
    auto next = [last](std::uint32_t e) { return e == last ? 0u : e + 1; };
    auto previous = [last](std::uint32_t e) { return e == 0 ? last : e - 1; };
    std::uint32_t a = first;
    std::uint32_t b = next(a);
    bool forward = true;
    if (edgeFirstRow[b] != top) {
        b = previous(a);
        forward = false;
    }
    std::int32_t y = fill(a, b, top, std::min(edgeEndRow[a], edgeEndRow[b]));
    // A convex polygon needs one step per edge; the bound keeps a bent or
    // self-crossing polygon from walking for ever.
    for (std::uint32_t steps = 0; y < bottom && steps < 2 * edgeCount; ++steps) {
        if (edgeEndRow[a] < edgeEndRow[b]) {
            a = forward ? previous(a) : next(a);
        } else {
            b = forward ? next(b) : previous(b);
        }
        y = fill(a, b, y, std::min(edgeEndRow[a], edgeEndRow[b]));
    }
}

// True when |n| is a nonzero power of two.
inline bool DraskIsPowerOfTwo(std::uint32_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}
