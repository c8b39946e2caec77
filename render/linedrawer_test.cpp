// The line and point drawer: dots, opacity tables, the 2D hairline rows,
// clipping against an independent clipper, anti-aliased coverage against
// exact areas, depth, textures and the pixel hook.
#include "render/linedrawer.h"

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/rastertestutil_test.h"

namespace {

using rastertest::Canvas;

// A drawer over a canvas, its clip rectangle the canvas.
template <class Pixel>
void Attach(TDraskLineDrawer& d, Canvas<Pixel>& c, std::int32_t* depth = nullptr) {
    // The drawer is handed pointers into the canvas and the depth cells rather than copies, so
    // both have to stay alive and in place for as long as the test draws.
    d.output = &c.info;
    d.clipLeft = 0;
    d.clipTop = 0;
    d.clipRight = c.width;
    d.clipBottom = c.height;
    d.depthBuffer = depth;
}

// Collects the hook's calls: weight per pixel, summed.
struct HookLog {
    std::map<std::pair<int, int>, std::uint32_t> weights;
    // A static function, since the hook is a plain function pointer; the log travels in ctx. Only
    // the low byte of w counts as the weight, and repeated calls for one pixel add up, so a pixel
    // visited twice can exceed 255.
    static std::int32_t Record(std::int32_t x, std::int32_t y, std::uint32_t w,
                               void* ctx) {
        static_cast<HookLog*>(ctx)->weights[{x, y}] += w & 0xFF;
        return 0;
    }
    void Install(TDraskLineDrawer& d) {
        // The context is this very object, so the log must stay where it is until the drawer has
        // made its last call.
        d.pixelHook = Record;
        d.pixelHookContext = this;
    }
    double Total() const {
        double t = 0;
        for (const auto& [at, w] : weights) t += w;
        // A weight of 255 stands for one fully covered pixel, so the quotient is an area in
        // pixels.
        return t / 255.0;
    }
};

// Entries below the last are scaled as index * opacity >> 8: at opacity 128, 255 gives 127 and 31
// gives 15. The last entry of each table is exempt and stays at 255 or 31. An opacity of 1000 is
// held to 256, where the scaling leaves 255 as it is.
TEST(LineDrawerTest, OpacityTablesKeepTheirLastEntriesAtFullWeight) {
    TDraskLineDrawer d;
    EXPECT_EQ(d.coverageAlpha[200], 200);
    EXPECT_EQ(d.coverageAlpha[256], 255);
    EXPECT_EQ(d.coverageAlpha5[32], 31);
    d.SetOpacity(128);
    EXPECT_EQ(d.coverageAlpha[255], 127);
    EXPECT_EQ(d.coverageAlpha[256], 255);
    EXPECT_EQ(d.coverageAlpha5[31], 15);
    EXPECT_EQ(d.coverageAlpha5[32], 31);
    d.SetOpacity(1000);
    EXPECT_EQ(d.opacity, 256u);
    EXPECT_EQ(d.coverageAlpha[255], 255);
}

// A dot is a 3 x 3 block with one arm pixel on each side, so it reaches two pixels from its
// centre. With clipLeft at 5, centre column 6 would put an arm in column 4 and the whole dot is
// dropped; centre column 7 puts it in column 5, which is still inside.
TEST(LineDrawerTest, DotsAreDrawnOnlyTwoPixelsInsideTheClip) {
    Canvas<std::uint32_t> c(20, 20);
    TDraskLineDrawer d;
    Attach(d, c);
    d.clipLeft = 5;
    d.colour = 0xFFFFFF;
    d.DrawPoint(6.5f, 10.5f, 0);  // one pixel from the clip edge: nothing
    for (std::uint32_t p : c.pixels) ASSERT_EQ(p, 0u);
    d.DrawPoint(7.5f, 10.5f, 0);
    int full = 0, arms = 0;
    for (std::uint32_t p : c.pixels) {
        full += p == 0xFFFFFF;
        arms += p == 0x404040;  // 255 * 65 >> 8
    }
    // Nine block pixels at full colour and four arms at 65/256 of it: 16575 >> 8 is 64, or 0x40,
    // per channel.
    EXPECT_EQ(full, 9);
    EXPECT_EQ(arms, 4);
    EXPECT_EQ(c.At(5, 10), 0x404040u);
    EXPECT_EQ(c.At(7, 8), 0x404040u);
    // Aliased dots draw their arms in full.
    d.SetAntialias(0);
    // The right arm of a dot centred on (12, 12) is (14, 12), which the anti-aliased drawing would
    // have left at 0x404040.
    d.DrawPoint(12.5f, 12.5f, 0);
    EXPECT_EQ(c.At(14, 12), 0xFFFFFFu);
}

TEST(LineDrawerTest, DotDepthHidesBehindAllNineAndStoresInFront) {
    Canvas<std::uint32_t> c(20, 20);
    // Larger stored values are nearer. A depth of 0.25 becomes 0.25 * 2^27 = 1 << 25, which is
    // smaller than the 1 << 26 in every cell, so the first dot is hidden.
    auto depth = rastertest::DepthBuffer(20, 20, 1 << 26);
    TDraskLineDrawer d;
    Attach(d, c, depth.data());
    d.colour = 0xFFFFFF;
    d.DrawPoint(10.5f, 10.5f, 0.25f);  // 1 << 25: behind all nine
    for (std::uint32_t p : c.pixels) ASSERT_EQ(p, 0u);
    // Cell (11, 11) is a corner of the block around (10, 10). This single cell passing the test is
    // enough to draw all 13 pixels and to store the dot's depth in all nine block cells, even
    // where a nearer value stood.
    depth[11 * 20 + 11] = 0;  // one cell behind the dot
    d.DrawPoint(10.5f, 10.5f, 0.25f);
    int drawn = 0;
    for (std::uint32_t p : c.pixels) drawn += p != 0;
    EXPECT_EQ(drawn, 13);
    for (int j = 9; j <= 11; ++j) {
        for (int i = 9; i <= 11; ++i) EXPECT_EQ(depth[j * 20 + i], 1 << 25);
    }
    EXPECT_EQ(depth[8 * 20 + 10], 1 << 26);  // arms store nothing
}

TEST(LineDrawerTest, Point2DIgnoresAndKeepsTheDepthBuffer) {
    Canvas<std::uint32_t> c(20, 20);
    // The largest positive value in every cell would hide a depth-tested dot. The dot must appear
    // all the same, with the cells unchanged and the buffer still attached for later calls.
    auto depth = rastertest::DepthBuffer(20, 20, 0x7FFFFFFF);
    TDraskLineDrawer d;
    Attach(d, c, depth.data());
    d.colour = 0x123456;
    d.DrawPoint2D(10.5f, 10.5f);
    EXPECT_EQ(d.depthBuffer, depth.data());
    EXPECT_EQ(c.At(10, 10), 0x123456u);
    EXPECT_EQ(depth[10 * 20 + 10], 0x7FFFFFFF);
}

TEST(LineDrawerTest, HorizontalHairlineCoversRowsNineteenAndTwenty) {
    Canvas<std::uint32_t> c(40, 40);
    TDraskLineDrawer d;
    Attach(d, c);
    d.colour = 0xFFFFFF;
    // At y = 20.0 the line lies on the border of rows 19 and 20, so a width of one pixel puts half
    // in each. The half width of 32768 is 0.5 in 16.16 fixed point.
    d.DrawLine2D(10.5f, 20.0f, 30.5f, 20.0f);
    EXPECT_EQ(d.halfWidth, 32768);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            std::uint32_t expected = 0;
            if ((y == 19 || y == 20) && x >= 10 && x <= 30) {
                // Half the pixel inside the line; half of that at the ends.
                expected = x == 10 || x == 30 ? 0x3F3F3F : 0x7F7F7F;
            }
            ASSERT_EQ(c.At(x, y), expected) << x << ", " << y;
        }
    }
    // Through the hook: the weights add up to the line's area.
    HookLog log;
    log.Install(d);
    d.DrawLine2D(10.5f, 20.0f, 30.5f, 20.0f);
    // The length of 20 times a width of 1 is the area. With the weights seen in the pixels, 19
    // full columns and two end columns give (19 * 2 * 127 + 4 * 63) / 255 = 19.9; the tolerance
    // leaves room for that truncation.
    EXPECT_NEAR(log.Total(), 20.0, 0.2);
}

