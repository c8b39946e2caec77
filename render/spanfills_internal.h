// The row loop every edge-pair fill shares, pixel addressing, and the
// routine choosers the interpolators' SelectSpanRoutine calls. Internal to
// the rasterizers: callers use interpolator.h.
#pragma once

#include <cstdint>
#include <utility>

#include "render/interpolator.h"
#include "render/spanfills.h"

namespace drask {

// Row |y| of |info| as |Pixel| pointers, the row step rounded down to a
// multiple of the pixel size.
template <class Pixel>
inline Pixel* RowOf(const TPixelBufferInfo& info, std::int32_t y) {
    constexpr std::int32_t size = sizeof(Pixel);
    std::int32_t step = info.rowStep;
    step -= ((step % size) + size) % size;
    const std::uintptr_t at =
        reinterpret_cast<std::uintptr_t>(info.firstRow) +
        static_cast<std::uintptr_t>(static_cast<std::intptr_t>(step) *
                                    static_cast<std::intptr_t>(y));
    return reinterpret_cast<Pixel*>(at);
}

// Depth-buffer row |y|: rows of output width x 4 bytes, top row first.
inline std::int32_t* DepthRowOf(const TDraskFlatInterpolator& it, std::int32_t y) {
    return it.depthBuffer + static_cast<std::size_t>(y) * it.output.width;
}

// The value of a per-pixel quantity at (x, y) from its reference value and
// its gradients, in wrapping 32-bit arithmetic.
inline std::uint32_t StartAt(std::int32_t start, const std::int32_t gradient[2],
                             std::int32_t x, std::int32_t y, std::int32_t refX,
                             std::int32_t refY) {
    return static_cast<std::uint32_t>(start) +
           static_cast<std::uint32_t>(y - refY) *
               static_cast<std::uint32_t>(gradient[1]) +
           static_cast<std::uint32_t>(x - refX) * static_cast<std::uint32_t>(gradient[0]);
}

// The biased depth of pixel (x, y).
inline std::uint32_t DepthAt(const TDraskFlatInterpolator& it, std::int32_t x,
                             std::int32_t y) {
    return StartAt(it.depthAtReference, it.depthGradient, x, y, it.referenceX,
                   it.referenceY) +
           static_cast<std::uint32_t>(it.depthBias);
}

// Attribute |slot| at pixel (x, y).
inline std::uint32_t AttributeAt(const TDraskFlatInterpolator& it, int slot,
                                 std::int32_t x, std::int32_t y) {
    return StartAt(it.attributeStart[slot], it.attributeGradient[slot], x, y,
                   it.referenceX, it.referenceY);
}

// Three 11.21 attributes (slots 0..2) along a span.
struct Attributes3 {
    std::uint32_t c[3];
    void Init(const TDraskFlatInterpolator& it, std::int32_t x, std::int32_t y) {
        for (int k = 0; k < 3; ++k) c[k] = AttributeAt(it, k, x, y);
    }
    void Step(const TDraskFlatInterpolator& it) {
        for (int k = 0; k < 3; ++k)
            c[k] += static_cast<std::uint32_t>(it.attributeGradient[k][0]);
    }
};

// The two edges of one stretch of rows, the left one first, with their x
// values (20.12) at the current row and their slopes.
struct EdgePair {
    std::uint32_t a, b;
    std::uint32_t xLeft, xRight, slopeLeft, slopeRight;
    EdgePair(const TDraskFlatInterpolator& it, std::uint32_t edgeA, std::uint32_t edgeB)
        : a(edgeA), b(edgeB) {
        if (it.edgeX[a] > it.edgeX[b] ||
            (it.edgeX[a] == it.edgeX[b] && it.edgeSlope[a] > it.edgeSlope[b])) {
            std::swap(a, b);
        }
        xLeft = static_cast<std::uint32_t>(it.edgeX[a]);
        xRight = static_cast<std::uint32_t>(it.edgeX[b]);
        slopeLeft = static_cast<std::uint32_t>(it.edgeSlope[a]);
        slopeRight = static_cast<std::uint32_t>(it.edgeSlope[b]);
    }
    // The current row's rounded ends clipped to the clip columns; true when
    // they leave pixels |xl| .. |xr| - 1.
    bool Span(const TDraskFlatInterpolator& it, std::int32_t& xl,
              std::int32_t& xr) const {
        xl = static_cast<std::int32_t>(xLeft + 2048u) >> 12;
        xr = static_cast<std::int32_t>(xRight + 2048u) >> 12;
        if (xl < it.clipLeft) xl = it.clipLeft;
        if (xr > it.clipRight) xr = it.clipRight;
        return xl < xr;
    }
    void Step() {
        xLeft += slopeLeft;
        xRight += slopeRight;
    }
    // Stores the advanced x values in the edge table.
    void Store(TDraskFlatInterpolator& it) const {
        it.edgeX[a] = static_cast<std::int32_t>(xLeft);
        it.edgeX[b] = static_cast<std::int32_t>(xRight);
    }
};

// The shared row loop: orders the two edges, and for every row y in
// [firstRow, endRow) calls |span|(y, xl, xr) when the rounded, clipped ends
// leave pixels xl .. xr-1; then stores the advanced edge x values.
template <class Span>
inline std::int32_t RowLoop(TDraskFlatInterpolator& it, std::uint32_t a, std::uint32_t b,
                            std::int32_t firstRow, std::int32_t endRow, Span&& span) {
    if (firstRow >= endRow) return endRow;
    EdgePair edges(it, a, b);
    for (std::int32_t y = firstRow; y < endRow; ++y) {
        std::int32_t xl, xr;
        if (edges.Span(it, xl, xr)) span(y, xl, xr);
        edges.Step();
    }
    edges.Store(it);
    return endRow;
}

// The pixel loop of every shaded fill. For each row |shader|.Row(y, xl, xr)
// gives a row shader whose Shade(old, x) returns the new pixel and whose
// Step() advances its quantities by one pixel. Tested forms write a pixel
// only where the stored depth is below its biased depth, and store it.
template <class Pixel, bool Tested, class Shader>
std::int32_t ShadedFill(TDraskFlatInterpolator& it, std::uint32_t a, std::uint32_t b,
                        std::int32_t firstRow, std::int32_t endRow,
                        const Shader& shader) {
    return RowLoop(it, a, b, firstRow, endRow,
                   [&](std::int32_t y, std::int32_t xl, std::int32_t xr) {
                       Pixel* row = RowOf<Pixel>(it.output, y);
                       auto s = shader.Row(y, xl, xr);
                       if constexpr (Tested) {
                           std::int32_t* zrow = DepthRowOf(it, y);
                           std::uint32_t z = DepthAt(it, xl, y);
                           const std::uint32_t dz =
                               static_cast<std::uint32_t>(it.depthGradient[0]);
                           for (std::int32_t x = xl; x < xr; ++x) {
                               if (zrow[x] < static_cast<std::int32_t>(z)) {
                                   zrow[x] = static_cast<std::int32_t>(z);
                                   row[x] = static_cast<Pixel>(s.Shade(row[x], x));
                               }
                               z += dz;
                               s.Step();
                           }
                       } else {
                           for (std::int32_t x = xl; x < xr; ++x) {
                               row[x] = static_cast<Pixel>(s.Shade(row[x], x));
                               s.Step();
                           }
                       }
                   });
}

enum class Blend { kOpaque, kGeneral, kHalve };

// Combines a computed pixel with the old one by the interpolator's alpha.
template <class Pixel, Blend kBlend>
struct Combiner {
    std::uint32_t alpha;
    std::uint32_t redBlueMask;
    std::uint32_t halvingMask;
    explicit Combiner(const TDraskFlatInterpolator& it)
        : alpha(static_cast<std::uint32_t>(it.alpha)),
          redBlueMask(it.output.channelLayout.redBlueMask),
          halvingMask(it.output.channelLayout.halvingMask) {}
    std::uint32_t operator()(std::uint32_t old, std::uint32_t src) const {
        if constexpr (kBlend == Blend::kOpaque) {
            return src;
        } else if constexpr (sizeof(Pixel) == 4) {
            return kBlend == Blend::kHalve ? DraskHalve32(src, old)
                                           : DraskBlend32(old, src, alpha);
        } else {
            return kBlend == Blend::kHalve
                       ? DraskHalve16(src, old, halvingMask)
                       : DraskBlend16(old, src, alpha >> 3, redBlueMask);
        }
    }
};

// Advances the edges and writes nothing.
inline std::int32_t EmptyFill(TDraskFlatInterpolator& it, std::uint32_t a,
                              std::uint32_t b, std::int32_t firstRow,
                              std::int32_t endRow) {
    return RowLoop(it, a, b, firstRow, endRow, [](auto...) {});
}

}  // namespace drask

