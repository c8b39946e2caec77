// Tests of the format readers and writers against files made by independent
// tools (testdata/make_fixtures.py: ImageMagick and PIL), and of their
// handling of damaged files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "rastrel/bmpfile.h"
#include "rastrel/imlink.h"
#include "rastrel/jpegfile.h"
#include "rastrel/psdfile.h"
#include "rastrel/testformats_test.h"
#include "rastrel/tgafile.h"
#include "rastrel/tifffile.h"

namespace {

std::string Fixture(const std::string& name) {
    return testutil::SourcePath("rastrel/testdata/" + name).string();
}

// Loads |path| through the library into a flat image; null on failure,
// |status| the answer.
std::unique_ptr<CImage> Load(const std::string& path, long& status) {
    // The loader hands the image back through a void pointer whose real type is set by the
    // kImageIs_CImage argument, so that argument and the cast below must change together. The
    // unique_ptr takes ownership. On failure it is empty, and callers have to check |status|
    // before they dereference it.
    const CFileSp location(path.c_str());
    void* image = nullptr;
    status = CImLink2::LoadImage_IntoType_FromCFileSp(&location, kImageIs_CImage, image);
    return std::unique_ptr<CImage>(static_cast<CImage*>(image));
}

// The image's pixels as red, green, blue, alpha bytes.
std::string Rgba(CImage& image) {
    std::string out;
    // Pixels() is used only between Hold and Release throughout these tests. The first argument of
    // Release is 0 after reading, as here, and 1 where a test has written pixels.
    image.Hold();
    for (long i = 0; i < image.Width() * image.Height(); ++i) {
        // A pixel is one 32-bit number with alpha in its top byte, then red, green and blue:
        // 0xFF204060 is appended as 20 40 60 FF. Taking it apart by shifts keeps the result
        // independent of the machine's byte order.
        const std::uint32_t p = image.Pixels()[i];
        out.push_back(char((p >> 16) & 0xFF));
        out.push_back(char((p >> 8) & 0xFF));
        out.push_back(char(p & 0xFF));
        out.push_back(char(p >> 24));
    }
    image.Release(0, 0);
    return out;
}

// |rgba| with every alpha byte set to |alpha|.
std::string WithAlpha(std::string rgba, char alpha) {
    // The string is a by-value copy, so a caller's reference pixels stay as they were. Alpha is
    // the fourth byte of each group, at 3, 7, 11 and so on; an empty string passes through
    // unchanged.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = alpha;
    return rgba;
}

// One fixture and what it must decode to. |reference| names a raw RGBA file that is compared as a
// whole string, so it must hold exactly width * height * 4 bytes: 140 for a 7 x 5 picture.
struct sReadCase {
    const char* file;
    const char* reference;
    long width, height;
    bool alpha;  // the file carries alpha; otherwise the reader gives 0
};

// Takes the parameter access from WithParamInterface rather than TestWithParam, because
// LibraryTest already brings in gtest's Test base and a second one would make the class ambiguous.
class FixtureReadTest : public rstest::LibraryTest,
                        public ::testing::WithParamInterface<sReadCase> {};

TEST_P(FixtureReadTest, PixelsEqualTheSource) {
    const sReadCase& c = GetParam();
    long status = -1;
    std::unique_ptr<CImage> image = Load(Fixture(c.file), status);
    // These two stop the test at once, since the lines below dereference the image. The size
    // checks only record a failure, so a wrong size is reported together with the pixel mismatch.
    ASSERT_EQ(status, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), c.width);
    EXPECT_EQ(image->Height(), c.height);
    std::string want = testutil::ReadFileBytes(Fixture(c.reference));
    // The reference files carry the alpha of the tool that made them. For a file without alpha the
    // reader answers 0 there, so the wanted bytes are brought to 0 before the comparison.
    if (!c.alpha) want = WithAlpha(want, 0);
    EXPECT_EQ(Rgba(*image), want);
}

