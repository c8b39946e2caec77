// JPEG codec and streamer: ImageMagick's files decoded as ImageMagick
// decodes them, our files decoded by ImageMagick within the quality's
// error, and CMYK, truncated and garbage files refused.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

#include "drawing/imagecodecs_internal.h"
#include "drawing/imagefixture_test.h"

namespace {

using imagecodecs::ReadJpeg;
using imagecodecs::ReadJpegSize;
using imagecodecs::WriteJpeg;
using imagetest::Fixture;
using imagetest::TVectorSink;

// Largest difference of any colour channel; alpha must be 0.
int MaxChannelDifference(const std::vector<std::uint32_t>& a, const std::string& rgb) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i] >> 24, 0u) << "alpha of pixel " << i;
        for (int c = 0; c < 3; ++c) {
            const int ours = (a[i] >> (16 - 8 * c)) & 0xFF;
            const int theirs = static_cast<unsigned char>(rgb[3 * i + c]);
            worst = std::max(worst, std::abs(ours - theirs));
        }
    }
    return worst;
}

TEST(JpegCodec, ColourFileDecodesAsImageMagickDecodesIt) {
    const std::string path = Fixture("colour.jpg").string();
    int width = 0, height = 0;
    ASSERT_TRUE(ReadJpegSize(path.c_str(), width, height));
    EXPECT_EQ(width, 28);
    EXPECT_EQ(height, 20);
    TVectorSink sink;
    ASSERT_TRUE(ReadJpeg(path.c_str(), sink));
    ASSERT_EQ(sink.width, 28);
    ASSERT_EQ(sink.height, 20);
    const std::string theirs = testutil::ReadFileBytes(Fixture("colour.rgb"));
    ASSERT_EQ(theirs.size(), sink.words.size() * 3);
    EXPECT_LE(MaxChannelDifference(sink.words, theirs), 1);
}

TEST(JpegCodec, GreyFileSpreadsEachSampleOverTheThreeColours) {
    TVectorSink sink;
    ASSERT_TRUE(ReadJpeg(Fixture("grey.jpg").c_str(), sink));
    const std::string theirs = testutil::ReadFileBytes(Fixture("grey.gray"));
    ASSERT_EQ(theirs.size(), sink.words.size());
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        const std::uint32_t g = static_cast<unsigned char>(theirs[i]);
        ASSERT_EQ(sink.words[i], g * 0x010101u) << "pixel " << i;
    }
}

TEST(JpegCodec, CmykFileIsRefused) {
    int width = 0, height = 0;
    EXPECT_FALSE(ReadJpegSize(Fixture("cmyk.jpg").c_str(), width, height));
    TVectorSink sink;
    EXPECT_FALSE(ReadJpeg(Fixture("cmyk.jpg").c_str(), sink));
    EXPECT_EQ(sink.allocations, 0);
}

double Psnr(const std::vector<std::uint32_t>& words, const std::string& rgb) {
    double squared = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            const double d = double((words[i] >> (16 - 8 * c)) & 0xFF) -
                             static_cast<unsigned char>(rgb[3 * i + c]);
            squared += d * d;
        }
    }
    const double mse = squared / double(words.size() * 3);
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

class JpegWriteTest : public testing::TestWithParam<bool> {};

TEST_P(JpegWriteTest, QualityNinetyDecodesElsewhereAboveThirtyEightDecibels) {
    testutil::ScratchDir dir;
    const int w = 96, h = 64;
    const auto words = imagetest::SmoothPicture(w, h, 0x80);
    const std::string path = (dir / "ours.jpg").string();
    ASSERT_TRUE(WriteJpeg(path.c_str(), {w, h, words.data()}, 90, GetParam()));

    const std::string theirs = imagetest::DecodeElsewhere(path, "rgb", dir.path());
    ASSERT_EQ(theirs.size(), std::size_t(w * h * 3)) << "ImageMagick could not read it";
    EXPECT_GE(Psnr(words, theirs), 38.0);

    TVectorSink back;
    ASSERT_TRUE(ReadJpeg(path.c_str(), back));
    EXPECT_LE(MaxChannelDifference(back.words, theirs), 1);
}

INSTANTIATE_TEST_SUITE_P(Scan, JpegWriteTest, testing::Bool(), [](const auto& testInfo) {
    return testInfo.param ? "Progressive" : "Baseline";
});

// A photograph whose file outgrows the writer's buffer several times over:
// every part of it reaches the file.
TEST(JpegCodec, FileLargerThanTheWriteBufferIsWrittenWhole) {
    testutil::ScratchDir dir;
    const int w = 1024, h = 768;
    const auto words = imagetest::NoisePicture(w, h, 9);
    const std::string path = (dir / "large.jpg").string();
    ASSERT_TRUE(WriteJpeg(path.c_str(), {w, h, words.data()}, 90, false));
    EXPECT_GT(std::filesystem::file_size(path), std::uintmax_t{1} << 19);
    const std::string theirs = imagetest::DecodeElsewhere(path, "rgb", dir.path());
    ASSERT_EQ(theirs.size(), std::size_t(w * h * 3)) << "ImageMagick could not read it";
    TVectorSink back;
    ASSERT_TRUE(ReadJpeg(path.c_str(), back));
    EXPECT_LE(MaxChannelDifference(back.words, theirs), 1);
}

