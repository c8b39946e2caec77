// The anti-aliasing stage of the 2D path renderer (TDraskCoverageRow): the
// runs of every sub-scanline of one pixel row are added into one count byte
// per pixel, then a span renderer turns each count into an alpha through a
// bias curve and the opacity and blends the fill colour or a texel into the
// output row. Also the layout of 16-bit pixels that an output asks for and
// the 2D dither of the solid 16-bit rows.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "render/pixelbufferinfo.h"

// The layout of a 16-bit output, from its format code: 10 gives 6-5-5, 11
// gives 5-5-6, 12 gives 5-6-5 and every other code 5-5-5.
const TDraskChannelLayout& DraskOutputLayout(const TPixelBufferInfo& output);

// The ordered dither of solid 16-bit 2D rows, [y & 3][column & 3], added to
// 32 x channel before the division by 256. Row 1 holds 240 and 82 on purpose.
extern const std::uint8_t Drask2DDitherMatrix[4][4];

// The combine function of a pixel: (source colour, destination pixel) to
// the pixel that is then blended in.
using TDraskPixelCombine = std::uint32_t (*)(std::uint32_t colour, std::uint32_t pixel);

// Bilinear filter of four 0x00RRGGBB texels at quarter-texel precision: only
// the top two bits of the 8-bit fractions |fx| and |fy| count; each channel
// is filtered at six bits and comes out at most 252.
inline std::uint32_t DraskBilinearQuarter(std::uint32_t p00, std::uint32_t p01,
                                          std::uint32_t p10, std::uint32_t p11,
                                          std::uint32_t fx, std::uint32_t fy) {
    const std::uint32_t qx = fx >> 6, qy = fy >> 6;
    const std::uint32_t top =
        ((((p00 >> 2) & 0x3F3F3F3Fu) * (4 - qx) + ((p01 >> 2) & 0x3F3F3F3Fu) * qx) >> 2) &
        0x3F3F3F3Fu;
    const std::uint32_t bottom =
        ((((p10 >> 2) & 0x3F3F3F3Fu) * (4 - qx) + ((p11 >> 2) & 0x3F3F3F3Fu) * qx) >> 2) &
        0x3F3F3F3Fu;
    return top * (4 - qy) + bottom * qy;
}

// Bilinear samples of a 32-bit texture at 13.19 coordinates (half a texel
// already subtracted). The 32-bit form clamps its base texel into the
// texture; the 16-bit form wraps it and returns the value packed to
// |layout|. Neighbours are used only while the unwrapped position lies
// before the last column (row).
std::uint32_t DraskSampleFiltered32(const std::uint32_t* texels, std::int32_t pitch,
                                    std::int32_t u, std::int32_t v, std::uint32_t maskX,
                                    std::uint32_t maskY);
std::uint32_t DraskSampleFiltered16(const std::uint32_t* texels, std::int32_t pitch,
                                    std::int32_t u, std::int32_t v, std::uint32_t maskX,
                                    std::uint32_t maskY,
                                    const TDraskChannelLayout& layout);

// The process-wide tables of the count row. A position p within a group of
// four pixels runs over 0..31 in eighths of a pixel; byte i of a count word
// belongs to pixel i of the group.
struct TDraskCoverageTables {
    std::uint32_t maskFrom[32];    // bits p..31
    std::uint32_t maskBefore[32];  // bits 0..p-1
    std::uint8_t bitCount[256];
    std::uint32_t startCounts[32];      // counts of a run from p past the group
    std::uint32_t endCounts[32];        // counts of a run ending (exclusive) at p
    std::uint32_t innerCounts[32][32];  // counts of a run p..q inside a group
};
const TDraskCoverageTables& DraskCoverageTables();

// One pixel row of counts in groups of four pixels.
//
//   sub-samples:  |0 1 2 3 4 5 6 7|8 ...          (subSamples 8, eighths)
//   counts:       [ px0 ][ px1 ][ px2 ][ px3 ] [ px4 ...   one byte each
//                 \------- group 0 word ----/  \-- group 1
//
// A count is the number of eighths of a pixel covered, summed over the
// row's sub-scanlines: 0..fullCount = 8 x subSamples.
class TDraskCoverageRow {
  public:
    TDraskCoverageRow();
    TDraskCoverageRow(const TDraskCoverageRow&) = delete;
    TDraskCoverageRow& operator=(const TDraskCoverageRow&) = delete;
    virtual ~TDraskCoverageRow();

