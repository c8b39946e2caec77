// The camera palette's draggers on a scene with a box on the ground seen by
// the world camera of a 320 x 240 view.
#include "app/interaction/draggers.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "model/matrix3d.h"
#include "scene/camera/worldcamera.h"
#include "scene/creationfixture_test.h"
#include "scene/worldscene.h"

namespace {

using creationtest::CreationTest;

struct sCameraState {
    TVector3D eye, angles;
    double f;
    TVector2D centre;
};

sCameraState Capture(TWorldCamera& c) {
    return {c.GetEye(), c.GetAngles(), c.GetFocalLength(), c.GetCenter()};
}

void ExpectSameRotation(const TMatrix3D& a, const TMatrix3D& b, double tolerance) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "element " << r << c;
        }
    }
}

class DraggerTest : public CreationTest {
  public:
    void SetUp() override {
        CreationTest::SetUp();
        AddBox("A", 0, 0, 4, 4, 3);
        scene.GetWorldCamera().SetCenter(TVector2D(0.02, -0.01));
    }
    TWorldCamera& Camera() { return scene.GetWorldCamera(); }
    // The distance on screen between the pivot and a point beside it: the
    // pivot's size as the camera shows it.
    double PivotSize(const TCameraDragger& d) {
        const TVector3D side = d.Pivot() + TVector3D(1e-4, 0, 0);
        const TVector2D a = Camera().Project(d.Pivot());
        const TVector2D b = Camera().Project(side);
        return std::hypot(a.x - b.x, a.y - b.y);
    }
};

TEST_F(DraggerTest, BaseDraggerDoesNothing) {
    TDragger base;
    const sCameraState before = Capture(Camera());
    EXPECT_FALSE(base.Drag(scene, TVector2D(1, 1), 0));
    EXPECT_TRUE(base.BeginDrag(scene));
    EXPECT_TRUE(base.EndDrag(scene));
    EXPECT_EQ(Camera().GetEye(), before.eye);
    EXPECT_EQ(handler.Count(5), 0);
}

TEST_F(DraggerTest, MoveDragBackToZeroRestoresTheCameraExactly) {
    for (int mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        const sCameraState start = Capture(Camera());
        TMoveDragger d;
        EXPECT_FALSE(d.BeginDrag(scene));
        EXPECT_TRUE(d.Drag(scene, TVector2D(0.37, -0.81), mode));
        EXPECT_NE(Camera().GetEye(), start.eye);
        EXPECT_TRUE(d.Drag(scene, TVector2D(0, 0), mode));
        EXPECT_EQ(Camera().GetEye(), start.eye);
        EXPECT_EQ(Camera().GetFocalLength(), start.f);
        EXPECT_EQ(Camera().GetCenter(), start.centre);
        EXPECT_EQ(Camera().GetAngles(), start.angles);
    }
}

// Which way each pan mode moves the eye: up and right as the camera sees
// them, forwards towards the pivot.
TEST_F(DraggerTest, PanModesMoveAlongThePivotAxes) {
    TMoveDragger d;
    d.BeginDrag(scene);
    const TVector3D toPivot = d.Pivot() - d.Eye0();
    const double s = 0.1 * toPivot.Length();
    TVector3D forward = toPivot;
    forward.Normalize();
    TVector3D up = d.Up0();
    up.Normalize();
    TVector3D right = toPivot.Cross(d.Up0());
    right.Normalize();
    struct sCase {
        int mode;
        TVector2D amount;
        TVector3D expected;
    } cases[] = {
        {0, {0, 1}, up * s},
        {0, {1, 0}, -1.0 * right * s},
        {1, {1, 0}, forward * s},
        {1, {0, -2}, up * (-2 * s)},
        {2, {1, 0}, -1.0 * forward * s},
        {3, {0, 1}, forward * s},
        {3, {1, 0}, -1.0 * right * s},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.mode);
        d.Drag(scene, c.amount, c.mode);
        const TVector3D moved = Camera().GetEye() - d.Eye0();
        EXPECT_NEAR((moved - c.expected).Length(), 0.0, 1e-12);
    }
}

