// The photo view's overlay: the 2D handler's operations over the path
// renderer, the mark shapes (pin wedges with their halo, disks, the glue
// outline in its three forms), the mark scale, the outline passes and
// colours of the primitives, and the constraint marks with the snapping
// feedback.
#include "drawing/scenedraw/overlay2d.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/overlaymarks.h"
#include "drawing/snapstate/snapstate.h"
#include "render/draskconstants.h"
#include "render/renderer2d.h"
#include "render/stroker.h"
#include "scene/solverfixture_test.h"

namespace {

// Records every call: what was drawn, in which colour and width.
class TRecordingHandler : public T2DDrawHandler {
  public:
    struct sCall {
        std::string what;
        std::vector<TVector2D> points;
        TColor color;
        double width;
        double radius = 0;
    };
    void SetColor(const TColor& c) override { color_ = c; }
    void SetLineWidth(double w) override { width_ = w; }
    TColor GetColor() const override { return color_; }
    double GetLineWidth() const override { return width_; }
    void DrawLine(const TVector2D& a, const TVector2D& b) override {
        Add("line", {a, b});
    }
    void FillDisk(const TVector2D& c, double r) override {
        Add("disk", {c});
        calls.back().radius = r;
    }
    void FillTriangle(const TVector2D& a, const TVector2D& b,
                      const TVector2D& c) override {
        Add("triangle", {a, b, c});
    }
    void BeginPolyline() override { Add("polyline", {}); }
    void PolylineTo(const TVector2D& p) override { calls.back().points.push_back(p); }
    void EndPolyline() override {}
    int Count(const std::string& what) const {
        int n = 0;
        for (const sCall& c : calls) n += c.what == what;
        return n;
    }
    std::vector<sCall> calls;

