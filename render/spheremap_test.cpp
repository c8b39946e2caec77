// The lit sphere (its rules and a golden image), the tinted sphere-map fill,
// the sphere-map line drawer and the 32-bit textured fill.
#include "render/spheremap.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "render/rastertestutil_test.h"
#include "render/shadetables.h"
#include "testutil/testutil.h"

namespace {

using rastertest::Canvas;

// Checks the sphere picture, its tinting and the plain textured fill on small in-memory canvases.
// RenderSphere supplies the picture for the rim and golden tests, and SphereMapFixture draws one
// square from a picture of a single grey, so that an expected pixel follows from tint, depth and
// blend without regard to the texel position. The golden image and many of the expected values are
// compared exactly, so a change of rounding in the integer arithmetic shows up here.
TEST(LitSphereTest, SpecularTableAndDirections) {
    TDraskSphereLight light;
    TDraskLitSphere::BuildSpecularTable(light, 10, 0.4f);
    EXPECT_EQ(light.specularTable[256], 102);
    EXPECT_EQ(light.specularTable[0], 0);
    // Schlick's form rises steeply near 1.
    EXPECT_LT(light.specularTable[128], 10);
    float d[3];
    SphereDirection(0, 1, 0, d);
    EXPECT_FLOAT_EQ(d[0], 0);
    EXPECT_FLOAT_EQ(d[1], 1);
    EXPECT_FLOAT_EQ(d[2], 0);
    SphereDirection(-0.4f, -0.1f, 0, d);
    EXPECT_GT(d[2], 0);
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0, 1e-6);
    SphereDirection(-0.4f, -0.1f, -1, d);
    EXPECT_LT(d[2], 0);

    TDraskLitSphere sphere;
    ASSERT_EQ(sphere.lights.size(), 4u);
    EXPECT_EQ(sphere.lights[1].packedColour, 0x040409u);
    EXPECT_EQ(sphere.lights[3].fixedDirection[1], 1024);
    ASSERT_TRUE(sphere.BuildSqrtTable());
    EXPECT_EQ(sphere.sqrtTable[0], 1024);
    EXPECT_EQ(sphere.sqrtTable[1023], 32);
}

// The picture as the renderer makes it: 256 x 256, diameter 258.
Canvas<std::uint32_t> RenderSphere(std::uint32_t background) {
    // The radius of 129 makes a box from -1 to 257, so the sphere is clipped by one pixel on each
    // side.
    Canvas<std::uint32_t> c(256, 256, background);
    TDraskLitSphere sphere;
    sphere.diameter = 258;
    sphere.Render(c.info, 128, 128);
    return c;
}

