// Pixel loops: reduction against box averages computed apart, 16.16
// stepping, bilinear sampling against a floating-point reference, regions
// reaching past the source, and the whole-image operations.
#include "drawing/pixelops_internal.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "model/box2d.h"

namespace {

using pixelops::TConstView;
using pixelops::TView;

// The C++ standard fixes the output of mt19937 for a given seed, so a failing case repeats with
// the same words on every platform. All 32 bits are random, so alpha varies along with the
// colours.
std::vector<std::uint32_t> Random(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> words(n);
    for (auto& w : words) w = static_cast<std::uint32_t>(random());
    return words;
}

// |shift| selects the byte of a 0xAARRGGBB word: 24 for alpha, 16 red, 8 green, 0 blue. The int
// result lets callers subtract two channels without unsigned wraparound.
int Channel(std::uint32_t word, int shift) {
    return static_cast<int>((word >> shift) & 0xFF);
}

// The factor is 8, wider than the 5 columns, so each box is cut to 5 x 8 = 40 pixels. Of the 20
// rows only 16 fill whole boxes: 20 / 8 = 2 output rows, and rows 16 to 19 contribute to neither.
TEST(PixelReduce, FiveByTwentyByEightGivesOneByTwoBoxAverages) {
    const int w = 5, h = 20;
    const auto src = Random(w * h, 1);
    ASSERT_EQ(pixelops::ReducedSide(w, -3), 1);
    ASSERT_EQ(pixelops::ReducedSide(h, -3), 2);
    // Starting from all ones makes the alpha check below meaningful: a zero there can only come
    // from a write by Reduce.
    std::vector<std::uint32_t> dst(2, 0xFFFFFFFFu);
    pixelops::Reduce({src.data(), w, h}, -3, {dst.data(), 1, 2});
    for (int r = 0; r < 2; ++r) {
        for (int shift : {16, 8, 0}) {
            double sum = 0;
            for (int y = 8 * r; y < 8 * r + 8; ++y) {
                for (int x = 0; x < 5; ++x) sum += Channel(src[y * w + x], shift);
            }
            // The sum is at most 40 x 255 = 10200, which a double holds exactly, so the floor
            // equals the integer division that Reduce promises.
            EXPECT_EQ(Channel(dst[r], shift), int(std::floor(sum / 40)))
                << r << " " << shift;
        }
        EXPECT_EQ(dst[r] >> 24, 0u) << "alpha of the reduction";
    }
}

// Three pixels in a row form one box: red (0 + 16 + 0) / 3 = 5, green (0 + 32 + 0) / 3 = 10, blue
// (16 + 48 + 80) / 3 = 48, hence 0x00050A30. The first pixel's alpha of 0xFF must not show. A
// shift of -40 asks for a factor that no 32-bit int can hold, so the reduction has to cope without
// forming it in one.
TEST(PixelReduce, FactorPastBothSidesAveragesEverything) {
    const std::vector<std::uint32_t> src = {0xFF000010u, 0x00102030u, 0x00000050u};
    EXPECT_EQ(pixelops::ReducedSide(3, -2), 1);
    EXPECT_EQ(pixelops::ReducedSide(1, -40), 1);
    std::uint32_t out = 0;
    pixelops::Reduce({src.data(), 3, 1}, -40, {&out, 1, 1});
    EXPECT_EQ(out, 0x00050A30u);
}

// 100 / 30 x 65536 is 218453.33, cut to 218453. The region is also 100 wide and high, so its steps
// match those of the whole image and only the start differs: 10.5 x 65536 = 688128 and -2.25 x
// 65536 = -147456.
TEST(PixelStepping, HundredOntoThirtyStepsBy218453) {
    const auto s = pixelops::WholeImageStepping(100, 100, 30, 30);
    EXPECT_EQ(s.stepX, 218453);
    EXPECT_EQ(s.stepY, 218453);
    EXPECT_EQ(s.startX, 0);
    const auto r = pixelops::RegionStepping(TBox2D(10.5, -2.25, 110.5, 97.75), 30, 30);
    EXPECT_EQ(r.startX, 688128);
    EXPECT_EQ(r.startY, -147456);
    EXPECT_EQ(r.stepX, 218453);
    // Scaled back up this is -1.99999, which rounding or flooring would turn into -2. The next two
    // lines hold the limits: huge values stop at 2^60 and NaN becomes 0, since converting either
    // directly to an integer is undefined.
    EXPECT_EQ(pixelops::ToFixed(-1.99999 / 65536), -1) << "truncation toward zero";
    EXPECT_EQ(pixelops::ToFixed(1e300), std::int64_t{1} << 60);
    EXPECT_EQ(pixelops::ToFixed(std::nan("")), 0);
}

TEST(PixelResample, NearestPicksTheSourcePixelOfEachStep) {
    // 4 x 3 onto 2 x 6: steps of 2 columns and half a row exactly.
    const int w = 4, h = 3;
    const auto src = Random(w * h, 2);
    std::vector<std::uint32_t> dst(12);
    const auto s = pixelops::WholeImageStepping(w, h, 2, 6);
    pixelops::Resample({src.data(), w, h}, s, pixelops::eSampling::kNearest,
                       {dst.data(), 2, 6}, 0, 0, 2, 6);
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 2; ++c) {
            // A row step of 32768 makes output rows 0 to 5 read source rows 0, 0, 1, 1, 2, 2,
            // which is r / 2. A column step of 131072 reads columns 0 and 2.
            EXPECT_EQ(dst[r * 2 + c], src[(r / 2) * w + 2 * c]) << c << "," << r;
        }
    }
}

