// Pixel buffer records: orientation, derived fields, and the 16-bit layouts.
#include "render/pixelbufferinfo.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks the pixel buffer record and the 16-bit channel layouts against numbers worked out by
// hand. In the table-driven suites a case struct reaches one shared test body through GetParam,
// which calls Setup or DraskMakeChannelLayout and compares the outcome with the expected half of
// the struct. The other tests cover what a table shows badly: pixels read back through Row, fields
// changed after Setup, a record that was not set up, and one record reused for several format
// codes.
struct SetupCase {
    const char* name;
    std::uint32_t rowBytes, width;
    std::int32_t height;
    std::uint32_t bytesPerPixel, topDown;
    // Expected results.
    std::uint32_t height_;
    std::uint32_t topDown_;
    std::intptr_t firstRowOffset;
    std::int32_t rowPadding, rowStep, rowEndStep;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SetupCase; without it a failing case would be printed as raw bytes.
void PrintTo(const SetupCase& c, std::ostream* out) {
    *out << c.name;
}

class PixelBufferSetup : public testing::TestWithParam<SetupCase> {};

TEST_P(PixelBufferSetup, DerivesRowAddressingFromOrientation) {
    const SetupCase& c = GetParam();
    // Each case spans 24 bytes, 3 rows of 8 or 2 rows of 12, so the expected first row lies inside
    // these 64 bytes.
    std::vector<std::uint8_t> memory(64);
    TPixelBufferInfo info;
    info.Setup(memory.data(), c.rowBytes, c.width, c.height, c.bytesPerPixel * 8,
               c.bytesPerPixel * 8, c.bytesPerPixel, c.topDown, 0);
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(info.height, c.height_);
    EXPECT_EQ(info.topDown, c.topDown_);
    EXPECT_EQ(info.firstRow - memory.data(), c.firstRowOffset);
    EXPECT_EQ(info.usedRowBytes, c.width * c.bytesPerPixel);
    EXPECT_EQ(info.rowPadding, c.rowPadding);
    EXPECT_EQ(info.rowStep, c.rowStep);
    EXPECT_EQ(info.rowEndStep, c.rowEndStep);
}

// Bottom-up, the first image row is the last in memory, (height - 1) * rowBytes from the base, and
// the step is negative. In the 24-bit case 3 pixels of 3 bytes use 9 of 12 bytes, so the padding
// is 3, the first row starts at 12 and the row end step is -12 - 9 = -21.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelBufferSetup,
    testing::Values(
        // 1 px of 4 bytes in rows of 8: padding 4.
        SetupCase{"BottomUp", 8, 1, 3, 4, 0, 3, 0, 16, 4, -8, 4 - 16},
        SetupCase{"NegativeHeightStaysBottomUp", 8, 1, -3, 4, 0, 3, 0, 16, 4, -8, 4 - 16},
        SetupCase{"TopDown", 8, 1, 3, 4, 1, 3, 1, 0, 4, 8, 4},
        SetupCase{"NegativeHeightTopDown", 8, 2, -3, 4, 1, 3, 1, 0, 0, 8, 0},
        SetupCase{"OnlyLowByteOfTopDownCounts", 8, 1, 3, 4, 256, 3, 0, 16, 4, -8, -12},
        SetupCase{"LowByteOf257IsTopDown", 8, 1, 3, 4, 257, 3, 1, 0, 4, 8, 4},
        SetupCase{"TwentyFourBitRowWithPadding", 12, 3, 2, 3, 0, 2, 0, 12, 3, -12, -21}),
    [](const testing::TestParamInfo<SetupCase>& caseInfo) {
        // GoogleTest builds the test's name from this string, so it must be unique within the
        // suite and free of spaces and punctuation.
        return caseInfo.param.name;
    });

TEST(PixelBufferInfo, AllZeroSetupIsValidAndEmpty) {
    TPixelBufferInfo info;
    info.Setup(nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(info.firstRow, nullptr);
    EXPECT_EQ(info.rowStep, 0);
    EXPECT_EQ(info.rowPadding, 0);
    EXPECT_EQ(info.usedRowBytes, 0u);
}

TEST(PixelBufferInfo, RowsAddressTheImageTopFirstInBothOrientations) {
    // Three rows of two 32-bit pixels; memory row i holds the value i.
    std::vector<std::uint32_t> pixels = {0, 0, 1, 1, 2, 2};
    auto* base = reinterpret_cast<std::uint8_t*>(pixels.data());
    TPixelBufferInfo bottomUp, topDown;
    bottomUp.Setup(base, 8, 2, 3, 32, 32, 4, 0, 4);
    topDown.Setup(base, 8, 2, 3, 32, 32, 4, 1, 4);
    for (std::uint32_t y = 0; y < 3; ++y) {
        // Row(0) of the bottom-up record starts at byte 16, which is memory row 2, and so reads
        // the value 2.
        EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(bottomUp.Row(y)), 2 - y);
        EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(topDown.Row(y)), y);
    }
    // The row end step leads from just past a row's last pixel to the next row.
    std::uint8_t* pastEnd = bottomUp.Row(0) + bottomUp.usedRowBytes;
    // Row(0) starts at byte 16 and ends at 24; the step is -8 - 8 = -16, which lands on byte 8,
    // the start of Row(1).
    EXPECT_EQ(pastEnd + bottomUp.rowEndStep, bottomUp.Row(1));
}

