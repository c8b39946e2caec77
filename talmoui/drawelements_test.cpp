// The colour, image and text elements: opacity, physical growth, caches,
// auto glow, fitting, tiling, the alpha hit test, reverse rendering, local
// strings, the records and a composite against a reference made with numpy
// (testdata/make_composite.py).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "talmoui/elementdraw_test.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/talmoui.h"
#include "talmoui/txelement.h"

namespace {

// An image of w x h pixels, each |pixel|.
std::unique_ptr<CImage> Filled(CAppl& appl, long w, long h, std::uint32_t pixel) {
    // The tests call release() on the result when they hand it to SetImage and otherwise keep it
    // in the unique_ptr.
    auto image = std::make_unique<CImage>(CImCreation(appl.SpoolSys(), w, h), CImParms());
    image->SetIVs(CImVector(pixel));
    return image;
}

// Takes pixel coordinates of the image itself; a logical origin is not taken into account.
void SetPixel(CImage& image, long x, long y, std::uint32_t v) {
    image.Hold();
    image.Pixels()[y * image.Width() + x] = v;
    image.Release(1, 0);
}

// Gives |e| the default shadow with room for it and draws the shadow into
// a white image that shows local (-30, -30) to (50, 50).
std::unique_ptr<CImage> DrawShadow(CAppl& appl, CCoElement& e) {
    // The flag comes before the deltas, which grow the physical area to make room for the shadow;
    // without that room no shadow is made.
    e.SetHasShadow(1, 0);
    e.SetupDeltasForShadow(0);
    auto target = Filled(appl, 80, 80, 0xFFFFFFFFu);
    // Pixel p of the target shows local coordinate p - 30, which is why the tests write positions
    // as 30 + local.
    target->SetLogicalOrigin(C2iVector(-30, -30));
    EXPECT_EQ(e.Render(e.ShadowLayer(), target.get()), 0);
    return target;
}

class DrawTest : public ::testing::Test {
  protected:
    // As a fixture member it outlives the images and elements made in a test body, which take
    // their memory from its spool system.
    CAppl appl;
};

// --- colour element --------------------------------------------------------------

TEST(OpacityTest, IsClampedAndRoundedToAnAlpha) {
    CCoElement e(Create("e"));
    EXPECT_EQ(e.SetOpacity(1.5f, 1), 0);
    EXPECT_EQ(e.Opacity(), 1.0f);
    EXPECT_EQ(e.CoAlpha(), 256);
    e.SetOpacity(-0.2f, 1);
    EXPECT_EQ(e.Opacity(), 0.0f);
    // The alpha is the opacity times 256, rounded: 0.001 gives 0.256 and so 0, 0.002 gives 0.512
    // and so 1, and 0.5 gives 128. Full opacity is therefore 256, not 255.
    EXPECT_EQ(OpacityAlpha_(0.001f), 0);
    EXPECT_EQ(OpacityAlpha_(0.002f), 1);
    EXPECT_EQ(OpacityAlpha_(0.5f), 128);
}

TEST_F(DrawTest, NothingIsDrawnAtAlphaZero) {
    CCoElement e(Create("e", CiRect{0, 0, 4, 4}));
    e.SetSolidFill(1, 0);
    e.SetFillColor(CImVector(0xFFFF0000u), 0);
    e.SetOpacity(0.001f, 0);
    auto target = Filled(appl, 4, 4, 0xFF0000FFu);
    ASSERT_EQ(e.Render(e.FillLayer(), target.get()), 0);
    EXPECT_EQ(PixelAt(*target, 1, 1), 0xFF0000FFu);
    // The same element drawn again at full opacity shows that the fill was set up properly and
    // that the alpha alone kept it from being drawn before.
    e.SetOpacity(1.0f, 0);
    ASSERT_EQ(e.Render(e.FillLayer(), target.get()), 0);
    EXPECT_EQ(PixelAt(*target, 1, 1), 0xFFFF0000u);
}

// The defaults are a shadow offset of 12 and a spread of 16 that counts twice: 12 - 32 = -20 and
// 12 + 32 = 44. The glow has no offset and grows by 32 on each side. For both together, the
// outermost value of each side counts.
TEST(DeltasTest, DefaultShadowAndGlowGrowth) {
    CCoElement e(Create("e", CiRect{100, 100, 200, 200}));
    e.SetHasShadow(1, 0);
    ASSERT_EQ(e.SetupDeltasForShadow(0), 0);
    EXPECT_EQ(e.PhDeltaUpper(), C2iVector(-20, -20));
    EXPECT_EQ(e.PhDeltaLower(), C2iVector(44, 44));
    e.SetHasGlow(1, 0);
    ASSERT_EQ(e.SetupDeltasForGlow(0), 0);
    // Setting up for the glow alone replaces the shadow's deltas although the shadow is still
    // switched on; the combined call is needed to make room for both.
    EXPECT_EQ(e.PhDeltaUpper(), C2iVector(-32, -32));
    EXPECT_EQ(e.PhDeltaLower(), C2iVector(32, 32));
    ASSERT_EQ(e.SetupDeltasForShadowAndGlow(0), 0);
    EXPECT_EQ(e.PhDeltaUpper(), C2iVector(-32, -32));
    EXPECT_EQ(e.PhDeltaLower(), C2iVector(44, 44));
    e.SetHasShadow(0, 0);
    e.SetHasGlow(0, 0);
    ASSERT_EQ(e.SetupDeltasForShadowAndGlow(0), 0);
    EXPECT_EQ(e.PhDeltaLower(), C2iVector(0, 0));
}

// The cached shadow depends on the element's size and not on its place, so a move may keep it,
// while a resize has to drop it or the next render would draw the old shape.
TEST_F(DrawTest, TheShadowCacheIsKeptOnAMoveAndDroppedOnAResize) {
    CCoElement e(Create("e", CiRect{10, 10, 30, 30}));
    auto target = DrawShadow(appl, e);
    CImage* cache = e.ShadowCache();
    ASSERT_NE(cache, nullptr);
    // The shadow lies offset below-right of the shape: darker there.
    EXPECT_LT(PixelAt(*target, 30 + 25, 30 + 25) & 0xFF, 0xFFu);
    // Local (-19, -19) lies just inside the physical area, which begins at -20, and the shadow has
    // faded out completely by there.
    EXPECT_EQ(PixelAt(*target, 30 - 19, 30 - 19), 0xFFFFFFFFu);
    ASSERT_EQ(e.SetLocation(CiRect{15, 15, 35, 35}, 0), 0);
    EXPECT_EQ(e.ShadowCache(), cache);
    // Rectangles are written top, left, bottom, right: this one makes the height 25 instead of 20
    // and keeps the width.
    ASSERT_EQ(e.SetLocation(CiRect{15, 15, 40, 35}, 0), 0);
    EXPECT_EQ(e.ShadowCache(), nullptr);
    // A physical area equal to the location makes no shadow.
    e.SetPhDelta(C2iVector(), C2iVector(), 0);
    ASSERT_EQ(e.Render(e.ShadowLayer(), target.get()), 0);
    EXPECT_EQ(e.ShadowCache(), nullptr);
}

// The shadow is made from the element's own area wherever its offset puts
// it: an offset far off costs no larger image, and the same shadow lands
// there.
TEST_F(DrawTest, AFarOffsetShadowIsTheNearOneMoved) {
    // Renders the same element with a given shadow offset and reports the size of its cache
    // through the second parameter, so that two offsets can be compared.
    const auto shadowOf = [&](C2iVector offset, C2iVector& size) {
        CCoElement e(Create("e", CiRect{10, 10, 30, 30}));
        CShadowData data = DefaultShadowData_(false);
        data.offset = offset;
        e.SetShadowData(data, 0);
        e.SetHasShadow(1, 0);
        e.SetupDeltasForShadow(0);
        // A target that shows the shadow's place wherever it lies: local
        // (-30, -30) to (50, 50) moved by the offset.
        auto target = Filled(appl, 80, 80, 0xFFFFFFFFu);
        // The window moves along with the offset: (12, 12) gives the origin (-30, -30), and
        // (400000, 12) shifts the window by as much as the shadow. Equal shadows thus fall on
        // equal target pixels.
        target->SetLogicalOrigin(C2iVector(-42, -42) + offset);
        EXPECT_EQ(e.Render(e.ShadowLayer(), target.get()), 0);
        EXPECT_NE(e.ShadowCache(), nullptr);
        // The lambda returns a value, so it cannot use an ASSERT, which returns without one. The
        // EXPECT above lets the code go on, hence this check before the pointer is used.
        if (e.ShadowCache() != nullptr) {
            size = C2iVector(e.ShadowCache()->Width(), e.ShadowCache()->Height());
        }
        return target;
    };
    C2iVector nearSize;
    C2iVector farSize;
    const auto nearShadow = shadowOf(C2iVector(12, 12), nearSize);
    const auto farShadow = shadowOf(C2iVector(400000, 12), farSize);
    EXPECT_EQ(farSize, nearSize);
    // A cache that covered the whole physical area would be some 400000 pixels wide for the far
    // shadow; the limit and the equal sizes rule that out.
    EXPECT_LE(nearSize.x, 64);
    long differing = 0;
    for (long y = 0; y < 80; ++y)
        for (long x = 0; x < 80; ++x)
            differing += PixelAt(*nearShadow, x, y) != PixelAt(*farShadow, x, y);
    EXPECT_EQ(differing, 0);
    // And the shadow is there.
    EXPECT_LT(PixelAt(*farShadow, 30 + 25, 30 + 25) & 0xFF, 0xFFu);
}

// Transparent returns 0 only if the element hides everything below its whole physical area. That
// takes a solid fill, full opacity and no growth beyond the location, and the test breaks these
// conditions one after the other.
TEST(TransparentTest, ASolidOpaqueElementCoversItsLocation) {
    CCoElement e(Create("e", CiRect{10, 10, 30, 40}));
    CiRect opaque;
    EXPECT_EQ(e.Transparent(opaque), 1);
    EXPECT_TRUE(opaque.IsEmpty());
    e.SetSolidFill(1, 0);
    EXPECT_EQ(e.Transparent(opaque), 0);
    // The opaque rectangle is in local coordinates: 20 high and 30 wide from (0, 0), without the
    // location's offset of 10.
    EXPECT_EQ(opaque, (CiRect{0, 0, 20, 30}));
    e.SetPhDelta(C2iVector(-2, -2), C2iVector(2, 2), 0);
    EXPECT_EQ(e.Transparent(opaque), 1);  // the grown band shows through
    e.SetOpacity(0.9f, 0);
    EXPECT_EQ(e.Transparent(opaque), 1);
    EXPECT_TRUE(opaque.IsEmpty());
}

struct sGlowCase {
    signed char state;
    unsigned char glowing;
    // Checked only when the element glows, so the 0 in the other cases has no meaning.
    std::uint32_t colour;
};

class GlowAutoTest : public ::testing::TestWithParam<sGlowCase> {};

// With auto glow on, the state decides even though the glow itself is switched on: states 0, 4 and
// -1 do not glow. State 1 halves each colour channel, 200, 100, 50 to 100, 50, 25, and its alpha
// comes out as 0.
TEST_P(GlowAutoTest, GlowsOnlyInStatesOneToThreeAndHalvedAtOne) {
    const sGlowCase& c = GetParam();
    CCoElement e(Create("e"));
    e.SetHasGlow(1, 0);
    e.SetGlowColor(CImVector(0xFFC86432u), 0);
    e.SetGlowAuto(1, 0);
    e.SetState0(c.state, 0);
    EXPECT_EQ(e.Glowing(), c.glowing);
    if (c.glowing) {
        EXPECT_EQ(e.GlowingColor().value, c.colour);
    }
}

INSTANTIATE_TEST_SUITE_P(States, GlowAutoTest,
                         ::testing::Values(sGlowCase{0, 0, 0},
                                           sGlowCase{1, 1, 0x00643219u},
                                           sGlowCase{2, 1, 0xFFC86432u},
                                           sGlowCase{3, 1, 0xFFC86432u},
                                           sGlowCase{4, 0, 0}, sGlowCase{-1, 0, 0}));

// --- image element -----------------------------------------------------------------

TEST_F(DrawTest, FitHorizontallyStretchesTheWidthOnly) {
    // The location is 20 high and 30 wide, so fitting the width turns the 10 x 4 image into 30 x
    // 4; the height stays at 4 although 20 would be available.
    CImElement e(Create("e", CiRect{0, 0, 20, 30}));
    ASSERT_EQ(e.SetImage(Filled(appl, 10, 4, 0xFF112233u).release(), 0, 1, 1, 1, 0), 0);
    ASSERT_EQ(e.SetImFitH(1, 0), 0);
    CImage* r = nullptr;
    ASSERT_EQ(e.ImRenderingIm(r, 1), 0);
    ASSERT_NE(r, nullptr);
    // Fitting yields a separate image and leaves the element's own untouched, so that switching it
    // off brings the original back without any loss.
    EXPECT_NE(r, e.Image());
    EXPECT_EQ(r->Width(), 30);
    EXPECT_EQ(r->Height(), 4);
    EXPECT_EQ(PixelAt(*r, 29, 3), 0xFF112233u);
    // Without fitting the image itself is drawn.
    e.SetImFitH(0, 0);
    ASSERT_EQ(e.ImRenderingIm(r, 1), 0);
    EXPECT_EQ(r, e.Image());
}

TEST_F(DrawTest, TheOriginMapPlacesTheImage) {
    CImElement e(Create("e", CiRect{0, 0, 40, 40}));
    ASSERT_EQ(e.SetImage(Filled(appl, 10, 6, 0xFF112233u).release(), 0, 1, 1, 1, 0), 0);
    e.SetImLogicalOrigin(C2iVector(20, 20), 0);
    // The map says which point of the image lies on the logical origin. At (1, 1) it is the lower
    // right corner: the 10 x 6 image ends at (20, 20) and begins at left 10, top 14. At (0.5, 0.5)
    // it is the centre, giving left 15, top 17.
    e.SetImLogicalOriginMap(C2Vector(1.0f, 1.0f), 0);
    CiRect area;
    ASSERT_EQ(e.ImCoverage(area, 0, 0, CImElement::kClipNone), 0);
    EXPECT_EQ(area, (CiRect{14, 10, 20, 20}));
    e.SetImLogicalOriginMap(C2Vector(0.5f, 0.5f), 0);
    ASSERT_EQ(e.ImCoverage(area, 0, 0, CImElement::kClipNone), 0);
    EXPECT_EQ(area, (CiRect{17, 15, 23, 25}));
}

TEST_F(DrawTest, ATiledImageCoversTheLocationWithoutShadow) {
    CImElement e(Create("e", CiRect{5, 5, 25, 45}));
    ASSERT_EQ(e.SetImage(Filled(appl, 3, 3, 0xFF112233u).release(), 0, 1, 1, 1, 0), 0);
    e.SetImHasShadow(1, 0);
    e.SetImAutoTile(1, 0);
    CiRect area;
    // The coverage is the whole location in local coordinates, 20 high and 40 wide, and not the 3
    // x 3 image; the shadow switched on above adds nothing to it.
    ASSERT_EQ(e.ImCoverage(area, 1, 1, CImElement::kClipNone), 0);
    EXPECT_EQ(area, (CiRect{0, 0, 20, 40}));
    EXPECT_EQ(e.Shadow(), nullptr);
    auto target = Filled(appl, 40, 20, 0xFF000000u);
    ASSERT_EQ(e.Render(e.ImLayer(), target.get()), 0);
    EXPECT_EQ(e.Shadow(), nullptr);
    // The last corner lies in a tile that is cut off on both sides, since neither 40 nor 20 is a
    // multiple of 3.
    EXPECT_EQ(PixelAt(*target, 39, 19), 0xFF112233u);
    CImage* image = nullptr;
    C2iVector at;
    // A tiled image cannot be passed on as one image at one place, so the direct blit is refused
    // with 15.
    EXPECT_EQ(e.DirectBlitImage(image, at, area), 15);
}

TEST_F(DrawTest, AHitCountsWhenTheAlphaReachesTheThreshold) {
    CImElement e(Create("e", CiRect{0, 0, 10, 10}));
    auto image = Filled(appl, 4, 4, 0x10FFFFFFu);
    // With the logical origin (3, 3) this pixel is local (5, 4). Its alpha equals the threshold
    // used below, which separates "reaches" from "exceeds".
    SetPixel(*image, 2, 1, 0x80FFFFFFu);
    ASSERT_EQ(e.SetImage(image.release(), 0, 1, 1, 1, 0), 0);
    e.SetImLogicalOrigin(C2iVector(3, 3), 0);
    e.SetImUseAlpha(1, 0);
    EXPECT_EQ(e.TestOpacity(C2iVector(5, 4), 0x80), 1);
    EXPECT_EQ(e.TestOpacity(C2iVector(5, 4), 0x81), 0);
    EXPECT_EQ(e.TestOpacity(C2iVector(4, 4), 0x80), 0);
    // Outside the image there is no pixel to compare, so even a threshold of 0 gives no hit.
    EXPECT_EQ(e.TestOpacity(C2iVector(0, 0), 0), 0);  // outside the image
    // Through the button pre-handler.
    e.SetImOpacityTest(0x80);
    unsigned char takes = 0;
    CPlatformData data;
    ASSERT_EQ(e.ProButton(takes, C2iVector(5, 4), data), 0);
    EXPECT_EQ(takes, 1);
    ASSERT_EQ(e.ProButton(takes, C2iVector(4, 4), data), 0);
    EXPECT_EQ(takes, 0);
}

TEST_F(DrawTest, ReverseRenderingCopiesTheTargetIntoTheImage) {
    CImElement e(Create("e", CiRect{0, 0, 6, 6}));
    ASSERT_EQ(e.SetImage(Filled(appl, 4, 4, 0u).release(), 0, 1, 1, 1, 0), 0);
    e.SetImLogicalOrigin(C2iVector(1, 1), 0);
    // Reversed, the image is the destination and the target the source. With the origin (1, 1),
    // image pixel (1, 1) takes target pixel (2, 2), and image pixel (0, 0) takes target pixel (1,
    // 1).
    e.SetImRendReverse(1, 0);
    auto target = Filled(appl, 6, 6, 0xFF0A0B0Cu);
    SetPixel(*target, 2, 2, 0xFF123456u);
    const std::vector<std::uint32_t> before = PixelsOf(*target);
    ASSERT_EQ(e.Render(e.ImLayer(), target.get()), 0);
    // The target is only read in this mode, so not one of its pixels may change.
    EXPECT_EQ(PixelsOf(*target), before);
    EXPECT_EQ(PixelAt(*e.Image(), 1, 1), 0xFF123456u);
    EXPECT_EQ(PixelAt(*e.Image(), 0, 0), 0xFF0A0B0Cu);
}

TEST_F(DrawTest, SettingTheCurrentImageDoesNothing) {
    CImElement e(Create("e", CiRect{0, 0, 6, 6}));
    CImage* image = Filled(appl, 2, 2, 0xFF000000u).release();
    ASSERT_EQ(e.SetImage(image, 0, 1, 1, 1, 0), 0);
    // Handing over the current image again must not count as a replacement: that would destroy the
    // image and leave the element holding a pointer to freed memory.
    ASSERT_EQ(e.SetImage(image, 0, 1, 1, 1, 0), 0);
    EXPECT_EQ(e.Image(), image);  // not destroyed
}

TEST_F(DrawTest, AResizedImageElementDropsTheColourElementsShadow) {
    // CImElement builds on the colour element, and its own handling of a new location still has to
    // drop the shadow cache of the colour part.
    CImElement e(Create("e", CiRect{10, 10, 30, 30}));
    DrawShadow(appl, e);
    ASSERT_NE(e.ShadowCache(), nullptr);
    ASSERT_EQ(e.SetLocation(CiRect{10, 10, 40, 30}, 0), 0);
    EXPECT_EQ(e.ShadowCache(), nullptr);
}

TEST_F(DrawTest, ResizeAroundTheImageWrapsItAndItsShadow) {
    CImElement e(Create("e", CiRect{0, 0, 5, 5}));
    ASSERT_EQ(e.SetImage(Filled(appl, 10, 8, 0xFF000000u).release(), 0, 1, 1, 1, 0), 0);
    e.SetImLogicalOrigin(C2iVector(2, 3), 0);
    e.SetImHasShadow(1, 0);
    ASSERT_EQ(e.ResizeAroundIm(1, 0, 0, C2iVector(), C2iVector()), 0);
    // The shadow is not on the physical area, so the location wraps the
    // image and its shadow: from the image's corner (2, 3) plus the offset
    // 12 less twice the spread 16.
    CiRect image;
    ASSERT_EQ(e.ImCoverage(image, 0, 0, CImElement::kClipNone), 0);
    EXPECT_TRUE(e.LocalLocation().Encloses(image));
    // Worked out: x is 2 + 12 - 32 = -18 and y is 3 + 12 - 32 = -17. The local coordinates
    // therefore need not begin at 0 in the upper left corner of the location.
    EXPECT_EQ(e.LocalLocation().TopLeft(), C2iVector(-18, -17));
    // The local coordinates stayed: the image did not move.
    EXPECT_EQ(image.TopLeft(), C2iVector(2, 3));
}

// --- text element ------------------------------------------------------------------

TEST_F(DrawTest, LocalStringsTakeTheLargerSize) {
    // The buffer gets the larger of the requested size and the string's length plus its NUL: "abc"
    // with 16 gives 16 bytes, and 14 characters with a request of 4 give 15.
    CTxElement e(Create("e"));
    ASSERT_EQ(e.SetTxLocalString("abc", 16, 1, 1, 1, 0), 0);
    EXPECT_EQ(e.TxStringBytes(), 16u);
    EXPECT_STREQ(e.TxString(), "abc");
    ASSERT_EQ(e.SetTxLocalString("fourteen chars", 4, 1, 1, 1, 0), 0);
    EXPECT_EQ(e.TxStringBytes(), 15u);
    EXPECT_STREQ(e.TxString(), "fourteen chars");
    // Without a text list the buffer starts zero-filled.
    ASSERT_EQ(e.SetTxLocalString(3ul, 8ul, 1, 1, 1, 0), 0);
    EXPECT_EQ(e.TxStringBytes(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(e.TxString()[i], '\0');
    }
    e.SetTxDestructString(1);
}

// An element can have both a listed text and a string of its own. The string wins for drawing and
// measuring alike; if the two disagreed, the coverage would not fit the text on the screen.
TEST_F(DrawTest, TheStringIsDrawnAndMeasuredOverTheList) {
    auto env = Env(
        {Record("ixtx", 4, "captions",
                CResContainer::WriteTextList({"a rather long listed caption", "b"}))});
    CTxElement e(Create("e", CiRect{0, 0, 40, 200}));
    ASSERT_EQ(e.SetTxText(*env, "captions", 0, 1, 0), 0);
    auto* style = new CFoStyle("$helvetica 12 black");
    ASSERT_TRUE(style->IsValid());
    ASSERT_EQ(e.SetTxStyle(style, 1, 1, 1, 0), 0);
    e.SetTxLogicalOrigin(C2Vector(2.0f, 20.0f), 1, 1, 0);
    CiRect listed;
    ASSERT_EQ(e.TxCoverage(listed, 0, 0, CImElement::kClipNone), 0);
    EXPECT_EQ(listed,
              style->Bounds("a rather long listed caption", C2Vector(2.0f, 20.0f)));
    // A requested size of 0 leaves the size to the string itself, here 4 bytes with the NUL.
    ASSERT_EQ(e.SetTxLocalString("str", 0, 1, 1, 1, 0), 0);
    EXPECT_STREQ(e.TxDrawnText(), "str");
    CiRect own;
    ASSERT_EQ(e.TxCoverage(own, 0, 0, CImElement::kClipNone), 0);
    EXPECT_EQ(own, style->Bounds("str", C2Vector(2.0f, 20.0f)));
    EXPECT_LT(own.Width(), listed.Width());
    // The index of the list is kept; the current one does nothing.
    EXPECT_EQ(e.SetTxTextIndex(0, 1, 1, 1, 1, 0), 0);
    EXPECT_STREQ(e.TxString(), "str");
    e.SetTxDestructString(1);
}

TEST_F(DrawTest, TextOpacityIsKeptAsSetAndDrivesTheTextAlpha) {
    CTxElement e(Create("e", CiRect{0, 0, 30, 60}));
    EXPECT_EQ(e.TxOpacity(), 1.0f);
    e.SetTxOpacity(0.5f, 0);
    EXPECT_EQ(e.TxOpacity(), 0.5f);
    // The colour's alpha of 0x20 differs clearly from the 128 that the opacity gives, so the drawn
    // result shows which of the two was used.
    auto* style = new CFoStyle("$helvetica bold 20 #20FF0000");
    ASSERT_EQ(e.SetTxStyle(style, 1, 1, 1, 0), 0);
    // A bold letter with broad strokes has pixels that are covered completely. Thin strokes would
    // be softened throughout and the peak would stay below 128.
    e.SetTxLocalString("W", 0, 1, 1, 1, 0);
    e.SetTxDestructString(1);
    e.SetTxLogicalOrigin(C2Vector(5.0f, 22.0f), 1, 1, 0);
    auto target = Filled(appl, 60, 30, 0xFF0000FFu);
    ASSERT_EQ(e.Render(e.TxLayer(), target.get()), 0);
    // Alpha 128 from the opacity, not the style's 0x20: the most covered
    // pixel is half red, half blue.
    std::uint32_t reddest = 0;
    // The background has no red, so the largest red value is that of the most covered pixel: 255 *
    // 128 / 256, about 128.
    for (std::uint32_t p : PixelsOf(*target)) {
        reddest = std::max(reddest, (p >> 16) & 0xFF);
    }
    EXPECT_NEAR(double(reddest), 128.0, 2.0);
    EXPECT_EQ(style->Color().value, 0x20FF0000u);  // restored
}

TEST_F(DrawTest, ResizeAroundTheTextWrapsItsBounds) {
    CTxElement e(Create("e", CiRect{0, 0, 1, 1}));
    // Without a style there is nothing to measure. That is a success that leaves the location
    // alone, not an error.
    EXPECT_EQ(e.ResizeAroundTx(1, 0, 0, C2iVector(), C2iVector()),
              0);  // no style: nothing
    EXPECT_EQ(e.Location(), (CiRect{0, 0, 1, 1}));
    auto* style = new CFoStyle("$helvetica 12 black");
    ASSERT_EQ(e.SetTxStyle(style, 1, 1, 1, 0), 0);
    e.SetTxLocalString("Caption", 0, 1, 1, 1, 0);
    e.SetTxDestructString(1);
    ASSERT_EQ(e.ResizeAroundTx(1, 0, 0, C2iVector(-2, -2), C2iVector(2, 2)), 0);
    const CiRect b = style->Bounds("Caption", C2Vector());
    // The two offsets are added to the measured bounds, the negative one at the top left and the
    // positive one at the bottom right, which gives a margin of 2 on every side.
    EXPECT_EQ(e.LocalLocation(),
              (CiRect{b.top - 2, b.left - 2, b.bottom + 2, b.right + 2}));
}

// --- records -------------------------------------------------------------------------

struct sSizeCase {
    const char* type;
    std::size_t size;
    long result;
};

class DrawRecordTest : public ::testing::TestWithParam<sSizeCase> {
  protected:
    // Runs after the application member is constructed, and the matching Terminate runs before it
    // is destroyed, so the library is set up only while an application exists.
    DrawRecordTest() { CTalmoUI::Initialize(); }
    ~DrawRecordTest() override { CTalmoUI::Terminate(); }
    CAppl appl;
};

// Builds a record with a valid type and version at its exact size and only then cuts it or pads it
// with zeros. The size is thus the one thing wrong with it.
std::string DrawRecord(const char* type, std::size_t size, std::size_t exact) {
    CRecordWriter w(exact);
    w.Bytes(0, type).Bytes(4, "0100");
    std::string s = w.Str();
    s.resize(size, '\0');
    return s;
}

// A text element reads four records under one id, its own and those of the element, colour and
// image parts. One of them at a time gets the size under test and the others keep theirs, so a
// refusal can be traced to that record.
TEST_P(DrawRecordTest, RecordsOfAnotherSizeAreRefused) {
    const sSizeCase& c = GetParam();
    const std::string type = c.type;
    const std::size_t coel = type == "coel" ? c.size : 160;
    const std::size_t imel = type == "imel" ? c.size : 212;
    const std::size_t txel = type == "txel" ? c.size : 268;
    auto env =
        Env({Record("elem", 1, "e", ElemRecord("e", CiRect{0, 0, 10, 10}, 1).Str()),
             Record("coel", 1, "e", DrawRecord("coel", coel, 160)),
             Record("imel", 1, "e", DrawRecord("imel", imel, 212)),
             Record("txel", 1, "e", DrawRecord("txel", txel, 268))});
    // Starts as a pointer that is not null and must never be followed: a failing call has to
    // overwrite it with null, or the caller could take it for an element.
    CTxElement* e = reinterpret_cast<CTxElement*>(8);
    EXPECT_EQ(CTxElement::CreateFromRes(e, *env, 1), c.result) << c.type << " " << c.size;
    if (c.result == 0) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Identity(), FourCC_("txel"));
        // On success the caller owns the element and has to delete it.
        delete e;
    } else {
        EXPECT_EQ(e, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DrawRecordTest,
    ::testing::Values(sSizeCase{"coel", 160, 0}, sSizeCase{"coel", 159, 2},
                      sSizeCase{"coel", 161, 2}, sSizeCase{"imel", 211, 2},
                      sSizeCase{"imel", 213, 2}, sSizeCase{"txel", 267, 2},
                      sSizeCase{"txel", 269, 2}),
    [](const ::testing::TestParamInfo<sSizeCase>& sizeCase) {
        // Test names must be unique and made of letters, digits and underscores; type and size
        // together give names such as coel159.
        return std::string(sizeCase.param.type) + std::to_string(sizeCase.param.size);
    });

class DrawRecordsApplied : public ::testing::Test {
  protected:
    DrawRecordsApplied() { CTalmoUI::Initialize(); }
    ~DrawRecordsApplied() override { CTalmoUI::Terminate(); }
    CAppl appl;
};

TEST_F(DrawRecordsApplied, RecordsSetTheElementUpThroughTheRegistry) {
    CRecordWriter coel(160);
    coel.Bytes(0, "coel").Bytes(4, "0100").U32(24, 0xFF102030u).U32(104, 1);
    // These values show up again in the physical growth: the offset 12 plus twice the spread 16
    // gives the lower delta of 44 checked below.
    coel.U32(108, 12).U32(112, 12).U32(116, 16).F32(120, 1.0f).U32(124, 1);
    coel.U32(136, 16).F32(140, 1.0f).U32(148, 1).F32(152, 0.75f);
    coel.U32(156, (1u << 0) | (1u << 1) | (1u << 2));
    CRecordWriter txel(268);
    // The string field runs from 24 to 87, which is 64 bytes. The 70 characters fill it without a
    // NUL and run past its end, so the number at 88 has to be written after them.
    txel.Bytes(0, "txel").Bytes(4, "0100").Bytes(24, std::string(70, 'x')).U32(88, 0);
    txel.U32(212, 1).F32(260, 1.0f).U32(264, (1u << 0) | (1u << 1));
    // There is no imel record here and construction still succeeds: a missing record is accepted,
    // whereas one of the wrong size is refused in the test above.
    auto env =
        Env({Record("elem", 1, "e", ElemRecord("e", CiRect{0, 0, 10, 10}, 1).Str()),
             Record("coel", 1, "e", coel.Str()), Record("txel", 1, "e", txel.Str()),
             Record("eset", 2, "set", EsetBytes({sEsetItem{"txel", 1, "e"}}))});
    CElement parent(Create("parent"));
    // Builds what set 2 lists as children of the parent; the test therefore looks the element up
    // by name and does not delete it.
    ASSERT_EQ(CTalmoUI::ElRegistry().ConstructFromRes(&parent, *env, 2, nullptr), 0);
    CElement* found = nullptr;
    ASSERT_EQ(parent.FindByPathName("e", found), 0);
    // The registry knows the element by its type code alone, so the cast checks that "txel" really
    // produced a text element.
    auto* e = dynamic_cast<CTxElement*>(found);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->SolidFill(), 1);
    EXPECT_EQ(e->FillColor().value, 0xFF102030u);
    EXPECT_EQ(e->Opacity(), 0.75f);
    EXPECT_EQ(e->PhDeltaLower(), C2iVector(44, 44));
    // The string field holds at most 63 characters and its NUL.
    EXPECT_EQ(std::string(e->TxString()), std::string(63, 'x'));
    EXPECT_EQ(e->TxStyle(), nullptr);  // no style: no text drawn
}

// --- a composite against its reference ---------------------------------------------

std::vector<std::uint32_t> FixtureLine(const std::string& name) {
    // Each line of the file is a name followed by pixels as hexadecimal words. A missing file or
    // name gives an empty vector, which the size checks of the caller turn into a failure.
    std::ifstream in(std::string(MODEVA_SOURCE_DIR) + "/talmoui/testdata/composite.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first != name) {
            continue;
        }
        std::vector<std::uint32_t> out;
        std::string w;
        while (words >> w) {
            out.push_back(std::uint32_t(std::stoul(w, nullptr, 16)));
        }
        return out;
    }
    return {};
}