// The bilinear result of the same weights in doubles, with the same
// neighbour rule.
std::uint32_t ReferenceBilinear(const TConstView& src, std::int64_t px, std::int64_t py) {
    const int ix = int(px >> 16), iy = int(py >> 16);
    // Only the upper 8 of the 16 fraction bits count, because Blend takes weights in 256ths. A
    // weight therefore never exceeds 255 / 256, and position 0.999 still keeps a trace of the left
    // pixel.
    const double fx = double((px >> 8) & 255) / 256, fy = double((py >> 8) & 255) / 256;
    const int x1 = ix + 2 < src.width ? ix + 1 : ix;
    const int y1 = iy + 2 < src.height ? iy + 1 : iy;
    // The diagonal neighbour is used only when both the right and the lower one are; otherwise the
    // pixel at (ix, iy) replaces it, even if one of them exists. In column width - 2 with both
    // fractions at one half, p00 = 0 and p01 = 100, the bottom edge is 100 + (0 - 100) / 2 = 50
    // and the result 25, not 50.
    const bool both = x1 != ix && y1 != iy;
    std::uint32_t result = 0;
    for (int shift : {24, 16, 8, 0}) {
        const double p00 = Channel(src.At(ix, iy), shift);
        const double p10 = x1 != ix ? Channel(src.At(x1, iy), shift) : p00;
        const double p01 = y1 != iy ? Channel(src.At(ix, y1), shift) : p00;
        const double p11 = both ? Channel(src.At(x1, y1), shift) : p00;
        const double top = p00 + (p10 - p00) * fx, bottom = p01 + (p11 - p01) * fx;
        result |= std::uint32_t(std::lround(top + (bottom - top) * fy)) << shift;
    }
    return result;
}

// The reference rounds once at the end, while integer blending drops fractions along the way, so
// each channel may differ by up to 2. The tests further down compare exactly, but against
// SampleBilinear itself.
TEST(PixelResample, BilinearAgreesWithFloatingPointWithinTheTruncation) {
    const int w = 9, h = 7;
    const auto src = Random(w * h, 3);
    const TConstView view{src.data(), w, h};
    std::mt19937 random(4);
    for (int trial = 0; trial < 2000; ++trial) {
        // The remainder keeps the integer part inside the source, as SampleBilinear requires, and
        // still reaches the last two columns and rows, where neighbours are left out.
        const std::int64_t px = random() % (std::int64_t{w} << 16);
        const std::int64_t py = random() % (std::int64_t{h} << 16);
        const std::uint32_t got = pixelops::SampleBilinear(view, px, py);
        const std::uint32_t want = ReferenceBilinear(view, px, py);
        for (int shift : {24, 16, 8, 0}) {
            ASSERT_LE(std::abs(Channel(got, shift) - Channel(want, shift)), 2)
                << "at " << px << "," << py << " channel " << shift;
        }
    }
}