    // Sizes the row for |width| pixels and |samples| sub-samples per axis
    // (1, 2, 4 or 8); an unchanged size costs nothing. False, changing
    // nothing, for a count that is not a power of two up to 8 (or 0) or when
    // memory is short.
    bool SetSize(std::uint32_t width, std::uint32_t samples);
    // Opacity 0..256 (clamped) into the alpha table.
    void SetOpacity(std::int32_t level);
    // The Schlick bias curve through (1/2, |g|), then the alpha table.
    void SetBias(float g);
    // A 32-bit texture with power-of-two sides, or null for solid rows.
    void SetTexture(const TPixelBufferInfo* texture);
    // The affine mapping of the texture from three output points (x, y, _)
    // and their texture coordinates (u, v, _) in 0..1; nothing without a
    // texture.
    void SetTextureMapping(const float* p1, const float* p2, const float* p3,
                           const float* t1, const float* t2, const float* t3);
    void SetFiltering(std::uint32_t flag) { filtering = flag; }

    // Adds the run |x0| <= x < |x1| of one sub-scanline, in sub-samples.
    void AddSpan(std::int32_t y, std::int32_t x0, std::int32_t x1) {
        (void)y;  // all sub-scanlines of a row share the counts
        AddSpans(x0, x1, 1);
    }
    // Adds the run |x0| <= x < |x1| (in sub-samples) of |k| sub-scanlines at
    // once, as k calls of AddSpan would; |k| at most the sub-samples.
    void AddSpans(std::int32_t x0, std::int32_t x1, std::uint32_t k) {
        if (x0 < 0) x0 = 0;
        if (static_cast<std::int64_t>(x1) > std::int64_t{limit} - 1) {
            x1 = static_cast<std::int32_t>(limit) - 1;
        }
        if (x0 >= x1) return;
        const std::uint32_t shift = subSampleShift;
        const std::int32_t g0 = x0 >> (shift + 2), g1 = x1 >> (shift + 2);
        if (g0 < firstGroup) firstGroup = g0;
        if (g1 > lastGroup) lastGroup = g1;
        const std::uint32_t p0 = (static_cast<std::uint32_t>(x0) << (3 - shift)) & 31u;
        const std::uint32_t p1 = (static_cast<std::uint32_t>(x1) << (3 - shift)) & 31u;
        std::uint32_t* w = Words();
        // Each byte holds at most 8 k, no carry reaches the next.
        if (g1 > g0) {
            w[g0] += k * tables_->startCounts[p0];
            const std::uint32_t inner = k * 0x08080808u;
            for (std::int32_t g = g0 + 1; g < g1; ++g) w[g] += inner;
            w[g1] += k * tables_->endCounts[p1];
        } else {
            w[g0] += k * tables_->innerCounts[p0][p1];
        }
    }
    // Resolves the counts into row |y| of |output| up to pixel |rightLimit|
    // (exclusive) and empties the row; nothing for a row outside the output
    // or a depth other than 8, 16 or 32.
    void RenderRow(const TPixelBufferInfo& output, std::int32_t y,
                   std::int32_t rightLimit, std::uint32_t colour);
    // RenderRow into the |rows| rows from |y| on (those inside the output),
    // the same counts in each: one walk over the rows for solid 32-bit
    // fills without a combine function.
    void RenderRows(const TPixelBufferInfo& output, std::int32_t y, std::int32_t rows,
                    std::int32_t rightLimit, std::uint32_t colour);
    // The pixels an opaque solid 32-bit row |rowWidthIn| pixels wide takes
    // from the counts, as RenderRow finds them up to pixel |rightLimit|: in
    // |groups| the groups of four inside the row, by their first column and
    // the four alphas they are blended by (kStoreColour where the colour is
    // put itself, 0 where the pixel stays), and in |tail| the pixels of a
    // group that reaches past the row's end, by column and alpha. The counts
    // stay.
    static constexpr std::uint32_t kStoreColour = 0x100;
    struct sBlendGroup {
        std::int32_t x;
        std::uint16_t alpha[4];
    };
    void OpaquePixels32(std::int32_t rightLimit, std::uint32_t rowWidthIn,
                        std::vector<sBlendGroup>& groups,
                        std::vector<std::pair<std::int32_t, std::uint32_t>>& tail) const;
    void ClearCounts();
    void ResetCountRange() {
        firstGroup = static_cast<std::int32_t>(width);
        lastGroup = 0;
        holeFrom = holeTo = 0;
    }
    // The groups |g0| <= g < |g1| of this row were stored straight into the
    // output and hold no counts: the walk over the row and its clearing may
    // skip them (the widest such stretch of a row is kept).
    void MarkStored(std::int32_t g0, std::int32_t g1) {
        if (g1 - g0 > holeTo - holeFrom) {
            holeFrom = g0;
            holeTo = g1;
        }
    }
    bool Empty() const { return firstGroup > lastGroup; }