// Turns a file name into a test name, for which gtest accepts only letters, digits and
// underscores: bmp1_im.bmp becomes bmp1_im_bmp. Names must also be unique within a suite, so two
// fixtures that differ only in punctuation cannot stand in the same list.
std::string CaseName(const ::testing::TestParamInfo<sReadCase>& info) {
    std::string name = info.param.file;
    for (char& ch : name) {
        // std::isalnum is undefined for negative values, which a plain char above 127 can be; the
        // cast keeps the argument in range.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

// Fixtures of different depths and header kinds name the same reference, so they must decode to
// identical bytes. bmp16_im.bmp has a reference of its own, since sixteen bits a pixel cannot hold
// three full bytes of colour. A single case runs under a name such as
// Bmp/FixtureReadTest.PixelsEqualTheSource/bmp1_im_bmp.
INSTANTIATE_TEST_SUITE_P(
    Bmp, FixtureReadTest,
    ::testing::Values(sReadCase{"bmp1_im.bmp", "two.rgba", 9, 3, false},
                      sReadCase{"bmp4_im.bmp", "col16.rgba", 7, 5, false},
                      sReadCase{"bmp8_pil.bmp", "col16.rgba", 7, 5, false},
                      sReadCase{"bmp16_im.bmp", "bmp16_im.rgba", 7, 5, false},
                      sReadCase{"bmp24_im.bmp", "rgb.rgba", 7, 5, false},
                      sReadCase{"bmp24_pil.bmp", "rgb.rgba", 7, 5, false},
                      sReadCase{"bmp32_pil.bmp", "alpha.rgba", 7, 5, true},
                      sReadCase{"bmpos2_4_im.bmp", "col16.rgba", 7, 5, false},
                      sReadCase{"bmpos2_8_im.bmp", "rgb.rgba", 7, 5, false},
                      sReadCase{"bmpos2_24_im.bmp", "rgb.rgba", 7, 5, false}),
    CaseName);

// Run-length and plain files share their references: tga1 with tga9, tga2 with tga10, tga3 with
// tga11. When one of a pair fails alone, the fault lies in what the two do not share, the
// unpacking of runs, rather than in the colour conversion.
INSTANTIATE_TEST_SUITE_P(
    Targa, FixtureReadTest,
    ::testing::Values(sReadCase{"tga1_pil.tga", "col16.rgba", 7, 5, false},
                      sReadCase{"tga9_pil.tga", "col16.rgba", 7, 5, false},
                      sReadCase{"tga2_pil.tga", "rgb.rgba", 7, 5, false},
                      sReadCase{"tga2_top_pil.tga", "rgb.rgba", 7, 5, false},
                      sReadCase{"tga10_pil.tga", "rgb.rgba", 7, 5, false},
                      sReadCase{"tga2_32_pil.tga", "alpha.rgba", 7, 5, true},
                      sReadCase{"tga10_32_pil.tga", "alpha.rgba", 7, 5, true},
                      sReadCase{"tga3_pil.tga", "grey.rgba", 7, 5, false},
                      sReadCase{"tga11_pil.tga", "grey.rgba", 7, 5, false}),
    CaseName);

// Byte order, strips, prediction and palettes must all vanish in the result: the files naming
// rgb.rgba have to give the same bytes whichever way they were stored. Only the two rgba files
// keep their alpha; for the others it is 0.
INSTANTIATE_TEST_SUITE_P(
    Tiff, FixtureReadTest,
    ::testing::Values(sReadCase{"tif_ii_none_im.tif", "rgb.rgba", 7, 5, false},
                      sReadCase{"tif_mm_none_im.tif", "rgb.rgba", 7, 5, false},
                      sReadCase{"tif_mm_lzw_im.tif", "rgb.rgba", 7, 5, false},
                      sReadCase{"tif_ii_lzw_pil.tif", "rgb.rgba", 7, 5, false},
                      sReadCase{"tif_lzw_pred_im.tif", "rgb.rgba", 7, 5, false},
                      sReadCase{"tif_lzw_strips_im.tif", "rgb.rgba", 7, 5, false},
                      sReadCase{"tif_palette_im.tif", "rgb.rgba", 7, 5, false},
                      sReadCase{"tif_palette_pil.tif", "col16.rgba", 7, 5, false},
                      sReadCase{"tif_grey_im.tif", "grey.rgba", 7, 5, false},
                      sReadCase{"tif_grey_pil.tif", "grey.rgba", 7, 5, false},
                      sReadCase{"tif_rgba_im.tif", "alpha.rgba", 7, 5, true},
                      sReadCase{"tif_rgba_pil.tif", "alpha.rgba", 7, 5, true},
                      sReadCase{"tif_big_lzw_pil.tif", "big.rgba", 256, 64, false}),
    CaseName);

// JPEG is lossy, so each file is held against its own decoded pixels instead of the shared source
// picture. The comparison is still exact to the byte, which means that a change of the inverse
// transform or of the chroma upsampling in the reader fails here.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, FixtureReadTest,
    ::testing::Values(sReadCase{"jpg_rgb_im.jpg", "jpg_rgb_im.rgba", 7, 5, false},
                      sReadCase{"jpg_grey_im.jpg", "jpg_grey_im.rgba", 7, 5, false},
                      sReadCase{"jpg_progressive_im.jpg", "jpg_progressive_im.rgba", 7, 5,
                                false},
                      sReadCase{"jpg_rgb_pil.jpg", "jpg_rgb_pil.rgba", 7, 5, false}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Psd, FixtureReadTest,
    ::testing::Values(sReadCase{"psd_rgb_raw_im.psd", "rgb.rgba", 7, 5, false},
                      sReadCase{"psd_rgb_rle_im.psd", "rgb.rgba", 7, 5, false},
                      sReadCase{"psd_rgba_rle_im.psd", "alpha.rgba", 7, 5, true},
                      sReadCase{"psd_grey_im.psd", "grey.rgba", 7, 5, false},
                      sReadCase{"psd_greya_im.psd", "greya.rgba", 7, 5, true},
                      sReadCase{"psd_indexed_im.psd", "col16.rgba", 7, 5, false},
                      sReadCase{"psd_bitmap_im.psd", "bitmap.rgba", 9, 3, false}),
    CaseName);

// Base of the tests that make or damage files. The extension of |name| in LoadBytes matters as
// much as the bytes: the same 64 bytes answer 1 as x.emf and 2 as x.ppt in a test below.
class FormatTest : public rstest::LibraryTest {
  protected:
    // Writes |bytes| as |name| in the scratch folder and loads it.
    long LoadBytes(const std::string& name, const std::string& bytes) {
        const std::string path = (scratch_ / name).string();
        testutil::WriteFileBytes(path, bytes);
        long status = -1;
        // The returned image is a temporary and is freed at the end of this statement; only the
        // answer is kept. Tests that look at the pixels call Load themselves.
        Load(path, status);
        return status;
    }
    // Stores |v| lowest byte first, the order of BMP headers: 64001, which is 0xFA01, becomes 01
    // FA 00 00. The string has to reach at least to |at| + 4 already, since nothing is appended.
    static void Put32(std::string& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
    }
};

// Files named with the long or upper-case spellings of their extensions
// open through the same readers.
TEST_F(FormatTest, LongAndUpperCaseExtensionsOpen) {
    // Only the name changes between the cases that share a fixture, so a failure points at the
    // lookup of the extension and not at the reader. The pixels are not compared here.
    const struct {
        const char* fixture;
        const char* name;
    } cases[] = {{"jpg_rgb_im.jpg", "a.jpeg"},
                 {"jpg_rgb_im.jpg", "A.JPEG"},
                 {"tif_ii_lzw_pil.tif", "b.tif"},
                 {"tif_ii_lzw_pil.tif", "b.tiff"},
                 {"psd_rgb_rle_im.psd", "C.PSD"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadBytes(c.name, testutil::ReadFileBytes(Fixture(c.fixture))), 0);
    }
}

TEST_F(FormatTest, BitmapArraysThatLoopAreDetected) {
    const std::string bmp = testutil::ReadFileBytes(Fixture("bmp24_im.bmp"));
    // One array header whose next header is itself.
    std::string one = std::string("BA") + std::string(12, '\0') + bmp;
    long status = -1;
    testutil::WriteFileBytes(scratch_ / "one.bmp", one);
    std::unique_ptr<CImage> image = Load((scratch_ / "one.bmp").string(), status);
    ASSERT_EQ(status, 0);
    // The 14 bytes put in front move the picture while the offset stored in its own header stays
    // as it was. Comparing the pixels, and not just the status, shows that the rows are still
    // found.
    EXPECT_EQ(Rgba(*image), WithAlpha(testutil::ReadFileBytes(Fixture("rgb.rgba")), 0));
    // Two headers pointing at each other end too, the image after them.
    std::string two =
        std::string("BA") + std::string(12, '\0') + "BA" + std::string(12, '\0');
    // The offset of the next array header lies at byte 6 of the 14-byte header. Writing 14 sends
    // the first header to the second, whose own offset of zero leads back to the start of the
    // file, which closes the loop.
    Put32(two, 6, 14);
    EXPECT_EQ(LoadBytes("two.bmp", two + bmp), 0);
    // A chain of array headers only is refused.
    EXPECT_NE(LoadBytes("only.bmp", two), 0);
}

TEST_F(FormatTest, BitmapLimitsAreEnforced) {
    std::string bmp = testutil::ReadFileBytes(Fixture("bmp24_im.bmp"));
    std::string wide = bmp;
    // Offsets into the file used here: 18 is the width, 22 the height, 30 the compression and 46
    // the number of colours used. Each patch starts from a fresh copy, so one refusal cannot hide
    // another.
    Put32(wide, 18, 64001);
    EXPECT_EQ(LoadBytes("wide.bmp", wide), 2);
    std::string rle = bmp;
    Put32(rle, 30, 1);
    EXPECT_EQ(LoadBytes("rle.bmp", rle), 2);
    std::string tall = bmp;
    // A row of 7 pixels takes 21 bytes, padded to 24, so 60000 rows would need 1440000 bytes. The
    // header itself is acceptable and the failure comes from reading, which is why the answer is
    // -36 and not the 2 of a refused header.
    Put32(tall, 22, 60000);  // more rows than the file holds
    EXPECT_EQ(LoadBytes("tall.bmp", tall), -36);
    // More declared colours than a table holds are capped.
    std::string many = testutil::ReadFileBytes(Fixture("bmp8_pil.bmp"));
    Put32(many, 46, 100000);
    long status = -1;
    testutil::WriteFileBytes(scratch_ / "many.bmp", many);
    std::unique_ptr<CImage> image = Load((scratch_ / "many.bmp").string(), status);
    ASSERT_EQ(status, 0);
    // The inflated count must be harmless as well as accepted: the colours have to match those of
    // the undamaged file.
    EXPECT_EQ(Rgba(*image), WithAlpha(testutil::ReadFileBytes(Fixture("col16.rgba")), 0));
}

TEST_F(FormatTest, TargaMapAndRunBoundsAreChecked) {
    std::string mapped = testutil::ReadFileBytes(Fixture("tga1_pil.tga"));
    // Byte 3 is the low byte of the map's first index. Starting at 250, the 256 entries would
    // occupy 250 to 505, beyond what an index of one byte can name.
    mapped[3] = char(250);  // first entry 250, 256 entries
    EXPECT_EQ(LoadBytes("map.tga", mapped), 2);
    std::string huffman = testutil::ReadFileBytes(Fixture("tga2_pil.tga"));
    // Byte 2 is the image type. The rest of the header stays valid, so the answer 2 comes from the
    // type alone.
    huffman[2] = 32;
    EXPECT_EQ(LoadBytes("huff.tga", huffman), 2);
    // A run that passes the end of its row.
    std::string run = testutil::ReadFileBytes(Fixture("tga10_pil.tga"));
    // Byte 18 is the first packet, directly after the header. The top bit marks a run and the low
    // seven bits hold its length less one, so 20 means 21 pixels. That would fit the 35 pixels of
    // the picture but not its rows of 7, and it answers 15, apart from the 2 of a bad header.
    run[18] = char(0x80 | 20);
    EXPECT_EQ(LoadBytes("run.tga", run), 15);
}

TEST_F(FormatTest, ATargaRunRepeatsItsPixel) {
    std::string tga(18, '\0');
    // The smallest header that works: type 10 (run-length true colour), width 4, height 1, 24
    // bits. The zeros elsewhere mean no identifier and no colour map, so the packet follows at
    // byte 18. Its 0x83 is a run of 3 + 1 = 4 pixels.
    tga[2] = 10;
    tga[12] = 4;
    tga[14] = 1;
    tga[16] = 24;
    tga += std::string("\x83\x01\x02\x03", 4);
    testutil::WriteFileBytes(scratch_ / "r.tga", tga);
    long status = -1;
    std::unique_ptr<CImage> image = Load((scratch_ / "r.tga").string(), status);
    ASSERT_EQ(status, 0);
    // The file stores blue, green, red, so 01 02 03 comes out as 03 02 01 with alpha 0. The
    // explicit length of 16 is needed because the literal contains zero bytes, at the first of
    // which the string would otherwise end.
    EXPECT_EQ(Rgba(*image), std::string("\x03\x02\x01\x00\x03\x02\x01\x00\x03\x02\x01\x00"
                                        "\x03\x02\x01\x00",
                                        16));
}

// Runs |command|; answers its standard output, or nothing when it failed.
std::string RunTool(const std::string& command, bool& ok) {
    std::string out;
    // The command goes through the shell, which is what makes the redirections in it work. Callers
    // put paths in single quotes, so a path must not contain one itself.
    FILE* pipe = ::popen(command.c_str(), "r");
    ok = pipe != nullptr;
    if (!ok) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // pclose answers the exit status, and a shell that cannot find the tool exits with 127. |ok|
    // is therefore false both for a tool that is not installed and for one that failed, and
    // callers must test it before they use the text.
    ok = ::pclose(pipe) == 0;
    return out;
}

// Saves a 7 x 5 image of the rgb fixture's pixels as |path|.
long SaveFixturePixels(const std::string& path, std::uint32_t depth) {
    // The pixels come from alpha.rgba, alpha included. Tests that save 32 bits compare with that
    // file as it is, those that save 24 bits with its alpha set to 255.
    const std::string rgba = testutil::ReadFileBytes(Fixture("alpha.rgba"));
    std::unique_ptr<CImage> image(NewFlatImage(7, 5));
    image->Hold();
    // 35 is 7 x 5, the size of the fixture. Pack takes alpha first and then red, green and blue,
    // whereas the file has alpha last, hence the index + 3 in front.
    for (long i = 0; i < 35; ++i) {
        image->Pixels()[i] =
            CImage::Pack(std::uint8_t(rgba[i * 4 + 3]), std::uint8_t(rgba[i * 4]),
                         std::uint8_t(rgba[i * 4 + 1]), std::uint8_t(rgba[i * 4 + 2]));
    }
    image->Release(1, 0);
    const CFileSp file(path.c_str());
    // Neither a type code nor an extension is passed, so the ending of |path| alone selects the
    // format. This is how one helper serves the .tif, .jpg, .psd, .pct, .fpx and .bmp tests.
    return CImLink2::SaveImage_FromType_IntoCFileSp(&file, kImageIs_CImage, image.get(),
                                                    depth, 0, 0, false, nullptr, nullptr,
                                                    0, 0, nullptr, false);
}

// Sets the value field of |tag| in the first IFD of the little-endian TIFF
// |bytes| (type and count too when given).
void PatchTiffTag(std::string& b, unsigned tag, std::uint32_t value, int type = -1,
                  long count = -1) {
    auto u16 = [&](std::size_t at) {
        return unsigned(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | std::uint32_t(u16(at + 2)) << 16; };
    // Bytes 4 to 7 of a TIFF header give the offset of the first directory. It begins with a
    // two-byte count, followed by entries of 12 bytes: tag, type, count, and the value at + 8.
    const std::size_t ifd = u32(4);
    for (unsigned i = 0; i < u16(ifd); ++i) {
        const std::size_t e = ifd + 2 + i * 12;
        if (u16(e) != tag) continue;
        // Only the low byte of the type is taken from the argument, which is enough for the type
        // codes used here. Callers pass 4, a 32-bit value, so that all four bytes written below
        // are read and not just the first two.
        if (type >= 0) b[e + 2] = char(type), b[e + 3] = 0;
        if (count >= 0) {
            for (int k = 0; k < 4; ++k)
                b[e + 4 + k] = char(std::uint32_t(count) >> (8 * k));
        }
        for (int k = 0; k < 4; ++k) b[e + 8 + k] = char(value >> (8 * k));
        return;
    }
    // Without this a fixture lacking the tag would be loaded undamaged, and the caller would
    // report a puzzling wrong status. The failure does not end the test.
    ADD_FAILURE() << "no tag " << tag;
}

TEST_F(FormatTest, TiffLimitsAreEnforced) {
    const std::string tif = testutil::ReadFileBytes(Fixture("tif_ii_none_im.tif"));
    std::string wide = tif;
    // Tag 256 is the width, 278 the rows per strip and 273 the strip offsets. 16384 is refused
    // here while WideTiffRowsAreRead reads 16383, so the two tests together fix the limit from
    // both sides.
    PatchTiffTag(wide, 256, 16384, 4);
    EXPECT_EQ(LoadBytes("wide.tif", wide), 2);
    std::string zero = tif;
    PatchTiffTag(zero, 278, 0, 4);
    EXPECT_EQ(LoadBytes("zero.tif", zero), 2);
    std::string fewStrips = tif;
    PatchTiffTag(fewStrips, 278, 2, 4);  // three strips needed, one given
    EXPECT_EQ(LoadBytes("few.tif", fewStrips), 2);
    std::string manyStrips = tif;
    PatchTiffTag(manyStrips, 273, 8, 4, 4097);
    EXPECT_EQ(LoadBytes("many.tif", manyStrips), 2);
    std::string entries = tif;
    // The directory's offset is worked out by hand, since PatchTiffTag changes entries and not
    // their count. The top byte is widened before its shift because in an int it could move into
    // the sign bit.
    const std::size_t ifd = std::uint8_t(tif[4]) | std::uint8_t(tif[5]) << 8 |
                            std::uint8_t(tif[6]) << 16 |
                            std::size_t(std::uint8_t(tif[7])) << 24;
    // The count of entries is the directory's first two bytes, low byte first. Nothing else is
    // changed, so the entries beyond the real ones would be read from whatever follows.
    entries[ifd] = 51;
    entries[ifd + 1] = 0;
    EXPECT_EQ(LoadBytes("entries.tif", entries), 2);
}

TEST_F(FormatTest, WideTiffRowsAreRead) {
    // 16383 pixels wide, one row, written by us and read back.
    std::unique_ptr<CImage> image(NewFlatImage(16383, 1));
    image->Hold();
    // The multiplier is odd, so modulo 2^32 no two pixels are equal, and a row that is shifted,
    // cut or repeated shows up. At four bytes a pixel the row is 65532 bytes long, the last
    // multiple of four below 65536.
    for (long x = 0; x < 16383; ++x) image->Pixels()[x] = std::uint32_t(x) * 2654435761u;
    image->Release(1, 0);
    const std::string path = (scratch_ / "wide.tif").string();
    const CFileSp file(path.c_str());
    ASSERT_EQ(CImLink2::SaveImage_FromType_IntoCFileSp(
                  &file, kImageIs_CImage, image.get(), 32, 72, 72, false, nullptr,
                  nullptr, 0, 0, nullptr, false),
              0);
    long status = -1;
    std::unique_ptr<CImage> back = Load(path, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Rgba(*back), Rgba(*image));
}

TEST_F(FormatTest, BothByteOrdersReadAlike) {
    long a = -1, b = -1;
    std::unique_ptr<CImage> ii = Load(Fixture("tif_ii_none_im.tif"), a);
    std::unique_ptr<CImage> mm = Load(Fixture("tif_mm_none_im.tif"), b);
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 0);
    EXPECT_EQ(Rgba(*ii), Rgba(*mm));
}

TEST(TiffLzw, PredictionAddsThePreviousPixel) {
    std::uint8_t row[] = {10, 10, 10, 5, 5, 5, 1, 1, 1};
    // One row of three pixels with three samples each is restored in place. Every pixel adds the
    // already restored one to its left: 5 + 10 = 15, then 1 + 15 = 16. Adding the stored neighbour
    // instead would give 6 for the last pixel.
    CTiffLZWDecode::UndoPrediction(row, 1, 3, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 9),
              (std::vector<std::uint8_t>{10, 10, 10, 15, 15, 15, 16, 16, 16}));
}

// A plain TIFF LZW encoder (codes most significant bit first, the width
// growing one code early, a clear code when the table is nearly full),
// written from the format's rules, independent of the decoder.
std::vector<std::uint8_t> LzwEncode(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out;
    std::uint64_t bits = 0;
    unsigned count = 0;
    // Appends |code| at the low end of the accumulator and writes out whole bytes from its top.
    // After the loop fewer than 8 bits are pending. Older bits stay in |bits| but are cut off by
    // the cast to one byte, so they need no clearing.
    auto put = [&](unsigned code, unsigned width) {
        bits = bits << width | code;
        count += width;
        while (count >= 8) {
            count -= 8;
            out.push_back(std::uint8_t(bits >> count));
        }
    };
    // Takes the newest code in the table and answers the width of the next one written. The change
    // comes one code early: with 510 as the newest code the width is 9, with 511 it is already 10,
    // although 511 still fits in 9 bits.
    auto widthOf = [](unsigned c) {
        return c <= 510 ? 9u : c <= 1022 ? 10u : c < 2047 ? 11u : 12u;
    };
    // Maps a string, given as the code of its beginning and one further byte, to its own code.
    // Codes 0 to 255 are the single bytes, 256 is clear and 257 the end, so new strings start at
    // 258.
    std::map<std::pair<unsigned, unsigned>, unsigned> table;
    unsigned next = 258;
    put(256, 9);
    int w = -1;
    for (std::uint8_t b : in) {
        if (w < 0) {
            w = b;
            continue;
        }
        const auto found = table.find({unsigned(w), b});
        if (found != table.end()) {
            w = int(found->second);
            continue;
        }
        // The code is written before the new string is entered, because the decoder learns that
        // string only from the following code. Entering it first could widen this code one step
        // too soon.
        put(unsigned(w), widthOf(next - 1));
        table[{unsigned(w), b}] = next++;
        // Clears as soon as 4093 has been given out, before codes could outgrow 12 bits. The clear
        // code is still written at the old width; only after it do both sides start again at 258
        // and 9 bits.
        if (next >= 4094) {
            put(256, widthOf(next - 1));
            table.clear();
            next = 258;
        }
        w = b;
    }
    if (w >= 0) put(unsigned(w), widthOf(next - 1));
    // Uses |next| and not |next| - 1, because the decoder counts one more entry after the last
    // string even though none is made here. With |next| at 511 the last string takes 9 bits and
    // the end code 10.
    put(257, widthOf(next));
    // The bits left over are moved to the top of a final byte and filled up with zeros.
    if (count > 0) out.push_back(std::uint8_t(bits << (8 - count)));
    return out;
}

TEST(TiffLzw, DecodesEveryWidthAndClearWholeOrInPieces) {
    // Runs and noise, so that strings grow long and the table fills and
    // clears many times.
    std::vector<std::uint8_t> plain;
    // The fixed seed makes the data the same on each run, so a failure can be repeated.
    std::mt19937 random(3);
    while (plain.size() < 200000) {
        // |run| is 0 to 39. Multiples of five insert that many copies, which may be none, and
        // other values insert one byte. The data can end a little above 200000, as the last run
        // may be up to 35 long, so all checks below use plain.size().
        const unsigned run = random() % 40;
        const std::uint8_t value =
            std::uint8_t(random() % 7 == 0 ? random() : random() % 4);
        plain.insert(plain.end(), run % 5 == 0 ? run : 1, value);
    }
    const std::vector<std::uint8_t> packed = LzwEncode(plain);
    CTiffStringTable table;
    std::vector<std::uint8_t> out(plain.size());
    std::size_t length = 0;
    CTiffLZWDecode::Decode(packed.data(), packed.size(), out.data(), out.size(), length,
                           table);
    ASSERT_EQ(length, plain.size());
    EXPECT_TRUE(out == plain);
    for (std::size_t piece : {1u, 5u, 13u, 4096u}) {
        SCOPED_TRACE(piece);
        // The output pointer given to Start lies kBefore bytes into the buffer, so the stream has
        // that much room in front of it. The final comparison skips the same number of bytes.
        std::vector<std::uint8_t> buffer(CTiffLZWStream::kBefore + plain.size());
        CTiffLZWStream stream;
        std::size_t at = std::min(piece, packed.size());
        // The last argument says that the input ends with this piece. It has to be right here too,
        // since a large piece may hold all of the packed data and leave nothing for a later Feed.
        stream.Start(packed.data(), at, buffer.data() + CTiffLZWStream::kBefore,
                     plain.size(), table, at == packed.size());
        // Asked for a little at a time, fed a piece whenever it is hungry.
        for (std::size_t want = 1000; !stream.Ended(); want += 1000) {
            // Run may stop short of |want| when its piece is used up. It is then fed and run again
            // with the same target until it is no longer hungry. With pieces of one byte every
            // code is split between pieces, as none is shorter than 9 bits.
            stream.Run(want);
            while (stream.Hungry()) {
                const std::size_t n = std::min(piece, packed.size() - at);
                stream.Feed(packed.data() + at, n, at + n == packed.size());
                at += n;
                stream.Run(want);
            }
            ASSERT_GE(stream.Length(), std::min(want, plain.size()));
        }
        ASSERT_EQ(stream.Length(), plain.size());
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(),
                               buffer.begin() + CTiffLZWStream::kBefore));
    }
}