TEST(PixelResample, BilinearRepeatsTheCornerOnTheLastTwoColumnsAndRows) {
    // 4 x 3: column 3 and row 2 are never blended in.
    std::vector<std::uint32_t> src(12, 0x00000000u);
    // Column 3 and row 2 are white and the rest starts black, so any weight given to them by
    // mistake makes a result nonzero. The single grey pixel at (1, 0) shows that ordinary blending
    // does happen.
    for (int y = 0; y < 3; ++y) src[y * 4 + 3] = 0x00FFFFFFu;
    for (int x = 0; x < 4; ++x) src[2 * 4 + x] = 0x00FFFFFFu;
    src[1] = 0x00808080u;
    const TConstView view{src.data(), 4, 3};
    const std::int64_t half = 1 << 15;
    EXPECT_EQ(pixelops::SampleBilinear(view, (2 << 16) + half, 0), 0u) << "x = width - 2";
    EXPECT_EQ(pixelops::SampleBilinear(view, (0 << 16) + half, 0), 0x00404040u)
        << "x + 2 < width blends the right neighbour";
    // At x = 0.5 the right neighbour is allowed, since 0 + 2 < 4, and 0 blended halfway to 0x80
    // gives 0x40. At y = 1.5 the lower one is not, since 1 + 2 < 3 fails, so white row 2 stays
    // out.
    EXPECT_EQ(pixelops::SampleBilinear(view, 0, (1 << 16) + half), 0u)
        << "y = height - 2";
    EXPECT_EQ(pixelops::SampleBilinear(view, 0, half), 0u) << "row 1 is black";
}

// Rescales of random words (alpha included) whose rows run through the
// row-at-a-time paths: every written pixel is SampleBilinear at its step,
// and with nearest sampling SampleNearest.
struct sRescaleCase {
    // Doubles as the suffix of the test's name, so it must be unique in its list and made of
    // letters and digits, as GoogleTest requires.
    const char* name;
    int srcWidth, srcHeight, width, height;
    double regionX, regionY;  // start of the region, in source pixels
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages; without it the struct would appear as raw bytes.
void PrintTo(const sRescaleCase& c, std::ostream* os) {
    *os << c.name;
}

class BilinearRescaleTest : public testing::TestWithParam<sRescaleCase> {};

TEST_P(BilinearRescaleTest, EveryPixelIsTheSampleAtItsStep) {
    const sRescaleCase& c = GetParam();
    const auto src = Random(c.srcWidth * c.srcHeight, 11);
    const TConstView view{src.data(), c.srcWidth, c.srcHeight};
    // The region keeps the size of the source and is only shifted, so the steps are source /
    // output whatever the start is.
    const TBox2D region(c.regionX, c.regionY, c.regionX + c.srcWidth,
                        c.regionY + c.srcHeight);
    const auto s = pixelops::RegionStepping(region, c.width, c.height);
    for (const auto sampling :
         {pixelops::eSampling::kBilinear, pixelops::eSampling::kNearest}) {
        const bool nearest = sampling == pixelops::eSampling::kNearest;
        // The fill marks untouched pixels: outside the source the expected value is this same
        // word, so a stray write shows up as a mismatch.
        std::vector<std::uint32_t> dst(std::size_t(c.width) * c.height, 0xEEEEEEEEu);
        pixelops::Resample(view, s, sampling, {dst.data(), c.width, c.height}, 0, 0,
                           c.width, c.height);
        for (int r = 0; r < c.height; ++r) {
            const std::int64_t py = s.startY + s.stepY * r;
            for (int col = 0; col < c.width; ++col) {
                const std::int64_t px = s.startX + s.stepX * col;
                // The right shift rounds down, so a position of -0.5 gives -1 and counts as
                // outside. Dividing by 65536 would give 0 and wrongly accept it.
                const bool inside = (px >> 16) >= 0 && (px >> 16) < c.srcWidth &&
                                    (py >> 16) >= 0 && (py >> 16) < c.srcHeight;
                // The conditional evaluates a sampler only for positions inside the source, which
                // both samplers need, as they index the words directly.
                const std::uint32_t want = !inside ? 0xEEEEEEEEu
                                           : nearest
                                               ? pixelops::SampleNearest(view, px, py)
                                               : pixelops::SampleBilinear(view, px, py);
                ASSERT_EQ(dst[std::size_t(r) * c.width + col], want)
                    << col << "," << r << (nearest ? " nearest" : " bilinear");
            }
        }
    }
}

// In RegionPastTheSource the step is exactly one pixel. Columns 0 to 7 sit at -7.5 to -0.5 and
// stay untouched, column 8 at 0.5 is the first written. Rows start at 5.25, so row 42 at 47.25 is
// the last with source behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BilinearRescaleTest,
    testing::Values(sRescaleCase{"Down", 160, 120, 102, 77, 0, 0},
                    sRescaleCase{"Up", 23, 17, 97, 61, 0, 0},
                    sRescaleCase{"SameSize", 40, 9, 40, 9, 0, 0},
                    sRescaleCase{"NarrowSource", 3, 30, 50, 20, 0, 0},
                    sRescaleCase{"RegionPastTheSource", 64, 48, 64, 48, -7.5, 5.25}),
    [](const testing::TestParamInfo<sRescaleCase>& caseInfo) {
        return caseInfo.param.name;
    });