// |path| decoded by libjpeg itself into 0x00RRGGBB words, row by row, as
// the plain 3-byte colour space gives them.
std::vector<std::uint32_t> DecodeJpegRowByRow(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<std::uint32_t> words;
    std::vector<unsigned char> row(std::size_t{info.output_width} * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (std::size_t x = 0; x < info.output_width; ++x) {
            words.push_back(std::uint32_t{row[3 * x]} << 16 |
                            std::uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2]);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return words;
}

// Every width from one word to past a cache line, at every alignment of a
// row's start, and heights below, at and past the rows decoded at a time:
// each pixel is exactly libjpeg's, with the unused byte cleared.
TEST(JpegCodec, EveryWidthDecodesExactlyAsLibjpegDecodesIt) {
    testutil::ScratchDir dir;
    const std::string path = (dir / "sizes.jpg").string();
    for (const int h : {1, 7, 16, 17, 40}) {
        for (int w = 1; w <= 37; ++w) {
            const auto words = imagetest::NoisePicture(w, h, unsigned(w * 64 + h));
            ASSERT_TRUE(WriteJpeg(path.c_str(), {w, h, words.data()}, 90, w % 2 == 0));
            TVectorSink sink;
            ASSERT_TRUE(ReadJpeg(path.c_str(), sink));
            ASSERT_EQ(sink.words, DecodeJpegRowByRow(path)) << w << " x " << h;
        }
    }
}

// A marker of more bytes than the reader buffers at a time (an application
// block as cameras write them) is skipped across refills, for the size
// alone and for the whole picture, and one that ends with the file refuses
// it.
TEST(JpegCodec, LongMarkerIsSkippedAcrossRefills) {
    testutil::ScratchDir dir;
    const std::string original = testutil::ReadFileBytes(Fixture("colour.jpg"));
    constexpr std::size_t kPayload = 10000;
    std::string marker = "\xFF\xE1";
    marker += static_cast<char>((kPayload + 2) >> 8);
    marker += static_cast<char>((kPayload + 2) & 0xFF);
    marker += std::string(kPayload, 'x');
    const std::string path = (dir / "marked.jpg").string();
    testutil::WriteFileBytes(path, original.substr(0, 2) + marker + original.substr(2));

    int width = 0, height = 0;
    ASSERT_TRUE(ReadJpegSize(path.c_str(), width, height));
    EXPECT_EQ(width, 28);
    EXPECT_EQ(height, 20);
    TVectorSink marked, plain;
    ASSERT_TRUE(ReadJpeg(path.c_str(), marked));
    ASSERT_TRUE(ReadJpeg(Fixture("colour.jpg").c_str(), plain));
    EXPECT_EQ(marked.words, plain.words);

    const std::string cut = (dir / "cut.jpg").string();
    testutil::WriteFileBytes(cut, original.substr(0, 2) + marker.substr(0, 6000));
    EXPECT_FALSE(ReadJpegSize(cut.c_str(), width, height));
    TVectorSink none;
    EXPECT_FALSE(ReadJpeg(cut.c_str(), none));
    EXPECT_EQ(none.allocations, 0);
}

TEST(JpegCodec, EveryTruncationIsRefused) {
    for (const char* name : {"colour.jpg", "grey.jpg"}) {
        imagetest::ExpectEveryTruncationRefused(name, ReadJpeg);
    }
}

// A header that claims far more picture than its data holds: the decode
// stops at the first sign that the data ended, instead of making up the
// rest of the picture row by row.
TEST(JpegCodec, AHeaderClaimingMoreThanItsDataStopsWhereTheDataEnds) {
    testutil::ScratchDir dir;
    const std::string small = (dir / "small.jpg").string();
    const std::vector<std::uint32_t> picture = imagetest::SmoothPicture(16, 16, 0);
    ASSERT_TRUE(WriteJpeg(small.c_str(), {16, 16, picture.data()}, 90, false));
    std::string bytes = testutil::ReadFileBytes(small);
    const std::size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    constexpr int kClaimed = 2048;
    for (std::size_t at : {sof + 5, sof + 7}) {
        bytes[at] = static_cast<char>(kClaimed >> 8);
        bytes[at + 1] = static_cast<char>(kClaimed & 0xFF);
    }
    const std::string claimed = (dir / "claimed.jpg").string();
    testutil::WriteFileBytes(claimed, bytes);
    int width = 0, height = 0;
    ASSERT_TRUE(ReadJpegSize(claimed.c_str(), width, height));
    EXPECT_EQ(height, kClaimed);
    TVectorSink sink;
    EXPECT_FALSE(ReadJpeg(claimed.c_str(), sink));
    ASSERT_EQ(sink.height, kClaimed);
    // Rows beyond the first few were never decoded.
    for (int y : {64, kClaimed / 2, kClaimed - 1}) {
        EXPECT_EQ(sink.words[std::size_t(y) * kClaimed], 0xDEADBEEFu) << "row " << y;
    }
}

TEST(JpegCodec, GarbageIsRefusedWithoutCrashing) {
    testutil::ScratchDir dir;
    const std::string bad = (dir / "bad.jpg").string();
    std::mt19937 random(5);
    std::string garbage = "\xFF\xD8\xFF";
    for (int i = 0; i < 600; ++i) garbage += static_cast<char>(random());
    testutil::WriteFileBytes(bad, garbage);
    TVectorSink sink;
    EXPECT_FALSE(ReadJpeg(bad.c_str(), sink));
    int width = 0, height = 0;
    EXPECT_FALSE(ReadJpegSize(Fixture("rgb8.png").c_str(), width, height));

    // Damaged copies either fail or decode to a whole image.
    imagetest::RefusedDamagedCopies("colour.jpg", ReadJpeg, 200, 4, 2, 5);
}

}  // namespace
