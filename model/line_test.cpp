// 3D and 2D lines and the plane through three points.
#include <cmath>

#include <gtest/gtest.h>

#include "model/line2d.h"
#include "model/line3d.h"
#include "model/plane3d.h"

namespace {

TEST(Line3DTest, TwoPointsGiveOriginAndUnnormalisedDirection) {
    const TLine3D line(TVector3D(1, 1, 1), TVector3D(3, 1, 1));
    EXPECT_EQ(line.GetDirection(), TVector3D(2, 0, 0));
    // The direction is 2 long, so t = 0.5 moves the point by 1, from x = 1 to x = 2.
    EXPECT_EQ(line.PointAt(0.5), TVector3D(2, 1, 1));
    EXPECT_EQ(TLine3D().GetDirection(), TVector3D::Zero);
    EXPECT_EQ(TLine3D::ZAxis.GetDirection(), TVector3D(0, 0, 1));
    EXPECT_EQ(line.Reversed().GetDirection(), TVector3D(-2, 0, 0));
}

TEST(Line3DTest, PointAtCoordinateSetsTheCoordinateExactly) {
    const TLine3D line(TVector3D(0, 0, 0), TVector3D(3, 1, 7));
    const TVector3D p = line.PointAtZ(0.7);
    // Compared exactly, because the requested coordinate is stored over the computed one. The step
    // is 0.7 / 7, so x and y below carry rounding and get a tolerant comparison.
    EXPECT_EQ(p.z, 0.7);
    EXPECT_DOUBLE_EQ(p.x, 0.3);
    EXPECT_DOUBLE_EQ(p.y, 0.1);
    // A direction component of at most 1e-5 gives the zero vector.
    const TLine3D flat =
        TLine3D::FromDirection(TVector3D(1, 2, 3), TVector3D(1, 0, 1e-5));
    // The limit itself counts as flat, since the check is "at most 1e-5".
    EXPECT_EQ(flat.PointAtZ(10), TVector3D::Zero);
    // The same line still works along x: the step is (4 - 1) / 1 = 3, which adds 3e-5 to z.
    EXPECT_EQ(flat.PointAtX(4), TVector3D(4, 2, 3 + 3e-5));
}

TEST(Line3DTest, IntersectPlaneAndProjections) {
    const TLine3D ray = TLine3D::FromDirection(TVector3D(0, 0, 10), TVector3D(1, 0, -2));
    // The ray starts at z = 10 and falls 2 per unit of t, so it meets z = 0 at -(10 + 0) / -2 = 5.
    EXPECT_EQ(ray.IntersectPlaneParameter(TVector3D(0, 0, 1), 0), 5.0);
    // With d = -2 the plane is z = 2, reached at t = 4.
    EXPECT_EQ(ray.IntersectPlane(TVector3D(0, 0, 1), -2), TVector3D(4, 0, 2));
    const TLine3D axis = TLine3D::FromDirection(TVector3D(0, 0, 0), TVector3D(2, 0, 0));
    // The dot product 2 is divided by the squared length 4, so the parameter is a fraction of the
    // direction and not a distance.
    EXPECT_EQ(axis.ProjectParameter(TVector3D(1, 5, 5)), 0.5);
    EXPECT_EQ(axis.ClosestPoint(TVector3D(1, 5, 5)), TVector3D(1, 0, 0));
    // The foot at x = 7 lies beyond origin + direction, but the line is infinite, so only the
    // offset (3, 4) counts, giving 5.
    EXPECT_DOUBLE_EQ(axis.DistanceTo(TVector3D(7, 3, 4)), 5);
}

TEST(Line3DTest, ClosestPointOnSkewAndParallelLines) {
    // Line a runs along x and b along y at x = 5, z = 2. Their cross product points along z, the
    // plane built from it is y = 0, and that plane cuts b at (5, 0, 2).
    const TLine3D a(TVector3D(0, 0, 0), TVector3D(1, 0, 0));
    const TLine3D b(TVector3D(5, -1, 2), TVector3D(5, 1, 2));
    TVector3D p(9, 9, 9);
    ASSERT_TRUE(a.ClosestPointOn(b, p));
    EXPECT_NEAR(p.x, 5, 1e-12);
    EXPECT_NEAR(p.y, 0, 1e-12);
    EXPECT_NEAR(p.z, 2, 1e-12);
    TVector3D untouched(9, 9, 9);
    // Parallel directions have a zero cross product, so the call returns before it writes the
    // point.
    EXPECT_FALSE(
        a.ClosestPointOn(TLine3D(TVector3D(0, 1, 0), TVector3D(3, 1, 0)), untouched));
    EXPECT_EQ(untouched, TVector3D(9, 9, 9));
}

// One point measured against a fixed segment; |t| holds the expected parameter after clamping to
// 0..1.
struct SegmentCase {
    const char* name;
    TVector3D p;
    double distance;
    double t;
};

// Lets GoogleTest print a failing case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const SegmentCase& c) {
    return out << c.name;
}