TEST(TiffLzw, OutputStopsAtTheStrip) {
    // Clear, 'a', the code being defined (aa), end: "aaa", cut to 2 bytes.
    // Codes of 9 bits: 256, 97, 258, 257.
    const std::uint8_t packed[] = {0x80, 0x18, 0x60, 0x50, 0x10};
    CTiffStringTable table;
    std::uint8_t out[8] = {};
    std::size_t length = 0;
    // Code 258 arrives before the decoder has entered it, so its string must be the previous one
    // plus that string's own first byte, giving "aa". With room for 8 bytes nothing is cut. The
    // second call reuses the same table, so a decode must not depend on a fresh one.
    CTiffLZWDecode::Decode(packed, sizeof packed, out, 8, length, table);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "aaa");
    CTiffLZWDecode::Decode(packed, sizeof packed, out, 2, length, table);
    EXPECT_EQ(length, 2u);
}

TEST_F(FormatTest, ATiffStripIsDecodedOnce) {
    const CFileSp location(Fixture("tif_lzw_strips_im.tif").c_str());
    // Make answers a pointer to the base class; the cast gives access to the strip counters, which
    // this test is about.
    std::unique_ptr<CImTiffFile> reader(
        static_cast<CImTiffFile*>(CImTiffFile::Make(location, 1, 0)));
    ASSERT_EQ(reader->Parse(false), 0);
    std::vector<std::uint8_t> row(7 * 4);
    for (int r = 0; r < 5; ++r) ASSERT_EQ(reader->ReadRows(row.data(), row.size()), 0);
    EXPECT_EQ(reader->RowsPerStrip(), 2);
    // Five rows at two to a strip make three strips: rows 0 and 1, 2 and 3, and 4 alone. Decoding
    // again for each row would count 5.
    EXPECT_EQ(reader->StripsDecoded(), 3);
    EXPECT_TRUE(reader->IsDone());
}

