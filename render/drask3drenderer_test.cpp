// The 3D renderer object: defaults, output and depth buffer, the bias
// cycle, viewport and clearing, transformation, lighting, raster modes,
// culling, near-plane clipping and the faults it must survive.
#include "render/drask3drenderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/projection.h"
#include "render/renderertestutil_test.h"
#include "render/spanfills_internal.h"

namespace {

using rendertest::Frame;

// An absolute tolerance: floats between 2 and 4 lie about 2.4e-7 apart, so 1e-5 allows some forty
// steps at the fog value 3.33. The larger value 9.85 gets a wider one at its own check.
constexpr float kTolerance = 1e-5f;

// The renderer holds its rasterizers as members and selects a pair by pointer, so comparing
// addresses shows which pair is active. No output is set here, which is why there is no depth
// bitmap either.
TEST(Drask3DRenderer, StartsWithTheStatedDefaults) {
    TDrask3DRenderer r;
    EXPECT_EQ(r.rasterMode, 0);
    EXPECT_EQ(r.directRasterizer, &r.gouraudRasterizer);
    EXPECT_EQ(r.clipRasterizer, &r.gouraudClipRasterizer);
    EXPECT_EQ(r.lights.count, 1u);
    EXPECT_EQ(r.lights[0].direction, TFloatVector3D(1, 1, -1));
    EXPECT_EQ(r.GetPerspectiveCorrection(), 1);
    EXPECT_EQ(r.sphereMapInterpolator.perspectiveCorrection, 0);
    EXPECT_EQ(r.backgroundColor, TFloatVector3D(0.3f, 0.3f, 0.3f));
    EXPECT_NEAR(r.fogBias.y, 3.3333333f, kTolerance);
    EXPECT_NEAR(r.fogBias.z, 9.8461538f, 1e-4f);
    EXPECT_EQ(r.GetDepthBitmap(), nullptr);
    // Masking tests this one flag, so other bits may be set beside it.
    EXPECT_EQ(r.hitInterpolator.hits.flags & kDraskArrayZeroFill, kDraskArrayZeroFill);
}

// The rectangle is left, top, right, bottom, with right and bottom one past the last pixel.
// Coordinates outside the 640 x 480 output are pulled in on each side and not refused: -5 becomes
// 0 and 10000 becomes 640 or 480.
TEST(Drask3DRenderer, ViewportIsClampedToTheOutput) {
    Frame f;
    f.r.SetViewport(-5, -5, 10000, 10000);
    std::int32_t v[4];
    f.r.GetViewport(v);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 640);
    EXPECT_EQ(v[3], 480);
    // The clamped limits are copied into the interpolators and the line drawer, which clip by
    // their own members. A viewport stored in the renderer alone would not reach the pixel loops.
    EXPECT_EQ(f.r.gouraudInterpolator.clipRight, 640);
    EXPECT_EQ(f.r.lineDrawer.clipBottom, 480);
}

// A requested distance of 0.001 is raised to 1/64. Both 1/64 and its reciprocal 64 are powers of
// two, so exact comparison holds without a tolerance.
TEST(Drask3DRenderer, HitherHasALowerLimit) {
    TDrask3DRenderer r;
    r.SetHither(0.001f);
    EXPECT_EQ(r.GetHither(), 1.0f / 64);
    EXPECT_EQ(r.inverseHither, 64.0f);
}

// Seven calls in a row just raise the bias by 2^27 and leave the buffer's memory alone. The eighth
// would reach 8 x 2^27 = 2^30; it sets the bias back to 0 and writes zeros instead. The
// interpolators hold copies of the bias, which must follow each step.
TEST(Drask3DRenderer, DepthBiasClearsTheBufferOnEveryEighthCall) {
    Frame f;
    std::int32_t* depth = f.r.depthBase;
    ASSERT_NE(depth, nullptr);
    // A marker planted in the first entry shows at which call the memory is really written.
    depth[0] = 12345;
    for (int n = 1; n <= 7; ++n) {
        f.r.ClearDepth(nullptr);
        EXPECT_EQ(f.r.depthBias, n * (1 << 27));
        EXPECT_EQ(depth[0], 12345) << n;
        EXPECT_EQ(f.r.gouraudInterpolator.depthBias, n * (1 << 27));
    }
    f.r.ClearDepth(nullptr);
    EXPECT_EQ(f.r.depthBias, 0);
    EXPECT_EQ(depth[0], 0);
    // The last entry is checked as well as the first, so a clear that stops short of the end is
    // noticed.
    EXPECT_EQ(depth[640 * 480 - 1], 0);
}

// With no depth buffer the bias must stay at 0, so that the cycle does not advance while there is
// nothing to clear.
TEST(Drask3DRenderer, ClearDepthWithoutADepthBufferChangesNothing) {
    TDrask3DRenderer r;
    r.ClearDepth(nullptr);
    EXPECT_EQ(r.depthBias, 0);
}

TEST(Drask3DRenderer, ClearFrameFillsOnlyTheViewportPart) {
    Frame f;
    f.r.SetBackgroundColor(1.0f, 0.5f, 0.0f);
    // The background colour is limited to 255/256 = 0.99609375, so that scaling a channel by 256
    // gives 255 at most and stays within its byte.
    EXPECT_EQ(f.r.backgroundColor.x, 0.99609375f);
    f.r.SetViewport(10, 10, 20, 20);
    // The area cleared is the overlap of this rectangle and the viewport: columns 15 to 19 and
    // rows 10 to 11. The pixels checked below lie just inside and just outside each side of it.
    const std::int32_t rect[4] = {15, 0, 100, 12};
    f.r.ClearFrame(rect);
    EXPECT_EQ(f.Pixel(15, 10), 0xFFFF8000u);
    EXPECT_EQ(f.Pixel(19, 11), 0xFFFF8000u);
    EXPECT_EQ(f.Pixel(14, 10), 0u);
    EXPECT_EQ(f.Pixel(20, 10), 0u);
    EXPECT_EQ(f.Pixel(15, 12), 0u);
    EXPECT_EQ(f.Pixel(15, 9), 0u);
}

TEST(Drask3DRenderer, ClearFrameOnAnEightBitOutputWritesZeros) {
    // The pixels start at 7, so the zeros found afterwards must have been written. The background
    // is still the default grey of 0.3, which shows that its colour is not used at this depth.
    std::vector<std::uint8_t> pixels(16 * 4, 7);
    TPixelBufferInfo info;
    info.Setup(pixels.data(), 16, 16, 4, 8, 8, 1, 1, 0);
    TDrask3DRenderer r;
    ASSERT_TRUE(r.SetOutputBitmap(&info));
    r.ClearFrame(nullptr);
    for (std::uint8_t p : pixels) EXPECT_EQ(p, 0);
}

TEST(Drask3DRenderer, SixteenBitClearUsesTheOutputsLayout) {
    std::vector<std::uint16_t> pixels(4 * 2);
    TPixelBufferInfo info;
    info.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()), 8, 4, 2, 16, 16, 2, 1,
               kDraskFormat565);
    TDrask3DRenderer r;
    ASSERT_TRUE(r.SetOutputBitmap(&info));
    r.SetBackgroundColor(1.0f, 0.5f, 0.0f);
    r.ClearFrame(nullptr);
    // Red 1.0 fills its five bits, 31 at bit 11. Green 0.5 becomes 32 of 63 in the six bits from
    // bit 5, and 32 << 5 is the same number as 16 << 6. Blue is 0.
    EXPECT_EQ(pixels[0], (31u << 11) | (16u << 6));
    EXPECT_EQ(r.gouraudInterpolator.output.channelLayout,
              DraskMakeChannelLayout(5, 6, 5));
}

TEST(Drask3DRenderer, SmallerCallerDepthBufferIsRefused) {
    Frame f;
    std::vector<std::int32_t> small(320 * 240);
    TPixelBufferInfo info;
    info.Setup(reinterpret_cast<std::uint8_t*>(small.data()), 320 * 4, 320, 240, 32, 32,
               4, 1, 0);
    EXPECT_FALSE(f.r.SetDepthBitmap(&info));
    // A refused bitmap must leave the renderer on the depth memory it already had, not without
    // any.
    EXPECT_EQ(f.r.depthBase, reinterpret_cast<std::int32_t*>(f.r.depthMemory));
    std::vector<std::int32_t> big(640 * 480);
    info.Setup(reinterpret_cast<std::uint8_t*>(big.data()), 640 * 4, 640, 480, 32, 32, 4,
               1, 0);
    EXPECT_TRUE(f.r.SetDepthBitmap(&info));
    EXPECT_EQ(f.r.depthBase, big.data());
    // A larger output afterwards no longer fits the caller's buffer.
    std::vector<std::uint32_t> pixels(800 * 600);
    TPixelBufferInfo out;
    out.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()), 800 * 4, 800, 600, 32, 32,
              4, 1, 4);
    f.r.ReleaseDepthBuffer();
    // The output is accepted even though the 640 x 480 depth buffer is too small for 800 x 600.
    // The renderer then goes on with no depth buffer rather than writing past the end of the
    // caller's.
    EXPECT_TRUE(f.r.SetOutputBitmap(&out));
    EXPECT_EQ(f.r.depthBase, nullptr);
}

// Setting an output of unchanged size skips passing its description on to the interpolators, but
// still opens the viewport to the whole output. The width of 1 planted below survives exactly
// because of that skip.
TEST(Drask3DRenderer, SameSizedOutputKeepsTheMembersButResetsTheViewport) {
    Frame f;
    f.r.SetViewport(1, 2, 3, 4);
    f.r.gouraudInterpolator.output.width = 1;  // would be rewritten by UpdateMembers
    ASSERT_TRUE(f.r.SetOutputBitmap(&f.info));
    EXPECT_EQ(f.r.gouraudInterpolator.output.width, 1u);
    std::int32_t v[4];
    f.r.GetViewport(v);
    EXPECT_EQ(v[2], 640);
}

// --- transformation ---

TEST(Drask3DRenderer, AffineTransformNeverNeedsClipping) {
    TDrask3DRenderer r;
    const float p[3] = {10, 20, 4};
    r.SetPositionArray(p, 3, 1);
    float m[16];
    DraskMatrixIdentity(m);
    const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
    ASSERT_TRUE(r.TransformVertices(m, one, zero));
    EXPECT_EQ(r.screenPositions[0], 10.0f);
    EXPECT_EQ(r.screenPositions[1], 20.0f);
    // The third screen value is the reciprocal of w, so nearer points have larger values. Here w
    // is a quarter of z, 0.25 x 4 = 1, and the added 1e-6 keeps a vertex at z = 0 from dividing by
    // zero: it would get 1e6.
    EXPECT_FLOAT_EQ(r.screenPositions[2], 1.0f / (0.25f * 4 + 1e-6f));
    EXPECT_EQ(r.clipNeeded, 0);
}