TEST(LineDrawerTest, SixteenBitHairlineBlendsWithFiveBitWeights) {
    Canvas<std::uint16_t> c(40, 40);
    TDraskLineDrawer d;
    Attach(d, c);
    d.colour = 0xFFFFFF;
    d.DrawLine2D(10.5f, 20.0f, 30.5f, 20.0f);
    // Half of a 5-bit channel's 31 truncates to 15, and the canvas has its channels at bits 10, 5
    // and 0.
    EXPECT_EQ(c.At(20, 19), (15 << 10) | (15 << 5) | 15);
    EXPECT_EQ(c.At(20, 21), 0);
}

// An independent clipper (Liang-Barsky) for the comparison.
bool ReferenceClip(double l, double t, double r, double b, double& x0, double& y0,
                   double& x1, double& y1) {
    // The visible part is the parameter range t0 to t1 along the segment, narrowed by one edge at
    // a time. Each p is the movement towards an edge and each q the distance to it. From x = 0 to
    // 20 with l = 10, p is -20 and q is -10, so t0 becomes 0.5, which is x = 10.
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - l, r - x0, y0 - t, b - y0};
    for (int k = 0; k < 4; ++k) {
        // A segment parallel to this edge never crosses it: it is rejected if it lies outside,
        // otherwise the edge sets no limit. This case must come before the division by p[k].
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const double s = q[k] / p[k];
        if (p[k] < 0) {
            t0 = std::max(t0, s);
        } else {
            t1 = std::min(t1, s);
        }
    }
    if (t0 > t1) return false;
    // The new start is held back in nx0 and ny0, because the new end is still computed from the
    // old x0 and y0.
    const double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = nx0;
    y0 = ny0;
    return true;
}

