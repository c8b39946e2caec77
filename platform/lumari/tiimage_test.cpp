// Tiled and multi-resolution images, and the resize against ImageMagick.
#include "platform/lumari/tiimage.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/lumari/resize.h"
#include "platform/talmo/talmoerror.h"
#include "testutil/testutil.h"

namespace {

// A held image of random opaque pixels.
std::unique_ptr<CImage> RandomImage(CSpoolSys& sys, long w, long h, unsigned seed) {
    // The image comes back still held, so the caller can use Pixels() at once and has to release
    // it.
    auto im = std::make_unique<CImage>(CImCreation(&sys, w, h), CImParms());
    EXPECT_EQ(im->Hold(), 1);
    std::mt19937 random(seed);
    for (long i = 0; i < w * h; ++i) {
        // The mask sets the alpha byte to 255 and leaves the three colour bytes random.
        im->Pixels()[i] = std::uint32_t(random()) | 0xFF000000u;
    }
    return im;
}

// Side 64 gives ceil(300 / 64) = 5 tiles across, the last 44 pixels wide, and ceil(250 / 64) = 4
// down, the last 58 high. The band edges at rows 100 and 200 fall inside tile rows, so a tile gets
// its pixels from more than one copy.
TEST(TiImageTest, ReadsBackThePixelsWrittenThroughAnyBand) {
    CSpoolSys sys;
    CTiImage tiled(CImCreation(&sys, 300, 250), 64);
    ASSERT_TRUE(tiled.IsValid());
    EXPECT_EQ(tiled.TilesAcross(), 5);
    EXPECT_EQ(tiled.TilesDown(), 4);
    auto source = RandomImage(sys, 300, 250, 7);
    // Written in bands of 100 rows (100, 100, 50), read back whole.
    for (long top = 0; top < 250; top += 100) {
        // The last band starts at row 200 and takes the 50 rows left. Rectangles are given as top,
        // left, bottom, right.
        const long rows = std::min(100L, 250 - top);
        tiled.SetActiveArea(CiRect(top, 0, top + rows, 300));
        source->SetActiveArea(CiRect(top, 0, top + rows, 300));
        ASSERT_EQ(tiled.CopyIVsFrom(*source), 0);
    }
    tiled.ResetActiveArea();
    source->ResetActiveArea();
    CImage back(CImCreation(&sys, 300, 250), CImParms());
    ASSERT_EQ(tiled.CopyIVsTo(back), 0);
    ASSERT_EQ(back.Hold(), 1);
    // Comparing all 300 * 250 words in one go relies on both images storing their rows without
    // gaps.
    EXPECT_EQ(std::memcmp(back.Pixels(), source->Pixels(), 300 * 250 * 4), 0);
    // A rectangle across tile corners lands at the target's active top-left.
    CImage piece(CImCreation(&sys, 40, 30), CImParms());
    // The target area is 25 rows by 35 columns and the tiled one 140 by 40, so 25 x 35 pixels
    // move: rows 60 to 84 and columns 50 to 84, crossing a tile edge at 64 both ways. Target (5,
    // 5) gets source (60, 50) and target (29, 39) gets source (84, 84).
    piece.SetActiveArea(CiRect(5, 5, 30, 40));
    tiled.SetActiveArea(CiRect(60, 50, 200, 90));
    ASSERT_EQ(tiled.CopyIVsTo(piece), 0);
    ASSERT_EQ(piece.Hold(), 1);
    EXPECT_EQ(piece.Pixels()[5 * 40 + 5], source->Pixels()[60 * 300 + 50]);
    EXPECT_EQ(piece.Pixels()[29 * 40 + 39], source->Pixels()[84 * 300 + 84]);
    // Row 0 lies outside the active area, so the copy must leave it at zero.
    EXPECT_EQ(piece.Pixels()[0], 0u);
    piece.Release(0, 0);
    back.Release(0, 0);
    // Ends the hold that RandomImage left open.
    source->Release(0, 0);
}

TEST(TiImageTest, TilesAreMadeInTheSpoolSystemAndBadSizesAreRefused) {
    CSpoolSys sys;
    EXPECT_FALSE(CTiImage(CImCreation(&sys, -1, 5), 0).IsValid());
    EXPECT_FALSE(CTiImage(CImCreation(nullptr, 5, 5), 0).IsValid());
    // One pixel more than the default side of 128 is enough to need a second tile, here a single
    // pixel wide.
    CTiImage tiled(CImCreation(&sys, 129, 1), 0);
    EXPECT_EQ(tiled.TileSide(), 128);
    EXPECT_EQ(tiled.TilesAcross(), 2);
    // Holds start failing only after the tiles exist, so the error comes from the copy and not
    // from construction.
    sys.SetHoldsFail(true);
    CImage flat(CImCreation(&sys, 129, 1), CImParms());
    EXPECT_EQ(tiled.CopyIVsTo(flat), kTalmoMemory);
}

TEST(MrImageTest, CoarserLevelsAverageTwoByTwoBlocks) {
    CSpoolSys sys;
    CMrImage image(CImCreation(&sys, 5, 3), 2);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.Levels(), 4);  // 5x3, 3x2, 2x1, 1x1
    CImage flat(CImCreation(&sys, 5, 3), CImParms());
    ASSERT_EQ(flat.Hold(), 1);
    for (long i = 0; i < 15; ++i) {
        // Red steps by 10 and blue by 1, so an average tells which pixels went in; the largest
        // red, 140, still fits a byte.
        flat.Pixels()[i] = CImage::Pack(255, std::uint32_t(i * 10), 4, std::uint32_t(i));
    }
    flat.Release(1, 0);
    ASSERT_EQ(image.CopyIVsFrom(flat), 0);
    // The copy above changed the full-size level, so this call has to rebuild level 1 before
    // handing it out.
    CTiImage* level1 = image.Level(1);
    ASSERT_NE(level1, nullptr);
    ASSERT_EQ(level1->Width(), 3);
    ASSERT_EQ(level1->Height(), 2);
    CImage out(CImCreation(&sys, 3, 2), CImParms());
    ASSERT_EQ(level1->CopyIVsTo(out), 0);
    ASSERT_EQ(out.Hold(), 1);
    // Block (0, 0): pixels 0, 1, 5, 6; red 0, 10, 50, 60 averages 30.
    EXPECT_EQ(out.Pixels()[0], CImage::Pack(255, 30, 4, 3));
    // Block (2, 1) at the odd corner holds pixel 14 alone.
    EXPECT_EQ(out.Pixels()[5], CImage::Pack(255, 140, 4, 14));
    out.Release(0, 0);
    CTiImage* last = image.Level(3);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Width(), 1);
    // Four levels are numbered 0 to 3, so 4 is the first one beyond them.
    EXPECT_EQ(image.Level(4), nullptr);
}

