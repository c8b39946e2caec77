// TPixels: the constructors, rescaling through the 16.16 steps, the
// bilinear edge rule, regions past the source, and the whole-image
// operations, over real purgeable storage.
#include "drawing/pixels.h"

#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/texturefixture_test.h"

namespace {

using texturetest::SetWords;
using texturetest::Words;

// The seed alone fixes the picture: std::mt19937 gives the same sequence on every platform, so a
// failing comparison can be repeated exactly. The words cover all 32 bits, alpha included.
TPixels RandomPixels(int width, int height, unsigned seed) {
    TPixels pixels(width, height);
    std::mt19937 random(seed);
    std::vector<std::uint32_t> words(std::size_t(width) * height);
    for (auto& w : words) w = static_cast<std::uint32_t>(random());
    SetWords(pixels, words);
    return pixels;
}

TEST(Pixels, NewImageIsZeroAndEmptyImageHasNoSize) {
    const TPixels empty;
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetHeight(), 0);
    const TPixels fresh(3, 2);
    EXPECT_EQ(Words(fresh), std::vector<std::uint32_t>(6, 0));
}

TEST(Pixels, CopyHasTheSameSizeAndWords) {
    const TPixels src = RandomPixels(5, 4, 1);
    const TPixels copy(src);
    EXPECT_EQ(copy.GetWidth(), 5);
    EXPECT_EQ(copy.GetHeight(), 4);
    EXPECT_EQ(Words(copy), Words(src));
    const TPixels plain(src, 2);
    EXPECT_EQ(Words(plain), Words(src)) << "shift >= 0 copies";

    // The target is built at the source's size first, because CopyPixelsFrom never resizes the
    // image it fills.
    TPixels target(5, 4);
    target.CopyPixelsFrom(src);
    EXPECT_EQ(Words(target), Words(src));
    target.CopyPixelsFrom(target);
    EXPECT_EQ(Words(target), Words(src)) << "copying into itself changes nothing";
}

TEST(Pixels, ReductionOfFiveByTwentyByEightIsOneByTwo) {
    const TPixels src = RandomPixels(5, 20, 2);
    // The factor is 8. The width 5 is shorter than that and becomes 1, while 20 / 8 gives 2 rows.
    // Source rows 16 to 19 belong to no complete block and have no effect on the result.
    const TPixels reduced(src, -3);
    ASSERT_EQ(reduced.GetWidth(), 1);
    ASSERT_EQ(reduced.GetHeight(), 2);
    const auto in = Words(src);
    const auto out = Words(reduced);
    for (int r = 0; r < 2; ++r) {
        for (int shift : {16, 8, 0}) {
            unsigned sum = 0;
            // Each block is 8 rows high but is clipped to the 5 columns that exist, so the mean is
            // taken over 40 pixels and not 64. The integer division truncates, as the reduction
            // must too.
            for (int y = 8 * r; y < 8 * r + 8; ++y) {
                for (int x = 0; x < 5; ++x) sum += (in[y * 5 + x] >> shift) & 0xFF;
            }
            EXPECT_EQ((out[r] >> shift) & 0xFF, sum / 40);
        }
        EXPECT_EQ(out[r] >> 24, 0u);
    }
}

TEST(Pixels, HundredOntoThirtyStepsByTruncatedTenThirds) {
    // trunc(100 / 30 * 65536) = 218453, just below 10/3: output column 3
    // samples source column 9 (3 x 218453 >> 16), not 10.
    TPixels src(100, 100);
    std::vector<std::uint32_t> words(100 * 100);
    for (int y = 0; y < 100; ++y) {
        // Each word spells its own position as row x 1000 + column. Columns stay below 100, so a
        // wrong sample shows directly which source pixel was taken.
        for (int x = 0; x < 100; ++x) words[y * 100 + x] = std::uint32_t(y * 1000 + x);
    }
    SetWords(src, words);
    const TPixels scaled(src, 30, 30);
    const auto out = Words(scaled);
    for (int c = 0; c < 30; ++c) {
        const std::uint32_t column = std::uint32_t((std::int64_t{c} * 218453) >> 16);
        ASSERT_EQ(out[c], column) << "column " << c;
        // Output pixel c x 30 opens row c and samples source column 0, so only the row part of the
        // word remains. Both sides go from 100 to 30, hence the same step serves for rows.
        ASSERT_EQ(out[c * 30], column * 1000) << "row " << c;
    }
    EXPECT_EQ(out[3], 9u);
    // The last step is 29 x 218453 = 6335137, which shifted right by 16 gives 96. The source's
    // rows and columns 97 to 99 are never reached.
    EXPECT_EQ(out[29 * 30 + 29], 96u * 1000 + 96);
}

