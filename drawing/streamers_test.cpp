// The PNG, JPEG and raw streamers over TPixels: alpha conventions, images
// keeping their orientation through TPixels, refusals, and the registry
// with the real streamers in the shell's start-up order.
#include <filesystem>

#include "drawing/imagefixture_test.h"
#include "drawing/jpegstreamer.h"
#include "drawing/pixels.h"
#include "drawing/pngstreamer.h"
#include "drawing/rawstreamer.h"

namespace {

using imagetest::Fixture;

// The words are copied out while the lock is held, so the result stays valid after the lock and
// the image are gone. Width is widened first so that the product is computed in size_t.
std::vector<std::uint32_t> StreamedWords(const TPixels& pixels) {
    const TPixelsLock lock(&pixels, true);
    const std::uint32_t* words = lock.Words();
    return {words, words + std::size_t(pixels.GetWidth()) * pixels.GetHeight()};
}

std::unique_ptr<TPixels> FromWords(int width, int height,
                                   const std::vector<std::uint32_t>& words) {
    // The copy below has no bounds check, so |words| may hold at most width * height entries.
    auto pixels = std::make_unique<TPixels>(width, height);
    const TPixelsLock lock(pixels.get(), false);
    std::copy(words.begin(), words.end(), lock.Words());
    // Returning moves only the pointer. The image stays at its address, so the lock, released
    // after the move, still refers to a live object.
    return pixels;
}

// The tests below compare these objects by address, as with &kRaw and the results of Find, so they
// must be the very instances that are registered and passed as parameters.
const TPNGImageStreamer kPng;
const TJpegImageStreamer kJpeg(90, false);
const TRawImageStreamer kRaw;

TEST(PngStreamer, GreyFileReadsAsGreyWordsWithAlphaZero) {
    const auto pixels = kPng.Read(Fixture("grey8.png").c_str());
    ASSERT_NE(pixels, nullptr);
    const std::string grey = testutil::ReadFileBytes(Fixture("grey8.rgba"));
    std::vector<std::uint32_t> expected;
    for (std::size_t i = 0; i < grey.size(); i += 4) {
        // One byte of each four is enough for grey. The factor repeats it in the three colour
        // bytes and leaves alpha 0: 0x80 becomes 0x00808080. Without the unsigned cast, bytes
        // above 127 would be sign-extended where char is signed.
        expected.push_back(std::uint32_t(static_cast<unsigned char>(grey[i])) *
                           0x010101u);
    }
    EXPECT_EQ(StreamedWords(*pixels), expected);
}

struct sAlphaCase {
    const char* name;
    bool inverted;  // some alpha above 127: every alpha a arrives as 255 - a
};

std::ostream& operator<<(std::ostream& out, const sAlphaCase& c) {
    return out << c.name;
}

class PngAlphaTest : public testing::TestWithParam<sAlphaCase> {};

// The reference pixels come from a separate .rgba dump, so the reader is not checked against
// itself.
TEST_P(PngAlphaTest, AlphaIsNormalisedOnlyWhenSomePixelIsMostlyOpaque) {
    const std::string name = GetParam().name;
    const auto pixels = kPng.Read(Fixture(name + ".png").c_str());
    ASSERT_NE(pixels, nullptr);
    auto expected =
        imagetest::WordsFromRgba(testutil::ReadFileBytes(Fixture(name + ".rgba")), true);
    if (GetParam().inverted) {
        // Flipping the top byte turns alpha a into 255 - a and leaves the colour alone: 0xFF
        // becomes 0x00, 0x40 becomes 0xBF.
        for (auto& w : expected) w ^= 0xFF000000u;
    }
    EXPECT_EQ(StreamedWords(*pixels), expected);
}

// The case names become part of the test names, where googletest accepts only letters, digits and
// underscores; they must also be unique.
INSTANTIATE_TEST_SUITE_P(
    Files, PngAlphaTest,
    testing::Values(sAlphaCase{"rgba8opaque", true}, sAlphaCase{"rgba8faint", false},
                    sAlphaCase{"rgba8", true}, sAlphaCase{"palettetrns8", true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PngStreamer, OpaqueFileArrivesWithAlphaZero) {
    const auto pixels = kPng.Read(Fixture("rgba8opaque.png").c_str());
    ASSERT_NE(pixels, nullptr);
    // ASSERT ends the test at the first wrong pixel instead of reporting one failure per pixel.
    for (std::uint32_t w : StreamedWords(*pixels)) ASSERT_EQ(w >> 24, 0u);
}

// Mean absolute difference of the colour channels of |words| (14 x 10) and
// the 7 x 5 |source| doubled, read upside down when |flipped|.
double MeanDifference(const std::vector<std::uint32_t>& words,
                      const std::vector<std::uint32_t>& source, bool flipped) {
    double sum = 0;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 14; ++x) {
            // Halving maps output rows 0 and 1 to source row 0, and rows 8 and 9 to row 4. When
            // flipped, rows 0 and 1 meet source row 4 instead.
            const int sy = flipped ? 4 - y / 2 : y / 2;
            const std::uint32_t a = words[y * 14 + x], b = source[sy * 7 + x / 2];
            // Alpha is left out, since JPEG cannot carry it.
            for (int shift : {16, 8, 0}) {
                // Both channels become int before the subtraction; as unsigned values, 10 - 20
                // would wrap to a huge number.
                sum += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
            }
        }
    }
    return sum / (14 * 10 * 3);
}

// Reads the asymmetric fixture, passes it through TPixels (a copy and a
// doubling), writes it with each streamer and reads the file elsewhere
// (ImageMagick; our own reader for the raw dump): the top row must still be
// the top row.
struct sOrientationCase {
    // Doubles as the extension of the written file and as the test name.
    const char* name;
    const TImageStreamer* streamer;
    bool lossless;
};

std::ostream& operator<<(std::ostream& out, const sOrientationCase& c) {
    return out << c.name;
}

class OrientationTest : public testing::TestWithParam<sOrientationCase> {};

TEST_P(OrientationTest, ImageReadAndWrittenAgainKeepsItsOrientation) {
    const auto& param = GetParam();
    testutil::ScratchDir dir;
    const auto read = kPng.Read(Fixture("rgb8.png").c_str());
    ASSERT_NE(read, nullptr);
    const TPixels copy(*read);
    // The lossless cases demand a difference of exactly 0, so the scaling has to repeat each pixel
    // as a 2 x 2 block without blending neighbours.
    const TPixels doubled(copy, 14, 10);
    const std::string path = (dir / (std::string("out.") + param.name)).string();
    ASSERT_TRUE(param.streamer->Write(path.c_str(), &doubled));

    std::vector<std::uint32_t> theirs;
    if (param.streamer == &kRaw) {
        const auto back = kRaw.Read(path.c_str());
        ASSERT_NE(back, nullptr);
        theirs = StreamedWords(*back);
    } else {
        theirs = imagetest::WordsFromRgba(
            imagetest::DecodeElsewhere(path, "rgba", dir.path()), false);
    }
    // MeanDifference indexes 140 words unchecked, so the size has to be established before it is
    // called.
    ASSERT_EQ(theirs.size(), 14u * 10u);
    const auto source =
        imagetest::WordsFromRgba(testutil::ReadFileBytes(Fixture("rgb8.rgba")), false);
    const double upright = MeanDifference(theirs, source, false);
    const double flipped = MeanDifference(theirs, source, true);
    if (param.lossless) {
        EXPECT_EQ(upright, 0.0);
    } else {
        // JPEG alters the values, so equality cannot be asked for. The image must instead be over
        // four times closer to the upright source than to the flipped one: with a flipped
        // difference of 40, upright must stay below 10.
        EXPECT_LT(upright, flipped / 4)
            << "upright " << upright << ", flipped " << flipped;
    }
}

INSTANTIATE_TEST_SUITE_P(Streamers, OrientationTest,
                         testing::Values(sOrientationCase{"png", &kPng, true},
                                         sOrientationCase{"raw", &kRaw, true},
                                         sOrientationCase{"jpg", &kJpeg, false}),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST(JpegStreamer, CmykFileIsRefused) {
    const std::string path = Fixture("cmyk.jpg").string();
    int width = 0, height = 0;
    // All three entry points must agree on the refusal; the grey file at the end shows that
    // Recognize does accept a JPEG of another colour layout.
    EXPECT_FALSE(kJpeg.ReadSize(path.c_str(), width, height));
    EXPECT_EQ(kJpeg.Read(path.c_str()), nullptr);
    EXPECT_FALSE(kJpeg.Recognize(path.c_str()));
    EXPECT_TRUE(kJpeg.Recognize(Fixture("grey.jpg").c_str()));
}

TEST(RawStreamer, TwoByOneFileIsSixteenDocumentedBytes) {
    testutil::ScratchDir dir;
    const auto pixels = FromWords(2, 1, {0x80FF0000u, 0x0000FF00u});
    ASSERT_TRUE(kRaw.Write((dir / "piece.raw").c_str(), pixels.get()));
    // Width 2 and height 1 come first, then the pixel words, all little-endian: 0x80FF0000 is
    // stored as 00 00 FF 80. The explicit length 16 is needed because the literal contains zero
    // bytes, at the first of which the string would otherwise end.
    EXPECT_EQ(testutil::ReadFileBytes(dir / "piece.raw"),
              std::string("\x02\0\0\0\x01\0\0\0\x00\x00\xFF\x80\x00\xFF\x00\x00", 16));
    // Raw files are not recognised by content, so the registry can find this streamer only by
    // extension.
    EXPECT_FALSE(kRaw.Recognize((dir / "piece.raw").c_str()));
    const auto back = kRaw.Read((dir / "piece.raw").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(StreamedWords(*back), StreamedWords(*pixels));
}

TEST(Streamers, FailuresAreAnswersNotExceptions) {
    testutil::ScratchDir dir;
    // The casts give the braced list one element type; three different pointer types would not
    // deduce.
    for (const TImageStreamer* s : {static_cast<const TImageStreamer*>(&kPng),
                                    static_cast<const TImageStreamer*>(&kJpeg),
                                    static_cast<const TImageStreamer*>(&kRaw)}) {
        SCOPED_TRACE(s->FormatName().CharPointer());
        EXPECT_FALSE(s->Write((dir / "x").c_str(), nullptr));
        EXPECT_EQ(s->Read((dir / "missing").c_str()), nullptr);
        int width = 0, height = 0;
        EXPECT_FALSE(s->ReadSize((dir / "missing").c_str(), width, height));
        EXPECT_FALSE(s->Recognize((dir / "missing").c_str()));
    }
    EXPECT_EQ(kPng.FormatName(), TRefString("png"));
    EXPECT_EQ(kJpeg.FormatName(), TRefString("jpg"));
    EXPECT_EQ(kRaw.FormatName(), TRefString("raw"));
}

TEST(StreamerRegistry, StartUpOrderFindsTheDocumentedStreamers) {
    testutil::ScratchDir dir;
    // Declared before the registry, which is handed its address, so that it is destroyed after it.
    const TJpegImageStreamer secondJpeg(50, true);
    TStreamerRegistry registry;
    // Names are separated by zeros. The literal's own terminator follows the last written zero and
    // so leaves an empty name at the end.
    ASSERT_TRUE(registry.Register(".jpg\0.jpeg\0", &kJpeg));
    ASSERT_TRUE(registry.Register(".png\0", &kPng));
    // Registering an extension a second time succeeds, yet lookups keep returning the earlier
    // streamer.
    ASSERT_TRUE(registry.Register(".jpg\0", &secondJpeg));
    ASSERT_TRUE(registry.Register(".raw\0", &kRaw));

    // The test creates no such file, so the name alone must decide, and .JPEG has to match .jpeg
    // regardless of case.
    EXPECT_EQ(registry.Find("/scans/photo.JPEG"), &kJpeg);
    EXPECT_EQ(registry.Find("/scans/photo.jpg"), &kJpeg) << "first registration wins";
    EXPECT_EQ(registry.Find("/tmp/piece.raw"), &kRaw);

    // A PNG under a name without extension in a folder with a dot: the
    // folder's text matches nothing, the content probes find the PNG.
    std::filesystem::create_directory(dir / "data.old");
    std::filesystem::copy_file(Fixture("rgb8.png"), dir / "data.old" / "photo");
    std::filesystem::copy_file(Fixture("grey.jpg"), dir / "data.old" / "scan");
    EXPECT_EQ(registry.Find((dir / "data.old" / "photo").c_str()), &kPng);
    EXPECT_EQ(registry.Find((dir / "data.old" / "scan").c_str()), &kJpeg);
    // No extension matches and no probe accepts the text, so the answer is null rather than some
    // default streamer.
    testutil::WriteFileBytes(dir / "data.old" / "notes", "plain text");
    EXPECT_EQ(registry.Find((dir / "data.old" / "notes").c_str()), nullptr);
}

}  // namespace
