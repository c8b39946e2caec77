// The polygon primitive (points as parameters, texture over its largest
// extents, faces that may be concave, its freezing and record) and the
// fixed-geometry primitive (base positions scaled by its parameters).
#include "model/primitives/polygonprimitive.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/persisttext.h"
#include "model/primitives/primitivecheck_test.h"
#include "model/primitives/primitivetypes.h"
#include "model/primitives/worldobject.h"
#include "scene/camera/worldcamera.h"

namespace {

// The points land in the shape parameters while the pose keeps the zeros the base constructor gave
// it, so in these tests a polygon's world corners equal the points passed in until a test moves
// it. The false makes it two-sided.
std::unique_ptr<TPolygonPrimitive> MakePolygon(const std::vector<TVector3D>& points) {
    auto polygon = std::make_unique<TPolygonPrimitive>(
        TRefString("poly"), static_cast<std::uint32_t>(points.size()), false);
    for (std::uint32_t i = 0; i < points.size(); ++i) polygon->SetPoint(i, points[i]);
    return polygon;
}

// Copies the coordinates out, because the reference points into the primitive's cache, which the
// next change rewrites. A copy can still be compared afterwards. Taking the address of the first
// entry needs a face with at least one corner.
std::vector<TVector2D> CornerCoordinates(TPolygonPrimitive& polygon, std::uint32_t face) {
    const TPolygon2D& uv = polygon.GetFacePolygon2D(face);
    return std::vector<TVector2D>(&uv[0], &uv[0] + uv.GetCount());
}

// Point 1233 has its x at parameter 6 + 3 * 1233 = 3705 and its z at 3707. The outputs have no
// pose in front of them, so output 3 * 10 + 1 = 31 is the y of corner 10. Four-digit indices show
// that no digit of a name is cut off.
TEST(PolygonPrimitive, NamesOfLaterPointsCarryTheirWholeNumber) {
    TPolygonPrimitive polygon(TRefString("poly"), 1234, false);
    const TStateObject* state = polygon.GetStateObject();
    const std::uint32_t last = 1233;
    EXPECT_EQ(state->GetOutputName(6 + 3 * last), TRefString("x1233"));
    EXPECT_EQ(state->GetOutputName(6 + 3 * last + 2), TRefString("z1233"));
    EXPECT_EQ(polygon.GetOutputName(3 * 10 + 1), TRefString("p10y"));
    EXPECT_EQ(polygon.GetOutputName(3 * last + 2), TRefString("p1233z"));
}

TEST(PolygonPrimitive, PointsAreTheShapeParameters) {
    std::unique_ptr<TPolygonPrimitive> polygon =
        MakePolygon({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    TStateObject* state = polygon->GetStateObject();
    // Six pose parameters and three for each of three points give 15. Index 10 is 6 + 3 * 1 + 1,
    // the y of point 1, and index 14 is the z of point 2.
    ASSERT_EQ(state->GetCount(), 15u);
    EXPECT_EQ(state->GetOutputName(6), TRefString("x0"));
    EXPECT_EQ(state->GetOutputName(10), TRefString("y1"));
    EXPECT_EQ(state->GetOutputName(14), TRefString("z2"));
    EXPECT_EQ(state->GetValue(10), 5.0);
    EXPECT_EQ(polygon->GetPoint(2), TVector3D(7, 8, 9));
    EXPECT_EQ(polygon->GetWorldVertex(1), TVector3D(4, 5, 6));
    EXPECT_EQ(polygon->GetFaceCount(), 2u);
    EXPECT_EQ(polygon->GetTypeId(), 114u);
    const TPolyhedronTopology* topology = polygon->GetTopology();
    EXPECT_EQ(topology->GetFaceVertex(0, 0), 0u);
    // The back face walks the corners in reverse, n - 1 - k, so for three corners k = 0 gives 2
    // and k = 2 gives 0.
    EXPECT_EQ(topology->GetFaceVertex(1, 0), 2u);
    EXPECT_EQ(topology->GetFaceVertex(1, 2), 0u);
    EXPECT_EQ(topology->GetSharedTextureFace(1), -1);
    EXPECT_EQ(TPolygonPrimitive(TRefString("one"), 3, true).GetFaceCount(), 1u);
    primitivecheck::ExpectLocalDerivativesMatch(*polygon);
}

TEST(PolygonPrimitive, TextureLiesOnTheTwoLargestExtents) {
    std::unique_ptr<TPolygonPrimitive> polygon =
        MakePolygon({{0, 0, 0}, {4, 0, 0}, {4, 0, 2}});
    // The extents are 4 in x, 0 in y and 2 in z, so x becomes the first texture axis and z the
    // second. Corner (4, 0, 2) gives (4 / 4, 2 / 2) = (1, 1). Face 1 lists the same values in
    // reverse order.
    EXPECT_EQ(CornerCoordinates(*polygon, 0),
              (std::vector<TVector2D>{{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_EQ(CornerCoordinates(*polygon, 1),
              (std::vector<TVector2D>{{1, 1}, {1, 0}, {0, 0}}));
    // The texture follows the polygon: a move to y = 3 keeps it, taller
    // along z than along x swaps the axes.
    polygon->GetStateObject()->SetValue(TPolyhedronPrimitive::kY0, 3);
    // A shift moves the box minimum and the corners by the same amount, so the quotients stay as
    // they were.
    EXPECT_EQ(CornerCoordinates(*polygon, 0)[2], TVector2D(1, 1));
    // Now z spans 8 and x only 4, so z comes first. Corner (4, 0, 0) turns from (1, 0) into (0 /
    // 8, 4 / 4) = (0, 1). This also shows that the cached axes are chosen again after a change.
    polygon->SetPoint(2, TVector3D(4, 0, 8));
    EXPECT_EQ(CornerCoordinates(*polygon, 0),
              (std::vector<TVector2D>{{0, 0}, {0, 1}, {1, 1}}));
}

// A polygon that collapsed to a line has no second extent: its coordinates
// stay finite.
TEST(PolygonPrimitive, CollapsedPolygonGivesFiniteCoordinates) {
    std::unique_ptr<TPolygonPrimitive> line =
        MakePolygon({{0, 0, 0}, {2, 0, 0}, {1, 0, 0}});
    // Only x has an extent, 2, so the last corner gets 1 / 2 = 0.5. The second axis has extent 0
    // and is divided by 1 instead, which gives 0 rather than a NaN.
    EXPECT_EQ(CornerCoordinates(*line, 0),
              (std::vector<TVector2D>{{0, 0}, {1, 0}, {0.5, 0}}));
    std::unique_ptr<TPolygonPrimitive> point =
        MakePolygon({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    // With all three corners in one place both extents are 0, and each coordinate becomes 0 / 1.
    EXPECT_EQ(CornerCoordinates(*point, 0)[1], TVector2D(0, 0));
}

TEST(PolygonPrimitive, TrianglesAreConvexLargerFacesMayBeConcave) {
    std::unique_ptr<TPolygonPrimitive> triangle =
        MakePolygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    primitivecheck::TFaceCallRecorder recorder;
    triangle->Draw(recorder);
    // Each recorded string holds the kind of call, the face id and the number of corners. Three
    // corners can't form a concave outline, so both sides take the plain polygon call.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"polygon 0 3", "polygon 1 3"}));

    // An L-shaped hexagon, split by the base handler: the cached faces keep
    // their normals although the split recomputes the one it is handed.
    std::unique_ptr<TPolygonPrimitive> ell =
        MakePolygon({{0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}});
    primitivecheck::TFaceCallRecorder concave;
    ell->Draw(concave);
    EXPECT_EQ(concave.calls, (std::vector<std::string>{"concave 0 6", "concave 1 6"}));

    // Overrides only the plain polygon call, so a concave face goes through the base handler's
    // splitting and arrives here as pieces, each with the id of the face it came from.
    struct TSplitCounter : TDrawHandler {
        void DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                         TGrowArray<TVector2D>*, TTextureId) override {
            pieces.push_back(faceId);
            normals.push_back(polygon->GetNormal());
        }
        std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }
        std::vector<std::uint32_t> pieces;
        std::vector<TVector3D> normals;
    } split;
    // Held by value: a reference would follow the cached polygon and the comparison after drawing
    // would always succeed.
    const TVector3D before = ell->GetFacePolygon3D(0).GetNormal();
    ell->Draw(split);
    // An L can't be covered by a single convex piece, so each of the two sides yields at least
    // two. The first and last ids show that the faces are handed over in order, 0 before 1.
    ASSERT_GE(split.pieces.size(), 4u);
    EXPECT_EQ(split.pieces.front(), 0u);
    EXPECT_EQ(split.pieces.back(), 1u);
    EXPECT_EQ(ell->GetFacePolygon3D(0).GetNormal(), before);
}

TEST(PolygonPrimitive, FreezingKeepsHeightsAndPosition) {
    std::unique_ptr<TPolygonPrimitive> polygon =
        MakePolygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    TStateObject* state = polygon->GetStateObject();
    for (std::uint32_t i = 0; i < state->GetCount(); ++i) {
        // Construction freezes X0, Y0 and every third shape parameter from index 8 on, the z of
        // each point. The points can then move only within their local plane, while the pose keeps
        // its height and its three angles free.
        const bool frozen = i == TPolyhedronPrimitive::kX0 ||
                            i == TPolyhedronPrimitive::kY0 ||
                            (i >= 6 && (i - 6) % 3 == 2);
        EXPECT_EQ(state->IsFrozen(i), frozen) << i;
    }
    // Every free variable, unbounded.
    TVariableList list;
    // Four pose variables stay free, Z0 and the angles, and so do the x and y of each of the three
    // points, which makes 4 + 6 = 10.
    ASSERT_EQ(polygon->CollectFreeVariables(list), 4u + 6u);
    for (std::uint32_t k = 0; k < list.GetCount(); ++k) {
        EXPECT_EQ(list[k].lower, -1e30);
        EXPECT_EQ(list[k].upper, 1e30);
    }
    // A drag on it counts as two pins: nothing new is held, and what the
    // construction froze stays.
    polygon->SetParametersFrozen(1, 5, true);
    EXPECT_EQ(state->TestFlags(0, TStateObject::kAutoFrozen), false);
    EXPECT_TRUE(state->IsFrozen(8));
    // With no drag and at most one drag pin the base holds everything that is still free, so
    // parameter 0 now carries the automatic mark.
    polygon->SetParametersFrozen(0, 1, false);
    EXPECT_TRUE(state->TestFlags(0, TStateObject::kAutoFrozen));
}

TEST(PolygonPrimitive, WorldObjectKeepsBothSides) {
    // The two sides have opposite normals, so from any eye off the plane one of them is turned
    // away. Building with back faces culled would leave out that one, and one of the two checks
    // below would fail.
    std::unique_ptr<TPolygonPrimitive> square =
        MakePolygon({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
    TWorldCamera camera;
    camera.SetScreenFromBox(TBox2D(0, 0, 640, 480));
    camera.SetEye(TVector3D(0, 0, 10));
    camera.SetAngles(TVector3D(0, 0, 0));
    std::unique_ptr<TWorldObject> world(square->CreateWorldObject(camera));
    EXPECT_NE(world->GetFaceImagePolygon(0), nullptr);
    EXPECT_NE(world->GetFaceImagePolygon(1), nullptr);
}

TEST(PolygonPrimitive, RowDerivativesHoldEveryNonZeroOfTheDenseMatrix) {
    std::unique_ptr<TPolygonPrimitive> polygon =
        MakePolygon({{0, 0, 0}, {4, 0, 1}, {4, 2, 2}, {0, 3, 2}});
    // The sparse evaluation visits only the shape inputs that GetVertexShapeInputs names for a
    // vertex, while the dense one visits all of them. An input left out by mistake shows up here
    // as a derivative missing from the sparse rows.
    primitivecheck::ExpectSparseDerivativesMatchDense(*polygon);
}

TEST(PolygonPrimitive, RecordCarriesThePointCount) {
    std::unique_ptr<TPolygonPrimitive> polygon =
        MakePolygon({{0, 0, 0}, {4, 0, 0}, {4, 0, 2}, {0, 0, 2}});
    TStringStream out;
    ASSERT_TRUE(polygon->Write(out));
    const std::string text = out.GetText();
    // The point count stands in the header, before the brace, because the reader needs it to size
    // the primitive before it can read any parameter.
    ASSERT_EQ(text.rfind("polygon poly 4 { ", 0), 0u) << text;
    // The reader takes the name as an argument, so the text handed to it starts at the count.
    // Searching for " 4 " finds the header's count first, since the check above has pinned the
    // start of the text, and adding 1 skips the blank.
    std::unique_ptr<TPolyhedronPrimitive> read =
        primitivecheck::ReadKind("polygon", text.c_str() + text.find(" 4 ") + 1, "poly");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetVertexCount(), 4u);
    EXPECT_EQ(read->GetWorldVertex(2), TVector3D(4, 0, 2));
    EXPECT_EQ(read->GetFaceCount(), 2u);
    std::unique_ptr<TPrimitive> copy = read->Clone(TRefString("copy"));
    EXPECT_EQ(copy->GetWorldVertex(3), TVector3D(0, 0, 2));
    EXPECT_EQ(copy->GetFaceCount(), 2u);
}

TEST(PolygonPrimitive, PointCountsThatMakeNoFaceAreReadErrors) {
    // Called explicitly because no polygon is constructed here. Run on its own, this test would
    // otherwise find no reader for the keyword.
    RegisterPolygonPrimitive();
    const TPrimitiveCreator reader = FindPrimitiveCreator("polygon");
    ASSERT_NE(reader, nullptr);
    // The counts lie on both sides of the accepted range: 0 and 2 are below the minimum of 3, -3
    // is negative and 10001 is too large.
    const char* records[] = {"0 { }", "2 { }", "-3 { }", "10001 { }"};
    const int codes[] = {MPersistent::kErrUnsignedRange, MPersistent::kErrUnsignedRange,
                         MPersistent::kErrUnsignedRange, MPersistent::kErrUnsignedRange};
    for (std::uint32_t k = 0; k < 4; ++k) {
        TStringStream in(records[k]);
        int code = 0;
        try {
            // The reader returns a raw pointer that the caller owns. If a record were accepted
            // after all, the primitive is freed and the code stays 0.
            delete reader(TRefString("p"), in);
        } catch (MPersistent::EError error) {
            code = error;
        }
        EXPECT_EQ(code, codes[k]) << records[k];
    }
}

// A cube of corners (+-1, +-1, 0 or 1) for the fixed-geometry primitive.
std::unique_ptr<TPolyhedronTopology> UnitBoxTopology() {
    // Running totals: the corners of face f end just before ends[f] and begin where the previous
    // face ended, so each of the six faces has four. Face 1 takes entries 4 to 7 of the corner
    // table, vertices 1, 5, 4 and 0.
    static const std::uint32_t ends[] = {4, 8, 12, 16, 20, 24};
    // Each face runs clockwise as seen from outside the box. A face turned round would have its
    // normal reversed and spoil the closed solid.
    static const std::uint32_t corners[] = {2, 3, 7, 6, 1, 5, 4, 0, 0, 4, 7, 3,
                                            1, 2, 6, 5, 5, 6, 7, 4, 1, 0, 3, 2};
    // Two coordinates for each of the 24 corners. They are all zero because no check on this box
    // looks at texture.
    static const double uv[48] = {};
    return std::make_unique<TStaticPolyhedronTopology>(8, 6, ends, corners, uv);
}

// The four corners at z = 1 come first and the four at z = 0 after them, so vertex k + 4 lies
// straight below vertex k. The corner table in UnitBoxTopology relies on this numbering, and the
// scaling cases rely on vertex 0 being (1, -1, 1).
TGrowArray<TVector3D> UnitBoxPositions() {
    TGrowArray<TVector3D> positions;
    const double xs[] = {1, 1, -1, -1};
    const double ys[] = {-1, 1, 1, -1};
    for (double z : {1.0, 0.0}) {
        for (std::uint32_t k = 0; k < 4; ++k)
            positions.Append(TVector3D(xs[k], ys[k], z));
    }
    return positions;
}

// Both lists must hold shapeCount entries, since the test indexes them up to that count.
struct sScalingCase {
    std::uint32_t shapeCount;
    std::vector<const char*> names;
    std::vector<double> values;
    TVector3D vertex0;  // base (1, -1, 1)
};

TEST(FixedGeometryPrimitive, ScalesItsBasePositions) {
    // With two parameters the first scales x and y and the second z, so radius 3 and height 5 take
    // (1, -1, 1) to (3, -3, 5). Without parameters the base position comes back unchanged.
    const sScalingCase cases[] = {
        {1, {"scale"}, {2}, {2, -2, 2}},
        {2, {"radius", "height"}, {3, 5}, {3, -3, 5}},
        {3, {"L", "W", "H"}, {2, 3, 4}, {2, -3, 4}},
        {0, {}, {}, {1, -1, 1}},
    };
    for (const sScalingCase& c : cases) {
        TFixedGeometryPrimitive fixed(UnitBoxTopology(), UnitBoxPositions(),
                                      TRefString("fixed"), c.shapeCount);
        TStateObject* state = fixed.GetStateObject();
        ASSERT_EQ(state->GetCount(), 6 + c.shapeCount);
        for (std::uint32_t k = 0; k < c.shapeCount; ++k) {
            EXPECT_EQ(state->GetOutputName(6 + k), TRefString(c.names[k]));
            state->SetValue(6 + k, c.values[k]);
        }
        EXPECT_EQ(fixed.GetWorldVertex(0), c.vertex0) << c.shapeCount;
        // Index 8 is one past the eight base positions and must give zero instead of reading
        // beyond the array.
        EXPECT_EQ(fixed.GetLocalVertex(8), TVector3D::Zero);
        primitivecheck::ExpectLocalDerivativesMatch(fixed);
        if (c.shapeCount == 3) {
            // The base box measures 2 by 2 by 1. Scaled by 2, 3 and 4 it becomes 4 by 6 by 4,
            // whose volume of 96 is the product written here.
            primitivecheck::ExpectClosedSolid(fixed, 2 * 2 * 3 * 2 * 4, 1e-9);
        }
    }
}

// The derived kinds supply copying and writing. On its own the class answers null and false, and
// the stream must stay empty so that no partial record is left behind.
TEST(FixedGeometryPrimitive, IsNeitherCopiedNorWrittenByItself) {
    TFixedGeometryPrimitive fixed(UnitBoxTopology(), UnitBoxPositions(),
                                  TRefString("fixed"), 1);
    EXPECT_EQ(fixed.Clone(TRefString("copy")), nullptr);
    TStringStream out;
    EXPECT_FALSE(fixed.Write(out));
    EXPECT_EQ(std::string(out.GetText()), "");
    EXPECT_EQ(fixed.GetFaceCount(), 6u);
    EXPECT_EQ(fixed.GetBasePositions().GetCount(), 8u);
}

}  // namespace
