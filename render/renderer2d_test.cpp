// The 2D renderer: attributes, path building, output handling, and the
// pixels of fills (both rules, with and without supersampling, curves,
// clipping), strokes (caps, joins, closes) and hairlines.
#include "render/renderer2d.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "render/drasktask.h"
#include "render/rastertestutil_test.h"
#include "render/scanconverter.h"

namespace {

using rastertest::Canvas;

constexpr std::uint32_t kWhite = 0x00FFFFFF;

// A renderer over a black 32-bit canvas, drawing white.
class Renderer2D : public ::testing::Test {
  protected:
    // The fixture sets the same white for fills and strokes, so a test may switch between them and
    // still read coverage from the red channel.
    explicit Renderer2D(std::int32_t w = 64, std::int32_t h = 64) : canvas(w, h) {
        r.SetOutputBitmap(canvas.info);
        r.SetFillColorPacked(kWhite);
        r.SetStrokeColorPacked(kWhite);
    }
    std::uint32_t At(std::int32_t x, std::int32_t y) { return canvas.At(x, y); }
    // Fully covered: stored, or blended with the alpha of full coverage
    // (255, which leaves 254) inside a partly covered group.
    bool Full(std::int32_t x, std::int32_t y) {
        return At(x, y) == kWhite || At(x, y) == 0x00FEFEFEu;
    }
    bool Blank(std::int32_t x, std::int32_t y) { return At(x, y) == 0; }
    // The summed red channel, in units of full pixels.
    double Coverage() {
        double sum = 0;
        for (std::uint32_t p : canvas.pixels) sum += ((p >> 16) & 255u) / 255.0;
        return sum;
    }
    // Clears the pixels only. The renderer keeps its path and attributes, which lets a test paint
    // the same path again and compare.
    void Reset() { std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0u); }
    // Appends a closed subpath without starting a new path, so several squares can share one path;
    // a test that wants a single square calls NewPath first. With y pointing down, the default
    // order runs clockwise on the screen.
    void Square(float x0, float y0, float x1, float y1, bool clockwise = true) {
        r.MoveTo(x0, y0);
        if (clockwise) {
            r.LineTo(x1, y0);
            r.LineTo(x1, y1);
            r.LineTo(x0, y1);
        } else {
            r.LineTo(x0, y1);
            r.LineTo(x1, y1);
            r.LineTo(x1, y0);
        }
        r.ClosePath();
    }
    // The line 10..30 at y = 10, stroked with half width 3 and |cap|.
    void HorizontalStroke(std::uint32_t cap) {
        // Half width 3 about y = 10 covers y from 7 to 13, that is the six whole rows 7 to 12, so
        // the long sides fall on pixel borders and only the ends differ between caps.
        r.SetHalfLineWidth(3);
        r.SetLineCap(cap);
        r.NewPath();
        r.MoveTo(10, 10);
        r.LineTo(30, 10);
        r.StrokePath(0, nullptr, nullptr);
    }

    // Declared before the renderer, so it is built first and destroyed last: the renderer draws
    // into these pixels and doesn't own them.
    Canvas<std::uint32_t> canvas;
    TDrask2DRenderer r;
};

// ---- Attributes and the path ----

TEST_F(Renderer2D, ClosePathOnAnEmptyPathIsRefused) {
    EXPECT_FALSE(r.ClosePath());
    EXPECT_EQ(r.GetPointCount(), 0u);
}

TEST_F(Renderer2D, PathPointsCarryTheDepthAndFlags) {
    r.NewPath();
    r.MoveTo(1, 2);
    r.LineTo(3, 4);
    ASSERT_EQ(r.GetPointCount(), 2u);
    float xyz[6];
    std::uint8_t flags[2];
    r.GetPoints3(xyz);
    r.GetFlags(flags);
    // The third value of each point is the renderer's depth, 1 by default, which the
    // two-coordinate calls fill in.
    EXPECT_EQ(std::vector<float>(xyz, xyz + 6), (std::vector<float>{1, 2, 1, 3, 4, 1}));
    EXPECT_EQ(flags[0], kDraskPointMove);
    EXPECT_EQ(flags[1], kDraskPointLine);
    r.QuadTo(5, 6, 7, 8);
    r.CurveTo(1, 1, 2, 2, 3, 3);
    EXPECT_TRUE(r.ClosePath());
    std::uint8_t all[7];
    r.GetFlags(all);
    EXPECT_EQ(all[2], kDraskPointQuadratic);
    EXPECT_EQ(all[3], kDraskPointQuadratic);
    // A quadratic adds two points and a cubic three, each carrying its kind: indices 2 and 3, then
    // 4 to 6. Closing adds no point but ORs 16 onto the last flag, giving 24.
    EXPECT_EQ(all[6], kDraskPointCubic | kDraskPointClose);
}

TEST_F(Renderer2D, ColoursPackAndUnpack) {
    r.SetFillColor(1.0f, 0.5f, -0.2f);
    // Components are limited to 0..1 before packing: -0.2 becomes 0, and 0.5 becomes 0x80.
    // Unpacking divides by 255, so the half returns as 128 / 255 = 0.50196 and not as 0.5.
    EXPECT_EQ(r.fillColorPackedValue(), 0x00FF8000u);
    r.SetFillColorPacked(0x00FF8000);
    const TFloatVector3D c = r.GetFillColor();
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_NEAR(c.y, 0.50196f, 1e-5);
    EXPECT_FLOAT_EQ(c.z, 0.0f);
}

TEST_F(Renderer2D, WhiteBackgroundIsLimitedAndClearsToWhite) {
    r.SetBackgroundColor(1, 1, 1);
    r.Clear();
    for (std::uint32_t p : canvas.pixels) ASSERT_EQ(p, 0x00FFFFFFu);
    // The rectangle starts left of the canvas and its right and bottom are exclusive, so columns 0
    // to 2 of rows 2 and 3 change, while (3, 3) and (0, 4) keep the earlier white.
    const std::int32_t rect[4] = {-5, 2, 3, 4};
    r.SetBackgroundColor(0, 0, 1);
    r.Clear(rect);
    EXPECT_EQ(At(0, 2), 0x000000FFu);
    EXPECT_EQ(At(2, 3), 0x000000FFu);
    EXPECT_EQ(At(3, 3), 0x00FFFFFFu);
    EXPECT_EQ(At(0, 4), 0x00FFFFFFu);
}