TEST_F(DrawTest, AFillAndATintedImageMatchTheReferenceWithinALevel) {
    const auto background = FixtureLine("background");
    const auto pixels = FixtureLine("image");
    const auto expected = FixtureLine("expected");
    // The sizes are 8 x 6 and 6 x 4 pixels. They have to be asserted before the copies below,
    // which would otherwise write past the images if the file had too many words.
    ASSERT_EQ(background.size(), 48u);
    ASSERT_EQ(pixels.size(), 24u);
    ASSERT_EQ(expected.size(), 48u);
    CImage target(CImCreation(appl.SpoolSys(), 8, 6), CImParms());
    target.Hold();
    std::copy(background.begin(), background.end(), target.Pixels());
    target.Release(1, 0);
    auto* image = new CImage(CImCreation(appl.SpoolSys(), 6, 4), CImParms());
    image->Hold();
    std::copy(pixels.begin(), pixels.end(), image->Pixels());
    image->Release(1, 0);

    // The fill covers columns 0 to 4 and the picture columns 2 to 7 in rows 1 to 4. The 48 pixels
    // therefore include bare background, each layer alone and both on top of each other.
    CCoElement fill(Create("fill", CiRect{0, 0, 6, 5}));
    fill.SetSolidFill(1, 0);
    fill.SetFillColor(CImVector(0xFF3366CCu), 0);
    fill.SetOpacity(0.5f, 0);
    CImElement picture(Create("picture", CiRect{0, 0, 6, 8}));
    ASSERT_EQ(picture.SetImage(image, 0, 1, 1, 1, 0), 0);
    picture.SetImLogicalOrigin(C2iVector(2, 1), 0);
    picture.SetImUseAlpha(1, 0);
    picture.SetImOpacity(0.75f, 0);
    picture.SetImAutoTint(1, 0);
    // The picture has no solid fill of its own; with auto tint on, this colour tints the image
    // instead.
    picture.SetFillColor(CImVector(0xFFFFC080u), 0);
    // The order matters, because the picture is blended over what the fill left in the target.
    ASSERT_EQ(fill.Render(1, &target), 0);
    ASSERT_EQ(picture.Render(1, &target), 0);

    const std::vector<std::uint32_t> got = PixelsOf(target);
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The channels are compared one by one because the reference may round differently by one
        // level. Comparing whole words would not do: one level of green already changes the word
        // by 256.
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = int((got[i] >> shift) & 0xFF);
            const int b = int((expected[i] >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - b), 1) << "pixel " << i << " channel " << shift;
        }
    }
}

}  // namespace
