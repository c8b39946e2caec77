// Textured polygons: perspective against an independent warp, the 16-pixel
// blocks, the affine switch, texel addressing, shade tables and the
// textured Gouraud fill.
#include "render/textureinterpolator.h"

#include <climits>
#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "render/rastertestutil_test.h"
#include "render/shadetables.h"
#include "render/spanfills_internal.h"
#include "render/texturelanes_internal.h"
#include "testutil/testutil.h"

namespace {

using rastertest::Attach;
using rastertest::Canvas;

// A texture whose 32-bit texels hold their own column in red and row in
// green, or (|plain|) the column as the whole value.
Canvas<std::uint32_t> CoordinateTexture(int w, int h, bool plain = false) {
    Canvas<std::uint32_t> t(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            t.At(x, y) = plain ? static_cast<std::uint32_t>(x)
                               : static_cast<std::uint32_t>((x << 16) | (y << 8));
        }
    }
    return t;
}

// Positions (x, y, z) and quarter-scaled texture coordinates of a polygon.
struct TexturedPolygon {
    std::vector<float> positions, texCoords;
    std::vector<std::uint32_t> indices;
    void Add(float x, float y, float z, float u, float v) {
        positions.insert(positions.end(), {x, y, z});
        texCoords.insert(texCoords.end(), {u * 0.25f, v * 0.25f});
        indices.push_back(static_cast<std::uint32_t>(indices.size()));
    }
    void Draw(TDraskTextureInterpolator& it) const {
        it.DrawTexturedFan(positions.data(), texCoords.data(), indices.data(), nullptr,
                           static_cast<std::uint32_t>(indices.size()));
    }
};

TEST(TextureFillTest, PerspectiveQuadMatchesAnIndependentWarp) {
    // The quad and OpenCV's nearest-texel warp of it: makefixtures.py.
    std::ifstream in(testutil::SourcePath("render/testdata/raster/warpedquad.txt"));
    TexturedPolygon quad;
    for (float x, y, z, u, v; in >> x >> y >> z >> u >> v;) quad.Add(x, y, z, u, v);
    ASSERT_EQ(quad.indices.size(), 4u);
    const std::string warp = testutil::ReadFileBytes(
        testutil::SourcePath("render/testdata/raster/warpedquad.bin"));
    ASSERT_EQ(warp.size(), 80u * 80u * 2u);

    Canvas<std::uint32_t> texture = CoordinateTexture(64, 64);
    Canvas<std::uint32_t> screen(80, 80, 0xFFFFFFFFu);
    auto depth = rastertest::DepthBuffer(80, 80);
    TDraskTextureInterpolator it;
    ASSERT_TRUE(it.SetInterpolatorTexture(&texture.info));
    Attach(it, screen, depth.data());
    quad.Draw(it);

    int both = 0, close = 0, onlyOne = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 80; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * 80 + x) * 2;
            const int refColumn = static_cast<std::uint8_t>(warp[at]);
            const int refRow = static_cast<std::uint8_t>(warp[at + 1]);
            const std::uint32_t p = screen.At(x, y);
            const bool ours = p != 0xFFFFFFFFu, theirs = refColumn != 255;
            if (ours != theirs) {
                ++onlyOne;
                continue;
            }
            if (!ours) continue;
            ++both;
            const int column = static_cast<int>(p >> 16),
                      row = static_cast<int>((p >> 8) & 0xFF);
            close += std::abs(column - refColumn) <= 1 && std::abs(row - refRow) <= 1;
        }
    }
    EXPECT_GT(both, 1500);
    EXPECT_GE(close, 0.99 * both) << close << " of " << both;
    // Coverage differs at most along the outline.
    EXPECT_LT(onlyOne, 150);
}

// Row 10 spans 35 pixels from x = 2 to 37, u running from 0 to 1 over a
// 1024-wide texture of plain columns.
class BlockTest : public ::testing::Test {
  protected:
    BlockTest() : texture(CoordinateTexture(1024, 1, true)), screen(48, 16) {
        EXPECT_TRUE(it.SetInterpolatorTexture(&texture.info));
        Attach(it, screen);
    }
    void DrawRow(float zLeft, float zRight) {
        // One triangle whose tall left side keeps row 10 whole: depth and u
        // vary along x only.
        TexturedPolygon tri;
        tri.Add(2, 0, zLeft, 0, 0);
        tri.Add(37, 0, zRight, 1, 0);
        tri.Add(2, 1000, zLeft, 0, 0);
        tri.Draw(it);
    }
    Canvas<std::uint32_t> texture;
    Canvas<std::uint32_t> screen;
    TDraskTextureInterpolator it;
};