// An offscreen bitmap of the renderer's own, drawn into and presented.
class Renderer2DOwnOutput : public ::testing::Test {
  protected:
    // An output of the renderer's own needs the library started first. The shutdown in TearDown
    // comes after the test body, when the renderer there is already gone.
    void SetUp() override { ASSERT_TRUE(DraskStartup(nullptr, false)); }
    void TearDown() override { DraskShutdown(); }
};

TEST_F(Renderer2DOwnOutput, CreatedBitmapIsDrawnAndPresented) {
    {
        // The inner block destroys the renderer before the task's byte count is read below; its
        // bitmap would still be counted otherwise.
        TDrask2DRenderer r;
        ASSERT_TRUE(r.CreateOutput(1, 16, 32, nullptr, true));
        EXPECT_EQ(r.Output().width, 2u);  // raised to at least 2
        // Creating again replaces the earlier bitmap, so the output now reports the new size.
        ASSERT_TRUE(r.CreateOutput(40, 30, 32, nullptr, false));
        EXPECT_EQ(r.Output().width, 40u);
        EXPECT_EQ(r.Output().bitsPerPixel, 32u);
        r.SetBackgroundColor(0, 0, 1);
        r.Clear();
        // The last pixel of the last row, to show that the clear reaches the far corner of the
        // bitmap.
        EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(r.Output().Row(29))[39], 0xFFu);
        win32::HDC dc = r.GetOutputDC();
        EXPECT_NE(dc, nullptr);
        // Asking again while the DC is held gives the same handle. Requests are counted, so the
        // two gets are matched by two releases.
        EXPECT_EQ(r.GetOutputDC(), dc);
        r.ReleaseOutputDC();
        r.ReleaseOutputDC();
        r.LockOutput();
        win32::HDC screen = win32::CreateCompatibleDC(nullptr);
        EXPECT_FALSE(r.PresentToDC(screen));  // locked
        r.UnlockOutput();
        win32::DeleteDC(screen);
    }
    EXPECT_EQ(DraskGetTaskContext()->bytesInUse, 0u);
}

TEST(Renderer2DOutput, EightBitClearWritesZeros) {
    // Starts at 0x77, so a pixel the clear misses can't pass for a zero.
    Canvas<std::uint8_t> canvas(8, 4, 0x77);
    TDrask2DRenderer r;
    r.SetOutputBitmap(canvas.info);
    r.SetBackgroundColor(1, 1, 1);
    r.Clear();
    for (std::uint8_t p : canvas.pixels) EXPECT_EQ(p, 0);
}

TEST(Renderer2DOutput, SixteenBitOutputUsesTheBuffersLayout) {
    Canvas<std::uint16_t> canvas(8, 4);
    TDrask2DRenderer r;
    canvas.info.formatCode = kDraskFormat565;
    canvas.info.channelLayout = DraskLayoutOfFormat(kDraskFormat565);
    r.SetOutputBitmap(canvas.info);
    EXPECT_EQ(r.ChannelLayout(), DraskMakeChannelLayout(5, 6, 5));
    r.SetBackgroundColor(1, 1, 1);
    r.Clear();
    // In 5-6-5 bits this is red 31, green 62, blue 31: the expected white stops one step short of
    // the full green of 63.
    EXPECT_EQ(canvas.At(0, 0), 0xFFDF);
    // The second half sets the same renderer to a buffer without a format code, which must replace
    // the 5-6-5 layout by 5-5-5 and not leave the old one in force.
    canvas.info.formatCode = 0;
    canvas.info.channelLayout = DraskLayoutOfFormat(0);
    r.SetOutputBitmap(canvas.info);
    EXPECT_EQ(r.ChannelLayout(), DraskMakeChannelLayout(5, 5, 5));
}

TEST_F(Renderer2D, SampleCountsAreLimitedAndZeroSwitchesAntialiasingOff) {
    r.SetSampleCount(3);
    // A count of 3 is raised to 4, and the fill converter takes the same number as its scale. Zero
    // is kept as the reported count while the converter works at a factor of 1, and the line
    // drawer's antialiasing follows.
    EXPECT_EQ(r.GetSampleCount(), 4u);
    EXPECT_EQ(r.FillConverter().sampleFactor, 4.0f);
    r.SetSampleCount(0);
    EXPECT_EQ(r.GetSampleCount(), 0u);
    EXPECT_EQ(r.FillConverter().sampleFactor, 1.0f);
    EXPECT_EQ(r.LineDrawer().antialias, 0);
    r.SetSampleCount(8);
    EXPECT_EQ(r.LineDrawer().antialias, 1);
}

TEST_F(Renderer2D, PaintModesAboveThreeAreRefused) {
    r.NewPath();
    Square(10, 10, 20, 20);
    EXPECT_FALSE(r.PaintPath(4));
    EXPECT_TRUE(r.PaintPath(3));
    // Mode 3 paints nothing and leaves the path as it was, so the fill below still finds the 10 x
    // 10 square and its 100 pixels.
    EXPECT_EQ(Coverage(), 0.0);
    EXPECT_TRUE(r.PaintPath(0));
    EXPECT_NEAR(Coverage(), 100.0, 0.5);
}

TEST_F(Renderer2D, PathSurvivesPaintingAndATransformIsNotAppliedTwice) {
    // Moves the square to 15..25 on the canvas, which is why pixel 12 stays blank. A second fill
    // that started from already moved points would begin at 20 and differ from the first.
    r.PathTransform().Translate(5, 0, 0);
    r.NewPath();
    Square(10, 10, 20, 20);
    r.FillPath(0, nullptr, nullptr);
    std::vector<std::uint32_t> once = canvas.pixels;
    Reset();
    r.FillPath(0, nullptr, nullptr);
    EXPECT_EQ(canvas.pixels, once);
    EXPECT_TRUE(Full(15, 15));
    EXPECT_TRUE(Blank(12, 15));
    float xy[8];
    r.GetPoints2(xy);
    // The stored path still has the untransformed coordinate: the transform works on a copy of the
    // points.
    EXPECT_EQ(xy[0], 10.0f);
}

