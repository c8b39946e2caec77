// Face polygons: normals, clipping, the ray test, 2D area and orientation,
// and the named colours.
#include <cmath>
#include <initializer_list>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "model/color.h"
#include "model/line3d.h"
#include "model/polygon2d.h"
#include "model/polygon3d.h"
#include "model/trace.h"

namespace {

// Tests polygons, rays and colours on small inputs whose results can be worked out by hand, mostly
// with exact equality. The ring helpers append points in the order given, so that order sets the
// orientation a test sees. Tests that change the unit square work on a copy, while the ray tests
// read the shared one.
TPolygon3D Ring(std::initializer_list<TVector3D> points) {
    TPolygon3D polygon;
    for (const TVector3D& p : points) polygon.Append(p);
    return polygon;
}

TPolygon2D Ring2D(std::initializer_list<TVector2D> points) {
    TPolygon2D polygon;
    for (const TVector2D& p : points) polygon.Append(p);
    return polygon;
}

const TPolygon3D kUnitSquare = Ring({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});

// Collects what Remember receives; a test clears it before installing the sink.
std::string traced;
void Remember(const char* text) {
    traced += text;
}

// For the square only the edge (1, 1, 0) to (0, 1, 0) adds to n.z: -(1 + 1) * (1 - 0) = -2, which
// scales to -1. The tilted ring gets n.x = 12, which scales to 1.
TEST(Polygon3DTest, CounterClockwiseFromAboveGivesTheDownwardNormal) {
    TPolygon3D square = kUnitSquare;
    square.ComputeNormal();
    EXPECT_EQ(square.GetNormal(), TVector3D(0, 0, -1));
    TPolygon3D tilted = Ring({{0, 0, 0}, {0, 0, 2}, {0, 3, 2}, {0, 3, 0}});
    tilted.ComputeNormal();
    EXPECT_EQ(tilted.GetNormal(), TVector3D(1, 0, 0));
}

TEST(Polygon3DTest, ZeroAreaRingKeepsTheZeroNormalAndIsTraced) {
    traced.clear();
    const TTraceSink previous = SetTraceSink(Remember);
    TPolygon3D collinear = Ring({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    // A nonzero start shows that ComputeNormal overwrites the old normal even when the ring has no
    // area.
    collinear.SetNormal(TVector3D(5, 5, 5));
    collinear.ComputeNormal();
    EXPECT_EQ(collinear.GetNormal(), TVector3D::Zero);
    EXPECT_NE(traced.find("$$$ "), std::string::npos);
    TPolygon3D two = Ring({{0, 0, 0}, {1, 0, 0}});
    two.ComputeNormal();
    EXPECT_EQ(two.GetNormal(), TVector3D::Zero);
    TPolygon3D empty;
    empty.ComputeNormal();
    EXPECT_EQ(empty.GetNormal(), TVector3D::Zero);
    // The checks above are EXPECT, not ASSERT, so a failure still reaches this line and later
    // tests get the earlier sink back.
    SetTraceSink(previous);
}

TEST(Polygon3DTest, CopiesKeepVerticesAndNormal) {
    TPolygon3D square = kUnitSquare;
    square.SetNormal(TVector3D(0, 0, 1));
    const TPolygon3D copy(square);
    EXPECT_EQ(copy.GetCount(), 4u);
    EXPECT_EQ(copy.GetCapacity(), 4u);
    EXPECT_EQ(copy[2], TVector3D(1, 1, 0));
    EXPECT_EQ(copy.GetNormal(), TVector3D(0, 0, 1));
}

// All four distances are 0, which counts as outside, so nothing is appended and the ring takes
// over an array without storage. The length 7 normal shows that clipping neither recomputes nor
// rescales it.
TEST(Polygon3DClipTest, SquareOnThePlaneIsRemoved) {
    TPolygon3D square = kUnitSquare;
    square.SetNormal(TVector3D(0, 0, 7));
    EXPECT_FALSE(square.ClipByPlane(TPlane3D(0, 0, 1, 0)));
    EXPECT_EQ(square.GetCount(), 0u);
    EXPECT_EQ(square.Data(), nullptr);
    EXPECT_EQ(square.GetNormal(), TVector3D(0, 0, 7));
}

TEST(Polygon3DClipTest, CrossingSquareKeepsThePositivePartWithTwoCrossings) {
    TPolygon3D wall = Ring({{0, 0, -1}, {2, 0, -1}, {2, 0, 1}, {0, 0, 1}});
    ASSERT_TRUE(wall.ClipByPlane(TPlane3D(0, 0, 1, 0)));
    ASSERT_EQ(wall.GetCount(), 4u);
    // The walk starts on the closing edge, from the last vertex to the first.
    EXPECT_EQ(wall[0], TVector3D(0, 0, 0));
    EXPECT_EQ(wall[1], TVector3D(2, 0, 0));
    EXPECT_EQ(wall[2], TVector3D(2, 0, 1));
    EXPECT_EQ(wall[3], TVector3D(0, 0, 1));
}

// The vertex at distance 0 counts as outside, so the ring leaves and re-enters there. Each of the
// two crossings appends (1, 0, 0), while the vertex itself is dropped: 3 inside vertices + 2
// crossings = 5.
TEST(Polygon3DClipTest, VertexOnThePlaneBetweenInsideVerticesOccursTwice) {
    // (1, 0, 0) lies on z = 0; its neighbours are above it.
    TPolygon3D ring = Ring({{0, 0, 1}, {1, 0, 0}, {2, 0, 1}, {1, 0, 2}});
    ASSERT_TRUE(ring.ClipByPlane(TPlane3D(0, 0, 1, 0)));
    ASSERT_EQ(ring.GetCount(), 5u);
    EXPECT_EQ(ring[0], TVector3D(0, 0, 1));
    EXPECT_EQ(ring[1], TVector3D(1, 0, 0));
    EXPECT_EQ(ring[2], TVector3D(1, 0, 0));
    EXPECT_EQ(ring[3], TVector3D(2, 0, 1));
    EXPECT_EQ(ring[4], TVector3D(1, 0, 2));
}

struct RayCase {
    const char* name;
    TVector3D origin;
    TVector3D direction;
    bool hits;
    // Read only when hits is true; the rows that miss put 0 here.
    double t;
};

// Lets GoogleTest print a failing case by name; it must stay in the namespace of RayCase to be
// found.
std::ostream& operator<<(std::ostream& out, const RayCase& c) {
    return out << c.name;
}

class RayPolygonTest : public testing::TestWithParam<RayCase> {};

TEST_P(RayPolygonTest, HitsInFrontOfTheOrigin) {
    const RayCase& c = GetParam();
    const TLine3D ray = TLine3D::FromDirection(c.origin, c.direction);
    // A value no case expects as a hit, so the last check also proves that a miss leaves t
    // unwritten.
    double t = -99;
    EXPECT_EQ(ray.IntersectPolygon(kUnitSquare, t), c.hits);
    EXPECT_DOUBLE_EQ(t, c.hits ? c.t : -99);
}

// The distance t counts in lengths of the direction: Centre falls from z = 4 by 2 per unit, so t =
// 2. SecondFanTriangle fails the first triangle with u = -0.6 and hits the second with u = 0.2, v
// = 0.6. ThroughAVertex has u + v = 1, which still counts, but t = 0 does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, RayPolygonTest,
    testing::Values(RayCase{"Centre", {0.5, 0.5, 4}, {0, 0, -2}, true, 2},
                    RayCase{"SecondFanTriangle", {0.2, 0.8, -1}, {0, 0, 1}, true, 1},
                    RayCase{"ThroughAVertex", {1, 1, 3}, {0, 0, -1}, true, 3},
                    RayCase{"Outside", {1.5, 0.5, 4}, {0, 0, -1}, false, 0},
                    RayCase{"Behind", {0.5, 0.5, 4}, {0, 0, 1}, false, 0},
                    RayCase{"OriginOnThePolygon", {0.5, 0.5, 0}, {0, 0, 1}, false, 0},
                    RayCase{"ParallelToThePlane", {-1, 0.5, 0}, {1, 0, 0}, false, 0}),
    [](const testing::TestParamInfo<RayCase>& testInfo) { return testInfo.param.name; });

TEST(RayPolygonTest, TwoVerticesNeverHit) {
    const TPolygon3D segment = Ring({{0, 0, 0}, {1, 0, 0}});
    double t = -99;
    // This line meets the segment at (0.5, 0, 0), yet two vertices form no triangle to hit.
    EXPECT_FALSE(TLine3D(TVector3D(0.5, 0, 1), TVector3D(0.5, 0, -1))
                     .IntersectPolygon(segment, t));
    EXPECT_EQ(t, -99);
}

TEST(Polygon2DTest, SignedAreaAndOrientation) {
    const TPolygon2D ccw = Ring2D({{0, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(ccw.GetSignedArea(), 0.5);
    EXPECT_FALSE(ccw.IsClockwise());
    const TPolygon2D cw = Ring2D({{0, 1}, {1, 0}, {0, 0}});
    EXPECT_EQ(cw.GetSignedArea(), -0.5);
    EXPECT_TRUE(cw.IsClockwise());
    // The area is 0 by the vertex count, whereas IsClockwise adds -1 and 1 for the two directions
    // of the edge and takes 0 as clockwise.
    const TPolygon2D two = Ring2D({{0, 0}, {1, 1}});
    EXPECT_EQ(two.GetSignedArea(), 0.0);
    EXPECT_TRUE(two.IsClockwise());
    EXPECT_TRUE(TPolygon2D().IsClockwise());
    EXPECT_EQ(Ring2D({{0, 0}, {4, 0}, {4, 3}, {0, 3}}).GetSignedArea(), 12.0);
}

TEST(ColorTest, NamedColours) {
    EXPECT_EQ(TColor::Red, TColor(1, 0, 0));
    EXPECT_EQ(TColor::Magenta, TColor(1, 0, 1));
    EXPECT_EQ(TColor::LightGray, TColor(0.75, 0.75, 0.75));
    EXPECT_EQ(TColor::DarkGray, TColor(0.25, 0.25, 0.25));
    EXPECT_EQ(TColor::White, TColor(1, 1, 1));
    EXPECT_NE(TColor::Gray, TColor::Black);
    std::ostringstream out;
    out << TColor::Cyan;
    EXPECT_EQ(out.str(), "rgb(0, 1, 1)");
}

}  // namespace
