// Raw pixel dump: the exact bytes, round trips, and files that lie about
// their size refused.
#include "drawing/imagecodecs_internal.h"
#include "drawing/imagefixture_test.h"

namespace {

using imagecodecs::ReadRaw;
using imagecodecs::ReadRawSize;
using imagecodecs::WriteRaw;
using imagetest::TVectorSink;

// Lowest byte first, so Le32(2) is 02 00 00 00. The braces build the string from four separate
// characters, which keeps zero bytes that a C string would end at.
std::string Le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

TEST(RawCodec, TwoByOneImageIsSixteenBytes) {
    testutil::ScratchDir dir;
    const std::uint32_t words[2] = {0x11223344u, 0xA0B0C0D0u};
    ASSERT_TRUE(WriteRaw((dir / "piece.raw").c_str(), {2, 1, words}));
    // The explicit length 16 is needed because the literal contains zero bytes. Each word appears
    // reversed: 0x11223344 is stored as 44 33 22 11.
    EXPECT_EQ(testutil::ReadFileBytes(dir / "piece.raw"),
              std::string("\x02\0\0\0\x01\0\0\0\x44\x33\x22\x11\xD0\xC0\xB0\xA0", 16));
}

TEST(RawCodec, RoundTripKeepsEveryWordAndTheRowOrder) {
    testutil::ScratchDir dir;
    // 15000 words make three full blocks of 4096 and a rest of 2712, and the block ends fall
    // inside rows, so a wrong offset between blocks would show up.
    const auto words = imagetest::NoisePicture(5000, 3, 3);  // past one block
    const std::string path = (dir / "piece.raw").string();
    ASSERT_TRUE(WriteRaw(path.c_str(), {5000, 3, words.data()}));
    int width = 0, height = 0;
    ASSERT_TRUE(ReadRawSize(path.c_str(), width, height));
    EXPECT_EQ(width, 5000);
    EXPECT_EQ(height, 3);
    TVectorSink back;
    ASSERT_TRUE(ReadRaw(path.c_str(), back));
    EXPECT_EQ(back.words, words);
}

// With zero pixels neither copy loop runs, so the null word pointer is never read and the file is
// just its 8-byte header.
TEST(RawCodec, EmptyImageRoundTrips) {
    testutil::ScratchDir dir;
    ASSERT_TRUE(WriteRaw((dir / "empty.raw").c_str(), {0, 0, nullptr}));
    TVectorSink back;
    ASSERT_TRUE(ReadRaw((dir / "empty.raw").c_str(), back));
    EXPECT_EQ(back.width, 0);
    EXPECT_EQ(back.height, 0);
}

struct sBadRaw {
    const char* name;
    std::string bytes;
};

// GoogleTest prints a parameter through this operator; giving only the name keeps raw bytes out of
// the messages.
std::ostream& operator<<(std::ostream& out, const sBadRaw& c) {
    return out << c.name;
}

class RawRefusalTest : public testing::TestWithParam<sBadRaw> {};

// The header is checked against the file's length before the sink is asked for memory, hence the
// expected count of 0 allocations.
TEST_P(RawRefusalTest, IsRefusedWithoutAllocating) {
    testutil::ScratchDir dir;
    const std::string path = (dir / "bad.raw").string();
    testutil::WriteFileBytes(path, GetParam().bytes);
    int width = 0, height = 0;
    EXPECT_FALSE(ReadRawSize(path.c_str(), width, height));
    TVectorSink sink;
    EXPECT_FALSE(ReadRaw(path.c_str(), sink));
    EXPECT_EQ(sink.allocations, 0);
}

// A 2 x 1 image needs 8 bytes after the header; OneByteShort has 7. 0xFFFFFFFE reads as width -2.
// With one side zero the needed length is 0, so the length check alone would let those two
// through, and the rule against a single zero side has to refuse them.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawRefusalTest,
    testing::Values(
        sBadRaw{"Empty", ""}, sBadRaw{"HalfHeader", Le32(2)},
        sBadRaw{"NoPixels", Le32(2) + Le32(1)},
        sBadRaw{"OnePixelShort", Le32(2) + Le32(1) + Le32(7)},
        sBadRaw{"OneByteShort", Le32(2) + Le32(1) + Le32(7) + std::string(3, 'x')},
        sBadRaw{"NegativeWidth", Le32(0xFFFFFFFEu) + Le32(1) + std::string(8, 'x')},
        sBadRaw{"NegativeHeight", Le32(1) + Le32(0x80000000u) + std::string(8, 'x')},
        sBadRaw{"AbsurdWidth", Le32(0x7FFFFFFFu) + Le32(1) + std::string(8, 'x')},
        sBadRaw{"AbsurdArea", Le32(60000) + Le32(60000) + std::string(8, 'x')},
        sBadRaw{"ZeroHeight", Le32(65280) + Le32(0)},
        sBadRaw{"ZeroWidth", Le32(0) + Le32(3) + std::string(8, 'x')}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RawCodec, MissingFileIsRefused) {
    TVectorSink sink;
    EXPECT_FALSE(ReadRaw("/nonexistent/piece.raw", sink));
    // The directory is missing, so the file cannot be created; the empty image leaves the path as
    // the only cause of failure.
    EXPECT_FALSE(WriteRaw("/nonexistent/piece.raw", {0, 0, nullptr}));
}

}  // namespace
