// The textured triangle set up in vector lanes against the set-up one value
// at a time: the same edge table, gradients and reference values to the
// bit, and so the same pixels and depths.
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/rastertestutil_test.h"
#include "render/spanfills_internal.h"
#include "render/textureinterpolator.h"

namespace {

using rastertest::Attach;
using rastertest::Canvas;

// One triangle: screen positions (x, y, inverse depth), light channels and
// quarter-scaled texture coordinates per corner.
struct Triangle {
    float positions[9];
    float lights[9];
    float uv[6];
};

// Everything a drawn triangle leaves in the interpolator and the buffers.
struct Drawn {
    std::vector<std::uint32_t> pixels;
    std::vector<std::int32_t> depth;
    TDraskLitTextureInterpolator lit;
    TDraskTextureInterpolator unlit;
    const TDraskFlatInterpolator& State(bool isLit) const {
        return isLit ? static_cast<const TDraskFlatInterpolator&>(lit) : unlit;
    }
};

// |tri| drawn lit or unlit (|lit|) through a 64 x 32 texture into a 96 x 80
// output whose depth buffer holds a nearer stripe pattern, with the plain
// set-up or the lanes (|plain|), perspective correction on or off and the
// clip rectangle (8, 6) .. (90, 70).
void Draw(const Triangle& tri, bool lit, bool plain, bool perspective, Drawn& out) {
    static Canvas<std::uint32_t> texture = [] {
        Canvas<std::uint32_t> t(64, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                t.At(x, y) = static_cast<std::uint32_t>((x * 4) << 16 | (y * 8) << 8 |
                                                        ((x ^ y) * 4 & 0xFF));
        return t;
    }();
    Canvas<std::uint32_t> screen(96, 80, 0x123456u);
    std::vector<std::int32_t> depth = rastertest::DepthBuffer(96, 80);
    for (std::size_t k = 0; k < depth.size(); ++k)
        if ((k / 5) % 3 == 0) depth[k] = 0x3FFFFFFF;
    TDraskLitTextureInterpolator& it = lit ? out.lit : out.unlit;
    it.SetInterpolatorTexture(&texture.info);
    Attach(it, screen, depth.data());
    it.clipLeft = 8;
    it.clipTop = 6;
    it.clipRight = 90;
    it.clipBottom = 70;
    it.perspectiveCorrection = perspective ? 1 : 0;
    const std::uint32_t indices[3] = {0, 1, 2};
    drask::plainTriangleSetUp = plain;
    if (lit) {
        out.lit.DrawLitTexturedPolygon(tri.positions, tri.lights, tri.uv, indices,
                                       nullptr, 3);
    } else {
        out.unlit.DrawTexturedPolygon(tri.positions, tri.uv, indices, nullptr, 3);
    }
    drask::plainTriangleSetUp = false;
    out.pixels = screen.pixels;
    out.depth = depth;
}

// The set-up's fields of both draws, compared to the bit (floats by their
// bits: a NaN equals itself).
void ExpectSameState(const TDraskFlatInterpolator& a, const TDraskFlatInterpolator& b) {
    auto same = [](float x, float y) {
        return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
    };
    EXPECT_EQ(a.topRow, b.topRow);
    EXPECT_EQ(a.bottomRow, b.bottomRow);
    EXPECT_EQ(a.topEdge, b.topEdge);
    EXPECT_EQ(a.bottomEdge, b.bottomEdge);
    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(a.edgeX[e], b.edgeX[e]) << "edge " << e;
        EXPECT_EQ(a.edgeSlope[e], b.edgeSlope[e]) << "edge " << e;
        EXPECT_EQ(a.edgeFirstRow[e], b.edgeFirstRow[e]) << "edge " << e;
        EXPECT_EQ(a.edgeEndRow[e], b.edgeEndRow[e]) << "edge " << e;
    }
    EXPECT_EQ(a.referenceX, b.referenceX);
    EXPECT_EQ(a.referenceY, b.referenceY);
    EXPECT_EQ(a.depthAtReference, b.depthAtReference);
    EXPECT_EQ(a.depthGradient[0], b.depthGradient[0]);
    EXPECT_EQ(a.depthGradient[1], b.depthGradient[1]);
    EXPECT_TRUE(same(a.depthAtReferenceFloat, b.depthAtReferenceFloat));
    EXPECT_TRUE(same(a.depthGradientFloat[0], b.depthGradientFloat[0]));
    EXPECT_TRUE(same(a.depthGradientFloat[1], b.depthGradientFloat[1]));
    for (int s = 0; s < kDraskAttrCount; ++s) {
        EXPECT_EQ(a.attributeStart[s], b.attributeStart[s]) << "slot " << s;
        EXPECT_EQ(a.attributeGradient[s][0], b.attributeGradient[s][0]) << "slot " << s;
        EXPECT_EQ(a.attributeGradient[s][1], b.attributeGradient[s][1]) << "slot " << s;
        EXPECT_TRUE(same(a.attributeStartFloat[s], b.attributeStartFloat[s]))
            << "slot " << s;
        EXPECT_TRUE(same(a.attributeGradientFloat[s][0], b.attributeGradientFloat[s][0]))
            << "slot " << s;
        EXPECT_TRUE(same(a.attributeGradientFloat[s][1], b.attributeGradientFloat[s][1]))
            << "slot " << s;
    }
    EXPECT_EQ(a.perspectiveCorrection, b.perspectiveCorrection);
}

void ExpectSameBothWays(const Triangle& tri) {
    for (bool lit : {true, false}) {
        for (bool perspective : {true, false}) {
            SCOPED_TRACE(lit ? "lit" : "unlit");
            SCOPED_TRACE(perspective ? "perspective on" : "perspective off");
            Drawn plain, lanes;
            Draw(tri, lit, true, perspective, plain);
            Draw(tri, lit, false, perspective, lanes);
            ExpectSameState(lanes.State(lit), plain.State(lit));
            EXPECT_EQ(lanes.pixels, plain.pixels);
            EXPECT_EQ(lanes.depth, plain.depth);
        }
    }
}

// Corners with the set-up's special cases: level edges, a degenerate
// triangle, corners past the clip rectangle on every side, wholly left and
// wholly right of it, a large face drawn perspective-correct, and corners
// that are not finite (left to the plain set-up).
TEST(TriangleLanes, SpecialCornersAreSetUpAsOneByOne) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float xy[][6] = {
        {20, 10, 30, 10, 25, 18},                 // level top edge
        {20, 18, 30, 18, 25, 10},                 // level bottom edge
        {20, 10, 30, 20, 40, 30},                 // collinear: no area
        {2, 3, 95, 40, 30, 79},                   // past every side of the clip rectangle
        {1, 20, 7.9f, 30, 3, 40},                 // wholly left of it
        {91, 20, 95, 30, 92, 40},                 // wholly right of it
        {10, 8, 80, 12, 40, 66},                  // large
        {30.5f, 20.5f, 31.5f, 20.5f, 31, 21.5f},  // rounding on the halves
        {30, 20, 30.2f, 20.1f, 30.1f, 20.3f},     // within one pixel
        {20, 10, 30, inf, 25, 18},
        {20, 10, nan, 12, 25, 18},
        {20, 10, inf, -inf, 25, 18},  // infinities of both signs in one corner
    };
    for (const auto& c : xy) {
        SCOPED_TRACE(::testing::Message() << c[0] << "," << c[1] << " " << c[2] << ","
                                          << c[3] << " " << c[4] << "," << c[5]);
        Triangle tri = {{c[0], c[1], 0.9f, c[2], c[3], 0.3f, c[4], c[5], 0.6f},
                        {-0.3f, 0.2f, 0.45f, 1.4f, 0.6f, 0.1f, 0.55f, 1.2f, -0.1f},
                        {0, 0, 0.75f, 0.05f, 0.9f, 1.1f}};
        ExpectSameBothWays(tri);
    }
    Triangle badLight = {{20, 10, 0.9f, 30, 12, 0.3f, 25, 18, 0.6f},
                         {0.2f, nan, 0.4f, 0.5f, 0.5f, 0.5f, 0.1f, 0.2f, 0.3f},
                         {0, 0, 0.75f, 0.05f, 0.9f, 1.1f}};
    ExpectSameBothWays(badLight);
    // Lights at the top of the float range are finite, for the lanes too.
    const float big = std::numeric_limits<float>::max();
    Triangle bigLight = {{20, 10, 0.9f, 30, 12, 0.3f, 25, 18, 0.6f},
                         {big, big, big, big, big, big, big, big, big},
                         {0, 0, 0.75f, 0.05f, 0.9f, 1.1f}};
    ExpectSameBothWays(bigLight);
}

// Random triangles of every size and place, small ones most.
TEST(TriangleLanes, RandomTrianglesAreSetUpAsOneByOne) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int n = 0; n < 300; ++n) {
        SCOPED_TRACE(n);
        const float size = n % 3 == 0 ? 70.0f : n % 3 == 1 ? 20.0f : 6.0f;
        const float cx = -10 + 116 * unit(rng), cy = -10 + 100 * unit(rng);
        Triangle tri;
        for (int k = 0; k < 3; ++k) {
            tri.positions[3 * k] = cx + size * (unit(rng) - 0.5f);
            tri.positions[3 * k + 1] = cy + size * (unit(rng) - 0.5f);
            tri.positions[3 * k + 2] = 0.05f + unit(rng);
            for (int c = 0; c < 3; ++c) tri.lights[3 * k + c] = 1.6f * unit(rng) - 0.3f;
            tri.uv[2 * k] = 2 * unit(rng) - 0.5f;
            tri.uv[2 * k + 1] = 2 * unit(rng) - 0.5f;
        }
        ExpectSameBothWays(tri);
        if (HasFailure()) break;
    }
}

}  // namespace
