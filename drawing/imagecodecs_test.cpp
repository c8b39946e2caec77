// What every encoder shares: a write that fails part-way reports it and
// leaves the old file as it was, with nothing beside it.
#include <functional>

#include "drawing/imagecodecs_internal.h"
#include "drawing/imagefixture_test.h"

namespace {

using imagecodecs::TImageView;

// Runs one set of file-replacement checks over each encoder by wrapping it in a common
// path-and-view signature. The table at the end feeds these wrappers to EncoderTest, whose tests
// write into a scratch folder and then compare the target's bytes or the folder's full listing.
// The views only borrow their words, so each picture stays alive across the write. The size limits
// are checked separately, without files.
struct sEncoder {
    const char* name;
    std::function<bool(const char*, const TImageView&)> write;
};

// GoogleTest prints the parameter through this when a test fails; otherwise it would dump the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const sEncoder& e) {
    return out << e.name;
}

class EncoderTest : public testing::TestWithParam<sEncoder> {};

TEST_P(EncoderTest, FailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
    testutil::ScratchDir dir;
    const std::string target = (dir / "texture").string();
    testutil::WriteFileBytes(target, "the good file");
    // Noise does not compress: the new file needs far more than the limit.
    const auto words = imagetest::NoisePicture(200, 200, 1);
    {
        // The limit holds for the whole process, so the block ends it before the checks run. The
        // old file is written earlier, outside the limit.
        imagetest::TFileSizeLimit limit(4096);
        EXPECT_FALSE(GetParam().write(target.c_str(), {200, 200, words.data()}));
    }
    EXPECT_EQ(testutil::ReadFileBytes(target), "the good file");
    // Comparing the whole listing also catches a leftover temporary file, whatever its name.
    EXPECT_EQ(imagetest::FolderNames(dir.path()), std::vector<std::string>{"texture"});
}

TEST_P(EncoderTest, SuccessfulWriteReplacesTheOldFile) {
    testutil::ScratchDir dir;
    const std::string target = (dir / "texture").string();
    testutil::WriteFileBytes(target, "the old file");
    const auto words = imagetest::SmoothPicture(8, 4, 0);
    EXPECT_TRUE(GetParam().write(target.c_str(), {8, 4, words.data()}));
    EXPECT_NE(testutil::ReadFileBytes(target), "the old file");
    EXPECT_EQ(imagetest::FolderNames(dir.path()), std::vector<std::string>{"texture"});
}

// 255 bytes is the usual longest file name on Linux, so a temporary name made by adding to the
// target's would be refused. TReplacingFile uses a short name of its own instead.
TEST_P(EncoderTest, NameAtTheLengthLimitIsWritten) {
    testutil::ScratchDir dir;
    const std::string target = (dir / std::string(255, 'n')).string();
    const auto words = imagetest::SmoothPicture(8, 4, 0);
    EXPECT_TRUE(GetParam().write(target.c_str(), {8, 4, words.data()}));
    EXPECT_EQ(imagetest::FolderNames(dir.path()),
              std::vector<std::string>{std::string(255, 'n')});
}

// A missing folder fails for every user, root included. Opening the temporary file gives an error
// other than EEXIST, so no further names are tried.
TEST_P(EncoderTest, UnwritableFolderIsReported) {
    const auto words = imagetest::SmoothPicture(8, 4, 0);
    EXPECT_FALSE(GetParam().write("/nonexistent/folder/texture", {8, 4, words.data()}));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EncoderTest,
    testing::Values(sEncoder{"Png",
                             [](const char* p, const TImageView& v) {
                                 return imagecodecs::WritePng(p, v, false);
                             }},
                    sEncoder{"PngAlpha",
                             [](const char* p, const TImageView& v) {
                                 return imagecodecs::WritePng(p, v, true);
                             }},
                    sEncoder{"Jpeg",
                             [](const char* p, const TImageView& v) {
                                 return imagecodecs::WriteJpeg(p, v, 90, false);
                             }},
                    sEncoder{"Raw",
                             [](const char* p, const TImageView& v) {
                                 return imagecodecs::WriteRaw(p, v);
                             }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// 65536 x 4096 is exactly 2^28 pixels, the largest count allowed. 5 x 65537 has few pixels and
// fails on its side alone, while 65536 x 65536 passes both side checks and fails on its 2^32
// pixels, a product that needs 64-bit arithmetic.
TEST(ImageCodecs, AcceptableSizes) {
    EXPECT_TRUE(imagecodecs::IsAcceptableSize(0, 0));
    EXPECT_TRUE(imagecodecs::IsAcceptableSize(imagecodecs::kMaxImageSide, 4096));
    EXPECT_FALSE(imagecodecs::IsAcceptableSize(-1, 5));
    EXPECT_FALSE(imagecodecs::IsAcceptableSize(5, imagecodecs::kMaxImageSide + 1));
    EXPECT_FALSE(imagecodecs::IsAcceptableSize(imagecodecs::kMaxImageSide,
                                               imagecodecs::kMaxImageSide));
}

}  // namespace