class Line3DSegmentTest : public testing::TestWithParam<SegmentCase> {};

TEST_P(Line3DSegmentTest, DistanceAndClampedParameter) {
    const TLine3D segment(TVector3D(0, 0, 0), TVector3D(4, 0, 0));
    // Starts outside 0..1, so a call that failed to write |t| would be noticed.
    double t = -1;
    EXPECT_DOUBLE_EQ(segment.DistanceToSegment(GetParam().p, t), GetParam().distance);
    EXPECT_EQ(t, GetParam().t);
}

// On the segment from x = 0 to 4, BeforeStart projects to -0.75 and is clamped to 0, leaving the
// offset (-3, 4, 0) and distance 5. PastEnd projects to 1.75 and is clamped to 1, leaving (3, 0,
// 4) and again 5.
INSTANTIATE_TEST_SUITE_P(Cases, Line3DSegmentTest,
                         testing::Values(SegmentCase{"BeforeStart", {-3, 4, 0}, 5, 0},
                                         SegmentCase{"Inside", {1, 0, 2}, 2, 0.25},
                                         SegmentCase{"AtEnd", {4, 3, 0}, 3, 1},
                                         SegmentCase{"PastEnd", {7, 0, 4}, 5, 1}),
                         [](const testing::TestParamInfo<SegmentCase>& testInfo) {
                             // The name becomes part of the test's name, so it must be unique and
                             // without spaces.
                             return testInfo.param.name;
                         });

TEST(Line2DTest, IntersectAndParallelLines) {
    const TLine2D a(TVector2D(0, 0), TVector2D(2, 2));
    const TLine2D b(TVector2D(0, 2), TVector2D(2, 0));
    EXPECT_EQ(a.Intersect(b), TVector2D(1, 1));
    const TLine2D c(TVector2D(0, 1), TVector2D(2, 3));
    // Both directions are (2, 2), so the determinant is exactly 0.
    EXPECT_EQ(a.Intersect(c), TVector2D::Infinity);
}

TEST(Line2DTest, PointAtXAndYOnSlopedVerticalAndHorizontalLines) {
    const TLine2D sloped(TVector2D(1, 1), TVector2D(3, 2));
    // The slope is 1/2, so going 4 to the right of (1, 1) rises by 2.
    EXPECT_EQ(sloped.PointAtX(5), TVector2D(5, 3));
    EXPECT_EQ(sloped.PointAtY(0), TVector2D(-1, 0));
    const TLine2D vertical(TVector2D(2, 0), TVector2D(2, 1));
    // Each point of the line has this x, so no single y can be given and 1e30 stands in for it.
    EXPECT_EQ(vertical.PointAtX(2), TVector2D(2, 1e30));
    EXPECT_EQ(vertical.PointAtX(3), TVector2D::Infinity);
    EXPECT_EQ(vertical.PointAtY(7), TVector2D(2, 7));
    const TLine2D horizontal(TVector2D(0, 4), TVector2D(1, 4));
    EXPECT_EQ(horizontal.PointAtY(4), TVector2D(1e30, 4));
    EXPECT_EQ(horizontal.PointAtY(5), TVector2D::Infinity);
}

TEST(Line2DTest, ClosestPointToAndZeroDirection) {
    const TLine2D line(TVector2D(0, 0), TVector2D(4, 0));
    EXPECT_EQ(line.ClosestPointTo(TVector2D(3, 5)), TVector2D(3, 0));
    const TLine2D point = TLine2D::FromDirection(TVector2D(2, 3), TVector2D::Zero);
    // A line with zero direction acts as a point: its origin is the nearest point to everything.
    EXPECT_EQ(point.ClosestPointTo(TVector2D(9, 9)), TVector2D(2, 3));
}

TEST(Line2DTest, AngleConstructorPerpendicularOffsetMirror) {
    const TLine2D up(TVector2D(1, 1), 90.0);
    // The cosine of 90 degrees does not come out as exactly 0 in floating point, hence the
    // tolerance.
    EXPECT_NEAR(up.GetDirection().x, 0, 1e-15);
    EXPECT_DOUBLE_EQ(up.GetDirection().y, 1);
    const TLine2D line(TVector2D(0, 0), TVector2D(2, 0));
    EXPECT_EQ(line.Perpendicular(true).GetDirection(), TVector2D(0, -2));
    EXPECT_EQ(line.Perpendicular(false).GetDirection(), TVector2D(0, 2));
    // The normal (0, 2) is scaled to (0, 1) first, so the line moves by 3 and not by 6.
    EXPECT_EQ(line.Offset(3).GetOrigin(), TVector2D(0, 3));
    EXPECT_EQ(line.Offset(3).GetDirection(), TVector2D(2, 0));
    const TLine2D mirror(TVector2D(0, 1), TVector2D(1, 1));  // y = 1
    const TLine2D image = line.Mirrored(mirror);
    EXPECT_EQ(image.GetOrigin(), TVector2D(0, 2));
    // The line is parallel to the mirror, so its direction is unchanged, length included.
    EXPECT_EQ(image.GetDirection(), TVector2D(2, 0));
    EXPECT_NEAR(TLine2D(TVector2D(0, 0), TVector2D(0, 1)).AngleTo(line), 90, 1e-7);
    // The angles are 0 and 270, and the difference stays -270 instead of being wrapped to 90.
    EXPECT_NEAR(line.AngleTo(TLine2D(TVector2D(0, 0), TVector2D(0, -1))), -270, 1e-7);
}