TEST_F(FormatTest, OurTiffsAreAcceptedByOtherTools) {
    const std::string path = (scratch_ / "ours.tif").string();
    ASSERT_EQ(SaveFixturePixels(path, 32), 0);
    const std::string want = testutil::ReadFileBytes(Fixture("alpha.rgba"));
    bool ok = false;
    // The alpha sample is declared, so that no reader warns about the count
    // of samples.
    const std::string info = RunTool("tiffinfo '" + path + "' 2>&1", ok);
    // The other tools are skipped when their command fails. Here the presence of tiffinfo is
    // tested separately, so that a tool which is installed but rejects the file counts as a
    // failure.
    if (std::system("which tiffinfo >/dev/null 2>&1") == 0) {
        EXPECT_TRUE(ok) << info;
        EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
        EXPECT_NE(info.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos)
            << info;
    }
    // The pixels go to /dev/null, so the captured text holds nothing but messages. The next run
    // does the opposite and drops the messages, which would otherwise mix with the pixel bytes.
    const std::string warnings =
        RunTool("convert '" + path + "' rgba:/dev/null 2>&1", ok);
    if (ok) {
        EXPECT_EQ(warnings, "");
    }
    const std::string im = RunTool("convert '" + path + "' rgba:- 2>/dev/null", ok);
    if (ok) {
        EXPECT_EQ(im, want);
    }
    const std::string pil = RunTool(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; "
        "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
            path + "' 2>/dev/null",
        ok);
    if (ok) {
        EXPECT_EQ(pil, want);
    }
}

TEST_F(FormatTest, ATwoByOneRgbaTiffIs238Bytes) {
    std::unique_ptr<CImage> image(NewFlatImage(2, 1));
    const std::string path = (scratch_ / "t.tif").string();
    const CFileSp file(path.c_str());
    ASSERT_EQ(CImLink2::SaveImage_FromType_IntoCFileSp(
                  &file, kImageIs_CImage, image.get(), 32, 72, 72, false, nullptr,
                  nullptr, 0, 0, ".tif", false),
              0);
    // The header is 8 bytes and the two pixels another 8, which leaves 222 for the directory and
    // the values it points to. One more tag would add at least its entry of 12 bytes, so changing
    // the set of tags means changing this number.
    EXPECT_EQ(testutil::ReadFileBytes(path).size(), 238u);
}