TEST_F(BlockTest, ThirtyFivePixelSpanIsDrawnInBlocksOfSixteenSixteenAndThree) {
    const double zl = 1.0, zr = 0.4;
    DrawRow(static_cast<float>(zl), static_cast<float>(zr));
    // The exact texel column at pixel k, from the plane's linear z and u z.
    auto exact = [&](double k) {
        const double t = (k + 0.5) / 35;
        const double z = zl + (zr - zl) * t, uz = 1023 * zr * t;
        return uz / z;
    };
    // Blocks start exactly on the projection and step by the slope measured
    // over 16 pixels, the short last block too.
    auto blocked = [&](int k) {
        const int b = k / 16 * 16;
        return exact(b) + (k - b) * (exact(b + 16) - exact(b)) / 16;
    };
    for (int k = 0; k < 35; ++k) {
        const int got = static_cast<int>(screen.At(2 + k, 10));
        const int expected = static_cast<int>(std::lround(blocked(k))) & 1023;
        EXPECT_LE(std::abs(got - expected), 1) << "pixel " << k;
    }
    // A last block stepped over its own 3 pixels would land far elsewhere.
    const double ownSlope = exact(32) + 2 * (exact(35) - exact(32)) / 3;
    EXPECT_GT(std::abs(blocked(34) - ownSlope), 50.0);
    EXPECT_EQ(screen.At(37, 10), 0u);
}

TEST_F(BlockTest, ConstantDepthRowStepsExactlyLinearly) {
    DrawRow(0.5f, 0.5f);
    for (int k = 0; k < 35; ++k) {
        const double expected = 1023.0 * (k + 0.5) / 35;
        EXPECT_LE(std::abs(static_cast<double>(screen.At(2 + k, 10)) - expected), 0.51)
            << "pixel " << k;
    }
}

TEST(TextureFillTest, SmallPolygonsAreDrawnAffine) {
    Canvas<std::uint32_t> texture = CoordinateTexture(64, 64);
    struct Case {
        float width;
        bool affine;
    };
    for (const Case& cs : {Case{10, true}, Case{16, false}}) {
        // The same triangle with perspective correction on and off.
        Canvas<std::uint32_t> on(40, 40), off(40, 40);
        for (auto* c : {&on, &off}) {
            TDraskTextureInterpolator it;
            it.SetInterpolatorTexture(&texture.info);
            Attach(it, *c);
            it.perspectiveCorrection = c == &on ? 1 : 0;
            TexturedPolygon tri;
            tri.Add(5, 5, 1.0f, 0, 0);
            tri.Add(5 + cs.width, 5, 0.2f, 1, 0);
            tri.Add(5, 17, 0.5f, 0, 1);
            tri.Draw(it);
            // The switch lasts for one polygon only.
            EXPECT_EQ(it.perspectiveCorrection, c == &on ? 1 : 0);
        }
        EXPECT_EQ(on.pixels == off.pixels, cs.affine) << "width " << cs.width;
    }
}

TEST(TextureFillTest, CoordinateOneReachesTheLastColumnAndBeyondWraps) {
    Canvas<std::uint32_t> texture = CoordinateTexture(8, 8);
    Canvas<std::uint32_t> screen(20, 4);
    TDraskTextureInterpolator it;
    it.SetInterpolatorTexture(&texture.info);
    Attach(it, screen);
    it.perspectiveCorrection = 0;
    // The column at pixel x is x / 2 + 0.1: pixel 14 sits on coordinate 1.0
    // (column 7), pixel 15 rounds to column 8, which wraps.
    TexturedPolygon quad;
    quad.Add(0, 0, 0.5f, -0.15f / 7, 0);
    quad.Add(16, 0, 0.5f, 7.85f / 7, 0);
    quad.Add(16, 4, 0.5f, 7.85f / 7, 0);
    quad.Add(0, 4, 0.5f, -0.15f / 7, 0);
    quad.Draw(it);
    std::vector<int> columns;
    for (int x = 0; x < 16; ++x)
        columns.push_back(static_cast<int>(screen.At(x, 1) >> 16));
    EXPECT_EQ(columns,
              (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0}));
}