// When |crosses| is false, |first| and |second| are not compared with anything, so those cases
// leave them empty.
struct ClipCase {
    const char* name;
    TVector2D p0;
    TVector2D p1;
    bool crosses;
    TVector2D first;
    TVector2D second;
};

std::ostream& operator<<(std::ostream& out, const ClipCase& c) {
    return out << c.name;
}

class Line2DClipTest : public testing::TestWithParam<ClipCase> {};

TEST_P(Line2DClipTest, ReturnsTheCrossingsInDirectionOrder) {
    const ClipCase& c = GetParam();
    const TBox2D box(0, 0, 10, 10);
    const TLine2D line(c.p0, c.p1);
    // A value outside the box marks both points, so the branch for a miss can tell that |first|
    // was not written.
    TVector2D first(-7, -7);
    TVector2D second(-7, -7);
    EXPECT_EQ(line.ClipToBox(box, first, second), c.crosses);
    EXPECT_EQ(line.CrossesBox(box), c.crosses);
    if (c.crosses) {
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    } else {
        EXPECT_EQ(first, TVector2D(-7, -7));
    }
}

// SteepUp has the direction (1, 2). The left and right candidates have y = -7.5 and 12.5 and are
// refused; the bottom gives x = 4 - 0.25 = 3.75 and the top x = 4 + 4.75 = 8.75. RightToLeft and
// Downward find their points against the direction, so they cover the swap.
INSTANTIATE_TEST_SUITE_P(
    Cases, Line2DClipTest,
    testing::Values(ClipCase{"LeftToRight", {-5, 5}, {20, 5}, true, {0, 5}, {10, 5}},
                    ClipCase{"RightToLeft", {20, 5}, {-5, 5}, true, {10, 5}, {0, 5}},
                    ClipCase{"Downward", {3, 20}, {3, 15}, true, {3, 10}, {3, 0}},
                    ClipCase{"SteepUp", {4, 0.5}, {5, 2.5}, true, {3.75, 0}, {8.75, 10}},
                    ClipCase{"Misses", {-5, 20}, {20, 20}, false, {}, {}},
                    // The max edges are half-open: a line along x = 10 has no crossing.
                    ClipCase{"AlongMaxEdge", {10, -1}, {10, 1}, false, {}, {}},
                    ClipCase{"ZeroDirectionInside", {2, 2}, {2, 2}, true, {2, 2}, {2, 2}},
                    ClipCase{"ZeroDirectionOutside", {12, 2}, {12, 2}, false, {}, {}}),
    [](const testing::TestParamInfo<ClipCase>& testInfo) { return testInfo.param.name; });

TEST(Line2DTest, DistanceToSegment) {
    const TLine2D segment(TVector2D(0, 0), TVector2D(0, 2));
    double t = -1;
    // The point projects to the middle of the segment, at t = 1 / 2, and lies 3 to its side.
    EXPECT_EQ(segment.DistanceToSegment(TVector2D(3, 1), t), 3.0);
    EXPECT_EQ(t, 0.5);
    // The projection falls before the start, so |t| is clamped to 0 and the distance is taken to
    // the origin.
    EXPECT_EQ(segment.DistanceToSegment(TVector2D(0, -4), t), 4.0);
    EXPECT_EQ(t, 0.0);
}

TEST(Plane3DTest, ThreePointsCounterClockwiseAboutTheNormal) {
    TPlane3D plane;
    plane.SetFromPoints(TVector3D(0, 0, 2), TVector3D(1, 0, 2), TVector3D(0, 1, 2));
    // The edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), and d = -2 makes the
    // points at z = 2 satisfy n . p + d = 0.
    EXPECT_EQ(plane, TPlane3D(0, 0, 1, -2));
    EXPECT_EQ(plane.SignedDistance(TVector3D(5, 5, 3)), 1.0);
    // Here the points run clockwise when seen from above, so the normal points down.
    plane.SetFromPoints(TVector3D(0, 0, 0), TVector3D(0, 1, 0), TVector3D(1, 0, 0));
    EXPECT_EQ(plane.GetNormal(), TVector3D(0, 0, -1));
}

// Points on one line span no plane: their edges have a zero cross product, and the answer is a
// plane with all four numbers 0.
TEST(Plane3DTest, CollinearPointsGiveTheZeroPlane) {
    TPlane3D plane;
    plane.SetFromPoints(TVector3D(1, 1, 1), TVector3D(2, 2, 2), TVector3D(4, 4, 4));
    EXPECT_EQ(plane, TPlane3D(0, 0, 0, 0));
}

}  // namespace
