// The 2D coverage row and its span renderers: counting runs by groups, the
// bias and alpha tables, the texture mapping, and the blends, dither and
// texel sampling of the seven renderers.
#include "render/coveragerow.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/rastertestutil_test.h"
#include "render/spanfills.h"

namespace {

using rastertest::Canvas;

// |x| may lie past the row's width, up to rowBytes - 1, which lets tests look at the padding
// bytes.
std::uint32_t CountOf(const TDraskCoverageRow& row, std::uint32_t x) {
    return row.countRow()[x];
}

// A row sized for |width| pixels with |samples| sub-samples.
TDraskCoverageRow& Sized(TDraskCoverageRow& row, std::uint32_t width,
                         std::uint32_t samples = 8) {
    EXPECT_TRUE(row.SetSize(width, samples));
    return row;
}

// Sub-samples 0..63 span eight pixels, and eight runs of eight eighths make 64, the full count.
// The run ends exactly on the border of group 2, whose word gains nothing, so pixel 8 must stay 0.
TEST(CoverageRow, EightFullRunsGiveEachPixelTheFullCount) {
    TDraskCoverageRow row;
    Sized(row, 16);
    for (int s = 0; s < 8; ++s) row.AddSpan(s, 0, 64);
    for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(CountOf(row, x), 64u) << x;
    EXPECT_EQ(CountOf(row, 8), 0u);
    EXPECT_EQ(row.firstGroup, 0);
}

TEST(CoverageRow, ShortRunTouchesOnlyItsPixel) {
    TDraskCoverageRow row;
    Sized(row, 16);
    row.AddSpan(0, 3, 5);
    EXPECT_EQ(CountOf(row, 0), 2u);
    // Twenty bytes is the whole allocation for 16 pixels, so the loop covers the padding too.
    for (std::uint32_t x = 1; x < 20; ++x) EXPECT_EQ(CountOf(row, x), 0u) << x;
}

TEST(CoverageRow, EmptyOrLeftRunsChangeNothing) {
    TDraskCoverageRow row;
    Sized(row, 16);
    row.AddSpan(0, 10, 10);
    row.AddSpan(0, 12, 5);
    // The left end is clamped to 0 while the right end stays -1, so the run is empty after
    // clipping.
    row.AddSpan(0, -40, -1);
    EXPECT_TRUE(row.Empty());
    // The range still holds its reset values, first group at the width and last group 0. That is
    // the state Empty() recognises, so rejected runs must return before they widen it.
    EXPECT_EQ(row.firstGroup, 16);
    EXPECT_EQ(row.lastGroup, 0);
}

TEST(CoverageRow, RunPastTheLimitIsCut) {
    TDraskCoverageRow row;
    Sized(row, 10);
    // For width 10 the limit is 11 x 8 = 88 and the run is cut to end at 87, which is seven
    // eighths into pixel 10.
    row.AddSpan(0, 0, 100000);
    for (std::uint32_t x = 0; x < 10; ++x) EXPECT_EQ(CountOf(row, x), 8u) << x;
    // The byte one past the last pixel gets the cut run's rest (7 eighths).
    EXPECT_EQ(CountOf(row, 10), 7u);
    EXPECT_EQ(CountOf(row, 11), 0u);
}

// Random runs against a per-eighth reference count, at every sample count.
TEST(CoverageRow, RandomRunsMatchAPerSampleCount) {
    // A fixed seed keeps the runs the same each time, so a failure can be repeated.
    std::mt19937 rng(7);
    for (std::uint32_t s : {1u, 2u, 4u, 8u}) {
        TDraskCoverageRow row;
        Sized(row, 37, s);
        std::vector<std::uint32_t> expect(41, 0);
        // The range reaches past both ends of the row, so clipping on the left and at the limit is
        // exercised as well.
        std::uniform_int_distribution<int> pos(-10, 39 * static_cast<int>(s));
        // One run per sub-scanline keeps each count within 8 x s, at most 64, as in real use.
        for (std::uint32_t k = 0; k < s; ++k) {
            int a = pos(rng), b = pos(rng);
            if (a > b) std::swap(a, b);
            row.AddSpan(0, a, b);
            const int lo = std::max(a, 0), hi = std::min<int>(b, 38 * s - 1);
            // A sub-sample is worth 8 / s eighths: with two per pixel each adds 4. The bounds
            // repeat the clipping of AddSpans, whose last end is 38 x s - 1 for 37 pixels.
            for (int x = lo; x < hi; ++x) expect[x / s] += 8 / s;
        }
        for (std::uint32_t x = 0; x < 38; ++x) {
            EXPECT_EQ(CountOf(row, x), expect[x]) << "samples " << s << " pixel " << x;
        }
    }
}

TEST(CoverageRow, SizeMustBeAPowerOfTwoAndIsKept) {
    TDraskCoverageRow row;
    EXPECT_FALSE(row.SetSize(100, 3));
    EXPECT_FALSE(row.SetSize(100, 0));
    // Rejected sizes must return before anything is allocated.
    EXPECT_EQ(row.countRow(), nullptr);
    ASSERT_TRUE(row.SetSize(100, 8));
    const std::uint8_t* first = row.countRow();
    ASSERT_TRUE(row.SetSize(100, 8));
    // The same pointer shows that an unchanged size keeps its block.
    EXPECT_EQ(row.countRow(), first);
    EXPECT_EQ(row.rowBytes, 104u);
    EXPECT_EQ(row.limit, 808u);
}

TEST(CoverageRow, AlphaTableAtFullAndHalfOpacity) {
    TDraskCoverageRow row;
    Sized(row, 8);
    // The curve passes through (1/2, 0.55): 0.55 x 65536 rounds to 36045.
    EXPECT_EQ(row.bias[128], 36045u);
    EXPECT_EQ(row.alpha[64], 255);
    // Half the full count reads bias[128], and 36045 x 256 >> 16 is 140.
    EXPECT_EQ(row.alpha[32], 140);
    EXPECT_EQ(row.alpha[0], 0);
    row.SetOpacity(128);
    EXPECT_EQ(row.alpha[64], 127);
    row.SetOpacity(255);
    // 255 x 255 >> 8 is 254, so full alpha needs opacity 256.
    EXPECT_EQ(row.alpha[64], 254);
    row.SetOpacity(1000);
    EXPECT_EQ(row.opacity, 256);
}

TEST(CoverageRow, OneToOneMappingNeedsNoFilterAndAQuarterShiftDoes) {
    std::vector<std::uint32_t> texels(64 * 64, 0);
    TPixelBufferInfo tex;
    tex.Setup(reinterpret_cast<std::uint8_t*>(texels.data()), 256, 64, 64, 32, 32, 4, 1,
              0);
    // The row is never sized here; the mapping depends on the texture alone.
    TDraskCoverageRow row;
    row.SetTexture(&tex);
    const float p1[3] = {0, 0, 0}, p2[3] = {64, 0, 0}, p3[3] = {64, 64, 0};
    const float t1[3] = {0, 0, 0}, t2[3] = {1, 0, 0}, t3[3] = {1, 1, 0};
    row.SetTextureMapping(p1, p2, p3, t1, t2, t3);
    EXPECT_EQ(row.dUdx, 1 << 19);
    EXPECT_EQ(row.dVdx, 0);
    EXPECT_EQ(row.needsFilter, 0u);
    // Shifting the square right by a quarter pixel puts the centre of pixel 0 at texel 0.25. The
    // step is still one texel, but the fraction is no longer one half, so filtering is asked for.
    const float q1[3] = {0.25f, 0, 0}, q2[3] = {64.25f, 0, 0}, q3[3] = {64.25f, 64, 0};
    row.SetTextureMapping(q1, q2, q3, t1, t2, t3);
    EXPECT_EQ(row.needsFilter, 1u);
}

// ---- Span renderers ----

struct Row32 {
    Canvas<std::uint32_t> canvas;
    TDraskCoverageRow row;
    explicit Row32(std::int32_t width, std::uint32_t fill = 0) : canvas(width, 1, fill) {
        EXPECT_TRUE(row.SetSize(static_cast<std::uint32_t>(width), 8));
    }
    // Adds |count| eighths to pixel x on each of the sub-scanlines.
    void Cover(std::int32_t x, std::uint32_t eighths) {
        // Spreads the eighths over eight runs of at most 8: 32 becomes four full runs and four
        // empty ones. A pixel takes at most 64, and anything above that is dropped.
        for (std::uint32_t s = 0; s < 8; ++s) {
            const std::uint32_t n = std::min<std::uint32_t>(eighths, 8);
            if (n) row.AddSpan(0, 8 * x, 8 * x + static_cast<std::int32_t>(n));
            eighths -= n;
        }
    }
    void Render(std::uint32_t colour) {
        row.RenderRow(canvas.info, 0, canvas.width, colour);
    }
};

TEST(SpanRenderers, HalfCoveredPixelOverBlack) {
    Row32 r(8);
    r.Cover(1, 32);
    r.Render(0x00FF0000);
    // Count 32 gives alpha 140, and 0xFF x 140 >> 8 is 139, or 0x8B.
    EXPECT_EQ(r.canvas.At(1, 0), 0x008B0000u);
    EXPECT_TRUE(r.row.Empty());
    // Rendering must empty the count bytes as well as the range, padding included, or the next row
    // would start with leftovers.
    for (std::uint32_t x = 0; x < 12; ++x) EXPECT_EQ(r.row.countRow()[x], 0) << x;
}

TEST(SpanRenderers, FullGroupIsStoredExactly) {
    Row32 r(8, 0x00123456);
    for (int x = 0; x < 4; ++x) r.Cover(x, 64);
    r.Render(0x00FF0000);
    // Scaling by alpha 255 would give 0xFF x 255 >> 8 = 254, so an exact 0xFF shows that the
    // colour itself was stored.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(r.canvas.At(x, 0), 0x00FF0000u);
    EXPECT_EQ(r.canvas.At(4, 0), 0x00123456u);
}

TEST(SpanRenderers, HalfOpacityFullPixelGetsAlpha127) {
    Row32 r(8);
    r.row.SetOpacity(128);
    for (int x = 0; x < 4; ++x) r.Cover(x, 64);
    r.Render(0x00FF0000);
    // Works out to 126, so the pixel is 0x007E0000.
    EXPECT_EQ(r.canvas.At(0, 0), (0xFFu * 127 >> 8) << 16);
}

TEST(SpanRenderers, RunToTheLastPixelOfAnOddWidthRow) {
    // Eight guard words follow the 101 pixels. The last group starts at pixel 100 and reaches
    // three pixels past the row, so a renderer writing whole groups would change them.
    std::vector<std::uint32_t> pixels(101 + 8, 0xAAAAAAAA);
    TPixelBufferInfo info;
    info.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()), 101 * 4, 101, 1, 32, 32, 4,
               1, 4);
    TDraskCoverageRow row;
    ASSERT_TRUE(row.SetSize(101, 8));
    // The run ends at 815, the largest end that is not cut, so the byte past the last pixel holds
    // a count of 56 that must not be drawn.
    for (int s = 0; s < 8; ++s) row.AddSpan(0, 90 * 8, 101 * 8 + 7);
    row.RenderRow(info, 0, 101, 0x00FFFFFF);
    EXPECT_EQ(pixels[100], 0x00FFFFFFu);
    for (std::size_t i = 101; i < pixels.size(); ++i)
        EXPECT_EQ(pixels[i], 0xAAAAAAAAu) << i;
}

