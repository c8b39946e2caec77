// The world camera: defaults, projection against an independent pinhole
// model, image frame, frustum, clipping, near and far planes, navigation,
// the solver interface and the document record.
#include "scene/camera/worldcamera.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/changestamp.h"
#include "model/persisttext.h"
#include "model/stateobject.h"
#include "model/statevector.h"
#include "model/stream.h"
#include "testutil/testutil.h"

namespace {

// Overloaded for both vector types so the tests can ask one question of points and pixels alike.
// std::isfinite rejects NaN as well as both infinities, so a division by zero shows up whichever
// of them it leaves behind.
bool IsFinite(const TVector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool IsFinite(const TVector2D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// Compares component by component, so a failure names the axis that is off. The failure is
// reported at the lines in here and not at the caller's, which is why looped callers may want a
// SCOPED_TRACE. A NaN component fails too, since no difference from it is within a tolerance.
void ExpectNear(const TVector3D& a, const TVector3D& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
void ExpectNear(const TVector2D& a, const TVector2D& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

// A camera with a principal point off the centre on a 640 x 480 screen.
TWorldCamera OffCentreCamera() {
    // The box gives a scale of 480 and an offset of (320, 240), so the principal point lies at
    // pixel (320 + 480 * 0.12, 240 - 480 * 0.07) = (377.6, 206.4). Eye, angles and focal length
    // stay at their defaults, and several tests below rely on those numbers.
    TWorldCamera camera;
    camera.SetCenter(TVector2D(0.12, -0.07));
    camera.SetScreenFromBox(TBox2D(0, 0, 640, 480));
    return camera;
}

// The camera's depth r2 . (p - E) of a world point.
double CameraDepth(TWorldCamera& camera, const TVector3D& p) {
    // The fourth row of the view matrix holds the viewing axis r2, with the constant -r2 . E in
    // its last column. The result is negative for points in front of the eye, 0 in the eye's plane
    // and positive behind it, so a point 2 units ahead gives -2.
    const TMatrix3D m = camera.GetViewMatrix();
    return m[3][0] * p.x + m[3][1] * p.y + m[3][2] * p.z + m[3][3];
}

TEST(WorldCameraTest, DefaultCameraHasTheDocumentedParameters) {
    TWorldCamera camera;
    const TStateObject& p = camera.GetStateObject();
    EXPECT_EQ(p.GetName(), TRefString("Worldcamera"));
    // This order is the index order of the state object, and the tests below use the bare numbers:
    // 0 to 2 are the eye, 3 to 5 the angles, 6 the focal length, 7 and 8 the principal point.
    const char* names[] = {"EX", "EY", "EZ", "alpha", "beta", "gamma", "f", "CX", "CY"};
    const double values[] = {15.87212, 6.04656, 8.3062, 1.86091, 1.13263,
                             0.01524,  39.786,  0.0,    0.0};
    ASSERT_EQ(p.GetCount(), 9u);
    for (std::uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(p.GetOutputName(i), TRefString(names[i]));
        EXPECT_NEAR(camera.GetStateObject().GetValue(i), values[i], 1e-12) << i;
        EXPECT_FALSE(p.IsFrozen(i));
    }
    // The expected angle is atan(25 / 39.786) = atan(0.62836) = 0.56101, with the focal length
    // taken in units of 25 as elsewhere in the camera. The wider tolerance covers the five
    // decimals written here.
    EXPECT_NEAR(camera.GetFieldOfView().x, 0.56101, 5e-6);
    EXPECT_EQ(camera.GetFieldOfView().x, camera.GetFieldOfView().y);
    EXPECT_EQ(camera.GetScreenScale(), TVector2D(1, 1));
    EXPECT_EQ(camera.GetScreenOffset(), TVector2D(0, 0));
    EXPECT_EQ(camera.GetHither(), 0.3);
    EXPECT_EQ(camera.GetYon(), 200.0);
    EXPECT_EQ(camera.GetCount(), 16u);
    const TMatrix3D m = camera.GetViewMatrix();
    // The camera's 16 outputs are the view matrix row by row: output 7, for example, is m[1][3].
    // The gradient tests further down index the outputs in the same way.
    for (std::uint32_t k = 0; k < 16; ++k) EXPECT_EQ(camera.GetValue(k), m[k / 4][k % 4]);
    // The up vector is a unit vector at right angles to the view.
    const TVector3D up = camera.GetUpVector();
    EXPECT_NEAR(up.Length(), 1.0, 1e-12);
    EXPECT_NEAR(Dot(up, camera.GetLookAtPoint() - camera.GetEye()), 0.0, 1e-12);
    // The look-at point lies 10 F in front of the eye, where F = 39.786 / 25 = 1.59144, which
    // gives 15.9144. Its distance therefore follows the focal length and says nothing about what
    // is in the scene.
    EXPECT_NEAR((camera.GetLookAtPoint() - camera.GetEye()).Length(), 15.9144, 1e-9);
}

// One camera of the fixture file with the world points seen by it and the pixels expected for
// them. The parameters are in the state object's order, EX to CY.
struct PinholeCase {
    double parameters[9];
    double width, height;
    std::vector<std::pair<TVector3D, TVector2D>> points;
};

// Each case is a line with the word camera, nine parameters, width, height and a count n, followed
// directly by n lines of x y z and the pixel. If the file cannot be opened the loop ends at once
// and the list is empty, which the caller's check on the number of cases turns into a failure.
std::vector<PinholeCase> ReadPinholeFixture() {
    std::ifstream in(testutil::SourcePath("scene/camera/testdata/pinhole_fixture.txt"));
    std::vector<PinholeCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword != "camera") continue;
        PinholeCase c;
        for (double& v : c.parameters) words >> v;
        int n = 0;
        words >> c.width >> c.height >> n;
        // The point lines are taken as they come, without the test for blank and comment lines
        // made above, so nothing may stand between them. If the file ends early the case keeps
        // fewer points than n, and the caller's check on the point count catches it.
        for (int k = 0; k < n && std::getline(in, line); ++k) {
            std::istringstream numbers(line);
            TVector3D p;
            TVector2D q;
            numbers >> p.x >> p.y >> p.z >> q.x >> q.y;
            c.points.emplace_back(p, q);
        }
        cases.push_back(c);
    }
    return cases;
}

TEST(WorldCameraTest, ProjectAgreesWithIndependentPinholeModel) {
    const std::vector<PinholeCase> cases = ReadPinholeFixture();
    ASSERT_EQ(cases.size(), 12u);
    for (const PinholeCase& c : cases) {
        TWorldCamera camera;
        const double* v = c.parameters;
        camera.SetEye(TVector3D(v[0], v[1], v[2]));
        camera.SetAngles(TVector3D(v[3], v[4], v[5]));
        camera.SetFocalLength(v[6]);
        camera.SetCenter(TVector2D(v[7], v[8]));
        camera.SetScreenFromBox(TBox2D(0, 0, c.width, c.height));
        ASSERT_EQ(c.points.size(), 25u);
        for (const auto& [point, pixel] : c.points) {
            // The comparison holds only for points in front of the eye, so a fixture point behind
            // it stops the test here instead of giving a puzzling pixel difference.
            ASSERT_LT(CameraDepth(camera, point), 0.0);  // in front of the eye
            ExpectNear(camera.Project(point), pixel, 1e-9);
            const TVector3D withDepth = camera.ProjectWithDepth(point);
            ExpectNear(TVector2D(withDepth.x, withDepth.y), pixel, 1e-9);
            // The third component is 0.5 - 0.5 / depth with the negative camera depth, so it falls
            // with distance: 1.0 at distance 1, 0.75 at distance 2, and towards 0.5 far away.
            EXPECT_NEAR(withDepth.z, 0.5 - 0.5 / CameraDepth(camera, point), 1e-12);
        }
    }
}

TEST(WorldCameraTest, OpticalAxisLandsOnThePrincipalPoint) {
    TWorldCamera camera = OffCentreCamera();
    // A point on the viewing axis at three times the look-at distance. Since it has no sideways
    // offset, its pixel depends on the screen and the principal point alone: first (377.6, 206.4),
    // then the screen's middle once the centre is set to 0.
    const TVector3D ahead =
        camera.GetEye() + 3.0 * (camera.GetLookAtPoint() - camera.GetEye());
    ExpectNear(camera.Project(ahead), TVector2D(320 + 480 * 0.12, 240 - 480 * 0.07),
               1e-9);
    camera.SetCenter(TVector2D(0, 0));
    ExpectNear(camera.Project(ahead), TVector2D(320, 240), 1e-9);
    // Depth 1.0 at distance 1 in front of the eye.
    TVector3D unit = camera.GetLookAtPoint() - camera.GetEye();
    unit.Normalize();
    EXPECT_NEAR(camera.ProjectWithDepth(camera.GetEye() + unit).z, 1.0, 1e-12);
}

TEST(WorldCameraTest, PointsInTheEyesPlaneProjectToFinitePixels) {
    TWorldCamera camera = OffCentreCamera();
    // The up vector is at right angles to the view, so this point has camera depth 0 up to
    // rounding, as the eye has. The projection divides by that depth and still has to return
    // finite numbers for both points.
    const TVector3D side = camera.GetEye() + 2.0 * camera.GetUpVector();
    for (const TVector3D& p : {camera.GetEye(), side}) {
        EXPECT_TRUE(IsFinite(camera.Project(p)));
        EXPECT_TRUE(IsFinite(camera.ProjectWithDepth(p)));
    }
    // The eye itself is seen at the principal point; a point beside it far
    // out in the direction it lies in (up is towards smaller pixel y).
    ExpectNear(camera.Project(camera.GetEye()),
               TVector2D(320 + 480 * 0.12, 240 - 480 * 0.07), 1e-9);
    EXPECT_LT(camera.Project(side).y, -1e9);
}

TEST(WorldCameraTest, ImageFrameCornersProjectBackToTheirPixels) {
    TWorldCamera camera = OffCentreCamera();
    // Two opposite corners, a third corner and a point at fractional coordinates, so that an
    // exchange of the axes, a flipped y or a rounding to whole pixels would not go unnoticed.
    for (const TVector2D& pixel : {TVector2D(0, 0), TVector2D(640, 480),
                                   TVector2D(640, 0), TVector2D(17.5, 301.25)}) {
        ExpectNear(camera.Project(camera.ImagePointToWorld(pixel)), pixel, 1e-9);
    }
    // The image plane lies F in front of the eye.
    TVector3D origin, u, v;
    camera.GetImageFrame(origin, u, v);
    EXPECT_NEAR(CameraDepth(camera, origin), -1.59144, 1e-12);
    EXPECT_NEAR(Dot(u, v), 0.0, 1e-15);
    EXPECT_NEAR(u.Length(), v.Length(), 1e-15);
}

TEST(WorldCameraTest, LineMeetsTheImagePlaneAtThePointsPixel) {
    TWorldCamera camera = OffCentreCamera();
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> px(0, 640), py(0, 480), far(2, 30);
    for (int k = 0; k < 20; ++k) {
        // A pixel is lifted onto the image plane and the ray from the eye through it is prolonged
        // 2 to 30 times. The line must then cut the plane at the same pixel, whichever of its two
        // points is given first. The fixed seed keeps the run repeatable.
        const TVector2D pixel(px(rng), py(rng));
        TVector3D ray = camera.ImagePointToWorld(pixel) - camera.GetEye();
        const TVector3D p = camera.GetEye() + far(rng) * ray;
        ExpectNear(camera.IntersectImagePlane(TLine3D(camera.GetEye(), p)), pixel, 1e-7);
        ExpectNear(camera.IntersectImagePlane(TLine3D(p, camera.GetEye())), pixel, 1e-7);
    }
    TVector3D origin, u, v;
    camera.GetImageFrame(origin, u, v);
    // This line lies within the image plane itself, so there is no single intersection. The answer
    // for that case is the zero vector, not a NaN.
    EXPECT_EQ(camera.IntersectImagePlane(TLine3D(origin, origin + u + v)),
              TVector2D::Zero);
}

TEST(WorldCameraTest, FrustumPlanesHoldWhatTheCameraSees) {
    TWorldCamera camera = OffCentreCamera();
    TPlane3D planes[4];
    camera.GetFrustumPlanes(planes[0], planes[1], planes[2], planes[3]);
    const TVector3D eye = camera.GetEye();
    // Lifts a pixel onto the image plane and moves it out to five times its distance from the eye.
    // Pixels outside the screen work as well, which is how the points beyond the edges are made
    // below.
    auto seen = [&](double x, double y) {
        return eye + 5.0 * (camera.ImagePointToWorld(TVector2D(x, y)) - eye);
    };
    // The normals have length 1 and point into the frustum, so a positive signed distance means
    // the inner side. The pixel (320, 240) is the middle of the screen and must be inside all four
    // planes although the principal point lies elsewhere.
    for (const TPlane3D& plane : planes) {
        EXPECT_GT(plane.SignedDistance(seen(320, 240)), 0.0);
        EXPECT_NEAR(plane.GetNormal().Length(), 1.0, 1e-12);
    }
    // Just beyond each edge: left, top, right, bottom.
    const TVector3D outside[4] = {seen(-5, 240), seen(320, -5), seen(645, 240),
                                  seen(320, 485)};
    // Each outside point may violate just the plane of its own edge. That fixes the order of the
    // four output arguments too: with two of them exchanged, planes[k] would see its point on the
    // inner side.
    for (int k = 0; k < 4; ++k) {
        EXPECT_LT(planes[k].SignedDistance(outside[k]), 0.0) << k;
        for (int j = 0; j < 4; ++j) {
            if (j != k) {
                EXPECT_GT(planes[j].SignedDistance(outside[k]), 0.0) << k << j;
            }
        }
    }
}

// The image-frame operations of a camera whose screen has no size.
class ZeroScreenTest : public ::testing::TestWithParam<TBox2D> {};

// The scale comes from the box, so an empty box offers a zero wherever the image frame or the
// navigation divides by a screen size. The results need not mean anything here, but they must be
// finite, or a window of no size would leave NaN in the eye and angles.
TEST_P(ZeroScreenTest, ImageFrameOperationsGiveNumbers) {
    TWorldCamera camera;
    camera.SetCenter(TVector2D(0.1, 0.2));
    camera.SetScreenFromBox(GetParam());
    TVector3D origin, u, v;
    camera.GetImageFrame(origin, u, v);
    EXPECT_TRUE(IsFinite(origin) && IsFinite(u) && IsFinite(v));
    EXPECT_TRUE(IsFinite(camera.ImagePointToWorld(TVector2D(3, 4))));
    EXPECT_TRUE(IsFinite(
        camera.IntersectImagePlane(TLine3D(camera.GetEye(), camera.GetLookAtPoint()))));
    TPlane3D planes[4];
    camera.GetFrustumPlanes(planes[0], planes[1], planes[2], planes[3]);
    for (const TPlane3D& p : planes) {
        EXPECT_TRUE(std::isfinite(p.a) && std::isfinite(p.b) && std::isfinite(p.c) &&
                    std::isfinite(p.d));
    }
    camera.DollyStep(0.3, 0.2, 1.0);
    EXPECT_TRUE(IsFinite(camera.GetEye()) && IsFinite(camera.GetAngles()));
    TWorldCamera other;
    other.SetScreenFromBox(TBox2D(0, 0, 640, 480));
    // Filling scales the focal length by a ratio of the two screens' sizes, which has no usable
    // value when one of them is 0. The focal length is expected to come over unscaled in that
    // case.
    camera.MatchCamera(other, true);
    EXPECT_EQ(camera.GetFocalLength(), other.GetFocalLength());
}

INSTANTIATE_TEST_SUITE_P(Boxes, ZeroScreenTest,
                         ::testing::Values(TBox2D(0, 0, 0, 0), TBox2D(0, 0, 640, 0),
                                           TBox2D(0, 0, 0, 480)));

TEST(WorldCameraTest, ScreenBoxMovesTheStampOnlyWhenItChanges) {
    TWorldCamera camera;
    camera.SetScreenFromBox(TBox2D(0, 0, 640, 480));
    EXPECT_EQ(camera.GetScreenScale(), TVector2D(480, 480));
    EXPECT_EQ(camera.GetScreenOffset(), TVector2D(320, 240));
    EXPECT_EQ(camera.GetScreenBox(), TBox2D(0, 0, 640, 480));
    const TChangeStamp before = CurrentChangeStamp();
    // Setting the same box again must leave the global stamp where it was, so that whatever
    // depends on the camera is not taken for outdated at every repeated call. One pixel more in
    // height is enough to move it.
    camera.SetScreenFromBox(TBox2D(0, 0, 640, 480));
    EXPECT_EQ(CurrentChangeStamp(), before);
    camera.SetScreenFromBox(TBox2D(0, 0, 640, 481));
    EXPECT_GT(CurrentChangeStamp(), before);
    EXPECT_GE(camera.GetChangeStamp(), CurrentChangeStamp());
}

// A pair of pin counts and the flags expected from them. When allFrozen is set the centre is
// frozen with the rest, whatever centerFrozen says.
struct FreezeCase {
    std::uint32_t photoPins, dragPins;
    bool allFrozen, centerFrozen;
};

// GoogleTest finds this by argument-dependent lookup when it names a parameter, so it has to stay
// in the namespace of the struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const FreezeCase& c, std::ostream* out) {
    *out << "photo pins " << c.photoPins << ", drag pins " << c.dragPins;
}

class SetFixedParametersTest : public ::testing::TestWithParam<FreezeCase> {};

TEST_P(SetFixedParametersTest, FreezesByThePinCounts) {
    const FreezeCase c = GetParam();
    TWorldCamera camera;
    // Earlier flags are not kept: start from the opposite state.
    camera.GetStateObject().SetAllFrozen(!c.allFrozen);
    camera.SetFixedParameters(c.photoPins, c.dragPins);
    // The first seven parameters, the eye, angles and focal length, follow allFrozen alone. The
    // principal point in 7 and 8 can be frozen separately.
    for (std::uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(camera.GetStateObject().IsFrozen(i), c.allFrozen) << i;
    }
    for (std::uint32_t i = 7; i < 9; ++i) {
        EXPECT_EQ(camera.GetStateObject().IsFrozen(i), c.allFrozen || c.centerFrozen)
            << i;
    }
    TVariableList list;
    // Frozen parameters are not offered to the solver: 0 variables with everything frozen, 7 with
    // just the principal point held, 9 otherwise. The returned count and the list's length have to
    // agree because the list starts empty.
    const std::uint32_t freeCount = c.allFrozen ? 0 : (c.centerFrozen ? 7 : 9);
    EXPECT_EQ(camera.AddVariables(list), freeCount);
    EXPECT_EQ(list.GetCount(), freeCount);
}

// The rows sit on both sides of the limits. More than 50 photo pins freeze everything even with 7
// drag pins; more than 20 do so with fewer than 2 drag pins, hence (21, 1) against (21, 2) and
// (20, 0). Below 10 photo pins the principal point alone is frozen, hence (10, 0) against (9, 0).
INSTANTIATE_TEST_SUITE_P(
    Table, SetFixedParametersTest,
    ::testing::Values(FreezeCase{51, 7, true, true}, FreezeCase{50, 0, true, true},
                      FreezeCase{50, 2, false, false}, FreezeCase{21, 1, true, true},
                      FreezeCase{21, 2, false, false}, FreezeCase{20, 0, false, false},
                      FreezeCase{10, 0, false, false}, FreezeCase{9, 0, false, true},
                      FreezeCase{0, 5, false, true}));

TEST(WorldCameraTest, AddVariablesBoundsThePrincipalPoint) {
    TWorldCamera camera;
    TVariableList list;
    // An entry already in the list shows that AddVariables appends: the camera's nine follow at
    // places 1 to 9, and the returned count is 9 although the list then holds 10.
    list.Append({nullptr, 77, 0, 0});
    ASSERT_EQ(camera.AddVariables(list), 9u);
    ASSERT_EQ(list.GetCount(), 10u);
    for (std::uint32_t i = 0; i < 9; ++i) {
        const TVariableRef& r = list[i + 1];
        EXPECT_EQ(r.port, &camera.GetStateObject());
        EXPECT_EQ(r.variable, i);
        // The principal point is held within half a unit of the centre, which is 240 pixels on a
        // screen of scale 480. The other parameters get limits so wide that they are free in
        // practice.
        EXPECT_EQ(r.lower, i >= 7 ? -0.5 : -1e30);
        EXPECT_EQ(r.upper, i >= 7 ? 0.5 : 1e30);
    }
}

TEST(WorldCameraTest, TriangleWithOneVertexBehindClipsToQuadrilateral) {
    TWorldCamera camera = OffCentreCamera();
    const TVector3D eye = camera.GetEye();
    const TVector3D ahead = camera.GetLookAtPoint() - eye;  // 10 F along the view
    const TVector3D up = camera.GetUpVector();
    TGrowArray<TVector3D> triangle(3);
    triangle[0] = eye + ahead + up;
    triangle[1] = eye - ahead;  // behind the eye
    triangle[2] = eye + ahead - up;
    TGrowArray<std::int32_t> map;
    map.Append(42);  // the map is appended to
    // The caller owns the returned polygon, so it goes straight into a unique_ptr.
    std::unique_ptr<TPolygon3D> clipped(camera.ClipPolygon(triangle, map));
    ASSERT_NE(clipped, nullptr);
    ASSERT_EQ(clipped->GetCount(), 4u);
    ASSERT_EQ(map.GetCount(), 5u);
    // After the 42 that was there before, the map names the input vertex behind each output
    // vertex, with -1 for a point made by clipping. Vertex 1 is dropped and both edges that meet
    // in it, 0-1 and 1-2, leave a crossing in its place.
    const std::int32_t expected[5] = {42, 0, -1, -1, 2};
    for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(map[k], expected[k]) << k;
    // The crossings lie on the clip plane, 0.05 F in front of the eye.
    for (std::uint32_t k : {1u, 2u}) {
        // Vertex 0 has depth -15.9144 and vertex 1 has 15.9144. The clip plane is at -0.05 *
        // 1.59144 = -0.079572, so the edge is cut at (15.9144 - 0.079572) / 31.8288 = 0.4975 of
        // its length.
        EXPECT_NEAR(CameraDepth(camera, (*clipped)[k]), -0.05 * 1.59144, 1e-12);
    }
    // Vertices that survive are copied and not recomputed, hence the exact comparison.
    EXPECT_EQ((*clipped)[0], triangle[0]);
    EXPECT_EQ((*clipped)[3], triangle[2]);
}

TEST(WorldCameraTest, ClipKeepsWhatIsInFrontAndDropsWhatIsBehind) {
    TWorldCamera camera;
    const TVector3D eye = camera.GetEye();
    const TVector3D ahead = camera.GetLookAtPoint() - eye;
    TGrowArray<TVector3D> front(3), behind(3), empty(0);
    for (std::uint32_t k = 0; k < 3; ++k) {
        const TVector3D offset = (k + 1.0) * camera.GetUpVector();
        front[k] = eye + ahead + offset;
        behind[k] = eye - ahead + offset;
    }
    TGrowArray<std::int32_t> map;
    // With nothing left in front, or no vertices at all, the result is null and the map stays
    // untouched. Callers therefore have to test the pointer before using the polygon.
    EXPECT_EQ(camera.ClipPolygon(behind, map), nullptr);
    EXPECT_EQ(camera.ClipPolygon(empty, map), nullptr);
    EXPECT_EQ(map.GetCount(), 0u);
    std::unique_ptr<TPolygon3D> kept(camera.ClipPolygon(front, map));
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(map.GetCount(), 3u);
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(map[k], static_cast<std::int32_t>(k));
        EXPECT_EQ((*kept)[k], front[k]);
    }
}

TEST(WorldCameraTest, FitToBoxPlacesNearAndFarAroundTheBox) {
    TWorldCamera camera;
    camera.SetEye(TVector3D(0, 0, 0));
    camera.SetAngles(TVector3D(0, 0, 0));  // looking down the world z axis
    // Eye inside the box.
    camera.FitToBox(TBox3D(TVector3D(-1, -1, -10), TVector3D(1, 1, 1)));
    // The box is grown before its depths are taken: its z extent of 11 adds 1 percent, 0.11, so
    // the far corner moves from 10 to 10.11. As the eye is inside, no corner depth can serve as
    // the near plane, and a fixed fraction of the far distance, 10.11 / 64, is used.
    EXPECT_NEAR(camera.GetYon(), 10.11, 1e-12);
    EXPECT_EQ(camera.GetHither(), camera.GetYon() / 64);
    // Wholly in front: the grown box's nearest and farthest corner depths.
    camera.FitToBox(TBox3D(TVector3D(-1, -1, -20), TVector3D(1, 1, -10)));
    // Here the z extent is 10, so the growth is 0.1 at either end and the depths 10 and 20 become
    // 9.9 and 20.1.
    EXPECT_NEAR(camera.GetHither(), 9.9, 1e-12);
    EXPECT_NEAR(camera.GetYon(), 20.1, 1e-12);
    // Wholly behind.
    camera.FitToBox(TBox3D(TVector3D(-1, -1, 5), TVector3D(1, 1, 6)));
    // A box behind the eye gives no usable depths, so the planes fall back to fixed values that
    // still keep the near one positive and below the far one.
    EXPECT_EQ(camera.GetHither(), 1.0);
    EXPECT_EQ(camera.GetYon(), 2.0);
}

TEST(WorldCameraTest, AnglesFromLookAtLookAtTheTarget) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> coordinate(-10, 10);
    for (int k = 0; k < 20; ++k) {
        const TVector3D eye(coordinate(rng), coordinate(rng), coordinate(rng));
        const TVector3D target(coordinate(rng), coordinate(rng), coordinate(rng));
        // The angles come from a free function and are checked through a camera that is given
        // them: its view must point at the target. With the world z axis as up the roll stays 0
        // and the camera is upright, which the sign of the up vector's z confirms.
        const TVector3D angles = CameraAnglesFromLookAt(eye, target, TVector3D(0, 0, 1));
        EXPECT_NEAR(angles.z, 0.0, 1e-12);
        TWorldCamera camera;
        camera.SetEye(eye);
        camera.SetAngles(angles);
        TVector3D view = camera.GetLookAtPoint() - eye, wanted = target - eye;
        view.Normalize();
        wanted.Normalize();
        ExpectNear(view, wanted, 1e-8);
        EXPECT_GT(camera.GetUpVector().z, 0.0);
    }
}

