// The 3D renderer against an independent renderer: the same scenes drawn
// through the program's call sequence and through OSMesa's software
// rasterizer (one thread), compared by silhouette and by which surface is
// visible at each pixel.
#include <GL/osmesa.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "render/renderertestutil_test.h"

// OSMesa's compiler keeps a few allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its unmangled name. It ignores a leak when one of
    // the patterns, one per line, matches a frame of the allocation's stack, so leaks elsewhere in
    // the test are still reported.
    return "leak:libOSMesa\nleak:libLLVM\nleak:libgallium\n";
}

namespace {

using rendertest::Box;
using rendertest::Camera;
using rendertest::Frame;
using rendertest::ProgramPath;

constexpr int kWidth = Frame::kWidth, kHeight = Frame::kHeight;

// An OSMesa context drawing RGBA into its own 640 x 480 buffer, rows from
// the top, with a depth buffer and the camera's projection.
class Oracle {
  public:
    explicit Oracle(const Camera& camera, double nearPlane, double farPlane)
        : pixels_(static_cast<std::size_t>(kWidth) * kHeight) {
        // The environment variable has to be in place before the context is created, because the
        // rasterizer reads it while starting up.
        setenv("LP_NUM_THREADS", "1", 1);
        context_ = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (!context_ || !OSMesaMakeCurrent(context_, pixels_.data(), GL_UNSIGNED_BYTE,
                                            kWidth, kHeight)) {
            // Leaves ready_ false and skips the GL calls, which need a current context. Callers
            // must check ready() before they draw.
            return;
        }
        // Puts row 0 at the top, so that Pixel and Frame::Pixel take the same y. The setting
        // belongs to the current context and so follows OSMesaMakeCurrent.
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        // Faces whose corners appear clockwise on screen are the front ones, so the corner order
        // in Box decides which faces survive the culling.
        glFrontFace(GL_CW);
        glShadeModel(GL_FLAT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        double hx, hy;
        camera.FrustumHalfExtents(nearPlane, kWidth, kHeight, &hx, &hy);
        // The extents are measured at the near plane, as glFrustum expects, so a different
        // nearPlane needs different extents to keep the same field of view.
        glFrustum(-hx, hx, -hy, hy, nearPlane, farPlane);
        glMatrixMode(GL_MODELVIEW);
        double m[16];
        camera.ModelView(m);
        glLoadMatrixd(m);
        ready_ = true;
    }
    ~Oracle() {
        if (context_) OSMesaDestroyContext(context_);
    }
    bool ready() const { return ready_; }
    void DrawBox(const Box& box, const float* colour) {
        // Lighting is never enabled here, so a box keeps its plain colour. Shades are therefore
        // not comparable with the other renderer, only coverage and the dominant channel.
        glColor3fv(colour);
        glBegin(GL_QUADS);
        for (const auto& face : box.corners) {
            for (const auto& corner : face) glVertex3fv(corner);
        }
        glEnd();
    }
    // 0x00RRGGBB of pixel (x, y), y from the top.
    std::uint32_t Pixel(int x, int y) {
        // Waits until all drawing has reached pixels_, which is read directly as memory.
        glFinish();
        const std::uint32_t p = pixels_[static_cast<std::size_t>(y) * kWidth + x];
        // The bytes R, G, B, A read as a little-endian word give 0xAABBGGRR, so red and blue trade
        // places and alpha is dropped: opaque red 0xFF0000FF becomes 0x00FF0000.
        return (p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF);
    }

  private:
    // The context draws straight into this storage, so it must not be resized. The destructor's
    // body destroys the context before the members are released.
    std::vector<std::uint32_t> pixels_;
    OSMesaContext context_ = nullptr;
    bool ready_ = false;
};

// The box's colour index by the strongest channel, -1 for the background.
int Dominant(std::uint32_t rgb, std::uint32_t background) {
    // Only an exact match is background. Otherwise the strongest channel wins whatever its
    // brightness, so dark green 0x004000 gives 1; ties go to the earlier channel.
    if ((rgb & 0xFFFFFF) == (background & 0xFFFFFF)) return -1;
    const std::uint32_t c[3] = {(rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255};
    if (c[0] >= c[1] && c[0] >= c[2]) return 0;
    return c[1] >= c[2] ? 1 : 2;
}

struct Scene {
    std::vector<Box> boxes;
    double lo[3], hi[3];
};

TEST(OsmesaOracle, LitCubeSilhouetteMatches) {
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    const Box cube(lo, hi);
    const double eye[3] = {4, -5, 3.5}, target[3] = {0, 0, 0};
    const Camera camera(eye, target, 1.6);
    Frame f;
    f.r.Clear(nullptr);
    const double slo[3] = {-1, -1, -1}, shi[3] = {1, 1, 1};
    ProgramPath path(f.r, camera, slo, shi, kWidth, kHeight);
    const float white[3] = {1, 1, 1};
    int drawn = 0;
    for (int face = 0; face < 6; ++face) {
        drawn += path.DrawFace(&cube.corners[face][0][0], cube.normals[face], 4, white);
    }
    // From a corner direction exactly the three near faces face the camera.
    EXPECT_EQ(drawn, 3);

    // The near plane is read after the faces have gone through path, so the oracle uses the value
    // the renderer holds at that point.
    Oracle oracle(camera, f.r.GetHither(), 100.0);
    ASSERT_TRUE(oracle.ready());
    oracle.DrawBox(cube, white);
    // The corner pixel lies outside the cube and supplies the clear colour, which this test does
    // not set. The oracle's own background is 0.
    const std::uint32_t background = f.Pixel(0, 0);
    std::uint32_t both = 0, either = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool ours = (f.Pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
            const bool theirs = oracle.Pixel(x, y) != 0;
            both += ours && theirs;
            either += ours || theirs;
        }
    }
    ASSERT_GT(either, 10000u);
    // Shared pixels over pixels covered by either renderer: a shift, a gap or an excess all lower
    // the ratio. The minimum size above also rules out a division by zero.
    EXPECT_GT(static_cast<double>(both) / either, 0.99) << both << " / " << either;
}

TEST(OsmesaOracle, OverlappingBoxesShowTheNearestSurface) {
    // The boxes run into each other; boxes 0 and 1 share x from -0.2 to 0.5, for example. No
    // drawing order could give the right picture, so depth has to be settled per pixel.
    const float lo0[3] = {-1.5f, -1, -1}, hi0[3] = {0.5f, 1, 1};
    const float lo1[3] = {-0.2f, -1.8f, -0.6f}, hi1[3] = {1.4f, 0.2f, 0.6f};
    const float lo2[3] = {-0.8f, -0.4f, 0.2f}, hi2[3] = {0.8f, 0.6f, 1.6f};
    const Box boxes[3] = {Box(lo0, hi0), Box(lo1, hi1), Box(lo2, hi2)};
    // Each box has one pure channel, so the index that Dominant returns is the box's own index.
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double eye[3] = {3.5, -6, 4}, target[3] = {0, -0.3, 0.2};
    const Camera camera(eye, target, 1.4);
    Frame f;
    f.r.SetBackgroundColor(0, 0, 0);
    f.r.Clear(nullptr);
    const double slo[3] = {-1.5, -1.8, -1}, shi[3] = {1.4, 1, 1.6};
    ProgramPath path(f.r, camera, slo, shi, kWidth, kHeight);
    for (int b = 0; b < 3; ++b) {
        for (int face = 0; face < 6; ++face) {
            path.DrawFace(&boxes[b].corners[face][0][0], boxes[b].normals[face], 4,
                          colours[b]);
        }
    }
    Oracle oracle(camera, f.r.GetHither(), 100.0);
    ASSERT_TRUE(oracle.ready());
    for (int b = 0; b < 3; ++b) oracle.DrawBox(boxes[b], colours[b]);

    std::uint32_t agree = 0, covered = 0;
    std::uint32_t perBox[3] = {};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int ours = Dominant(f.Pixel(x, y), 0);
            const int theirs = Dominant(oracle.Pixel(x, y), 0);
            // Shared background would inflate the agreement, so it is left out. A pixel covered by
            // only one renderer still counts and disagrees, because -1 matches no box.
            if (ours < 0 && theirs < 0) continue;
            ++covered;
            agree += ours == theirs;
            if (theirs >= 0) ++perBox[theirs];
        }
    }
    // Every box must be visible over a fair area, or the agreement would say nothing about it.
    for (int b = 0; b < 3; ++b) EXPECT_GT(perBox[b], 2000u) << b;
    EXPECT_GT(static_cast<double>(agree) / covered, 0.99) << agree << " / " << covered;
}

}  // namespace
