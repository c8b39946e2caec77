// Font styles: descriptions, resources, bounds, and drawing compared with
// FreeType rendering through PIL (testdata/make_text_fixtures.py).
#include "platform/talmo/fostyle.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/talmo/rescontainer.h"
#include "platform/talmo/talmoerror.h"
#include "testutil/testutil.h"

namespace {

// Checks font styles from text description to drawn pixels. Descriptions are parsed into size,
// alignment, colour and font file, styles are built from them directly or through a resource
// environment, and the results are measured with Bounds and drawn with Draw. Drawing tests make a
// CImage on a CSpoolSys, draw into it, then read the pixels between Hold and Release. Two suites
// run from tables of parameters, and the mask helper near the end serves the test of cached
// glyphs.
struct sDescriptionCase {
    const char* name;
    const char* description;
    bool reads;
    long size;
    int align;
    std::uint32_t colour;
    const char* fontEnd;
};

class FoStyleDescriptionTest : public testing::TestWithParam<sDescriptionCase> {};

// For a description that must be refused, the return value is the whole check: the zeros and empty
// strings in those rows are fillers and are not compared with desc.
TEST_P(FoStyleDescriptionTest, ReadsAsWritten) {
    const sDescriptionCase& c = GetParam();
    sFoStyleDesc desc;
    ASSERT_EQ(CFoStyle::ParseDescription(c.description, desc), c.reads);
    if (!c.reads) {
        return;
    }
    EXPECT_EQ(desc.size, c.size);
    EXPECT_EQ(desc.align, c.align);
    EXPECT_EQ(desc.colour, CImVector(c.colour));
    // The folder in front of the font file is left open, so the path is compared by its tail. The
    // length is asserted first because the unsigned subtraction would otherwise wrap and substr
    // would throw instead of giving a readable failure.
    const std::string end = c.fontEnd;
    ASSERT_GE(desc.fontPath.size(), end.size());
    EXPECT_EQ(desc.fontPath.substr(desc.fontPath.size() - end.size()), end);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, FoStyleDescriptionTest,
    testing::Values(
        sDescriptionCase{"HelveticaBoldCentred", "$helvetica bold 11 white [C]", true, 11,
                         0, 0xFFFFFFFFu, "LiberationSans-Bold.ttf"},
        sDescriptionCase{"InterstateIsDejaVu", "$interstate bold 18 black", true, 18, 1,
                         0xFF000000u, "DejaVuSans-Bold.ttf"},
        sDescriptionCase{"UnknownFlagIgnored", "$helvetica bold 12 black [I/C]", true, 12,
                         0, 0xFF000000u, "LiberationSans-Bold.ttf"},
        sDescriptionCase{"HexColourRightAligned", "plain 9 #80FF0000 [R]", true, 9, -1,
                         0x80FF0000u, "DejaVuSans.ttf"},
        sDescriptionCase{"ItalicRegular", "helvetica italic 20", true, 20, 1, 0xFF000000u,
                         "LiberationSans-Italic.ttf"},
        sDescriptionCase{"NoSize", "$helvetica bold white", false, 0, 0, 0, ""},
        sDescriptionCase{"SizeTooLarge", "$helvetica 900", false, 0, 0, 0, ""},
        sDescriptionCase{"UnknownColour", "$helvetica 12 mauve", false, 0, 0, 0, ""},
        sDescriptionCase{"Empty", "", false, 0, 0, 0, ""}),
    [](const testing::TestParamInfo<sDescriptionCase>& caseInfo) {
        // GoogleTest builds the test's name from this, so a row's name must be unique and hold
        // just letters, digits or underscores.
        return caseInfo.param.name;
    });

TEST(FoStyleTest, StylesComeFromRecordsOrFromSelfDescribingNames) {
    std::vector<sResRecord> records(1);
    records[0].type = kFoStyleResType;
    records[0].id = 200;
    records[0].name = "caption";
    records[0].data = "helvetica bold 14 #FF102030";
    // The bytes are declared before env and so outlive it, as locals are destroyed in reverse
    // order.
    const std::string bytes = CResContainer::Write(records);
    CResourceEnv env(bytes.data(), bytes.size());
    ASSERT_TRUE(env.IsValid());

    CFoStyle* style = nullptr;
    ASSERT_EQ(CFoStyle::CreateFromRes(env, "caption", style), 0);
    // A successful call hands over a new style that the caller must delete. Each one gets its
    // owner before the raw pointer is reused for the next call.
    std::unique_ptr<CFoStyle> byName(style);
    EXPECT_EQ(byName->Desc().size, 14);
    ASSERT_EQ(CFoStyle::CreateFromRes(env, 200, style), 0);
    std::unique_ptr<CFoStyle> byId(style);
    EXPECT_EQ(byId->Color(), CImVector(0xFF102030u));
    // No record has this name; the style is read from the name itself, which is a full
    // description.
    ASSERT_EQ(CFoStyle::CreateFromRes(env, "$helvetica bold 11 white [C]", style), 0);
    std::unique_ptr<CFoStyle> described(style);
    EXPECT_EQ(described->Desc().align, 0);

    // This name is neither a record nor a description that parses. The pointer still holds the
    // address of the previous style before the call, so the null check below shows that a failed
    // call clears it.
    EXPECT_EQ(CFoStyle::CreateFromRes(env, "no such style", style), kTalmoNoResource);
    EXPECT_EQ(style, nullptr);
    EXPECT_EQ(CFoStyle::CreateFromRes(env, 201, style), kTalmoNoResource);
}

class FoStyleBoundsTest : public testing::TestWithParam<const char*> {};

TEST_P(FoStyleBoundsTest, BoundsAreStableAndGrowWithTheSize) {
    const char* text = "Photograph 12 - Wavy";
    // Starting from zero lets the first size pass the growth checks with whatever box it gives.
    long lastWidth = 0;
    long lastHeight = 0;
    for (long size = 9; size <= 36; ++size) {
        const std::string desc =
            std::string(GetParam()) + " " + std::to_string(size) + " black";
        CFoStyle a(desc.c_str());
        // The second style from the same text shows that the box depends on the description and
        // not on the object. Asking the first one twice shows that measuring changes nothing in
        // it.
        CFoStyle b(desc.c_str());
        ASSERT_TRUE(a.IsValid()) << desc;
        const CiRect box = a.Bounds(text, C2Vector(10.0f, 40.0f));
        EXPECT_EQ(box, b.Bounds(text, C2Vector(10.0f, 40.0f))) << "size " << size;
        EXPECT_EQ(box, a.Bounds(text, C2Vector(10.0f, 40.0f))) << "size " << size;
        // The y of the origin is the baseline. The box runs from the ascent above it to the
        // descent below it, whatever letters the text has, so its height belongs to the style and
        // not to the ink.
        EXPECT_EQ(box.top, 40 - a.Ascent()) << "size " << size;
        EXPECT_EQ(box.bottom, 40 + a.Descent()) << "size " << size;
        // Equality is allowed because the edges are whole pixels and two neighbouring sizes may
        // round to the same extent.
        EXPECT_GE(box.Width(), lastWidth) << "size " << size;
        EXPECT_GE(box.Height(), lastHeight) << "size " << size;
        // Roughly an em high and half an em per character wide.
        EXPECT_NEAR(double(box.Height()), 1.15 * double(size), 0.15 * double(size) + 1.0);
        // The text has 20 characters. At size 20 the width must lie within 80 of 200, and the
        // height checked above within 4 of 23.
        EXPECT_NEAR(double(box.Width()), 0.5 * double(size) * 20.0,
                    0.2 * double(size) * 20.0);
        lastWidth = box.Width();
        lastHeight = box.Height();
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FoStyleBoundsTest,
                         testing::Values("$helvetica", "$helvetica bold", "$interstate",
                                         "$interstate bold"),
                         [](const testing::TestParamInfo<const char*>& caseInfo) {
                             // The descriptions hold spaces and dollar signs, which GoogleTest
                             // does not accept in a test name, so the index stands in.
                             return std::to_string(caseInfo.index);
                         });

TEST(FoStyleTest, CentredBoundsAndBrokenText) {
    CFoStyle dejavu("$interstate bold 16 white [C]");
    const CiRect centred = dejavu.Bounds("Camera", C2Vector(100.0f, 20.0f));
    // The middle is found by integer division, and a box of odd width cannot be centred exactly:
    // edges 70 and 131 give 100, and edges 70 and 129 give 99. One pixel of difference is
    // therefore accepted.
    EXPECT_LE(std::abs((centred.left + centred.right) / 2 - 100), 1);
    EXPECT_TRUE(dejavu.Bounds("", C2Vector()).IsEmpty());
    // A sequence cut by the end of the text, and a stray continuation byte,
    // are drawn as replacement characters; nothing past the end is read.
    EXPECT_TRUE(dejavu.Bounds("ab\xC3", C2Vector()).NotEmpty());
    // The first byte continues a sequence that never began; the other two open a three-byte
    // sequence whose last byte is missing.
    EXPECT_TRUE(dejavu.Bounds("\x80\xE2\x82", C2Vector()).NotEmpty());
}

TEST(FoStyleTest, DrawnTextMatchesFreeTypeThroughPil) {
    const std::string bytes = testutil::ReadFileBytes(
        testutil::SourcePath("platform/talmo/testdata/text_cases.bin"));
    // The file is the tag, a 32-bit case count, then the cases. A case is 64 bytes of description,
    // 64 bytes of text, four 32-bit numbers for width, height and origin, and then one coverage
    // byte per pixel, row by row. An unreadable or empty file stops here, before the count is
    // read.
    ASSERT_EQ(bytes.substr(0, 4), "TEXT");
    // Reads a little-endian number by starting at its highest byte, so the result does not depend
    // on the machine's byte order: 10 01 00 00 in hexadecimal gives 0x0110, which is 272.
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) {
            v = v << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
        }
        return v;
    };
    const std::uint32_t count = u32(4);
    std::size_t pos = 8;
    for (std::uint32_t c = 0; c < count; ++c) {
        // Going through c_str() cuts the 64-byte field at its first zero byte; without it the
        // padding would become part of the string.
        const std::string desc = bytes.substr(pos, 64).c_str();
        const std::string text = bytes.substr(pos + 64, 64).c_str();
        pos += 128;
        const long w = long(u32(pos)), h = long(u32(pos + 4));
        // The origin may be negative. The step through a signed 32-bit type turns 0xFFFFFFFB into
        // -5 instead of a number above four thousand million.
        const auto ox = float(std::int32_t(u32(pos + 8)));
        const auto oy = float(std::int32_t(u32(pos + 12)));
        pos += 16;
        ASSERT_LE(pos + std::size_t(w * h), bytes.size());
        const auto* expected = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
        pos += std::size_t(w * h);
        SCOPED_TRACE(desc + " \"" + text + "\"");

        // PIL draws left-aligned from the origin; so does a style read
        // without alignment flags. Its basic layout adds the kerning in
        // whole pixels as 1/64 pixel, which leaves it out in effect.
        std::string plain = desc.substr(0, desc.find('[')) + " unkerned";
        // A description without a bracket is kept whole, because find then returns npos and substr
        // takes everything.
        CFoStyle style(plain.c_str());
        ASSERT_TRUE(style.IsValid());
        // With mask drawing on, the top byte of a canvas pixel can be compared directly with the
        // coverage byte in the file.
        style.maskDrawing_ = 1;
        CSpoolSys sys;
        CImage canvas(CImCreation(&sys, w, h), CImParms());
        ASSERT_EQ(style.Draw(text.c_str(), C2Vector(ox, oy), canvas), 0);
        const CiRect bounds = style.Bounds(text.c_str(), C2Vector(ox, oy));
        ASSERT_EQ(canvas.Hold(), 1);
        long inked = 0, off = 0, maxDiff = 0, outside = 0;
        for (long y = 0; y < h; ++y) {
            for (long x = 0; x < w; ++x) {
                const long ours = long(canvas.Pixels()[y * w + x] >> 24);
                const long theirs = expected[y * w + x];
                // Counts the ink of the reference and not of the style, so that a blank reference
                // picture cannot make the comparison pass with nothing in it.
                inked += theirs > 0 ? 1 : 0;
                const long d = std::abs(ours - theirs);
                maxDiff = std::max(maxDiff, d);
                off += d > 4 ? 1 : 0;
                // Counts ink that Draw puts where Bounds said there would be none. Callers that
                // repaint just the bounds would leave such pixels behind.
                outside += (ours > 0 && !bounds.Encloses(C2iVector(x, y))) ? 1 : 0;
            }
        }
        canvas.Release(0, 0);
        EXPECT_GT(inked, 20);
        EXPECT_LE(maxDiff, 4) << off << " pixels differ by more than 4 levels";
        EXPECT_EQ(outside, 0) << "ink outside the bounds";
    }
}

