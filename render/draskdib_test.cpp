// Offscreen bitmaps: layout, the 16-bit probe, loading bitmap resources
// made by ImageMagick (render/testdata/makebmpfixtures.sh), refusing bad
// ones, and presenting.
#include "render/draskdib.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/drasktask.h"
#include "testutil/testutil.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns the file's characters into unsigned bytes, so the shifts in Le32 never see a negative
// value.
Bytes Fixture(const std::string& name) {
    const std::string s =
        testutil::ReadFileBytes(testutil::SourcePath("render/testdata/" + name));
    return Bytes(s.begin(), s.end());
}

// The fixtures' pixel (x, y), y from the top, as blue, green, red bytes.
std::uint8_t Expected(std::uint32_t x, std::uint32_t y, int channel) {
    // The three formulas differ, so swapped channels, rows or columns give a mismatch. Pixel (2,
    // 1) is blue 7 * 3 + 3 = 24, green 52 and red 81. At the largest fixture size, 5 x 4, red
    // peaks at 161, so the cast to a byte loses nothing.
    const std::uint32_t bgr[3] = {7 * (x + y) + 3, 50 * y + 2, 40 * x + 1};
    return std::uint8_t(bgr[channel]);
}

// Reads a little-endian value; the caller must keep |at| + 3 inside |b|. The top byte is made
// unsigned before its shift, because 0x80 or more shifted by 24 does not fit a signed int.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}

void Put16(Bytes* b, std::size_t at, std::uint16_t v) {
    (*b)[at] = std::uint8_t(v);
    (*b)[at + 1] = std::uint8_t(v >> 8);
}

// Stores the lowest byte first, as bitmap headers do. A height of -3, passed as unsigned, becomes
// the bytes FD FF FF FF.
void Put32(Bytes* b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = std::uint8_t(v >> (8 * i));
}

// Starts the engine layer before each test and checks in TearDown that the test gave its memory
// back. The bitmaps are locals of the test body, so their destructors have run by the time the
// count is read, which happens before the layer shuts down.
class DraskDIBTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(DraskStartup(nullptr, false)); }
    void TearDown() override {
        EXPECT_EQ(DraskGetTaskContext()->bytesInUse, 0u)
            << "a bitmap leaked engine memory";
        DraskShutdown();
        // The display settings are set through a free function and outlive the fixture object, so
        // a test's 16-bit or missing screen would otherwise carry over into the next test.
        win32::SetDisplay(win32::TDisplaySettings{});
    }
    // Stands in for a loaded module: tests add resources by type and number, then pass its address
    // as the module handle.
    win32::TMemoryResourceModule module_;
};

// One bitmap size with the row layout expected of it. The padding is the row's bytes less the
// whole bytes its pixels fill, rounded down: 9 pixels of 1 bit fill one whole byte, so a 4-byte
// row counts 3.
struct RowCase {
    std::uint32_t width, depth, rowBytes, rowPadding;
};

// Deriving from the fixture gives each parameter its own startup, shutdown and leak check.
class DraskDIBRows : public DraskDIBTest, public testing::WithParamInterface<RowCase> {};