TEST(LitSphereTest, PictureRulesAtTheRimCornersAndChannels) {
    // The same sphere over black and over white shows how much background a pixel lets through:
    // the difference of the two results is 255 times that share.
    const Canvas<std::uint32_t> black = RenderSphere(0), white = RenderSphere(0x00FFFFFF);
    auto channels = [](std::uint32_t p) {
        return std::array<int, 3>{int(p >> 16) & 255, int(p >> 8) & 255, int(p) & 255};
    };
    // The corners lie outside the sphere and keep their value.
    for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}}) {
        EXPECT_EQ(const_cast<Canvas<std::uint32_t>&>(black).At(x, y), 0u);
        EXPECT_EQ(const_cast<Canvas<std::uint32_t>&>(white).At(x, y), 0x00FFFFFFu);
    }
    // r = 129: 10-bit normals step 0x40000 / 129 per pixel; the rim starts
    // at the squared radius 1016062.
    const std::int64_t step = 0x40000 / 129, edge = 1016062;
    int inside = 0, rim = 0;
    std::int64_t widest = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Repeats Render's coordinates, with y pointing up, so that the branches below sort
            // the pixels as Render does.
            const std::int64_t nx = ((x - 128) * step) >> 8, ny = ((128 - y) * step) >> 8;
            const std::int64_t s = nx * nx + ny * ny;
            const std::uint32_t pb = black.pixels[y * 256 + x],
                                pw = white.pixels[y * 256 + x];
            if (s >= (1 << 20)) {
                ASSERT_EQ(pb, 0u) << x << ", " << y;
                continue;
            }
            for (int c : channels(pb)) ASSERT_LE(c, 248);
            if (s <= edge) {
                // Wholly the sphere: the same on both backgrounds, top byte set.
                ASSERT_EQ(pb, pw) << x << ", " << y;
                ASSERT_EQ(pb >> 24, 0xFFu);
                ++inside;
                continue;
            }
            // The rim keeps (a + 1) / 256 of the old pixel, a = (s - edge) >> 8;
            // just below 2^20 a reaches 127, an even blend.
            const std::int64_t a = (s - edge) >> 8;
            widest = std::max(widest, a);
            const auto b = channels(pb), w = channels(pw);
            for (int c = 0; c < 3; ++c) {
                // The tolerance covers channel rounding and the start of the rim: at a = 0 Render
                // stores the sphere unmixed, so the difference is 0 where the formula says 0.996.
                ASSERT_NEAR(w[c] - b[c], 255.0 * (a + 1) / 256, 1.0) << x << ", " << y;
            }
            ++rim;
        }
    }
    // The largest s inside the sphere is 2^20 - 1, and 32513 >> 8 is 127. The counts below make
    // sure that both kinds of pixel were met at all.
    EXPECT_EQ((((1 << 20) - 1) - edge) >> 8, 127);
    EXPECT_GT(inside, 40000);
    EXPECT_GT(rim, 500);
    EXPECT_GE(widest, 120);
}

TEST(LitSphereTest, ReflectionsPastTheSpecularTableReadItsLastEntry) {
    // A light from below and behind: its reflection index runs past 256.
    TDraskLitSphere sphere;
    TDraskSphereLight light;
    light.fixedDirection[0] = 0;
    light.fixedDirection[1] = 1024;
    // A z of -1024 makes the reflection index ((d * nz * 2) >> 10) + 256, so wherever dot is
    // positive it is at least 256 and depends on the cap.
    light.fixedDirection[2] = -1024;
    std::fill(std::begin(light.specularTable), std::end(light.specularTable), 0);
    // With the light's colour left at 0 and the other entries 0, a pixel of 200 in the three
    // channels, 0xC8C8C8, can come from this entry alone.
    light.specularTable[256] = 200;
    sphere.lights = std::vector<TDraskSphereLight>{light};
    Canvas<std::uint32_t> c(64, 64);
    sphere.diameter = 64;
    sphere.Render(c.info, 32, 32);
    int saturated = 0;
    for (std::uint32_t p : c.pixels) saturated += (p & 0xFFFFFF) == 0xC8C8C8;
    EXPECT_GT(saturated, 0);
}

// Reads an 8-bit RGB PNG; empty when it cannot.
std::vector<std::uint8_t> ReadRgbPng(const std::string& path, std::uint32_t& w,
                                     std::uint32_t& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    // Set after the read has succeeded, so on failure the caller's zeros remain and its size
    // checks fail.
    w = image.width;
    h = image.height;
    return rgb;
}

TEST(LitSphereTest, PictureMatchesTheGoldenImage) {
    const Canvas<std::uint32_t> picture = RenderSphere(0);
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t p : picture.pixels) {
        rgb.insert(rgb.end(),
                   {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                    static_cast<std::uint8_t>(p)});
    }
    const std::string golden =
        testutil::SourcePath("render/testdata/raster/litsphere.png");
    // With this variable set, the current picture replaces the golden file before the comparison,
    // which then checks no more than the PNG round trip.
    if (std::getenv("MODEVA_UPDATE_GOLDEN")) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 256;
        image.height = 256;
        image.format = PNG_FORMAT_RGB;
        ASSERT_TRUE(
            png_image_write_to_file(&image, golden.c_str(), 0, rgb.data(), 0, nullptr));
    }
    std::uint32_t w = 0, h = 0;
    const std::vector<std::uint8_t> expected = ReadRgbPng(golden, w, h);
    // The size checks come before the loop, which indexes expected by the size of rgb.
    ASSERT_EQ(w, 256u);
    ASSERT_EQ(h, 256u);
    int different = 0;
    for (std::size_t k = 0; k < rgb.size(); ++k) different += rgb[k] != expected[k];
    EXPECT_EQ(different, 0);
}