TEST(WorldCameraTest, NavigationWithoutOffsetKeepsTheCamera) {
    TWorldCamera camera = OffCentreCamera();
    const TVector3D eye = camera.GetEye(), angles = camera.GetAngles();
    // The third argument is not 0, so it is the zero offsets alone that must make the step do
    // nothing. The small tolerances allow for eye and angles being computed anew instead of being
    // left bit for bit.
    camera.DollyStep(0, 0, 2.5);
    ExpectNear(camera.GetEye(), eye, 1e-12);
    ExpectNear(camera.GetAngles(), angles, 1e-8);
    camera.PanStep(0, 0, 2.5);
    ExpectNear(camera.GetEye(), eye, 1e-12);
    ExpectNear(camera.GetAngles(), angles, 1e-8);
}

TEST(WorldCameraTest, DollyKeepsTheHeightAndPanKeepsTheOrientation) {
    TWorldCamera camera = OffCentreCamera();
    const double height = camera.GetEye().z;
    camera.DollyStep(0.4, -0.3, 3.0);
    // The height is compared exactly: a dolly step moves the eye in the horizontal plane and must
    // not touch z at all. The next line makes sure that the eye did move from its default x.
    EXPECT_EQ(camera.GetEye().z, height);
    EXPECT_NE(camera.GetEye().x, 15.87212);
    const TVector3D angles = camera.GetAngles();
    const TVector3D eye = camera.GetEye();
    camera.PanStep(0.2, 0.1, 1.0);
    ExpectNear(camera.GetAngles(), angles, 1e-8);
    // Sideways along the camera's right axis (to the right for a > 0), and
    // down the world z axis for b > 0.
    const TVector3D shift = camera.GetEye() - eye;
    const TMatrix3D r = camera.GetRotation();
    // The cross product of the horizontal parts of the shift and of the right axis r[0] is 0 when
    // they are parallel, and the dot product after it tells the direction. z is left out because
    // the second offset moves the eye along it.
    EXPECT_NEAR(shift.x * r[0][1] - shift.y * r[0][0], 0.0, 1e-12);
    EXPECT_GT(shift.x * r[0][0] + shift.y * r[0][1], 0.0);
    EXPECT_LT(shift.z, 0.0);
}