TEST(TextureFillTest, NonPowerOfTwoTexturesAreRefused) {
    Canvas<std::uint32_t> bad(100, 64), good(128, 64);
    TDraskTextureInterpolator it;
    EXPECT_FALSE(it.SetInterpolatorTexture(&bad.info));
    EXPECT_EQ(it.texture, nullptr);
    EXPECT_TRUE(it.SetInterpolatorTexture(&good.info));
    EXPECT_EQ(it.textureXMask, 127u);
    EXPECT_EQ(it.textureYMask, 63u);
    EXPECT_EQ(it.textureXScale, 127.0f);
    TDraskGouraudInterpolator g;
    EXPECT_FALSE(g.SetGouraudTexture(&bad.info));
    EXPECT_TRUE(g.SetGouraudTexture(&good.info));
    EXPECT_EQ(g.textureXShift, 7u);
    EXPECT_EQ(g.textureYShift, 6u);
}

// Fills an 8 x 8 square of |screen| through |texture| (one texel value)
// under constant light channels |r|, |g|, |b|.
template <class Tex, class Out>
void DrawLitSquare(Canvas<Tex>& texture, Canvas<Out>& screen, float r, float g, float b) {
    TDraskLitTextureInterpolator it;
    it.SetInterpolatorTexture(&texture.info);
    Attach(it, screen);
    const float positions[] = {0, 0, 0.5f, 8, 0, 0.5f, 8, 8, 0.5f, 0, 8, 0.5f};
    const float lights[] = {r, g, b, r, g, b, r, g, b, r, g, b};
    const float uv[] = {0, 0, 0.25f, 0, 0.25f, 0.25f, 0, 0.25f};
    const std::uint32_t indices[] = {0, 1, 2, 3};
    it.DrawLitTexturedFan(positions, lights, uv, indices, nullptr, 4);
}

std::uint32_t LitPixel32(std::uint32_t texel, float light) {
    Canvas<std::uint32_t> texture(4, 4, texel);
    Canvas<std::uint32_t> screen(8, 8);
    DrawLitSquare(texture, screen, light, light, light);
    return screen.At(4, 4);
}

TEST(TextureFillTest, ShadeTablesKeepDarkenAndSaturate) {
    EXPECT_EQ(LitPixel32(0x00F8F8F8, 0.5f), 0x00F8F8F8u);
    EXPECT_EQ(LitPixel32(0x00F8F8F8, 255.5f / 256), 0x00FFFFFFu);
    EXPECT_EQ(LitPixel32(0x00F80000, 0.25f), 0x007C0000u);
    EXPECT_EQ(LitPixel32(0x00808080, 0.0f), 0u);
    // Lights outside [0, 1) are clamped to the tables' last and first columns.
    EXPECT_EQ(LitPixel32(0x00F8F8F8, 3.0f), 0x00FFFFFFu);
    EXPECT_EQ(LitPixel32(0x00F8F8F8, -2.0f), 0u);
}

// A lit or unlit, perspective-correct, depth-tested face over a 32-bit
// output whose depth buffer already holds a nearer stripe pattern, drawn
// eight pixels at a time and one by one: both give the same pixels and
// depths, in 128-bit lanes and in the widest the processor has. The lights
// run below 0, through the tables' bend at 0.5 and above 1. The faces: a large one inside
// the output, one whose spans end at the output's last column (no room for masked lanes
// there), and a thin sliver of spans a few pixels wide.
struct WideSpanCase {
    const char* name;
    bool lit;
    float positions[12];
    int minDrawn;
    friend void PrintTo(const WideSpanCase& c, std::ostream* os) { *os << c.name; }
};

class WideSpans : public ::testing::TestWithParam<WideSpanCase> {};

void ExpectWideSpansAlike(const WideSpanCase& face, bool bottomUpTexture);

// Each face from a texture stored top row first and from one stored rows
// upwards in memory (a negative row step).
TEST_P(WideSpans, AreTheSameEightAtATimeAndOneByOne) {
    for (const bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up texture" : "top-down texture");
        ExpectWideSpansAlike(GetParam(), bottomUp);
        if (HasFatalFailure()) return;
    }
}

