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

std::vector<std::uint32_t> Random(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> words(n);
    for (auto& w : words) w = static_cast<std::uint32_t>(random());
    return words;
}

int Channel(std::uint32_t word, int shift) {
    return static_cast<int>((word >> shift) & 0xFF);
}

TEST(PixelReduce, FiveByTwentyByEightGivesOneByTwoBoxAverages) {
    const int w = 5, h = 20;
    const auto src = Random(w * h, 1);
    ASSERT_EQ(pixelops::ReducedSide(w, -3), 1);
    ASSERT_EQ(pixelops::ReducedSide(h, -3), 2);
    std::vector<std::uint32_t> dst(2, 0xFFFFFFFFu);
    pixelops::Reduce({src.data(), w, h}, -3, {dst.data(), 1, 2});
    for (int r = 0; r < 2; ++r) {
        for (int shift : {16, 8, 0}) {
            double sum = 0;
            for (int y = 8 * r; y < 8 * r + 8; ++y) {
                for (int x = 0; x < 5; ++x) sum += Channel(src[y * w + x], shift);
            }
            EXPECT_EQ(Channel(dst[r], shift), int(std::floor(sum / 40)))
                << r << " " << shift;
        }
        EXPECT_EQ(dst[r] >> 24, 0u) << "alpha of the reduction";
    }
}

TEST(PixelReduce, FactorPastBothSidesAveragesEverything) {
    const std::vector<std::uint32_t> src = {0xFF000010u, 0x00102030u, 0x00000050u};
    EXPECT_EQ(pixelops::ReducedSide(3, -2), 1);
    EXPECT_EQ(pixelops::ReducedSide(1, -40), 1);
    std::uint32_t out = 0;
    pixelops::Reduce({src.data(), 3, 1}, -40, {&out, 1, 1});
    EXPECT_EQ(out, 0x00050A30u);
}

TEST(PixelStepping, HundredOntoThirtyStepsBy218453) {
    const auto s = pixelops::WholeImageStepping(100, 100, 30, 30);
    EXPECT_EQ(s.stepX, 218453);
    EXPECT_EQ(s.stepY, 218453);
    EXPECT_EQ(s.startX, 0);
    const auto r = pixelops::RegionStepping(TBox2D(10.5, -2.25, 110.5, 97.75), 30, 30);
    EXPECT_EQ(r.startX, 688128);
    EXPECT_EQ(r.startY, -147456);
    EXPECT_EQ(r.stepX, 218453);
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
            EXPECT_EQ(dst[r * 2 + c], src[(r / 2) * w + 2 * c]) << c << "," << r;
        }
    }
}