TEST(WorldCameraTest, FollowImageCameraKeepsTheFraming) {
    TWorldCamera free, before, after;
    before.SetFocalLength(40.0);
    before.SetCenter(TVector2D(0.1, 0.0));
    after.SetFocalLength(50.0);
    after.SetCenter(TVector2D(0.2, -0.1));
    after.SetEye(TVector3D(1, 2, 3));
    after.SetAngles(TVector3D(0.1, 0.2, 0.3));
    free.SetFocalLength(80.0);
    free.SetCenter(TVector2D(0.05, 0.05));
    free.FollowImageCamera(before, after);
    EXPECT_EQ(free.GetEye(), TVector3D(1, 2, 3));
    EXPECT_EQ(free.GetAngles(), TVector3D(0.1, 0.2, 0.3));
    // The free camera keeps its zoom relative to the image camera: 80 / 40 = 2 before, so 2 * 50 =
    // 100 after. The image camera's principal point moved by (0.1, -0.1), and at twice the zoom
    // that counts double, giving (0.25, -0.15).
    EXPECT_DOUBLE_EQ(free.GetFocalLength(), 100.0);
    ExpectNear(free.GetCenter(), TVector2D(0.05 + 0.1 * 2, 0.05 - 0.1 * 2), 1e-15);
}