TEST_P(DraskDIBRows, RowsAreWholeWords) {
    const RowCase c = GetParam();
    TDraskDIB dib(c.width, 2, c.depth, false, false);
    ASSERT_TRUE(dib.IsValid);
    EXPECT_EQ(dib.rowBytes(), c.rowBytes);
    EXPECT_EQ(dib.rowPadding(), c.rowPadding);
    EXPECT_EQ(dib.pixelBuffer().rowBytes, c.rowBytes);
    // The bitmap is two rows high, so the image size is twice the row, padding included: 24 bytes
    // for 3 pixels of 24 bits.
    EXPECT_EQ(dib.header()->bmiHeader.biSizeImage, c.rowBytes * 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, DraskDIBRows,
                         testing::Values(RowCase{3, 24, 12, 3}, RowCase{4, 24, 12, 0},
                                         RowCase{3, 32, 12, 0}, RowCase{3, 16, 8, 2},
                                         RowCase{5, 8, 8, 3}, RowCase{9, 1, 4, 3},
                                         RowCase{3, 4, 4, 3}));

TEST_F(DraskDIBTest, NewBitmapDescribesItselfBottomUpOrTopDown) {
    TDraskDIB bottomUp(4, 3, 32, false, false), topDown(4, 3, 32, true, true);
    ASSERT_TRUE(bottomUp.IsValid && topDown.IsValid);
    const TPixelBufferInfo& b = bottomUp.pixelBuffer();
    EXPECT_EQ(b.topDown, 0u);
    // A bottom-up bitmap stores the image's top row last. Rows are 4 * 4 = 16 bytes, so of three
    // rows the top one starts 32 bytes in, and stepping down the image moves back 16 bytes.
    EXPECT_EQ(b.firstRow, bottomUp.bits() + 2 * 16);
    EXPECT_EQ(b.rowStep, -16);
    EXPECT_EQ(b.formatCode, 0u);
    EXPECT_EQ(bottomUp.header()->bmiHeader.biHeight, 3);
    EXPECT_EQ(topDown.header()->bmiHeader.biHeight, -3);
    EXPECT_EQ(topDown.pixelBuffer().firstRow, topDown.bits());
    EXPECT_NE(topDown.section(), nullptr);
    // The section's image bytes are accounted beside the header block.
    EXPECT_EQ(DraskGetTaskContext()->bytesInUse, (40 + 48) + 40 + 48u);
}

TEST_F(DraskDIBTest, PalettisedBitmapsGetADescendingGreyRamp) {
    TDraskDIB eight(2, 2, 8, false, false), four(2, 2, 4, false, false);
    ASSERT_TRUE(eight.IsValid && four.IsValid);
    EXPECT_EQ(eight.header()->bmiHeader.biClrUsed, 256u);
    EXPECT_EQ(eight.colorTable()[0].rgbRed, 255);
    EXPECT_EQ(eight.colorTable()[255].rgbGreen, 0);
    // Pixels follow the header and the table directly: 256 entries of 4 bytes take 1024 bytes, and
    // the 16 entries of the 4-bit case below take 64.
    EXPECT_EQ(eight.bits(),
              reinterpret_cast<const std::uint8_t*>(eight.header()) + 40 + 1024);
    EXPECT_EQ(four.header()->bmiHeader.biClrUsed, 16u);
    // The ramp counts down from the highest index without scaling, so a 4-bit table starts at 15
    // and not at 255.
    EXPECT_EQ(four.colorTable()[0].rgbBlue, 15);
    EXPECT_EQ(four.bits(),
              reinterpret_cast<const std::uint8_t*>(four.header()) + 40 + 64);
    // Here index 1 is the bright entry, the reverse of the ramps above, where index 0 is the
    // brightest.
    TDraskDIB mono(8, 1, 1, true, true);
    ASSERT_TRUE(mono.IsValid);
    EXPECT_EQ(mono.colorTable()[1].rgbRed, 255);  // a section's two colours
}

// The channel widths a 16-bit screen reports, with the format code and masks that probing must
// derive from them.
struct ProbeCase {
    const char* name;
    std::uint32_t r, g, b, code, redMask, greenMask, blueMask;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failures instead
// of the struct's raw bytes.
void PrintTo(const ProbeCase& c, std::ostream* out) {
    *out << c.name;
}

class DraskDIBProbe : public DraskDIBTest,
                      public testing::WithParamInterface<ProbeCase> {};

TEST_P(DraskDIBProbe, SixteenBitScreensAreProbedForTheirLayout) {
    const ProbeCase c = GetParam();
    win32::TDisplaySettings display;
    display.bitsPerPixel = 16;
    display.redBits = c.r, display.greenBits = c.g, display.blueBits = c.b;
    win32::SetDisplay(display);
    // Depth 0 is what asks for the screen's depth and so sets off the probe.
    TDraskDIB dib(4, 4, 0, false, false);
    ASSERT_TRUE(dib.IsValid);
    EXPECT_EQ(dib.depth(), 16u);
    EXPECT_EQ(dib.formatCode(), c.code);
    EXPECT_EQ(dib.pixelBuffer().formatCode, c.code);
    // Compression 3 is BI_BITFIELDS: three channel masks follow the header in place of a colour
    // table. That puts the pixels at 40 + 3 * 4 = 52.
    EXPECT_EQ(dib.header()->bmiHeader.biCompression, 3u);
    std::uint32_t masks[3];
    std::memcpy(masks, win32::BitmapInfoTail(dib.header()), sizeof masks);
    EXPECT_EQ(masks[0], c.redMask);
    EXPECT_EQ(masks[1], c.greenMask);
    EXPECT_EQ(masks[2], c.blueMask);
    EXPECT_EQ(dib.bits(), reinterpret_cast<const std::uint8_t*>(dib.header()) + 52);
}

// The masks follow from the widths, with blue in the lowest bits. For 5, 6, 5 blue takes bits 0 to
// 4 (0x1F), green the next six (0x7E0) and red the top five (0xF800). Widths that match no known
// layout, such as 4, 4, 4, get the 5, 5, 5 result.
INSTANTIATE_TEST_SUITE_P(
    Cases, DraskDIBProbe,
    testing::Values(ProbeCase{"L565", 5, 6, 5, 12, 0xF800, 0x7E0, 0x1F},
                    ProbeCase{"L555", 5, 5, 5, 9, 0x7C00, 0x3E0, 0x1F},
                    ProbeCase{"L655", 6, 5, 5, 10, 0xFC00, 0x3E0, 0x1F},
                    ProbeCase{"L556", 5, 5, 6, 11, 0xF800, 0x7C0, 0x3F},
                    ProbeCase{"UnknownFallsBackTo555", 4, 4, 4, 9, 0x7C00, 0x3E0, 0x1F}),
    [](const testing::TestParamInfo<ProbeCase>& caseInfo) {
        return caseInfo.param.name;
    });

// The screen is 16-bit here too, but the depth is named by the caller, so the header stays
// uncompressed with no masks and the format code stays 0.
TEST_F(DraskDIBTest, ExplicitSixteenBitsAreNotProbed) {
    win32::TDisplaySettings display;
    display.bitsPerPixel = 16;
    win32::SetDisplay(display);
    TDraskDIB dib(4, 4, 16, false, false);
    ASSERT_TRUE(dib.IsValid);
    EXPECT_EQ(dib.formatCode(), 0u);
    EXPECT_EQ(dib.header()->bmiHeader.biCompression, 0u);
}

// With the default display settings the screen is 32-bit. Without a display there is no depth to
// take, so construction fails.
TEST_F(DraskDIBTest, ScreenDepthIsTakenForDepthZero) {
    TDraskDIB dib(2, 2, 0, false, false);
    ASSERT_TRUE(dib.IsValid);
    EXPECT_EQ(dib.depth(), 32u);
    win32::TDisplaySettings display;
    display.available = false;
    win32::SetDisplay(display);
    TDraskDIB none(2, 2, 0, false, false);
    EXPECT_FALSE(none.IsValid);
}

TEST_F(DraskDIBTest, ImpossibleSizesAndDepthsFail) {
    EXPECT_FALSE(TDraskDIB(0, 2, 32, false, false).IsValid);
    EXPECT_FALSE(TDraskDIB(2, 0, 32, false, false).IsValid);
    EXPECT_FALSE(TDraskDIB(2, 2, 12, false, false).IsValid);
    // 100000 * 100000 pixels of 4 bytes are 40,000,000,000 bytes, more than a 32-bit size can
    // hold, so a wrapped product must not pass as a small bitmap.
    EXPECT_FALSE(TDraskDIB(100000, 100000, 32, false, true).IsValid);
}

// Checks that |dib| holds the fixture's pixels of |w| x |h|.
void ExpectFixturePixels(const TDraskDIB& dib, std::uint32_t w, std::uint32_t h) {
    // A failed ASSERT leaves only this helper, not the calling test, which then carries on with
    // its next statement.
    ASSERT_TRUE(dib.IsValid);
    ASSERT_EQ(dib.width(), w);
    ASSERT_EQ(dib.height(), h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t p[4];
            ASSERT_TRUE(dib.GetPixel(x, y, p));
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(p[c], Expected(x, y, c)) << x << "," << y;
            // Only at 32 bits is the fourth byte read from the pixel. At lower depths GetPixel
            // supplies 255 itself, so the check would prove nothing.
            if (dib.depth() == 32) {
                EXPECT_EQ(p[3], 0xFF);
            }
        }
}

// A fixture file, its size, the depth to ask for (-1 keeps the file's) and the depth the bitmap
// must end up with.
struct LoadCase {
    const char* file;
    std::uint32_t w, h;
    std::int32_t depth;
    std::uint32_t expectedDepth;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.file << " at " << c.depth;
}

class DraskDIBLoad : public DraskDIBTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(DraskDIBLoad, FileResourcesLoadWithTheirPixels) {
    const LoadCase c = GetParam();
    module_.Add("FDIB", 1, Fixture(c.file));
    // One resource is loaded six ways: with and without a section, each with kept, bottom-up and
    // top-down orientation. The expected pixels stay the same because GetPixel counts rows from
    // the image's top.
    for (const bool section : {false, true}) {
        for (const std::int32_t topDown : {-1, 0, 1}) {
            TDraskDIB dib(&module_, 1, c.depth, topDown, section, true);
            ASSERT_TRUE(dib.IsValid) << section << " " << topDown;
            EXPECT_EQ(dib.depth(), c.expectedDepth);
            EXPECT_EQ(dib.topDown(), topDown == 1);  // the files are bottom-up
            ExpectFixturePixels(dib, c.w, c.h);
        }
    }
}

// A 24-bit row of 3 pixels has 3 padding bytes and a row of 4 has none, so both row layouts are
// read. The other cases keep 32 bits or convert between 24 and 32 in either direction.
INSTANTIATE_TEST_SUITE_P(Cases, DraskDIBLoad,
                         testing::Values(LoadCase{"rgb24_3x2.bmp", 3, 2, -1, 24},
                                         LoadCase{"rgb24_4x3.bmp", 4, 3, -1, 24},
                                         LoadCase{"rgb24_3x2.bmp", 3, 2, 32, 32},
                                         LoadCase{"rgb32_4x3.bmp", 4, 3, -1, 32},
                                         LoadCase{"rgb32_4x3.bmp", 4, 3, 24, 24}));

TEST_F(DraskDIBTest, TwentyFourIntoThirtyTwoBitsSetsTheFourthByte) {
    module_.Add("FDIB", 1, Fixture("rgb24_3x2.bmp"));
    TDraskDIB dib(&module_, 1, 32, -1, false, true);
    ASSERT_TRUE(dib.IsValid);
    // Reads raw memory instead of GetPixel. The 32-bit rows are 3 * 4 = 12 bytes without padding,
    // so the six pixels lie back to back and byte 4 * i + 3 is the fourth of each.
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(dib.bits()[4 * i + 3], 0xFF);
}

TEST_F(DraskDIBTest, BottomUpIntoTopDownPutsTheImageTopFirstInMemory) {
    module_.Add("FDIB", 1, Fixture("rgb24_4x3.bmp"));
    TDraskDIB dib(&module_, 1, -1, 1, false, true);
    ASSERT_TRUE(dib.IsValid);
    EXPECT_EQ(dib.header()->bmiHeader.biHeight, -3);
    for (std::uint32_t x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) {
            // Rows are 4 * 3 = 12 bytes, so the image's top row must start at byte 0 and its third
            // row at byte 24. The file stores them in the opposite order, so the loader has to
            // reverse them.
            EXPECT_EQ(dib.bits()[3 * x + c], Expected(x, 0, c));
            EXPECT_EQ(dib.bits()[24 + 3 * x + c], Expected(x, 2, c));
        }
}

TEST_F(DraskDIBTest, TopDownResourcesKeepTheirOrientation) {
    // A top-down copy of the fixture: negative height, rows reversed.
    Bytes file = Fixture("rgb24_4x3.bmp");
    Bytes flipped = file;
    // Offset 22 is the height: 14 bytes of file header, then 8 into the info header. The pixels
    // begin at 14 + 40 = 54, and row 0 of the copy comes from row 2 of the file, at byte 78.
    Put32(&flipped, 22, std::uint32_t(-3));
    for (int row = 0; row < 3; ++row)
        std::memcpy(&flipped[54 + 12 * row], &file[54 + 12 * (2 - row)], 12);
    module_.Add("FDIB", 2, flipped);
    TDraskDIB keep(&module_, 2, -1, -1, false, true),
        bottomUp(&module_, 2, -1, 0, true, true);
    EXPECT_TRUE(keep.topDown());
    ExpectFixturePixels(keep, 4, 3);
    EXPECT_FALSE(bottomUp.topDown());
    ExpectFixturePixels(bottomUp, 4, 3);
}

TEST_F(DraskDIBTest, BitmapResourcesStartAtTheInfoHeader) {
    const Bytes file = Fixture("rgb24_3x2.bmp");
    // A bitmap resource has no file header, so its 14 bytes are dropped and the data starts at the
    // info header.
    module_.Add(win32::RT_BITMAP, 5, Bytes(file.begin() + 14, file.end()));
    TDraskDIB dib(&module_, 5, -1, -1, false, false);
    ExpectFixturePixels(dib, 3, 2);
    // The number exists only under the bitmap type, and with |fdib| the lookup goes by type
    // "FDIB", so it finds nothing.
    EXPECT_FALSE(TDraskDIB(&module_, 5, -1, -1, false, true).IsValid);  // no such FDIB
}

TEST_F(DraskDIBTest, PalettisedResourcesKeepTheirIndexes) {
    for (const char* name : {"pal8_5x4.bmp", "pal4_4x3.bmp"}) {
        const Bytes file = Fixture(name);
        // Both files go in under number 1; the depth check below shows that the second pass loads
        // its own file.
        module_.Add("FDIB", 1, file);
        TDraskDIB dib(&module_, 1, -1, -1, false, true);
        ASSERT_TRUE(dib.IsValid) << name;
        // Through the file's own colour table, the indexes give the image.
        const std::uint32_t depth = file[28], width = Le32(file, 18),
                            height = Le32(file, 22);
        EXPECT_EQ(dib.depth(), depth);
        // The colour table follows the info header, whose own size field at offset 14 says how
        // long it is.
        const std::size_t table = 14 + Le32(file, 14);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* row = dib.pixelBuffer().Row(y);
                // At 4 bits two pixels share a byte, the left one in the high half: x = 3 reads
                // the low half of row[1].
                const std::uint32_t index =
                    depth == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(file[table + 4 * index + c], Expected(x, y, c)) << name;
            }
        // The bitmap's own table stays the grey ramp.
        EXPECT_EQ(dib.colorTable()[0].rgbRed, (1u << depth) - 1);
    }
}

// A named way to spoil a fixture. |make| gets its own copy of the bytes to edit; the lambdas
// capture nothing, so they convert to a plain function pointer.
struct BadCase {
    const char* name;
    Bytes (*make)(Bytes);
};

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class DraskDIBBadInput : public DraskDIBTest,
                         public testing::WithParamInterface<BadCase> {};

TEST_P(DraskDIBBadInput, IsRefusedWithoutTouchingMemory) {
    const BadCase& c = GetParam();
    // The first letter of the name picks the file: 'R' selects the run-length fixture, which is
    // handed over unchanged. A new case whose name starts with 'R' would get that file too.
    const std::string file = c.name[0] == 'R' ? "rle8_5x4.bmp" : "rgb24_4x3.bmp";
    module_.Add("FDIB", 1, c.make(Fixture(file)));
    TDraskDIB dib(&module_, 1, -1, -1, false, true);
    EXPECT_FALSE(dib.IsValid);
    // A refused load must leave no pixel pointer behind, and TearDown then checks that no memory
    // stayed allocated.
    EXPECT_EQ(dib.bits(), nullptr);
}

// The edits use offsets into the whole file, where the info header starts at 14: its size is at
// 14, width at 18, height at 22, planes at 26, bit count at 28, compression at 30 and colours used
// at 46.
INSTANTIATE_TEST_SUITE_P(
    Cases, DraskDIBBadInput,
    testing::Values(BadCase{"RunLengthEncoded", [](Bytes b) { return b; }},
                    BadCase{"NoBM",
                            [](Bytes b) {
                                b[0] = 'X';
                                return b;
                            }},
                    BadCase{"InfoHeaderWithoutFileHeader",
                            [](Bytes b) { return Bytes(b.begin() + 14, b.end()); }},
                    BadCase{"TwoPlanes",
                            [](Bytes b) {
                                Put16(&b, 26, 2);
                                return b;
                            }},
                    BadCase{"ZeroPlanes",
                            [](Bytes b) {
                                Put16(&b, 26, 0);
                                return b;
                            }},
                    BadCase{"BitFields",
                            [](Bytes b) {
                                // The mask layout that a probed bitmap uses for itself is refused
                                // when it comes from a resource.
                                Put32(&b, 30, 3);
                                return b;
                            }},
                    BadCase{"OddBitCount",
                            [](Bytes b) {
                                Put16(&b, 28, 7);
                                return b;
                            }},
                    BadCase{"PixelsCutShort",
                            [](Bytes b) {
                                b.pop_back();
                                return b;
                            }},
                    BadCase{"HeaderCutShort",
                            [](Bytes b) {
                                // Leaves 16 of the info header's 40 bytes: size, width, height,
                                // planes and bit count can still be read, but the compression
                                // field is gone.
                                b.resize(30);
                                return b;
                            }},
                    BadCase{"OnlyTheFileHeader",
                            [](Bytes b) {
                                b.resize(14);
                                return b;
                            }},
                    BadCase{"Empty", [](Bytes) { return Bytes{}; }},
                    BadCase{"HeaderSizeBeyondTheData",
                            [](Bytes b) {
                                Put32(&b, 14, 1000);
                                return b;
                            }},
                    BadCase{"HeaderSizeTooSmall",
                            [](Bytes b) {
                                // 12 is the size of the older core header, whose fields are laid
                                // out differently.
                                Put32(&b, 14, 12);
                                return b;
                            }},
                    BadCase{"HugeWidth",
                            [](Bytes b) {
                                // 2,147,483,647 pixels of 24 bits overflow a 32-bit row
                                // calculation.
                                Put32(&b, 18, 0x7FFFFFFF);
                                return b;
                            }},
                    BadCase{"ZeroWidth",
                            [](Bytes b) {
                                Put32(&b, 18, 0);
                                return b;
                            }},
                    BadCase{"ZeroHeight",
                            [](Bytes b) {
                                Put32(&b, 22, 0);
                                return b;
                            }},
                    BadCase{"LowestHeight",
                            [](Bytes b) {
                                // The lowest 32-bit height has no positive counterpart, so it
                                // cannot be negated like other top-down heights.
                                Put32(&b, 22, 0x80000000u);
                                return b;
                            }},
                    BadCase{"ColourTableBeyondTheData",
                            [](Bytes b) {
                                // 0x40000000 entries of 4 bytes are exactly 2 to the power 32,
                                // which a 32-bit product would wrap to 0 and take for an empty
                                // table.
                                Put32(&b, 46, 0x40000000u);
                                return b;
                            }}),
    [](const testing::TestParamInfo<BadCase>& caseInfo) { return caseInfo.param.name; });

TEST_F(DraskDIBTest, MissingResourcesAndUnsupportedDepthPairsFail) {
    module_.Add("FDIB", 1, Fixture("rgb24_4x3.bmp"));
    EXPECT_FALSE(TDraskDIB(&module_, 2, -1, -1, false, true).IsValid);
    EXPECT_FALSE(TDraskDIB(nullptr, 1, -1, -1, false, true).IsValid);
    // The resource has 24 bits; neither 16 nor 8 is a depth it can be converted to, with or
    // without a section.
    EXPECT_FALSE(TDraskDIB(&module_, 1, 16, -1, false, true).IsValid);
    EXPECT_FALSE(TDraskDIB(&module_, 1, 8, -1, true, true).IsValid);
}

TEST_F(DraskDIBTest, BlitsPresentTheBitmapInAWindow) {
    module_.Add("FDIB", 1, Fixture("rgb24_4x3.bmp"));
    for (const bool section : {false, true}) {
        TDraskDIB dib(&module_, 1, 32, -1, section, true);
        ASSERT_TRUE(dib.IsValid);
        win32::TWindow window({0, 0, 4, 3}, {0, 0}, 4, 3);
        win32::HDC dc = win32::GetDC(&window);
        EXPECT_NE(dib.BlitAll(dc, dib.GetBounds()), 0u);
        // ReadRgb gives red in the high byte, while Expected counts channels from blue. Pixel (1,
        // 0) has blue 10, green 2 and red 41 and must read 0x29020A.
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(window.client.ReadRgb(x, y),
                          (std::uint32_t(Expected(x, y, 2)) << 16) |
                              (std::uint32_t(Expected(x, y, 1)) << 8) |
                              Expected(x, y, 0));
        EXPECT_FALSE(dib.SetBlitMode(kDraskBlitDrawDib));  // DrawDib is absent
        EXPECT_EQ(dib.blitMode(), kDraskBlitGdi);
        // Modes other than DrawDib are stored unchecked, so 7 is accepted here and only the blit
        // that follows reports 0.
        EXPECT_TRUE(dib.SetBlitMode(7));
        EXPECT_EQ(dib.BlitAll(dc, dib.GetBounds()), 0u);
        win32::ReleaseDC(&window, dc);
    }
}

TEST_F(DraskDIBTest, AnchoredBlitsPlaceThePoint) {
    TDraskDIB dib(2, 2, 32, true, false);
    const std::uint8_t white[4] = {255, 255, 255, 0};
    for (std::uint32_t i = 0; i < 4; ++i) dib.SetPixel(i % 2, i / 2, white);
    win32::TWindow window({0, 0, 6, 6}, {0, 0}, 6, 6);
    win32::HDC dc = win32::GetDC(&window);
    // The anchor point lies just outside the bitmap: a 2 x 2 bitmap anchored bottom-right at (3,
    // 3) covers 1 and 2 on both axes, so pixel (3, 3) stays black.
    EXPECT_NE(dib.BlitAnchored(dc, {3, 3}, kDraskAnchorBottomRight), 0u);
    EXPECT_EQ(window.client.ReadRgb(1, 1), 0xFFFFFFu);
    EXPECT_EQ(window.client.ReadRgb(2, 2), 0xFFFFFFu);
    EXPECT_EQ(window.client.ReadRgb(3, 3), 0u);
    EXPECT_NE(dib.BlitAnchored(dc, {5, 5}, 99), 0u);  // unknown anchor: top-left at 0, 0
    EXPECT_EQ(window.client.ReadRgb(0, 0), 0xFFFFFFu);
    win32::ReleaseDC(&window, dc);
}

TEST_F(DraskDIBTest, DeviceContextsNestAndCopiesNeedASection) {
    TDraskDIB plain(3, 3, 32, false, false), withSection(3, 3, 32, false, true);
    EXPECT_EQ(plain.GetDC(), nullptr);
    win32::HDC first = withSection.GetDC();
    ASSERT_NE(first, nullptr);
    // A nested call returns the same context, and each GetDC needs its own ReleaseDC, hence the
    // two releases.
    EXPECT_EQ(withSection.GetDC(), first);
    withSection.ReleaseDC();
    withSection.ReleaseDC();

    const std::uint8_t colour[4] = {1, 2, 3, 4};
    withSection.SetPixel(2, 1, colour);
    TDraskDIB copy(withSection);
    ASSERT_TRUE(copy.IsValid);
    std::uint8_t p[4];
    ASSERT_TRUE(copy.GetPixel(2, 1, p));
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[2], 3);
    EXPECT_FALSE(TDraskDIB(plain).IsValid);  // without a section the copy stays invalid
    // Only the target needs a section: drawing the plain bitmap into the copy works, the other way
    // round gives 0.
    EXPECT_EQ(plain.DrawInto(copy), 1u);
    EXPECT_EQ(copy.DrawInto(plain), 0u);
}