// A picture of one grey value and a 32-bit output with a sphere-mapped square.
struct SphereMapFixture {
    Canvas<std::uint32_t> picture;
    TDraskSphereMapInterpolator it;
    explicit SphereMapFixture(std::uint32_t grey, int size = 256)
        : picture(size, size, grey * 0x010101u) {
        // picture is declared before the interpolator, so the canvas outlives the object that is
        // given its address.
        it.SetInterpolatorTexture(&picture.info);
        // With the constructor's default of 1, FillEdgePair would go to the base fill and bypass
        // the tint.
        it.perspectiveCorrection = 0;
    }
    template <class Pixel>
    void Draw(Canvas<Pixel>& out, std::int32_t* depth = nullptr) {
        it.output = out.info;
        it.clipRight = out.width;
        it.clipBottom = out.height;
        it.depthBuffer = depth;
        // A square of 8 by 8 pixels at depth 0.5 that takes the first quarter of the picture in u
        // and v.
        const float positions[] = {0, 0, 0.5f, 8, 0, 0.5f, 8, 8, 0.5f, 0, 8, 0.5f};
        const float uv[] = {0, 0, 0.25f, 0, 0.25f, 0.25f, 0, 0.25f};
        const std::uint32_t indices[] = {0, 1, 2, 3};
        it.DrawTexturedFan(positions, uv, indices, nullptr, 4);
    }
};

TEST(SphereMapTest, TintLevelsPickTheShadeTableRows) {
    TDraskTintLevels t;
    EXPECT_EQ(t.tintLevel[0], 7936u);
    EXPECT_EQ(t.tintLevel[1], 4096u);
    EXPECT_EQ(t.tintLevel[2], 6400u);
    EXPECT_EQ(t.tintLevel16[0], 1984u);
    // The last colour covers both clamps and the rounding down: -1 gives level 0, 2 gives 31, and
    // 0.1 gives 25 >> 3 = 3.
    const float one[] = {1, 1, 1}, half[] = {0.5f, 0.5f, 0.5f}, odd[] = {-1, 2, 0.1f};
    t.SetTint(one);
    for (std::uint32_t l : t.tintLevel) EXPECT_EQ(l, 31u * 256);
    t.SetTint(half);
    for (std::uint32_t l : t.tintLevel) EXPECT_EQ(l, 16u * 256);
    for (std::uint32_t l : t.tintLevel16) EXPECT_EQ(l, 16u * 64);
    t.SetTint(odd);
    EXPECT_EQ(t.tintLevel[0], 0u);
    EXPECT_EQ(t.tintLevel[1], 31u * 256);
    EXPECT_EQ(t.tintLevel[2], 3u * 256);
    t.SetTint(nullptr);
    EXPECT_EQ(t.tintLevel[2], 3u * 256);
}

TEST(SphereMapTest, TintedFillLooksThePictureUpThroughTheShadeTables) {
    SphereMapFixture f(128);
    Canvas<std::uint32_t> out(8, 8);
    f.Draw(out);
    // Grey 128 is the neutral light: each channel is its level x 8.
    EXPECT_EQ(out.At(3, 3), (248u << 16) | (128u << 8) | 200u);
    const float half[] = {0.5f, 0.5f, 0.5f};
    f.it.SetTint(half);
    f.Draw(out);
    EXPECT_EQ(out.At(3, 3), 0x00808080u);
}

TEST(SphereMapTest, TintedFillTestsDepthAndBlendsWithAlpha) {
    SphereMapFixture f(128);
    const float half[] = {0.5f, 0.5f, 0.5f};
    f.it.SetTint(half);
    Canvas<std::uint32_t> out(8, 8, 0x00FFFFFF);
    auto depth = rastertest::DepthBuffer(8, 8);
    // The largest signed depth: the fill draws where the stored depth is smaller, so this pixel
    // rejects the square.
    depth[2 * 8 + 2] = 0x7FFFFFFF;
    f.it.alpha = 128;
    f.Draw(out, depth.data());
    EXPECT_EQ(out.At(2, 2), 0x00FFFFFFu);  // hidden
    EXPECT_EQ(out.At(3, 3), 0x00BFBFBFu);  // half way from white to 0x80
    // Depth is written although the pixel is translucent; 0.5 is stored as 2^26.
    EXPECT_EQ(depth[3 * 8 + 3], 1 << 26);
}

