// Scan conversion: the spans of a small triangle, clipping, and on random
// polygons (concave and self-crossing) agreement with an independent
// even-odd test of every pixel centre.
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/pixels.h"
#include "drawing/spanproc.h"
#include "drawing/texturefixture_test.h"

namespace {

using TSpan = std::tuple<int, int, int>;

// Stores spans in the order they arrive, as (y, x0, x1) with x1 included, so the comparisons below
// check the order of the rows as well as their extent. Nothing empties the list between polygons,
// so a test that reuses a recorder after spans have arrived must clear it.
class TRecordingSpanProc : public TSpanProc {
  public:
    void Span(int y, int x0, int x1) override { spans.emplace_back(y, x0, x1); }
    std::vector<TSpan> spans;
};

TGrowArray<TVector2D> Ring(std::initializer_list<TVector2D> points) {
    TGrowArray<TVector2D> ring;
    for (const TVector2D& p : points) ring.Append(p);
    return ring;
}

// Even-odd crossing test of (px, py) against the ring.
bool Inside(const TGrowArray<TVector2D>& ring, double px, double py) {
    bool in = false;
    const std::uint32_t n = ring.GetCount();
    for (std::uint32_t i = 0, j = n - 1; i < n; j = i++) {
        const TVector2D a = ring[i], b = ring[j];
        // The half-open test on y rejects level edges, so the division never sees b.y equal to
        // a.y. It also counts a vertex once, not twice, where the ring passes through its height.
        if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

// The vertices lie on pixel centres. The slanted side is x + y = 4, so in row 1, at y = 1.5, it
// reaches x = 2.5, the centre of pixel 2, which still counts. Row 3 meets just the tip and gives
// no span.
TEST(ScanConvert, SmallTriangleGivesItsThreeSpans) {
    const TPixels image(8, 8);
    TRecordingSpanProc proc;
    image.ScanConvertPolygon(
        Ring({TVector2D(0.5, 0.5), TVector2D(3.5, 0.5), TVector2D(0.5, 3.5)}), proc);
    EXPECT_EQ(proc.spans, (std::vector<TSpan>{{0, 0, 3}, {1, 0, 2}, {2, 0, 1}}));
}

TEST(ScanConvert, TwoVerticesGiveNothingAndSpansAreClipped) {
    const TPixels image(6, 4);
    TRecordingSpanProc proc;
    image.ScanConvertPolygon(Ring({TVector2D(0, 0), TVector2D(5, 3)}), proc);
    EXPECT_TRUE(proc.spans.empty());
    image.ScanConvertPolygon(
        Ring({TVector2D(-10, -3), TVector2D(3, -3), TVector2D(3, 9), TVector2D(-10, 9)}),
        proc);
    EXPECT_EQ(proc.spans,
              (std::vector<TSpan>{{0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {3, 0, 2}}));
    proc.spans.clear();
    // Of the row centres only 1.5 lies between y = 1 and y = 2, and the far right side is cut to
    // column 5, the last of six.
    image.ScanConvertPolygon(
        Ring({TVector2D(2, 1), TVector2D(1e9, 1), TVector2D(1e9, 2), TVector2D(2, 2)}),
        proc);
    EXPECT_EQ(proc.spans, (std::vector<TSpan>{{1, 2, 5}}));
}

TEST(ScanConvert, RandomPolygonsMatchAPixelCentreTest) {
    const int w = 32, h = 24;
    const TPixels image(w, h);
    std::mt19937 random(24);
    std::uniform_real_distribution<double> xs(-6, w + 6), ys(-6, h + 6);
    std::uniform_int_distribution<int> counts(3, 12);
    for (int trial = 0; trial < 1000; ++trial) {
        TGrowArray<TVector2D> ring;
        const int n = counts(random);
        for (int i = 0; i < n; ++i) ring.Append(TVector2D(xs(random), ys(random)));
        TRecordingSpanProc proc;
        image.ScanConvertPolygon(ring, proc);
        // Counters instead of flags: a pixel covered by two spans reads 2 and fails the comparison
        // below.
        std::vector<int> covered(w * h, 0);
        for (const auto& [y, x0, x1] : proc.spans) {
            // Must hold before the counters are indexed, since a span outside the image would
            // write outside the vector.
            ASSERT_TRUE(y >= 0 && y < h && x0 >= 0 && x1 < w && x0 <= x1);
            for (int x = x0; x <= x1; ++x) ++covered[y * w + x];
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(covered[y * w + x], Inside(ring, x + 0.5, y + 0.5) ? 1 : 0)
                    << "trial " << trial << " pixel " << x << "," << y;
    }
}

TEST(ScanConvert, SetAlphaInPolygonKeepsColours) {
    TPixels image(4, 4);
    image.Fill(0x11223344u);
    image.SetAlphaInPolygon(
        Ring({TVector2D(1, 1), TVector2D(3, 1), TVector2D(3, 3), TVector2D(1, 3)}), 0xAB);
    const auto words = texturetest::Words(image);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(words[y * 4 + x],
                      (x >= 1 && x < 3 && y >= 1 && y < 3) ? 0xAB223344u : 0x11223344u);
}

}  // namespace