TEST_F(DraggerTest, FieldOfViewDragIsADollyZoomAboutThePivot) {
    TMoveDragger d;
    d.BeginDrag(scene);
    const double size = PivotSize(d);
    d.Drag(scene, TVector2D(0, 2.5), 4);
    const double k = std::pow(1.1, 2.5);
    EXPECT_NEAR(Camera().GetFocalLength(), 35 * k, 1e-9);
    EXPECT_NEAR(Camera().GetCenter().x, 0.02 * k, 1e-12);
    EXPECT_NEAR(PivotSize(d), size, 1e-5 * size);
}

TEST_F(DraggerTest, SixtyDegreeFieldOfViewKeepsThePivotSize) {
    TMoveDragger d;
    d.BeginDrag(scene);
    const double size = PivotSize(d);
    d.SetFieldOfView(scene, 60.0);
    EXPECT_DOUBLE_EQ(Camera().GetFocalLength(), 25.0 / std::tan(std::numbers::pi / 3));
    EXPECT_NEAR(PivotSize(d), size, 1e-5 * size);
    EXPECT_EQ(scene.GetEditLocked(), 1u);
}

TEST_F(DraggerTest, StepWithoutAFiniteCameraLeavesTheStartCamera) {
    const sCameraState start = Capture(Camera());
    TMoveDragger move;
    move.BeginDrag(scene);
    move.Drag(scene, TVector2D(0, 1), 0);
    EXPECT_TRUE(move.Drag(scene, TVector2D(0, 1e6), 4));  // 1.1^1e6 overflows
    EXPECT_EQ(Camera().GetEye(), start.eye);
    EXPECT_EQ(Camera().GetFocalLength(), start.f);
    TRotateDragger turn;
    turn.BeginDrag(scene);
    turn.Drag(scene, TVector2D(0.3, 0), 0);
    turn.Drag(scene, TVector2D(NAN, 0), 0);
    EXPECT_EQ(Camera().GetEye(), start.eye);
    EXPECT_EQ(Camera().GetAngles(), start.angles);
}

TEST_F(DraggerTest, RotateDragBackToZeroRestoresTheCamera) {
    for (int mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        const sCameraState start = Capture(Camera());
        const TMatrix3D rotation = Camera().GetRotation();
        TRotateDragger d;
        d.BeginDrag(scene);
        EXPECT_TRUE(d.Drag(scene, TVector2D(0.6, -0.4), mode));
        EXPECT_GT((Camera().GetLookAt() - d.Up0()).Length(), 1e-3);
        d.Drag(scene, TVector2D(0, 0), mode);
        EXPECT_NEAR((Camera().GetEye() - start.eye).Length(), 0.0, 1e-12);
        ExpectSameRotation(Camera().GetRotation(), rotation, 1e-12);
    }
    TRotateDragger d;
    EXPECT_FALSE(d.Drag(scene, TVector2D(1, 1), 3));
}

// The trackball turns about the pivot: the eye keeps its distance and the
// pivot stays where it was seen.
TEST_F(DraggerTest, TrackballTurnsAboutThePivot) {
    TRotateDragger d;
    d.BeginDrag(scene);
    const TVector2D seen = Camera().Project(d.Pivot());
    d.Drag(scene, TVector2D(0.8, 0.3), 0);
    EXPECT_NEAR((Camera().GetEye() - d.Pivot()).Length(), (d.Eye0() - d.Pivot()).Length(),
                1e-9);
    const TVector2D now = Camera().Project(d.Pivot());
    EXPECT_NEAR(now.x, seen.x, 1e-6);
    EXPECT_NEAR(now.y, seen.y, 1e-6);
    // x alone turns about the vertical: the eye's height stays.
    d.Drag(scene, TVector2D(0.8, 0), 0);
    EXPECT_NEAR(Camera().GetEye().z, d.Eye0().z, 1e-9);
}

TEST_F(DraggerTest, DragsSwitchToNavigationModeAndNotify) {
    TRotateDragger d;
    d.BeginDrag(scene);
    ASSERT_EQ(scene.GetEditLocked(), 0u);
    d.Drag(scene, TVector2D(0.1, 0), 0);
    EXPECT_EQ(scene.GetEditLocked(), 1u);
    EXPECT_EQ(handler.Count(5), 2);  // the mode change, then the camera
    d.Drag(scene, TVector2D(0.2, 0), 0);
    EXPECT_EQ(handler.Count(5), 3);
}