TEST(FoStyleTest, KerningBringsPairsCloser) {
    CFoStyle kerned("$helvetica bold 24 black");
    CFoStyle unkerned("$helvetica bold 24 black unkerned");
    const long a = kerned.Bounds("AV", C2Vector()).Width();
    const long b = unkerned.Bounds("AV", C2Vector()).Width();
    // A and V lean into each other and are a kerned pair. The text "xx" is the counterpart: its
    // box must be the same with and without kerning.
    EXPECT_LT(a, b);
    EXPECT_EQ(kerned.Bounds("xx", C2Vector()), unkerned.Bounds("xx", C2Vector()));
}

TEST(FoStyleTest, DrawingCompositesTheColourAndStaysInTheActiveArea) {
    CFoStyle style("$helvetica bold 20 #80FF0000");
    ASSERT_TRUE(style.IsValid());
    CSpoolSys sys;
    CImage canvas(CImCreation(&sys, 60, 30), CImParms());
    ASSERT_EQ(canvas.SetIVs(0xFF0000FFu), 0);
    // The arguments run top, left, bottom, right, so this leaves columns 0 to 11 over all 30 rows,
    // which is what the check at x >= 12 relies on.
    canvas.SetActiveArea(CiRect(0, 0, 30, 12));
    canvas.SetLogicalOrigin(C2iVector(-5, 0));
    ASSERT_EQ(style.Draw("MM", C2Vector(-5.0f, 22.0f), canvas), 0);
    canvas.ResetActiveArea();
    ASSERT_EQ(canvas.Hold(), 1);
    long mixed = 0;
    for (long y = 0; y < 30; ++y) {
        for (long x = 0; x < 60; ++x) {
            const CImVector p(canvas.Pixels()[y * 60 + x]);
            if (x >= 12) {
                EXPECT_EQ(p, CImVector(0xFF0000FFu)) << x << "," << y;
            }
            // The canvas starts opaque and must stay so: colour of alpha 128 over alpha 255 gives
            // 255 again. A fully covered pixel ends near red 128 and blue 127.
            EXPECT_EQ(p.Alpha(), 255u);
            EXPECT_LE(p.Red(), 128u);  // half-transparent red at most half red
            // A red above 100 out of 128 needs a coverage of roughly 80 percent, so this counts
            // pixels inside the strokes and not their faint edges. Without such a count the test
            // would pass if nothing were drawn.
            mixed += p.Red() > 100 ? 1 : 0;
        }
    }
    EXPECT_GT(mixed, 10);
    canvas.Release(0, 0);
}

