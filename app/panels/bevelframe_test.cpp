// The bevel frame: its eight lines against a reference worked out with
// numpy (testdata/bevel_reference.py), the blend's rounding, opacity 0 and
// 255, elements partly outside the image and too small for both rings,
// attaching and detaching, and the colour list.
#include "app/panels/bevelframe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/ixcolor.h"
#include "platform/talmo/rescontainer.h"
#include "talmoui/element.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// One drawing: an image of |w| x |h| pixels of |base|, the element's
// rectangle in image pixels, and the part of the image that may be drawn.
struct sFrameCase {
    const char* name;
    long w, h;
    CiRect element;  // in image pixels
    CiRect active;   // in image pixels
    std::uint32_t base;
    const std::uint32_t* colours;  // 8: outer top, left, bottom, right, inner the same
};

const std::uint32_t kDefaults[8] = {0x64404040u, 0x64404040u, 0x64FFFFFFu, 0x64FFFFFFu,
                                    0x64000000u, 0x64000000u, 0x64999999u, 0x64999999u};
// Half-opaque sides, each its own colour.
const std::uint32_t kHalves[8] = {0x80FF0000u, 0x8000FF00u, 0x800000FFu, 0x80FFFF00u,
                                  0x8000FFFFu, 0x80FF00FFu, 0x80000000u, 0x80FFFFFFu};
// Opaque sides, each its own colour.
const std::uint32_t kOpaque[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                  0xFF00FFFFu, 0xFFFF00FFu, 0xFF000000u, 0xFF777777u};
// Opacities from 0 to 255 over the sides.
const std::uint32_t kMixed[8] = {0x80FF0000u, 0xFF00FF00u, 0x00FFFFFFu, 0x400000FFu,
                                 0xC0123456u, 0x01FFFFFFu, 0xFEABCDEFu, 0x7F808080u};
// Opaque sides numbered 1 to 8 in their blue byte.
const std::uint32_t kNumbered[8] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u,
                                    0xFF000005u, 0xFF000006u, 0xFF000007u, 0xFF000008u};

class FrameDrawing {
  public:
    explicit FrameDrawing(const sFrameCase& c)
        : element_(CElemCreate(CiRect(0, 0, c.element.Height(), c.element.Width()), 1, 1,
                               0, "framed", nullptr, nullptr)),
          frame_(&element_),
          image_(CImCreation(appl_.SpoolSys(), c.w, c.h), CImParms()) {
        image_.SetIVs(CImVector(c.base));
        frame_.SetOuterColors(c.colours[0], c.colours[1], c.colours[2], c.colours[3]);
        frame_.SetInnerColors(c.colours[4], c.colours[5], c.colours[6], c.colours[7]);
        // The element's local (0, 0) lies at its image pixel: the logical
        // origin is what a pixel's place takes from a local point.
        image_.SetLogicalOrigin(C2iVector(-c.element.left, -c.element.top));
        image_.SetActiveArea(c.active);
    }

    long Render(unsigned long flags) { return element_.Render(flags, &image_); }

    std::vector<std::uint32_t> Pixels() {
        image_.ResetActiveArea();
        image_.Hold();
        std::vector<std::uint32_t> out(
            image_.Pixels(), image_.Pixels() + image_.Width() * image_.Height());
        image_.Release(0, 0);
        return out;
    }

    CElement& Element() { return element_; }
    CBevelFrame& Frame() { return frame_; }

  private:
    CAppl appl_;
    CElement element_;
    CBevelFrame frame_;
    CImage image_;
};