// Rescales placed anywhere on a destination of their own size: sources a
// few pixels across (every column or row an edge one), odd widths that leave
// a remainder after whole groups of pixels, rows read by several output rows
// in turn, fractional and negative region starts, a rectangle reaching past
// the destination, and black-and-white sources whose channels blend across
// the whole range. Every written pixel is SampleBilinear at its step, and
// nothing outside what the rectangle covers is touched.
struct sPlacedRescaleCase {
    const char* name;
    int srcWidth, srcHeight;
    double x0, y0, x1, y1;  // the region, in source pixels
    int width, height;      // the rectangle written
    // The size of the destination, then the rectangle's top-left pixel in it, which may be
    // negative.
    int dstWidth, dstHeight, x, y;
    bool extremes;  // words of all zeros and all ones instead of random ones
};

void PrintTo(const sPlacedRescaleCase& c, std::ostream* os) {
    *os << c.name;
}

class PlacedBilinearRescaleTest : public testing::TestWithParam<sPlacedRescaleCase> {};

TEST_P(PlacedBilinearRescaleTest, EveryWrittenPixelIsTheSampleAtItsStep) {
    const sPlacedRescaleCase& c = GetParam();
    auto src = Random(std::size_t(c.srcWidth) * c.srcHeight, 23);
    if (c.extremes) {
        // The low bit of each random word decides between all ones and all zeros. Neighbours then
        // differ by 0 or 255 in every channel, in both directions, which strains the arithmetic of
        // channels that share one multiply.
        for (auto& w : src) w = (w & 1u) != 0 ? 0xFFFFFFFFu : 0u;
    }
    const TConstView view{src.data(), c.srcWidth, c.srcHeight};
    const auto s =
        pixelops::RegionStepping(TBox2D(c.x0, c.y0, c.x1, c.y1), c.width, c.height);
    const std::uint32_t e = 0xEEEEEEEEu;
    std::vector<std::uint32_t> dst(std::size_t(c.dstWidth) * c.dstHeight, e);
    pixelops::Resample(view, s, pixelops::eSampling::kBilinear,
                       {dst.data(), c.dstWidth, c.dstHeight}, c.x, c.y, c.width,
                       c.height);
    int written = 0;
    for (int ty = 0; ty < c.dstHeight; ++ty) {
        for (int tx = 0; tx < c.dstWidth; ++tx) {
            // Steps count from the rectangle's corner, not from the destination's edge, so
            // clipping must not restart them. In RectanglePastTheDestination x is -3: destination
            // column 0 is output column 3, sampled at 3 x 74898 = 224694, which is source column
            // 3.
            const std::int64_t px = s.startX + s.stepX * (tx - c.x);
            const std::int64_t py = s.startY + s.stepY * (ty - c.y);
            const bool covered = tx >= c.x && tx < c.x + c.width && ty >= c.y &&
                                 ty < c.y + c.height && (px >> 16) >= 0 &&
                                 (px >> 16) < c.srcWidth && (py >> 16) >= 0 &&
                                 (py >> 16) < c.srcHeight;
            const std::uint32_t want =
                covered ? pixelops::SampleBilinear(view, px, py) : e;
            // The loop visits the whole destination, so this also checks that pixels beside the
            // rectangle, or without source behind them, keep their fill.
            ASSERT_EQ(dst[std::size_t(ty) * c.dstWidth + tx], want) << tx << "," << ty;
            written += covered;
        }
    }
    // Without this, a case whose rectangle missed the destination or the source would pass by
    // comparing fill with fill.
    EXPECT_GT(written, 0) << "the case writes something";
}

