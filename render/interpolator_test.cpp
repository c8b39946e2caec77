// Edge table, walk, fan split, coverage and hit recording of the polygon
// interpolators.
#include "render/interpolator.h"

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "render/rastertestutil_test.h"

namespace {

using rastertest::Canvas;

// One call of a fill routine.
struct FillCall {
    std::uint32_t a, b;
    std::int32_t first, end;
    bool operator==(const FillCall&) const = default;
};
std::ostream& operator<<(std::ostream& out, const FillCall& c) {
    return out << "(" << c.a << ", " << c.b << ", " << c.first << ", " << c.end << ")";
}

std::vector<FillCall>* gCalls = nullptr;

std::int32_t RecordingFill(TDraskFlatInterpolator&, std::uint32_t a, std::uint32_t b,
                           std::int32_t first, std::int32_t end) {
    gCalls->push_back({a, b, first, end});
    return end;
}

// A flat interpolator over a 32-bit canvas whose fills are recorded.
class EdgeTableTest : public ::testing::Test {
  protected:
    EdgeTableTest() : canvas(100, 80) {
        gCalls = &calls;
        it.output = canvas.info;
        it.clipLeft = 0;
        it.clipTop = 0;
        it.clipRight = 100;
        it.clipBottom = 80;
        it.fillRoutine = RecordingFill;
    }
    ~EdgeTableTest() override { gCalls = nullptr; }
    void Draw(const std::vector<float>& xy) {
        std::vector<float> positions;
        std::vector<std::uint32_t> indices;
        for (std::size_t k = 0; k < xy.size() / 2; ++k) {
            positions.insert(positions.end(), {xy[2 * k], xy[2 * k + 1], 0.5f});
            indices.push_back(static_cast<std::uint32_t>(k));
        }
        it.DrawFlatPolygon(positions.data(), indices.data(),
                           static_cast<std::uint32_t>(indices.size()), 0xFFFFFF);
    }
    Canvas<std::uint32_t> canvas;
    TDraskFlatInterpolator it;
    std::vector<FillCall> calls;
};

TEST_F(EdgeTableTest, TwoVerticesOnOneRowGiveASingleFill) {
    Draw({10.0f, 10.2f, 30.0f, 10.2f, 20.0f, 30.4f});
    // The top edge is horizontal and dropped: two edges, one fill.
    EXPECT_EQ(calls, (std::vector<FillCall>{{0, 1, 10, 30}}));
}

TEST_F(EdgeTableTest, PolygonWhollyLeftOfTheClipColumnsDrawsNothing) {
    it.clipLeft = 20;
    Draw({2.0f, 5.0f, 19.5f, 10.0f, 8.0f, 50.0f});
    EXPECT_TRUE(calls.empty());
    Draw({101.0f, 5.0f, 120.0f, 10.0f, 108.0f, 50.0f});
    EXPECT_TRUE(calls.empty());
}

TEST_F(EdgeTableTest, TopRowTiesStartAtTheFirstKeptEdge) {
    // A diamond whose top vertex starts edge 0 and ends edge 3.
    Draw({50.0f, 10.0f, 70.0f, 30.0f, 50.0f, 50.0f, 30.0f, 30.0f});
    EXPECT_EQ(it.topEdge, 0u);
    EXPECT_EQ(it.topRow, 10);
    EXPECT_EQ(it.bottomRow, 50);
    // Edge 1 does not start on the top row, so the walk pairs 0 with 3 and
    // turns at row 30 on both sides.
    EXPECT_EQ(calls,
              (std::vector<FillCall>{{0, 3, 10, 30}, {0, 2, 30, 30}, {1, 2, 30, 50}}));
}

TEST_F(EdgeTableTest, SelfCrossingPolygonEndsItsWalk) {
    // A bow tie is not convex: the walk stops after a bounded number of
    // fills instead of circling, and stays within the table's rows.
    Draw({10.0f, 10.0f, 90.0f, 70.0f, 90.0f, 10.0f, 10.0f, 70.0f, 50.0f, 5.0f});
    ASSERT_FALSE(calls.empty());
    EXPECT_LE(calls.size(), 11u);
    for (const FillCall& c : calls) {
        EXPECT_GE(c.first, it.topRow);
        EXPECT_LE(c.end, it.bottomRow);
    }
}

TEST_F(EdgeTableTest, RowsOutsideTheClipRowsAreDropped) {
    it.clipTop = 20;
    it.clipBottom = 40;
    Draw({50.0f, 10.0f, 70.0f, 30.0f, 50.0f, 50.0f, 30.0f, 30.0f});
    EXPECT_EQ(it.topRow, 20);
    EXPECT_EQ(it.bottomRow, 40);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().first, 20);
    EXPECT_EQ(calls.back().end, 40);
}