TEST_F(Renderer2D, SaveAndRestoreAttributes) {
    TDrask2DAttributes saved;
    // The fresh record holds a half width of 0 with its valid flag clear; had it been applied, the
    // width below would no longer be 6.
    r.RestoreAttributes(saved);  // invalid: nothing
    EXPECT_EQ(r.GetHalfLineWidth(), 6.0f);
    r.SaveAttributes(saved);
    r.SetHalfLineWidth(1.5f);
    r.SetFillColorPacked(0x123456);
    r.RestoreAttributes(saved);
    EXPECT_EQ(r.GetHalfLineWidth(), 6.0f);
    EXPECT_EQ(r.fillColorPackedValue(), kWhite);
}

// ---- Fills ----

TEST_F(Renderer2D, AliasedSquareCoversExactlyItsPixels) {
    r.SetSampleCount(0);
    r.NewPath();
    Square(10, 10, 20, 20);
    r.FillPath(0, nullptr, nullptr);
    for (std::int32_t y = 0; y < 64; ++y) {
        for (std::int32_t x = 0; x < 64; ++x) {
            // The left and top borders belong to the square and the right and bottom ones don't,
            // so squares that share a side neither overlap nor leave a gap.
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            ASSERT_EQ(Full(x, y), inside) << x << "," << y;
            if (!inside) {
                ASSERT_TRUE(Blank(x, y));
            }
        }
    }
}

TEST_F(Renderer2D, EdgeAtATenthsPositionCoversSixEighths) {
    r.NewPath();
    Square(10.3f, 10, 20, 20);
    r.FillPath(0, nullptr, nullptr);
    // At 8 samples a pixel the edge lies 0.3 x 8 = 2.4 columns in, which leaves 6 of the 8 columns
    // covered. Over 8 sub-scanlines that makes 48 of 64 samples, the index into the alpha table;
    // the blend then shifts by 8 instead of dividing by 255.
    const std::uint32_t expected = (255u * r.FillConverter().coverage.alpha[48]) >> 8;
    EXPECT_EQ((At(10, 15) >> 16) & 255u, expected);
    EXPECT_TRUE(Full(11, 15));
}

// The overlap is the area 20..30 both ways. Two squares of the same orientation give it a winding
// of 2: inside by non-zero, outside by even-odd. Opposite orientations cancel to 0, outside by
// both rules.
struct RuleCase {
    const char* name;
    std::uint32_t rule;
    bool sameOrientation;
    bool overlapFilled;
};