// RegionPastEverySide comes close to the edge: its column step is 30.25 / 27 in fixed point,
// 73424, and its start -294912. Column 4 lands at -1216, just left of the source, so column 5 at
// 72208 is the first written and already reads source column 1. Changing its numbers may lose
// that.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacedBilinearRescaleTest,
    testing::Values(
        sPlacedRescaleCase{"PhotoDownOdd", 161, 121, 0, 0, 161, 121, 103, 77, 103, 77, 0,
                           0, false},
        sPlacedRescaleCase{"UpRowsReused", 13, 11, 0, 0, 13, 11, 41, 67, 41, 67, 0, 0,
                           false},
        sPlacedRescaleCase{"StrongDownSkipsRows", 200, 150, 0, 0, 200, 150, 9, 7, 9, 7, 0,
                           0, false},
        sPlacedRescaleCase{"OnePixelSource", 1, 1, 0, 0, 1, 1, 5, 3, 5, 3, 0, 0, false},
        sPlacedRescaleCase{"TwoColumnsNoRightNeighbour", 2, 9, 0, 0, 2, 9, 7, 13, 7, 13,
                           0, 0, false},
        sPlacedRescaleCase{"ThreeColumns", 3, 5, 0, 0, 3, 5, 11, 9, 11, 9, 0, 0, false},
        sPlacedRescaleCase{"OneRowSource", 37, 1, 0, 0, 37, 1, 29, 4, 29, 4, 0, 0, false},
        sPlacedRescaleCase{"TwoRowsNoLowerNeighbour", 19, 2, 0, 0, 19, 2, 23, 6, 23, 6, 0,
                           0, false},
        sPlacedRescaleCase{"OneOutputColumn", 30, 20, 0, 0, 30, 20, 1, 9, 1, 9, 0, 0,
                           false},
        sPlacedRescaleCase{"FractionalRegionInside", 50, 40, 3.3, 2.7, 41.9, 33.1, 31, 29,
                           31, 29, 0, 0, false},
        sPlacedRescaleCase{"RegionPastEverySide", 21, 17, -4.5, -3.25, 25.75, 19.5, 27,
                           23, 27, 23, 0, 0, false},
        sPlacedRescaleCase{"RectanglePastTheDestination", 40, 30, 0, 0, 40, 30, 35, 27,
                           30, 25, -3, 4, false},
        sPlacedRescaleCase{"RectangleInsideALargerDestination", 33, 21, 1.5, 0.5, 30, 20,
                           17, 15, 40, 30, 9, 6, false},
        sPlacedRescaleCase{"ExtremesDown", 64, 48, 0, 0, 64, 48, 45, 35, 45, 35, 0, 0,
                           true},
        sPlacedRescaleCase{"ExtremesUp", 9, 7, 0, 0, 9, 7, 53, 47, 53, 47, 0, 0, true}),
    [](const testing::TestParamInfo<sPlacedRescaleCase>& caseInfo) {
        return caseInfo.param.name;
    });