TEST_F(DraskDIBTest, CopiesFromWindowsAndDeviceContexts) {
    win32::TWindow window({0, 0, 5, 5}, {0, 0}, 5, 5);
    window.client.WriteRgb(3, 2, 0x112233);
    for (const bool section : {false, true}) {
        // The right and bottom edges are exclusive, so the copy is 5 - 1 = 4 wide and 3 high.
        // Window pixel (3, 2) lands at (3 - 1, 2 - 1) = (2, 1), and 0x112233 comes back blue
        // first.
        TDraskDIB dib(&window, win32::RECT{1, 1, 5, 4}, 32, false, section, false);
        ASSERT_TRUE(dib.IsValid);
        EXPECT_EQ(dib.width(), 4u);
        std::uint8_t p[4];
        ASSERT_TRUE(dib.GetPixel(2, 1, p));
        EXPECT_EQ(p[0], 0x33);
        EXPECT_EQ(p[1], 0x22);
        EXPECT_EQ(p[2], 0x11);
    }
    // Equal left and right edges give a width of 0, which fails like a new bitmap of that size; so
    // does a null window.
    EXPECT_FALSE(
        TDraskDIB(&window, win32::RECT{2, 2, 2, 4}, 32, false, true, false).IsValid);
    EXPECT_FALSE(
        TDraskDIB(nullptr, win32::RECT{0, 0, 2, 2}, 32, false, true, false).IsValid);
}