TEST_F(EdgeTableTest, EdgeXIsTakenAtTheFirstRowCentreIn20_12) {
    Draw({10.0f, 10.0f, 30.0f, 10.0f, 20.0f, 30.0f});
    // Edge 0 runs from (30, 10) to (20, 30): slope -0.5, x at row 10.5 is 29.75.
    EXPECT_EQ(it.edgeSlope[0], -2048);
    // The recording fill leaves the table as built.
    EXPECT_EQ(it.edgeX[0], static_cast<std::int32_t>(29.75 * 4096));
    EXPECT_EQ(it.edgeFirstRow[0], 10);
    EXPECT_EQ(it.edgeEndRow[0], 30);
}

TEST_F(EdgeTableTest, FlatDepthReferenceComesFromTheFirstKeptEdge) {
    std::vector<float> positions = {10.3f, 10.0f, 0.25f, 40.0f, 10.0f,
                                    0.25f, 25.0f, 40.0f, 0.75f};
    const std::uint32_t indices[] = {0, 1, 2};
    it.DrawFlatPolygon(positions.data(), indices, 3, 0);
    // The first kept edge is 1 -> 2, whose top is (40, 10).
    EXPECT_EQ(it.referenceX, 40);
    EXPECT_EQ(it.referenceY, 10);
    const double dzdy = 0.5 / 30.0, dzdx = 0.0;
    EXPECT_NEAR(it.depthAtReference / 134217728.0, 0.25 + 0.5 * dzdx + 0.5 * dzdy, 1e-6);
}

// Fans: a subclass records the triangles handed to DrawShadedPolygon.
class FanRecorder : public TDraskGouraudInterpolator {
  public:
    void DrawShadedPolygon(const float*, const float*, const std::uint32_t* indices,
                           std::uint32_t count) override {
        triangles.emplace_back(indices, indices + count);
    }
    std::vector<std::vector<std::uint32_t>> triangles;
};

TEST(InterpolatorFanTest, FanOfNVerticesGivesNMinusTwoTrianglesSharingTheFirst) {
    FanRecorder fan;
    const std::uint32_t indices[] = {7, 3, 9, 4, 1};
    fan.DrawShadedFan(nullptr, nullptr, indices, 5);
    EXPECT_EQ(fan.triangles,
              (std::vector<std::vector<std::uint32_t>>{{7, 3, 9}, {7, 9, 4}, {7, 4, 1}}));
}

// Flat fills at alpha 128 over black: a pixel drawn once is 0x7F7F7F, twice
// brighter. Returns how many pixels were drawn more than once.
int CountOverdrawn(Canvas<std::uint32_t>& c) {
    int n = 0;
    for (std::uint32_t p : c.pixels) n += p != 0 && p != 0x7F7F7F;
    return n;
}

TEST(InterpolatorCoverageTest, TessellatedSquareIsWatertight) {
    Canvas<std::uint32_t> canvas(96, 96);
    TDraskFlatInterpolator it;
    rastertest::Attach(it, canvas, nullptr, 128);

    // A 9 x 9 grid over [8.3, 87.6] x [6.7, 90.2], inner points jittered,
    // each cell split along a random diagonal.
    constexpr int kN = 9;
    const double x0 = 8.3, x1 = 87.6, y0 = 6.7, y1 = 90.2;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jitter(-0.35, 0.35);
    std::vector<float> positions;
    for (int j = 0; j <= kN; ++j) {
        for (int i = 0; i <= kN; ++i) {
            double x = x0 + (x1 - x0) * i / kN, y = y0 + (y1 - y0) * j / kN;
            if (i > 0 && i < kN) x += jitter(rng) * (x1 - x0) / kN;
            if (j > 0 && j < kN) y += jitter(rng) * (y1 - y0) / kN;
            positions.insert(positions.end(),
                             {static_cast<float>(x), static_cast<float>(y), 0.5f});
        }
    }
    auto at = [](int i, int j) { return static_cast<std::uint32_t>(j * (kN + 1) + i); };
    for (int j = 0; j < kN; ++j) {
        for (int i = 0; i < kN; ++i) {
            std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1),
                          d = at(i, j + 1);
            if (rng() & 1) {
                const std::uint32_t t1[] = {a, b, c}, t2[] = {a, c, d};
                it.DrawFlatPolygon(positions.data(), t1, 3, 0xFFFFFF);
                it.DrawFlatPolygon(positions.data(), t2, 3, 0xFFFFFF);
            } else {
                const std::uint32_t t1[] = {a, b, d}, t2[] = {b, c, d};
                it.DrawFlatPolygon(positions.data(), t1, 3, 0xFFFFFF);
                it.DrawFlatPolygon(positions.data(), t2, 3, 0xFFFFFF);
            }
        }
    }
    EXPECT_EQ(CountOverdrawn(canvas), 0);
    // Every pixel whose centre lies inside the square is drawn exactly once.
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 96; ++x) {
            const bool inside =
                x + 0.5 > x0 && x + 0.5 < x1 && y + 0.5 > y0 && y + 0.5 < y1;
            ASSERT_EQ(canvas.At(x, y), inside ? 0x7F7F7Fu : 0u) << x << ", " << y;
        }
    }
}

