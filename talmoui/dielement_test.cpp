// The transformable image element: the mapping, hull and bounds, gamma
// and hue tables, the resampler against a straightforward reference, the
// mask dabs and the hit test.
#include "talmoui/dielement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/talmo/eventqueue.h"
#include "talmoui/elementdraw_test.h"
#include "talmoui/elementtest_util.h"

namespace {

// Both asserts are checked at compile time, so bringing back either copy operation breaks the
// build of this test rather than a run of it.
static_assert(!std::is_copy_constructible_v<CDiElement>);
static_assert(!std::is_copy_assignable_v<CDiElement>);

// Pixels are stored row by row, so (x, y) sits at y * w + x. The image comes back as a raw
// pointer: the tests hand it to SetImage, except the HiResRip test, which keeps it in a
// unique_ptr.
CImage* MakeImage(CAppl& appl, long w, long h, std::uint32_t (*pixel)(long x, long y)) {
    auto* image = new CImage(CImCreation(appl.SpoolSys(), w, h), CImParms());
    image->Hold();
    for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x) {
            image->Pixels()[y * w + x] = pixel(x, y);
        }
    }
    // The first argument of Release is 1 after writing and 0 after reading throughout this file;
    // keep to that when adding tests.
    image->Release(1, 0);
    return image;
}

std::uint32_t Opaque(long, long) {
    return 0xFFFFFFFFu;
}
// The alpha varies from pixel to pixel, so the blending code meets transparent, partial and high
// alphas in one image. For (2, 1) the channels are alpha 85, red 80, green 50 and blue 39, which
// gives 0x55503227.
std::uint32_t Pattern(long x, long y) {
    return std::uint32_t((x * 37 + y * 11) & 0xFF) << 24 | std::uint32_t(x * 40) << 16 |
           std::uint32_t(y * 50) << 8 | std::uint32_t((x + y) * 13);
}
// White with alpha 0: code that judged emptiness by colour instead of alpha would take these
// pixels for visible.
std::uint32_t Clear(long, long) {
    return 0x00FFFFFFu;
}

class DiTest : public ::testing::Test {
  protected:
    DiTest() : e(Create("di", CiRect{0, 0, 40, 40})) {}
    // Declared before the element, so it exists when the element is constructed and is still there
    // when the element is destroyed.
    CAppl appl;
    CDiElement e;
};

TEST_F(DiTest, TheRotationExample) {
    ASSERT_EQ(e.SetImage(MakeImage(appl, 4, 4, Opaque), 0, 1, 0), 0);
    e.SetImRotation(float(M_PI / 2), 0);
    e.SetImScaling(2.0f, 0);
    const C2Vector p = e.ImPivLocIm();
    EXPECT_EQ(p, C2Vector(2.0f, 2.0f));
    // One pixel right of the pivot, scaled by 2 and turned by a quarter, lands at (0, 2) from
    // ImLocation. The positive y shows that a positive rotation turns the image's x axis towards
    // y.
    const C2Vector q = e.Im2Pr_(p + C2Vector(1.0f, 0.0f));
    EXPECT_NEAR(q.x, e.ImLocation().x, 1e-5);
    EXPECT_NEAR(q.y, e.ImLocation().y + 2.0f, 1e-5);
}

TEST_F(DiTest, ImageToPresentationAndBackRoundTrips) {
    ASSERT_EQ(e.SetImage(MakeImage(appl, 10, 6, Opaque), 0, 1, 0), 0);
    e.SetImRotation(0.7f, 0);
    e.SetImScaling(1.3f, 0);
    // Unequal stretches make the order of stretching and rotating matter, so an inverse that undid
    // the steps in the wrong order would fail here, while with equal stretches it could pass.
    e.SetImStretchX(1.5f, 0);
    e.SetImStretchY(0.8f, 0);
    e.SetImPivot(C2Vector(0.25f, 0.75f), C2Vector(1.0f, -2.0f), 1, 0);
    // Two of the points lie outside the 10 x 6 image: the mapping is plain geometry and must not
    // clamp to the image.
    for (const C2Vector p : {C2Vector(0, 0), C2Vector(9.5f, 5.5f), C2Vector(-3.0f, 12.0f),
                             C2Vector(100.0f, -40.0f)}) {
        const C2Vector back = e.Pr2Im_(e.Im2Pr_(p));
        EXPECT_NEAR(back.x, p.x, 1e-4);
        EXPECT_NEAR(back.y, p.y, 1e-4);
    }
}