TEST(WorldCameraTest, MatchCameraAdaptsToTheScreen) {
    TWorldCamera photo = OffCentreCamera();
    photo.SetFocalLength(60.0);
    TWorldCamera view;
    view.SetScreenFromBox(TBox2D(0, 0, 320, 240));  // the same aspect ratio
    view.MatchCamera(photo, true);
    EXPECT_EQ(view.GetFocalLength(), 60.0);
    EXPECT_EQ(view.GetCenter(), photo.GetCenter());
    EXPECT_EQ(view.GetEye(), photo.GetEye());
    // A wider view: filling keeps the horizontal extent (k = rh / rw).
    view.SetScreenFromBox(TBox2D(0, 0, 960, 480));
    // The screen is 960 / 640 = 1.5 times as wide and 480 / 480 = 1 times as high as the photo's,
    // so k = 1 / 1.5 and the focal length becomes 60 / k = 90. Without filling it is taken over as
    // it is.
    view.MatchCamera(photo, true);
    EXPECT_DOUBLE_EQ(view.GetFocalLength(), 60.0 / (1.0 / 1.5));
    view.MatchCamera(photo, false);
    EXPECT_EQ(view.GetFocalLength(), 60.0);
}

TEST(WorldCameraTest, CopiesAreIndependent) {
    TWorldCamera a = OffCentreCamera();
    a.SetFocalLength(33.0);
    a.GetStateObject().SetFrozen(2, true);
    TWorldCamera b(a);
    EXPECT_EQ(b.GetFocalLength(), 33.0);
    EXPECT_TRUE(b.GetStateObject().IsFrozen(2));
    EXPECT_EQ(b.GetScreenBox(), a.GetScreenBox());
    b.SetFocalLength(44.0);
    EXPECT_EQ(a.GetFocalLength(), 33.0);
    // Output 28 of the function block is the focal length divided by 25, here 1.76. Reading it
    // from the copy's block shows that the block follows the copy's own parameters and not those
    // of the camera it was copied from.
    EXPECT_EQ(b.GetFunctionBlock().GetValue(28), 44.0 / 25.0);
    TWorldCamera c;
    c = b;
    // Assignment to itself must leave the camera whole, and the next lines check that its value is
    // still there.
    c = c;
    EXPECT_EQ(c.GetFocalLength(), 44.0);
    // The function block refers back to its camera. An assignment must not carry that reference
    // over, or c's block would go on computing from b.
    EXPECT_EQ(c.GetFunctionBlock().GetCamera(), &c);
    c.SetFocalLength(55.0);
    EXPECT_EQ(b.GetFocalLength(), 44.0);
}

