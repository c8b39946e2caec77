// RenderScene3D over a solved scene: a box photographed by a known camera,
// pinned at its eight corners, solved from a perturbed start and rendered
// through the photograph's solved camera, textured and untextured. Both
// pictures are kept as golden images; the box's silhouette must match its
// outline in the photograph (the convex hull of the pinned corners) to
// within a pixel. Also: only the selected primitive, and the lights.
#include "drawing/scenedraw/renderscene3d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/handlers/drask3ddrawhandler.h"
#include "drawing/pixels.h"
#include "drawing/pngstreamer.h"
#include "platform/talmo/timer.h"
#include "render/drask3drenderer.h"
#include "render/draskconstants.h"
#include "scene/solver.h"
#include "scene/solverfixture_test.h"
#include "testutil/testutil.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

// A renderer drawing into a 320 x 240 image of its own, as the view sets
// one up: output, depth buffer, cleared to the background, locked.
struct sView {
    TPixels image{kWidth, kHeight};
    TDrask3DRenderer r;
    std::unique_ptr<TPixelsLock> lock;
    TPixelBufferInfo info;
    sView() {
        lock = std::make_unique<TPixelsLock>(&image, false);
        info.Setup(reinterpret_cast<std::uint8_t*>(lock->Words()), 4 * kWidth, kWidth,
                   kHeight, 32, 32, 4, 1, kDraskFormatView32);
        r.SetOutputBitmap(&info);
        r.CreateDepthBuffer();
        r.Clear(nullptr);
        r.LockOutput();
    }
    ~sView() { r.UnlockOutput(); }
    std::uint32_t Pixel(int x, int y) const {
        return lock->Words()[static_cast<std::size_t>(y) * kWidth + x] & 0xFFFFFFu;
    }
};

// A 64 x 64 texture of 8 x 8 checks in two colours with a gradient.
std::unique_ptr<TPixels> CheckTexture() {
    auto texture = std::make_unique<TPixels>(64, 64);
    const TPixelsLock lock = TPixelsLock::LockForWriting(texture.get());
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool check = ((x >> 3) ^ (y >> 3)) & 1;
            lock.Words()[y * 64 + x] =
                check ? 0xFFE0A040u : 0xFF2060A0u + static_cast<std::uint32_t>(x + y);
        }
    }
    return texture;
}

// Signed distance of |p| from the convex polygon |hull| (counter-clockwise
// or clockwise): negative inside.
double SignedDistance(const std::vector<TVector2D>& hull, const TVector2D& p) {
    double inside = -1e30, outside = 0;
    bool out = false;
    const std::size_t n = hull.size();
    double orientation = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const TVector2D& a = hull[i];
        const TVector2D& b = hull[(i + 1) % n];
        orientation += a.x * b.y - b.x * a.y;
    }
    const double sign = orientation > 0 ? 1 : -1;
    for (std::size_t i = 0; i < n; ++i) {
        const TVector2D& a = hull[i];
        const TVector2D& b = hull[(i + 1) % n];
        const TVector2D e = b - a;
        const double len = e.Length();
        // Positive on the outer side of edge a-b.
        const double d = -sign * (e.x * (p.y - a.y) - e.y * (p.x - a.x)) / len;
        inside = std::max(inside, d);
        if (d > 0) {
            out = true;
            const double t =
                std::clamp(((p - a).x * e.x + (p - a).y * e.y) / (len * len), 0.0, 1.0);
            const TVector2D q(a.x + t * e.x, a.y + t * e.y);
            outside = std::max(outside, (p - q).Length());
        }
    }
    return out ? outside : inside;
}