// The bilinear result of the same weights in doubles, with the same
// neighbour rule.
std::uint32_t ReferenceBilinear(const TConstView& src, std::int64_t px, std::int64_t py) {
    const int ix = int(px >> 16), iy = int(py >> 16);
    const double fx = double((px >> 8) & 255) / 256, fy = double((py >> 8) & 255) / 256;
    const int x1 = ix + 2 < src.width ? ix + 1 : ix;
    const int y1 = iy + 2 < src.height ? iy + 1 : iy;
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

TEST(PixelResample, BilinearAgreesWithFloatingPointWithinTheTruncation) {
    const int w = 9, h = 7;
    const auto src = Random(w * h, 3);
    const TConstView view{src.data(), w, h};
    std::mt19937 random(4);
    for (int trial = 0; trial < 2000; ++trial) {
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
    for (int y = 0; y < 3; ++y) src[y * 4 + 3] = 0x00FFFFFFu;
    for (int x = 0; x < 4; ++x) src[2 * 4 + x] = 0x00FFFFFFu;
    src[1] = 0x00808080u;
    const TConstView view{src.data(), 4, 3};
    const std::int64_t half = 1 << 15;
    EXPECT_EQ(pixelops::SampleBilinear(view, (2 << 16) + half, 0), 0u) << "x = width - 2";
    EXPECT_EQ(pixelops::SampleBilinear(view, (0 << 16) + half, 0), 0x00404040u)
        << "x + 2 < width blends the right neighbour";
    EXPECT_EQ(pixelops::SampleBilinear(view, 0, (1 << 16) + half), 0u)
        << "y = height - 2";
    EXPECT_EQ(pixelops::SampleBilinear(view, 0, half), 0u) << "row 1 is black";
}

// Rescales of random words (alpha included) whose rows run through the
// row-at-a-time path: every written pixel is SampleBilinear at its step.
struct sRescaleCase {
    const char* name;
    int srcWidth, srcHeight, width, height;
    double regionX, regionY;  // start of the region, in source pixels
};

void PrintTo(const sRescaleCase& c, std::ostream* os) {
    *os << c.name;
}

class BilinearRescaleTest : public testing::TestWithParam<sRescaleCase> {};

TEST_P(BilinearRescaleTest, EveryPixelIsTheSampleAtItsStep) {
    const sRescaleCase& c = GetParam();
    const auto src = Random(c.srcWidth * c.srcHeight, 11);
    const TConstView view{src.data(), c.srcWidth, c.srcHeight};
    const TBox2D region(c.regionX, c.regionY, c.regionX + c.srcWidth,
                        c.regionY + c.srcHeight);
    const auto s = pixelops::RegionStepping(region, c.width, c.height);
    std::vector<std::uint32_t> dst(std::size_t(c.width) * c.height, 0xEEEEEEEEu);
    pixelops::Resample(view, s, pixelops::eSampling::kBilinear,
                       {dst.data(), c.width, c.height}, 0, 0, c.width, c.height);
    for (int r = 0; r < c.height; ++r) {
        const std::int64_t py = s.startY + s.stepY * r;
        for (int col = 0; col < c.width; ++col) {
            const std::int64_t px = s.startX + s.stepX * col;
            const bool inside = (px >> 16) >= 0 && (px >> 16) < c.srcWidth &&
                                (py >> 16) >= 0 && (py >> 16) < c.srcHeight;
            const std::uint32_t want =
                inside ? pixelops::SampleBilinear(view, px, py) : 0xEEEEEEEEu;
            ASSERT_EQ(dst[std::size_t(r) * c.width + col], want) << col << "," << r;
        }
    }
}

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

TEST(PixelResample, RegionPastTheSourceWritesOnlyWhatItCovers) {
    // A 4 x 4 view of a 2 x 2 source at one pixel a step, panned two pixels
    // left and up: only the lower-right 2 x 2 of the view has source behind it.
    const std::vector<std::uint32_t> src = {1, 2, 3, 4};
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
    pixelops::Resample({src.data(), 2, 2}, s, pixelops::eSampling::kNearest,
                       {dst.data(), 3, 3}, 2, -1, 2, 2);
    EXPECT_EQ(dst, (std::vector<std::uint32_t>{0, 0, 3, 0, 0, 0, 0, 0, 0}));
}

TEST(PixelWholeImage, FlipFillAndAlpha) {
    std::vector<std::uint32_t> rows = {1, 2, 3, 4, 5, 6};  // 2 x 3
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
    pixelops::Fill({words.data(), 1, 2}, 0x01020304u);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x01020304u, 0x01020304u}));
}

TEST(PixelWholeImage, NormalizeAlphaInvertsOnlyWhenSomePixelIsMostlyOpaque) {
    std::vector<std::uint32_t> faint = {0x00102030u, 0x7F405060u, 0x20708090u};
    const auto kept = faint;
    pixelops::NormalizeAlpha({faint.data(), 3, 1});
    EXPECT_EQ(faint, kept);

    std::vector<std::uint32_t> mixed = {0xFF102030u, 0x80405060u, 0x00708090u};
    pixelops::NormalizeAlpha({mixed.data(), 1, 3});
    EXPECT_EQ(mixed, (std::vector<std::uint32_t>{0x00102030u, 0x7F405060u, 0xFF708090u}));
}

}  // namespace
