// PNG codec and streamer: every colour type and depth ImageMagick writes,
// our files read back by ImageMagick, and hostile files refused.
#include <fstream>
#include <set>
#include <sstream>

#include "drawing/imagecodecs_internal.h"
#include "drawing/imagefixture_test.h"

namespace {

using imagecodecs::ReadPng;
using imagecodecs::ReadPngSize;
using imagecodecs::WritePng;
using imagetest::Fixture;
using imagetest::TVectorSink;

struct sPngFixture {
    std::string name;
    int colourType = 0;
    int depth = 0;
    bool hasAlpha = false;
};

// GoogleTest uses this to print the parameter of a failing test; without it the report would show
// raw bytes.
std::ostream& operator<<(std::ostream& out, const sPngFixture& f) {
    return out << f.name;
}

// Runs while the tests are being registered, before any of them starts. A missing manifest yields
// an empty list, which ManifestCoversEveryColourTypeAndDepth then reports.
std::vector<sPngFixture> LoadManifest() {
    std::vector<sPngFixture> fixtures;
    std::ifstream in(Fixture("pngfixtures.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        sPngFixture f;
        int alpha = 0;
        // A line without all four fields is skipped silently; a combination lost that way also
        // shows up in the manifest test.
        if (fields >> f.name >> f.colourType >> f.depth >> alpha) {
            f.hasAlpha = alpha != 0;
            fixtures.push_back(f);
        }
    }
    return fixtures;
}

class PngFixtureTest : public testing::TestWithParam<sPngFixture> {};

TEST_P(PngFixtureTest, ReadsThePixelsImageMagickReads) {
    const sPngFixture& f = GetParam();
    const std::string file = testutil::ReadFileBytes(Fixture(f.name + ".png"));
    // Signature, chunk length, chunk type, width and height take 8 + 4 + 4 + 4 + 4 = 24 bytes, so
    // bit depth is byte 24 and colour type byte 25. Checking them proves that the fixture really
    // has the format the manifest claims.
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(static_cast<unsigned char>(file[24]), f.depth) << "bit depth in the header";
    EXPECT_EQ(static_cast<unsigned char>(file[25]), f.colourType)
        << "colour type in the header";

    const std::string path = Fixture(f.name + ".png").string();
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPngSize(path.c_str(), width, height));
    // At 7 pixels a row of 1, 2 or 4 bits per pixel takes 7, 14 or 28 bits and ends inside a byte,
    // which exercises the unpacking of the last pixels.
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);

    TVectorSink sink;
    ASSERT_TRUE(ReadPng(path.c_str(), sink));
    ASSERT_EQ(sink.width, 7);
    ASSERT_EQ(sink.height, 5);
    const auto expected = imagetest::WordsFromRgba(
        testutil::ReadFileBytes(Fixture(f.name + ".rgba")), f.hasAlpha);
    EXPECT_EQ(sink.words, expected);
}