// Reads a binary PPM into an opaque image.
std::unique_ptr<CImage> ReadPpm(CSpoolSys& sys, const std::string& relative) {
    const std::string bytes = testutil::ReadFileBytes(testutil::SourcePath(relative));
    std::istringstream head(bytes);
    std::string magic;
    long w = 0, h = 0, maxval = 0;
    head >> magic >> w >> h >> maxval;
    EXPECT_EQ(magic, "P6");
    // Reading maxval stops right behind its last digit; the one whitespace byte that follows is
    // skipped by the + 1, and pixel data starts there.
    const std::size_t start = std::size_t(head.tellg()) + 1;
    EXPECT_EQ(bytes.size(), start + std::size_t(w * h * 3)) << relative;
    auto im = std::make_unique<CImage>(CImCreation(&sys, w, h), CImParms());
    EXPECT_EQ(im->Hold(), 1);
    for (long i = 0; i < w * h; ++i) {
        // Bytes are read as unsigned so that values above 127 don't turn negative before packing.
        const auto* p =
            reinterpret_cast<const unsigned char*>(bytes.data() + start + 3 * i);
        im->Pixels()[i] = CImage::Pack(255, p[0], p[1], p[2]);
    }
    im->Release(1, 0);
    return im;
}

// Peak signal-to-noise ratio in decibels, higher meaning closer. If every channel is off by 1, mse
// is 1 and the result about 48.1. The pixel count comes from |a| alone, so |b| must be at least as
// large.
double Psnr(CImage& a, CImage& b) {
    EXPECT_EQ(a.Hold(), 1);
    EXPECT_EQ(b.Hold(), 1);
    double sum = 0.0;
    const long n = a.Width() * a.Height();
    for (long i = 0; i < n; ++i) {
        // Shifts 0, 8 and 16 visit blue, green and red; alpha is left out, hence 3 * n samples
        // below.
        for (int shift = 0; shift < 24; shift += 8) {
            const double d = double((a.Pixels()[i] >> shift) & 0xFF) -
                             double((b.Pixels()[i] >> shift) & 0xFF);
            sum += d * d;
        }
    }
    a.Release(0, 0);
    b.Release(0, 0);
    const double mse = sum / double(3 * n);
    // Equal images would divide by zero, so they get a fixed 99, above each limit used here.
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// One resize to check: |name| becomes the end of the test's name, |reference| is the expected
// picture and |minPsnr| the lowest accepted score.
struct sResizeCase {
    const char* name;
    const char* reference;
    long width, height, filter;
    double minPsnr;
};

class ResizeTest : public testing::TestWithParam<sResizeCase> {};

TEST_P(ResizeTest, AgreesWithImageMagickOnAPhotograph) {
    const sResizeCase& c = GetParam();
    CSpoolSys sys;
    auto rose = ReadPpm(sys, "platform/lumari/testdata/rose.ppm");
    auto reference = ReadPpm(sys, std::string("platform/lumari/testdata/") + c.reference);
    ASSERT_EQ(reference->Width(), c.width);
    CImage ours(CImCreation(&sys, c.width, c.height), CImParms());
    ASSERT_EQ(lumari::Resize(&ours, rose.get(), nullptr, c.filter), 0);
    const double psnr = Psnr(ours, *reference);
    EXPECT_GE(psnr, c.minPsnr);
    RecordProperty("psnr", std::to_string(psnr));
}

// A limit of 48 allows a mean squared error of about 1.03. The limit of 90 for "Point" allows a
// summed squared error of 2 over its 38640 samples, so nearly every pixel has to match exactly.
INSTANTIATE_TEST_SUITE_P(
    Rose, ResizeTest,
    testing::Values(sResizeCase{"Enlarge", "rose_161x106.ppm", 161, 106, 1, 48.0},
                    sResizeCase{"Reduce", "rose_31x20.ppm", 31, 20, 1, 48.0},
                    sResizeCase{"Squash", "rose_120x30.ppm", 120, 30, 1, 48.0},
                    sResizeCase{"Point", "rose_point_140x92.ppm", 140, 92, 0, 90.0}),
    [](const testing::TestParamInfo<sResizeCase>& caseInfo) {
        return caseInfo.param.name;
    });

TEST(ResizeTest, ARectangleStandsInForTheSourcesActiveArea) {
    CSpoolSys sys;
    auto source = RandomImage(sys, 8, 8, 3);
    const std::uint32_t corner = source->Pixels()[2 * 8 + 3];
    source->Release(0, 0);
    CImage one(CImCreation(&sys, 1, 1), CImParms());
    // Row 2, column 3 only: a single pixel, so the 1 x 1 result must equal it whatever the filter
    // weights are.
    const CiRect rect(2, 3, 3, 4);
    ASSERT_EQ(lumari::Resize(&one, source.get(), &rect, 1), 0);
    // The rectangle applies to this one call; the source's own active area must be as before.
    EXPECT_EQ(source->ActiveArea(), source->TotalArea());
    ASSERT_EQ(one.Hold(), 1);
    EXPECT_EQ(one.Pixels()[0], corner);
    one.Release(0, 0);
    EXPECT_EQ(lumari::Resize(nullptr, source.get(), nullptr, 1), kTalmoBadParameter);
}

// The levels measure 64, 32, 16, 8 and so on; for a 10 x 10 target the coarsest one still large
// enough is 16 x 16. Averaging equal pixels gives the same value, (4 * 128 + 2) / 4 = 128, so the
// grey must come through unchanged.
TEST(MrImageTest, ResamplingReadsFromACoarserLevel) {
    CSpoolSys sys;
    CMrImage image(CImCreation(&sys, 64, 64), 16);
    CImage grey(CImCreation(&sys, 64, 64), CImParms());
    ASSERT_EQ(grey.SetIVs(0xFF808080u), 0);
    ASSERT_EQ(image.CopyIVsFrom(grey), 0);
    CImage thumb(CImCreation(&sys, 10, 10), CImParms());
    ASSERT_EQ(image.ResampleIVsTo(thumb, 1), 0);
    ASSERT_EQ(thumb.Hold(), 1);
    EXPECT_EQ(thumb.Pixels()[55], 0xFF808080u);
    thumb.Release(0, 0);
}

}  // namespace