namespace drask {
// Set: the lit, perspective-correct 32-bit texture spans go one pixel at a
// time, as on targets without SSE2 (the tests compare both ways).
extern bool scalarTextureSpans;
// Set: those spans keep to 128-bit lanes where the processor has AVX2 too.
extern bool narrowTextureSpans;
// Set: textured triangles are set up one value at a time, as on processors
// without AVX2 (the tests compare both ways).
extern bool plainTriangleSetUp;
// Set: the clip rasterizers test a triangle's screen corners one value at a
// time, as on targets without SSE2 (the tests compare both ways).
extern bool plainFaceTest;
}  // namespace drask

// Routine choosers (null: nothing fits, the stored routine stays).
TDraskFillRoutine DraskChooseFlatFill(const TDraskFlatInterpolator& it);
TDraskFillRoutine DraskChooseHitFill(const TDraskFlatInterpolator& it);
TDraskFillRoutine DraskChooseGouraudFill(const TDraskFlatInterpolator& it);
TDraskFillRoutine DraskChooseRampFill(const TDraskFlatInterpolator& it);
TDraskFillRoutine DraskChooseTintFill(const TDraskFlatInterpolator& it);
// The textured Gouraud fill (null without a 16- or 32-bit texture).
TDraskFillRoutine DraskChooseTexturedGouraudFill(const TDraskFlatInterpolator& it);
// The lit (|lit|) or unlit textured fill for the texture, the output, the
// depth buffer and the perspective flag.
TDraskFillRoutine DraskChooseTextureFill(const TDraskFlatInterpolator& it, bool lit);