// Cameras share the texts of their names; renaming one camera's variable or
// state leaves every other camera's names as they were.
TEST(WorldCameraTest, RenamingOneCamerasVariablesLeavesTheOthersNames) {
    const char* names[] = {"EX", "EY", "EZ", "alpha", "beta", "gamma", "f", "CX", "CY"};
    TWorldCamera a;
    TWorldCamera b;
    a.GetStateObject().SetVariableName(0, TRefString("Eye X"));
    a.GetStateObject().SetName(TRefString("Other"));
    TWorldCamera c(b);
    TWorldCamera d;
    d = a;
    for (TWorldCamera* camera : {&a, &d}) {
        EXPECT_EQ(camera->GetStateObject().GetOutputName(0), TRefString("Eye X"));
        EXPECT_EQ(camera->GetStateObject().GetName(), TRefString("Other"));
    }
    // d took a's names by assignment. Renaming a variable in d now has to give d a text of its
    // own, so a still answers EY.
    d.GetStateObject().SetVariableName(1, TRefString("Eye Y"));
    EXPECT_EQ(a.GetStateObject().GetOutputName(1), TRefString("EY"));
    for (TWorldCamera* camera : {&b, &c}) {
        const TStateObject& p = camera->GetStateObject();
        EXPECT_EQ(p.GetName(), TRefString("Worldcamera"));
        for (std::uint32_t i = 0; i < 9; ++i)
            EXPECT_EQ(p.GetOutputName(i), TRefString(names[i]));
    }
    EXPECT_EQ(b.GetFunctionBlock().GetName(), TRefString("camera"));
    EXPECT_EQ(d.GetFunctionBlock().GetName(), TRefString("camera"));
}