void ExpectWideSpansAlike(const WideSpanCase& face, bool bottomUpTexture) {
    Canvas<std::uint32_t> texture(64, 32, 0, !bottomUpTexture);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            texture.At(x, y) = static_cast<std::uint32_t>((x * 4) << 16 | (y * 8) << 8 |
                                                          ((x ^ y) * 4 & 0xFF));
    enum Way { kWidest, kNarrow, kOneByOne };
    auto draw = [&texture, &face](Way way, Canvas<std::uint32_t>& screen,
                                  std::vector<std::int32_t>& depth) {
        drask::scalarTextureSpans = way == kOneByOne;
        drask::narrowTextureSpans = way == kNarrow;
        const float lights[] = {-0.3f, 0.2f, 0.45f, 1.4f,  0.6f,  0.1f,
                                0.55f, 1.2f, -0.1f, 0.25f, 0.51f, 0.9f};
        const float uv[] = {0, 0, 0.75f, 0.05f, 0.9f, 1.1f, -0.2f, 0.8f};
        const std::uint32_t indices[] = {0, 1, 2, 3};
        if (face.lit) {
            TDraskLitTextureInterpolator it;
            it.SetInterpolatorTexture(&texture.info);
            Attach(it, screen, depth.data());
            it.DrawLitTexturedFan(face.positions, lights, uv, indices, nullptr, 4);
        } else {
            TDraskTextureInterpolator it;
            it.SetInterpolatorTexture(&texture.info);
            Attach(it, screen, depth.data());
            it.DrawTexturedFan(face.positions, uv, indices, nullptr, 4);
        }
        drask::scalarTextureSpans = false;
        drask::narrowTextureSpans = false;
    };
    auto stripes = [] {
        auto depth = rastertest::DepthBuffer(128, 100);
        for (std::size_t k = 0; k < depth.size(); ++k)
            if ((k / 5) % 3 == 0) depth[k] = 0x7FFFFFFF;
        return depth;
    };
    Canvas<std::uint32_t> single(128, 100, 0x123456u);
    auto singleDepth = stripes();
    draw(kOneByOne, single, singleDepth);
    for (Way way : {kWidest, kNarrow}) {
        SCOPED_TRACE(way == kWidest ? "widest lanes" : "128-bit lanes");
        Canvas<std::uint32_t> wide(128, 100, 0x123456u);
        auto wideDepth = stripes();
        draw(way, wide, wideDepth);
        int drawn = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 128; ++x) {
                ASSERT_EQ(wide.At(x, y), single.At(x, y)) << x << ", " << y;
                drawn += wide.At(x, y) != 0x123456u;
            }
        }
        EXPECT_EQ(wideDepth, singleDepth);
        EXPECT_GT(drawn, face.minDrawn);
    }
}

const WideSpanCase kWideSpanCases[] = {
    {"LitInside", true, {3, 2, 0.9f, 117, 9, 0.2f, 101, 93, 0.05f, 6, 70, 0.6f}, 3000},
    {"UnlitInside", false, {3, 2, 0.9f, 117, 9, 0.2f, 101, 93, 0.05f, 6, 70, 0.6f}, 3000},
    {"LitToTheLastColumn",
     true,
     {40, 1, 0.7f, 140, 4, 0.1f, 135, 96, 0.08f, 50, 90, 0.5f},
     2500},
    {"UnlitToTheLastColumn",
     false,
     {40, 1, 0.7f, 140, 4, 0.1f, 135, 96, 0.08f, 50, 90, 0.5f},
     2500},
    {"LitSliver", true, {10, 3, 0.9f, 17, 5, 0.3f, 120, 97, 0.05f, 112, 95, 0.6f}, 150},
    // Under 16 pixels across and down: drawn affine.
    {"LitSmallAffine",
     true,
     {20, 30, 0.9f, 33, 31, 0.5f, 34, 43, 0.2f, 19, 41, 0.6f},
     100},
    {"UnlitSmallAffine",
     false,
     {20, 30, 0.9f, 33, 31, 0.5f, 34, 43, 0.2f, 19, 41, 0.6f},
     100},
    {"LitSmallAffineAtTheLastColumn",
     true,
     {116, 50, 0.9f, 131, 52, 0.5f, 130, 63, 0.2f, 115, 61, 0.6f},
     80},
};

INSTANTIATE_TEST_SUITE_P(Faces, WideSpans, ::testing::ValuesIn(kWideSpanCases),
                         [](const auto& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

#if defined(DRASK_AVX2_TEXTURE_SPANS)
__attribute__((target("avx2"))) void LitPixelsInLanes(const std::uint32_t* texels,
                                                      const std::uint32_t* red,
                                                      const std::uint32_t* green,
                                                      const std::uint32_t* blue,
                                                      std::uint32_t* out) {
    const auto* t = reinterpret_cast<const __m256i*>(texels);
    const auto* r = reinterpret_cast<const __m256i*>(red);
    const auto* g = reinterpret_cast<const __m256i*>(green);
    const auto* b = reinterpret_cast<const __m256i*>(blue);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out),
        drask::TexAvx2LitPixels(_mm256_loadu_si256(t), _mm256_loadu_si256(r),
                                _mm256_loadu_si256(g), _mm256_loadu_si256(b)));
}