// The reference's pixels for |c|; empty when it cannot run.
std::vector<std::uint32_t> Reference(const sFrameCase& c) {
    std::ostringstream command;
    command << "/usr/bin/python3 " MODEVA_SOURCE_DIR
               "/app/panels/testdata/bevel_reference.py "
            << c.w << ' ' << c.h << ' ' << c.element.left << ' ' << c.element.top << ' '
            << c.element.right << ' ' << c.element.bottom << ' ' << c.active.left << ' '
            << c.active.top << ' ' << c.active.right << ' ' << c.active.bottom;
    char word[16];
    std::snprintf(word, sizeof word, " %08X", c.base);
    command << word;
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t colour = c.colours[i];
        std::snprintf(word, sizeof word, " %08X", colour);
        command << word;
    }
    std::vector<std::uint32_t> out;
    if (FILE* pipe = ::popen((command.str() + " 2>/dev/null").c_str(), "r")) {
        unsigned int v = 0;
        while (std::fscanf(pipe, "%x", &v) == 1) {
            out.push_back(v);
        }
        ::pclose(pipe);
    }
    return out;
}

class FrameReferenceTest : public ::testing::TestWithParam<sFrameCase> {};

TEST_P(FrameReferenceTest, DrawsWhatTheReferenceDraws) {
    const sFrameCase& c = GetParam();
    const std::vector<std::uint32_t> expected = Reference(c);
    ASSERT_EQ(expected.size(), std::size_t(c.w * c.h))
        << "the reference needs /usr/bin/python3 with numpy (python3-numpy)";
    FrameDrawing drawing(c);
    ASSERT_EQ(drawing.Render(1), 0);
    const std::vector<std::uint32_t> got = drawing.Pixels();
    for (long y = 0; y < c.h; ++y) {
        for (long x = 0; x < c.w; ++x) {
            const std::size_t i = std::size_t(y * c.w + x);
            EXPECT_EQ(got[i], expected[i]) << "at x " << x << ", y " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameReferenceTest,
    ::testing::Values(
        sFrameCase{"TenBySixAtTheOrigin", 10, 6, CiRect(0, 0, 6, 10), CiRect(0, 0, 6, 10),
                   kWhite, kDefaults},
        // Each side its own colour over a coloured ground, opaque and
        // transparent sides among them.
        sFrameCase{"EverySideItsOwnInALargerImage", 16, 12, CiRect(3, 2, 10, 13),
                   CiRect(0, 0, 12, 16), 0xFF2050A0u, kMixed},
        // Cut by the image's first row and column, and by its last ones.
        sFrameCase{"PartlyAboveAndLeftOfTheImage", 8, 6, CiRect(-1, -1, 5, 9),
                   CiRect(0, 0, 6, 8), kWhite, kHalves},
        sFrameCase{"PartlyBelowAndRightOfTheImage", 8, 6, CiRect(2, 3, 9, 12),
                   CiRect(0, 0, 6, 8), kWhite, kHalves},
        // Only the part being redrawn is drawn: the rest keeps its pixels
        // (a second blend there would darken it).
        sFrameCase{"OnlyTheActiveArea", 12, 10, CiRect(1, 1, 9, 11), CiRect(0, 0, 5, 6),
                   kWhite, kDefaults},
        // Too small for both rings: nothing lands outside the element.
        sFrameCase{"ThreeByThree", 7, 7, CiRect(2, 2, 5, 5), CiRect(0, 0, 7, 7), kWhite,
                   kHalves},
        sFrameCase{"TwoByTwo", 6, 6, CiRect(2, 2, 4, 4), CiRect(0, 0, 6, 6), kWhite,
                   kOpaque},
        sFrameCase{"OneByOne", 5, 5, CiRect(2, 2, 3, 3), CiRect(0, 0, 5, 5), kWhite,
                   kOpaque}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BevelFrameTest, TenBySixLinesLieWhereTheyShould) {
    // Opaque colours make each line's pixels plain to see.
    const sFrameCase c{"",          10,       6, CiRect(0, 0, 6, 10), CiRect(0, 0, 6, 10),
                       0xFF000000u, kNumbered};
    FrameDrawing drawing(c);
    ASSERT_EQ(drawing.Render(1), 0);
    const std::vector<std::uint32_t> p = drawing.Pixels();
    const auto at = [&](long x, long y) { return p[std::size_t(y * 10 + x)]; };
    for (long x = 0; x <= 9; ++x) {
        EXPECT_EQ(at(x, 0), 0xFF000001u) << "outer top at x " << x;
    }
    EXPECT_EQ(at(8, 2), 0xFF000008u);
    EXPECT_EQ(at(8, 3), 0xFF000008u);
    EXPECT_EQ(at(8, 4), 0xFF000007u) << "inner bottom ends the inner right";
    EXPECT_EQ(at(8, 1), 0xFF000005u) << "inner top ends at x 8";
    EXPECT_EQ(at(4, 3), 0xFF000000u) << "the inside is left";
}

TEST(BevelFrameTest, BlendingFloorsNegativeDifferences) {
    CAppl appl;
    CImage image(CImCreation(appl.SpoolSys(), 3, 1), CImParms());
    image.SetIVs(CImVector(kWhite));
    {
        CImNavigator pixels(image, 1);
        BlendHorizontalLine(pixels, 0, 0, 0, CImVector(0x64404040u));
        BlendHorizontalLine(pixels, 1, 1, 0, CImVector(0x00123456u));
        BlendHorizontalLine(pixels, 2, 2, 0, CImVector(0xFF123456u));
    }
    image.Hold();
    // (0x40 - 0xFF) * 100 / 256 is -74.6: the floor gives B4, truncation
    // would give B5.
    EXPECT_EQ(image.Pixels()[0], 0x00B4B4B4u);
    EXPECT_EQ(image.Pixels()[1], kWhite) << "alpha 0 keeps the pixel";
    EXPECT_EQ(image.Pixels()[2], 0xFF123456u) << "alpha 255 writes the colour whole";
    image.Release(0, 0);
}

TEST(BevelFrameTest, LinesOutsideOrBackwardsDrawNothing) {
    CAppl appl;
    CImage image(CImCreation(appl.SpoolSys(), 4, 4), CImParms());
    image.SetIVs(CImVector(0u));
    {
        CImNavigator pixels(image, 1);
        const CImVector red(0xFFFF0000u);
        BlendHorizontalLine(pixels, 2, 1, 1, red);  // ends before it starts
        BlendVerticalLine(pixels, 1, 3, 0, red);
        BlendHorizontalLine(pixels, -5, -1, 2, red);  // wholly left of the image
        BlendHorizontalLine(pixels, 4, 9, 2, red);    // wholly right
        BlendVerticalLine(pixels, 2, -3, -1, red);    // wholly above
        BlendVerticalLine(pixels, 2, 4, 7, red);      // wholly below
        BlendHorizontalLine(pixels, 0, 3, -1, red);   // row outside
        BlendVerticalLine(pixels, 4, 0, 3, red);      // column outside
    }
    image.Hold();
    for (long i = 0; i < 16; ++i) {
        EXPECT_EQ(image.Pixels()[i], 0u) << "pixel " << i;
    }
    image.Release(0, 0);
}

TEST(BevelFrameTest, FlagsZeroOrNoPixels) {
    const sFrameCase c{"",     10,       6, CiRect(0, 0, 6, 10), CiRect(0, 0, 6, 10),
                       kWhite, kDefaults};
    FrameDrawing drawing(c);
    EXPECT_EQ(drawing.Render(0), 0);
    for (std::uint32_t p : drawing.Pixels()) {
        ASSERT_EQ(p, kWhite) << "flags 0 draw nothing";
    }
    EXPECT_EQ(BevelFrameRenderProc(&drawing.Element(), 1, nullptr), 1);
}

TEST(BevelFrameTest, ASecondAttachClearsTheFirst) {
    CElement first(CElemCreate(CiRect(0, 0, 6, 10), 1, 1, 0, "a", nullptr, nullptr));
    CElement second(CElemCreate(CiRect(0, 0, 6, 10), 1, 1, 0, "b", nullptr, nullptr));
    CBevelFrame frame(&first);
    EXPECT_EQ(first.TRender(), &BevelFrameRenderProc);
    EXPECT_EQ(first.UserData(CExObject::kUserData2),
              reinterpret_cast<std::intptr_t>(&frame));
    frame.Attach(&second);
    EXPECT_EQ(first.TRender(), nullptr);
    EXPECT_EQ(first.UserData(CExObject::kUserData2), 0);
    EXPECT_EQ(second.TRender(), &BevelFrameRenderProc);
    EXPECT_EQ(frame.Element, &second);
    // Attaching the same element again keeps it framed.
    frame.Attach(&second);
    EXPECT_EQ(second.TRender(), &BevelFrameRenderProc);
}

TEST(BevelFrameTest, AnEndedFrameLeavesItsElementUnframed) {
    CElement element(CElemCreate(CiRect(0, 0, 6, 10), 1, 1, 0, "a", nullptr, nullptr));
    { CBevelFrame frame(&element); }
    EXPECT_EQ(element.TRender(), nullptr);
    EXPECT_EQ(element.UserData(CExObject::kUserData2), 0);
    // A frame whose element has gone on to another frame leaves it alone.
    auto first = std::make_unique<CBevelFrame>(&element);
    CBevelFrame second(&element);
    first.reset();
    EXPECT_EQ(element.TRender(), &BevelFrameRenderProc);
    EXPECT_EQ(element.UserData(CExObject::kUserData2),
              reinterpret_cast<std::intptr_t>(&second));
}

TEST(BevelFrameTest, TheDefaultColours) {
    CBevelFrame frame(nullptr);
    EXPECT_EQ(frame.Element, nullptr);
    const CImVector got[8] = {frame.OuterTop,    frame.OuterLeft, frame.OuterBottom,
                              frame.OuterRight,  frame.InnerTop,  frame.InnerLeft,
                              frame.InnerBottom, frame.InnerRight};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(got[i], CImVector(kDefaults[i])) << "colour " << i;
    }
}

TEST(BevelFrameTest, ColourListsOfEightOrMore) {
    std::vector<CImVector> colours;
    for (std::uint32_t i = 1; i <= 9; ++i) {
        colours.push_back(CImVector(0x10000000u * i + i));
    }
    const auto env = [](const std::vector<CImVector>& list) {
        std::vector<sResRecord> records(1);
        records[0].type = kIxColorResType;
        records[0].id = 1;
        records[0].name = "customFrame";
        records[0].data = CIxColor::Write(list);
        const std::string bytes = CResContainer::Write(records);
        return std::make_unique<CResourceEnv>(bytes.data(), bytes.size());
    };
    CBevelFrame frame(nullptr);
    EXPECT_EQ(frame.SetColors(nullptr), 16);

    const auto seven = env(std::vector<CImVector>(colours.begin(), colours.begin() + 7));
    CIxColor short_(*seven, "customFrame", 0xFFFFFFFFul);
    EXPECT_EQ(frame.SetColors(&short_), 2);
    EXPECT_EQ(frame.OuterTop, CImVector(kDefaults[0]))
        << "a refused list changes nothing";
    EXPECT_EQ(frame.InnerRight, CImVector(kDefaults[7]));

    const auto nine = env(colours);
    CIxColor list(*nine, "customFrame", 0xFFFFFFFFul);
    EXPECT_EQ(frame.SetColors(&list), 0);
    const CImVector got[8] = {frame.OuterTop,    frame.OuterLeft, frame.OuterBottom,
                              frame.OuterRight,  frame.InnerTop,  frame.InnerLeft,
                              frame.InnerBottom, frame.InnerRight};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(got[i], colours[std::size_t(i)]) << "colour " << i;
    }
}

}  // namespace