TEST_F(DiTest, TransparentCornersGiveASmallerLocation) {
    // A disc: the corners are transparent.
    ASSERT_EQ(e.SetImage(MakeImage(appl, 21, 21,
                                   [](long x, long y) {
                                       const long dx = x - 10;
                                       const long dy = y - 10;
                                       // The corner (0, 0) gives 100 + 100 = 200 and is clear,
                                       // while (10, 0) gives exactly 100 and is opaque. The disc
                                       // thus touches all four image edges, and its unrotated
                                       // bounds equal those of the full square.
                                       return dx * dx + dy * dy <= 100 ? 0xFF000000u : 0u;
                                   }),
                         0, 1, 0),
              0);
    e.SetImRotation(float(M_PI / 4), 0);
    ASSERT_EQ(e.ResizeAroundIm(0), 0);
    // The rotated square's bounds would be 21 x sqrt(2) = 29.7 wide.
    EXPECT_LT(e.Location().Width(), 27);
    // The two limits bracket the result: less than the disc's own 21 pixels would cut it off, and
    // 27 or more would mean that the transparent corners still counted.
    EXPECT_GE(e.Location().Width(), 21);
}

// Without a visible pixel the bounds shrink to the single point ImLocation, and ResizeAroundIm
// reports success instead of an error.
TEST_F(DiTest, AFullyTransparentImageHasEmptyBounds) {
    ASSERT_EQ(e.SetImage(MakeImage(appl, 8, 8, Clear), 0, 1, 0), 0);
    const CRect b = e.ImBoundsPr();
    EXPECT_EQ(b.top, b.bottom);
    EXPECT_EQ(b.left, b.right);
    EXPECT_EQ(b.left, e.ImLocation().x);
    ASSERT_EQ(e.ResizeAroundIm(0), 0);
    EXPECT_TRUE(e.Location().IsEmpty());
    // The width is checked as well, so a location that passed as empty while keeping its old 40
    // pixels of width would be caught.
    EXPECT_LT(e.Location().Width(), 2);
}

TEST(DiTablesTest, GammaTables) {
    unsigned char g[256];
    CDiElement::GammaTable(1.0f, g);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(g[i], i);
    }
    // Above 1 the table lifts black, here from 0 to 51, and keeps 255; below 1 it keeps 0 and
    // darkens the middle. Gamma 1 has to be the exact identity, or an unadjusted image would
    // change.
    CDiElement::GammaTable(1.5f, g);
    EXPECT_EQ(g[0], 51);
    EXPECT_EQ(g[255], 255);
    CDiElement::GammaTable(0.5f, g);
    EXPECT_EQ(g[0], 0);
    EXPECT_LT(g[128], 128);
    CDiElement::GammaTable(5.0f, g);  // clamped to 1.99
    unsigned char h[256];
    CDiElement::GammaTable(1.99f, h);
    EXPECT_EQ(std::vector<unsigned char>(g, g + 256),
              std::vector<unsigned char>(h, h + 256));
}

TEST_F(DiTest, SettersClampAndMarkStale) {
    e.SetImGamma(5.0f, 0);
    EXPECT_EQ(e.ImGamma(), 1.99f);
    e.SetImHueAdj(-3.0f, 0);
    EXPECT_EQ(e.ImHueAdj(), -1.0f);
    // A NaN compares false with everything, so a clamp made of plain comparisons can let it
    // through. The setter has to turn it into the lower limit, 0.01.
    e.SetImSatAdj(std::nanf(""), 0);
    EXPECT_EQ(e.ImSatAdj(), 0.01f);
    ASSERT_EQ(e.SetImage(MakeImage(appl, 4, 4, Opaque), 0, 1, 0), 0);
    // A successful preparation clears the stale flag. The checks below need that fresh state to
    // tell a setter that changed nothing from one that marks the image stale.
    ASSERT_EQ(e.PrepRender(nullptr), 0);
    EXPECT_EQ(e.ImPrepStale(), 0);
    EXPECT_EQ(e.SetImOpacity(1.0f, 0), 0);  // unchanged
    EXPECT_EQ(e.ImPrepStale(), 0);
    // Pixels can be written without the element noticing, so whoever writes them has to call
    // ImChanged; it marks the preparation stale even though no property changed.
    ASSERT_EQ(e.ImChanged(0), 0);
    EXPECT_EQ(e.ImPrepStale(), 1);
}