TEST(Pixels, BilinearRepeatsTheCornerOnTheLastTwoColumns) {
    // 4 x 1 onto 8 x 1: half-pixel steps. Columns 2 and 3 of the source are
    // never blended with a right neighbour (x + 2 < width fails for x = 2).
    TPixels src(4, 1);
    // Only the red byte varies. Output column 3 lies halfway between 0x80 and 0xFF, and (128 +
    // 255) / 2 truncates to 191 = 0xBF. Columns 4 and 5 both repeat source column 2.
    SetWords(src, {0x00000000u, 0x00800000u, 0x00FF0000u, 0x00000000u});
    TPixels dst(8, 1);
    dst.ScaleBilinearFrom(src);
    EXPECT_EQ(Words(dst), (std::vector<std::uint32_t>{
                              0x00000000u, 0x00400000u, 0x00800000u, 0x00BF0000u,
                              0x00FF0000u, 0x00FF0000u, 0x00000000u, 0x00000000u}));
}

TEST(Pixels, RegionPastThePhotographLeavesTheRestAlone) {
    TPixels photo(2, 2);
    SetWords(photo, {1, 2, 3, 4});
    TPixels view(4, 4);
    view.Fill(0xEEu);
    // The region is 4 x 4 like the rectangle, so one output pixel steps one source pixel. Output
    // (1, 1) therefore takes photograph pixel (0, 0), and the border of the view samples outside.
    view.CopyScaledFrom(photo, TBox2D(-1, -1, 3, 3), 4, 4, 0, 0);
    EXPECT_EQ(Words(view),
              (std::vector<std::uint32_t>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 0xEE, 0xEE,
                                          3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    // Here each output pixel steps two source pixels from (1, 1). Only the first sample hits the
    // photograph, at the word 4; the others land on coordinate 3 and stay 0.
    const TPixels cut(photo, TBox2D(1, 1, 5, 5), 2, 2);
    EXPECT_EQ(Words(cut), (std::vector<std::uint32_t>{4, 0, 0, 0}));
}

// Regions and rectangles of absurd size or position (a view zoomed or panned
// without bound) sample only what lies in the photograph and write only
// what lies in the view.
TEST(Pixels, AbsurdRegionsAndRectanglesWriteOnlyWhatTheyCover) {
    TPixels photo(2, 2);
    SetWords(photo, {1, 2, 3, 4});
    TPixels view(16, 2);
    const std::vector<std::uint32_t> untouched(32, 0xEEu);
    std::vector<std::uint32_t> cornerOnly = untouched;
    cornerOnly[0] = 1;
    for (const double side : {1e30, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(side);
        view.Fill(0xEEu);
        view.CopyScaledFrom(photo, TBox2D(0, 0, side, side), 16, 2, 0, 0);
        EXPECT_EQ(Words(view), cornerOnly);  // one pixel step spans the photograph
        view.Fill(0xEEu);
        view.CopyScaledNearestFrom(photo, TBox2D(0, 0, side, side), 16, 2, 0, 0);
        EXPECT_EQ(Words(view), cornerOnly);
    }
    // Adding the rectangle's 100 pixels to 2147483600 passes the largest 32-bit int, so the
    // clipping must not rely on a plain int sum. The negative position ends far left of and above
    // the view.
    for (const int at : {2147483600, -2147483600}) {
        view.Fill(0xEEu);
        view.CopyScaledNearestFrom(photo, TBox2D(0, 0, 2, 2), 100, 100, at, at);
        EXPECT_EQ(Words(view), untouched) << at;
    }
}

TEST(Pixels, FlipSwapsOuterRowsAndKeepsTheMiddle) {
    TPixels pixels(2, 3);
    // With three rows, only row 0 is exchanged, with row 2, since 3 / 2 is 1.
    SetWords(pixels, {1, 2, 3, 4, 5, 6});
    pixels.FlipVertical();
    EXPECT_EQ(Words(pixels), (std::vector<std::uint32_t>{5, 6, 3, 4, 1, 2}));
}

TEST(Pixels, SetAlphaKeepsTheColours) {
    TPixels pixels(2, 1);
    SetWords(pixels, {0xFF123456u, 0x80ABCDEFu});
    pixels.SetAlpha(0);
    EXPECT_EQ(Words(pixels), (std::vector<std::uint32_t>{0x00123456u, 0x00ABCDEFu}));
    pixels.Fill(0x01020304u);
    EXPECT_EQ(Words(pixels), (std::vector<std::uint32_t>{0x01020304u, 0x01020304u}));
}

}  // namespace