struct DepthCase {
    const char* name;
    float z;
    float w;
    std::uint8_t clip;
};

// The fixture has no state of its own; it just carries the case to the test.
class PerspectiveTransform : public testing::TestWithParam<DepthCase> {};

TEST_P(PerspectiveTransform, NearPlaneLiesAtWOne) {
    const DepthCase& c = GetParam();
    TDrask3DRenderer r;
    const float p[3] = {0, 0, c.z};
    r.SetPositionArray(p, 3, 1);
    float m[16] = {};
    m[0] = m[5] = 1;
    m[11] = 1;  // row 3 = (0, 0, 1, 0)
    const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
    ASSERT_TRUE(r.TransformVertices(m, one, zero));
    // The third camera value is z divided by the hither distance. With the default of 0.25 that is
    // a factor of 4, so 0.2 gives 0.8, 0.25 gives 1 and 2 gives 8. Clipping can therefore compare
    // with 1 whatever the hither distance is.
    EXPECT_FLOAT_EQ(r.cameraPositions[2], c.w);
    // A vertex exactly on the plane counts as beyond it, so w = 1 does not ask for clipping and
    // 0.8 does.
    EXPECT_EQ(r.clipNeeded, c.clip);
    // An argument of -1 stands for the current raster mode. The clip flag left by the last
    // transform then decides between that mode's two rasterizers.
    EXPECT_EQ(r.GetRasterizer(-1),
              c.clip ? r.GetClipRasterizer(-1) : r.GetDirectRasterizer(-1));
}

// The last argument turns each case's name into the test's name, which googletest restricts to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PerspectiveTransform,
                         testing::Values(DepthCase{"InFrontOfTheNearPlane", 0.2f, 0.8f,
                                                   1},
                                         DepthCase{"OnTheNearPlane", 0.25f, 1.0f, 0},
                                         DepthCase{"Beyond", 2.0f, 8.0f, 0}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

// The perspective transform goes four vertices at a time where it can; the
// camera and screen positions and the clip flag are those of the one-by-one
// loop to the bit, for vertices behind, on and beyond the near plane, far
// off the axis, at infinity and not numbers, at two strides and counts
// that leave a few over.
TEST(Drask3DRenderer, PerspectiveTransformIsTheSameFourAtATimeAndOneByOne) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One flat run of awkward values serves both strides. Read three or five floats apart, the
    // same infinities, NaN and near-plane depths land in different coordinates and in different
    // places within a group of four.
    std::vector<float> base = {0,     0,     2,    1e6f, -3e6f,  0.2501f, -5, 4,
                               -1,    inf,   1,    3,    1,      nan,     2,  0.5f,
                               0.25f, 0.25f, -inf, -inf, 1e-30f, 3,       -2, 0.1f};
    std::uint32_t seed = 7;
    for (int k = 0; k < 60; ++k) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform
        // and in every run.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 20 bits, 0 to 1048575. Centred and divided by 4096 they give values
        // from -128 to just under 128.
        base.push_back(
            static_cast<float>(static_cast<std::int32_t>(seed >> 12) - 524288) / 4096.0f);
    }
    float m[16] = {};
    m[0] = 1.5f, m[4] = 0.25f, m[1] = -0.125f, m[5] = 1.25f, m[9] = 0.5f;
    // The elements at 3 and 11 make w depend on both x and z, which sends the transform down its
    // perspective path. With the identity matrix it would take the affine one.
    m[2] = 0.3f, m[10] = 1.0f, m[3] = 0.01f, m[11] = 1.0f, m[14] = -0.5f;
    m[12] = 3.0f, m[13] = -2.0f, m[15] = 0.05f;
    const float scale[3] = {320, -240, 1}, offset[3] = {320, 240, 0};
    for (const std::uint32_t stride : {3u, 5u}) {
        const std::uint32_t available = static_cast<std::uint32_t>(base.size()) / stride;
        // The 84 floats hold 28 vertices at stride 3 and 16 at stride 5. The counts 28, 27, 25 and
        // 2, and likewise 16, 15, 13 and 2, leave 0, 3, 1 and 2 over from groups of four, so every
        // remainder occurs.
        for (const std::uint32_t count : {available, available - 1, available - 3, 2u}) {
            SCOPED_TRACE(testing::Message()
                         << "stride " << stride << ", " << count << " vertices");
            auto transform = [&](bool plain, std::vector<float>& cam,
                                 std::vector<float>& scr) {
                // The switch is global to the program. It is set just for this transform and put
                // back before returning; the check in between is an EXPECT, which does not leave
                // the function early.
                drask::plainVertexTransform = plain;
                TDrask3DRenderer r;
                r.SetPositionArray(base.data(), stride, count);
                EXPECT_TRUE(r.TransformVertices(m, scale, offset));
                cam.assign(r.cameraPositions, r.cameraPositions + 3 * count);
                scr.assign(r.screenPositions, r.screenPositions + 3 * count);
                drask::plainVertexTransform = false;
                return r.clipNeeded;
            };
            std::vector<float> cam, scr, plainCam, plainScr;
            // The order in which the two arguments are evaluated is not fixed by the language.
            // That does no harm, since each call sets and resets the switch itself and works on a
            // renderer of its own.
            EXPECT_EQ(transform(false, cam, scr), transform(true, plainCam, plainScr));
            for (std::uint32_t k = 0; k < 3 * count; ++k) {
                // Bits are compared because a NaN is unequal to itself as a float, while 0 and -0
                // would pass as equal.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(cam[k]),
                          std::bit_cast<std::uint32_t>(plainCam[k]))
                    << "camera " << k;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(scr[k]),
                          std::bit_cast<std::uint32_t>(plainScr[k]))
                    << "screen " << k;
            }
        }
    }
    // Eight vertices a little nearer than the near plane, none behind the
    // eye, ask for clipping; a little beyond it they do not.
    for (const float z : {0.2f, 0.3f}) {
        // Eight equal vertices fill two groups of four exactly, so the flag has to come out of the
        // grouped path and not from leftover vertices. The depths 0.2 and 0.3 become w = 0.8 and
        // 1.2.
        const std::vector<float> row(24, z);
        TDrask3DRenderer r;
        r.SetPositionArray(row.data(), 3, 8);
        float near[16] = {};
        near[0] = near[5] = near[11] = 1;
        const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
        ASSERT_TRUE(r.TransformVertices(near, one, zero));
        EXPECT_EQ(r.clipNeeded, z < 0.25f ? 1 : 0) << z;
    }
}

TEST(Drask3DRenderer, TransformMarksEveryPositionAndNormalAsUnlit) {
    TDrask3DRenderer r;
    const float p[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    const float n[15] = {};
    r.SetPositionArray(p, 3, 3);
    // There are more normals than positions on purpose. The marks must cover the longer of the two
    // arrays, so entries 3 and 4 exist on account of the normals alone.
    r.SetNormalArray(n, 3, 5);
    float m[16];
    DraskMatrixIdentity(m);
    const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
    ASSERT_TRUE(r.TransformVertices(m, one, zero));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.vertexMarks[i], kDraskUnlitMark) << i;
}

TEST(Drask3DRenderer, PrepareTexCoordsScalesIntoAQuarterOfTextureSpace) {
    TDrask3DRenderer r;
    const float uv[2] = {1.0f, 0.5f};
    r.SetTexCoordArray(uv, 2, 1);
    ASSERT_TRUE(r.PrepareTexCoords());
    EXPECT_EQ(r.scaledTexCoords[0], 0.25f);
    EXPECT_EQ(r.scaledTexCoords[1], 0.125f);
    // The texture rasterizer reads the scaled array and not the caller's, so the coordinates have
    // to be prepared before a textured face is drawn.
    EXPECT_EQ(r.textureRasterizer.texCoords, r.scaledTexCoords);
}

// A snapshot covers the array pointers and counts, the raster mode, the view direction and the
// transformed vertices. Everything is changed after the save, so a value left out of the restore
// shows up below.
TEST(Drask3DRenderer, SnapshotRestoresTheVertexState) {
    Frame f;
    const float p[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    f.r.SetPositionArray(p, 3, 3);
    f.r.SetRasterMode(3);
    f.r.SetViewDirection(0, 0, 1);
    f.TransformIdentity();
    TDraskGeometryBuffers* snapshot = nullptr;
    f.r.SaveGeometry(&snapshot);
    ASSERT_NE(snapshot, nullptr);
    const float q[3] = {5, 5, 5};
    f.r.SetPositionArray(q, 3, 1);
    f.r.SetRasterMode(0);
    f.r.SetViewDirection(1, 0, 0);
    f.TransformIdentity();
    f.r.RestoreGeometry(snapshot);
    // The pointer itself comes back: the renderer refers to the caller's array rather than copying
    // it, so that array must outlive its use.
    EXPECT_EQ(f.r.positions, p);
    EXPECT_EQ(f.r.positionCount, 3u);
    EXPECT_EQ(f.r.rasterMode, 3);
    EXPECT_EQ(f.r.viewDirection, TFloatVector3D(0, 0, 1));
    // This is the x of vertex 1 after the transform, read without transforming again.
    EXPECT_EQ(f.r.screenPositions[3], 1.0f);
    // Deleting takes the address of the pointer so that it can be set to null, which leaves the
    // caller no dangling snapshot.
    f.r.DeleteGeometry(&snapshot);
    EXPECT_EQ(snapshot, nullptr);
}

// --- lighting ---

// A renderer with one light and a unit normal (0, 0, -1) at the origin.
struct LitVertex {
    TDrask3DRenderer r;
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, -1};
    LitVertex() {
        // The renderer keeps the address of the array beside it, so a copy of this object would
        // still read the original's vertex. Tests may change the arrays in place and see the
        // effect at the next call.
        r.SetPositionArray(position, 3, 1);
        // A stride of 0 makes a single normal serve all vertices.
        r.SetNormalArray(normal, 0, 1);
        float m[16];
        DraskMatrixIdentity(m);
        // The lights are lit from transformed positions and directions. A test that moves a light
        // must call this again, whereas changes to colours, cone cosines or the disabled flag take
        // effect at the next lighting call.
        r.TransformLights(m);
    }
    TFloatVector3D Colour(const float* material = nullptr) {
        const float white[3] = {1, 1, 1};
        float out[3];
        // This lights one vertex directly, without the marks or the colour array, and so serves as
        // the reference for the routines.
        r.LightVertex(out, 0, normal, material ? material : white);
        return {out[0], out[1], out[2]};
    }
    // Transforms the vertex and the lights by the identity and lights at
    // every call of the colour routine, without a highlight.
    void ShadeEveryCall() {
        r.specularStrength = 0;
        // Shading 3 lights at every call of the routine. Shading 1 keeps a vertex's first result,
        // and a change made to the lights between two calls would go unseen.
        r.SetVertexShading(3);
        float m[16];
        DraskMatrixIdentity(m);
        r.TransformLights(m);
        const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
        r.TransformVertices(m, one, zero);
    }
    // The red channel the colour routine gives a white vertex.
    float RoutineRed() {
        const float white[3] = {1, 1, 1};
        // With no index list the routine takes vertices 0 up to the count, here the single vertex
        // 0.
        r.vertexColorRoutine(r, nullptr, 1, white);
        return r.vertexColors[0];
    }
};