// The alpha a style's mask leaves on a clear image of 120 x 40.
std::vector<std::uint32_t> MaskOf(const char* description, const char* text) {
    CFoStyle style(description);
    // EXPECT is used throughout because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(style.IsValid()) << description;
    style.maskDrawing_ = 1;
    CSpoolSys sys;
    CImage canvas(CImCreation(&sys, 120, 40), CImParms());
    EXPECT_EQ(style.Draw(text, C2Vector(2.0f, 30.0f), canvas), 0);
    EXPECT_EQ(canvas.Hold(), 1);
    // The copy must be made before Release. It takes the whole 32-bit pixels, 4800 of them, so a
    // comparison of two results covers the colour bytes as well as the alpha.
    std::vector<std::uint32_t> alpha(canvas.Pixels(), canvas.Pixels() + 120 * 40);
    canvas.Release(0, 0);
    return alpha;
}

// Glyphs are kept per face and size for every style of them: a style made
// later draws from what an earlier one loaded, exactly as that one drew,
// and another size or weight of the same family is never taken for it.
TEST(FoStyleTest, CachedGlyphsDrawAsWhenFirstLoaded) {
    // Sizes 37 and 38 lie above the 9 to 36 that the bounds test loads for the DejaVu faces behind
    // interstate.
    const char* sizes[] = {"$dejavu 37 black", "$dejavu 38 black",
                           "$dejavu bold 37 black"};
    std::vector<std::vector<std::uint32_t>> first;
    for (const char* d : sizes) {
        first.push_back(MaskOf(d, "Ag@ fi"));
    }
    // The second round starts after all three styles have been drawn once, so each repeat follows
    // the loading of the other size and weight.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(MaskOf(sizes[i], "Ag@ fi"), first[i]) << sizes[i];
    }
    // Without these two checks the repeats would also agree if every description drew the same
    // glyphs.
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[0], first[2]);
    CFoStyle a(sizes[0]), b(sizes[1]);
    EXPECT_LT(a.Bounds("Ag@ fi", C2Vector()).Width(),
              b.Bounds("Ag@ fi", C2Vector()).Width());
}

TEST(FoStyleTest, AStyleWhoseFontIsMissingIsNotValid) {
    // Size 900 is the one that the SizeTooLarge row refuses. The object still exists, and its
    // calls must answer with an error or an empty box.
    CFoStyle bad("$helvetica 900");
    EXPECT_FALSE(bad.IsValid());
    CSpoolSys sys;
    CImage canvas(CImCreation(&sys, 4, 4), CImParms());
    EXPECT_NE(bad.Draw("x", C2Vector(), canvas), 0);
    EXPECT_TRUE(bad.Bounds("x", C2Vector()).IsEmpty());
}

}  // namespace