// The lit pixels of the AVX2 lanes are the 32-bit shade tables' values for
// every five-bit channel under every light column, and under lights below
// 0 and above 1.
TEST(TextureFillTest, LitPixelsInLanesAreTheShadeTables) {
    if (!drask::TexAvx2Available()) GTEST_SKIP() << "no AVX2";
    std::vector<std::int32_t> lights;
    for (std::int32_t column = -3; column < 260; ++column)
        for (std::int32_t low : {0, 1, 0x1000, 0x1FFF})
            lights.push_back(column * 8192 + low);
    for (std::int32_t far : {INT32_MIN, -0x40000000, 0x3FFFFFFF, INT32_MAX})
        lights.push_back(far);
    DraskBuildShadeTables(false);
    const TDraskShadeTables& tables = DraskShadeTables;
    std::uint32_t checked = 0;
    for (std::size_t k = 0; k < lights.size(); ++k) {
        for (std::uint32_t channel = 0; channel < 32; ++channel) {
            // Eight texels with the channel in red, green and blue under
            // three different lights each, the low bits and the top byte set.
            alignas(32) std::uint32_t texels[8], red[8], green[8], blue[8], out[8];
            for (std::uint32_t lane = 0; lane < 8; ++lane) {
                const std::uint32_t other = (channel * 7 + lane * 5) & 31;
                texels[lane] = 0xA5000000u | (lane & 1 ? channel : other) << 19 |
                               (lane & 2 ? channel : other) << 11 |
                               (lane & 4 ? channel : other) << 3 |
                               (lane * 0x010101u & 0x070707u);
                red[lane] =
                    static_cast<std::uint32_t>(lights[(k + lane) % lights.size()]);
                green[lane] =
                    static_cast<std::uint32_t>(lights[(k + 3 * lane) % lights.size()]);
                blue[lane] =
                    static_cast<std::uint32_t>(lights[(k + 5 * lane) % lights.size()]);
            }
            LitPixelsInLanes(texels, red, green, blue, out);
            for (std::uint32_t lane = 0; lane < 8; ++lane) {
                const std::uint32_t t = texels[lane];
                const std::uint32_t expected =
                    tables.t32r[((t >> 19) & 31) * 256 + DraskLightColumn(red[lane])] |
                    tables.t32g[((t >> 11) & 31) * 256 + DraskLightColumn(green[lane])] |
                    tables.t32b[((t >> 3) & 31) * 256 + DraskLightColumn(blue[lane])];
                ASSERT_EQ(out[lane], expected) << std::hex << t << " " << red[lane] << " "
                                               << green[lane] << " " << blue[lane];
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 250000u);
}
#endif

TEST(TextureFillTest, LitSixteenBitOutputDithersTheLightColumn) {
    Canvas<std::uint32_t> texture(4, 4, 0x00F8F8F8);
    Canvas<std::uint16_t> screen(8, 8);
    DrawLitSquare(texture, screen, 0.25f, 0.25f, 0.25f);
    // Light 0.25 is column 16 or 17 by the dither: 31 * 16 >> 5 = 15 or 16.
    double sum = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int red = screen.At(x, y) >> 10;
            EXPECT_TRUE(red == 15 || red == 16) << red;
            EXPECT_EQ(screen.At(x, y) & 31, red);
            sum += red;
        }
    }
    EXPECT_NEAR(sum / 16, 15.5, 0.1);
}

TEST(TextureFillTest, LitEightBitTextureScalesTheLightByIntensity) {
    Canvas<std::uint8_t> texture(4, 4, 128);
    Canvas<std::uint32_t> screen(8, 8);
    DrawLitSquare(texture, screen, 0.999f, 0.5f, 0.25f);
    // Intensity (128 >> 2) * 4 + 1 = 129 of 256 scales each light byte.
    EXPECT_EQ(screen.At(3, 3),
              ((255u * 129 >> 8) << 16) | ((128u * 129 >> 8) << 8) | (64u * 129 >> 8));
}