// The default light points along (1, 1, -1), so its cosine with the normal (0, 0, -1) is 1/sqrt 3
// = 0.577. The diffuse level of 0.9 then gives 0.520.
TEST(Lighting, DefaultLightGivesTheCosineAndTheHighlight) {
    LitVertex v;
    v.r.specularStrength = 0;  // no highlight: the diffuse term alone
    const float d = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(v.Colour().x, 0.9f * d, 1e-5f);
    v.r.specularStrength = 2.0f;
    v.r.SetViewDirection(0, 0, 1);
    // s = ((L - 2 d n) . view) with L = (1, 1, -1)/sqrt 3, n = (0, 0, -1).
    const float s = -d + 2 * d;
    // The highlight follows Schlick's rational form s / (n - n s + s) with n = 10. Here s = 0.577
    // and q = 4.804, so the term is 0.56 x 0.2404 = 0.135, and the total is about 0.654.
    const float q = 10 - 10 * s + s;
    EXPECT_NEAR(v.Colour().x, 0.9f * d + 0.7f * 0.8f * (s * 2.0f / q), 1e-4f);
}

TEST(Lighting, SumsAreClampedAtBothEnds) {
    LitVertex v;
    v.r.lights[0].diffuse = {5, 5, 5};
    // A diffuse level of 5 would give 5 x 0.577 = 2.89. The sum stops at 247/256 at the top and,
    // further down, at 3/256 at the bottom, so an unlit face is not quite black. Intensities have
    // a floor of their own, 2/256.
    EXPECT_EQ(v.Colour().x, 0.96484375f);
    v.normal[2] = 1;  // facing away
    v.r.specularStrength = 0;
    EXPECT_EQ(v.Colour().x, 0.01171875f);
    EXPECT_EQ(v.r.LightIntensity(v.normal), 0.0078125f);
}

TEST(Lighting, TwoSidedLightingTurnsTheNormalRound) {
    LitVertex v;
    v.r.specularStrength = 0;
    v.normal[2] = 1;
    v.r.twoSidedLighting = 1;
    EXPECT_NEAR(v.Colour().x, 0.9f / std::sqrt(3.0f), 1e-5f);
}

TEST(Lighting, SpotConeEdgeGivesFullLight) {
    LitVertex v;
    v.r.specularStrength = 0;
    TDraskLightRecord& l = v.r.lights[0];
    l.type = kDraskLightSpot;
    l.attenuation = kDraskAttenuationNone;
    l.position = {0, 0, -2};
    // Light directions point from the scene towards the light. A spot at z = -2 that shines on the
    // origin therefore has the direction (0, 0, -1).
    l.direction = {0, 0, -1};
    // The vertex lies on the axis: c = 1; a cone edge at exactly 1 gives f = r.
    l.spotOuterCos = 1.0f;
    // Equal inner and outer cosines leave a falloff band of no width, in which a ratio across the
    // band would be 0/0. The vertex on the axis must still come out fully lit.
    l.spotInnerCos = 1.0f;
    float m[16];
    DraskMatrixIdentity(m);
    // The new position has to be transformed before it counts. The offset to the light is not
    // normalised: it has length 2, and the factor 0.5 is the reciprocal of that distance.
    v.r.TransformLights(m);
    // d = (L . n) x f = 2 x 0.5 = 1.
    EXPECT_NEAR(v.Colour().x, 0.9f, 1e-3f);
    // No cosine reaches 1.01, so even a vertex on the axis falls outside the cone and gets the
    // floor colour.
    l.spotOuterCos = 1.01f;  // outside the cone
    EXPECT_EQ(v.Colour().x, 0.01171875f);
}

// Lighting a vertex skips a disabled light, but the intensity still includes it. The value is half
// the diffuse term: 0.520 x 0.5 = 0.260.
TEST(Lighting, DisabledLightStillCountsForIntensities) {
    LitVertex v;
    v.r.specularStrength = 0;
    v.r.lights[0].disabled = 1;
    EXPECT_EQ(v.Colour().x, 0.01171875f);
    EXPECT_NEAR(v.r.LightIntensity(v.normal), 0.9f / std::sqrt(3.0f) * 0.5f, 1e-5f);
}

TEST(Lighting, PointLightsReadPositionsAtTheirStride) {
    // Two positions five floats apart; a point light right above the second.
    const float positions[10] = {0, 0, 0, 9, 9, 4, 0, 1, 9, 9};
    const float normal[3] = {0, 1, 0};
    TDrask3DRenderer r;
    // At a stride of 5 the second position is (4, 0, 1). Reading it at a stride of 3 would give
    // (9, 9, 4), which is what the 9s are there to expose.
    r.SetPositionArray(positions, 5, 2);
    r.SetNormalArray(normal, 0, 2);
    r.specularStrength = 0;
    r.lights[0].type = kDraskLightPoint;
    r.lights[0].attenuation = kDraskAttenuationNone;
    // From (4, 0, 1) to the light is (0, 2, 0), straight along the normal. The dot product 2 times
    // the reciprocal distance 1/2 is 1, so the full diffuse level of 0.9 results.
    r.lights[0].position = {4, 2, 1};
    float m[16];
    DraskMatrixIdentity(m);
    r.TransformLights(m);
    const float white[3] = {1, 1, 1};
    float out[3];
    r.LightVertex(out, 1, normal, white);
    // L = (0, 1, 0) from (4, 1, 0): d = 1 x r = 1 with r = 1.
    EXPECT_NEAR(out[0], 0.9f, 1e-3f);
}