// Hue +1 and -1 are half a turn in opposite directions and so the same colour shift. The mix is
// compared first and the prepared pixels after it, which shows whether a failure lies in the table
// or in its use.
TEST_F(DiTest, HuePlusOneEqualsHueMinusOne) {
    long plus[3];
    long minus[3];
    CDiElement::HueMix(1.0f, 1.0f, plus);
    CDiElement::HueMix(-1.0f, 1.0f, minus);
    EXPECT_EQ(std::vector<long>(plus, plus + 3), std::vector<long>(minus, minus + 3));
    CDiElement other(Create("other", CiRect{0, 0, 40, 40}));
    ASSERT_EQ(e.SetImage(MakeImage(appl, 5, 3, Pattern), 0, 1, 0), 0);
    ASSERT_EQ(other.SetImage(MakeImage(appl, 5, 3, Pattern), 0, 1, 0), 0);
    e.SetImHueAdj(1.0f, 0);
    other.SetImHueAdj(-1.0f, 0);
    ASSERT_EQ(e.PrepRender(nullptr), 0);
    ASSERT_EQ(other.PrepRender(nullptr), 0);
    EXPECT_EQ(PixelsOf(*e.ImPrep()), PixelsOf(*other.ImPrep()));
    // Half a turn changes the colours; hue 0 and saturation 1 do not.
    CDiElement plain(Create("plain", CiRect{0, 0, 40, 40}));
    ASSERT_EQ(plain.SetImage(MakeImage(appl, 5, 3, Pattern), 0, 1, 0), 0);
    ASSERT_EQ(plain.PrepRender(nullptr), 0);
    EXPECT_NE(PixelsOf(*plain.ImPrep()), PixelsOf(*e.ImPrep()));
    // The one-pixel border shifts everything by one: prepared pixel (3, 2) is source pixel (2, 1).
    EXPECT_EQ(PixelAt(*plain.ImPrep(), 3, 2), Pattern(2, 1));
    // The border ring is transparent with the edge's colours.
    EXPECT_EQ(PixelAt(*plain.ImPrep(), 0, 2), Pattern(0, 1) & 0x00FFFFFFu);
}