TEST_F(DraskDIBTest, PixelAccessStaysInsideTheBitmap) {
    TDraskDIB dib(2, 2, 24, true, false), sixteen(2, 1, 16, true, false);
    const std::uint8_t colour[4] = {9, 8, 7, 6};
    std::uint8_t p[4];
    EXPECT_FALSE(dib.SetPixel(2, 0, colour));
    // Each coordinate is clamped separately: 5 becomes 1, the last column, and -3 becomes 0.
    EXPECT_TRUE(dib.SetPixelClamped(5, -3, colour));  // lands on (1, 0)
    ASSERT_TRUE(dib.GetPixel(1, 0, p));
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(p[3], 255);  // fewer than four bytes
    ASSERT_TRUE(dib.GetPixelClamped(9, 0, p));
    EXPECT_EQ(p[2], 7);
    ASSERT_TRUE(sixteen.SetPixel(1, 0, colour));
    ASSERT_TRUE(sixteen.GetPixel(1, 0, p));  // a 16-bit pixel has two bytes
    EXPECT_EQ(p[1], 8);
    EXPECT_EQ(p[2], 0);
    // A 1-bit pixel has no byte of its own, so even a position inside the bitmap is refused.
    TDraskDIB mono(8, 1, 1, true, false);
    EXPECT_FALSE(mono.GetPixel(0, 0, p));
}