TEST(Lighting, ShadingModeTwoCopiesTheMaterial) {
    Frame f;
    const float p[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    const float n[3] = {0, 0, -1};
    f.r.SetPositionArray(p, 3, 3);
    f.r.SetNormalArray(n, 0, 3);
    f.r.SetVertexShading(2);
    f.TransformIdentity();
    // Two channels lie outside 0 to 1 on purpose: shading 2 copies the material as it stands,
    // without the limits that lighting applies.
    const float colour[3] = {2.0f, -1.0f, 0.25f};
    f.r.vertexColorRoutine(f.r, nullptr, 3, colour);
    EXPECT_EQ(f.r.vertexColors[3], 2.0f);
    EXPECT_EQ(f.r.vertexColors[4], -1.0f);
}

// The vertex routines light several lights and vertices at once; a table of
// light sets checks them against LightVertex, one light after another, to
// the bit.
struct LightSetCase {
    const char* name;
    // Per light: type, attenuation, disabled.
    std::vector<std::array<std::uint32_t, 3>> lights;
    // The texture flag runs the routine in raster mode 6 instead of 0, and the scaled flag
    // transforms the lights by a matrix with unequal axes. The rest switch the renderer's settings
    // of the same kind.
    bool twoSided, highlight, litTexture, fog, scaled;
};

TEST(Lighting, VertexRoutinesMatchLightVertexToTheBit) {
    const std::uint32_t point = kDraskLightPoint, dir = kDraskLightDirectional,
                        spot = kDraskLightSpot, sq = kDraskAttenuationInverseSquare,
                        none = kDraskAttenuationNone;
    // The sets hold two to nine lights, with disabled ones between lit ones, so the routines meet
    // both full and partly filled groups and lights they must leave out. Mixed kinds and
    // attenuations share a group.
    const LightSetCase cases[] = {
        {"four inverse-square points",
         {{point, sq, 0}, {point, sq, 0}, {point, sq, 0}, {point, sq, 0}},
         false,
         true,
         true,
         false,
         false},
        {"mixed kinds, one off",
         {{dir, 0, 0}, {point, none, 0}, {point, 0, 1}, {point, 0, 0}},
         true,
         true,
         false,
         false,
         false},
        {"six lights in two groups",
         {{point, sq, 0},
          {dir, 0, 0},
          {point, 0, 0},
          {point, none, 0},
          {dir, 0, 1},
          {point, sq, 0}},
         false,
         true,
         false,
         true,
         false},
        {"three, no highlight",
         {{point, sq, 0}, {dir, 0, 0}, {point, 0, 0}},
         true,
         false,
         true,
         false,
         true},
        {"two, no highlight, one side",
         {{point, sq, 0}, {dir, 0, 0}},
         false,
         false,
         true,
         false,
         false},
        {"a spot among points",
         {{point, sq, 0}, {spot, 0, 0}},
         false,
         true,
         false,
         false,
         false},
        {"nine lights", std::vector<std::array<std::uint32_t, 3>>(9, {point, sq, 0}),
         false, true, false, false, false},
    };
    // Vertices at odd places, some facing away from every light, then a
    // spread of others from a fixed sequence.
    std::vector<float> positions = {0, 0,    0,    1.5f, -2, 0.25f, -3,   4,
                                    1, 0.1f, 0.2f, 7,    5,  5,     -5,   1e-3f,
                                    0, 0,    2,    -1,   3,  -0.5f, 0.5f, -0.5f};
    std::vector<float> normals = {0, 0, 1,  0.6f, 0,    0.8f, -1, 0, 0, 0, -1,   0,
                                  0, 0, -1, 0.3f, 0.4f, 0.5f, 1,  1, 1, 0, 0.7f, -0.7f};
    std::uint32_t seed = 12345;
    auto next = [&seed](float low, float high) {
        // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^24 gives a fraction
        // from 0 to just below 1.
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int v = 0; v < 120; ++v) {
        for (int c = 0; c < 3; ++c) positions.push_back(next(-8.0f, 8.0f));
        // The declarations are evaluated from left to right, so the sequence is handed out in a
        // fixed order. The arguments of an ordinary function call would not guarantee that.
        const float nx = next(-1, 1), ny = next(-1, 1), nz = next(-1, 1);
        // The added 1e-6 prevents a division by zero if all three components come out as 0.
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz) + 1e-6f;
        normals.insert(normals.end(), {nx / length, ny / length, nz / length});
    }
    const std::uint32_t count = static_cast<std::uint32_t>(positions.size() / 3);
    // The plain lanes are switched off again however the test ends, so that a
    // failed assertion leaves the later tests on the processor's lanes.
    struct sPlainLanesOff {
        ~sPlainLanesOff() { drask::plainLightLanes = false; }
    } plainLanesOff;
    for (const bool plainLanes : {false, true})
        for (const LightSetCase& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(plainLanes ? "plain lanes" : "lanes of the processor");
            drask::plainLightLanes = plainLanes;
            Frame f;
            f.r.SetPositionArray(positions.data(), 3, count);
            f.r.SetNormalArray(normals.data(), 3, count);
            // The light a new renderer starts with is dropped, so that just the lights of the case
            // count.
            f.r.lights.SetCount(0);
            for (std::size_t i = 0; i < c.lights.size(); ++i) {
                TDraskLightRecord l;
                l.type = c.lights[i][0];
                l.attenuation = c.lights[i][1];
                l.disabled = static_cast<std::uint8_t>(c.lights[i][2]);
                const float t = static_cast<float>(i);
                l.position = {3 - 2 * t, 1 + t, 2 - 0.5f * t};
                l.direction = {1 - t, 0.5f, -1};
                l.diffuse = {0.3f + 0.1f * t, 0.9f - 0.05f * t, 0.5f};
                l.specular = {0.7f, 0.2f + 0.1f * t, 0.4f};
                l.spotOuterCos = 0.2f, l.spotInnerCos = 0.8f, l.spotFalloff = 1.6f;
                const std::uint32_t n = f.r.lights.count;
                // A failed assertion here leaves the whole test at once, which is why the lane
                // switch is reset by a destructor.
                ASSERT_TRUE(f.r.lights.SetCount(n + 1));
                f.r.lights[n] = l;
            }
            float m[16];
            DraskMatrixIdentity(m);
            if (c.scaled) m[0] = 2, m[5] = 0.5f, m[10] = 3;
            f.r.TransformLights(m);
            f.r.ambientColor = {0.1f, 0.05f, 0.2f};
            // The ambient colour is written straight to its field, so the base colour derived from
            // it has to be worked out again before lighting.
            f.r.UpdateBaseColor();
            f.r.SetViewDirection(0.2f, -0.6f, 0.77f);
            f.r.twoSidedLighting = c.twoSided ? 1 : 0;
            f.r.specularStrength = c.highlight ? 1.5f : 0.0f;
            f.r.specularColor = {0.4f, 0.5f, 0.6f};
            f.r.fogEnabled = c.fog ? 1 : 0;
            f.r.fogDensity = 0.3f;
            f.r.SetVertexShading(3);
            f.TransformIdentity();
            // The field is set without SetRasterMode. The lighting routine sees the mode, but no
            // other pair of rasterizers is selected.
            f.r.rasterMode = c.litTexture ? 6 : 0;
            const float material[3] = {0.9f, 0.6f, 0.3f};
            // Calls of every count up to eight fewer, so that the routine
            // ends with every number of vertices left over from the lanes;
            // the colours are cleared before each.
            for (std::uint32_t lit = count; lit + 8 > count; --lit) {
                // The runs go from 128 vertices down to 121. Without this fill, colours left by
                // the longer run before could pass for the output of a vertex the shorter run
                // missed.
                std::fill(f.r.vertexColors, f.r.vertexColors + 3 * count, -1.0f);
                f.r.vertexColorRoutine(f.r, nullptr, lit, material);
                for (std::uint32_t v = 0; v < lit; ++v) {
                    float expected[3];
                    f.r.LightVertex(expected, v, normals.data() + 3 * v, material);
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_EQ(
                            std::bit_cast<std::uint32_t>(f.r.vertexColors[3 * v + k]),
                            std::bit_cast<std::uint32_t>(expected[k]))
                            << lit << " vertices lit, vertex " << v << " channel " << k;
                    }
                }
            }
        }
}

// The lights are changed through their fields, with no call that announces it. The routine has to
// notice by itself that anything it prepared from them is out of date.
TEST(Lighting, VertexRoutinesFollowLightsChangedBetweenCalls) {
    LitVertex v;
    v.ShadeEveryCall();
    // The default light alone, then dimmed, then turned off, then a second
    // light added: each call lights with the lights as they are then.
    const float first = v.RoutineRed();
    EXPECT_EQ(first, v.Colour().x);
    v.r.lights[0].diffuse = {0.3f, 0.3f, 0.3f};
    const float dimmed = v.RoutineRed();
    EXPECT_LT(dimmed, first);
    EXPECT_EQ(dimmed, v.Colour().x);
    v.r.lights[0].disabled = 1;
    EXPECT_EQ(v.RoutineRed(), 0.01171875f);
    // The first light stays disabled and the second is a default record, so the result must equal
    // the very first colour to the bit. A disabled light may leave no trace in the sum.
    ASSERT_TRUE(v.r.lights.SetCount(2));
    v.r.lights[1] = TDraskLightRecord{};
    float m[16];
    DraskMatrixIdentity(m);
    // The new light has not been through a transform yet, so it needs this before it can be used.
    v.r.TransformLights(m);
    EXPECT_EQ(v.RoutineRed(), first);
}

// The lanes are packed again whichever light's bytes change, at the start,
// the middle or the end of the records.
TEST(Lighting, VertexRoutinesSeeAChangeToAnyLight) {
    // Counts of one to six with each position changed in turn make 21 cases.
    for (std::uint32_t count = 1; count <= 6; ++count) {
        for (std::uint32_t changed = 0; changed < count; ++changed) {
            SCOPED_TRACE(testing::Message() << count << " lights, light " << changed);
            LitVertex v;
            ASSERT_TRUE(v.r.lights.SetCount(count));
            for (std::uint32_t i = 0; i < count; ++i) {
                v.r.lights[i] = TDraskLightRecord{};
                // Dim lights keep the sums between the limits. Six at 0.1 give about 0.35, and
                // raising one to 0.5 gives 0.58, well below 0.965. At the upper limit a brighter
                // light would no longer change the result.
                v.r.lights[i].diffuse = {0.1f, 0.1f, 0.1f};
            }
            v.ShadeEveryCall();
            const float before = v.RoutineRed();
            EXPECT_EQ(before, v.Colour().x);
            v.r.lights[changed].diffuse.x = 0.5f;
            const float brighter = v.RoutineRed();
            EXPECT_GT(brighter, before);
            EXPECT_EQ(brighter, v.Colour().x);
            v.r.lights[changed].disabled = 1;
            const float without = v.RoutineRed();
            EXPECT_LT(without, brighter);
            EXPECT_EQ(without, v.Colour().x);
        }
    }
}

TEST(Lighting, ShadeCacheFindsColoursThatRoundAlike) {
    TDrask3DRenderer r;
    // The two colours differ by 0.0001, about a fortieth of a 1/256 step, so they share one key
    // and must find the same entry.
    const float a[3] = {0.5f, 0.25f, 1.0f}, b[3] = {0.5001f, 0.2501f, 1.0f};
    TDraskShadeEntry* e = r.ShadeEntry(a, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(r.ShadeEntry(b, 2), e);
    // The entry's table is a ramp from black at index 0 to the key colour at index 255.
    EXPECT_EQ(e->table32[255], e->key);
    EXPECT_EQ(e->table32[0], 0u);
    // The parameter of the latest call is kept even when the entry was already in the cache.
    EXPECT_EQ(r.shadeCache.currentParameter, 2u);
}

// --- raster objects ---

struct PackCase {
    const char* name;
    float colour[3];
    // At 16 bits the results are packed with five bits per channel. White's base is 192 in each
    // byte at 32 bits and 24 at 16 bits, that is 0x6318.
    std::uint32_t bits, dark, base, highlight;
};

class PackColor : public testing::TestWithParam<PackCase> {};

TEST_P(PackColor, GivesTheThreeTintColours) {
    const PackCase& c = GetParam();
    std::uint32_t dark, base, highlight;
    DraskPackColor(c.colour, &dark, &base, &highlight, c.bits);
    EXPECT_EQ(dark, c.dark);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(highlight, c.highlight);
}

// Black still gets a highlight, 126 of 255 or 14 of 31 per channel, so a highlight shows even on a
// black object.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackColor,
    testing::Values(PackCase{"White16", {1, 1, 1}, 16, 0x3DEF, 0x6318, 0x6F7B},
                    PackCase{"White32", {1, 1, 1}, 32, 0x7F7F7F, 0xC0C0C0, 0xDFDFDF},
                    PackCase{"Black16", {0, 0, 0}, 16, 0, 0, 14u << 10 | 14u << 5 | 14u},
                    PackCase{"Black32", {0, 0, 0}, 32, 0, 0, 0x7E7E7E}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// Values outside 0 to 1 are held at the ends and do not wrap: 1.0 gives 255 rather than 256, and
// negative values give 0.
TEST(RasterObjects, ChannelByteRule) {
    EXPECT_EQ(DraskChannelByte(1.0f), 255u);
    EXPECT_EQ(DraskChannelByte(0.5f), 128u);
    EXPECT_EQ(DraskChannelByte(-0.25f), 0u);
    EXPECT_EQ(DraskChannelByte(7.5f), 255u);
}

// The sign of the cross product of the two edges from the first corner decides. For a, b, c it is
// 10 x 10 = 100, and swapping two corners gives -100. A repeated corner gives 0, which does not
// count as front.
TEST(RasterObjects, OrientationOfTheScreenTriangle) {
    const float a[2] = {0, 0}, b[2] = {10, 0}, c[2] = {0, 10};
    EXPECT_TRUE(DraskOrientationFlag(a, b, c));
    EXPECT_FALSE(DraskOrientationFlag(a, c, b));
    EXPECT_FALSE(DraskOrientationFlag(a, a, c));
}

TEST(RasterObjects, ReversedTrianglesAreCulledUnlessCullingIsOff) {
    Frame f;
    f.r.SetRasterMode(3);
    const float p[9] = {100, 100, 1, 110, 100, 1, 100, 110, 1};
    f.r.SetPositionArray(p, 3, 3);
    f.TransformIdentity();
    const std::uint32_t front[3] = {0, 1, 2}, back[3] = {0, 2, 1};
    const float red[3] = {1, 0, 0};
    // The reversed face comes first, while the pixel is still 0, so that anything it drew would
    // show. The return value tells a culled face from an accepted one.
    EXPECT_FALSE(f.r.directRasterizer->DrawPolygon(back, 3, red));
    EXPECT_EQ(f.Pixel(102, 102), 0u);
    EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(front, 3, red));
    EXPECT_EQ(f.Pixel(102, 102) & 0xFFFFFF, 0xFF0000u);
    f.r.SetCulling(0);
    // The blue face has the same depths as the red one already drawn, so a new depth cycle is
    // needed for it to win.
    f.r.ClearDepth(nullptr);
    const float blue[3] = {0, 0, 1};
    EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(back, 3, blue));
    EXPECT_EQ(f.Pixel(102, 102) & 0xFFFFFF, 0x0000FFu);
}