INSTANTIATE_TEST_SUITE_P(ImageMagickFiles, PngFixtureTest,
                         testing::ValuesIn(LoadManifest()),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(PngCodec, ManifestCoversEveryColourTypeAndDepth) {
    std::set<std::pair<int, int>> seen;
    for (const auto& f : LoadManifest()) seen.insert({f.colourType, f.depth});
    // These are all the pairs the PNG standard allows. Comparing whole sets makes the test fail
    // for a missing pair as well as for an unexpected one.
    const std::set<std::pair<int, int>> all = {{0, 1}, {0, 2},  {0, 4},  {0, 8}, {0, 16},
                                               {2, 8}, {2, 16}, {3, 1},  {3, 2}, {3, 4},
                                               {3, 8}, {4, 8},  {4, 16}, {6, 8}, {6, 16}};
    EXPECT_EQ(seen, all);
}

// Our files, with and without alpha, decoded by ImageMagick.
class PngWriteTest : public testing::TestWithParam<bool> {};

TEST_P(PngWriteTest, ImageMagickReadsOurFileIdentically) {
    const bool withAlpha = GetParam();
    testutil::ScratchDir dir;
    const int w = 13, h = 6;
    const auto words = imagetest::NoisePicture(w, h, 7);
    const std::string path = (dir / "ours.png").string();
    ASSERT_TRUE(WritePng(path.c_str(), {w, h, words.data()}, withAlpha));

    const std::string decoded = imagetest::DecodeElsewhere(path, "rgba", dir.path());
    ASSERT_EQ(decoded.size(), std::size_t(w * h * 4)) << "ImageMagick could not read it";
    std::vector<std::uint32_t> expected = words;
    if (!withAlpha) {
        // A file without alpha is decoded elsewhere as opaque, so alpha 255 is expected here. Our
        // own reader fills in 0 instead, which is why the same words are masked again before the
        // second comparison.
        for (auto& word : expected) word = (word & 0x00FFFFFFu) | 0xFF000000u;
    }
    EXPECT_EQ(imagetest::WordsFromRgba(decoded, true), expected);

    TVectorSink back;
    ASSERT_TRUE(ReadPng(path.c_str(), back));
    if (!withAlpha) {
        for (auto& word : expected) word &= 0x00FFFFFFu;
    }
    EXPECT_EQ(back.words, expected);
}

INSTANTIATE_TEST_SUITE_P(Alpha, PngWriteTest, testing::Bool(), [](const auto& testInfo) {
    return testInfo.param ? "Rgba" : "Rgb";
});

TEST(PngCodec, RecognizesOnlyTheSignature) {
    testutil::ScratchDir dir;
    testutil::WriteFileBytes(dir / "short", "\x89PN");
    // Four bytes are enough for IsPngFile, although ReadPng would refuse this file for lacking the
    // full signature. The three-byte file fails on the short read.
    testutil::WriteFileBytes(dir / "start", "\x89PNG");
    EXPECT_TRUE(imagecodecs::IsPngFile(Fixture("rgb8.png").c_str()));
    EXPECT_TRUE(imagecodecs::IsPngFile((dir / "start").c_str()));
    EXPECT_FALSE(imagecodecs::IsPngFile((dir / "short").c_str()));
    EXPECT_FALSE(imagecodecs::IsPngFile(Fixture("colour.jpg").c_str()));
    EXPECT_FALSE(imagecodecs::IsPngFile((dir / "missing").c_str()));
}

TEST(PngCodec, AbsurdDimensionsAreRefusedBeforeAllocating) {
    for (const char* name : {"hugewidth.png", "hugeboth.png", "zerowidth.png"}) {
        SCOPED_TRACE(name);
        // ReadPngSize writes its outputs only on success, so these starting values matter only if
        // a refusal fails to happen.
        int width = -1, height = -1;
        EXPECT_FALSE(ReadPngSize(Fixture(name).c_str(), width, height));
        TVectorSink sink;
        EXPECT_FALSE(ReadPng(Fixture(name).c_str(), sink));
        // The header check precedes the call to Allocate, so a refused size must never reach the
        // sink.
        EXPECT_EQ(sink.allocations, 0);
    }
}

TEST(PngCodec, EveryTruncationIsRefused) {
    // A cut that falls after the last row is noticed only by the png_read_end call in RunPngRead.
    for (const char* name :
         {"rgb8interlaced.png", "palette4.png", "rgba16.png", "grey1.png"}) {
        imagetest::ExpectEveryTruncationRefused(name, ReadPng);
    }
}

TEST(PngCodec, CorruptFilesAreRefusedWithoutCrashing) {
    // The chunk checksums make libpng refuse nearly every damaged copy.
    EXPECT_GT(imagetest::RefusedDamagedCopies("rgba8.png", ReadPng, 300, 3, 8, 11), 250);

    testutil::ScratchDir dir;
    std::mt19937 random(11);
    // The complete 8-byte signature gets the file past HasPngSignature, so the random bytes reach
    // libpng and the refusal has to come through the error handler's jump. The fixed seed keeps
    // the bytes the same on every run.
    std::string garbage = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < 500; ++i) garbage += static_cast<char>(random());
    testutil::WriteFileBytes(dir / "bad.png", garbage);
    TVectorSink sink;
    EXPECT_FALSE(ReadPng((dir / "bad.png").c_str(), sink));
}

}  // namespace
