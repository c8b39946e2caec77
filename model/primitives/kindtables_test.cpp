// The vertex, face, texture and sharing tables of the flat polygon,
// curtain, line, arch, table, faceted solids, stair and sweep, with the
// rules of their own for freezing, bounds and world objects.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/primitives/arch.h"
#include "model/primitives/facetedsolids.h"
#include "model/primitives/flatpolygon.h"
#include "model/primitives/line.h"
#include "model/primitives/modelsettings.h"
#include "model/primitives/primitivecheck_test.h"
#include "model/primitives/stair.h"
#include "model/primitives/table.h"
#include "model/primitives/translationsweep.h"
#include "model/primitives/worldobject.h"
#include "model/stateobject.h"
#include "scene/camera/worldcamera.h"

namespace {

using Ints = std::vector<std::uint32_t>;
using Points = std::vector<TVector2D>;

// The tolerance is absolute and applies to each component separately.
void ExpectVector(const TVector3D& v, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// Keeps the starting corner as well as the direction, so 3 2 1 0 and 2 1 0 3 count as different
// faces although they go round the same way.
Ints FaceVertices(const TPolyhedronTopology& t, std::uint32_t face) {
    Ints out;
    for (std::uint32_t k = 0; k < t.GetFaceVertexCount(face); ++k) {
        out.push_back(t.GetFaceVertex(face, k));
    }
    return out;
}

Points FaceCoordinates(const TPolyhedronTopology& t, std::uint32_t face) {
    Points out;
    for (std::uint32_t k = 0; k < t.GetFaceVertexCount(face); ++k) {
        out.push_back(t.GetCornerCoordinates(face, k));
    }
    return out;
}

void ExpectPoints(const Points& got, const Points& expected, double tol = 1e-12) {
    // Guards the indexing below. A fatal failure here leaves this helper, not the test that called
    // it.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].x, expected[k].x, tol) << "corner " << k;
        EXPECT_NEAR(got[k].y, expected[k].y, tol) << "corner " << k;
    }
}

void SetValues(TPrimitive& p,
               std::initializer_list<std::pair<const char*, double>> values) {
    TStateObject* state = p.GetStateObject();
    for (const auto& [name, value] : values) {
        // Looks variables up by name, so the tests do not depend on their positions. An unknown
        // name comes back negative and ends the helper, leaving the later values unset.
        const std::int32_t i = state->FindVariable(TRefString(name));
        ASSERT_GE(i, 0) << name;
        state->SetValue(static_cast<std::uint32_t>(i), value);
    }
}

// The list must not be longer than the contour the primitive was made with; a shorter one leaves
// the remaining points as they were.
void SetContour(TFlatPolygonPrimitive& p, const Points& points) {
    for (std::uint32_t i = 0; i < points.size(); ++i) p.SetContourPoint(i, points[i]);
}

// --- Flat polygon -----------------------------------------------------------

TEST(FlatPolygon, CounterClockwiseContourIsWalkedBackwardsOnFaceZero) {
    // The last argument is the one-sided flag. False gives two faces over the same contour, one
    // for each side.
    TFlatPolygonPrimitive p("flat", 4, false);
    SetContour(p, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const TPolyhedronTopology& t = *p.GetTopology();
    // Once corner coordinates were asked for.
    t.GetCornerCoordinates(0, 0);
    // Face 0 has to run clockwise seen from above, so this counter-clockwise square is listed from
    // its last point to its first, and face 1 takes the opposite order.
    EXPECT_EQ(FaceVertices(t, 0), (Ints{3, 2, 1, 0}));
    EXPECT_EQ(FaceVertices(t, 1), (Ints{0, 1, 2, 3}));
    // The box is the unit square: each corner shows its own contour point.
    ExpectPoints(FaceCoordinates(t, 0), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    EXPECT_EQ(t.GetSharedTextureFace(0), 1);
    EXPECT_EQ(t.GetSharedTextureFace(1), 0);

    // The same primitive now gets a clockwise contour, and the topology reference taken earlier
    // must follow it. The order is settled again when corner coordinates are next asked for, hence
    // the call before the check.
    SetContour(p, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    t.GetCornerCoordinates(0, 0);
    EXPECT_EQ(FaceVertices(t, 0), (Ints{0, 1, 2, 3}));
}

// The orientation is settled before the face polygons are built, so the 3D
// corners and their texture coordinates always belong to the same vertices,
// the first rebuild included.
TEST(FlatPolygon, FacePolygonsAndTextureCornersAgreeFromTheFirstRebuild) {
    TFlatPolygonPrimitive p("flat", 4, true);
    SetContour(p, {{0, 0}, {2, 0}, {2, 1}, {0, 1}});
    // The 3D polygon is asked for first on purpose: the direction must already be settled at that
    // point, without help from an earlier request for texture corners.
    const TPolygon3D& face = p.GetFacePolygon3D(0);
    const TPolygon2D& uv = p.GetFacePolygon2D(0);
    ASSERT_EQ(face.GetCount(), 4u);
    for (std::uint32_t k = 0; k < 4; ++k) {
        // The contour's box is 2 wide and 1 high, so the point (2, 1) shows texture point (1, 1).
        // If the two polygons were walked in different directions, some corner would break this
        // relation.
        EXPECT_DOUBLE_EQ(uv[k].x, face[k].x / 2) << k;
        EXPECT_DOUBLE_EQ(uv[k].y, face[k].y) << k;
    }
    // Clockwise seen from above: the normal points up.
    EXPECT_GT(face.GetNormal().z, 0);
}

TEST(FlatPolygon, LiesAtTheModelTolerance) {
    TFlatPolygonPrimitive p("flat", 3, true);
    SetContour(p, {{0, 0}, {0, 1}, {1, 0}});
    // One side: one face, sharing with none.
    ASSERT_EQ(p.GetTopology()->GetFaceCount(), 1u);
    EXPECT_EQ(p.GetTopology()->GetSharedTextureFace(0), -1);
    EXPECT_EQ(p.GetLocalVertex(2).z, 0.001);
    // Changed after the primitive was made, to show that the height follows the current tolerance
    // rather than one remembered at construction.
    SetModelTolerance(0.01);
    EXPECT_EQ(p.GetLocalVertex(2).z, 0.01);
    // The tolerance is shared by the whole process, so it goes back to the value that the first
    // height check in this test relies on.
    SetModelTolerance(0.001);
}

TEST(FlatPolygon, ContourOnALineGetsFiniteTextureCoordinates) {
    TFlatPolygonPrimitive p("flat", 3, false);
    // All points have y = 2, so the box has no height, and the divisor 1 in its place gives (2 -
    // 2) / 1 = 0. The walking direction of such a contour is not checked.
    SetContour(p, {{0, 2}, {1, 2}, {3, 2}});
    for (const TVector2D& uv : FaceCoordinates(*p.GetTopology(), 0)) {
        EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
        EXPECT_EQ(uv.y, 0);
    }
}

TEST(FlatPolygon, PositionIsFrozenAndEverythingElseUnbounded) {
    TFlatPolygonPrimitive p("flat", 3, false);
    SetContour(p, {{0, 0}, {0, 3}, {4, 0}});
    TVariableList list;
    // Four of the six pose variables stay free, and three contour points add two coordinates each.
    EXPECT_EQ(p.CollectFreeVariables(list), 4u + 6u);  // X0 and Y0 frozen
    for (const TVariableRef& ref : list) {
        EXPECT_NE(ref.variable, TPolyhedronPrimitive::kX0);
        EXPECT_NE(ref.variable, TPolyhedronPrimitive::kY0);
        EXPECT_EQ(ref.lower, TVariableRef::kUnboundedLower);
        EXPECT_EQ(ref.upper, TVariableRef::kUnboundedUpper);
    }
    // A single pin frees it as two would: nothing is held.
    p.SetParametersFrozen(1, 5, true);
    EXPECT_FALSE(p.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kAlpha));
    EXPECT_FALSE(p.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kGamma));
}

// --- Line -------------------------------------------------------------------

TEST(Line, TwoEndsAndNothingToDraw) {
    TLinePrimitive line("line");
    SetValues(line, {{"L", 3}});
    ExpectVector(line.GetWorldVertex(0), 0, 0, 0);
    ExpectVector(line.GetWorldVertex(1), 3, 0, 0);
    const TPolyhedronTopology& t = *line.GetTopology();
    // The line has two faces of two corners each, running in opposite directions and sharing with
    // each other. They exist in the tables, yet Draw must pass none of them to the handler.
    EXPECT_EQ(FaceVertices(t, 0), (Ints{0, 1}));
    EXPECT_EQ(FaceVertices(t, 1), (Ints{1, 0}));
    EXPECT_EQ(t.GetSharedTextureFace(0), 1);
    EXPECT_EQ(t.GetSharedTextureFace(1), 0);
    ExpectPoints(FaceCoordinates(t, 1), {{0, 0}, {0, 0}});
    primitivecheck::TFaceCallRecorder recorder;
    line.Draw(recorder);
    EXPECT_TRUE(recorder.calls.empty());
}

// --- Arch -------------------------------------------------------------------

TEST(Arch, VerticesAndTopology) {
    TArchPrimitive arch("arch");
    SetValues(arch, {{"L", 2}, {"W", 6}, {"RH", 1}, {"RW", 1}, {"H1", 2}, {"H2", 1}});
    // Vertex 0 is the crown of the opening at the near end: x = -L / 2 and z = H1 + RH = 3. Vertex
    // 6 is an outer top corner at y = W / 2 = 3 and z = 2 + 1 + 1 = 4. Adding 13 gives the same
    // contour point at the far end, so 16 is point 3 at the springing, y = RW and z = H1, and 17
    // lies below it on the ground.
    ExpectVector(arch.GetWorldVertex(0), -1, 0, 3);
    ExpectVector(arch.GetWorldVertex(6), -1, 3, 4);
    ExpectVector(arch.GetWorldVertex(16), 1, 1, 2);
    ExpectVector(arch.GetWorldVertex(17), 1, 1, 0);
    // Point 1 stands 30 degrees from the crown, so its y is RW sin(30) and grows by 0.5 per unit
    // of RW, while its height depends on RH instead.
    ExpectVector(arch.GetLocalVertexDerivative(1, TArchPrimitive::kRW), 0,
                 std::sin(0.5235987756666667), 0);
    const TPolyhedronTopology& t = *arch.GetTopology();
    EXPECT_EQ(&t, arch.GetTopology());  // built once
    // Side f runs f + 1, f, f + 13, f + 14 over a contour of 13 points; side 12 wraps back to
    // points 0 and 13.
    EXPECT_EQ(FaceVertices(t, 0), (Ints{1, 0, 13, 14}));
    EXPECT_EQ(FaceVertices(t, 12), (Ints{0, 12, 25, 13}));
    EXPECT_EQ(FaceVertices(t, 14),
              (Ints{25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13}));
    for (std::uint32_t f = 0; f <= 12; ++f) {
        // Sides pair across the contour, 0 with 12 and 5 with 7. The middle side 6 names itself.
        EXPECT_EQ(t.GetSharedTextureFace(f), static_cast<std::int32_t>(12 - f));
        EXPECT_TRUE(arch.StartsVisibilityGroup(f));
    }
    EXPECT_EQ(t.GetSharedTextureFace(13), 14);
    EXPECT_EQ(t.GetSharedTextureFace(14), 13);
    ExpectPoints(FaceCoordinates(t, 3), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    // End walls: (y, z) in the wall's box, 6 wide and 4 high.
    const Points wall = FaceCoordinates(t, 13);
    // Corner 0 is the crown at y = 0 and z = 3: (0 + 3) / 6 = 0.5 and 3 / 4 = 0.75. Corner 5 is
    // the ground corner at y = 3, and corner 7 the top corner at y = -3.
    EXPECT_NEAR(wall[0].x, 0.5, 1e-12);
    EXPECT_NEAR(wall[0].y, 0.75, 1e-12);
    EXPECT_NEAR(wall[5].x, 1, 1e-12);
    EXPECT_NEAR(wall[5].y, 0, 1e-12);
    EXPECT_NEAR(wall[7].x, 0, 1e-12);
    EXPECT_NEAR(wall[7].y, 1, 1e-12);
    EXPECT_EQ(FaceVertices(t, 11), (Ints{12, 11, 24, 25}));
    EXPECT_EQ(FaceVertices(t, 13), (Ints{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // The far wall's corners show the same points of the texture, walked
    // the other way round.
    const Points far = FaceCoordinates(t, 14);
    ASSERT_EQ(far.size(), 13u);
    for (std::uint32_t k = 0; k < 13; ++k) {
        EXPECT_NEAR(far[k].x, wall[12 - k].x, 1e-12) << k;
        EXPECT_NEAR(far[k].y, wall[12 - k].y, 1e-12) << k;
    }
}

// A new arch (every length 0) has an end wall without extent: its texture
// corners are finite.
TEST(Arch, CollapsedEndWallGetsFiniteTextureCoordinates) {
    TArchPrimitive arch("arch");
    // Both end walls are checked, since each must bring every corner to exactly 0 when its width
    // and height are 0.
    for (const std::uint32_t face : {13u, 14u}) {
        for (const TVector2D& uv : FaceCoordinates(*arch.GetTopology(), face)) {
            EXPECT_EQ(uv.x, 0);
            EXPECT_EQ(uv.y, 0);
        }
    }
}

// --- Table ------------------------------------------------------------------

TEST(Table, VerticesFacesAndBounds) {
    TTablePrimitive table("table");
    SetValues(table, {{"TopL", 1},
                      {"TopW", 1},
                      {"TopH", 0.1},
                      {"LegH", 0.7},
                      {"LegW", 0.05},
                      {"LegOX", 0.8},
                      {"LegOY", 0.8}});
    // The lengths are half sizes: the slab reaches from -TopL to TopL, and its top lies at LegH +
    // TopH = 0.8. Vertex 8 is a foot at LegOX + LegW = 0.85, so LegW moves it by one unit in x and
    // by minus one in y.
    ExpectVector(table.GetWorldVertex(1), 1, -1, 0.8, 1e-6);
    ExpectVector(table.GetWorldVertex(8), 0.85, -0.85, 0, 1e-6);
    ExpectVector(table.GetLocalVertexDerivative(8, TTablePrimitive::kLegW), 1, -1, 0);
    const TPolyhedronTopology& t = *table.GetTopology();
    EXPECT_EQ(FaceVertices(t, 4), (Ints{2, 1, 5, 6}));
    // The top of the slab starts its texture at another corner than the other faces of the table,
    // which is why the full table test below leaves face 4 out of its texture check.
    ExpectPoints(FaceCoordinates(t, 4), {{1, 0}, {1, 1}, {0, 1}, {0, 0}});
    EXPECT_EQ(FaceVertices(t, 13), (Ints{20, 21, 17, 16}));
    ExpectPoints(FaceCoordinates(t, 13), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(t.GetSharedTextureFace(13), 11);
    std::vector<std::uint32_t> groups;
    for (std::uint32_t f = 0; f < 22; ++f) {
        if (table.StartsVisibilityGroup(f)) groups.push_back(f);
    }
    // The slab with its six faces is one group, and each leg with its four sides another. The legs
    // have no end faces.
    EXPECT_EQ(groups, (Ints{0, 6, 10, 14, 18}));

    TVariableList list;
    // Six pose variables and seven lengths, none of them frozen.
    ASSERT_EQ(table.CollectFreeVariables(list), 13u);
    const double d = table.GetBoundingBox().GetSize().Length();
    for (const TVariableRef& ref : list) {
        if (ref.variable < TPrimitive::kPoseCount) continue;
        // The two thin measures may shrink further than the others. The box here is 2 x 2 x 0.8
        // with a diagonal of about 2.939, so the usual lower bound is 0.049, that of TopH 0.0245
        // and that of LegW 0.0163. The upper bound is the same for all seven.
        double factor = 1;
        if (ref.variable == TTablePrimitive::kTopH) factor = 0.5;
        if (ref.variable == TTablePrimitive::kLegW) factor = 0.3333333333333333;
        EXPECT_DOUBLE_EQ(ref.lower, d * 0.016666666666666666 * factor) << ref.variable;
        EXPECT_DOUBLE_EQ(ref.upper, d * 5.0);
    }
}

// Every face of the table: its corners, the face whose texture it shares,
// and the side it shows, judged by its normal: the slab's faces look away
// from the slab's centre along their axis, the legs' from their legs'.
TEST(Table, EveryFaceShowsItsSideAndSharesWithItsOpposite) {
    TTablePrimitive table("table");
    // Length and width differ in the slab and in the placing of the legs, so that exchanged axes
    // cannot pass unnoticed.
    SetValues(table, {{"TopL", 1.2},
                      {"TopW", 0.9},
                      {"TopH", 0.1},
                      {"LegH", 0.7},
                      {"LegW", 0.05},
                      {"LegOX", 0.8},
                      {"LegOY", 0.6}});
    // What a row expects: the corners in order, the face that shares its texture, and the unit
    // normal.
    struct sFace {
        Ints corners;
        std::int32_t shares;
        TVector3D side;
    };
    const TVector3D px(1, 0, 0), py(0, 1, 0), mx(-1, 0, 0), my(0, -1, 0);
    // The slab uses vertices 0 to 7, and leg i the eight from 8 + 8i with the faces from 6 + 4i.
    // Within a leg the faces look to +x, +y, -x and -y, so opposite faces are two apart and name
    // each other.
    const sFace faces[22] = {
        {{0, 1, 2, 3}, 2, px},        {{3, 2, 6, 7}, 3, py},
        {{7, 6, 5, 4}, 0, mx},        {{4, 5, 1, 0}, 1, my},
        {{2, 1, 5, 6}, 5, {0, 0, 1}}, {{3, 7, 4, 0}, 4, {0, 0, -1}},
        {{8, 9, 10, 11}, 8, px},      {{11, 10, 14, 15}, 9, py},
        {{15, 14, 13, 12}, 6, mx},    {{12, 13, 9, 8}, 7, my},
        {{16, 17, 18, 19}, 12, px},   {{19, 18, 22, 23}, 13, py},
        {{23, 22, 21, 20}, 10, mx},   {{20, 21, 17, 16}, 11, my},
        {{24, 25, 26, 27}, 16, px},   {{27, 26, 30, 31}, 17, py},
        {{31, 30, 29, 28}, 14, mx},   {{28, 29, 25, 24}, 15, my},
        {{32, 33, 34, 35}, 20, px},   {{35, 34, 38, 39}, 21, py},
        {{39, 38, 37, 36}, 18, mx},   {{36, 37, 33, 32}, 19, my},
    };
    const TPolyhedronTopology& t = *table.GetTopology();
    ASSERT_EQ(t.GetVertexCount(), 40u);
    ASSERT_EQ(t.GetFaceCount(), 22u);
    for (std::uint32_t f = 0; f < 22; ++f) {
        EXPECT_EQ(FaceVertices(t, f), faces[f].corners) << "face " << f;
        EXPECT_EQ(t.GetSharedTextureFace(f), faces[f].shares) << "face " << f;
        const TVector3D n = table.GetFacePolygon3D(f).GetNormal();
        // Compares against unit vectors, so this also requires GetNormal to give length 1.
        ExpectVector(n, faces[f].side.x, faces[f].side.y, faces[f].side.z, 1e-9);
        if (f != 4) {
            ExpectPoints(FaceCoordinates(t, f), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        }
    }
    // The legs stand at (LegOX, -LegOY), (-LegOX, -LegOY), (-LegOX, LegOY)
    // and (LegOX, LegOY), each 2 LegW square and LegH high.
    const double centres[4][2] = {{0.8, -0.6}, {-0.8, -0.6}, {-0.8, 0.6}, {0.8, 0.6}};
    for (std::uint32_t leg = 0; leg < 4; ++leg) {
        const std::uint32_t first = 8 + 8 * leg;
        // Starts as a box without extent at the leg's first vertex and grows over its other seven.
        // Leg 0 must fill x from 0.75 to 0.85, y from -0.65 to -0.55 and z from 0 to 0.7.
        TBox3D box(table.GetWorldVertex(first), table.GetWorldVertex(first));
        for (std::uint32_t v = first + 1; v < first + 8; ++v) {
            box.Extend(table.GetWorldVertex(v));
        }
        ExpectVector(box.GetMin(), centres[leg][0] - 0.05, centres[leg][1] - 0.05, 0,
                     1e-6);
        ExpectVector(box.GetMax(), centres[leg][0] + 0.05, centres[leg][1] + 0.05, 0.7,
                     1e-6);
    }
}

// --- Curtain ----------------------------------------------------------------

TEST(Curtain, ContourRaisedAlongItsAxis) {
    // Axis 2 is z, and the contour has three points. Vertices 0 to 2 lie on the contour and 3 to 5
    // are the same points raised by majorAxis, so vertex 4 is point 1 at height 2.5.
    TCurtainPrimitive c("curtain", 2, 3);
    c.SetContourPoint(0, {0, 0});
    c.SetContourPoint(1, {1, 0.5});
    c.SetContourPoint(2, {2, 0});
    SetValues(c, {{"majorAxis", 2.5}});
    ExpectVector(c.GetWorldVertex(4), 1, 0.5, 2.5, 1e-6);
    // Panel i runs i, i + n, i + n + 1, i + 1, up one edge and down the next. A curtain of n
    // points has n - 1 panels, as it does not close.
    EXPECT_EQ(FaceVertices(*c.GetTopology(), 1), (Ints{1, 4, 5, 2}));
    EXPECT_EQ(c.GetTopology()->GetSharedTextureFace(0), -1);
    // The upper contour follows majorAxis one to one, at 0 as well.
    SetValues(c, {{"majorAxis", 0}});
    // A derivative worked out as height over length would be 0 / 0 here. The raised vertex must
    // still move one unit along z per unit of length, and the lower one not at all.
    ExpectVector(c.GetLocalVertexDerivative(4, TPrimitive::kPoseCount), 0, 0, 1);
    ExpectVector(c.GetLocalVertexDerivative(1, TPrimitive::kPoseCount), 0, 0, 0);
    EXPECT_TRUE(c.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kX0));
    EXPECT_TRUE(c.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kY0));
    EXPECT_FALSE(c.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kZ0));
}

// Contour point (u, v) = (1, 2) at height h = 3 along each axis, and the
// panel's corners and texture.
TEST(Curtain, EachAxisPlacesTheContourInItsOwnPlane) {
    // Rows go by axis. The length takes the place of the axis's own coordinate and (u, v) fill the
    // other two in order: (h, u, v), (u, h, v), (u, v, h).
    const double base[3][3] = {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}};
    const double raised[3][3] = {{3, 1, 2}, {1, 3, 2}, {1, 2, 3}};
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        TCurtainPrimitive c("curtain", axis, 2);
        // Point 0 is not needed for the positions checked: with two points, vertex 1 is point 1 at
        // the base and vertex 3 the same point raised.
        c.SetContourPoint(1, {1, 2});
        SetValues(c, {{"majorAxis", 3}});
        ExpectVector(c.GetLocalVertex(1), base[axis][0], base[axis][1], base[axis][2]);
        ExpectVector(c.GetLocalVertex(3), raised[axis][0], raised[axis][1],
                     raised[axis][2]);
        const TPolyhedronTopology& t = *c.GetTopology();
        ASSERT_EQ(t.GetFaceCount(), 1u);
        EXPECT_EQ(FaceVertices(t, 0), (Ints{0, 2, 3, 1}));
        ExpectPoints(FaceCoordinates(t, 0), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    }
}

TEST(Curtain, OnlyItsLengthIsBounded) {
    TCurtainPrimitive c("curtain", 0, 2);
    c.SetContourPoint(1, {3, 4});
    SetValues(c, {{"majorAxis", 1}});
    TVariableList list;
    c.CollectFreeVariables(list);
    // Nothing changes the shape between collecting the variables and this call, so this is the
    // diagonal the bounds were taken from.
    const double d = c.GetBoundingBox().GetSize().Length();
    for (const TVariableRef& ref : list) {
        // The curtain runs along x, so the two translations across it are frozen and must not
        // reach the list at all.
        EXPECT_NE(ref.variable, TPolyhedronPrimitive::kY0);
        EXPECT_NE(ref.variable, TPolyhedronPrimitive::kZ0);
        if (ref.variable == TPrimitive::kPoseCount) {
            EXPECT_DOUBLE_EQ(ref.lower, d / 60);
            EXPECT_DOUBLE_EQ(ref.upper, d * 5);
        } else {
            EXPECT_EQ(ref.lower, TVariableRef::kUnboundedLower);
        }
    }
}

// A single pin frees a curtain as two would; the translations across its
// axis stay frozen.
TEST(Curtain, OnePinFreesItAsTwoWould) {
    TCurtainPrimitive c("curtain", 1, 3);
    c.SetParametersFrozen(1, 5, true);
    TStateObject* state = c.GetStateObject();
    // Goes through the whole state, so the contour coordinates and the length are shown to be free
    // too, not just the pose.
    for (std::uint32_t i = 0; i < state->GetCount(); ++i) {
        const bool across =
            i == TPolyhedronPrimitive::kX0 || i == TPolyhedronPrimitive::kZ0;
        EXPECT_EQ(state->IsFrozen(i), across) << i;
    }
    // With the pins gone the angle is held again, which shows that the freeing is undone and not a
    // lasting change.
    c.SetParametersFrozen(0, 1, false);
    EXPECT_TRUE(state->IsFrozen(TPolyhedronPrimitive::kAlpha));
}

TEST(Curtain, WorldObjectKeepsBothSidesOfEveryPanel) {
    TWorldCamera camera;
    camera.SetScreenFromBox(TBox2D(0, 0, 640, 480));
    // Six units in front of the panel, level with its centre: the panel spans y from 0 to 1 and z
    // from 0 to 2.
    camera.SetEye(TVector3D(-6, 0.5, 1));
    camera.SetAngles(TVector3D(-1.570796327, 1.570796327, 0));  // along +x
    // One panel in the plane x = 0, the contour given both ways round.
    for (const Points& contour : {Points{{0, 0}, {1, 0}}, Points{{1, 0}, {0, 0}}}) {
        TCurtainPrimitive c("curtain", 2, 2);
        c.SetContourPoint(0, {0, contour[0].x});
        c.SetContourPoint(1, {0, contour[1].x});
        SetValues(c, {{"majorAxis", 2}});
        // The caller owns the world object, so each pass frees its own before the next one starts.
        std::unique_ptr<TWorldObject> world(c.CreateWorldObject(camera));
        EXPECT_NE(world->GetFaceImagePolygon(0), nullptr);
        EXPECT_TRUE(c.StartsVisibilityGroup(0));
    }
}

// --- Faceted solids ---------------------------------------------------------

TEST(FacetedCone, VerticesFacesAndSharing) {
    TFacetedConePrimitive cone("cone");
    SetValues(cone, {{"Radius", 1}, {"Height", 2}});
    ExpectVector(cone.GetWorldVertex(0), 1, 0, 0);
    ExpectVector(cone.GetWorldVertex(5), -1, std::sin(5 * 6.283185308 / 10), 0);
    // The full turn is the rounded 6.283185308, so half a turn misses pi by 4.1e-10 and y is a
    // tiny negative number instead of 0. The narrow tolerance holds the kind to that constant.
    EXPECT_NEAR(cone.GetWorldVertex(5).y, -4.1e-10, 1e-11);
    ExpectVector(cone.GetWorldVertex(10), 0, 0, 2);
    const TPolyhedronTopology& t = *cone.GetTopology();
    // Side f, from 1 to 10, joins base points f - 1 and f to the apex, vertex 10. The last side
    // wraps back to point 0.
    EXPECT_EQ(FaceVertices(t, 3), (Ints{2, 10, 3}));
    EXPECT_EQ(FaceVertices(t, 10), (Ints{9, 10, 0}));
    // Sides half a turn apart share: 1 with 6, 5 with 10. The base has no partner.
    EXPECT_EQ(t.GetSharedTextureFace(1), 6);
    EXPECT_EQ(t.GetSharedTextureFace(10), 5);
    EXPECT_EQ(t.GetSharedTextureFace(0), -1);
    ExpectPoints(FaceCoordinates(t, 4), {{0, 0}, {0.5, 1}, {1, 0}});
    // The base ring in the unit square, counter-clockwise from +x.
    ASSERT_EQ(t.GetFaceVertexCount(0), 10u);
    // Adding 1 and halving works because Radius is 1 here; it maps the base ring from -1 .. 1 to
    // the unit square.
    for (std::uint32_t k = 0; k < 10; ++k) {
        EXPECT_EQ(t.GetFaceVertex(0, k), k);
        const TVector2D uv = t.GetCornerCoordinates(0, k);
        const TVector3D p = cone.GetWorldVertex(k);
        EXPECT_NEAR(uv.x, (p.x + 1) / 2, 1e-12) << k;
        EXPECT_NEAR(uv.y, (p.y + 1) / 2, 1e-12) << k;
    }
    // The same ring as written-out numbers, so that an error common to the vertices and the
    // texture cannot hide. Corner 1 stands at 36 degrees: (cos(36) + 1) / 2 = 0.904508.
    ExpectPoints(FaceCoordinates(t, 0),
                 {{1, 0.5},
                  {0.904508, 0.793893},
                  {0.654508, 0.975528},
                  {0.345492, 0.975528},
                  {0.095492, 0.793893},
                  {0, 0.5},
                  {0.095492, 0.206107},
                  {0.345492, 0.024472},
                  {0.654508, 0.024472},
                  {0.904508, 0.206107}},
                 1e-6);
}

TEST(FacetedCylinder, FacesAndSharing) {
    TFacetedCylinderPrimitive cylinder("cylinder");
    SetValues(cylinder, {{"Radius", 2}, {"Height", 3}});
    // Two rings of ten, the upper one above the lower to the rounding of the
    // full turn.
    for (std::uint32_t k = 0; k < 10; ++k) {
        // Uses pi to full precision while the kind works with a rounded turn. At k = 9 and radius
        // 2 the difference is about 1.5e-9, which the tolerance of 1e-8 covers.
        const double a = k * 3.14159265358979323846 / 5;
        ExpectVector(cylinder.GetWorldVertex(k), 2 * std::cos(a), 2 * std::sin(a), 0,
                     1e-8);
        ExpectVector(cylinder.GetWorldVertex(10 + k), 2 * std::cos(a), 2 * std::sin(a), 3,
                     1e-8);
    }
    const TPolyhedronTopology& t = *cylinder.GetTopology();
    EXPECT_EQ(FaceVertices(t, 0), (Ints{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Side f, from 2 to 11, starts at ring point f - 2 and runs up to the upper ring, along it and
    // down again. Face 11 starts at point 9 and wraps to points 10 and 0.
    EXPECT_EQ(FaceVertices(t, 2), (Ints{0, 10, 11, 1}));
    ExpectPoints(FaceCoordinates(t, 2), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    ExpectPoints(FaceCoordinates(t, 11), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    EXPECT_EQ(t.GetSharedTextureFace(1), 0);
    // Opposite sides are five apart, so 2 pairs with 7 and 6 with 11, while the two end faces pair
    // with each other.
    EXPECT_EQ(t.GetSharedTextureFace(7), 2);
    // The upper ring runs backwards and the lower one forwards, so that both ends face outwards.
    EXPECT_EQ(FaceVertices(t, 1), (Ints{19, 18, 17, 16, 15, 14, 13, 12, 11, 10}));
    EXPECT_EQ(FaceVertices(t, 11), (Ints{9, 19, 10, 0}));
    EXPECT_EQ(t.GetSharedTextureFace(0), 1);
    EXPECT_EQ(t.GetSharedTextureFace(2), 7);
    EXPECT_EQ(t.GetSharedTextureFace(11), 6);
    // A top corner's texture is the ring point of its vertex's angle.
    const TVector2D top = t.GetCornerCoordinates(1, 0);  // vertex 19, angle index 9
    EXPECT_NEAR(top.x, (std::cos(9 * 6.283185308 / 10) + 1) / 2, 1e-12);
    EXPECT_NEAR(top.y, (std::sin(9 * 6.283185308 / 10) + 1) / 2, 1e-12);
}

// --- Stair ------------------------------------------------------------------

TEST(Stair, TwoStepsTables) {
    TStairPrimitive stair("stair", 2);
    SetValues(stair, {{"L", 2}, {"W", 1}, {"H", 1}});
    // The end profile as (x, z), 2n + 2 points for n steps: up the front riser at x = L, back over
    // its tread, up the next riser, back to x = 0 and down to the ground. Vertices 0 to 5 stand at
    // y = -W / 2 and 6 to 11 at W / 2.
    const double profile[6][2] = {{2, 0}, {2, 0.5}, {1, 0.5}, {1, 1}, {0, 1}, {0, 0}};
    for (std::uint32_t j = 0; j < 6; ++j) {
        ExpectVector(stair.GetWorldVertex(j), profile[j][0], -0.5, profile[j][1]);
        ExpectVector(stair.GetWorldVertex(j + 6), profile[j][0], 0.5, profile[j][1]);
    }
    const TPolyhedronTopology& t = *stair.GetTopology();
    // Faces 0 and 2 are risers and 1 and 3 treads; then come the back, the bottom and the two end
    // walls.
    const Ints faces[8] = {{0, 1, 7, 6},       {1, 2, 8, 7},        {2, 3, 9, 8},
                           {3, 4, 10, 9},      {4, 5, 11, 10},      {0, 6, 11, 5},
                           {5, 4, 3, 2, 1, 0}, {6, 7, 8, 9, 10, 11}};
    // Risers share with risers and treads with treads. The back and the bottom stand alone, and
    // the end walls share with each other.
    const std::int32_t shared[8] = {2, 3, 0, 1, -1, -1, 7, 6};
    ASSERT_EQ(t.GetFaceCount(), 8u);
    for (std::uint32_t f = 0; f < 8; ++f) {
        EXPECT_EQ(FaceVertices(t, f), faces[f]) << "face " << f;
        EXPECT_EQ(t.GetSharedTextureFace(f), shared[f]) << "face " << f;
    }
    // The near wall starts at vertex 5, the lower back corner, and maps (x, z) to (x / 2, z).
    ExpectPoints(FaceCoordinates(t, 6),
                 {{0, 0}, {0, 1}, {0.5, 1}, {0.5, 0.5}, {1, 0.5}, {1, 0}});
    // The far wall starts at the front and is mirrored, mapping (x, z) to (1 - x / 2, z), so
    // vertex 7 at (2, 0.5) shows (0, 0.5).
    ExpectPoints(FaceCoordinates(t, 7),
                 {{0, 0}, {0, 0.5}, {0.5, 0.5}, {0.5, 1}, {1, 1}, {1, 0}});
    ExpectPoints(FaceCoordinates(t, 1), {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
    ExpectPoints(FaceCoordinates(t, 4), {{1, 0}, {1, 1}, {0, 1}, {0, 0}});
    ExpectPoints(FaceCoordinates(t, 5), {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
    // Vertex 2 stands at (L / 2, -W / 2, H / 2) for two steps, and each length moves it along its
    // own axis alone.
    ExpectVector(stair.GetLocalVertexDerivative(2, TStairPrimitive::kL), 0.5, 0, 0);
    ExpectVector(stair.GetLocalVertexDerivative(2, TStairPrimitive::kW), 0, -0.5, 0);
    ExpectVector(stair.GetLocalVertexDerivative(2, TStairPrimitive::kH), 0, 0, 0.5);
}

TEST(Stair, OneStepTables) {
    TStairPrimitive stair("stair", 1);
    // No lengths are set: corner order and sharing depend on the number of steps, not on the
    // sizes.
    const TPolyhedronTopology& t = *stair.GetTopology();
    EXPECT_EQ(&t, stair.GetTopology());  // built once
    ASSERT_EQ(t.GetVertexCount(), 8u);
    ASSERT_EQ(t.GetFaceCount(), 6u);
    const Ints faces[6] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6},
                           {0, 4, 7, 3}, {3, 2, 1, 0}, {4, 5, 6, 7}};
    // With a single step there is no second riser or tread to pair with, so just the end walls
    // share.
    const std::int32_t shared[6] = {-1, -1, -1, -1, 5, 4};
    for (std::uint32_t f = 0; f < 6; ++f) {
        EXPECT_EQ(FaceVertices(t, f), faces[f]) << "face " << f;
        EXPECT_EQ(t.GetSharedTextureFace(f), shared[f]) << "face " << f;
    }
}

// --- Translation sweep ------------------------------------------------------

void SetSweepContour(TTranslationSweepPrimitive& s, const Points& points) {
    for (std::uint32_t i = 0; i < points.size(); ++i) s.SetContourPoint(i, points[i]);
}

TEST(TranslationSweep, ClockwiseContourAlongZ) {
    TTranslationSweepPrimitive s("sweep", 2, 3);
    SetSweepContour(s, {{1, 0}, {-1, 0}, {0, 2}});
    SetValues(s, {{"majorAxis", 2}});
    // Along z the contour's u is mirrored: point (u, v) lands at x = -u and y = v, so (1, 0)
    // becomes (-1, 0, 0). The second row is the same contour at z = 2.
    const double v[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 2, 0},
                            {-1, 0, 2}, {1, 0, 2}, {0, 2, 2}};
    for (std::uint32_t i = 0; i < 6; ++i)
        ExpectVector(s.GetWorldVertex(i), v[i][0], v[i][1], v[i][2]);
    // The faces' walking direction follows from the contour just set, so the geometry is updated
    // before the tables are read.
    s.UpdateGeometry();
    const TPolyhedronTopology& t = *s.GetTopology();
    // The sides and caps in the order sPrismTables gives for three points; a clockwise contour
    // leaves them as they are.
    const Ints faces[5] = {
        {1, 0, 3, 4}, {2, 1, 4, 5}, {0, 2, 5, 3}, {0, 1, 2}, {5, 4, 3}};
    for (std::uint32_t f = 0; f < 5; ++f) EXPECT_EQ(FaceVertices(t, f), faces[f]) << f;
    // The cap's texture is taken from the contour's own u and not from the mirrored x: vertex 0
    // has u = 1 in a box from -1 to 1 and shows (1, 0).
    ExpectPoints(FaceCoordinates(t, 3), {{1, 0}, {0, 0}, {0.5, 1}});
    ExpectPoints(FaceCoordinates(t, 4), {{0.5, 1}, {0, 0}, {1, 0}});
    ExpectPoints(FaceCoordinates(t, 2), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    EXPECT_EQ(t.GetSharedTextureFace(3), 4);
    EXPECT_EQ(t.GetSharedTextureFace(4), 3);
    EXPECT_EQ(t.GetSharedTextureFace(0), -1);
    EXPECT_EQ(&t, s.GetTopology());  // built once
    for (std::uint32_t f = 0; f < 5; ++f) EXPECT_TRUE(s.StartsVisibilityGroup(f));
}

TEST(TranslationSweep, CounterClockwiseContourWalksEveryFaceBackwards) {
    TTranslationSweepPrimitive s("sweep", 2, 3);
    SetSweepContour(s, {{1, 0}, {0, 2}, {-1, 0}});
    SetValues(s, {{"majorAxis", 2}});
    s.UpdateGeometry();
    const TPolyhedronTopology& t = *s.GetTopology();
    // Each list is the clockwise one read from its end: 1 0 3 4 becomes 4 3 0 1 and 0 1 2 becomes
    // 2 1 0.
    EXPECT_EQ(FaceVertices(t, 0), (Ints{4, 3, 0, 1}));
    EXPECT_EQ(FaceVertices(t, 3), (Ints{2, 1, 0}));
    // The texture corners turn with the corners.
    ExpectPoints(FaceCoordinates(t, 3), {{0, 0}, {0.5, 1}, {1, 0}});
    ExpectPoints(FaceCoordinates(t, 0), {{1, 0}, {1, 1}, {0, 1}, {0, 0}});
}

TEST(TranslationSweep, AlongXIsCentredOnTheOrigin) {
    TTranslationSweepPrimitive s("sweep", 0, 3);
    SetSweepContour(s, {{1, 0}, {-1, 0}, {0, 2}});
    SetValues(s, {{"majorAxis", 2}});
    // Along x a contour point lands at y = -u and z = v, and the length 2 is laid half to each
    // side, from x = -1 to x = 1.
    ExpectVector(s.GetWorldVertex(0), -1, -1, 0);
    ExpectVector(s.GetWorldVertex(3), 1, -1, 0);
    // MapContourPoint takes the height as it is, without centring: 3 stays 3.
    ExpectVector(s.MapContourPoint({1, 2}, 3), 3, -1, 2);
    EXPECT_TRUE(s.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kY0));
    EXPECT_TRUE(s.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kZ0));
    EXPECT_FALSE(s.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kX0));
}

TEST(TranslationSweep, AlongYIsCentredOnTheOrigin) {
    TTranslationSweepPrimitive s("sweep", 1, 3);
    SetSweepContour(s, {{1, 0}, {-1, 0}, {0, 2}});
    SetValues(s, {{"majorAxis", 2}});
    // Along y the contour keeps its sign, x = u and z = v, unlike along x and z. Vertex 5 is point
    // 2 at the far end, y = 1.
    ExpectVector(s.GetWorldVertex(0), 1, -1, 0);
    ExpectVector(s.GetWorldVertex(3), 1, 1, 0);
    ExpectVector(s.GetWorldVertex(5), 0, 1, 2);
    EXPECT_TRUE(s.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kX0));
    EXPECT_TRUE(s.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kZ0));
    EXPECT_FALSE(s.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kY0));
}

TEST(TranslationSweep, OnlyItsLengthIsBounded) {
    TTranslationSweepPrimitive s("sweep", 2, 3);
    // A box of size (2, 4, 4): diagonal 6.
    SetSweepContour(s, {{1, 0}, {-1, 0}, {0, 4}});
    SetValues(s, {{"majorAxis", 4}});
    // Checked first because the bounds expected below, 6 / 60 = 0.1 and 6 x 5 = 30, are written
    // for exactly this diagonal.
    ASSERT_DOUBLE_EQ(s.GetBoundingBox().GetSize().Length(), 6);
    TVariableList list;
    const std::uint32_t added = s.CollectFreeVariables(list);
    EXPECT_EQ(added, 4u + 1u + 6u);  // alpha beta gamma Z0, majorAxis, contour
    for (const TVariableRef& ref : list) {
        EXPECT_NE(ref.variable, TPolyhedronPrimitive::kX0);
        EXPECT_NE(ref.variable, TPolyhedronPrimitive::kY0);
        if (ref.variable == TTranslationSweepPrimitive::kMajorAxis) {
            EXPECT_DOUBLE_EQ(ref.lower, 0.1);
            EXPECT_DOUBLE_EQ(ref.upper, 30);
        } else {
            EXPECT_EQ(ref.lower, TVariableRef::kUnboundedLower);
            EXPECT_EQ(ref.upper, TVariableRef::kUnboundedUpper);
        }
    }
}

TEST(TranslationSweep, OnePinFreesItAsTwoWould) {
    // Two sweeps built alike, one given a single pin and the other two, must end with the same
    // flag on every variable of their state.
    TTranslationSweepPrimitive s("sweep", 2, 3);
    TTranslationSweepPrimitive t("other", 2, 3);
    s.SetParametersFrozen(0, 5, true);
    t.SetParametersFrozen(2, 5, true);
    for (std::uint32_t i = 0; i < s.GetStateObject()->GetCount(); ++i) {
        EXPECT_EQ(s.GetStateObject()->IsFrozen(i), t.GetStateObject()->IsFrozen(i)) << i;
    }
    EXPECT_FALSE(s.GetStateObject()->IsFrozen(TPolyhedronPrimitive::kAlpha));
}

TEST(TranslationSweep, ContourPointMovesTheVariableItIsBoundTo) {
    TTranslationSweepPrimitive s("sweep", 2, 3);
    TStateObject shared(1);
    // Contour coordinates lie in pairs from kFirstContour, so + 2 is the u of point 1. It now
    // lives in the other state object, while the v of the same point stays in the sweep's own.
    s.BindParameter(TTranslationSweepPrimitive::kFirstContour + 2, 0, &shared);
    s.SetContourPoint(1, {7, 8});
    // The write has to follow the binding, and reading the point back must join the bound u with
    // the sweep's own v.
    EXPECT_EQ(shared.GetValue(0), 7);
    EXPECT_EQ(s.GetContourPoint(1).x, 7);
    EXPECT_EQ(s.GetContourPoint(1).y, 8);
}

TEST(TranslationSweep, ContourOnALineGetsFiniteCapCoordinates) {
    TTranslationSweepPrimitive s("sweep", 2, 3);
    // With v = 1 everywhere the contour has neither height nor area. Face 3 is the near cap, whose
    // texture would otherwise divide by that zero height.
    SetSweepContour(s, {{0, 1}, {1, 1}, {2, 1}});
    for (const TVector2D& uv : FaceCoordinates(*s.GetTopology(), 3)) {
        EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
    }
}

}  // namespace