TEST(RasterObjects, FlatPixelFollowsTheOutputFormat) {
    Frame f;
    f.r.SetRasterMode(3);
    const float p[9] = {100, 100, 1, 110, 100, 1, 100, 110, 1};
    f.r.SetPositionArray(p, 3, 3);
    f.TransformIdentity();
    const std::uint32_t idx[3] = {0, 1, 2};
    const float c[3] = {1.0f, 0.5f, 0.0f};
    f.r.directRasterizer->DrawPolygon(idx, 3, c);
    EXPECT_EQ(f.Pixel(102, 102) & 0xFFFFFF, 0x00FF8000u);
    // No colour: the flat pixel, 0.
    f.r.ClearDepth(nullptr);
    // The pixel was orange before, so the 0 found now was written by this draw and is not left
    // over from an empty frame.
    f.r.directRasterizer->DrawPolygon(idx, 3, nullptr);
    EXPECT_EQ(f.Pixel(102, 102) & 0xFFFFFF, 0u);
}

TEST(RasterObjects, RasterModesSelectTheirPairs) {
    TDrask3DRenderer r;
    // Mode 11 has no pair of its own and falls back to the Gouraud pair, so an unknown mode still
    // leaves usable pointers.
    r.SetRasterMode(11);
    EXPECT_EQ(r.directRasterizer, &r.gouraudRasterizer);
    r.SetRasterMode(9);
    EXPECT_EQ(r.directRasterizer, &r.hitRasterizer);
    EXPECT_EQ(r.hitRasterizer.interpolator, &r.hitInterpolator);
    r.SetRasterMode(10);
    EXPECT_EQ(r.clipRasterizer, &r.sphereMapClipRasterizer);
    // The cast compares the base part of the sphere map's own line drawer, since the rasterizer
    // holds its drawer through the base type.
    EXPECT_EQ(r.sphereMapClipRasterizer.lineDrawer,
              static_cast<TDraskLineDrawer*>(&r.sphereMapLineDrawer));
    r.clipNeeded = 1;
    EXPECT_EQ(r.GetRasterizer(-1), &r.sphereMapClipRasterizer);
}

TEST(RasterObjects, ModeFiveHandsTheTextureToTheGouraudInterpolator) {
    std::vector<std::uint32_t> texels(8 * 4);
    TPixelBufferInfo t;
    t.Setup(reinterpret_cast<std::uint8_t*>(texels.data()), 32, 8, 4, 32, 32, 4, 1, 0);
    TDrask3DRenderer r;
    // In mode 0 the Gouraud interpolator receives the size shifts, 3 for 8 columns and 2 for 4
    // rows, but not the texture itself. Mode 5 lends it the texture, and leaving the mode takes it
    // back.
    r.SetTexture(&t, 0);
    EXPECT_EQ(r.gouraudInterpolator.texture, nullptr);
    EXPECT_EQ(r.gouraudInterpolator.textureXShift, 3u);
    EXPECT_EQ(r.gouraudInterpolator.textureYShift, 2u);
    r.SetRasterMode(5);
    EXPECT_EQ(r.gouraudInterpolator.texture, &t);
    r.SetRasterMode(0);
    EXPECT_EQ(r.gouraudInterpolator.texture, nullptr);
    EXPECT_EQ(r.textureInterpolator.texture, &t);
}

TEST(RasterObjects, NonPowerOfTwoTexturesDrawAsNone) {
    std::vector<std::uint32_t> texels(6 * 4);
    TPixelBufferInfo t;
    // Texture sizes are kept as shifts, and 6 columns have no whole shift. The interpolators and
    // the line drawer get no texture, while the caller can still read back the one it set.
    t.Setup(reinterpret_cast<std::uint8_t*>(texels.data()), 24, 6, 4, 32, 32, 4, 1, 0);
    TDrask3DRenderer r;
    r.SetRasterMode(4);
    r.SetTexture(&t, 0);
    EXPECT_EQ(r.GetTexture(), &t);
    EXPECT_EQ(r.textureInterpolator.texture, nullptr);
    EXPECT_EQ(r.lineDrawer.texture, nullptr);
}

TEST(RasterObjects, OpacityLevelsAreClamped) {
    TDrask3DRenderer r;
    r.SetOpacity(2.0f);
    // Full opacity is 256 and not 255. Clamping has to come before the conversion, as the line
    // drawer keeps its level unsigned and -1 would wrap to a huge value.
    EXPECT_EQ(r.gouraudInterpolator.alpha, 256);
    r.SetOpacity(-1.0f);
    EXPECT_EQ(r.flatInterpolator.alpha, 0);
    EXPECT_EQ(r.lineDrawer.opacity, 0u);
}

TEST(RasterObjects, HitsSortFarthestFirst) {
    TDrask3DRenderer r;
    for (std::int32_t d : {5, 1, 9, 3}) r.hitInterpolator.AppendHit({1, 2, d});
    // Depths grow towards the viewer, so ascending order puts the farthest hit first: 1, 3, 5, 9.
    const TDraskHitRecord* h = r.SortHits(true);
    ASSERT_EQ(r.HitCount(), 4u);
    EXPECT_EQ(h[0].depth, 1);
    EXPECT_EQ(h[3].depth, 9);
    r.ClearHits();
    EXPECT_EQ(r.HitCount(), 0u);
}

// --- near-plane clipping ---

// A frame whose camera looks down +z with the near plane at z = hither.
struct NearFrame : Frame {
    // At a hither distance of 1 the stored w equals z, so the tests can read the near plane
    // straight from their input depths.
    NearFrame() { r.SetHither(1.0f); }
    // Perspective: x and y scaled by 100 and centred, w = z.
    void Transform() {
        float m[16] = {};
        m[0] = 100, m[5] = 100, m[11] = 1, m[12] = 0, m[13] = 0;
        const float scale[3] = {1, 1, 1}, offset[3] = {320, 240, 0};
        // A failed assertion here leaves just this function; the calling test carries on.
        ASSERT_TRUE(r.TransformVertices(m, scale, offset));
    }
};

TEST(NearClipping, TriangleWithOneNearCornerBecomesAQuadrilateral) {
    NearFrame f;
    // Corner 0 in front of the near plane.
    const float p[9] = {0, -1, 0.5f, 1, 1, 3, -1, 1, 3};
    f.r.SetPositionArray(p, 3, 3);
    f.Transform();
    ASSERT_EQ(f.r.clipNeeded, 1);
    const std::uint32_t idx[3] = {0, 1, 2};
    f.r.SetCulling(0);
    EXPECT_TRUE(f.r.clipRasterizer->DrawPolygon(idx, 3, nullptr));
    auto& clip = f.r.gouraudClipRasterizer;
    // Corner 0 is cut off and each of its two edges leaves one new vertex on the plane, so three
    // corners become four.
    EXPECT_EQ(clip.clipCount, 4u);
    // The two new vertices lie on the plane, in the spare slots.
    EXPECT_FLOAT_EQ(f.r.cameraPositions[3 * 3 + 2], 1.0f);
    // New vertices go behind the caller's three, into slots 3 and 4. The camera array therefore
    // needs room beyond the positions that were set.
    EXPECT_FLOAT_EQ(f.r.cameraPositions[3 * 4 + 2], 1.0f);
    EXPECT_NE(f.Pixel(320, 260), 0u);
}

// The vertices clipping makes carry what the raster mode interpolates, at
// the point of each cut edge that lies on the plane: the fraction of the
// way from the corner beyond the plane to the one in front of it is found
// here from the corners' depths alone, in double.
struct CarriedCase {
    const char* name;
    std::uint8_t rasterMode;
    // These say which values the raster mode interpolates and hence must be carried to new
    // vertices. Values a mode does not use are not checked.
    bool colours, intensities, texCoords;
};

class NearClippingCarries : public testing::TestWithParam<CarriedCase> {};