TEST(InterpolatorCoverageTest, CoverageMatchesPixelCentresExceptOnTheBoundary) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coord(-10.0, 110.0);
    int boundaryMismatches = 0;
    for (int trial = 0; trial < 60; ++trial) {
        Canvas<std::uint32_t> canvas(100, 90);
        TDraskFlatInterpolator it;
        rastertest::Attach(it, canvas);
        double t[6];
        std::vector<float> positions;
        for (int k = 0; k < 3; ++k) {
            positions.push_back(static_cast<float>(coord(rng)));
            positions.push_back(static_cast<float>(coord(rng)));
            positions.push_back(0.5f);
            t[2 * k] = positions[3 * k];
            t[2 * k + 1] = positions[3 * k + 1];
        }
        const std::uint32_t indices[] = {0, 1, 2};
        it.DrawFlatPolygon(positions.data(), indices, 3, 0xFFFFFF);
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 100; ++x) {
                const auto in = rastertest::PointInTriangle(t, x + 0.5, y + 0.5);
                const bool drawn = canvas.At(x, y) != 0;
                if (drawn == in.inside) continue;
                ASSERT_LT(in.distance, 0.05)
                    << "trial " << trial << " at " << x << ", " << y;
                ++boundaryMismatches;
            }
        }
    }
    // Only a handful of centres sit that close to an edge.
    EXPECT_LT(boundaryMismatches, 30);
}

TEST(InterpolatorCoverageTest, PolygonsOverSixtyFourVerticesAreDrawnAsAFan) {
    Canvas<std::uint32_t> canvas(100, 100);
    TDraskFlatInterpolator it;
    rastertest::Attach(it, canvas, nullptr, 128);
    constexpr int kN = 150;
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    for (int k = 0; k < kN; ++k) {
        const double a = 2 * M_PI * k / kN;
        positions.insert(positions.end(),
                         {static_cast<float>(50.2 + 40 * std::cos(a)),
                          static_cast<float>(49.7 + 40 * std::sin(a)), 0.5f});
        indices.push_back(static_cast<std::uint32_t>(k));
    }
    it.DrawFlatPolygon(positions.data(), indices.data(), kN, 0xFFFFFF);
    EXPECT_EQ(CountOverdrawn(canvas), 0);
    int drawn = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const double r = std::hypot(x + 0.5 - 50.2, y + 0.5 - 49.7);
            if (r < 39.9) {
                ASSERT_EQ(canvas.At(x, y), 0x7F7F7Fu) << x << ", " << y;
            }
            if (r > 40.1) {
                ASSERT_EQ(canvas.At(x, y), 0u) << x << ", " << y;
            }
            drawn += canvas.At(x, y) != 0;
        }
    }
    EXPECT_NEAR(drawn, M_PI * 40 * 40, 40);
}

// --- hit recording ---

class HitTest : public ::testing::Test {
  protected:
    HitTest() : canvas(64, 64), depth(rastertest::DepthBuffer(64, 64)) {
        hit.output = canvas.info;
        hit.clipRight = 64;
        hit.clipBottom = 64;
        hit.hitIds[0] = 17;
        hit.hitIds[1] = 4;
        hit.SelectSpanRoutine();
    }
    void DrawDiamond(float z) {
        const float positions[] = {32, 4, z, 56, 30, z, 32, 60, z, 8, 30, z};
        const std::uint32_t indices[] = {0, 1, 2, 3};
        hit.DrawFlatPolygon(positions, indices, 4, 0);
    }
    Canvas<std::uint32_t> canvas;
    std::vector<std::int32_t> depth;
    TDraskHitInterpolator hit;
};

TEST_F(HitTest, OneRecordPerFilledTrapezoidWithAVisiblePixel) {
    hit.depthBuffer = depth.data();
    DrawDiamond(0.5f);
    // Three fills (rows 4-30, an empty turn, 30-60); the empty one records nothing.
    ASSERT_EQ(hit.hits.count, 2u);
    EXPECT_EQ(hit.hits[0], (TDraskHitRecord{17, 4, 1 << 26}));
    // The depth buffer took the polygon's depth; no pixel was written.
    EXPECT_EQ(depth[30 * 64 + 32], 1 << 26);
    for (std::uint32_t p : canvas.pixels) ASSERT_EQ(p, 0u);
    // Behind what is stored: nothing more is recorded.
    DrawDiamond(0.25f);
    EXPECT_EQ(hit.hits.count, 2u);
    EXPECT_GE(hit.hits.capacity, 32u);
}

TEST_F(HitTest, WithoutDepthBufferTheFirstNonEmptyRowIsRecorded) {
    DrawDiamond(0.25f);
    ASSERT_EQ(hit.hits.count, 2u);
    EXPECT_EQ(hit.hits[1].depth, 1 << 25);
}

}  // namespace
