// The zoom interactor and the camera zoom functions, and the navigate
// interactor's steps.
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/interaction/interactor.h"
#include "drawing/scenedraw/overlay2d.h"
#include "drawing/snapstate/snapstate.h"
#include "model/color.h"
#include "platform/talmo/timer.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldscene.h"

namespace {

// A 320 x 240 view from (3, -8, 5) looking at the origin, f = 40.
void AimCamera(TWorldCamera& camera) {
    camera.SetScreenFromBox(TBox2D(0, 0, 320, 240));
    camera.SetEye(TVector3D(3, -8, 5));
    // The angles are derived from the same eye and target, so the origin projects from straight
    // ahead; moving the eye alone would break that.
    camera.SetAngles(CameraAnglesFromLookAt(TVector3D(3, -8, 5), TVector3D(0, 0, 0),
                                            TVector3D(0, 0, 1)));
    camera.SetFocalLength(40);
    // The off-centre start makes the zoom tests cover a view whose centre is not zero.
    camera.SetCenter(TVector2D(0.01, -0.02));
}

// Compares with exact equality, so an expected camera must be built by the same steps in the same
// order, not by an equivalent formula. The screen box is not compared.
void ExpectSameCamera(const TWorldCamera& a, const TWorldCamera& b) {
    EXPECT_EQ(a.GetFocalLength(), b.GetFocalLength());
    EXPECT_EQ(a.GetCenter(), b.GetCenter());
    EXPECT_EQ(a.GetEye(), b.GetEye());
    EXPECT_EQ(a.GetAngles(), b.GetAngles());
}

// The tolerance applies to x and y separately, not to the distance between the points.
void ExpectNear(const TVector2D& a, const TVector2D& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

// Records the lines drawn with their colours and the widths set.
class TRecordingHandler : public T2DDrawHandler {
  public:
    struct sLine {
        TVector2D from, to;
        // Holds the colour current when the line was drawn, so later colour changes do not alter
        // recorded lines.
        TColor color;
    };
    using T2DDrawHandler::SetColor;
    void SetColor(const TColor& c) override { color = c; }
    void SetLineWidth(double w) override { widths.push_back(w); }
    TColor GetColor() const override { return color; }
    // Gives 0 until a width has been set.
    double GetLineWidth() const override { return widths.empty() ? 0 : widths.back(); }
    void DrawLine(const TVector2D& p0, const TVector2D& p1) override {
        lines.push_back({p0, p1, color});
    }
    // Disks, triangles and polylines are dropped, so feedback drawn through them would leave the
    // line list empty.
    void FillDisk(const TVector2D&, double) override {}
    void FillTriangle(const TVector2D&, const TVector2D&, const TVector2D&) override {}
    void BeginPolyline() override {}
    void PolylineTo(const TVector2D&) override {}
    void EndPolyline() override {}

    TColor color;
    std::vector<double> widths;
    std::vector<sLine> lines;
};

TEST(ZoomInteractor, ZoomsOnlyForABandLongerThanFourPixels) {
    TWorldCamera camera;
    AimCamera(camera);
    TWorldCamera before(camera);
    TZoomInteractor zoom(&camera);
    EXPECT_TRUE(zoom.PointerDown(TVector2D(0, 0)));
    EXPECT_TRUE(zoom.PointerMoved(TVector2D(2.4, 3.2)));
    // 2.4 and 3.2 give a length of exactly 4, the limit itself, which must not zoom.
    ASSERT_EQ(zoom.GetBox().GetSize().Length(), 4.0);
    EXPECT_FALSE(zoom.PointerUp(TVector2D(2.4, 3.2)));
    ExpectSameCamera(camera, before);

    // There is no new press, so the band must still start at (0, 0) after the refused release.
    EXPECT_TRUE(zoom.PointerMoved(TVector2D(2.406, 3.208)));  // 4.01
    EXPECT_TRUE(zoom.PointerUp(TVector2D(2.406, 3.208)));
    // Only growth is checked: filling the 240 pixel height from 3.208 would ask for f near 2990,
    // beyond the bound of 2000 tested below.
    EXPECT_GT(camera.GetFocalLength(), before.GetFocalLength());
}

TEST(ZoomInteractor, FeedbackIsThreeNestedOutlinesAboveThreePixels) {
    TWorldCamera camera;
    TZoomInteractor zoom(&camera);
    // Dragged up and left: the band is normalised for drawing.
    zoom.PointerDown(TVector2D(1.8, 2.4));
    zoom.PointerMoved(TVector2D(0, 0));
    // A band of exactly 3 pixels still draws nothing.
    ASSERT_EQ(zoom.GetBox().GetSize().Length(), 3.0);
    TRecordingHandler quiet;
    zoom.DrawFeedback(quiet);
    EXPECT_TRUE(quiet.lines.empty());

    zoom.PointerDown(TVector2D(21.8, 22.4));
    zoom.PointerMoved(TVector2D(10, 12));
    TRecordingHandler h;
    zoom.DrawFeedback(h);
    ASSERT_EQ(h.lines.size(), 12u);
    // Without this check the loop over the widths would pass on an empty list.
    ASSERT_FALSE(h.widths.empty());
    for (double w : h.widths) EXPECT_EQ(w, 1.0);
    // Four greys per outline: the outer one has light lines from its minimum corner and dark ones
    // from its maximum, the middle one is even, and the inner one reverses the outer.
    const double grey[12] = {0.75, 0.75, 0.25, 0.25, 0.5,  0.5,
                             0.5,  0.5,  0.25, 0.25, 0.75, 0.75};
    // Outline i lies i pixels inside the band (10, 12) - (21.8, 22.4).
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const auto& line = h.lines[i];
        EXPECT_EQ(line.color.r, grey[i]);
        EXPECT_EQ(line.color.g, grey[i]);
        EXPECT_EQ(line.color.b, grey[i]);
        const double inset = i / 4;
        const TVector2D min(10 + inset, 12 + inset), max(21.8 - inset, 22.4 - inset);
        const bool fromMin = (i % 4) < 2;
        ExpectNear(line.from, fromMin ? min : max, 1e-12);
        const TVector2D other =
            (i % 2) == 0 ? TVector2D(max.x, min.y) : TVector2D(min.x, max.y);
        ExpectNear(line.to, other, 1e-12);
    }
}

TEST(ZoomCameraToBox, BringsTheBoxToFillTheView) {
    TWorldCamera camera;
    AimCamera(camera);
    const TVector3D point(0.3, -0.2, 0.4);
    // Must be taken before the zoom, because the box is placed around the old projection.
    const TVector2D seen = camera.Project(point);
    // A box of a quarter of the view's size around where the point is seen:
    // four times the focal length, the point in the middle of the view.
    const TBox2D box(seen - TVector2D(40, 30), seen + TVector2D(40, 30));
    EXPECT_TRUE(ZoomCameraToBox(box, camera));
    // The box is 80 x 60 in a 320 x 240 view, so both ratios are 4 and f goes from 40 to 160.
    EXPECT_NEAR(camera.GetFocalLength(), 160, 1e-12);
    ExpectNear(camera.Project(point), TVector2D(160, 120), 1e-9);
}

// The calls share one camera, so each starts from the focal length the previous one left. The
// smaller of the width and height ratios sets the scale.
TEST(ZoomCameraToBox, TheFocalLengthStopsAtItsBoundsWithFalse) {
    TWorldCamera camera;
    AimCamera(camera);
    // A tiny band: s = 24000 would give f = 960000.
    EXPECT_FALSE(ZoomCameraToBox(TBox2D(100, 100, 100.01, 100.01), camera));
    EXPECT_NEAR(camera.GetFocalLength(), 2000, 1e-9);
    // Starting at the upper bound, a ratio of 480 must leave the focal length there.
    EXPECT_FALSE(ZoomCameraToBox(TBox2D(160, 120, 160.5, 120.5), camera));
    EXPECT_NEAR(camera.GetFocalLength(), 2000, 1e-9);
    // The ratio is 240 / 2e7, which would take f from 2000 to 0.024, so it stops at 1.
    EXPECT_FALSE(ZoomCameraToBox(TBox2D(-1e7, -1e7, 1e7, 1e7), camera));
    EXPECT_NEAR(camera.GetFocalLength(), 1, 1e-12);
    // Within the bounds again.
    EXPECT_TRUE(ZoomCameraToBox(TBox2D(0, 0, 32, 24), camera));
    // Ten times the lower bound of 1, which also shows that a clamped camera can still be zoomed.
    EXPECT_NEAR(camera.GetFocalLength(), 10, 1e-12);
}

TEST(ZoomCameraToBox, AnEmptyBoxOrAViewWithoutSizeChangesNothing) {
    TWorldCamera camera;
    AimCamera(camera);
    const TWorldCamera before(camera);
    EXPECT_FALSE(ZoomCameraToBox(TBox2D(10, 10, 10, 10), camera));
    EXPECT_FALSE(ZoomCameraToBox(TBox2D(10, 10, 50, 10), camera));  // no height
    EXPECT_FALSE(ZoomCameraToBox(TBox2D(10, 10, 10, 50), camera));  // no width
    ExpectSameCamera(camera, before);
    // A box given from its maximum corner is the same box.
    TWorldCamera flipped(before), straight(before);
    // The corners are swapped on both axes, and the result must match the straight box exactly.
    EXPECT_TRUE(ZoomCameraToBox(TBox2D(90, 70, 10, 10), flipped));
    EXPECT_TRUE(ZoomCameraToBox(TBox2D(10, 10, 90, 70), straight));
    ExpectSameCamera(flipped, straight);

    TWorldCamera sizeless;
    // A view of zero width and height gives no usable ratio, so both zoom functions must refuse
    // and leave the camera alone.
    sizeless.SetScreenFromBox(TBox2D(0, 0, 0, 0));
    const TWorldCamera unchanged(sizeless);
    EXPECT_FALSE(ZoomCameraToBox(TBox2D(0, 0, 10, 10), sizeless));
    EXPECT_FALSE(ZoomCameraAtPoint(TVector2D(5, 5), sizeless, 0.8));
    ExpectSameCamera(sizeless, unchanged);
}

TEST(ZoomCameraAtPoint, ScalesTheViewAroundThePoint) {
    TWorldCamera camera;
    AimCamera(camera);
    const TVector3D point(-0.5, 0.25, 0.1);
    const TVector2D seen = camera.Project(point);
    const double f = camera.GetFocalLength();
    EXPECT_TRUE(ZoomCameraAtPoint(seen, camera, 0.8));
    // A factor below 1 zooms in: 40 / 0.8 is 50.
    EXPECT_NEAR(camera.GetFocalLength(), f / 0.8, 1e-12);
    ExpectNear(camera.Project(point), TVector2D(160, 120), 1e-9);
    // Factor 1 pans without zooming.
    const TVector2D again = camera.Project(TVector3D(0, 0, 0));
    EXPECT_TRUE(ZoomCameraAtPoint(again, camera, 1.0));
    EXPECT_NEAR(camera.GetFocalLength(), f / 0.8, 1e-12);
    ExpectNear(camera.Project(TVector3D(0, 0, 0)), TVector2D(160, 120), 1e-9);
}

// Expected steps take the pointer's offset from the anchor divided by 500, and the milliseconds
// since the previous event divided by 100. They are replayed on a second camera and compared
// exactly.
TEST(NavigateInteractor, StepsFromTheAnchorAndReanchorsWhenTheOrbitFlagChanges) {
    std::uint32_t now = 1000;
    // The clock reads the local variable by reference, so setting it before an event decides that
    // step's duration.
    CTimerSourceScope clock([&now] { return now; });
    TWorldScene scene;
    AimCamera(scene.GetWorldCamera());
    TSnapState snap;
    TNavigateInteractor navigate(&scene, &snap);
    EXPECT_TRUE(navigate.PointerDown(TVector2D(100, 100)));
    EXPECT_EQ(navigate.GetAnchor(), TVector2D(100, 100));

    // Whatever an earlier interactor left: the flag is dolly from here on.
    snap.SetFlags(false, false, false);
    now = 1050;
    // The pointer has not moved, so the anchor is (100, 100) whether or not this event re-anchors.
    // It also starts the 50 ms interval of the next step.
    navigate.PointerMoved(TVector2D(100, 100));

    // Dolly by (50, -25) / 500 over 50 ms.
    TWorldCamera expected(scene.GetWorldCamera());
    // Copied after the first move, so whatever that event did to the camera is already included.
    expected.DollyStep(TVector2D(0.1, -0.05), 0.5);
    now = 1100;
    EXPECT_TRUE(navigate.PointerMoved(TVector2D(150, 75)));
    ExpectSameCamera(scene.GetWorldCamera(), expected);

    // Control goes down: the first orbit step starts from here, d = 0.
    snap.SetFlags(false, false, true);
    // The zero step is replayed too, with 80 ms giving 0.8, since the cameras are compared
    // exactly.
    expected.OrbitStep(TVector2D(0, 0), 0.8);
    now = 1180;
    navigate.PointerMoved(TVector2D(170, 90));
    EXPECT_EQ(navigate.GetAnchor(), TVector2D(170, 90));
    ExpectSameCamera(scene.GetWorldCamera(), expected);

    // From the new anchor (170, 90) to (160, 110) is (-10, 20), over 20 ms.
    expected.OrbitStep(TVector2D(-0.02, 0.04), 0.2);
    now = 1200;
    navigate.PointerMoved(TVector2D(160, 110));
    ExpectSameCamera(scene.GetWorldCamera(), expected);

    // A second interactor sees the flag the first left: no re-anchoring.
    TNavigateInteractor next(&scene, &snap);
    next.PointerDown(TVector2D(10, 10));
    expected.OrbitStep(TVector2D(0.02, 0), 0.1);
    now = 1210;
    next.PointerMoved(TVector2D(20, 10));
    // Re-anchoring would have moved the anchor to (20, 10) and made the step zero.
    EXPECT_EQ(next.GetAnchor(), TVector2D(10, 10));
    ExpectSameCamera(scene.GetWorldCamera(), expected);
}

}  // namespace