// The fixture brings the canvas and its helpers, the interface only adds GetParam.
class FillRules : public Renderer2D, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(FillRules, OverlapOfTwoSquares) {
    r.SetFillRule(GetParam().rule);
    r.NewPath();
    Square(10, 10, 30, 30);
    Square(20, 20, 40, 40, GetParam().sameOrientation);
    r.FillPath(0, nullptr, nullptr);
    EXPECT_TRUE(Full(15, 15));
    EXPECT_TRUE(Full(35, 35));
    EXPECT_EQ(Full(25, 25), GetParam().overlapFilled);
    if (!GetParam().overlapFilled) {
        // A pixel that isn't full could still be partly lit, so a hole is checked for zero as
        // well.
        EXPECT_TRUE(Blank(25, 25));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FillRules,
    ::testing::Values(RuleCase{"NonZeroSameIsUnion", 0, true, true},
                      RuleCase{"EvenOddSameIsHole", 1, true, false},
                      RuleCase{"NonZeroOppositeIsHole", 0, false, false},
                      RuleCase{"EvenOddOppositeIsHole", 1, false, false}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// The scan's shortcuts (vertical edges a pixel row at a time, whole groups
// stored straight, two edges without the general walk) give the pixels of
// every sub-scanline taken through the general walk. Random rectangles at
// whole and fractional corners, some past the canvas's sides (whose width is
// no multiple of four), overlapping in one path, trapezoids with two
// vertical sides, slanted quadrilaterals and triangles, over a noisy
// background; opaque and translucent, by both rules, at several sample
// counts.
struct ShortcutCase {
    const char* name;
    std::uint32_t samples;
    std::uint32_t opacity;
    std::uint32_t rule;
};

// Lets the test framework print a case by its name instead of the raw bytes of the structure.
void PrintTo(const ShortcutCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanShortcuts : public ::testing::TestWithParam<ShortcutCase> {};

TEST_P(ScanShortcuts, GiveThePixelsOfTheGeneralWalk) {
    const ShortcutCase& c = GetParam();
    const auto draw = [&](bool runs) {
        // The switch is static and so applies to every converter in the process. It is set before
        // the renderer draws and put back to true at the end of the lambda, or later tests would
        // run without the shortcuts.
        TDraskScanConverter::SetShortcuts(runs);
        Canvas<std::uint32_t> canvas(67, 45);
        // The fixed seed gives both runs the same background. The multiplication wraps modulo
        // 2^32, as unsigned arithmetic is defined to, and the shift by 8 leaves the top byte of
        // each pixel zero.
        std::uint32_t noise = 12345;
        for (std::uint32_t& p : canvas.pixels) {
            noise = noise * 1664525u + 1013904223u;
            p = noise >> 8;
        }
        TDrask2DRenderer r;
        r.SetOutputBitmap(canvas.info);
        r.SetSampleCount(c.samples);
        r.SetOpacity(c.opacity);
        r.SetFillRule(c.rule);
        // Restarted for each run, so both draw the same forty shapes in the same colours. A call
        // of next that happened in only one run would shift all later shapes and make the
        // comparison meaningless.
        std::uint32_t seed = 99;
        const auto next = [&](float lo, float hi) {
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2^24 = 16777216 give a fraction from 0 to just under 1,
            // which a float holds exactly.
            return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
        };
        for (int k = 0; k < 40; ++k) {
            r.SetFillColorPacked((seed >> 4) & 0xFFFFFFu);
            // Shapes 0, 3, 6 and so on have their random numbers rounded, which puts corners on
            // pixel borders. The rest keep fractional corners.
            const bool whole = k % 3 == 0;
            const auto at = [&](float lo, float hi) {
                const float v = next(lo, hi);
                return whole ? std::round(v) : v;
            };
            r.NewPath();
            const float x0 = at(-10, 60), y0 = at(-10, 40);
            // The added width is at least 1 and the height at least 0.3, so x1 and y1 lie beyond
            // x0 and y0 and the plain rectangles never collapse to nothing.
            const float x1 = x0 + at(1, 40), y1 = y0 + at(0.3f, 30);
            if (k % 4 == 3) {
                // A trapezoid: vertical sides, slanted top and bottom.
                r.MoveTo(x0, y0);
                r.LineTo(x1, y0 + at(-5, 5));
                r.LineTo(x1, y1 + at(-5, 5));
                r.LineTo(x0, y1);
            } else if (k % 4 == 2) {
                // A slanted quadrilateral, and every other one a triangle:
                // two edges at a time, crossing where it is a bow tie.
                r.MoveTo(x0, y0);
                r.LineTo(x1, y0 + at(-9, 9));
                // Shapes 2, 10, 18 and so on get the fourth corner; shapes 6, 14, 22 go without it
                // and become triangles.
                if (k % 8 == 2) r.LineTo(x1 + at(-9, 9), y1);
                r.LineTo(x0 + at(-9, 9), y1);
            } else {
                r.MoveTo(x0, y0);
                r.LineTo(x1, y0);
                r.LineTo(x1, y1);
                r.LineTo(x0, y1);
            }
            r.ClosePath();
            if (k % 5 == 1) {
                // A second rectangle over the first in the same path.
                const float u = x0 + at(0, 10), v = y0 + at(0, 10);
                // Every call of at draws a new number, so the corners of this second shape vary
                // independently and its right and bottom sides are usually slanted.
                r.MoveTo(u, v);
                r.LineTo(u + at(2, 30), v);
                r.LineTo(u + at(2, 30), v + at(2, 20));
                r.LineTo(u, v + at(2, 20));
                r.ClosePath();
            }
            r.FillPath(0, nullptr, nullptr);
        }
        TDraskScanConverter::SetShortcuts(true);
        return canvas.pixels;
    };
    const std::vector<std::uint32_t> runs = draw(true), oneByOne = draw(false);
    ASSERT_EQ(runs.size(), oneByOne.size());
    std::size_t differ = 0;
    // Adds 1 for each unequal pixel, so a failure reports one number and not two whole images. No
    // tolerance is given: the shortcuts must agree with the general walk to the bit.
    for (std::size_t i = 0; i < runs.size(); ++i) differ += runs[i] != oneByOne[i];
    EXPECT_EQ(differ, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanShortcuts,
                         ::testing::Values(ShortcutCase{"OpaqueNonZeroEight", 8, 256, 0},
                                           ShortcutCase{"OpaqueEvenOddEight", 8, 256, 1},
                                           ShortcutCase{"TranslucentEight", 8, 200, 0},
                                           ShortcutCase{"OpaqueFour", 4, 256, 0},
                                           ShortcutCase{"OpaqueTwo", 2, 256, 1}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST_F(Renderer2D, PathWhollyLeftOfTheClipDrawsNothing) {
    r.NewPath();
    Square(-30, 10, -5, 20);
    // False here means that nothing of the path reached the clip. The second square crosses the
    // left border, succeeds and is cut to columns 0 to 4.
    EXPECT_FALSE(r.FillPath(0, nullptr, nullptr));
    r.NewPath();
    Square(-30, 10, 5, 20);
    EXPECT_TRUE(r.FillPath(0, nullptr, nullptr));
    EXPECT_TRUE(Full(0, 15));
    EXPECT_TRUE(Full(4, 15));
    EXPECT_TRUE(Blank(5, 15));
}

TEST_F(Renderer2D, SingleEdgeDrawsNothingButSucceeds) {
    TDraskScanConverter& c = r.FillConverter();
    ASSERT_TRUE(c.BeginPath(4));
    // Works on the converter directly, without the renderer's path. AddEdge gives 1 for an edge it
    // stored; a lone edge has no partner to close a span with, so the rendering succeeds and
    // leaves the canvas blank.
    EXPECT_EQ(c.AddEdge(10, 10, 20, 30), 1);
    EXPECT_TRUE(c.Render());
    EXPECT_EQ(Coverage(), 0.0);
}

TEST_F(Renderer2D, EdgeTableGrowingMidPathKeepsTheEarlierEdges) {
    TDraskScanConverter& c = r.FillConverter();
    // Sized for a single edge on purpose, so that adding ten makes the table grow while it already
    // holds some.
    ASSERT_TRUE(c.BeginPath(1));
    const std::uint32_t capacity = c.edgeCapacity;
    // Set by hand because the converter is driven without the renderer's fill call, which would
    // otherwise provide the colour.
    c.colour = kWhite;
    const float cx = 32, cy = 32, radius = 20;
    float px = cx, py = cy + radius;
    for (int k = 1; k <= 10; ++k) {
        // One tenth of a full turn for each step, so the ten edges close a decagon. Its area is
        // 0.5 x 10 x 20 x 20 x sin 36 degrees, about 1176 pixels; an edge lost or damaged when the
        // table grew would push the coverage outside the 1 percent allowed.
        const float a = 0.6283185308f * k;
        const float qx = cx + radius * std::sin(a), qy = cy + radius * std::cos(a);
        c.AddEdge(px, py, qx, qy);
        px = qx;
        py = qy;
    }
    EXPECT_GT(c.edgeCapacity, capacity);
    EXPECT_TRUE(c.Render());
    const double area = 0.5 * 10 * radius * radius * std::sin(0.6283185308);
    EXPECT_NEAR(Coverage(), area, area * 0.01);
}

TEST_F(Renderer2D, WideRoundJoinsOutgrowTheEstimateAndStayWhole) {
    // Half width 50 gives disks of 64 pieces, more than the estimate holds.
    Canvas<std::uint32_t> big(400, 400);
    r.SetOutputBitmap(big.info);
    r.SetHalfLineWidth(50);
    r.SetLineJoin(kDraskJoinRound);
    r.SetLineCap(kDraskCapRound);
    const float pts[8] = {100, 100, 300, 110, 290, 300, 120, 280};
    r.StrokePath(4, pts, nullptr);
    for (const float* p = pts; p < pts + 8; p += 2) {
        // A pixel 40 to the right of each point lies within the disk of radius 50 about it, so
        // every join and cap disk must have been filled there. The pixel checked afterwards lies
        // halfway along the first segment.
        EXPECT_EQ(big.At(static_cast<int>(p[0]) + 40, static_cast<int>(p[1])), kWhite)
            << p[0] << "," << p[1];
    }
    EXPECT_EQ(big.At(200, 105), kWhite);
}

TEST_F(Renderer2D, NonFiniteAndDegenerateEdgesAreDropped) {
    TDraskScanConverter& c = r.FillConverter();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(c.BeginPath(4));
    EXPECT_EQ(c.AddEdge(nan, 10, 20, 30), 0);
    EXPECT_EQ(c.AddEdge(10, inf, 20, 30), 0);
    EXPECT_EQ(c.AddEdge(10, 10, 10, 10), 0);
    // In eighths of a pixel the edge runs from 84.88 to 84.96, while the nearest sub-scanline
    // centres are at 84.5 and 85.5. Crossing neither, it can't affect a sample and is dropped.
    EXPECT_EQ(c.AddEdge(10, 10.61f, 20, 10.62f), 0);  // crosses no sub-scanline centre
    EXPECT_EQ(c.edgeCount, 0u);
    // A path with one bad point fills what its good edges enclose, no more.
    r.NewPath();
    Square(10, 10, 20, 20);
    // Follows the close, so the extra point leaves the finished square alone. The edges touching
    // it are not finite and vanish, and the coverage stays at the square's 100 pixels with a
    // little tolerance.
    r.LineTo(nan, 5);
    r.FillPath(0, nullptr, nullptr);
    EXPECT_LE(Coverage(), 100.5);
}

TEST_F(Renderer2D, FarLeftPointIsDrawnAsAtTheCoordinateLimit) {
    // Runs once without supersampling and once with eight samples, because the sample factor
    // scales the coordinates and the limit has to hold for both.
    for (std::uint32_t samples : {0u, 8u}) {
        r.SetSampleCount(samples);
        auto triangle = [&](float farX) {
            Reset();
            r.NewPath();
            r.MoveTo(farX, 10);
            r.LineTo(50, 0);
            r.LineTo(50, 60);
            r.ClosePath();
            r.FillPath(0, nullptr, nullptr);
            return canvas.pixels;
        };
        // The triangle from -24000 is the reference. The same triangle from -30000 must give
        // identical pixels, so points farther left are treated as if they stood at the limit.
        const std::vector<std::uint32_t> limited = triangle(-24000);
        EXPECT_EQ(triangle(-30000), limited) << samples;
        // The long edges keep their slope: the left border pixels are lit.
        EXPECT_GT(At(0, 30), 0u) << samples;
        EXPECT_TRUE(Full(49, 30));
    }
}

struct CubicCase {
    const char* name;
    float p0[2], c1[2], c2[2], p3[2];
    // The fourth root is cut to a whole number, from at least 1 for a straight cubic up to 36.
    // Bent has 8 x 100 x 100 = 80000, whose root 16.8 gives 16; StronglyBent would reach about 159
    // and is held at 36.
    std::uint32_t pieces;
};

class CubicPieces : public ::testing::TestWithParam<CubicCase> {};

TEST_P(CubicPieces, Count) {
    const CubicCase& c = GetParam();
    EXPECT_EQ(DraskCubicPieces(c.p0, c.c1, c.c2, c.p3), c.pieces);
}

// e = 8 x d x |chord|: control 2 off a chord of 10 gives 160, fourth root 3.5.
INSTANTIATE_TEST_SUITE_P(
    Cubics, CubicPieces,
    ::testing::Values(
        CubicCase{"OnTheChord", {0, 0}, {3, 0}, {7, 0}, {10, 0}, 1},
        CubicCase{"SlightBend", {0, 0}, {3, 2}, {7, 0}, {10, 0}, 3},
        CubicCase{"Bent", {0, 0}, {0, 100}, {100, 100}, {100, 0}, 16},
        CubicCase{"StronglyBent", {0, 0}, {0, 9000}, {9000, 9000}, {9000, 0}, 36}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

TEST_F(Renderer2D, FlattenedCubicEndsExactlyAtItsEnd) {
    const float p0[2] = {0, 0}, c1[2] = {0, 30}, c2[2] = {30, 30}, p3[2] = {30.3f, 0.7f};
    std::vector<std::array<float, 4>> pieces;
    DraskFlattenCubic(p0, c1, c2, p3, 7, [&](float a, float b, float c, float d) {
        pieces.push_back({a, b, c, d});
    });
    ASSERT_EQ(pieces.size(), 7u);
    // Compared exactly: the last piece must take the given end point itself. A value computed at t
    // = 1 could be off by a rounding, and the next edge of the path would then not meet it.
    EXPECT_EQ(pieces.back()[2], 30.3f);
    EXPECT_EQ(pieces.back()[3], 0.7f);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        // Each piece starts at the very floats where the one before ended, so the outline has no
        // gaps for the scan to leak through.
        EXPECT_EQ(pieces[i][0], pieces[i - 1][2]);
        // Points lie on the curve to float precision.
        const double t = double(i) / 7, s = 1 - t;
        // The first two points have x = 0 and drop out of the Bernstein sum, which leaves the
        // terms of control point 2 and of the end.
        const double x = 3 * s * t * t * 30 + t * t * t * 30.3;
        EXPECT_NEAR(pieces[i][0], x, 1e-4);
    }
}

TEST_F(Renderer2D, QuadraticFillsAsTheStraightLine) {
    r.NewPath();
    r.MoveTo(10, 10);
    // The control point lies well off the line, so if it had any influence the two pictures would
    // differ. Fills use the end point alone.
    r.QuadTo(60, 60, 30, 40);
    r.LineTo(10, 40);
    r.ClosePath();
    r.FillPath(0, nullptr, nullptr);
    std::vector<std::uint32_t> quad = canvas.pixels;
    Reset();
    r.NewPath();
    r.MoveTo(10, 10);
    r.LineTo(30, 40);
    r.LineTo(10, 40);
    r.ClosePath();
    r.FillPath(0, nullptr, nullptr);
    EXPECT_EQ(canvas.pixels, quad);
}

TEST_F(Renderer2D, OpenTriangleIsClosedImplicitly) {
    const float tri[6] = {10, 10, 50, 20, 20, 50};
    r.FillPath(3, tri, nullptr);
    std::vector<std::uint32_t> open = canvas.pixels;
    Reset();
    // Move, line, and a line that closes the subpath: the explicit form of what the null flags and
    // the implicit closing give above.
    const std::uint8_t flags[3] = {1, 2, 2 | 16};
    r.FillPath(3, tri, flags);
    EXPECT_EQ(canvas.pixels, open);
    EXPECT_GT(Coverage(), 100);
}

TEST_F(Renderer2D, UnsizableCoverageRowFallsBackToAliasedFills) {
    // The coverage row can't be set up for 3 samples a pixel. The fill then drops to a factor of 1
    // and still draws, with every pixel either blank or full.
    r.FillConverter().sampleFactor = 3.0f;
    r.NewPath();
    Square(10.5f, 10.5f, 20.3f, 20.3f);
    r.FillPath(0, nullptr, nullptr);
    EXPECT_EQ(r.FillConverter().sampleFactor, 1.0f);
    for (std::uint32_t p : canvas.pixels) ASSERT_TRUE(p == 0 || p == kWhite);
    Reset();
    // Painted again to show that the fallback lasts: the second fill starts from the factor of 1
    // and is aliased too.
    r.FillPath(0, nullptr, nullptr);
    for (std::uint32_t p : canvas.pixels) ASSERT_TRUE(p == 0 || p == kWhite);
}

TEST_F(Renderer2D, DecagonDiskCoversItsArea) {
    r.NewPath();
    const float cx = 32, cy = 32, radius = 20;
    r.MoveTo(cx, cy + radius);
    // Runs from 0 to 10 inclusive, so the starting point comes up again at both ends. The repeated
    // points give edges of no length, which add nothing to the area.
    for (int k = 0; k <= 10; ++k) {
        const float a = 0.6283185308f * k;
        r.LineTo(cx + radius * std::sin(a), cy + radius * std::cos(a));
    }
    r.ClosePath();
    r.FillPath(0, nullptr, nullptr);
    const double area = 0.5 * 10 * radius * radius * std::sin(0.6283185308);
    EXPECT_NEAR(Coverage(), area, area * 0.01);
}

TEST_F(Renderer2D, MaskKeepsDrawnPixelsByItsWeight) {
    std::vector<std::uint8_t> m(64 * 64, 0);
    // Only columns 32 to 63 carry weight, so the left part of the square, from 10 to 31, must stay
    // blank.
    for (int y = 0; y < 64; ++y) {
        for (int x = 32; x < 64; ++x) m[y * 64 + x] = 255;
    }
    TPixelBufferInfo maskInfo;
    maskInfo.Setup(m.data(), 64, 64, 64, 8, 8, 1, 1, 0);
    r.SetMask(&maskInfo);
    r.NewPath();
    Square(10, 10, 50, 50);
    r.FillPath(0, nullptr, nullptr);
    EXPECT_TRUE(Blank(20, 20));
    EXPECT_TRUE(Full(40, 20));
    TPixelBufferInfo wrong;
    // Describes a 32 x 32 mask for a 64 x 64 output. A mask of another size is expected to be
    // ignored, so pixel (20, 20), held back before, is now drawn.
    wrong.Setup(m.data(), 32, 32, 32, 8, 8, 1, 1, 0);
    r.SetMask(&wrong);
    Reset();
    r.FillPath(0, nullptr, nullptr);
    EXPECT_TRUE(Full(20, 20));
}

// ---- Strokes ----

TEST_F(Renderer2D, ButtCapsCoverTheSegmentOnly) {
    HorizontalStroke(kDraskCapButt);
    EXPECT_TRUE(Full(10, 7));
    EXPECT_TRUE(Full(29, 12));
    EXPECT_TRUE(Blank(9, 10));
    EXPECT_TRUE(Blank(30, 10));
    EXPECT_TRUE(Blank(20, 6));
    EXPECT_TRUE(Blank(20, 13));
    // 20 columns by 6 rows; the butt ends stop exactly at x = 10 and x = 30.
    EXPECT_NEAR(Coverage(), 20 * 6, 0.5);
}

TEST_F(Renderer2D, SquareCapsExtendByTheHalfWidth) {
    HorizontalStroke(kDraskCapSquare);
    EXPECT_TRUE(Full(7, 10));
    EXPECT_TRUE(Full(32, 10));
    EXPECT_TRUE(Blank(6, 10));
    EXPECT_TRUE(Blank(33, 10));
    // Three more columns at each end, 7 to 32 in all, make 26 x 6 = 156 pixels.
    EXPECT_NEAR(Coverage(), 26 * 6, 0.5);
}

TEST_F(Renderer2D, RoundCapsAddDisksAtTheEnds) {
    HorizontalStroke(kDraskCapRound);
    EXPECT_TRUE(Full(8, 10));
    EXPECT_TRUE(Full(31, 9));
    EXPECT_TRUE(Blank(6, 10));
    EXPECT_FALSE(Full(7, 7));  // the corner a square cap would fill
    // The disk takes every fifth of 64 steps round the circle. The integer division counts 12 full
    // pieces, about 25.5 pixels; the shorter thirteenth piece adds some 1.7 more, which the
    // tolerance of 2.0 takes in. One half of the disk shows beyond each end of the line.
    const double disk = 0.5 * (64 / 5) * 9 * std::sin(5 * 0.09817475);  // 13 pieces
    EXPECT_NEAR(Coverage(), 120 + 2 * (disk / 2), 2.0);
}

// A right angle at (30, 10): the outer corner (32, 8) lies within a miter
// and outside a bevel.
TEST_F(Renderer2D, MiterMakesASharpCornerAndWideTurnsBevel) {
    auto corner = [&](std::uint32_t join, float hw, const float* pts) {
        Reset();
        r.SetHalfLineWidth(hw);
        r.SetLineJoin(join);
        r.SetLineCap(kDraskCapButt);
        r.StrokePath(3, pts, nullptr);
        return canvas.pixels;
    };
    const float right[6] = {10, 10, 30, 10, 30, 40};
    corner(kDraskJoinMiter, 3, right);
    // With half width 3 the outer sides meet at (33, 7), so (32, 7) is the very corner pixel:
    // filled by a miter, cut off by a bevel.
    EXPECT_TRUE(Full(32, 7));
    corner(kDraskJoinBevel, 3, right);
    EXPECT_TRUE(Blank(32, 7));
    // 120 degrees of turn: the miter is refused and gives the bevel.
    const float sharp[6] = {10, 30, 40, 30, 40 - 15, 30 - 25.98f};
    EXPECT_EQ(corner(kDraskJoinMiter, 3, sharp), corner(kDraskJoinBevel, 3, sharp));
    // At half width 0.75 even the right angle comes out bevelled, so the sharp corner above
    // depends on the wider stroke as well as on the angle.
    EXPECT_EQ(corner(kDraskJoinMiter, 0.75f, right),
              corner(kDraskJoinBevel, 0.75f, right));
}

TEST_F(Renderer2D, RoundJoinsBecomeBevelsUpToHalfWidthTwo) {
    auto square = [&](std::uint32_t join, float hw) {
        Reset();
        r.SetHalfLineWidth(hw);
        r.SetLineJoin(join);
        r.NewPath();
        Square(15, 15, 45, 45);
        r.StrokePath(0, nullptr, nullptr);
        return canvas.pixels;
    };
    // The two widths bracket the limit: 2.0 itself still gives bevels, 2.5 already gives round
    // joins. The square is closed, so the cap setting plays no part.
    EXPECT_EQ(square(kDraskJoinRound, 2.0f), square(kDraskJoinBevel, 2.0f));
    EXPECT_NE(square(kDraskJoinRound, 2.5f), square(kDraskJoinBevel, 2.5f));
}

TEST_F(Renderer2D, ClosedTriangleRepeatingItsStartHasNoCaps) {
    // The last point repeats the first and also carries the close flag, so the closing segment has
    // no length. It must be skipped without turning the outline into an open one.
    const float tri[8] = {10, 10, 50, 15, 20, 50, 10, 10};
    const std::uint8_t flags[4] = {1, 2, 2, 2 | 16};
    auto draw = [&](std::uint32_t cap) {
        Reset();
        r.SetHalfLineWidth(2);
        r.SetLineCap(cap);
        r.SetLineJoin(kDraskJoinMiter);
        r.StrokePath(4, tri, flags);
        return canvas.pixels;
    };
    // Square and butt caps differ wherever a cap is drawn, so equal pictures mean there is none.
    // The full pixel at the start shows that the corner there was joined.
    EXPECT_EQ(draw(kDraskCapSquare), draw(kDraskCapButt));
    EXPECT_TRUE(Full(10, 10));
}

TEST_F(Renderer2D, ZeroLengthSubpathDrawsNothing) {
    r.SetHalfLineWidth(3);
    r.NewPath();
    r.MoveTo(20, 20);
    r.LineTo(20, 20);
    r.StrokePath(0, nullptr, nullptr);
    // Repeated at a thin width, because strokes this narrow go through the line drawer and not
    // through the stroker, and both ways must leave a single repeated point blank.
    r.SetHalfLineWidth(0.5f);
    r.StrokePath(0, nullptr, nullptr);
    EXPECT_EQ(Coverage(), 0.0);
}

TEST_F(Renderer2D, ClosedSingleSegmentIsStrokedOpenWithCaps) {
    r.SetHalfLineWidth(3);
    r.SetLineCap(kDraskCapSquare);
    r.NewPath();
    r.MoveTo(10, 10);
    r.LineTo(30, 10);
    r.ClosePath();
    r.StrokePath(0, nullptr, nullptr);
    // Columns 7 and 32 are the outermost ones of square caps that reach 3 beyond 10 and 30. A
    // closed two-point subpath has no area to go round, so its ends are kept as ends.
    EXPECT_TRUE(Full(7, 10));
    EXPECT_TRUE(Full(32, 10));
}

// ---- Hairlines ----

struct HairlineCase {
    const char* name;
    float halfWidth;
    // For thin strokes this is 512 times the half width: 0.5 gives 256, fully opaque, and 0.25
    // gives 128. A width of zero is the exception and draws at full opacity instead of vanishing.
    std::uint32_t opacity;
};

class Hairlines : public Renderer2D,
                  public ::testing::WithParamInterface<HairlineCase> {};

TEST_P(Hairlines, OpacityFollowsTheWidth) {
    r.SetHalfLineWidth(GetParam().halfWidth);
    r.NewPath();
    r.MoveTo(5, 20.5f);
    r.LineTo(50, 33.25f);
    r.StrokePath(0, nullptr, nullptr);
    // The same line from the line drawer alone at the expected opacity.
    Canvas<std::uint32_t> reference(64, 64);
    TDraskLineDrawer d;
    d.output = &reference.info;
    // The same bounds as the renderer's viewport. The reference must agree in output, clip, colour
    // and opacity for the pictures to be equal to the bit.
    d.clipRight = d.clipBottom = 64;
    d.colour = kWhite;
    d.SetOpacity(GetParam().opacity);
    d.DrawLine2D(5, 20.5f, 50, 33.25f);
    EXPECT_EQ(canvas.pixels, reference.pixels);
    // The lowered opacity applies to the one stroke only; left in place, it would fade the
    // hairlines drawn after it.
    EXPECT_EQ(r.LineDrawer().opacity, 256u);
}

INSTANTIATE_TEST_SUITE_P(Widths, Hairlines,
                         ::testing::Values(HairlineCase{"Half", 0.5f, 256},
                                           HairlineCase{"Quarter", 0.25f, 128},
                                           HairlineCase{"Zero", 0.0f, 256}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST_F(Renderer2D, HairlineSubpathsStaySeparateAndOpen) {
    r.NewPath();
    r.MoveTo(10, 10);
    r.LineTo(30, 10);
    r.LineTo(30, 30);
    r.MoveTo(40, 40);
    r.LineTo(50, 40);
    r.HairlinePath(0, nullptr, nullptr);
    EXPECT_GT(At(20, 10), 0u);
    EXPECT_GT(At(45, 40), 0u);
    EXPECT_EQ(At(20, 20), 0u);  // 10,10 - 30,30 would pass here
    EXPECT_EQ(At(35, 35), 0u);  // 30,30 - 40,40 would pass here
}

TEST_F(Renderer2D, PixelFunctionReachesFillsAndHairlinesWithinTheOutput) {
    // Ignores both arguments and gives blue, so a blue pixel proves that the function ran: the
    // fill colour itself is white. A lambda without captures converts to the plain function
    // pointer the setter takes.
    r.SetPixelFunction([](std::uint32_t, std::uint32_t) { return 0x000000FFu; });
    r.NewPath();
    Square(-10, -10, 8, 8);
    r.FillPath(0, nullptr, nullptr);
    EXPECT_EQ(At(2, 2), 0x000000FFu);
    r.NewPath();
    r.MoveTo(-20, 60);
    r.LineTo(80, 60.5f);
    r.HairlinePath(0, nullptr, nullptr);
    // The hairline is antialiased, so the amount of blue depends on coverage and only has to be
    // above zero. Red and green must stay at zero, or white would have got past the function.
    EXPECT_NE(At(30, 60) & 0xFFu, 0u);
    EXPECT_EQ(At(30, 60) & 0xFFFF00u, 0u);
}

TEST_F(Renderer2D, NonFiniteStrokePointsDropTheirPieces) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bad point is the middle one, so both segments touch it and nothing may appear, not even
    // a line joining the two good points. The three calls go through the wide stroke, the thin
    // stroke and the hairline.
    const float pts[6] = {10, 10, nan, 20, 40, 40};
    r.SetHalfLineWidth(3);
    r.StrokePath(3, pts, nullptr);
    r.SetHalfLineWidth(0.5f);
    r.StrokePath(3, pts, nullptr);
    r.HairlinePath(3, pts, nullptr);
    for (std::uint32_t p : canvas.pixels) ASSERT_EQ(p, 0u);
}

// Hairlines along and across the borders of the output: the combine hook
// only ever sees pixels inside it (the canvas has no slack for ASan to
// forgive).
TEST_F(Renderer2D, PixelHookStaysInsideTheOutputAtItsBorders) {
    r.SetPixelFunction([](std::uint32_t colour, std::uint32_t) { return colour; });
    r.NewPath();
    // These lines lie within a pixel of each border, where an antialiased line spreads over two
    // neighbouring rows or columns, one inside the canvas and one outside. The closing diagonal
    // enters and leaves through the corners.
    r.MoveTo(-5, -0.4f);
    r.LineTo(70, -0.2f);
    r.MoveTo(-5, 63.8f);
    r.LineTo(70, 63.6f);
    r.MoveTo(-0.3f, -5);
    r.LineTo(-0.2f, 70);
    r.MoveTo(63.7f, -5);
    r.LineTo(63.9f, 70);
    r.MoveTo(-10, -10);
    r.LineTo(80, 80);
    r.HairlinePath(0, nullptr, nullptr);
    EXPECT_GT(Coverage(), 64.0);
}

TEST_F(Renderer2D, TexturedFillTakesTexelsThroughTheDefaultMapping) {
    // 2 x 2 texels stretched over the whole 64 x 64 output.
    std::vector<std::uint32_t> texels{0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    TPixelBufferInfo tex;
    // Two texels of 4 bytes make the row of 8 bytes.
    tex.Setup(reinterpret_cast<std::uint8_t*>(texels.data()), 8, 2, 2, 32, 32, 4, 1, 0);
    r.SetTexture(&tex);
    r.NewPath();
    Square(0, 0, 64, 64);
    r.FillPath(0, nullptr, nullptr);
    // Each texel covers 32 x 32 pixels: column 10 maps to 10 x 2 / 64 = 0.3, texel 0, and column
    // 50 to 1.6, texel 1. The rows go the same way, so the four probes read the four texels in
    // order.
    EXPECT_EQ(At(10, 10), 0x00FF0000u);
    EXPECT_EQ(At(50, 10), 0x0000FF00u);
    EXPECT_EQ(At(10, 50), 0x000000FFu);
    EXPECT_EQ(At(50, 50), 0x00FFFFFFu);
    // A null image switches texturing off again, and the next fill takes the plain colour.
    r.SetTexture(nullptr);
    r.NewPath();
    Square(0, 0, 64, 64);
    r.SetFillColorPacked(0x00123456);
    r.FillPath(0, nullptr, nullptr);
    EXPECT_EQ(At(50, 50), 0x00123456u);
}

}  // namespace