TEST(TextureFillTest, SixteenBitShadeTablesFollowTheLayout) {
    DraskBuildShadeTables(false);
    const std::uint32_t before = DraskShadeTables.t16g[31 * 64 + 32];
    EXPECT_EQ(before, 31u << 5);
    const TDraskChannelLayout l565 = DraskMakeChannelLayout(5, 6, 5);
    DraskBuildShadeTables(false, l565);  // not asked to rebuild
    EXPECT_EQ(DraskShadeTables.t16g[31 * 64 + 32], before);
    TDraskLitTextureInterpolator it;
    it.output.channelLayout = l565;
    it.SelectSpanRoutine();
    EXPECT_EQ(DraskShadeTables.t16g[31 * 64 + 32], 31u << 6);
    EXPECT_EQ(DraskShadeTables.t16r[31 * 64 + 32], 31u << 11);
    it.output.channelLayout = kDraskLayout555;
    it.SelectSpanRoutine();
    EXPECT_EQ(DraskShadeTables.t16g[31 * 64 + 32], before);
}

TEST(TextureFillTest, EightBitTextureBlendsTheLastColumnWithItself) {
    // 2 x 1 texture: column 0 dark, column 1 bright. Sampling at the last
    // column must not mix in column 0.
    Canvas<std::uint8_t> texture(2, 1);
    texture.At(0, 0) = 0;
    texture.At(1, 0) = 252;
    Canvas<std::uint32_t> screen(8, 8);
    TDraskTextureInterpolator it;
    it.SetInterpolatorTexture(&texture.info);
    Attach(it, screen);
    it.perspectiveCorrection = 0;
    it.colour = 0x00FFFFFF;
    // Column 1 with a fraction of 3/4 everywhere (width - 1 is 1).
    TexturedPolygon quad;
    const float u = 1.75f;
    for (auto [x, y] :
         {std::pair{0.0f, 0.0f}, {8.0f, 0.0f}, {8.0f, 8.0f}, {0.0f, 8.0f}}) {
        quad.Add(x, y, 0.5f, u, 0);
    }
    quad.Draw(it);
    // Intensity 252 of 256 (no neighbour past the edge) over black.
    EXPECT_EQ(screen.At(3, 3), 0x00FBFBFBu);
}

TEST(TextureFillTest, SixteenBitTexelsAreWidenedAndThirtyTwoBitOnesPacked) {
    Canvas<std::uint16_t> tex16(4, 4, (31 << 10) | (16 << 5) | 1);
    Canvas<std::uint32_t> tex32(4, 4, 0x00F88008);
    Canvas<std::uint32_t> out32(8, 8);
    Canvas<std::uint16_t> out16(8, 8);
    TDraskTextureInterpolator it;
    TexturedPolygon quad;
    for (auto [x, y] :
         {std::pair{0.0f, 0.0f}, {8.0f, 0.0f}, {8.0f, 8.0f}, {0.0f, 8.0f}}) {
        quad.Add(x, y, 0.5f, x / 8, y / 8);
    }
    it.SetInterpolatorTexture(&tex16.info);
    Attach(it, out32);
    quad.Draw(it);
    EXPECT_EQ(out32.At(2, 2), 0x00F88008u);
    it.SetInterpolatorTexture(&tex32.info);
    Attach(it, out16);
    quad.Draw(it);
    EXPECT_EQ(out16.At(2, 2), (31 << 10) | (16 << 5) | 1);
}

TEST(TextureFillTest, TexturedGouraudAddressesWithAPeriodOfSixteen) {
    Canvas<std::uint32_t> texture = CoordinateTexture(16, 16);
    Canvas<std::uint32_t> screen(32, 4);
    TDraskLitTextureInterpolator lit;
    lit.SelectSpanRoutine();  // the shade tables
    TDraskGouraudInterpolator g;
    ASSERT_TRUE(g.SetGouraudTexture(&texture.info));
    Attach(g, screen);
    // u from 0 to 32 over 32 pixels: two repeats; light 0.5 keeps the texel.
    const float positions[] = {0, 0, 0.5f, 32, 0, 0.5f, 32, 4, 0.5f, 0, 4, 0.5f};
    const float attributes[] = {0, 0, 0.5f, 32, 0, 0.5f, 32, 0, 0.5f, 0, 0, 0.5f};
    const std::uint32_t indices[] = {0, 1, 2, 3};
    g.DrawShadedPolygon(positions, attributes, indices, 4);
    // Column = floor(u) per 16.0 period, scaled by the texture's 16 columns.
    for (int x = 0; x < 32; ++x) {
        const std::uint32_t column = static_cast<std::uint32_t>(x) % 16;
        // Channels go through the five-bit shade tables: column 8 -> 8 & ~7.
        EXPECT_EQ(screen.At(x, 1) >> 16, column & ~7u) << x;
    }
}

}  // namespace