TEST(LineDrawerTest, ClippingAgreesWithAnIndependentClipper) {
    // The fixed seed makes a reported trial number name the same segment on the next run. The
    // coordinate range extends well past the clip rectangle on every side, so both outcomes occur
    // often.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> coord(-60.0f, 160.0f);
    int accepted = 0, rejected = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        TDraskLineEnd p{coord(rng), coord(rng), 0.25f, {0, 0.5f, 1}};
        TDraskLineEnd q{coord(rng), coord(rng), 0.75f, {1, 0.5f, 0}};
        double x0 = p.x, y0 = p.y, x1 = q.x, y1 = q.y;
        const bool ref = ReferenceClip(10, 5, 90, 70, x0, y0, x1, y1);
        // Segments that only graze a corner are left out of the comparison.
        if (ref && std::hypot(x1 - x0, y1 - y0) < 1e-2) continue;
        // DraskClipSegment changes its ends in place, so the originals are kept to measure how far
        // along the segment each clipped end lies.
        const TDraskLineEnd p0 = p, q0 = q;
        const bool ours = DraskClipSegment(10, 5, 90, 70, p, q);
        ASSERT_EQ(ours, ref) << "trial " << trial;
        if (!ours) {
            ++rejected;
            continue;
        }
        ++accepted;
        // The ends may come back swapped.
        const bool straight =
            std::hypot(p.x - x0, p.y - y0) < std::hypot(q.x - x0, q.y - y0);
        const TDraskLineEnd& a = straight ? p : q;
        const TDraskLineEnd& b = straight ? q : p;
        EXPECT_NEAR(a.x, x0, 2e-3);
        EXPECT_NEAR(a.y, y0, 2e-3);
        EXPECT_NEAR(b.x, x1, 2e-3);
        EXPECT_NEAR(b.y, y1, 2e-3);
        // Depth and attributes follow the position along the segment.
        const double len = std::hypot(q0.x - p0.x, q0.y - p0.y);
        // a is the end matched to the reference's start, so t is the fraction of the original
        // segment cut off before it. At t = 0.4 the depth must be 0.25 + 0.5 * 0.4 = 0.45 and the
        // first attribute, which runs from 0 to 1, must be 0.4.
        const double t = std::hypot(a.x - p0.x, a.y - p0.y) / len;
        EXPECT_NEAR(a.w, 0.25 + 0.5 * t, 1e-3);
        EXPECT_NEAR(a.a[0], t, 1e-3);
    }
    // These minimum counts keep the test from passing when nearly all segments fall on one side of
    // the decision.
    EXPECT_GT(accepted, 500);
    EXPECT_GT(rejected, 300);
}