TEST(WorldCameraTest, GradientsOverTheStateVectorEqualCentralDifferences) {
    TWorldCamera camera = OffCentreCamera();
    TStateVector vector;
    // The parameters are added in order to an empty vector, so index k in a gradient is parameter
    // k and the two arrays below line up.
    for (std::uint32_t i = 0; i < 9; ++i) vector.AddVariable(camera.GetStateObject(), i);
    constexpr double kStep = 1e-6;
    for (std::uint32_t output = 0; output < 16; ++output) {
        // The gradients are sparse, so they are added into an array of zeros; parameters without
        // an entry count as derivative 0 there.
        std::vector<double> analytic(9, 0.0), numeric(9);
        camera.GetGradient(output).AddScaledTo(analytic.data(), 1.0);
        for (std::uint32_t k = 0; k < 9; ++k) {
            const double x = vector.GetValue(k);
            // The vector writes through to the camera's state object, so the output read next is
            // computed from the shifted value. The value is put back after the two readings, or
            // later differences would be taken at another place.
            vector.SetValue(k, x + kStep);
            const double up = camera.GetValue(output);
            vector.SetValue(k, x - kStep);
            const double down = camera.GetValue(output);
            vector.SetValue(k, x);
            numeric[k] = (up - down) / (2 * kStep);
        }
        SCOPED_TRACE("output " + std::to_string(output));
        testutil::ExpectArraysClose(9, analytic.data(), numeric.data(), 1e-7);
    }
}