  private:
    void Add(const char* what, std::vector<TVector2D> points) {
        calls.push_back({what, std::move(points), color_, width_});
    }
    TColor color_;
    double width_ = 1;
};

// Every test starts and ends with the default settings and a mark scale 1.
class Overlay : public ::testing::Test {
  protected:
    Overlay() {
        TOverlaySettings::Reset();
        SetMarkScale(1.0);
    }
    ~Overlay() override { TOverlaySettings::Reset(); }
    TRecordingHandler rec;
};

TEST_F(Overlay, FillBoxFillsTwoTriangles) {
    rec.FillBox(TBox2D(0, 0, 10, 5));
    ASSERT_EQ(rec.Count("triangle"), 2);
    const std::vector<TVector2D> first{{0, 0}, {10, 0}, {0, 5}};
    const std::vector<TVector2D> second{{10, 0}, {10, 5}, {0, 5}};
    EXPECT_EQ(rec.calls[0].points, first);
    EXPECT_EQ(rec.calls[1].points, second);
}

TEST_F(Overlay, MarkScaleFollowsThePhotographsDiagonal) {
    TWorldCamera camera;
    camera.SetScreenFromBox(TBox2D(0, 0, 1500, 2000));
    EXPECT_DOUBLE_EQ(MarkScale(camera), 0.7 + 2500.0 / 3000);
}

TEST_F(Overlay, PinsAreWedgesTwiceAsLongWithAShadowInTheHalo) {
    DrawPinMark(rec, TVector2D(50, 50), false);
    ASSERT_EQ(rec.Count("triangle"), 1);
    EXPECT_NEAR((rec.calls[0].points[1] - TVector2D(50, 50)).Length(), 14, 1e-9);
    rec.calls.clear();
    TOverlaySettings::halo = true;
    rec.SetColor(TColor(1, 1, 0));
    DrawPinMark(rec, TVector2D(50, 50), false);
    ASSERT_EQ(rec.Count("triangle"), 2);
    // The shadow first, below and to the right, in the contrast colour.
    EXPECT_EQ(rec.calls[0].points[0], TVector2D(51.5, 54));
    EXPECT_NEAR((rec.calls[0].points[1] - rec.calls[0].points[0]).Length(), 28 + 6, 1e-9);
    EXPECT_EQ(rec.calls[0].color, TColor(0.25, 0.25, 0.25));
    EXPECT_EQ(rec.calls[1].points[0], TVector2D(50, 50));
    EXPECT_NEAR((rec.calls[1].points[1] - rec.calls[1].points[0]).Length(), 28, 1e-9);
    EXPECT_EQ(rec.calls[1].color, TColor(1, 1, 0));
    // A highlighted pin opens wider.
    rec.calls.clear();
    TOverlaySettings::halo = false;
    DrawPinMark(rec, TVector2D(0, 0), true);
    const TVector2D a = rec.calls[0].points[1], b = rec.calls[0].points[2];
    EXPECT_NEAR(std::acos((a.x * b.x + a.y * b.y) / (a.Length() * b.Length())),
                45 * M_PI / 180, 1e-9);
}

TEST_F(Overlay, DisksAreSizedByHighlightAndHalo) {
    SetMarkScale(2.0);
    DrawDiskMark(rec, TVector2D(5, 5), true);
    ASSERT_EQ(rec.Count("disk"), 1);
    EXPECT_DOUBLE_EQ(rec.calls[0].radius, 12);
    rec.calls.clear();
    TOverlaySettings::halo = true;
    DrawDiskMark(rec, TVector2D(5, 5), false);
    ASSERT_EQ(rec.Count("disk"), 2);
    EXPECT_DOUBLE_EQ(rec.calls[0].radius, 4 * 1.6 * 2 + 2);
    EXPECT_DOUBLE_EQ(rec.calls[1].radius, 4 * 1.6 * 2);
}

struct sGlueCase {
    const char* name;
    TVector2D p1, p2;
    std::size_t points;
};

class GlueOutline : public Overlay, public ::testing::WithParamInterface<sGlueCase> {};

TEST_P(GlueOutline, PointsLieOnTheCirclesAroundTheEnds) {
    const sGlueCase& c = GetParam();
    DrawGlueMark(rec, c.p1, c.p2);
    ASSERT_EQ(rec.Count("polyline"), 1);
    const std::vector<TVector2D>& pts = rec.calls[0].points;
    ASSERT_EQ(pts.size(), c.points);
    EXPECT_DOUBLE_EQ(rec.calls[0].width, 1.5);
    const TVector2D middle = 0.5 * (c.p1 + c.p2);
    for (std::size_t k = 0; k < pts.size(); ++k) {
        const double d1 = (pts[k] - c.p1).Length(), d2 = (pts[k] - c.p2).Length();
        if (c.points == 16) {
            EXPECT_NEAR((pts[k] - middle).Length(), 7, 1e-9);
        } else {
            // The first 16 around p1, the others around p2, none inside the
            // other circle.
            EXPECT_NEAR(k < 16 ? d1 : d2, 7, 1e-6) << k;
            EXPECT_GE(k < 16 ? d2 : d1, 7 - 1e-6) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Distances, GlueOutline,
                         ::testing::Values(sGlueCase{"Apart", {0, 0}, {30, 10}, 32},
                                           sGlueCase{"Overlapping", {0, 0}, {6, 5}, 32},
                                           sGlueCase{"Together", {3, 3}, {3.1, 3.1}, 16}),
                         [](const auto& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(Overlay, GlueInTheHaloDrawsAWiderContrastPassFirst) {
    TOverlaySettings::halo = true;
    rec.SetColor(TColor(1, 0, 0));
    DrawGlueMark(rec, TVector2D(0, 0), TVector2D(0, 0));
    ASSERT_EQ(rec.Count("polyline"), 2);
    EXPECT_EQ(rec.calls[0].color, TColor(1, 1, 1));
    EXPECT_DOUBLE_EQ(rec.calls[0].width, 6);
    EXPECT_EQ(rec.calls[1].color, TColor(1, 0, 0));
    EXPECT_DOUBLE_EQ(rec.calls[1].width, 3);
    EXPECT_NEAR((rec.calls[1].points[0] - TVector2D(0, 0)).Length(), 7 * 1.6, 1e-9);
}

// A 64 x 64 output of the path renderer, cleared to black.
struct sCanvas {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(64 * 64);
    TDrask2DRenderer r;
    sCanvas() {
        TPixelBufferInfo info;
        info.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()), 64 * 4, 64, 64, 32, 32,
                   4, 1, kDraskFormatView32);
        r.SetOutputBitmap(info);
        r.LockOutput();
    }
    ~sCanvas() { r.UnlockOutput(); }
    bool Drawn(int x, int y) const { return (pixels[y * 64 + x] & 0xFFFFFF) != 0; }
};

TEST_F(Overlay, RendererHandlerFillsDisksAndStrokesClosedPolylines) {
    sCanvas canvas;
    TDrask2DDrawHandler handler(&canvas.r);
    TDrask2DAttributes style;
    canvas.r.SaveAttributes(style);
    EXPECT_EQ(style.lineJoin, static_cast<std::uint32_t>(kDraskJoinMiter));
    EXPECT_EQ(style.lineCap, static_cast<std::uint32_t>(kDraskCapButt));
    handler.SetLineWidth(3);
    EXPECT_DOUBLE_EQ(handler.GetLineWidth(), 3);
    handler.SetColor(TColor(0, 1, 1));
    EXPECT_EQ(handler.GetColor(), TColor(0, 1, 1));
    handler.FillDisk(TVector2D(20, 20), 10);
    // The lowest vertex sits straight below the centre.
    EXPECT_TRUE(canvas.Drawn(20, 28));
    EXPECT_FALSE(canvas.Drawn(20, 31));
    EXPECT_FALSE(canvas.Drawn(9, 20));
    EXPECT_EQ(canvas.pixels[20 * 64 + 20] & 0xFFFFFF, 0x00FFFFu);
    // A closed triangle outline: its three sides, not its inside.
    handler.SetLineWidth(2);
    handler.BeginPolyline();
    handler.PolylineTo(TVector2D(40, 40));
    handler.PolylineTo(TVector2D(60, 40));
    handler.PolylineTo(TVector2D(40, 60));
    handler.EndPolyline();
    EXPECT_TRUE(canvas.Drawn(50, 40));
    EXPECT_TRUE(canvas.Drawn(40, 50));
    EXPECT_TRUE(canvas.Drawn(50, 50));  // the closing side
    EXPECT_FALSE(canvas.Drawn(45, 45));
    handler.DrawLine(TVector2D(2, 60), TVector2D(30, 60));
    EXPECT_TRUE(canvas.Drawn(16, 60));
}

// Two boxes in a photograph, "A" current, their world objects up to date.
class OverlayScene : public Overlay {
  protected:
    OverlayScene() {
        a = solvertest::AddBox(scene, "A", 0, 0);
        b = solvertest::AddBox(scene, "B", 4, 0);
        photo = solvertest::AddPhoto(scene);
        scene.GetWorldCamera().SetScreenFromBox(TBox2D(0, 0, 320, 240));
        scene.UpdateWorldObjects(false);
        scene.SetSelectedPrimitive(a);
    }
    // The lines drawn in |colour|.
    std::vector<TRecordingHandler::sCall> Lines(const TColor& colour) const {
        std::vector<TRecordingHandler::sCall> out;
        for (const auto& c : rec.calls)
            if (c.what == "line" && c.color == colour) out.push_back(c);
        return out;
    }
    TWorldScene scene;
    TCubePrimitive* a = nullptr;
    TCubePrimitive* b = nullptr;
    TWorldImage* photo = nullptr;
};

TEST_F(OverlayScene, CurrentPrimitiveIsRedOthersYellowAndThinnedOnRequest) {
    const double m = 0.7 + 400.0 / 3000;
    DrawSceneOutlines2D(rec, scene, 2.0, nullptr, true);
    const auto red = Lines(TColor(1, 0, 0)), yellow = Lines(TColor(1, 1, 0));
    ASSERT_GE(red.size(), 9u);     // a box shows at least nine edges
    ASSERT_GE(yellow.size(), 4u);  // B stands partly behind A
    EXPECT_EQ(red.size() + yellow.size(), rec.calls.size());
    EXPECT_DOUBLE_EQ(red[0].width, 2.0 * m);
    EXPECT_DOUBLE_EQ(yellow[0].width, 0.25 * 2.0 * m);
    // Every end lies on a corner of its box where the photograph shows it.
    TWorldCamera& camera = photo->GetCamera();
    for (const auto& line : red) {
        double nearest = 1e30;
        for (std::uint32_t k = 0; k < 8; ++k)
            nearest = std::min(
                nearest,
                (camera.Project(a->GetWorldVertex(k)) - line.points[0]).Length());
        EXPECT_LT(nearest, 1e-6);
    }
    // Emphasised: one unit wider; the underlay white and first.
    rec.calls.clear();
    TOverlaySettings::outlineUnderlay = true;
    DrawSceneOutlines2D(rec, scene, 2.0, b);
    EXPECT_EQ(rec.calls[0].color, TColor(1, 1, 1));
    EXPECT_DOUBLE_EQ(Lines(TColor(1, 1, 0))[0].width, 3.0 * m);
}

TEST_F(OverlayScene, HaloDoublesTheOutlineOverAContrastPass) {
    const double m = 0.7 + 400.0 / 3000;
    TOverlaySettings::halo = true;
    DrawSceneOutlines2D(rec, scene, 1.0, nullptr, false);
    const auto white = Lines(TColor(1, 1, 1)), grey = Lines(TColor(0.25, 0.25, 0.25));
    ASSERT_FALSE(white.empty());
    ASSERT_FALSE(grey.empty());
    EXPECT_DOUBLE_EQ(white[0].width, (2 + 3) * m);
    EXPECT_DOUBLE_EQ(Lines(TColor(1, 0, 0))[0].width, 2 * m);
}

TEST_F(OverlayScene, PinsOfTheSnappedPrimitiveAndTheSnapFeedback) {
    TSymbolicPointConstraint* pin = solvertest::PinCorner(scene, *a, 0);
    solvertest::PinCorner(scene, *b, 1);
    TSnapState snap;
    snap.SetPrimitiveName("A");
    DrawConstraintMarks2D(rec, scene, snap, nullptr, false);
    // Only A's pin, red, its tip on the pinned pixel.
    ASSERT_EQ(rec.Count("triangle"), 1);
    TVector2D at;
    pin->GetImagePosition(at);
    EXPECT_NEAR((rec.calls[0].points[0] - at).Length(), 0, 1e-6);
    EXPECT_EQ(rec.calls[0].color, TColor(1, 0, 0));
    // Snapped to the pin: a highlighted cyan wedge over it.
    rec.calls.clear();
    snap.SetPin(pin);
    DrawConstraintMarks2D(rec, scene, snap, nullptr, false);
    ASSERT_EQ(rec.Count("triangle"), 2);
    EXPECT_EQ(rec.calls[1].color, TColor(0, 1, 1));
    // While the button is down without glue latched there is no feedback.
    rec.calls.clear();
    snap.SetButtonDown(true);
    DrawConstraintMarks2D(rec, scene, snap, nullptr, false);
    EXPECT_EQ(rec.Count("triangle"), 1);
}

TEST_F(OverlayScene, SnappedCornerWithGlueLatchedDrawsTheGlueToTheHighlightedPin) {
    TSymbolicPointConstraint* pin = solvertest::PinCorner(scene, *a, 0);
    TSnapState snap;
    snap.SetPrimitiveName("A");
    snap.SetButtonDown(true);
    snap.SetFlags(false, false, true);
    ASSERT_TRUE(snap.IsGlueLatched());
    snap.SetCorner(TVertexName("B", 3 * 1));
    DrawConstraintMarks2D(rec, scene, snap, pin, true);
    // The highlighted pin is hidden; the corner gets a yellow pin and a glue
    // outline round both.
    ASSERT_EQ(rec.Count("triangle"), 1);
    EXPECT_EQ(rec.calls[0].color, TColor(1, 1, 0));
    EXPECT_NEAR(
        (rec.calls[0].points[0] - photo->GetCamera().Project(b->GetWorldVertex(1)))
            .Length(),
        0, 1e-6);
    EXPECT_EQ(rec.Count("polyline"), 1);
}

}  // namespace