// Exact area of a convex polygon inside the unit pixel (px, py).
double AreaInPixel(std::vector<std::pair<double, double>> poly, double px, double py) {
    // Cuts poly by one half-plane: corners inside are kept, and a crossing point is added wherever
    // an edge changes sides. The result replaces poly, so the four calls below cut it in turn.
    // Once poly is empty it stays empty and its area is 0.
    auto clip = [&](auto inside, auto cross) {
        std::vector<std::pair<double, double>> out;
        for (std::size_t k = 0; k < poly.size(); ++k) {
            const auto a = poly[k], b = poly[(k + 1) % poly.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia) out.push_back(a);
            if (ia != ib) out.push_back(cross(a, b));
        }
        poly = out;
    };
    auto onX = [](double bound) {
        return [bound](std::pair<double, double> a, std::pair<double, double> b) {
            // Called only when a and b lie on different sides of the bound, so the divisor cannot
            // be zero. For a bound of 5, (4, 0) and (6, 2) give t = 0.5 and the point (5, 1).
            const double t = (bound - a.first) / (b.first - a.first);
            return std::pair{bound, a.second + t * (b.second - a.second)};
        };
    };
    auto onY = [](double bound) {
        return [bound](std::pair<double, double> a, std::pair<double, double> b) {
            const double t = (bound - a.second) / (b.second - a.second);
            return std::pair{a.first + t * (b.first - a.first), bound};
        };
    };
    clip([&](auto p) { return p.first >= px; }, onX(px));
    clip([&](auto p) { return p.first <= px + 1; }, onX(px + 1));
    clip([&](auto p) { return p.second >= py; }, onY(py));
    clip([&](auto p) { return p.second <= py + 1; }, onY(py + 1));
    double area = 0;
    for (std::size_t k = 0; k < poly.size(); ++k) {
        const auto a = poly[k], b = poly[(k + 1) % poly.size()];
        // The shoelace sum is twice the signed area, and its sign depends on the direction in
        // which the corners run; hence the absolute value and the halving at the end.
        area += a.first * b.second - b.first * a.second;
    }
    return std::abs(area) / 2;
}

TEST(LineDrawerTest, AntialiasedCoverageAgreesWithExactAreas) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> coord(8.0, 56.0);
    double worstTotal = 0, errorSum = 0;
    int pixels = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const double x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        const double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
        if (len < 4) continue;
        Canvas<std::uint32_t> c(64, 64);
        TDraskLineDrawer d;
        Attach(d, c);
        HookLog log;
        log.Install(d);
        d.DrawLine2D(static_cast<float>(x0), static_cast<float>(y0),
                     static_cast<float>(x1), static_cast<float>(y1));
        // The drawn shape: one pixel wide across the line, its ends cut
        // square to the major axis.
        const bool xMajor = std::abs(dx) > std::abs(dy);
        // h is half the line's extent along the minor axis. For dx = 4 and dy = 3, len is 5 and h
        // is 0.625, so the shape is 1.25 high and 4 long with an area of 5. The area therefore
        // equals len, which is what the summed weights are compared with.
        const double h = 0.5 * len / std::abs(xMajor ? dx : dy);
        std::vector<std::pair<double, double>> shape =
            xMajor ? std::vector<std::pair<double, double>>{{x0, y0 - h},
                                                            {x1, y1 - h},
                                                            {x1, y1 + h},
                                                            {x0, y0 + h}}
                   : std::vector<std::pair<double, double>>{
                         {x0 - h, y0}, {x1 - h, y1}, {x1 + h, y1}, {x0 + h, y0}};
        worstTotal = std::max(worstTotal, std::abs(log.Total() - len) / len);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const double exact = AreaInPixel(shape, x, y);
                const auto it = log.weights.find({x, y});
                // A pixel the hook never reported counts as zero, so gaps in the line are measured
                // too. Pixels empty on both sides are skipped, as they would dilute the average
                // error.
                const double ours = it == log.weights.end() ? 0 : it->second / 255.0;
                if (exact == 0 && ours == 0) continue;
                ASSERT_LT(std::abs(ours - exact), 0.4)
                    << "trial " << trial << " " << x << ", " << y;
                errorSum += std::abs(ours - exact);
                ++pixels;
            }
        }
    }
    // Two samples per step and truncated coverages lose a few percent on
    // diagonal lines, never more.
    EXPECT_LT(worstTotal, 0.05);
    EXPECT_LT(errorSum / pixels, 0.06);
}