TEST_F(FormatTest, JpegComponentsAndDensity) {
    long status = -1;
    // A CMYK file has four components and is refused with 2, instead of being shown in wrong
    // colours.
    Load(Fixture("jpg_cmyk_im.jpg"), status);
    EXPECT_EQ(status, 2);
    CImLink* link = nullptr;
    CFileSp location(Fixture("jpg_dpcm_im.jpg").c_str());
    ASSERT_EQ(CImLink::Acquire(link, location), 0);
    std::unique_ptr<CImLink> owned(link);
    float h = 0, v = 0;
    link->ImageDPI(h, v);
    // The density is stored per centimetre and reported per inch: 28 x 2.54 = 71.12. A reader that
    // ignored the unit would answer 28.
    EXPECT_NEAR(h, 71.12f, 1e-4);
    EXPECT_NEAR(v, 71.12f, 1e-4);
    EXPECT_EQ(link->GetOriginalImageBitdepth(), 24);
}

TEST_F(FormatTest, JpegRowsAfterSkippedOnesAreThoseOfAWholeRead) {
    for (const char* name : {"jpg_rgb_im.jpg", "jpg_grey_im.jpg"}) {
        const CFileSp location(Fixture(name).c_str());
        std::unique_ptr<CImFile> whole(CImJpegFile::Make(location, 1, 0));
        std::unique_ptr<CImFile> skipping(CImJpegFile::Make(location, 1, 0));
        ASSERT_EQ(whole->Parse(false), 0) << name;
        ASSERT_EQ(skipping->Parse(false), 0) << name;
        const std::size_t rowBytes = std::size_t(whole->Width()) * 4;
        std::vector<std::uint8_t> a(rowBytes), b(rowBytes);
        ASSERT_EQ(skipping->SkipRows(2), 0);
        for (long row = 0; row < whole->Height(); ++row) {
            ASSERT_EQ(whole->ReadRows(a.data(), rowBytes), 0);
            // The first reader must still read the two rows that the second one skipped, or the
            // two would be out of step. They are compared from row 2 on, where decoder state lost
            // by the skip would show first.
            if (row < 2) continue;
            ASSERT_EQ(skipping->ReadRows(b.data(), rowBytes), 0);
            EXPECT_EQ(a, b) << name << " row " << row;
        }
    }
}

// libjpeg's own coding of 8-bit samples (one or three a pixel).
std::string LibJpegEncode(const std::vector<std::uint8_t>& samples, JDIMENSION width,
                          JDIMENSION height, int components, bool progressive) {
    jpeg_error_mgr errors;
    jpeg_compress_struct compress;
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* coded = nullptr;
    unsigned long codedSize = 0;
    // Given a null pointer, libjpeg allocates the buffer itself with malloc and may replace it as
    // it grows. Destroying the compressor does not free it, hence the std::free at the end.
    jpeg_mem_dest(&compress, &coded, &codedSize);
    compress.image_width = width;
    compress.image_height = height;
    compress.input_components = components;
    compress.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, which must be set before this call. They also
    // overwrite earlier settings, so the progressive script has to come after it.
    jpeg_set_defaults(&compress);
    if (progressive) jpeg_simple_progression(&compress);
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(samples.data()) +
            std::size_t(compress.next_scanline) * width * std::size_t(components);
        jpeg_write_scanlines(&compress, &row, 1);
    }
    // Finishing flushes the last bytes and sets codedSize, so the string can be made only after
    // this call.
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::string bytes(reinterpret_cast<char*>(coded), codedSize);
    std::free(coded);
    return bytes;
}

// libjpeg's own decoding of |coded| at |eighths| / 8 of the size, as BGRX
// pixels with the fourth byte cleared; the size in |width| and |height|.
std::vector<std::uint8_t> LibJpegDecode(const std::string& coded, unsigned eighths,
                                        JDIMENSION& width, JDIMENSION& height) {
    jpeg_error_mgr errors;
    jpeg_decompress_struct decompress;
    decompress.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompress);
    jpeg_mem_src(&decompress, reinterpret_cast<const unsigned char*>(coded.data()),
                 coded.size());
    jpeg_read_header(&decompress, TRUE);
    // jpeg_read_header fills in default output settings, so these go after it, and they must be in
    // place before the decoding starts. The output size is known only once jpeg_start_decompress
    // has run.
    decompress.out_color_space = JCS_EXT_BGRX;
    decompress.scale_num = eighths;
    decompress.scale_denom = 8;
    jpeg_start_decompress(&decompress);
    width = decompress.output_width;
    height = decompress.output_height;
    const std::size_t rowBytes = std::size_t(width) * 4;
    std::vector<std::uint8_t> pixels(rowBytes * height);
    while (decompress.output_scanline < height) {
        JSAMPROW row = pixels.data() + decompress.output_scanline * rowBytes;
        jpeg_read_scanlines(&decompress, &row, 1);
    }
    jpeg_finish_decompress(&decompress);
    jpeg_destroy_decompress(&decompress);
    // The fourth byte of this pixel layout has no defined value in libjpeg's output. Clearing it
    // lets the results be compared byte for byte with the reader's rows.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
    return pixels;
}

// Pictures of every width from 1 to 40 pixels, grey and colour: every row
// the reader hands out is libjpeg's own decode of it, byte for byte, with
// every fourth byte cleared.
TEST_F(FormatTest, JpegRowsOfEveryWidthAreLibjpegsPixelsWithClearedPadBytes) {
    const std::string path = (scratch_ / "width.jpg").string();
    for (const int components : {1, 3}) {
        // The widths cross the 8 and 16 pixel block edges several times, so rows that end inside a
        // block are covered as well as those that fill it.
        for (JDIMENSION width = 1; width <= 40; ++width) {
            const JDIMENSION height = 3;
            std::vector<std::uint8_t> samples(std::size_t(width) * height * components);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = std::uint8_t(i * 37 + i / 7);
            }
            const std::string coded =
                LibJpegEncode(samples, width, height, components, false);
            JDIMENSION w = 0, h = 0;
            const std::vector<std::uint8_t> want = LibJpegDecode(coded, 8, w, h);
            const std::size_t rowBytes = std::size_t(width) * 4;
            testutil::WriteFileBytes(path, coded);

            const CFileSp location(path.c_str());
            std::unique_ptr<CImFile> file(CImJpegFile::Make(location, 1, 0));
            ASSERT_EQ(file->Parse(false), 0);
            ASSERT_EQ(file->Width(), long(width));
            // Filled with 0xAB so that a byte the reader fails to write is noticed: an untouched
            // fourth byte would be 0xAB where 0 is wanted.
            std::vector<std::uint8_t> row(rowBytes, 0xAB);
            for (JDIMENSION y = 0; y < height; ++y) {
                ASSERT_EQ(file->ReadRows(row.data(), rowBytes), 0);
                EXPECT_EQ(row,
                          std::vector<std::uint8_t>(want.begin() + y * rowBytes,
                                                    want.begin() + (y + 1) * rowBytes))
                    << components << " components, width " << width << ", row " << y;
            }
        }
    }
}