// The resampler as its rules read, pixel by pixel, for comparison.
std::uint32_t ReferencePixel(CImage& prep, long a, long b, long c, long d, long e, long f,
                             long x, long y, std::uint32_t dst, bool merge, bool* keep) {
    const long wp = prep.Width();
    const long hp = prep.Height();
    // From 16.16 to a coordinate with 8 fraction bits: 65536 skips the border and 32767 adds just
    // under half a pixel. With a = 65536, b = e = 0 and x = 3 the sum is 294911, which shifts to
    // 1151 = 4 * 256 + 127: column 4, fraction 127.
    const long xs = (a * x + b * y + e + 65536 + 32767) >> 8;
    const long ys = (c * x + d * y + f + 65536 + 32767) >> 8;
    *keep = true;
    // The upper limit keeps the right and lower neighbours inside. A prepared image 11 wide allows
    // xs up to 2559, which is column 9, and its neighbour 10 is the last column.
    if (xs < 0 || ys < 0 || xs > 256 * (wp - 1) - 1 || ys > 256 * (hp - 1) - 1) {
        return dst;
    }
    const auto px = [&](long i, long j) { return PixelAt(prep, i, j); };
    const std::uint32_t p00 = px(xs >> 8, ys >> 8), p01 = px((xs >> 8) + 1, ys >> 8);
    const std::uint32_t p10 = px(xs >> 8, (ys >> 8) + 1),
                        p11 = px((xs >> 8) + 1, (ys >> 8) + 1);
    // In this mode the two diagonal corners alone decide the skip: p01 and p10 may be visible and
    // the target pixel still stays. The resampler has to match that to be bit exact.
    if (!merge && (p00 >> 24) == 0 && (p11 >> 24) == 0) {
        return dst;
    }
    const int fx = int(xs & 255);
    const int fy = int(ys & 255);
    int r[4];
    for (int k = 0; k < 4; ++k) {
        const int s = 8 * k;
        const auto ch = [s](std::uint32_t p) { return int((p >> s) & 0xFF); };
        // Each step rounds by adding 128, so the order, first along x and then along y, is part of
        // the result. From 0 to 255 at fraction 127 this gives (32385 + 128) >> 8 = 127.
        const int top = ch(p00) + (((ch(p01) - ch(p00)) * fx + 128) >> 8);
        const int bottom = ch(p10) + (((ch(p11) - ch(p10)) * fx + 128) >> 8);
        r[k] = top + (((bottom - top) * fy + 128) >> 8);
    }
    const int ar = r[3];
    const int ad = int(dst >> 24);
    int out[4];
    for (int k = 0; k < 3; ++k) {
        const int dc = int((dst >> (8 * k)) & 0xFF);
        if (!merge) {
            // Stretches the alpha from 0..255 to 0..256, so that alpha 255 replaces the target
            // colour exactly under the shift by 8; 127 stays 127 and 128 becomes 129.
            const int w = ar + (ar >> 7);
            out[k] = (dc + (((r[k] - dc) * w) >> 8)) & 0xFF;
        } else if (ar == 255 || ad == 0) {
            out[k] = r[k];
        } else if (ad == 255) {
            // The plain alpha will do as weight here, because 255 was handled by the branch above.
            out[k] = (dc + (((r[k] - dc) * ar) >> 8)) & 0xFF;
        } else {
            // The share of the target that still shows: 257 / 65536 stands in for a division by
            // 255. For ar = 128 and ad = 128, t is 63 and w is 43919, so the sample gets about two
            // thirds of the colour.
            const unsigned t = (unsigned(255 - ar) * unsigned(ad) * 257) >> 16;
            const unsigned w = (unsigned(ar) << 16) / (unsigned(ar) + t);
            out[k] = int((dc + ((long(r[k] - dc) * long(w)) >> 16)) & 0xFF);
        }
    }
    if (merge && ar == 0) {
        return dst;
    }
    // Without merging, the target takes over the sample's alpha, even a partial one over an opaque
    // pixel. With merging, an opaque target stays opaque, and 128 over 128 gives 128 + 63 = 191.
    if (!merge) {
        out[3] = ar;
    } else if (ar == 255 || ad == 0) {
        out[3] = ar;
    } else if (ad == 255) {
        out[3] = 255;
    } else {
        out[3] = ar + int((unsigned(255 - ar) * unsigned(ad) * 257) >> 16);
    }
    return std::uint32_t(out[3]) << 24 | std::uint32_t(out[2]) << 16 |
           std::uint32_t(out[1]) << 8 | std::uint32_t(out[0]);
}