TEST(LineDrawerTest, PixelHookNeverSeesPixelsOutsideTheOutput) {
    Canvas<std::uint32_t> c(32, 32);
    TDraskLineDrawer d;
    Attach(d, c);
    d.clipLeft = -8;  // an owner's clip rectangle larger than the output
    d.clipRight = 40;
    HookLog log;
    log.Install(d);
    // Both drawing modes feed the same log, so one pixel outside the 32 x 32 output in either mode
    // fails the check below.
    for (std::uint8_t aa : {0, 1}) {
        d.SetAntialias(aa);
        d.DrawLine2D(-0.8f, 0.0f, -0.5f, 31.0f);  // aliased steps at x = -1
        d.DrawLine2D(-5.0f, 3.0f, 36.0f, 29.0f);
        d.DrawLine2D(31.7f, -0.9f, 31.9f, 32.9f);
        d.DrawPoint2D(1.5f, 1.5f);
    }
    // Without this, a drawer that never called the hook would pass the loop that follows.
    ASSERT_FALSE(log.weights.empty());
    for (const auto& [at, w] : log.weights) {
        EXPECT_TRUE(at.first >= 0 && at.first < 32 && at.second >= 0 && at.second < 32)
            << at.first << ", " << at.second;
    }
}

TEST(LineDrawerTest, NonPowerOfTwoTextureIsDroppedAndAttributesGiveTheColour) {
    // The width of 100 is what makes the texture unusable. It is pure red while the attributes are
    // pure green, so any red in the result would show that the texture was still being sampled.
    Canvas<std::uint32_t> tex(100, 64, 0x00FF0000);
    Canvas<std::uint32_t> c(32, 32);
    TDraskLineDrawer d;
    Attach(d, c);
    EXPECT_FALSE(d.SetTexture(&tex.info));
    EXPECT_EQ(d.texture, nullptr);
    const float p0[] = {4.0f, 16.5f, 0.5f}, p1[] = {28.0f, 16.5f, 0.5f};
    const float green[] = {0.0f, 0.999f, 0.0f};
    d.DrawLine(p0, green, p1, green);
    // The line runs along row 16's centre: rows 15 to 17 share its weight.
    EXPECT_EQ(c.At(16, 16) & 0xFF00FF, 0u);
    // Red has just been checked to be zero, so the shift leaves the green channel, which must hold
    // more than a quarter of full intensity.
    EXPECT_GT(c.At(16, 16) >> 8, 0x40u);
}

TEST(LineDrawerTest, TexturedLinesSampleAntialiasedAndWriteColoursAliased) {
    // The texels are blue and the attributes red, so the drawn channel tells which source was
    // used. The texture remains set for the aliased line, which must nevertheless take its colour
    // from the attributes.
    Canvas<std::uint32_t> tex(4, 4, 0x000000FF);
    Canvas<std::uint32_t> c(32, 32);
    TDraskLineDrawer d;
    Attach(d, c);
    ASSERT_TRUE(d.SetTexture(&tex.info));
    const float p0[] = {4.0f, 10.0f, 0.5f}, p1[] = {28.0f, 10.0f, 0.5f};
    const float red[] = {0.999f, 0.0f, 0.0f};
    d.DrawLine(p0, red, p1, red);
    EXPECT_GT(c.At(16, 9) & 0xFF, 0x40u);  // the texel's blue
    EXPECT_EQ(c.At(16, 9) & 0xFFFF00, 0u);
    d.SetAntialias(0);
    const float q0[] = {4.0f, 20.5f, 0.5f}, q1[] = {28.0f, 20.5f, 0.5f};
    d.DrawLine(q0, red, q1, red);
    EXPECT_EQ(c.At(16, 20), 0x00FF0000u);
}