TEST_P(NearClippingCarries, ClipMadeVerticesTakeTheirValuesFromTheCutEdge) {
    const CarriedCase& c = GetParam();
    NearFrame f;
    // Corner 0 in front of the plane (z = 0.5), corners 1 and 2 beyond it at
    // different depths, so that no cut lies half way along its edge.
    const double z[3] = {0.5, 3.0, 2.0};
    const float p[9] = {0, -1, 0.5f, 1, 1, 3, -1, 1, 2};
    const float uv[6] = {0.1f, 0.9f, 0.7f, 0.2f, 0.3f, 0.6f};
    std::vector<std::uint32_t> texels(16 * 16, 0x00806040u);
    TPixelBufferInfo texture;
    texture.Setup(reinterpret_cast<std::uint8_t*>(texels.data()), 64, 16, 16, 32, 32, 4,
                  1, 0);
    f.r.SetPositionArray(p, 3, 3);
    f.r.SetTexCoordArray(uv, 2, 3);
    f.r.SetRasterMode(c.rasterMode);
    f.r.SetTexture(&texture, 0);
    // The colour and intensity routines leave the values written below.
    f.r.SetVertexShading(4);
    f.Transform();
    ASSERT_TRUE(f.r.PrepareTexCoords());
    ASSERT_EQ(f.r.clipNeeded, 1);
    const float colours[9] = {0.9f, 0.1f, 0.2f, 0.1f, 0.8f, 0.3f, 0.2f, 0.3f, 0.7f};
    const float intensities[3] = {0.25f, 1.0f, 0.5f};
    // The colours go in after the transform, because drawing under this shading mode reads the
    // array as it finds it.
    std::copy(colours, colours + 9, f.r.vertexColors);
    std::copy(intensities, intensities + 3, f.r.Intensities());
    auto& clip = *static_cast<TDraskClipRasterizer*>(f.r.clipRasterizer);
    std::vector<double> scaledUv(6);
    // The scaled coordinates are copied before drawing, since clipping writes its new coordinates
    // into the same array behind the first three.
    for (int k = 0; k < 6; ++k) scaledUv[k] = clip.texCoords[k];
    f.r.SetCulling(0);
    const std::uint32_t idx[3] = {0, 1, 2};
    const float white[3] = {1, 1, 1};
    ASSERT_TRUE(clip.DrawPolygon(idx, 3, white));
    ASSERT_EQ(clip.clipCount, 4u);

    // The two cut edges run from corner 0 to corners 1 and 2.
    struct Expected {
        double position[3], colour[3], intensity, uv[2];
        bool found = false;
    } expected[2];
    for (int e = 0; e < 2; ++e) {
        const int far = 1 + e;
        // For corner 1 this is (1 - 3) / (0.5 - 3) = 0.8 and for corner 2 (1 - 2) / (0.5 - 2) =
        // 0.667. On the first edge the intensity becomes 1 + (0.25 - 1) x 0.8 = 0.4.
        const double t = (1.0 - z[far]) / (z[0] - z[far]);
        auto lerp = [t](double beyond, double before) {
            return beyond + (before - beyond) * t;
        };
        for (int k = 0; k < 3; ++k) {
            // Through the frame's transform: x and y scaled by 100.
            expected[e].position[k] = lerp(p[3 * far + k], p[k]) * (k < 2 ? 100 : 1);
            expected[e].colour[k] = lerp(colours[3 * far + k], colours[k]);
        }
        expected[e].intensity = lerp(intensities[far], intensities[0]);
        for (int k = 0; k < 2; ++k)
            expected[e].uv[k] = lerp(scaledUv[2 * far + k], scaledUv[k]);
    }
    for (std::uint32_t m = 0; m < clip.clipCount; ++m) {
        const std::uint32_t v = clip.clipVertexIndices[m];
        // Indices below 3 are the caller's own corners, which clipping keeps as they are.
        if (v < 3) continue;
        const float* q = f.r.cameraPositions + 3 * v;
        // The new vertices are matched by position, so the test does not depend on the order in
        // which clipping makes them. The two cuts lie at (20, -60) and (-33.3, -33.3), too far
        // apart to be confused.
        for (Expected& x : expected) {
            if (std::abs(q[0] - x.position[0]) > 1e-3 ||
                std::abs(q[1] - x.position[1]) > 1e-3)
                continue;
            x.found = true;
            EXPECT_NEAR(q[2], 1.0, 1e-6);
            if (c.colours) {
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(f.r.vertexColors[3 * v + k], x.colour[k], 1e-5) << k;
            }
            if (c.intensities) {
                EXPECT_NEAR(f.r.Intensities()[v], x.intensity, 1e-5);
            }
            if (c.texCoords) {
                const std::uint32_t t = clip.clipTexCoordIndices[m];
                // A new coordinate must take a slot of its own; writing over one of the first
                // three would spoil other faces that use it.
                EXPECT_GE(t, 3u);
                for (int k = 0; k < 2; ++k)
                    EXPECT_NEAR(clip.texCoords[2 * t + k], x.uv[k], 1e-6) << k;
            }
        }
    }
    // Without these, a new vertex at the wrong place would match neither edge and pass unchecked.
    EXPECT_TRUE(expected[0].found);
    EXPECT_TRUE(expected[1].found);
}

INSTANTIATE_TEST_SUITE_P(Modes, NearClippingCarries,
                         testing::Values(CarriedCase{"Gouraud", 0, true, false, false},
                                         CarriedCase{"Ramp", 1, false, true, false},
                                         CarriedCase{"Texture", 6, true, false, true}),
                         [](const testing::TestParamInfo<CarriedCase>& param) {
                             return param.param.name;
                         });

// The clip and the direct rasterizers test a triangle's screen corners in
// vector lanes or one value at a time (as without SSE2) alike: the same
// faces are drawn, dropped, culled as back faces or left unshaded outside
// the viewport, with corners on the viewport's edges and on its rows'
// rounding boundaries, at -0, and not finite.
TEST(NearClipping, TriangleTestsAreTheSameInLanesAndOneByOne) {
    constexpr std::uint32_t kFaces = 3000, kVertices = 3 * kFaces;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float columns[] = {-0.0f,      0.0f,   -1e-30f,   1e-30f,
                             639.99997f, 640.0f, 640.00006f};
    const float rows[] = {-0.0f,  0.5f,       0.49999997f, 0.50000006f, -0.5f,
                          479.5f, 479.49997f, 479.50003f,  480.5f};
    const float wild[] = {-inf, inf, nan};
    std::uint32_t seed = 22;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Each face its own three corners near one point, which is often on an
    // edge or a boundary; the corners left or above it, or on it.
    std::vector<float> positions, normals, uv, screen;
    std::vector<std::uint32_t> faces;
    for (std::uint32_t v = 0; v < kVertices; ++v) faces.push_back(v);
    for (std::uint32_t k = 0; k < kFaces; ++k) {
        // One draw settles four choices through the coprime divisors 3, 5, 7 and 11, which keeps
        // them independent. A third of the faces start on a column edge and two fifths on a row
        // boundary.
        const std::uint32_t pick = next();
        const float x = pick % 3 == 0 ? columns[next() % std::size(columns)]
                                      : static_cast<float>(next() % 800) - 80;
        const float y = pick % 5 < 2 ? rows[next() % std::size(rows)]
                                     : static_cast<float>(next() % 600) - 60;
        const float sx = pick % 7 < 3 ? -1.0f : 1.0f, sy = pick % 11 < 5 ? -1.0f : 1.0f;
        for (int c = 0; c < 3; ++c) {
            // A corner before the near plane now and then.
            const float z =
                next() % 50 == 7 ? 0.5f : 2.0f + static_cast<float>(next() % 100) / 50;
            // The x and y stay 0 because the screen positions are overwritten later. Just the
            // depth matters: it decides whether the face is cut by the near plane.
            positions.insert(positions.end(), {0, 0, z});
            normals.insert(normals.end(), {0, 0, -1});
            uv.insert(uv.end(), {static_cast<float>(next() % 100) / 100,
                                 static_cast<float>(next() % 100) / 100});
            // Corner 0 keeps x exactly and corner 1 keeps y exactly, while the others move up to
            // 24 pixels to one side. An outermost coordinate of the face thus lies right on the
            // value being tested.
            const float cx = c == 0 ? x : x + sx * static_cast<float>(next() % 25);
            const float cy = c == 1 ? y : y + sy * static_cast<float>(next() % 25);
            const std::uint32_t odd = next() % 60;
            // A braced list is evaluated from left to right, so the draws inside it come in a
            // fixed order. About one corner in sixty gets a value that is not finite in each of
            // the three places.
            screen.insert(
                screen.end(),
                {odd == 1 ? wild[next() % 3] : cx, odd == 2 ? wild[next() % 3] : cy,
                 odd == 3 ? wild[next() % 3] : static_cast<float>(next() % 100) / 128});
        }
    }
    std::vector<std::uint32_t> texels(16 * 16, 0x00806040u);
    TPixelBufferInfo texture;
    texture.Setup(reinterpret_cast<std::uint8_t*>(texels.data()), 64, 16, 16, 32, 32, 4,
                  1, 0);
    struct Outcome {
        std::vector<bool> accepted;
        std::vector<std::uint32_t> pixels;
        std::vector<std::int32_t> depths;
        std::vector<float> marks;
    };
    auto draw = [&](bool plain, bool direct, std::uint32_t cullingOff,
                    std::uint32_t frontFacing) {
        // The global switch stays set for all the draws of this run and is put back at the end.
        // The checks between are EXPECTs, so the reset is always reached.
        drask::plainFaceTest = plain;
        NearFrame f;
        f.r.SetPositionArray(positions.data(), 3, kVertices);
        f.r.SetNormalArray(normals.data(), 3, kVertices);
        f.r.SetTexCoordArray(uv.data(), 2, kVertices);
        f.r.SetRasterMode(6);
        f.r.SetVertexShading(1);
        f.r.SetTexture(&texture, 0);
        float identity[16];
        DraskMatrixIdentity(identity);
        f.r.TransformLights(identity);
        f.Transform();
        EXPECT_TRUE(f.r.PrepareTexCoords());
        EXPECT_EQ(f.r.clipNeeded, 1);
        // The prepared corners replace the projected ones, while the camera positions keep their
        // real depths. The corner tests thus see exact edge values, and near-plane cuts still
        // follow z.
        std::copy(screen.begin(), screen.end(), f.r.screenPositions);
        TDraskPolygonRasterizer* raster =
            direct ? f.r.directRasterizer : f.r.clipRasterizer;
        // Both flags are written on the rasterizer itself, so that all four combinations are tried
        // with the same faces.
        raster->cullingOff = cullingOff;
        raster->frontFacing = frontFacing;
        Outcome o;
        const float white[3] = {1, 1, 1};
        for (std::uint32_t k = 0; k < kFaces; ++k)
            o.accepted.push_back(raster->DrawPolygon(&faces[3 * k], 3, white));
        o.pixels = f.pixels;
        o.depths.assign(
            f.r.depthBase,
            f.r.depthBase + static_cast<std::size_t>(Frame::kWidth) * Frame::kHeight);
        o.marks.assign(f.r.vertexMarks, f.r.vertexMarks + kVertices);
        drask::plainFaceTest = false;
        return o;
    };
    for (const bool direct : {false, true})
        for (std::uint32_t cullingOff : {0u, 1u}) {
            for (std::uint32_t frontFacing : {0u, 1u}) {
                SCOPED_TRACE(testing::Message()
                             << (direct ? "direct, " : "clip, ") << "culling off "
                             << cullingOff << ", front " << frontFacing);
                const Outcome lanes = draw(false, direct, cullingOff, frontFacing);
                const Outcome single = draw(true, direct, cullingOff, frontFacing);
                EXPECT_EQ(lanes.accepted, single.accepted);
                EXPECT_EQ(lanes.pixels, single.pixels);
                EXPECT_EQ(lanes.depths, single.depths);
                // Marks of the same bits: NaN marks are not expected.
                EXPECT_EQ(lanes.marks, single.marks);
                const auto kinds =
                    std::count(single.accepted.begin(), single.accepted.end(), false);
                if (!cullingOff) {
                    // Equal results prove little if no face was culled, so a fair number of
                    // refusals is required. With culling off there is no such demand.
                    EXPECT_GT(kinds, 200);
                }
                std::uint32_t deferred = 0;
                for (float m : single.marks) deferred += m == kDraskDeferredMark;
                // Deferred marks belong to vertices whose faces filled no pixel, and their
                // presence shows that this path was taken.
                EXPECT_GT(deferred, 0u);
            }
        }
}