// The pivot: the ground point inside the box that is hit; the middle of the
// box along the sight line when the ground lies outside it or the line runs
// parallel to the ground; the point at parameter 20 when the box is behind.
TEST_F(DraggerTest, PivotCases) {
    struct sCase {
        const char* what;
        TVector3D eye, target;
        bool onGround;
        bool atTwenty;
    } cases[] = {
        {"looking down through the box", {2, -20, 12}, {0, 0, 0}, true, false},
        {"looking up at the box", {0, -20, 0.5}, {0, 0, 2}, false, false},
        {"parallel to the ground", {0, -20, 1.5}, {0, 0, 1.5}, false, false},
        {"box behind the eye", {0, 20, 1.5}, {0, 40, 1.5}, false, true},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        LookFrom(c.eye, c.target);
        TCameraDragger d;
        EXPECT_FALSE(d.BeginDrag(scene));
        const TWorldCamera& camera = Camera();
        const TVector3D image =
            camera.ImagePointToWorld(camera.GetScreenBox().GetCenter());
        const TVector3D p = d.Pivot();
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        // Always on the sight line.
        TVector3D along = image - c.eye;
        const double t = Dot(p - c.eye, along) / Dot(along, along);
        EXPECT_NEAR((c.eye + t * along - p).Length(), 0.0, 1e-9);
        if (c.onGround) {
            EXPECT_NEAR(p.z, 0.0, 1e-9);
        } else if (c.atTwenty) {
            EXPECT_NEAR(t, 20.0, 1e-12);
        } else {
            EXPECT_GT(std::fabs(p.z), 1e-3);
            EXPECT_LT(p.y, 2.0 + 1e-9);  // inside the box's depth range
            EXPECT_GT(p.y, -2.0 - 1e-9);
        }
    }
}

// Banking turns about the line from the pivot to the eye, which is the
// optical axis when the principal point lies in the middle.
TEST_F(DraggerTest, LevelHorizonLeavesNoRoll) {
    Camera().SetCenter(TVector2D(0, 0));
    const TVector3D eye(3, -18, 9);
    Camera().SetEye(eye);
    Camera().SetAngles(
        CameraAnglesFromLookAt(eye, TVector3D(0, 0, 0), TVector3D(0.4, 0.1, 1)));
    TRotateDragger d;
    d.BeginDrag(scene);
    const TVector3D before = Camera().GetViewDirection();
    ASSERT_GT(std::fabs(Camera().GetRotation()[0][2]), 0.1);  // rolled
    d.LevelHorizon(scene);
    const TMatrix3D r = Camera().GetRotation();
    EXPECT_NEAR(r[0][2], 0.0, 1e-9);  // the camera's x axis is level
    EXPECT_GT(r[1][2], 0.0);          // and its up axis points up
    EXPECT_EQ(Camera().GetEye(), eye);
    const TVector3D after = Camera().GetViewDirection();
    EXPECT_NEAR((after - before).Length(), 0.0, 1e-9);  // the same line of sight
    EXPECT_NEAR((d.Up0() - Camera().GetLookAt()).Length(), 0.0, 1e-15);
    EXPECT_EQ(scene.GetEditLocked(), 1u);
}

TEST_F(DraggerTest, LevelHorizonLookingStraightDownTurnsNothing) {
    Camera().SetCenter(TVector2D(0, 0));
    const TVector3D eye(0, 0, 30);
    Camera().SetEye(eye);
    Camera().SetAngles(
        CameraAnglesFromLookAt(eye, TVector3D(0, 0, 0), TVector3D(0, 1, 0)));
    const TVector3D angles = Camera().GetAngles();
    TRotateDragger d;
    d.BeginDrag(scene);
    d.LevelHorizon(scene);
    const TVector3D now = Camera().GetAngles();
    EXPECT_TRUE(std::isfinite(now.x) && std::isfinite(now.y) && std::isfinite(now.z));
    EXPECT_EQ(now, angles);
    EXPECT_EQ(handler.Count(5), 2);
}

}  // namespace