TEST(PixelResample, RegionPastTheSourceWritesOnlyWhatItCovers) {
    // A 4 x 4 view of a 2 x 2 source at one pixel a step, panned two pixels
    // left and up: only the lower-right 2 x 2 of the view has source behind it.
    const std::vector<std::uint32_t> src = {1, 2, 3, 4};
    // Both samplings must agree here: the positions are whole pixels, so the fractions are 0, and
    // a 2 x 2 source never has a usable right or lower neighbour.
    for (auto sampling :
         {pixelops::eSampling::kNearest, pixelops::eSampling::kBilinear}) {
        std::vector<std::uint32_t> dst(16, 0xEEEEEEEEu);
        const auto s = pixelops::RegionStepping(TBox2D(-2, -2, 2, 2), 4, 4);
        pixelops::Resample({src.data(), 2, 2}, s, sampling, {dst.data(), 4, 4}, 0, 0, 4,
                           4);
        const std::uint32_t e = 0xEEEEEEEEu;
        EXPECT_EQ(dst, (std::vector<std::uint32_t>{e, e, e, e, e, e, e, e, e, e, 1, 2, e,
                                                   e, 3, 4}));
    }
    std::vector<std::uint32_t> dst(16, 0);
    // The same source enlarged twofold: steps of half a pixel give positions 0, 0.5, 1 and 1.5, so
    // each source pixel fills a 2 x 2 block.
    const auto s = pixelops::RegionStepping(TBox2D(0, 0, 2, 2), 4, 4);
    pixelops::Resample({src.data(), 2, 2}, s, pixelops::eSampling::kNearest,
                       {dst.data(), 4, 4}, 0, 0, 4, 4);
    EXPECT_EQ(dst, (std::vector<std::uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3,
                                               4, 4}));
}

TEST(PixelResample, RectanglePastTheDestinationIsClipped) {
    const std::vector<std::uint32_t> src = {1, 2, 3, 4};
    std::vector<std::uint32_t> dst(9, 0);
    const auto s = pixelops::RegionStepping(TBox2D(0, 0, 2, 2), 2, 2);
    // Placed at (2, -1), the 2 x 2 rectangle overlaps the 3 x 3 destination only at pixel (2, 0).
    // That is output pixel (0, 1), whose source word is 3; a clip that restarted the sampling
    // would write 1 instead.
    pixelops::Resample({src.data(), 2, 2}, s, pixelops::eSampling::kNearest,
                       {dst.data(), 3, 3}, 2, -1, 2, 2);
    EXPECT_EQ(dst, (std::vector<std::uint32_t>{0, 0, 3, 0, 0, 0, 0, 0, 0}));
}

TEST(PixelWholeImage, FlipFillAndAlpha) {
    std::vector<std::uint32_t> rows = {1, 2, 3, 4, 5, 6};  // 2 x 3
    // With an odd height the middle row has no partner and stays in place; the four-row case below
    // has none, so every row moves.
    pixelops::FlipVertical({rows.data(), 2, 3});
    EXPECT_EQ(rows, (std::vector<std::uint32_t>{5, 6, 3, 4, 1, 2}));
    std::vector<std::uint32_t> four = {1, 2, 3, 4};  // 1 x 4
    pixelops::FlipVertical({four.data(), 1, 4});
    EXPECT_EQ(four, (std::vector<std::uint32_t>{4, 3, 2, 1}));

    std::vector<std::uint32_t> words = {0xFF123456u, 0x00ABCDEFu};
    pixelops::SetAlpha({words.data(), 2, 1}, 0);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x00123456u, 0x00ABCDEFu}));
    pixelops::SetAlpha({words.data(), 2, 1}, 0x7F);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x7F123456u, 0x7FABCDEFu}));
    // The two words are now viewed as 1 x 2 instead of 2 x 1; the views own nothing, so any shape
    // with the same pixel count fits the storage.
    pixelops::Fill({words.data(), 1, 2}, 0x01020304u);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x01020304u, 0x01020304u}));
}

TEST(PixelWholeImage, NormalizeAlphaInvertsOnlyWhenSomePixelIsMostlyOpaque) {
    // The highest alpha here is 0x7F = 127, which is not above 127, so nothing may change.
    std::vector<std::uint32_t> faint = {0x00102030u, 0x7F405060u, 0x20708090u};
    const auto kept = faint;
    pixelops::NormalizeAlpha({faint.data(), 3, 1});
    EXPECT_EQ(faint, kept);

    // One alpha above 127 is enough to invert the whole image, including the fully transparent
    // pixel: 0xFF becomes 0x00, 0x80 becomes 0x7F and 0x00 becomes 0xFF.
    std::vector<std::uint32_t> mixed = {0xFF102030u, 0x80405060u, 0x00708090u};
    pixelops::NormalizeAlpha({mixed.data(), 1, 3});
    EXPECT_EQ(mixed, (std::vector<std::uint32_t>{0x00102030u, 0x7F405060u, 0xFF708090u}));
}

}  // namespace