// Asked for smaller rows before reading, the reader decodes at the smallest
// eighth of the size that covers them: its rows are libjpeg's own scaled
// decode, baseline or progressive, and the file keeps its native size.
TEST_F(FormatTest, AReducedJpegIsLibjpegsScaledDecode) {
    const JDIMENSION width = 61, height = 43;
    std::vector<std::uint8_t> samples(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A slope over columns, rows and channels, wrapping at 256. Neighbouring pixels mostly
        // differ, so a picture decoded at the wrong scale or moved by a row cannot match.
        samples[i] = std::uint8_t((i / 3 % width) * 4 + (i / 3 / width) * 3 + i % 3 * 50);
    }
    // Sizes round up: two eighths of 61 x 43 are 15.25 x 10.75, so 16 x 11, which just covers the
    // first request. Asking for 17 needs three eighths, 23 x 17. For 55 x 40, seven eighths give
    // only 54 across, so the full size stays.
    const struct {
        bool progressive;
        long askW, askH;
        unsigned eighths;
    } cases[] = {{false, 16, 11, 2},
                 {false, 17, 11, 3},
                 {true, 16, 11, 2},
                 {false, 8, 6, 1},
                 {false, 55, 40, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.askW << " x " << c.askH
                                        << (c.progressive ? ", progressive" : ""));
        const std::string coded = LibJpegEncode(samples, width, height, 3, c.progressive);
        JDIMENSION outW = 0, outH = 0;
        const std::vector<std::uint8_t> want =
            LibJpegDecode(coded, c.eighths, outW, outH);
        const std::size_t rowBytes = std::size_t(outW) * 4;
        const std::string path = (scratch_ / "reduced.jpg").string();
        testutil::WriteFileBytes(path, coded);

        std::unique_ptr<CImFile> file(CImJpegFile::Make(CFileSp(path.c_str()), 1, 0));
        ASSERT_EQ(file->Parse(false), 0);
        // 0 means that the rows were reduced and 1 that they were left as they are, which is the
        // case when only the full size covers the request.
        EXPECT_EQ(file->ReduceRowsTo(c.askW, c.askH), c.eighths < 8 ? 0 : 1);
        ASSERT_EQ(file->Width(), long(outW));
        ASSERT_EQ(file->Height(), long(outH));
        EXPECT_EQ(file->GetNativeWidth(), long(width));
        std::vector<std::uint8_t> got(want.size());
        for (JDIMENSION y = 0; y < outH; ++y) {
            ASSERT_EQ(file->ReadRows(got.data() + y * rowBytes, rowBytes), 0);
        }
        EXPECT_TRUE(got == want);
        // The scale is fixed once decoding has begun. A later request answers 1 instead of
        // changing the size in the middle of the picture.
        EXPECT_EQ(file->ReduceRowsTo(4, 4), 1) << "rows were read";
    }
}

// A 493-byte file whose header claims 34055 x 31232 pixels in several
// scans: libjpeg would buffer 6 GB of coefficients for it.
TEST_F(FormatTest, AHugeMultiScanJpegIsRefusedBeforeItsBuffersAreMade) {
    const CFileSp location(Fixture("jpg_multiscan_huge.jpg").c_str());
    std::unique_ptr<CImFile> file(CImJpegFile::Make(location, 1, 0));
    ASSERT_NE(file, nullptr);
    // The factory itself succeeds on this file; the refusal has to come from Parse, before a row
    // is asked for.
    EXPECT_EQ(file->Parse(true), 2);
}

TEST_F(FormatTest, ATruncatedJpegReadsToItsEnd) {
    const std::string bytes = testutil::ReadFileBytes(Fixture("jpg_rgb_im.jpg"));
    // Losing the last 40 bytes still counts as a successful load, but only the status is checked,
    // not the pixels. A file without a complete header is refused with 2, and so is an empty one.
    EXPECT_EQ(LoadBytes("cut.jpg", bytes.substr(0, bytes.size() - 40)), 0);
    EXPECT_EQ(LoadBytes("empty.jpg", ""), 2);
    EXPECT_EQ(LoadBytes("head.jpg", bytes.substr(0, 20)), 2);
}

// The read calls this process has made so far (Linux's per-process I/O
// counters).
long JpegTestReadCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = -1;
    // Each line is a name and a number, and reading by words leaves the colon on the name. If the
    // file cannot be opened the loop does not run and -1 is answered, which the caller reports.
    while (io >> key >> value) {
        if (key == "syscr:") return value;
    }
    return -1;
}

// The literal below is written in two parts because a hex escape takes in all hex digits that
// follow it: joined to the last \xFF, "abcd" would be read as part of the escape.
TEST_F(FormatTest, AMarkerLongerThanTheFileEndsTheRead) {
    // Start of image, then an application marker claiming 65533 bytes of
    // the 4 that follow.
    const std::string bytes(
        "\xFF\xD8\xFF\xE1\xFF\xFF"
        "abcd",
        10);
    const std::string path = (scratch_ / "marker.jpg").string();
    testutil::WriteFileBytes(path, bytes);
    const long before = JpegTestReadCalls();
    ASSERT_GE(before, 0) << "no /proc/self/io";
    long status = -1;
    Load(path, status);
    EXPECT_EQ(status, 2);
    // The counter covers the whole process, including the reads of the probe itself, so the bound
    // leaves some room. It is there to catch a skip that keeps asking for data when none is left.
    EXPECT_LT(JpegTestReadCalls() - before, 100)
        << "the skip went on past the end of the file";
}

TEST_F(FormatTest, AJpegInMemoryLoadsThroughAMemoryLink) {
    const std::string bytes = testutil::ReadFileBytes(Fixture("jpg_rgb_im.jpg"));
    // The block is declared before the link that reads from it and is therefore destroyed after
    // it. Keep that order.
    CMemBlock block(bytes.size());
    std::memcpy(block.Ptr(), bytes.data(), bytes.size());
    CImLink* link = nullptr;
    // There is no file and so no extension; the type code in the last argument has to tell the
    // format.
    ASSERT_EQ(CImLink::Acquire(link, nullptr, CImLink::kMemory, &block, 0x4A504547), 0);
    std::unique_ptr<CImLink> owned(link);
    CImageQ image(nullptr, kImageIs_CImage);
    ASSERT_EQ(CImLink2::LoadImageCommon(link, &image, nullptr, nullptr, true), 0);
    EXPECT_EQ(Rgba(*static_cast<CImage*>(image.MainImage())),
              WithAlpha(testutil::ReadFileBytes(Fixture("jpg_rgb_im.rgba")), 0));
}

TEST_F(FormatTest, JpegOptionsChooseQualityAndChannel) {
    const std::string path = (scratch_ / "q.jpg").string();
    CExJpegFile three(CFileSp(path.c_str()), 3);
    // Options 3 and 0 both give 0.75, so leaving the option at 0 means the same quality as asking
    // for 3.
    EXPECT_EQ(three.GetQuality(), 0.75f);
    CExJpegFile zero(CFileSp(path.c_str()), 0);
    EXPECT_EQ(zero.GetQuality(), 0.75f);
    char text[64];
    EXPECT_TRUE(CExJpegFile::CheckOption(2, text));
    EXPECT_STREQ(text, "Medium quality");
    // An unknown option must also empty the text, so that the description from the call before is
    // not shown for it.
    EXPECT_FALSE(CExJpegFile::CheckOption(5, text));
    EXPECT_STREQ(text, "");
    // 0x0302: grey of quality 0.5 from the blue byte.
    std::unique_ptr<CImage> image(NewFlatImage(16, 8));
    image->Hold();
    // Only the blue byte varies, from 0x60 to 0x6F along each row, while red stays 0x20 and green
    // 0x40. Grey taken from another channel, or mixed from all three, would be far from the value
    // expected below.
    for (long i = 0; i < 128; ++i)
        image->Pixels()[i] = 0xFF204060u + std::uint32_t(i % 16);
    image->Release(1, 0);
    const std::string grey = (scratch_ / "grey.jpg").string();
    const CFileSp file(grey.c_str());
    ASSERT_EQ(CImLink2::SaveImage_FromType_IntoCFileSp(
                  &file, kImageIs_CImage, image.get(), 24, 72, 72, false, nullptr,
                  nullptr, 0x4A504547, 0x0302, ".jpg", false),
              0);
    long status = -1;
    std::unique_ptr<CImage> back = Load(grey, status);
    ASSERT_EQ(status, 0);
    back->Hold();
    const std::uint32_t p = back->Pixels()[5];
    back->Release(0, 0);
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);    // one channel
    EXPECT_NEAR(double(p & 0xFF), 0x65, 3);  // the blue byte 0x60 + 5
}

TEST_F(FormatTest, OurJpegsReadBackClose) {
    const std::string path = (scratch_ / "ours.jpg").string();
    ASSERT_EQ(SaveFixturePixels(path, 24), 0);
    long status = -1;
    std::unique_ptr<CImage> back = Load(path, status);
    ASSERT_EQ(status, 0);
    bool ok = false;
    const std::string im =
        RunTool("convert '" + path + "' -alpha off rgba:- 2>/dev/null", ok);
    if (ok) {
        // Both sides are decodes of the same file, ours and ImageMagick's, and they must agree
        // exactly. The source pixels are not compared, as the coding has changed them.
        EXPECT_EQ(WithAlpha(Rgba(*back), char(255)), im);
    }
}