TEST(SpanRenderers, CombineFunctionGivesTheSource) {
    Row32 r(8, 0x00000010);
    // A lambda without captures converts to the plain function pointer that combine expects.
    r.row.combine = [](std::uint32_t colour, std::uint32_t pixel) {
        return colour | pixel;
    };
    for (int x = 0; x < 4; ++x) r.Cover(x, 64);
    r.Render(0x00FF0000);
    // At full coverage the combined value replaces the pixel: 0x00FF0000 | 0x10.
    EXPECT_EQ(r.canvas.At(0, 0), 0x00FF0010u);
}

// Channel value 4 quantises to 1 exactly where the dither is at least 128
// (32 x 4 = 128), which shows the dither value each pixel received.
TEST(SpanRenderers, Solid16DitherPhaseFollowsTheFirstGroup) {
    // Channel value 4: 32 x 4 = 128, so q = 1 exactly when the dither is at
    // least 128. Group 1 first: pixels 4..7 get 184, 104, 216, 8.
    Canvas<std::uint16_t> canvas(16, 1);
    TDraskCoverageRow row;
    ASSERT_TRUE(row.SetSize(16, 8));
    for (int s = 0; s < 8; ++s) row.AddSpan(0, 4 * 8, 8 * 8);
    row.RenderRow(canvas.info, 0, 16, 0x00000004);
    EXPECT_EQ(canvas.At(4, 0), 1);
    EXPECT_EQ(canvas.At(5, 0), 0);
    EXPECT_EQ(canvas.At(6, 0), 1);
    EXPECT_EQ(canvas.At(7, 0), 0);
    // The first render emptied the row, so this one starts at group 0. Pixels 4..7 then get the
    // same four dither values moved along by one pixel, although y and the columns are unchanged.
    for (int s = 0; s < 8; ++s) row.AddSpan(0, 0, 8 * 8);
    row.RenderRow(canvas.info, 0, 16, 0x00000004);
    EXPECT_EQ(canvas.At(4, 0), 0);  // 8
    EXPECT_EQ(canvas.At(5, 0), 1);  // 184
    EXPECT_EQ(canvas.At(6, 0), 0);  // 104
    EXPECT_EQ(canvas.At(7, 0), 1);  // 216
}