TEST(PixelBufferInfo, UpdateDerivedOnInvalidRecordChangesNothing) {
    std::uint8_t byte = 0;
    TPixelBufferInfo info;
    info.base = &byte;
    info.rowBytes = 8;
    info.width = 2;
    info.height = 3;
    info.bytesPerPixel = 4;
    // These four markers differ from what the sizes above would give (a step of 8 either way,
    // padding 0, 8 used bytes), so a recalculation would show.
    info.rowStep = 77;
    info.rowPadding = 55;
    info.usedRowBytes = 33;
    info.rowEndStep = 11;
    info.UpdateDerived();
    EXPECT_EQ(info.firstRow, nullptr);
    EXPECT_EQ(info.rowStep, 77);
    EXPECT_EQ(info.rowPadding, 55);
    EXPECT_EQ(info.usedRowBytes, 33u);
    EXPECT_EQ(info.rowEndStep, 11);
}

TEST(PixelBufferInfo, UpdateDerivedFollowsFieldsChangedInPlace) {
    std::vector<std::uint8_t> memory(64);
    TPixelBufferInfo info;
    info.Setup(memory.data(), 8, 2, 2, 32, 32, 4, 0, 4);
    info.height = 4;
    info.rowBytes = 12;
    // The width stays at 2 pixels of 4 bytes, so rows of 12 leave 4 bytes of padding, and the
    // first of 4 bottom-up rows starts at 3 * 12 = 36.
    info.UpdateDerived();
    EXPECT_EQ(info.firstRow, memory.data() + 36);
    EXPECT_EQ(info.rowStep, -12);
    EXPECT_EQ(info.rowPadding, 4);
}

struct BufferLayoutCase {
    const char* name;
    std::uint32_t r, g, b;
    TDraskChannelLayout expected;
};

void PrintTo(const BufferLayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class ChannelLayout : public testing::TestWithParam<BufferLayoutCase> {};

TEST_P(ChannelLayout, MatchesTheStatedShiftsAndMasks) {
    const BufferLayoutCase& c = GetParam();
    EXPECT_EQ(DraskMakeChannelLayout(c.r, c.g, c.b), c.expected);
}

// The shifts place five-bit values, so a six-bit channel's shift is one above the lowest bit of
// its mask: green in 5-6-5 has mask 0x7E0 from bit 5 but shift 6. The last value is the complement
// of the bits at the three shifts, here 11, 6 and 0: ~0x841 = 0xFFFFF7BE.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelLayout,
    testing::Values(
        BufferLayoutCase{
            "L555", 5, 5, 5, {10, 5, 0, 0x7C00, 0x3E0, 0x1F, 0x7C1F, 0xFFFFFBDE}},
        BufferLayoutCase{
            "ZerosMean555", 0, 0, 0, {10, 5, 0, 0x7C00, 0x3E0, 0x1F, 0x7C1F, 0xFFFFFBDE}},
        BufferLayoutCase{
            "L565", 5, 6, 5, {11, 6, 0, 0xF800, 0x7E0, 0x1F, 0xF81F, 0xFFFFF7BE}},
        BufferLayoutCase{
            "L655", 6, 5, 5, {11, 5, 0, 0xFC00, 0x3E0, 0x1F, 0xFC1F, 0xFFFFF7DE}},
        BufferLayoutCase{
            "L556", 5, 5, 6, {11, 6, 1, 0xF800, 0x7C0, 0x3F, 0xF83F, 0xFFFFF7BD}}),
    [](const testing::TestParamInfo<BufferLayoutCase>& caseInfo) {
        return caseInfo.param.name;
    });

TEST(ChannelLayout, BuffersStartAs555AndFollowTheirFormatCodes) {
    TPixelBufferInfo info;
    EXPECT_EQ(info.channelLayout, DraskMakeChannelLayout(5, 5, 5));
    std::uint16_t pixels[4] = {};
    // The same record is set up again for each code, so a layout left over from the code before
    // would fail the next check; the 32-bit view code right after 6-5-5 relies on this.
    auto layoutOf = [&](std::uint32_t code) {
        info.Setup(reinterpret_cast<std::uint8_t*>(pixels), 4, 2, 2, 16, 16, 2, 1, code);
        return info.channelLayout;
    };
    EXPECT_EQ(layoutOf(kDraskFormat565), DraskMakeChannelLayout(5, 6, 5));
    EXPECT_EQ(layoutOf(kDraskFormat556), DraskMakeChannelLayout(5, 5, 6));
    EXPECT_EQ(layoutOf(kDraskFormat655), DraskMakeChannelLayout(6, 5, 5));
    EXPECT_EQ(layoutOf(kDraskFormatView32), kDraskLayout555);
    EXPECT_EQ(layoutOf(kDraskFormat555), kDraskLayout555);
    EXPECT_EQ(DraskLayoutOfFormat(kDraskFormat565), DraskMakeChannelLayout(5, 6, 5));
    EXPECT_EQ(DraskMakeChannelLayout(0, 0, 0), kDraskLayout555);
}

TEST(ChannelLayout, HalvingMaskHalvesEachChannelWithoutCarryingIntoTheNext) {
    const TDraskChannelLayout l = DraskMakeChannelLayout(5, 5, 5);
    auto pack = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return (r << 10) | (g << 5) | b;
    };
    const std::uint32_t a = pack(31, 1, 3);
    const std::uint32_t b = pack(1, 3, 31);
    // Clearing the low bits first keeps them from shifting into the channel below: green 1 would
    // otherwise add 16 to blue. Both low bits are lost, so blue 3 and 31 give 1 + 15 = 16 instead
    // of 17.
    const std::uint32_t mean = ((a & l.halvingMask) >> 1) + ((b & l.halvingMask) >> 1);
    EXPECT_EQ(mean, pack(15 + 0, 0 + 1, 1 + 15));
}

}  // namespace