// The gathered projection gradients against the matrix entries' own: every
// index below the dimension that one of them holds, ascending, with each
// gradient's value there (0 where it holds none). The state vector takes
// some parameters in a shuffled order; a default camera looks along an
// axis, where many derivatives are exactly 0 and the gradients hold
// different indices.
TEST(WorldCameraTest, ProjectionGradientsGatherTheMatrixEntriesGradients) {
    for (const bool offCentre : {true, false}) {
        TWorldCamera camera = offCentre ? OffCentreCamera() : TWorldCamera();
        TStateVector vector;
        // The position in the vector is the gradient index: CY becomes 0, EX 1, gamma 2, alpha 3
        // and so on, while EY and beta are left out. With dimension 4 just those first four can
        // appear.
        for (std::uint32_t i : {8u, 0u, 5u, 3u, 2u, 6u, 7u})
            vector.AddVariable(camera.GetStateObject(), i);
        // The camera does not change between these calls, so a result kept from one dimension must
        // not be handed out for the next. Dimension 0 has to give no indices and no lanes.
        for (const std::uint32_t dim : {7u, 4u, 0u}) {
            SCOPED_TRACE(std::string(offCentre ? "off centre" : "default") + ", dim " +
                         std::to_string(dim));
            const TWorldCamera::sProjectionGradients& p =
                camera.GetProjectionGradients(dim);
            std::vector<std::uint32_t> expected;
            for (std::uint32_t i = 0; i < dim; ++i) {
                bool held = false;
                for (std::uint32_t row : {0u, 1u, 3u}) {
                    for (std::uint32_t column = 0; column < 4; ++column) {
                        const TSparseVector& g = camera.GetGradient(4 * row + column);
                        for (const TSparseEntry& e : g) held = held || e.index == i;
                    }
                }
                if (held) expected.push_back(i);
            }
            EXPECT_EQ(p.indices, expected);
            // The number of indices is rounded up to whole groups of lanes. With groups of four, 7
            // indices fill two groups and 5 would need two as well.
            ASSERT_EQ(p.lanes.size(),
                      (expected.size() + TWorldCamera::kProjectionLanes - 1) /
                          TWorldCamera::kProjectionLanes *
                          TWorldCamera::kProjectionEntries *
                          TWorldCamera::kProjectionLanes);
            for (std::uint32_t g = 0; g < TWorldCamera::kProjectionEntries; ++g) {
                // Maps a gathered entry to its matrix output, passing over the third row: entry 5
                // is output 5, while entry 9 is 4 * 3 + 1 = 13.
                const std::uint32_t output = 4 * (g < 8 ? g / 4 : 3) + g % 4;
                EXPECT_EQ(p.entries[g], camera.GetValue(output));
                for (std::size_t k = 0; k < expected.size(); ++k) {
                    EXPECT_EQ(p.Value(k, g),
                              camera.GetGradient(output).GetElement(expected[k]))
                        << "entry " << g << ", index " << expected[k];
                }
            }
        }
    }
}

// The values by fours of indices: each four's values of each gradient side
// by side, and 0 in the lanes past the last index.
TEST(WorldCameraTest, ProjectionGradientsByFoursHoldTheValuesOfEachIndex) {
    constexpr std::uint32_t kEntries = TWorldCamera::kProjectionEntries;
    constexpr std::uint32_t kLanes = TWorldCamera::kProjectionLanes;
    TWorldCamera camera = OffCentreCamera();
    TStateVector vector;
    for (std::uint32_t i = 0; i < TWorldCamera::kParameterCount; ++i)
        vector.AddVariable(camera.GetStateObject(), i);
    for (const std::uint32_t dim : {9u, 7u, 4u, 1u}) {
        SCOPED_TRACE("dim " + std::to_string(dim));
        const TWorldCamera::sProjectionGradients& p = camera.GetProjectionGradients(dim);
        const std::size_t count = p.indices.size();
        const std::size_t fours = (count + kLanes - 1) / kLanes;
        ASSERT_EQ(p.lanes.size(), fours * kEntries * kLanes);
        // Runs over the padding as well as the real indices. With twelve entries in lanes of four,
        // place k = 5 of entry g = 2 is at ((5 / 4) * 12 + 2) * 4 + 5 % 4 = 57.
        for (std::size_t k = 0; k < fours * kLanes; ++k) {
            for (std::uint32_t g = 0; g < kEntries; ++g) {
                const std::uint32_t output = 4 * (g < 8 ? g / 4 : 3) + g % 4;
                EXPECT_EQ(
                    p.lanes[(k / kLanes * kEntries + g) * kLanes + k % kLanes],
                    k < count ? camera.GetGradient(output).GetElement(p.indices[k]) : 0.0)
                    << "entry " << g << ", place " << k;
            }
        }
    }
}