    // The seven span renderers; |row| is pixel 0 of the output row.
    void RenderSolid32(std::uint32_t* row, std::int32_t rightLimit, std::uint32_t colour,
                       std::int32_t y);
    void RenderSolidRows32(std::uint32_t* row, std::ptrdiff_t pitch, std::int32_t rows,
                           std::int32_t rightLimit, std::uint32_t colour);
    void RenderSolid16(std::uint16_t* row, std::int32_t rightLimit, std::uint32_t colour,
                       std::int32_t y);
    void RenderCoverage8(std::uint8_t* row, std::int32_t rightLimit, std::uint32_t colour,
                         std::int32_t y);
    void RenderTexture32(std::uint32_t* row, std::int32_t rightLimit);
    void RenderTexture16(std::uint16_t* row, std::int32_t rightLimit);
    void RenderFiltered32(std::uint32_t* row, std::int32_t rightLimit);
    void RenderFiltered16(std::uint16_t* row, std::int32_t rightLimit);

    std::uint32_t fullCount() const { return subSamples * 8; }
    const std::uint8_t* countRow() const { return counts; }

    std::uint8_t* counts = nullptr;
    std::uint32_t width = 0;
    std::uint32_t limit = 0;
    std::uint32_t rowBytes = 0;
    std::uint32_t subSamples = 0;
    std::uint32_t subSampleMask = 0;
    std::uint32_t subSampleShift = 0;
    std::int32_t firstGroup = 0, lastGroup = 0;
    std::int32_t holeFrom = 0, holeTo = 0;  // groups known to hold no counts
    // While set, RenderRow leaves the counts for the next row to render.
    bool keepCounts = false;
    std::uint32_t sizeKey = 0, widthKey = 0;
    std::int32_t opacity = 256;
    std::uint32_t filtering = 0;
    std::uint32_t needsFilter = 0;
    TDraskPixelCombine combine = nullptr;
    std::uint32_t bias[257];
    std::uint8_t alpha[257];
    // 13.19 texels: gradients and the value at the centre of pixel (0, 0).
    std::int32_t dUdx = 0, dVdx = 0, dUdy = 0, dVdy = 0, u00 = 0, v00 = 0;
    const TPixelBufferInfo* texture = nullptr;
    std::uint32_t textureMaskX = 0, textureMaskY = 0;
    // The row being rendered (for the textured renderers), the width of the
    // output row (no pixel at or past it is touched) and the layout of a
    // 16-bit output; RenderRow sets all three from its output.
    std::int32_t renderY = 0;
    std::uint32_t rowWidth = 0;  // pixels of the output row
    TDraskChannelLayout layout{};

  private:
    friend struct TDraskSpanLoops;
    const TDraskCoverageTables* tables_ = &DraskCoverageTables();
    std::uint32_t* Words() { return reinterpret_cast<std::uint32_t*>(counts); }
};