TEST(NearClipping, WhollyNearTriangleDrawsNothing) {
    NearFrame f;
    const float p[9] = {0, -1, 0.5f, 1, 1, 0.5f, -1, 1, 0.5f};
    f.r.SetPositionArray(p, 3, 3);
    f.Transform();
    const std::uint32_t idx[3] = {0, 1, 2};
    // The result is true although nothing is drawn: false is for culled faces, not for those
    // clipped away.
    EXPECT_TRUE(f.r.clipRasterizer->DrawPolygon(idx, 3, nullptr));
    EXPECT_EQ(f.CountDrawn(), 0u);
}

TEST(NearClipping, TwoHundredGonCrossingTheNearPlaneRendersClean) {
    NearFrame f;
    // A disc tilted so that half of it reaches in front of the near plane.
    constexpr int kCorners = 200;
    std::vector<float> p(3 * kCorners);
    for (int k = 0; k < kCorners; ++k) {
        const double a = 2 * M_PI * k / kCorners;
        p[3 * k] = static_cast<float>(2 * std::cos(a));
        p[3 * k + 1] = static_cast<float>(2 * std::sin(a));
        p[3 * k + 2] = static_cast<float>(1.5 + 1.2 * std::sin(a));
    }
    f.r.SetPositionArray(p.data(), 3, kCorners);
    f.Transform();
    ASSERT_EQ(f.r.clipNeeded, 1);
    std::vector<std::uint32_t> idx(kCorners);
    for (int k = 0; k < kCorners; ++k) idx[k] = static_cast<std::uint32_t>(k);
    f.r.SetCulling(0);
    for (std::uint8_t mode : {1, 2, 3, 7, 8, 0}) {
        f.r.SetRasterMode(mode);
        // Each mode draws the same polygon at the same depths, so each needs a fresh depth cycle
        // to get its pixels past the mode before.
        f.r.ClearDepth(nullptr);
        const float white[3] = {1, 1, 1};
        EXPECT_TRUE(f.r.clipRasterizer->DrawPolygon(idx.data(), kCorners, white));
    }
    // Mode 0 comes last, so this is its count. Corners with a sine below -0.417 lie in front of
    // the plane, 73 of the 200; the other 127 and two cuts make about 129.
    EXPECT_GT(f.r.gouraudClipRasterizer.clipCount, 100u);
    EXPECT_GT(f.CountDrawn(), 1000u);
}

TEST(NearClipping, NonFiniteVerticesSkipTheFace) {
    NearFrame f;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float p[12] = {0, -1, 2, 1, 1, 2, nan, 1, 2, inf, 0, 0.5f};
    f.r.SetPositionArray(p, 3, 4);
    f.Transform();
    f.r.SetCulling(0);
    // Corner 2 has an x that is not a number and lies beyond the plane. Corner 3 is infinite and
    // in front of it, so the cut itself has to deal with an infinite value.
    const std::uint32_t direct[3] = {0, 1, 2}, clipped[3] = {0, 1, 3};
    EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(direct, 3, nullptr));
    // A coordinate whose projection overflows to infinity beyond the near
    // plane is not clamped into a finite (and huge) triangle.
    const float q[9] = {0, -1, 2, 1, 1, 2, 3e38f, 1, 2};
    // The 3e38 in this array is a finite float, but the transform multiplies it by 100, past the
    // largest float of about 3.4e38. The infinity arises inside the renderer this time.
    f.r.SetPositionArray(q, 3, 3);
    f.Transform();
    EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(direct, 3, nullptr));
    f.r.SetPositionArray(p, 3, 4);
    f.Transform();
    EXPECT_TRUE(f.r.clipRasterizer->DrawPolygon(direct, 3, nullptr));
    EXPECT_TRUE(f.r.clipRasterizer->DrawPolygon(clipped, 3, nullptr));
    // One count at the end covers all four draws.
    EXPECT_EQ(f.CountDrawn(), 0u);
}

TEST(NearClipping, FarOffAxisVerticesAtTheNearPlaneStayInRange) {
    NearFrame f;
    // x / w of the second corner is 1e7 pixels: clamped before 20.12.
    const float p[9] = {0, 0, 2, 1e5f, 0.5f, 1.0f, 0, 1, 2};
    f.r.SetPositionArray(p, 3, 3);
    f.Transform();
    // The limit is 2^18. With 12 fraction bits that is 2^30, which fits a signed 32-bit number,
    // whereas 1e7 x 4096 would overflow it.
    EXPECT_LE(f.r.screenPositions[3], 262144.0f);
    f.r.SetCulling(0);
    const std::uint32_t idx[3] = {0, 1, 2};
    EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(idx, 3, nullptr));
    EXPECT_GT(f.CountDrawn(), 0u);
}

TEST(NearClipping, LinesAreCutAtTheNearPlane) {
    NearFrame f;
    f.r.SetRasterMode(7);
    const float p[6] = {0, 0, 0.5f, 0.5f, 0, 3};
    f.r.SetPositionArray(p, 3, 2);
    f.Transform();
    const float white[3] = {1, 1, 1};
    f.r.clipRasterizer->DrawLines(nullptr, 2, white, 1);
    EXPECT_GT(f.CountDrawn(), 0u);
    // The cut end takes the first spare slot behind the two line ends, at x = 0.5 - 0.5 x 0.8 =
    // 0.1 before scaling.
    EXPECT_FLOAT_EQ(f.r.cameraPositions[3 * 2 + 2], 1.0f);
}

// --- the other pairs ---

// A front-facing triangle beyond the near plane (w = 2), at 640 x 480.
struct TriangleFrame : Frame {
    const float p[9] = {100, 100, 8, 200, 100, 8, 100, 200, 8};
    const float n[3] = {0, 0, -1};
    const std::uint32_t idx[3] = {0, 1, 2};
    explicit TriangleFrame(std::uint8_t mode) {
        r.SetRasterMode(mode);
        // The renderer keeps pointers to the arrays of this object, so it must stay where it was
        // built. Member initialisers run before this body, so the arrays are already filled.
        r.SetPositionArray(p, 3, 3);
        r.SetNormalArray(n, 0, 3);
        TransformIdentity();
    }
};

TEST(RasterPairs, RampPolygonsOfOneColourReuseTheRamp) {
    TriangleFrame f(1);
    const float c[3] = {0.2f, 0.6f, 1.0f};
    EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(f.idx, 3, c));
    TDraskShadeEntry* first = f.r.lastRamp;
    ASSERT_NE(first, nullptr);
    // Clearing this pointer makes a cache lookup visible. It stays null after the second draw
    // because the last ramp is reused for an equal colour.
    f.r.shadeCache.current = nullptr;  // a cache lookup would set it again
    EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(f.idx, 3, c));
    EXPECT_EQ(f.r.shadeCache.current, nullptr);
    EXPECT_EQ(f.r.rampInterpolator.ramp32, first->table32);
    // The triangle covers about 100 x 100 / 2 = 5000 pixels.
    EXPECT_GT(f.CountDrawn(), 4000u);
}

TEST(RasterPairs, TintAndDotAndWirePairsDraw) {
    for (std::uint8_t mode : {2, 7, 8}) {
        TriangleFrame f(mode);
        const float c[3] = {1, 1, 1};
        EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(f.idx, 3, c)) << int(mode);
        EXPECT_GT(f.CountDrawn(), 0u) << int(mode);
    }
}

TEST(RasterPairs, WireEdgesAreOneColourDirectAndBlendedWhenClipped) {
    TriangleFrame f(7);
    f.r.lineAntialias = 0;
    // The flag was written directly, so this call is needed to pass it on to the line drawers.
    f.r.UpdateMembers();
    f.r.SetVertexShading(2);  // material copied: one colour per vertex
    const float colours[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    f.r.SetColorArray(colours, 3, 3);
    f.TransformIdentity();
    EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(f.idx, 3, nullptr));
    // The top edge, from corner 0 to 1, keeps corner 0's red throughout.
    EXPECT_EQ(f.Pixel(190, 100) & 0xFFFFFF, 0xFF0000u);
    f.r.ClearDepth(nullptr);
    // All corners lie beyond the near plane, so the flag is forced to get the clip rasterizer with
    // the same triangle.
    f.r.SetClipNeeded(1);
    EXPECT_TRUE(f.r.GetRasterizer(-1)->DrawPolygon(f.idx, 3, nullptr));
    // Near corner 1 the colour has run most of the way to its green.
    EXPECT_GT((f.Pixel(190, 100) >> 8) & 255, 128u) << std::hex << f.Pixel(190, 100);
    // The pixel lies nine tenths of the way along the edge, so about a tenth of the red should be
    // left.
    EXPECT_LT((f.Pixel(190, 100) >> 16) & 255, 128u) << std::hex << f.Pixel(190, 100);
}

TEST(RasterPairs, TexturedModeFourRunsNoShadingAndModeSixDoes) {
    std::vector<std::uint32_t> texels(4 * 4, 0x00336699u);
    TPixelBufferInfo t;
    t.Setup(reinterpret_cast<std::uint8_t*>(texels.data()), 16, 4, 4, 32, 32, 4, 1, 0);
    const float uv[6] = {0, 0, 1, 0, 0, 1};
    for (std::uint8_t mode : {4, 6}) {
        TriangleFrame f(mode);
        f.r.SetTexCoordArray(uv, 2, 3);
        f.r.SetTexture(&t, 0);
        f.r.SetVertexShading(1);
        f.TransformIdentity();
        ASSERT_TRUE(f.r.PrepareTexCoords());
        EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(f.idx, 3, nullptr));
        // A mark of 0 means the vertex has been lit. Mode 4 shows the texels as they are and
        // leaves the marks untouched, which saves the lighting.
        EXPECT_EQ(f.r.vertexMarks[0], mode == 4 ? kDraskUnlitMark : 0.0f) << int(mode);
        if (mode == 4) {
            EXPECT_EQ(f.Pixel(120, 120) & 0xFFFFFF, 0x336699u);
        }
    }
}

TEST(RasterPairs, SphereMapPairDrawsFromTheLitSphere) {
    TriangleFrame f(10);
    // The lit sphere is the texture this pair draws from, and the coordinates into it come from
    // the normals. Both have to exist before the first face.
    ASSERT_TRUE(f.r.PrepareLitSphere());
    float m[16];
    DraskMatrixIdentity(m);
    ASSERT_TRUE(f.r.SphereMapTexCoords(m));
    const float c[3] = {0.8f, 0.8f, 0.8f};
    EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(f.idx, 3, c));
    EXPECT_GT(f.CountDrawn(), 4000u);
}