TEST(LineDrawerTest, AliasedLinesStoreDepthAntialiasedOnesNever) {
    Canvas<std::uint32_t> c(32, 32);
    auto depth = rastertest::DepthBuffer(32, 32);
    TDraskLineDrawer d;
    Attach(d, c, depth.data());
    const float p0[] = {2.0f, 8.5f, 0.5f}, p1[] = {30.0f, 8.5f, 0.5f};
    const float white[] = {0.999f, 0.999f, 0.999f};
    d.DrawLine(p0, white, p1, white);
    // The anti-aliased line must leave every cell at its initial 0, so the depth found afterwards
    // can come only from the aliased line.
    for (std::int32_t z : depth) ASSERT_EQ(z, 0);
    d.SetAntialias(0);
    d.DrawLine(p0, white, p1, white);
    // Pulled towards the viewer: 1 / (1 / 0.5 - 0.008).
    const std::int32_t pulled =
        static_cast<std::int32_t>(std::lround(134217728.0 / 1.992));
    // Unpulled, a depth of 0.5 would store 2^26 = 67108864; the pull makes it about 67378378. The
    // gap is far wider than the tolerance of 2, so a line drawn without the pull fails.
    EXPECT_NEAR(depth[8 * 32 + 16], pulled, 2);
    EXPECT_EQ(c.At(16, 8), 0x00FFFFFFu);
    // A nearer stored depth hides the next line.
    depth.assign(depth.size(), 0x7FFFFFFF);
    const float blackish[] = {0.1f, 0.1f, 0.1f};
    d.DrawLine(p0, blackish, p1, blackish);
    EXPECT_EQ(c.At(16, 8), 0x00FFFFFFu);
}

TEST(LineDrawerTest, FlatLinesClipToTheOutputNotTheViewport) {
    Canvas<std::uint32_t> c(40, 40);
    auto depth = rastertest::DepthBuffer(40, 40);
    TDraskLineDrawer d;
    Attach(d, c, depth.data());
    // The line runs on to x = 35, so pixel 30 lies beyond the clip rectangle but inside the
    // output; both its colour and its depth have to be written.
    d.clipRight = 20;  // a viewport smaller than the output
    d.colour = 0xFFFFFF;
    d.SetAntialias(0);
    d.DrawFlatLine(5.0f, 10.5f, 0.5f, 35.0f, 10.5f, 0.5f);
    EXPECT_EQ(c.At(30, 10), 0xFFFFFFu);
    EXPECT_NE(depth[10 * 40 + 30], 0);
    // Anti-aliased: two rows straddle the line, weights adding to one.
    d.SetAntialias(1);
    // One pixel of width around 20.75 spans 20.25 to 21.25. Row 20 gets three quarters, 255 * 0.75
    // = 191, row 21 gets one quarter, 63, and row 22 is not touched.
    d.DrawFlatLine(5.0f, 20.75f, 0.5f, 35.0f, 20.75f, 0.5f);
    const int upper = static_cast<int>(c.At(25, 20) & 0xFF),
              lower = static_cast<int>(c.At(25, 21) & 0xFF);
    EXPECT_NEAR(upper, 191, 2);
    EXPECT_NEAR(lower, 63, 2);
    EXPECT_EQ(c.At(25, 22), 0u);
}

// The result is the position of the highest set bit counted from 1, with 0 for no bits. The last
// case uses the top bit of the word, where a signed reading would be negative.
TEST(LineDrawerTest, BitLengthCountsSignificantBits) {
    EXPECT_EQ(BitLength(0), 0u);
    EXPECT_EQ(BitLength(1), 1u);
    EXPECT_EQ(BitLength(255), 8u);
    EXPECT_EQ(BitLength(0x80000000u), 32u);
}

}  // namespace