// The parameter is the merge mode: false compares CacheRender, true CacheRenderMerge.
class ResampleTest : public DiTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ResampleTest, IsBitExactAgainstTheRules) {
    const bool merge = GetParam();
    ASSERT_EQ(e.SetImage(MakeImage(appl, 9, 7, Pattern), 0, 1, 0), 0);
    e.SetImRotation(0.4f, 0);
    e.SetImScaling(1.7f, 0);
    e.SetImOpacity(0.8f, 0);
    ASSERT_EQ(e.ResizeAroundIm(0), 0);
    ASSERT_EQ(e.PrepRender(nullptr), 0);
    CImage target(CImCreation(appl.SpoolSys(), 30, 30), CImParms());
    target.Hold();
    for (long i = 0; i < 900; ++i) {
        // Since 7 and 256 have no common factor, the 900 pixels run through all 256 target alphas
        // in merge mode. The shift by 8 keeps the scattered colour bits out of the alpha byte.
        target.Pixels()[i] = (merge ? std::uint32_t(i * 7 % 256) << 24 : 0xFF000000u) |
                             std::uint32_t(i * 2654435761u) >> 8;
    }
    target.Release(1, 0);
    target.SetLogicalOrigin(C2iVector(-2, -3));
    // Taken before rendering, because the reference needs the old target pixel for blending and
    // for the pixels it leaves alone.
    const std::vector<std::uint32_t> before = PixelsOf(target);
    ASSERT_EQ(merge ? e.CacheRenderMerge(&target) : e.CacheRender(&target), 0);
    const std::vector<std::uint32_t> got = PixelsOf(target);
    long a, b, c, d, f0, f1;
    e.Affine_(a, b, c, d, f0, f1);
    int changed = 0;
    for (long j = 0; j < 30; ++j) {
        for (long i = 0; i < 30; ++i) {
            bool keep = false;
            const std::uint32_t want =
                ReferencePixel(*e.ImPrep(), a, b, c, d, f0, f1, i - 2, j - 3,
                               before[std::size_t(j * 30 + i)], merge, &keep);
            ASSERT_EQ(got[std::size_t(j * 30 + i)], want) << i << "," << j;
            changed += want != before[std::size_t(j * 30 + i)];
        }
    }
    // Guards against a hollow pass: if nothing were drawn and the reference skipped everything
    // too, all pixels would agree.
    EXPECT_GT(changed, 50);
}

INSTANTIATE_TEST_SUITE_P(Modes, ResampleTest, ::testing::Values(false, true));

TEST_F(DiTest, RenderDrawsThroughThePreparedImage) {
    ASSERT_EQ(e.SetImage(MakeImage(appl, 4, 4, Opaque), 0, 1, 0), 0);
    auto target =
        std::make_unique<CImage>(CImCreation(appl.SpoolSys(), 40, 40), CImParms());
    target->SetIVs(CImVector(0xFF000000u));
    // No PrepRender comes before this call: Render has to notice the stale preparation and rebuild
    // it itself. The 4 x 4 image then covers pixels 18 to 21, so 19 is inside and 10 outside.
    ASSERT_EQ(e.Render(e.ImLayer(), target.get()), 0);
    EXPECT_EQ(e.ImPrepStale(), 0);
    // The image's centre lies on the location's centre (20, 20).
    EXPECT_EQ(PixelAt(*target, 19, 19), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(*target, 10, 10), 0xFF000000u);
    // Opacity below 1/512 draws nothing.
    e.SetImOpacity(0.0019f, 0);
    target->SetIVs(CImVector(0xFF000000u));
    ASSERT_EQ(e.Render(e.ImLayer(), target.get()), 0);
    EXPECT_EQ(PixelAt(*target, 19, 19), 0xFF000000u);
}

// --- mask --------------------------------------------------------------------------

TEST_F(DiTest, DabMaths) {
    ASSERT_EQ(e.SetImage(MakeImage(appl, 20, 20, Opaque), 0, 1, 0), 0);
    // The element has no mask up to here; FillMask creates one, here fully transparent, so that a
    // dab can only raise it.
    ASSERT_EQ(e.FillMask(0), 0);
    ASSERT_NE(e.Mask(), nullptr);
    ASSERT_EQ(e.PaintDab(C2Vector(5.0f, 5.0f), 8.0f, 1.0f), 0);
    CSpoolGrid& m = *e.Mask();
    m.Hold();
    const auto* bytes = static_cast<const unsigned char*>(m.Address());
    EXPECT_EQ(bytes[5 * 20 + 5], 255);  // the centre, at full strength
    // The dab fades from its centre to its radius: x = 9 is half way out and gets something in
    // between, x = 13 is 8 pixels away and gets nothing.
    EXPECT_EQ(bytes[5 * 20 + 13], 0);   // at the radius: unchanged
    EXPECT_GT(bytes[5 * 20 + 9], 0);
    EXPECT_LT(bytes[5 * 20 + 9], 255);
    m.Release(0, 0);
    ASSERT_EQ(e.EraseDab(C2Vector(5.0f, 5.0f), 8.0f, 1.0f), 0);
    // The mask is released before the element changes it, and its address is asked for again after
    // the new Hold instead of reusing the earlier pointer.
    m.Hold();
    EXPECT_EQ(static_cast<const unsigned char*>(m.Address())[5 * 20 + 5], 0);
    m.Release(0, 0);
    // A huge radius is computed in 64 bits and stays harmless.
    EXPECT_EQ(e.PaintDab(C2Vector(5.0f, 5.0f), 6400.0f, 1.0f), 0);
    // The brush: a click without moving paints nothing; a movement past the
    // spacing makes one dab one spacing further.
    C2Vector c;
    // Distances 0 and 1 do not pass the spacing of 1.6. Distance 10 does, yet the centre moves one
    // spacing, from 3 to 4.6, and does not jump to the pointer; a long movement takes repeated
    // calls.
    EXPECT_FALSE(CDiElement::NextDab(C2Vector(3, 3), C2Vector(3, 3), 1.6f, c));
    EXPECT_FALSE(CDiElement::NextDab(C2Vector(3, 3), C2Vector(4, 3), 1.6f, c));
    ASSERT_TRUE(CDiElement::NextDab(C2Vector(3, 3), C2Vector(13, 3), 1.6f, c));
    EXPECT_NEAR(c.x, 4.6f, 1e-5);
    EXPECT_NEAR(c.y, 3.0f, 1e-5);
    EXPECT_EQ(e.DoBrushStroke(CDiElement::EBrushMode(2), 4.0f, 1.0f), 16);
}