std::vector<TVector2D> ConvexHull(std::vector<TVector2D> points) {
    std::sort(points.begin(), points.end(), [](const TVector2D& a, const TVector2D& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    auto cross = [](const TVector2D& o, const TVector2D& a, const TVector2D& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<TVector2D> hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (std::size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
        hull[k++] = points[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

// The box of the solver's scenes photographed from (3, -14, 6), pinned at
// its corners where the photograph shows them, then moved away and solved
// back.
class SolvedBoxScene : public ::testing::Test {
  protected:
    void SetUp() override {
        box = solvertest::AddBox(scene, "Box", 0, 0);
        photo = solvertest::AddPhoto(scene);
        for (std::uint32_t k = 0; k < 8; ++k) {
            pins[k] = solvertest::PinCorner(scene, *box, k);
            TVector2D at;
            pins[k]->GetImagePosition(at);
            pinned.push_back(at);
        }
        outline = ConvexHull(pinned);
        TWorldCamera& camera = photo->GetCamera();
        camera.SetEye(camera.GetEye() + TVector3D(0.6, -0.4, 0.3));
        camera.SetAngles(camera.GetAngles() + TVector3D(0.02, -0.03, 0.01));
        camera.SetFocalLength(camera.GetFocalLength() * 1.08);
        box->GetStateObject()->SetValue(3, 0.15);
        box->GetStateObject()->SetValue(6, 2.2);
        scene.UpdateFreeParameters(pins[0]);
        TSolver solver(scene, pins[0], false);
        int slices = 0;
        while (solver.Run() && ++slices < 200) {
        }
        ASSERT_EQ(solver.GetLastStop(), TSolver::eSliceStop::kConverged);
    }

    // Pixels outside the outline by more than a pixel that were drawn, and
    // pixels inside it by more than a pixel that were not.
    int SilhouetteMisses(const sView& view) const {
        const std::uint32_t background = view.Pixel(0, 0);
        int misses = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double d = SignedDistance(outline, TVector2D(x + 0.5, y + 0.5));
                const bool drawn = view.Pixel(x, y) != background;
                if ((d > 1.0 && drawn) || (d < -1.0 && !drawn)) ++misses;
            }
        }
        return misses;
    }

    // Compares |view| with the golden image |name| in testdata (written
    // anew with MODEVA_UPDATE_GOLDEN set): pixels whose channels differ by
    // more than 2 must be fewer than 1 in 500.
    void ExpectGolden(const sView& view, const char* name) {
        const std::string path =
            testutil::SourcePath(std::string("drawing/scenedraw/testdata/") + name)
                .string();
        TPNGImageStreamer png;
        if (std::getenv("MODEVA_UPDATE_GOLDEN")) {
            ASSERT_TRUE(png.Write(path.c_str(), &view.image));
        }
        const std::unique_ptr<TPixels> golden = png.Read(path.c_str());
        ASSERT_NE(golden, nullptr) << path;
        ASSERT_EQ(golden->GetWidth(), kWidth);
        ASSERT_EQ(golden->GetHeight(), kHeight);
        const TPixelsLock lock = TPixelsLock::LockForReading(golden.get());
        int different = 0;
        for (int k = 0; k < kWidth * kHeight; ++k) {
            const std::uint32_t a = lock.Words()[k],
                                b = view.Pixel(k % kWidth, k / kWidth);
            for (int shift = 0; shift < 24; shift += 8) {
                const int ca = (a >> shift) & 255, cb = (b >> shift) & 255;
                if (std::abs(ca - cb) > 2) {
                    ++different;
                    break;
                }
            }
        }
        EXPECT_LT(different, kWidth * kHeight / 500) << name;
    }

    TWorldScene scene;
    TCubePrimitive* box = nullptr;
    TWorldImage* photo = nullptr;
    TSymbolicPointConstraint* pins[8] = {};
    std::vector<TVector2D> pinned, outline;
    std::uint32_t now = 1000;
    CTimerSourceScope clock{[this] { return now++; }};
};

TEST_F(SolvedBoxScene, UntexturedBoxFillsItsOutlineInThePhotograph) {
    sView view;
    RenderScene3D(view.r, scene, photo->GetCamera(), false);
    EXPECT_EQ(SilhouetteMisses(view), 0);
    // Lit white from four tinted lights: the three faces in sight differ.
    std::set<std::uint32_t> colours;
    const std::uint32_t background = view.Pixel(0, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (view.Pixel(x, y) != background) colours.insert(view.Pixel(x, y));
    EXPECT_GE(colours.size(), 3u);
    ExpectGolden(view, "solvedbox.png");
}

TEST_F(SolvedBoxScene, TexturedBoxShowsItsTextureWithinItsOutline) {
    const std::unique_ptr<TPixels> texture = CheckTexture();
    TDrask3DDrawHandler store;
    for (std::uint32_t f = 0; f < box->GetFaceCount(); ++f)
        box->SetFaceAttachment(store, f, texture.get());
    sView view;
    RenderScene3D(view.r, scene, photo->GetCamera(), false);
    EXPECT_EQ(SilhouetteMisses(view), 0);
    // The texture's two check colours both show.
    int light = 0, dark = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            light += view.Pixel(x, y) == 0xE0A040u;
            dark += (view.Pixel(x, y) & 0xFFFF00u) == 0x206000u;
        }
    }
    EXPECT_GT(light, 500);
    EXPECT_GT(dark, 500);
    ExpectGolden(view, "solvedbox_textured.png");
    for (std::uint32_t f = 0; f < box->GetFaceCount(); ++f)
        box->SetFaceAttachment(store, f, nullptr);
}

// The box drawn again shows as before; after its shape or its textures
// change it shows as a box built afresh with the same values and textures
// does (the faces its handler kept from the drawings before are not used).
TEST_F(SolvedBoxScene, FramesAfterChangesShowTheSceneAsItStands) {
    auto frame = [this](TWorldScene& s) {
        sView view;
        RenderScene3D(view.r, s, photo->GetCamera(), false);
        std::vector<std::uint32_t> pixels;
        for (int k = 0; k < kWidth * kHeight; ++k)
            pixels.push_back(view.Pixel(k % kWidth, k / kWidth));
        return pixels;
    };
    TDrask3DDrawHandler store;
    // The faces of even number show |texture| when one is given.
    auto texture = [&store](TPrimitive& primitive, TPixels* image) {
        for (std::uint32_t f = 0; f < primitive.GetFaceCount(); f += 2)
            primitive.SetFaceAttachment(store, f, image);
    };
    auto expectAsFresh = [&](const char* what, TPixels* image) {
        SCOPED_TRACE(what);
        const std::vector<std::uint32_t> shown = frame(scene);
        EXPECT_EQ(shown, frame(scene));
        TWorldScene fresh;
        TCubePrimitive* copy = solvertest::AddBox(fresh, "Copy", 0, 0);
        CopyPrimitiveParameters(*box, *copy);
        texture(*copy, image);
        EXPECT_EQ(shown, frame(fresh));
        texture(*copy, nullptr);
        return shown;
    };
    const std::vector<std::uint32_t> before = expectAsFresh("as solved", nullptr);
    TStateObject& state = *box->GetStateObject();
    state.SetValue(6, state.GetValue(6) * 0.7);
    state.SetValue(3, state.GetValue(3) + 0.2);
    EXPECT_NE(expectAsFresh("moved and shortened", nullptr), before);

    const std::unique_ptr<TPixels> checks = CheckTexture();
    texture(*box, checks.get());
    expectAsFresh("textured", checks.get());
    texture(*box, nullptr);
    expectAsFresh("untextured again", nullptr);
}

TEST_F(SolvedBoxScene, OnlyTheSelectedPrimitiveIsDrawnWhenAsked) {
    sView view;
    const std::uint32_t background = view.Pixel(0, 0);
    RenderScene3D(view.r, scene, photo->GetCamera(), true);
    int drawn = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) drawn += view.Pixel(x, y) != background;
    EXPECT_EQ(drawn, 0);
    scene.SetSelectedPrimitive(box);
    RenderScene3D(view.r, scene, photo->GetCamera(), true);
    EXPECT_EQ(SilhouetteMisses(view), 0);
    // The lights sit above the scene's box, the near and far planes fit it.
    EXPECT_EQ(view.r.lights.count, 4u);
    EXPECT_GT(view.r.lights[0].position.z, scene.GetBoundingBox().GetMax().z);
    EXPECT_FLOAT_EQ(view.r.GetHither(),
                    static_cast<float>(photo->GetCamera().GetHither()));
}

}  // namespace