struct LayoutCase {
    const char* name;
    std::uint32_t formatCode;
    std::uint16_t white;
};

class Solid16White : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Solid16White, FullyCoveredWhite) {
    Canvas<std::uint16_t> canvas(8, 1);
    canvas.info.formatCode = GetParam().formatCode;
    // RenderRow takes the layout from channelLayout and not from the format code, so both are set
    // together.
    canvas.info.channelLayout = DraskLayoutOfFormat(GetParam().formatCode);
    TDraskCoverageRow row;
    ASSERT_TRUE(row.SetSize(8, 8));
    for (int s = 0; s < 8; ++s) row.AddSpan(0, 0, 64);
    row.RenderRow(canvas.info, 0, 8, 0x00FFFFFF);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(canvas.At(x, 0), GetParam().white) << x;
}

// 0xFFDF has red and blue at 31 and green at 62: the lowest of the six green bits stays clear even
// for white.
INSTANTIATE_TEST_SUITE_P(Layouts, Solid16White,
                         ::testing::Values(LayoutCase{"l555", 9, 0x7FFF},
                                           LayoutCase{"l565", 12, 0xFFDF}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(SpanRenderers, Coverage8ZeroesUncoveredPixelsOfTouchedGroupsOnly) {
    // The 0x55 background tells a pixel written as 0 from one that was never touched.
    Canvas<std::uint8_t> canvas(12, 1, 0x55);
    TDraskCoverageRow row;
    ASSERT_TRUE(row.SetSize(12, 8));
    for (int s = 0; s < 8; ++s) row.AddSpan(0, 8, 16);   // pixel 1 full
    for (int s = 0; s < 8; ++s) row.AddSpan(0, 64, 96);  // group 2 full
    row.RenderRow(canvas.info, 0, 12, 0);
    EXPECT_EQ(canvas.At(0, 0), 0);
    EXPECT_EQ(canvas.At(1, 0), 255);
    EXPECT_EQ(canvas.At(2, 0), 0);
    // Group 1 lies between the first and last touched groups, yet its count word is 0, so its
    // pixels keep the background.
    EXPECT_EQ(canvas.At(4, 0), 0x55);  // group 1 empty
    EXPECT_EQ(canvas.At(7, 0), 0x55);
    // The colour passed is 0, so the 255 comes from the coverage.
    for (int x = 8; x < 12; ++x) EXPECT_EQ(canvas.At(x, 0), 255);
}

// A 4 x 2 texture of distinct texels mapped one to one from x = 0.
struct TexturedRow {
    // Red values in steps of 0x10 identify the column and row read, and their two low bits are
    // clear, so the six-bit filter does not change them.
    std::vector<std::uint32_t> texels{0x00100000, 0x00200000, 0x00300000, 0x00400000,
                                      0x00500000, 0x00600000, 0x00700000, 0x00800000};
    TPixelBufferInfo tex;
    Canvas<std::uint32_t> canvas{8, 1};
    TDraskCoverageRow row;
    TexturedRow() {
        tex.Setup(reinterpret_cast<std::uint8_t*>(texels.data()), 16, 4, 2, 32, 32, 4, 1,
                  0);
        EXPECT_TRUE(row.SetSize(8, 8));
        // The row keeps a pointer to |tex|, and the mapping below does nothing until a texture is
        // set.
        row.SetTexture(&tex);
        const float p1[3] = {0, 0, 0}, p2[3] = {4, 0, 0}, p3[3] = {4, 2, 0};
        const float t1[3] = {0, 0, 0}, t2[3] = {1, 0, 0}, t3[3] = {1, 1, 0};
        row.SetTextureMapping(p1, p2, p3, t1, t2, t3);
        // The runs cover all eight pixels while the texture is four wide, so pixels 4..7 sample
        // past its right edge.
        for (int s = 0; s < 8; ++s) row.AddSpan(0, 0, 64);
    }
};

TEST(SpanRenderers, NearestTexelsWrapPastTheTexture) {
    TexturedRow t;
    t.row.RenderRow(t.canvas.info, 0, 8, 0);
    EXPECT_EQ(t.canvas.At(0, 0), 0x00100000u);
    EXPECT_EQ(t.canvas.At(3, 0), 0x00400000u);
    // Column 4 masked with 3 is column 0 again.
    EXPECT_EQ(t.canvas.At(4, 0), 0x00100000u);
}

TEST(SpanRenderers, Filtered32ClampsAndFiltered16Wraps) {
    TexturedRow t;
    // The one-to-one mapping left this at 0, which would select the nearest-texel renderer, so it
    // is forced after the mapping is set.
    t.row.needsFilter = 1;
    t.row.SetFiltering(1);
    t.row.RenderRow(t.canvas.info, 0, 8, 0);
    // Past the texture the 32-bit filter keeps the last column.
    EXPECT_EQ(t.canvas.At(5, 0), 0x00400000u & 0xFCFCFCFCu);
    // The centre of pixel 5 is 5.5 texels; less half a texel that is exactly 5, with both
    // fractions 0. The expected values are therefore single texels without any blending.
    const std::int32_t u = (5 << 19) + (1 << 18) - 0x40000, v = (1 << 18) - 0x40000;
    EXPECT_EQ(DraskSampleFiltered32(t.texels.data(), 4, u, v, 3, 1), 0x00400000u);
    // The 16-bit filter wraps column 5 to column 1 and has no right neighbour.
    const TDraskChannelLayout l = DraskMakeChannelLayout(5, 5, 5);
    EXPECT_EQ(DraskSampleFiltered16(t.texels.data(), 4, u, v, 3, 1, l),
              DraskPack16(0x00200000, l));
}

TEST(SpanRenderers, BilinearQuarterWeights) {
    EXPECT_EQ(DraskBilinearQuarter(0x00FC0000, 0, 0, 0, 0, 0), 0x00FC0000u);
    // Fraction 128 gives weight 2 of 4: 0xFC becomes 63 at six bits, 63 x 2 >> 2 is 31, and 31 x 4
    // is 0x7C. Truncation makes it less than the exact half, 0x7E.
    EXPECT_EQ(DraskBilinearQuarter(0x00FC0000, 0, 0, 0, 128, 0), 0x007C0000u);
    // Equal white texels come out at 63 x 4 = 252 whatever the weights, the largest value a
    // channel can reach.
    EXPECT_EQ(
        DraskBilinearQuarter(0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 255, 255),
        0x00FCFCFCu);
}

}  // namespace