// The brush stroke's own loop, driven by scripted input: dabs follow the
// pointer while the button is held; a click that does not move paints
// nothing.
class BrushStrokeTest : public DiTest {
  protected:
    BrushStrokeTest() {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        // The raw pointer has to be taken before the move, after which the application owns the
        // back end.
        script = backEnd.get();
        appl.SetBackEnd(std::move(backEnd));
        EXPECT_EQ(e.SetImage(MakeImage(appl, 40, 40, Opaque), 0, 1, 0), 0);
        EXPECT_EQ(e.FillMask(1), 0);
    }
    // Where image point |p| is on the desktop (the element has no parent).
    C2iVector At(float x, float y) const {
        const C2Vector q = e.Im2Pr_(C2Vector(x, y));
        // Events carry whole pixels, so the mapped point is rounded to the nearest one.
        return C2iVector(std::lround(q.x), std::lround(q.y));
    }
    // Presses at |from|, moves to |to| and lets go a while later (the brush
    // makes one dab a turn), erasing along.
    long Stroke(C2iVector from, C2iVector to) {
        sTalmoEvent down;
        down.kind = eTalmoEvent::kButtonDown;
        down.time = script->Now();
        down.x = int(from.x);
        down.y = int(from.y);
        script->Script(down);
        script->Move(script->Now() + 10, int(to.x), int(to.y));
        sTalmoEvent up = down;
        up.kind = eTalmoEvent::kButtonUp;
        // The gap of 190 after the move leaves the brush enough turns to reach the new pointer
        // position dab by dab; an earlier release would cut the path short.
        up.time = script->Now() + 200;
        up.x = int(to.x);
        up.y = int(to.y);
        script->Script(up);
        // Takes in the press, which is already due, before the brush starts, as it dabs only while
        // the button is down. The move and the release lie later and arrive during the stroke.
        appl.Loop()->Pump();
        return e.DoBrushStroke(CDiElement::kBrushErase, 3.0f, 1.0f);
    }
    unsigned char MaskAt(long x, long y) {
        e.Mask()->Hold();
        const unsigned char v =
            static_cast<const unsigned char*>(e.Mask()->Address())[y * 40 + x];
        e.Mask()->Release(0, 0);
        return v;
    }
    CScriptedBackEnd* script = nullptr;
};

TEST_F(BrushStrokeTest, DabsFollowThePointer) {
    ASSERT_EQ(Stroke(At(5, 5), At(25, 5)), 0);
    // The stroke is modal, so it must leave the button up and the pointer visible again when it
    // returns.
    EXPECT_FALSE(appl.Loop()->Input().buttonDown);
    EXPECT_FALSE(appl.PointerHidden());
    EXPECT_LT(MaskAt(15, 5), 64);
    EXPECT_LT(MaskAt(24, 5), 64);
    // Beyond the radius of the path the mask is as it was.
    EXPECT_EQ(MaskAt(15, 12), 255);
    EXPECT_EQ(MaskAt(1, 5), 255);
    EXPECT_EQ(MaskAt(32, 5), 255);
}