TEST_F(DraskDIBTest, SetOrientationFlipsRowsInPlace) {
    TDraskDIB dib(1, 3, 32, false, false);
    // Marks each row with its number from the top. Stored bottom-up, memory then begins with row
    // 2, which is what |bottomFirst| records before the flip.
    for (std::uint32_t y = 0; y < 3; ++y) {
        const std::uint8_t v[4] = {std::uint8_t(y), 0, 0, 0};
        dib.SetPixel(0, y, v);
    }
    const std::uint8_t bottomFirst = dib.bits()[0];
    ASSERT_TRUE(dib.SetOrientation(true));
    EXPECT_EQ(dib.header()->bmiHeader.biHeight, -3);
    EXPECT_TRUE(dib.topDown());
    EXPECT_EQ(dib.bits()[0], 0);  // the image's top row now comes first
    EXPECT_EQ(bottomFirst, 2);
    std::uint8_t p[4];
    // The rows moved in memory, but positions count from the image's top, so GetPixel gives the
    // same values as before.
    for (std::uint32_t y = 0; y < 3; ++y) {
        ASSERT_TRUE(dib.GetPixel(0, y, p));
        EXPECT_EQ(p[0], y);
    }
    // The bitmap is top-down already, so nothing is flipped and the result is false. A bitmap with
    // a section is refused even though its orientation differs.
    EXPECT_FALSE(dib.SetOrientation(true));
    TDraskDIB withSection(1, 3, 32, false, true);
    EXPECT_FALSE(withSection.SetOrientation(true));
}

}  // namespace