TEST(SphereMapTest, SmallPicturesAndBrightSixteenBitTexelsStayInRange) {
    // A picture smaller than 256 x 256 is addressed within its own size, and
    // a dithered 255 still indexes the last column of the 16-bit tables.
    SphereMapFixture f(255, 16);
    Canvas<std::uint16_t> out(8, 8);
    const float white[] = {1, 1, 1};
    // White has the highest tint level, 31, so an index past column 63 would leave the last row.
    // The expected 0x7FFF is the full five bits in three channels.
    f.it.SetTint(white);
    f.Draw(out);
    for (std::uint16_t p : out.pixels) EXPECT_EQ(p, 0x7FFF);
}

TEST(SphereMapTest, LineDrawerUsesTheDefaultSixteenBitTint) {
    Canvas<std::uint32_t> picture(256, 256, 0x00808080);
    Canvas<std::uint16_t> out(40, 40);
    TDraskSphereMapLineDrawer d;
    EXPECT_EQ(d.tintLevel16[0], 1984u);
    EXPECT_EQ(d.tintLevel16[1], 1024u);
    EXPECT_EQ(d.tintLevel16[2], 1600u);
    ASSERT_TRUE(d.SetTexture(&picture.info));
    d.output = &out.info;
    d.clipRight = 40;
    d.clipBottom = 40;
    const float p0[] = {10.5f, 20.0f, 0.5f}, p1[] = {30.5f, 20.0f, 0.5f};
    // The same place at both ends keeps the texel constant along the line. The halved channels
    // expected below are rounded down: 31 to 15, 16 to 8, 25 to 12.
    const float uv[] = {0.1f, 0.1f, 0};
    d.DrawLine(p0, uv, p1, uv);
    // Source (31, 16, 25) at half coverage over black.
    EXPECT_EQ(out.At(20, 19), (15 << 10) | (8 << 5) | 12);
}

TEST(SphereMapTest, TexturedFillCopiesTexelsOnlyWithDepthAndThirtyTwoBits) {
    Canvas<std::uint32_t> texture(4, 4, 0x00ABCDEF);
    // The base interpolator applies no tint, so the texel is expected in the output unchanged.
    TDraskTextureInterpolator it;
    it.SetInterpolatorTexture(&texture.info);
    const float positions[] = {0, 0, 0.5f, 8, 0, 0.5f, 8, 8, 0.5f, 0, 8, 0.5f};
    const std::uint32_t indices[] = {0, 1, 2, 3};
    Canvas<std::uint32_t> out(8, 8);
    auto depth = rastertest::DepthBuffer(8, 8);
    rastertest::Attach(it, out, depth.data());
    EXPECT_EQ(it.fillRoutine, FillTexturedEdgePair32);
    it.DrawFlatPolygon(positions, indices, 4, 0);
    EXPECT_EQ(out.At(4, 4), 0x00ABCDEFu);
    EXPECT_EQ(depth[4 * 8 + 4], 1 << 26);
    // Without a depth buffer, or into 16 bits, it draws nothing.
    Canvas<std::uint32_t> untested(8, 8);
    // A fresh canvas is attached, so the 0 read afterwards shows that the earlier square did not
    // supply the pixel.
    rastertest::Attach(it, untested);
    it.DrawFlatPolygon(positions, indices, 4, 0);
    EXPECT_EQ(untested.At(4, 4), 0u);
    Canvas<std::uint16_t> narrow(8, 8);
    rastertest::Attach(it, narrow, depth.data());
    it.DrawFlatPolygon(positions, indices, 4, 0);
    EXPECT_EQ(narrow.At(4, 4), 0);
}

}  // namespace