TEST_F(BrushStrokeTest, AClickWithoutMovingPaintsNothing) {
    ASSERT_EQ(Stroke(At(20, 20), At(20, 20)), 0);
    for (long y = 0; y < 40; ++y) {
        for (long x = 0; x < 40; ++x) {
            ASSERT_EQ(MaskAt(x, y), 255) << x << "," << y;
        }
    }
}

TEST_F(DiTest, TheMaskAndTheOpacityTest) {
    ASSERT_EQ(e.SetImage(MakeImage(appl, 4, 4,
                                   [](long x, long) {
                                       return x < 2 ? 0x7FFFFFFFu : 0xFFFFFFFFu;
                                   }),
                         0, 1, 0),
              0);
    // The location has to wrap the 4 x 4 image first; in the fixture's 40 x 40 location, local (0,
    // 0) would miss the image.
    ASSERT_EQ(e.ResizeAroundIm(0), 0);
    // Local (0, 0) is the image's top-left pixel here.
    EXPECT_EQ(e.TestOpacity(C2iVector(0, 0), 128), 0);  // alpha 127
    EXPECT_EQ(e.TestOpacity(C2iVector(3, 0), 128), 1);
    ASSERT_EQ(e.FillMask(0), 0);
    EXPECT_EQ(e.TestOpacity(C2iVector(3, 0), 128), 0);  // masked away
    ASSERT_EQ(e.InvertMask(0), 0);
    EXPECT_EQ(e.TestOpacity(C2iVector(3, 0), 128), 1);
    // A new image discards the mask.
    ASSERT_EQ(e.SetImage(MakeImage(appl, 4, 4, Opaque), 0, 1, 0), 0);
    // The mask has one byte per pixel of the image it was made for, so it cannot outlive a change
    // of image.
    EXPECT_EQ(e.Mask(), nullptr);
}

TEST_F(DiTest, HiResRipLeavesTheElementAsItWas) {
    ASSERT_EQ(e.SetImage(MakeImage(appl, 4, 4, Opaque), 0, 1, 0), 0);
    ASSERT_EQ(e.FillMask(1), 0);
    // The mask removes the image's right half.
    e.Mask()->Hold();
    for (long y = 0; y < 4; ++y) {
        static_cast<unsigned char*>(e.Mask()->Address())[y * 4 + 2] = 0;
        static_cast<unsigned char*>(e.Mask()->Address())[y * 4 + 3] = 0;
    }
    e.Mask()->Release(1, 0);
    // Makes a prepared image first, so that the check below can tell whether the rip put the very
    // same object back.
    ASSERT_EQ(e.PrepRender(nullptr), 0);
    const CiRect location = e.Location();
    const C2Vector at = e.ImLocation();
    CImage* prep = e.ImPrep();
    std::unique_ptr<CImage> source(MakeImage(appl, 8, 8, Opaque));
    CImage target(CImCreation(appl.SpoolSys(), 100, 100), CImParms());
    target.SetLogicalOrigin(C2iVector(3, 4));
    ASSERT_EQ(e.HiResRip(source.get(), &target, 2.0f, 0), 0);
    EXPECT_EQ(e.Location(), location);
    EXPECT_EQ(e.ImLocation(), at);
    EXPECT_EQ(e.ImPrep(), prep);
    EXPECT_EQ(target.LogicalOrigin(), C2iVector(3, 4));
    EXPECT_EQ(target.ActiveArea(), target.TotalArea());
    // The mask was scaled to the source: its whole right half is gone, not
    // just two columns of its top-left quarter.
    long opaque = 0;
    for (std::uint32_t p : PixelsOf(target)) {
        opaque += (p >> 24) == 0xFF;
    }
    // The left half of the 8 x 8 source is 4 x 8 = 32 pixels, of which those blended at the edges
    // are not fully opaque. A mask used unscaled would leave far more than 32.
    EXPECT_GT(opaque, 10);
    EXPECT_LT(opaque, 32);
}

}  // namespace