TEST(PackBits, ALongRunBecomesTwoRuns) {
    std::vector<std::uint8_t> row(200, 0x5A), out(210);
    ASSERT_EQ(CRLCompression::Encode(row.data(), row.size(), out.data()), 4u);
    // A negative header n stands for 1 - n copies of the next byte, at most 128. So -127 gives 128
    // and -71 gives 72, together the 200 of the row.
    EXPECT_EQ(std::int8_t(out[0]), -127);
    EXPECT_EQ(out[1], 0x5A);
    EXPECT_EQ(std::int8_t(out[2]), -71);
    std::vector<std::uint8_t> back(200);
    ASSERT_TRUE(CRLCompression::Decode(out.data(), 4, back.data(), back.size()));
    EXPECT_EQ(back, row);
    // Literals and short repeats round trip; a header past the row stops.
    const std::vector<std::uint8_t> mixed = {1, 2, 2, 3, 3, 3, 3, 4, 5, 5, 6};
    std::vector<std::uint8_t> enc(20), dec(mixed.size());
    const std::size_t n = CRLCompression::Encode(mixed.data(), mixed.size(), enc.data());
    ASSERT_TRUE(CRLCompression::Decode(enc.data(), n, dec.data(), dec.size()));
    EXPECT_EQ(dec, mixed);
    const std::uint8_t tooLong[] = {0x05, 1, 2, 3, 4, 5, 6};
    std::uint8_t three[3];
    // The header 5 announces six literal bytes, but the row has room for three. Decoding stops at
    // the row's end and still succeeds. With only three bytes of input the row cannot be filled,
    // and that is a failure.
    EXPECT_TRUE(CRLCompression::Decode(tooLong, sizeof tooLong, three, 3));
    EXPECT_FALSE(CRLCompression::Decode(tooLong, 3, three, 3));
}

// The bytes the encoder writes, not only that they decode: repeats of three
// or more are runs, shorter ones stay inside literals, literals split at 128.
TEST(PackBits, MixedContentEncodesExactly) {
    std::vector<std::uint8_t> alternating(130);
    for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2;
    // 130 bytes without a repeat become a full literal of 128, whose header is 127, and a second
    // one of two bytes, whose header is 1.
    std::vector<std::uint8_t> split = {127};
    split.insert(split.end(), alternating.begin(), alternating.begin() + 128);
    split.insert(split.end(), {1, 0, 1});
    const struct {
        std::vector<std::uint8_t> in, out;
    } cases[] = {
        {{1, 2, 2, 3, 3, 3, 3, 4, 5, 5, 6}, {2, 1, 2, 2, 0xFD, 3, 3, 4, 5, 5, 6}},
        {{7, 7, 7}, {0xFE, 7}},
        {{7, 7}, {1, 7, 7}},
        {{9}, {0, 9}},
        {{1, 1, 1, 2, 2, 2}, {0xFE, 1, 0xFE, 2}},
        {{4, 8, 8, 8}, {0, 4, 0xFE, 8}},
        {alternating, split},
    };
    for (const auto& c : cases) {
        // The largest size the encoder can need is one header for each started group of 128
        // literals. For 130 bytes that makes 130 + 1 + 1 = 132, which the alternating case uses up
        // completely.
        std::vector<std::uint8_t> out(c.in.size() + c.in.size() / 128 + 1);
        out.resize(CRLCompression::Encode(c.in.data(), c.in.size(), out.data()));
        EXPECT_EQ(out, c.out) << "input of " << c.in.size() << " bytes";
    }
}