// Gathered straight from the block's local derivatives, where its
// variables come in order, the projection gradients are those gathered from
// the matrix entries' gradients, to the last bit: cameras looking along an
// axis (many derivatives exactly 0) and off it, with all nine variables,
// some frozen, others' variables among them, and every dimension; in a
// shuffled order only the entries' gradients serve.
TEST(WorldCameraTest, ProjectionGradientsFromTheLocalDerivativesEqualThoseGathered) {
    // Compares the stored pattern, since == would let 0.0 pass for -0.0 and would find a NaN
    // different from itself.
    const auto bits = [](double x) {
        std::uint64_t u;
        std::memcpy(&u, &x, sizeof u);
        return u;
    };
    const auto same = [&](const std::vector<double>& a, const std::vector<double>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (bits(a[k]) != bits(b[k])) return false;
        }
        return true;
    };
    // One way of laying out the solver's variables. The field rising says whether the camera's own
    // variables are expected to have ascending places in the vector.
    struct sLayout {
        const char* name;
        std::vector<std::uint32_t> variables;  // kOther: one of another object
        bool rising;
    };
    constexpr std::uint32_t kOther = 99;
    const sLayout layouts[] = {
        {"all nine", {0, 1, 2, 3, 4, 5, 6, 7, 8}, true},
        {"centre frozen", {0, 1, 2, 3, 4, 5, 6}, true},
        {"among others", {kOther, 0, 1, kOther, 3, 5, 6, kOther, 8}, true},
        {"shuffled", {8, 0, 5, 3, 2, 6, 7}, false},
    };
    for (const int pose : {0, 1, 2}) {
        for (const sLayout& layout : layouts) {
            TWorldCamera camera = pose == 0 ? TWorldCamera() : OffCentreCamera();
            if (pose == 2) {
                camera.SetAngles(TVector3D(0.3, -1.1, 2.5));
                camera.SetEye(TVector3D(4.0, -3.0, 7.5));
            }
            // Has as many variables as a layout has kOther entries, three at most. The vector is
            // declared after the camera and this object, so it is destroyed first, while what it
            // refers to still exists.
            TStateObject other(3);
            TStateVector vector;
            std::uint32_t others = 0;
            for (const std::uint32_t i : layout.variables) {
                if (i == kOther) {
                    vector.AddVariable(other, others++);
                } else {
                    vector.AddVariable(camera.GetStateObject(), i);
                }
            }
            const TDenseMatrix* jacobian = nullptr;
            const TSparseEntry* units = nullptr;
            // Confirms that each layout takes the path it is meant for. Without it the comparison
            // below could pass with both results gathered in the same way, as happens for the
            // shuffled order by design.
            EXPECT_EQ(camera.GetFunctionBlock().GetRisingUnitChain(jacobian, units),
                      layout.rising)
                << layout.name;
            // Runs one past the vector's length, so an empty result, cuts between the camera's
            // variables and a dimension with no variable behind its last index are all covered.
            for (std::uint32_t dim = 0; dim <= vector.GetCount() + 1; ++dim) {
                SCOPED_TRACE(std::string(layout.name) + ", pose " + std::to_string(pose) +
                             ", dim " + std::to_string(dim));
                // Moves the stamp on so that the projection gradients are worked out again.
                // Otherwise the second call could return what the first had kept, and the two ways
                // would not be compared.
                AdvanceCurrentStamp();
                TWorldCamera::SetDirectProjectionGradients(true);
                // Held by value, because the second call below may write over what the first one
                // returned a reference to.
                const TWorldCamera::sProjectionGradients direct =
                    camera.GetProjectionGradients(dim);
                AdvanceCurrentStamp();
                TWorldCamera::SetDirectProjectionGradients(false);
                const TWorldCamera::sProjectionGradients& gathered =
                    camera.GetProjectionGradients(dim);
                // The switch is static and so holds for all cameras; it is turned on again before
                // anything can fail or another test runs.
                TWorldCamera::SetDirectProjectionGradients(true);
                for (std::uint32_t g = 0; g < TWorldCamera::kProjectionEntries; ++g)
                    EXPECT_EQ(bits(direct.entries[g]), bits(gathered.entries[g])) << g;
                EXPECT_EQ(direct.indices, gathered.indices);
                EXPECT_TRUE(same(direct.lanes, gathered.lanes));
            }
        }
    }
}

std::string WriteRecord(TWorldCamera& camera) {
    TStringStream out;
    camera.Write(out);
    return out.GetText();
}

TEST(WorldCameraTest, RecordReadsBack) {
    TWorldCamera source = OffCentreCamera();
    source.SetEye(TVector3D(1.5, -2.25, 3.125));
    source.GetStateObject().SetFrozen(6, true);
    const std::string text = WriteRecord(source);
    EXPECT_EQ(text.rfind("camera { \n", 0), 0u) << text;
    TStringStream in(text.c_str());
    // The keyword is consumed here, as Read expects the stream to stand at the opening brace. The
    // other record tests start their texts with that brace for the same reason.
    EXPECT_EQ(PersistReadKeyword(in), kPersistCamera);
    TWorldCamera copy;
    const TChangeStamp before = CurrentChangeStamp();
    copy.Read(in);
    EXPECT_GT(copy.GetChangeStamp(), before);
    for (std::uint32_t i = 0; i < 9; ++i) {
        // The numbers pass through decimal text, so they come back rounded and not bit for bit.
        // The frozen flag is part of the record and must return on variable 6 alone.
        EXPECT_NEAR(copy.GetStateObject().GetValue(i),
                    source.GetStateObject().GetValue(i), 1e-5);
        EXPECT_EQ(copy.GetStateObject().IsFrozen(i), i == 6);
    }
}

struct FocalCase {
    const char* stored;
    double expected;
};

void PrintTo(const FocalCase& c, std::ostream* out) {
    *out << "f stored as " << c.stored;
}

class OldFocalLengthTest : public ::testing::TestWithParam<FocalCase> {};

// The conversion is a separate step that a caller makes after Read for an older record. Values
// below 10 are multiplied by 25, so 1.59144 gives 39.786 and 9.99 gives 249.75, while 10 itself
// stays as it is.
TEST_P(OldFocalLengthTest, SmallFocalLengthsAreInUnitsOf25) {
    const std::string text = std::string("{ state { f { ") + GetParam().stored + " } } }";
    TStringStream in(text.c_str());
    TWorldCamera camera;
    camera.Read(in);
    camera.ApplyOlderFocalUnit();
    EXPECT_NEAR(camera.GetFocalLength(), GetParam().expected, 1e-4);
}

// The counterpart to the test above: Read alone must not rescale, or a short focal length set on
// purpose would change on loading.
TEST(WorldCameraTest, RecordKeepsASmallFocalLengthAsWritten) {
    TStringStream in("{ state { f { 1.50000 } } }");
    TWorldCamera camera;
    camera.Read(in);
    EXPECT_NEAR(camera.GetFocalLength(), 1.5, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Values, OldFocalLengthTest,
                         ::testing::Values(FocalCase{"1.59144", 39.786},
                                           FocalCase{"10.00000", 10.0},
                                           FocalCase{"9.99000", 249.75}));

TEST(WorldCameraTest, OlderRecordCarriesThePrincipalPointApart) {
    // The principal point stands in a block of its own after the state and still has to end up in
    // CX and CY. The state names EX alone, so a record may leave parameters out.
    TStringStream in("{ state { EX { 1 } } center { 0.25 -0.125 } }");
    TWorldCamera camera;
    camera.Read(in);
    EXPECT_EQ(camera.GetCenter(), TVector2D(0.25, -0.125));
    EXPECT_EQ(camera.GetEye().x, 1.0);
}

TEST(WorldCameraTest, MalformedRecordIsAStructureError) {
    // The texts lack the opening brace, the name of a block and the braces around the centre's
    // values. Each gets a fresh stream and camera, so one failed read cannot influence the next.
    for (const char* text : {"state { }", "{ { } }", "{ state { } center 1 }"}) {
        TStringStream in(text);
        TWorldCamera camera;
        EXPECT_THROW(camera.Read(in), MPersistent::EError) << text;
    }
}

}  // namespace