TEST(RasterPairs, BatchesDrawEveryTriangle) {
    Frame f;
    f.r.SetRasterMode(3);
    const float p[12] = {100, 100, 1, 200, 100, 1, 100, 200, 1, 200, 200, 1};
    f.r.SetPositionArray(p, 3, 4);
    f.TransformIdentity();
    const std::uint32_t strip[4] = {0, 1, 2, 3};
    const float c[3] = {1, 1, 1};
    f.r.directRasterizer->DrawTriangleStrip(strip, 4, c);
    // The strip's second triangle (1, 2, 3) has the flipped orientation.
    EXPECT_NE(f.Pixel(190, 190), 0u);
    // The point (110, 110) lies in the first triangle and (190, 190) in the second, beyond the
    // shared diagonal x + y = 300, so each triangle is checked by itself.
    EXPECT_NE(f.Pixel(110, 110), 0u);
    // The strip flips the front side for every other triangle and must put it back, or the next
    // face drawn would be culled by the wrong rule.
    EXPECT_EQ(f.r.flatRasterizer.frontFacing, 1u);
}

// --- meshes of small faces, as the textured views draw them ---

// A textured ground mesh of |cells| x |cells| quads seen from a low camera,
// its corners jittered so that no edge runs along a row, reaching past the
// output's sides and behind the near plane; each quad is two triangles.
struct GroundMesh {
    std::vector<float> positions, normals, uv;
    std::vector<std::uint32_t> triangles;
    std::vector<std::uint32_t> texels = std::vector<std::uint32_t>(64 * 64);
    TPixelBufferInfo texture;
    explicit GroundMesh(int cells) {
        const int n = cells + 1;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                // The remainder runs from 0 to 10, so the jitter lies between -0.3 and 0.3. Scaled
                // again below, it moves a corner by at most 0.06 of a cell in x and 0.09 in y, too
                // little to fold a quad over.
                const float jitter =
                    0.3f * static_cast<float>(((i * 7 + j * 13) % 11) - 5) / 5;
                positions.insert(positions.end(),
                                 {-5.0f + 10.0f * (i + 0.2f * jitter) / cells,
                                  -2.0f + 10.0f * (j + 0.3f * jitter) / cells, 0.0f});
                normals.insert(normals.end(), {0.1f * jitter, 0, 1});
                // The texture repeats three times along each side, so the faces also cross its
                // wrapping edges.
                uv.insert(uv.end(), {3.0f * i / cells, 3.0f * j / cells});
            }
        }
        for (int j = 0; j < cells; ++j) {
            for (int i = 0; i < cells; ++i) {
                const std::uint32_t a = j * n + i, b = a + 1, c = a + n, d = c + 1;
                // Both triangles run a to d along the shared diagonal and have the same winding,
                // so neither is culled apart from the other.
                triangles.insert(triangles.end(), {a, c, d, a, d, b});
            }
        }
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                texels[y * 64 + x] = static_cast<std::uint32_t>(
                    (x * 4) << 16 | (y * 4) << 8 | ((x ^ y) * 4 & 0xFF));
        // Neighbouring texels all differ in colour, so a slip of a single texel changes the pixel.
        // The description refers to the texels by address; a copy of the mesh would still describe
        // the original's.
        texture.Setup(reinterpret_cast<std::uint8_t*>(texels.data()), 64 * 4, 64, 64, 32,
                      32, 4, 1, 0);
    }
    std::uint32_t VertexCount() const {
        return static_cast<std::uint32_t>(uv.size() / 2);
    }

    // Draws the mesh in raster mode |mode| (4 or 6) and shading |shading|
    // through the program's set-up into |f|, within |viewport|.
    void Draw(Frame& f, std::uint8_t mode, std::uint32_t shading,
              const std::int32_t* viewport) const {
        const double eye[3] = {0.3, -1, 1.1}, target[3] = {0, 4, 0};
        const double lo[3] = {-5, -2, 0}, hi[3] = {5, 8, 0.01};
        const rendertest::Camera camera(eye, target, 1.2);
        rendertest::ProgramPath path(f.r, camera, lo, hi, Frame::kWidth, Frame::kHeight);
        // This is above the lower limit of 1/64, so it is taken as it stands.
        f.r.SetHither(0.05f);
        f.r.SetViewportRect(viewport);
        f.r.Clear(nullptr);
        f.r.SetPositionArray(positions.data(), 3, VertexCount());
        f.r.SetNormalArray(normals.data(), 3, VertexCount());
        f.r.SetTexCoordArray(uv.data(), 2, VertexCount());
        f.r.SetRasterMode(mode);
        f.r.SetVertexShading(shading);
        f.r.SetTexture(&texture, 0);
        ASSERT_TRUE(f.r.TransformVertices(camera.matrix, path.scale, path.offset));
        ASSERT_TRUE(f.r.PrepareTexCoords());
        // The mesh starts behind the eye, so some vertices must lie in front of the near plane.
        // The loop below relies on it, as it calls the clip rasterizer directly.
        ASSERT_EQ(f.r.clipNeeded, 1);
        const float white[3] = {1, 1, 1};
        for (std::size_t t = 0; t < triangles.size(); t += 3)
            f.r.clipRasterizer->DrawPolygon(triangles.data() + t, 3, white);
    }
};

struct MeshCase {
    const char* name;
    std::uint8_t mode;
    std::uint32_t shading;
    int cells;
    std::int32_t viewport[4];
    // Googletest finds this function by its name and prints the case's name. Otherwise it would
    // print the raw bytes, including a pointer that varies between runs.
    friend void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.name; }
};

class SmallFaceMesh : public ::testing::TestWithParam<MeshCase> {};

// Small faces are set up in vector lanes and drawn affine, every span in
// lanes from the face's gradients; the pixels and depths are those of the
// set-up one value at a time and the one-by-one spans.
TEST_P(SmallFaceMesh, IsTheSameInLanesAndOneByOne) {
    const MeshCase& c = GetParam();
    const GroundMesh mesh(c.cells);
    Frame lanes, single;
    mesh.Draw(lanes, c.mode, c.shading, c.viewport);
    // Both switches are global and are put back after the second drawing. A failed assertion
    // inside Draw returns from Draw alone, so the reset is reached in any case.
    drask::scalarTextureSpans = true;
    drask::plainTriangleSetUp = true;
    mesh.Draw(single, c.mode, c.shading, c.viewport);
    drask::scalarTextureSpans = false;
    drask::plainTriangleSetUp = false;
    std::uint32_t drawn = 0, differ = 0;
    for (std::size_t k = 0; k < lanes.pixels.size(); ++k) {
        differ += lanes.pixels[k] != single.pixels[k];
        // The top left pixel stands for the background here; pixels that differ from it count as
        // drawn.
        drawn += lanes.pixels[k] != lanes.pixels[0];
    }
    EXPECT_EQ(differ, 0u);
    const std::size_t depthPixels =
        static_cast<std::size_t>(Frame::kWidth) * Frame::kHeight;
    EXPECT_TRUE(std::equal(lanes.r.depthBase, lanes.r.depthBase + depthPixels,
                           single.r.depthBase));
    // This rules out two empty frames that agree with each other. The whole output has 307200
    // pixels.
    EXPECT_GT(drawn, 20000u);
}

// The fine mesh of 90 cells gives 16200 small triangles and the coarse one of 24 gives 1152 larger
// ones. The inner viewport has odd edges, so spans start and end inside a group of lanes.
const MeshCase kMeshCases[] = {
    {"LitFine", 6, 1, 90, {0, 0, 640, 480}},
    {"UnlitFine", 4, 0, 90, {0, 0, 640, 480}},
    {"LitCoarse", 6, 1, 24, {0, 0, 640, 480}},
    {"UnlitCoarse", 4, 0, 24, {0, 0, 640, 480}},
    {"LitInAViewport", 6, 1, 90, {37, 21, 603, 455}},
    {"UnlitInAViewport", 4, 0, 90, {37, 21, 603, 455}},
};

INSTANTIATE_TEST_SUITE_P(Meshes, SmallFaceMesh, ::testing::ValuesIn(kMeshCases),
                         [](const auto& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// A face that fills no pixel leaves its vertices unlit, but where a
// vertex's first face gives its material (shading 1), that face's material
// is the one the vertex is lit with when a drawn face needs it.
TEST(RasterPairs, FaceOutsideTheViewportStillGivesItsVerticesTheirMaterial) {
    Frame f;
    // Triangle 0 1 2 lies left of the output; 1 2 3 reaches into it.
    const float p[12] = {-90, 100, 8, -20, 100, 8, -20, 150, 8, 60, 120, 8};
    const float n[3] = {0, 0, -1};
    f.r.SetRasterMode(0);
    f.r.SetPositionArray(p, 3, 4);
    f.r.SetNormalArray(n, 0, 4);
    f.r.SetVertexShading(1);
    f.TransformIdentity();
    const float red[3] = {1, 0.1f, 0.1f}, blue[3] = {0.1f, 0.1f, 1};
    // The second list is 1, 3, 2 so that the face is front-facing: its cross product is 80 x 50 =
    // 4000. In the order 1, 2, 3 it would be culled.
    const std::uint32_t outside[3] = {0, 1, 2}, inside[3] = {1, 3, 2};
    EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(outside, 3, red));
    EXPECT_EQ(f.CountDrawn(), 0u);
    // The deferred mark records that a material has been settled for the vertex but its colour not
    // yet computed.
    EXPECT_EQ(f.r.vertexMarks[0], kDraskDeferredMark);
    EXPECT_TRUE(f.r.directRasterizer->DrawPolygon(inside, 3, blue));
    EXPECT_GT(f.CountDrawn(), 100u);
    float litRed[3], litBlue[3];
    f.r.LightVertex(litRed, 1, n, red);
    f.r.LightVertex(litBlue, 3, n, blue);
    for (int c = 0; c < 3; ++c) {
        // Vertex 1 was claimed by the red face and keeps red, although the blue one caused it to
        // be lit. Vertex 3 first occurs in the blue face and takes blue.
        EXPECT_EQ(f.r.vertexColors[3 + c], litRed[c]);
        EXPECT_EQ(f.r.vertexColors[9 + c], litBlue[c]);
    }
    EXPECT_EQ(f.r.vertexMarks[1], 0.0f);
    // No drawn face uses vertex 0, so its lighting is still put off.
    EXPECT_EQ(f.r.vertexMarks[0], kDraskDeferredMark);
}

}  // namespace