TEST_F(FormatTest, PhotoshopHeadersAreChecked) {
    const std::string psd = testutil::ReadFileBytes(Fixture("psd_rgb_raw_im.psd"));
    std::string deep = psd;
    // The depth is a two-byte number at 22, high byte first, so this makes it 16 bits a channel.
    deep[23] = 16;
    EXPECT_EQ(LoadBytes("deep.psd", deep), 2);
    std::string indexed = testutil::ReadFileBytes(Fixture("psd_indexed_im.psd"));
    // A colour table of 767 bytes: the image's sections no longer line up,
    // and the rows are refused.
    indexed[29] = char(0xFF);
    indexed[28] = 0x02;
    EXPECT_NE(LoadBytes("indexed.psd", indexed), 0);
    // A PackBits row longer than any row could need.
    std::string rle = testutil::ReadFileBytes(Fixture("psd_rgb_rle_im.psd"));
    const std::string raw = testutil::ReadFileBytes(Fixture("psd_rgb_rle_im.psd"));
    // The compression word follows the layer section; find it from the header.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(raw[at])) << 24 |
               std::uint32_t(std::uint8_t(raw[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(raw[at + 2])) << 8 | std::uint8_t(raw[at + 3]);
    };
    // Three sections follow the 26-byte header, each a four-byte length and then its data.
    // Stepping over all three leads to the compression word, where 1 means PackBits; the check
    // makes sure the walk arrived there.
    std::size_t at = 26;
    at += 4 + be32(at);
    at += 4 + be32(at);
    at += 4 + be32(at);
    ASSERT_EQ(raw[at + 1], 1);
    // This is the high byte of the first row's packed length. It raises the length to at least
    // 0x7F00, or 32512 bytes, for a row of 7 pixels.
    rle[at + 2] = char(0x7F);
    EXPECT_EQ(LoadBytes("rle.psd", rle), 2);
}

TEST_F(FormatTest, AnRgbDocumentWithFiveChannelsReadsAsRgba) {
    // Our RGBA writer's file, with a fifth (zero) channel added.
    const std::string path = (scratch_ / "four.psd").string();
    ASSERT_EQ(SaveFixturePixels(path, 32), 0);
    std::string five = testutil::ReadFileBytes(path);
    // Byte 13 is the low byte of the channel count. Channels are stored one whole plane after
    // another, so the fifth can simply be appended: 7 x 5 = 35 bytes. This relies on the default
    // save being uncompressed, since PackBits would need five more row lengths ahead of the data.
    five[13] = 5;
    five += std::string(35, '\0');
    long status = -1;
    testutil::WriteFileBytes(scratch_ / "five.psd", five);
    std::unique_ptr<CImage> image = Load((scratch_ / "five.psd").string(), status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Rgba(*image), testutil::ReadFileBytes(Fixture("alpha.rgba")));
}

TEST_F(FormatTest, OurPhotoshopFilesReadBackEverywhere) {
    for (long option : {1L, 2L}) {
        SCOPED_TRACE(option);
        const std::string rgba = testutil::ReadFileBytes(Fixture("alpha.rgba"));
        std::unique_ptr<CImage> image(NewFlatImage(7, 5));
        image->Hold();
        for (long i = 0; i < 35; ++i) {
            image->Pixels()[i] = CImage::Pack(
                std::uint8_t(rgba[i * 4 + 3]), std::uint8_t(rgba[i * 4]),
                std::uint8_t(rgba[i * 4 + 1]), std::uint8_t(rgba[i * 4 + 2]));
        }
        image->Release(1, 0);
        const std::string path =
            (scratch_ / ("o" + std::to_string(option) + ".psd")).string();
        const CFileSp file(path.c_str());
        ASSERT_EQ(CImLink2::SaveImage_FromType_IntoCFileSp(
                      &file, kImageIs_CImage, image.get(), 32, 150, 150, false, nullptr,
                      nullptr, 0x38425053, option, ".psd", false),
                  0);
        long status = -1;
        std::unique_ptr<CImage> back = Load(path, status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(Rgba(*back), rgba);
        bool ok = false;
        // ImageMagick takes a fourth channel without layers as an extra
        // channel, not as transparency: its colours must agree.
        const std::string im =
            RunTool("convert '" + path + "[0]' rgba:- 2>/dev/null", ok);
        if (ok) {
            EXPECT_EQ(WithAlpha(im, char(255)), WithAlpha(rgba, char(255)));
        }
        const std::string pil = RunTool(
            "/usr/bin/python3 -c \"import sys; from PIL import Image; "
            "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())"
            "\" '" +
                path + "' 2>/dev/null",
            ok);
        if (ok) {
            EXPECT_EQ(pil, rgba);
        }
    }
}

TEST_F(FormatTest, APackBitsRgbaWriterKeepsEightRowLengths) {
    std::unique_ptr<CImage> image(NewFlatImage(10, 2));
    const std::string path = (scratch_ / "t.psd").string();
    const CFileSp file(path.c_str());
    ASSERT_EQ(CImLink2::SaveImage_FromType_IntoCFileSp(
                  &file, kImageIs_CImage, image.get(), 32, 72, 72, false, nullptr,
                  nullptr, 0x38425053, 2, ".psd", false),
              0);
    const std::string bytes = testutil::ReadFileBytes(path);
    // Guards the indexing below, which reaches up to byte 83: the compression word ends at 67, and
    // eight lengths of two bytes, one for each of 2 rows in 4 channels, fill 68 to 83.
    ASSERT_GE(bytes.size(), 68u + 16u);
    EXPECT_EQ(bytes[67], 1);
    // Ten zero bytes are one run of 10: two bytes per row.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[68 + 2 * i + 1], 2) << i;
    EXPECT_EQ(bytes.size(), 68u + 16u + 8u * 2u);
}

TEST_F(FormatTest, PictFramesAndCounts) {
    struct sCase {
        long w, h;
        float dpi;
        bool wide;
    };
    for (const sCase& c :
         {sCase{100, 50, 144, true}, sCase{62, 3, 72, false}, sCase{63, 3, 72, true}}) {
        SCOPED_TRACE(c.w);
        std::unique_ptr<CImage> image(NewFlatImage(c.w, c.h));
        const std::string path = (scratch_ / "p.pct").string();
        const CFileSp file(path.c_str());
        ASSERT_EQ(CImLink2::SaveImage_FromType_IntoCFileSp(
                      &file, kImageIs_CImage, image.get(), 24, c.dpi, c.dpi, false,
                      nullptr, nullptr, 0, 0, ".pct", false),
                  0);
        const std::string b = testutil::ReadFileBytes(path);
        auto be16 = [&](std::size_t at) {
            return std::uint8_t(b[at]) << 8 | std::uint8_t(b[at + 1]);
        };
        // The frame is measured in 72nds of an inch while the source rectangle counts pixels. At
        // 144 dpi a picture of 100 x 50 therefore has a frame of 50 x 25.
        EXPECT_EQ(be16(514 + 4), c.h * 72 / long(c.dpi));  // frame bottom
        EXPECT_EQ(be16(514 + 6), c.w * 72 / long(c.dpi));  // frame right
        EXPECT_EQ(be16(544), c.h);                         // source rectangle bottom
        EXPECT_EQ(be16(546), c.w);
        // The first row's count: zero rows pack to a few bytes.
        const std::size_t first = 512 + 122;
        // Rows of more than 250 bytes have a packed length of two bytes, shorter ones of a single
        // byte. At four bytes a pixel, 62 pixels are 248 bytes and 63 are 252. A small length has
        // a zero high byte in the wide form, whereas in the short form the first byte is the
        // length itself.
        if (c.wide) {
            EXPECT_EQ(b[first], 0);
        } else {
            EXPECT_NE(b[first], 0);
        }
        EXPECT_EQ(b.substr(b.size() - 2), std::string("\0\xFF", 2));
    }
}

TEST_F(FormatTest, OurPictsReadBackInImageMagick) {
    const std::string path = (scratch_ / "ours.pct").string();
    ASSERT_EQ(SaveFixturePixels(path, 24), 0);
    bool ok = false;
    const std::string im =
        RunTool("convert 'PICT:" + path + "' -alpha off rgba:- 2>/dev/null", ok);
    if (ok) {
        EXPECT_EQ(im,
                  WithAlpha(testutil::ReadFileBytes(Fixture("alpha.rgba")), char(255)));
    }
}

TEST_F(FormatTest, FormatsOfAbsentComponentsFailAsTheirComponentsWould) {
    const std::string pct = (scratch_ / "x.pct").string();
    ASSERT_EQ(SaveFixturePixels(pct, 24), 0);
    long status = -1;
    Load(pct, status);
    // Writing .pct works although reading it does not, so the file just saved is a proper one, and
    // the 1 is not caused by damaged input.
    EXPECT_EQ(status, 1);                                     // no QuickTime
    EXPECT_EQ(LoadBytes("x.emf", std::string(64, '\1')), 1);  // no GDI
    // The toolkit opens nothing: no reader takes the file, so the plug-in
    // host's format modules are asked next.
    EXPECT_EQ(LoadBytes("x.fpx", std::string(64, '\1')), 2);
    EXPECT_EQ(SaveFixturePixels((scratch_ / "y.fpx").string(), 24), -36);
    // A save that fails must not leave an empty or partial file behind.
    EXPECT_FALSE(rsutil::FileExists((scratch_ / "y.fpx").string()));
    EXPECT_EQ(LoadBytes("x.ppt", std::string(64, '\1')), 2);  // not in the table
}

// Every fixture, damaged at random, is refused or read, never worse.
TEST_F(FormatTest, DamagedFilesFailCleanly) {
    std::mt19937 random(7);
    const char* files[] = {"bmp1_im.bmp",  "bmp4_im.bmp",   "bmp8_pil.bmp",
                           "bmp16_im.bmp", "bmp32_pil.bmp", "bmpos2_8_im.bmp",
                           "tga1_pil.tga", "tga9_pil.tga",  "tga10_32_pil.tga",
                           "tga11_pil.tga"};
    std::string alphabet;
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c) alphabet.push_back(char(c));
    for (const char* f : files) {
        const std::string bytes = testutil::ReadFileBytes(Fixture(f));
        const std::string ext = std::string(f).substr(std::strlen(f) - 4);
        for (int i = 0; i < 60; ++i) {
            LoadBytes("m" + ext, testutil::MutateText(bytes, random, alphabet, 16));
            // The cut length is at most one less than the size, so something is always missing,
            // and 0 gives an empty file. The statuses are ignored on purpose: the test passes when
            // none of the 1200 loads crashes or hangs.
            LoadBytes("t" + ext, bytes.substr(0, random() % bytes.size()));
        }
    }
}

TEST_F(FormatTest, OurBitmapsReadBackInImageMagickAndPil) {
    const std::string path = (scratch_ / "ours.bmp").string();
    ASSERT_EQ(SaveFixturePixels(path, 24), 0);
    // A 24-bit file has no alpha, and both tools then report the pixels as opaque.
    const std::string want =
        WithAlpha(testutil::ReadFileBytes(Fixture("alpha.rgba")), char(255));
    bool ok = false;
    const std::string im =
        RunTool("convert '" + path + "' -alpha off rgba:- 2>/dev/null", ok);
    if (ok) {
        EXPECT_EQ(im, want);
    }
    const std::string pil = RunTool(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; "
        "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
            path + "' 2>/dev/null",
        ok);
    if (ok) {
        EXPECT_EQ(pil, want);
    }
}

// Horizontal and vertical resolution are kept apart, on writing and on
// reading.
TEST_F(FormatTest, BitmapResolutionKeepsItsTwoDirections) {
    const std::string path = (scratch_ / "dpi.bmp").string();
    std::unique_ptr<CImage> image(NewFlatImage(3, 2));
    const CFileSp file(path.c_str());
    ASSERT_EQ(CImLink2::SaveImage_FromType_IntoCFileSp(
                  &file, kImageIs_CImage, image.get(), 24, 300, 150, false, nullptr,
                  nullptr, 0, 0, nullptr, false),
              0);
    const std::string bytes = testutil::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 46u);
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) |
               std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 |
               std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
    };
    // 300 dots an inch are 300 / 0.0254 = 11811.02 per metre, and 150 are 5905.51. The second
    // shows that the writer rounds to the nearest number, as cutting off would give 5905.
    EXPECT_EQ(le32(38), 11811u);  // pixels per metre across
    EXPECT_EQ(le32(42), 5906u);   // and down
    CImLink* link = nullptr;
    CFileSp location = file;
    ASSERT_EQ(CImLink::Acquire(link, location), 0);
    std::unique_ptr<CImLink> owned(link);
    float h = 0, v = 0;
    link->ImageDPI(h, v);
    EXPECT_NEAR(h, 300.0f, 0.01f);
    // Whole numbers per metre do not convert back exactly: 5906 x 0.0254 = 150.012, so the
    // tolerance is wider here than for the 299.9994 across.
    EXPECT_NEAR(v, 150.0f, 0.02f);
}

TEST_F(FormatTest, ATwoByTwoBitmapIsSeventyBytes) {
    const std::string path = (scratch_ / "small.bmp").string();
    std::unique_ptr<CImage> image(NewFlatImage(2, 2));
    const CFileSp file(path.c_str());
    ASSERT_EQ(CImLink2::SaveImage_FromType_IntoCFileSp(
                  &file, kImageIs_CImage, image.get(), 24, 72, 72, false, nullptr,
                  nullptr, 0, 0, nullptr, false),
              0);
    const std::string bytes = testutil::ReadFileBytes(path);
    // The two headers take 14 + 40 bytes. A row of two pixels is 6 bytes, padded to 8, so two rows
    // add 16 and the sum is 70, which the size field at byte 2 must repeat.
    ASSERT_EQ(bytes.size(), 70u);
    EXPECT_EQ(std::uint8_t(bytes[38]) | std::uint8_t(bytes[39]) << 8, 2835);
    EXPECT_EQ(std::uint8_t(bytes[2]), 70);
}

}  // namespace
