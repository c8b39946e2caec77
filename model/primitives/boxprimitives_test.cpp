// The box-like kinds: their numbering of vertices and faces, the vertex
// formulas and derivatives, closed solids with their volumes, the texture
// coordinates that follow the shape, copies, the registry and the record.
#include "model/primitives/boxprimitives.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/persisttext.h"
#include "model/primitives/modelsettings.h"
#include "model/primitives/primitivecheck_test.h"
#include "model/primitives/primitivetypes.h"

namespace {

using primitivecheck::ReadKind;

// One line per face: "corners | u,v per corner | shared face".
std::vector<std::string> DescribeFaces(TPolyhedronPrimitive& primitive) {
    // The topology is asked through its virtual functions, so kinds that fit their texture to the
    // shape are described with their current parameter values, not with the raw table.
    const TPolyhedronTopology* topology = primitive.GetTopology();
    std::vector<std::string> faces;
    for (std::uint32_t f = 0; f < topology->GetFaceCount(); ++f) {
        std::string corners;
        std::string uv;
        for (std::uint32_t k = 0; k < topology->GetFaceVertexCount(f); ++k) {
            char text[64];
            const TVector2D c = topology->GetCornerCoordinates(f, k);
            // %g keeps six significant digits, which hides rounding noise in the disk's
            // coordinates and lets the expected strings be written by hand.
            std::snprintf(text, sizeof text, "%s%g,%g", k == 0 ? "" : " ", c.x, c.y);
            uv += text;
            corners +=
                (k == 0 ? "" : " ") + std::to_string(topology->GetFaceVertex(f, k));
        }
        // A face without a partner shows up as -1 in the last field.
        faces.push_back(corners + " | " + uv + " | " +
                        std::to_string(topology->GetSharedTextureFace(f)));
    }
    return faces;
}

// What a kind promises to the outside: keyword, type id, parameter names in order, numbering of
// vertices and faces. A changed number here means that stored data or other code relying on it no
// longer fits.
struct sKindTables {
    const char* keyword;
    std::uint32_t typeId;
    std::vector<std::string> shapeNames;
    std::uint32_t vertexCount;
    std::vector<std::string> faces;
};

// Names the case in failure messages.
void PrintTo(const sKindTables& c, std::ostream* out) {
    *out << c.keyword;
}

// Written out as text and not taken from the tables under test, so an accidental edit there cannot
// pass unnoticed.
const std::vector<std::string> kBoxFaces = {
    "2 3 7 6 | 0,0 1,0 1,1 0,1 | 1", "1 5 4 0 | 1,0 1,1 0,1 0,0 | 0",
    "0 4 7 3 | 1,0 1,1 0,1 0,0 | 3", "1 2 6 5 | 0,0 1,0 1,1 0,1 | 2",
    "5 6 7 4 | 0,0 1,0 1,1 0,1 | 5", "1 0 3 2 | 0,1 0,0 1,0 1,1 | 4"};
const std::vector<std::string> kRectangleFaces = {"1 0 3 2 | 0,1 0,0 1,0 1,1 | 1",
                                                  "1 2 3 0 | 1,1 0,1 0,0 1,0 | 0"};
const std::vector<std::string> kRoofFaces = {
    "0 1 2 3 | 0,0 1,0 1,1 0,1 | -1", "0 4 1 | 1,0 0.5,1 0,0 | 3",
    "1 4 5 2 | 0,0 1,0 1,1 0,1 | 4", "2 5 3 | 1,0 0.5,1 0,0 | 1",
    "3 5 4 0 | 0,0 1,0 1,1 0,1 | 2"};

// The tables of the kinds.
const sKindTables kKinds[] = {
    {"cube", 104, {"L", "W", "H"}, 8, kBoxFaces},
    {"truncatedpyramid",
     103,
     {"bottomL", "bottomW", "topL", "topW", "H"},
     8,
     {"2 3 7 6 | 0,0 1,0 1,1 0,1 | 1", "1 5 4 0 | 1,0 1,1 0,1 0,0 | 0",
      "0 4 7 3 | 0,0 0,1 1,1 1,0 | 3", "1 2 6 5 | 1,0 0,0 0,1 1,1 | 2",
      "5 6 7 4 | 0,0 1,0 1,1 0,1 | 5", "1 0 3 2 | 0,1 0,0 1,0 1,1 | 4"}},
    {"pyramid",
     102,
     {"L", "W", "H"},
     5,
     {"0 4 1 | 1,0 0.5,1 0,0 | 2", "1 4 2 | 1,0 0.5,1 0,0 | 3",
      "2 4 3 | 1,0 0.5,1 0,0 | 0", "3 4 0 | 1,0 0.5,1 0,0 | 1",
      "0 1 2 3 | 0,1 0,0 1,0 1,1 | -1"}},
    {"rectangle", 100, {"L", "W"}, 4, kRectangleFaces},
    {"verticalrectangle", 101, {"W", "H"}, 4, kRectangleFaces},
    {"roof", 105, {"L", "W", "H"}, 6, kRoofFaces},
    {"slantedroof", 106, {"L", "W", "H", "TopL"}, 6, kRoofFaces},
    {"disk",
     109,
     {"R"},
     16,
     {"0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 | 1,0.5 0.96194,0.308658 0.853553,0.146447 "
      "0.691342,0.0380602 0.5,0 0.308658,0.0380602 0.146447,0.146447 0.0380602,0.308658 "
      "0,0.5 0.0380602,0.691342 0.146447,0.853553 0.308658,0.96194 0.5,1 "
      "0.691342,0.96194 "
      "0.853553,0.853553 0.96194,0.691342 | -1"}},
};

class BoxKind : public ::testing::TestWithParam<sKindTables> {
  protected:
    // Readers are found by keyword, so the kinds have to be registered before a test reads a
    // record. Running this before every test is harmless, as later calls do nothing.
    void SetUp() override { RegisterBoxPrimitives(); }
};

TEST_P(BoxKind, ReproducesItsTables) {
    const sKindTables& kind = GetParam();
    // An empty record leaves each parameter at its default, which the loop below checks to be zero
    // with no flags set.
    std::unique_ptr<TPolyhedronPrimitive> primitive =
        ReadKind(kind.keyword, "{ }", "fresh");
    ASSERT_NE(primitive, nullptr);
    EXPECT_EQ(primitive->GetTypeId(), kind.typeId);
    EXPECT_EQ(WritePrimitiveType(primitive->GetTypeId()), TRefString(kind.keyword));
    TStateObject* state = primitive->GetStateObject();
    // Six pose inputs come first, so shape parameter k is at index 6 + k throughout these tests.
    ASSERT_EQ(state->GetCount(), 6 + kind.shapeNames.size());
    for (std::uint32_t k = 0; k < kind.shapeNames.size(); ++k) {
        EXPECT_EQ(state->GetOutputName(6 + k), TRefString(kind.shapeNames[k].c_str()));
        EXPECT_EQ(state->GetValue(6 + k), 0.0);
        EXPECT_EQ(state->GetFlags(6 + k), 0u);
    }
    EXPECT_EQ(primitive->GetVertexCount(), kind.vertexCount);
    // Equal lengths everywhere: the stored coordinates of every kind.
    for (std::uint32_t k = 0; k < kind.shapeNames.size(); ++k) state->SetValue(6 + k, 1);
    // With all lengths 1 the truncated pyramid and the slanted roof squeeze by ratio 1, so their
    // fitted coordinates equal the stored ones and can be compared like those of the other kinds.
    EXPECT_EQ(DescribeFaces(*primitive), kind.faces);
    // The vertex count is the first index out of range; both calls must answer zero and not read
    // past the table.
    EXPECT_EQ(primitive->GetLocalVertex(kind.vertexCount), TVector3D::Zero);
    EXPECT_EQ(primitive->GetLocalVertexDerivative(kind.vertexCount, 6), TVector3D::Zero);
}

// A new primitive sits at the origin, the disk and the rectangle just above.
TEST_P(BoxKind, NewPrimitiveCollapsesToTheOrigin) {
    const sKindTables& kind = GetParam();
    std::unique_ptr<TPolyhedronPrimitive> primitive = ReadKind(kind.keyword, "{ }");
    ASSERT_NE(primitive, nullptr);
    const std::string keyword = kind.keyword;
    const double lift = keyword == "disk"        ? 0.001
                        : keyword == "rectangle" ? GetModelTolerance()
                                                 : 0.0;
    for (std::uint32_t v = 0; v < kind.vertexCount; ++v) {
        // With the pose all zero the world vertices are the local ones, so only the constant
        // offset of the kind is left to see.
        EXPECT_EQ(primitive->GetWorldVertex(v), TVector3D(0, 0, lift)) << v;
    }
}

TEST_P(BoxKind, DerivativesMatchCentralDifferences) {
    const sKindTables& kind = GetParam();
    std::unique_ptr<TPolyhedronPrimitive> primitive = ReadKind(kind.keyword, "{ }");
    ASSERT_NE(primitive, nullptr);
    for (std::uint32_t k = 0; k < kind.shapeNames.size(); ++k) {
        // The values 1.5, 2.25, 3 and so on differ from one another and from zero, so that no
        // trapezoid or height is degenerate.
        primitive->GetStateObject()->SetValue(6 + k, 1.5 + 0.75 * k);
    }
    primitivecheck::ExpectLocalDerivativesMatch(*primitive);
}

// Every face reaches the handler as a convex polygon with its own number.
TEST_P(BoxKind, FacesAreDrawnAsConvexPolygons) {
    const sKindTables& kind = GetParam();
    std::unique_ptr<TPolyhedronPrimitive> primitive = ReadKind(kind.keyword, "{ }");
    ASSERT_NE(primitive, nullptr);
    primitivecheck::TFaceCallRecorder recorder;
    primitive->Draw(recorder);
    std::vector<std::string> expected;
    const TPolyhedronTopology* topology = primitive->GetTopology();
    for (std::uint32_t f = 0; f < topology->GetFaceCount(); ++f) {
        // The recorder notes a call as kind, face number and corner count; the box starts with
        // "polygon 0 4". Comparing the whole list also fixes the drawing order.
        expected.push_back("polygon " + std::to_string(f) + " " +
                           std::to_string(topology->GetFaceVertexCount(f)));
    }
    EXPECT_EQ(recorder.calls, expected);
}

// Written under its keyword and read back through the registry.
TEST_P(BoxKind, RecordRoundTrip) {
    const sKindTables& kind = GetParam();
    std::unique_ptr<TPolyhedronPrimitive> primitive = ReadKind(kind.keyword, "{ }", "p");
    ASSERT_NE(primitive, nullptr);
    // 2.5 and -1.25 have exact single-precision forms, so they survive being written and read, and
    // the comparisons below can be exact.
    primitive->GetStateObject()->SetValue(6, 2.5);
    primitive->GetStateObject()->SetFrozen(6, true);
    primitive->GetStateObject()->SetValue(TPolyhedronPrimitive::kZ0, -1.25);
    TStringStream out;
    ASSERT_TRUE(primitive->Write(out));
    const std::string text = out.GetText();
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the keyword and the name.
    ASSERT_EQ(text.rfind(std::string(kind.keyword) + " p { ", 0), 0u) << text;
    // The reader gets keyword and name separately, so the text is passed on from its first brace.
    std::unique_ptr<TPolyhedronPrimitive> read =
        ReadKind(kind.keyword, text.c_str() + text.find('{'), "p");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetTypeId(), kind.typeId);
    EXPECT_EQ(read->GetStateObject()->GetValue(6), 2.5);
    EXPECT_TRUE(read->GetStateObject()->IsFrozen(6));
    // Comparing world vertices brings in the pose, and so the Z0 that was set above, as well as
    // the shape.
    for (std::uint32_t v = 0; v < kind.vertexCount; ++v) {
        EXPECT_EQ(read->GetWorldVertex(v), primitive->GetWorldVertex(v)) << v;
    }
}

TEST_P(BoxKind, CloneCopiesValuesAndFlags) {
    const sKindTables& kind = GetParam();
    std::unique_ptr<TPolyhedronPrimitive> primitive = ReadKind(kind.keyword, "{ }");
    ASSERT_NE(primitive, nullptr);
    TStateObject* state = primitive->GetStateObject();
    // Inputs get 1, 1.5, 2 and so on, pose included, so a value copied to the wrong index cannot
    // go unseen.
    for (std::uint32_t i = 0; i < state->GetCount(); ++i) state->SetValue(i, 0.5 * i + 1);
    state->SetFrozen(6, true);
    // A second flag, on a pose input, shows that flags are copied bit by bit for each input and
    // not just the frozen state of the shape.
    state->SetFlagBits(1, TStateObject::kShared, true);
    std::unique_ptr<TPrimitive> copy = primitive->Clone(TRefString("copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), TRefString("copy"));
    EXPECT_EQ(copy->GetTypeId(), kind.typeId);
    for (std::uint32_t i = 0; i < state->GetCount(); ++i) {
        EXPECT_EQ(copy->GetStateObject()->GetValue(i), state->GetValue(i)) << i;
        EXPECT_EQ(copy->GetStateObject()->GetFlags(i), state->GetFlags(i)) << i;
    }
    for (std::uint32_t v = 0; v < kind.vertexCount; ++v) {
        EXPECT_EQ(copy->GetWorldVertex(v), primitive->GetWorldVertex(v)) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BoxKind, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<sKindTables>& testInfo) {
                             // The keyword becomes the last part of the test's name. GoogleTest
                             // accepts only letters, digits and underscores there, and names must
                             // be unique, which a new keyword has to respect.
                             return std::string(testInfo.param.keyword);
                         });

// The solids, in a pose that mixes all three turns, against their volumes.
struct sSolidCase {
    const char* keyword;
    // Only the shape entries; the test puts them after its fixed pose inside one state block.
    const char* state;
    double volume;
};

// Names the case in failure messages.
void PrintTo(const sSolidCase& c, std::ostream* out) {
    *out << c.keyword << " " << c.state;
}

// The slanted roof's volume is H x W x (2L + TopL) / 6. The first case gives 1.5 x 2 x 12 / 6 = 6;
// the second, with a ridge longer than the eaves, 1.5 x 2 x 9 / 6 = 4.5. The truncated pyramid's
// middle section is 2.5 by 2.5, giving 2.5 / 6 x 39 = 16.25.
const sSolidCase kSolids[] = {
    {"cube", "L { 2 } W { 4 } H { 3 }", 24},
    // A prismatoid: H / 6 (bottom + top + 4 middle section).
    {"truncatedpyramid", "bottomL { 4 } bottomW { 3 } topL { 1 } topW { 2 } H { 2.5 }",
     2.5 / 6 * (12 + 2 + 4 * 2.5 * 2.5)},
    {"pyramid", "L { 2 } W { 3 } H { 4 }", 8},
    {"roof", "L { 5 } W { 2 } H { 1.5 }", 7.5},
    {"slantedroof", "L { 5 } W { 2 } H { 1.5 } TopL { 2 }", 1.5 * 2 * (2 * 5 + 2) / 6.0},
    {"slantedroof", "L { 2 } W { 2 } H { 1.5 } TopL { 5 }", 1.5 * 2 * (2 * 2 + 5) / 6.0},
};

// Only the kinds that enclose a volume take part; the rectangles and the disk are flat.
class ClosedBoxKind : public ::testing::TestWithParam<sSolidCase> {
  protected:
    void SetUp() override { RegisterBoxPrimitives(); }
};

TEST_P(ClosedBoxKind, IsAClosedSolidWithItsVolume) {
    const sSolidCase& c = GetParam();
    // The fixed text opens two braces, the record and its state, and the tail closes both, so a
    // case's state string must be balanced in itself.
    const std::string record = std::string(
                                   "{ state { alpha { 0.3 } beta { -1.1 } "
                                   "gamma { 2 } X0 { 4 } Y0 { -3 } Z0 { 1 } ") +
                               c.state + " } }";
    std::unique_ptr<TPolyhedronPrimitive> primitive = ReadKind(c.keyword, record.c_str());
    ASSERT_NE(primitive, nullptr);
    // The record is read in single precision.
    primitivecheck::ExpectClosedSolid(*primitive, c.volume, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Solids, ClosedBoxKind, ::testing::ValuesIn(kSolids));

TEST(BoxPrimitives, BoxVertices) {
    TCubePrimitive box("box");
    TStateObject* state = box.GetStateObject();
    state->SetValue(6, 2);
    state->SetValue(7, 4);
    state->SetValue(8, 3);
    // Vertex 0 is at +L/2, -W/2, H, hence (1, -2, 3) for lengths 2, 4 and 3.
    EXPECT_EQ(box.GetLocalVertex(0), TVector3D(1, -2, 3));
    EXPECT_EQ(box.GetLocalVertex(6), TVector3D(-1, 2, 0));
    EXPECT_EQ(box.GetLocalVertex(8), TVector3D(0, 0, 0));
    EXPECT_EQ(box.GetLocalVertexDerivative(0, 6), TVector3D(0.5, 0, 0));
    EXPECT_EQ(box.GetLocalVertexDerivative(0, 7), TVector3D(0, -0.5, 0));
    EXPECT_EQ(box.GetLocalVertexDerivative(0, 8), TVector3D(0, 0, 1));
    // Vertex 4 lies on the base plane, so the height does not move it.
    EXPECT_EQ(box.GetLocalVertexDerivative(4, 8), TVector3D(0, 0, 0));
}

TEST(BoxPrimitives, RectanglesLieWhereTheirPlanesAre) {
    TRectanglePrimitive rectangle("r");
    rectangle.GetStateObject()->SetValue(6, 2);
    rectangle.GetStateObject()->SetValue(7, 6);
    // Set after the rectangle was built, and again below, to show that the lift follows the
    // current tolerance and is not kept from construction.
    SetModelTolerance(0.25);
    EXPECT_EQ(rectangle.GetLocalVertex(1), TVector3D(1, 3, 0.25));
    SetModelTolerance(0.001);
    EXPECT_EQ(rectangle.GetLocalVertex(3), TVector3D(-1, -3, 0.001));
    EXPECT_EQ(rectangle.GetFacePolygon3D(0).GetNormal(), TVector3D(0, 0, 1));
    // Face 1 runs through the same vertices the other way round, which turns its normal over.
    EXPECT_EQ(rectangle.GetFacePolygon3D(1).GetNormal(), TVector3D(0, 0, -1));

    TVerticalRectanglePrimitive wall("w");
    wall.GetStateObject()->SetValue(6, 4);
    wall.GetStateObject()->SetValue(7, 3);
    // W 4 puts the wall's edges at y = 2 and y = -2; x stays 0, as no parameter moves it.
    EXPECT_EQ(wall.GetLocalVertex(0), TVector3D(0, 2, 0));
    EXPECT_EQ(wall.GetLocalVertex(2), TVector3D(0, -2, 3));
    EXPECT_EQ(wall.GetFacePolygon3D(0).GetNormal(), TVector3D(1, 0, 0));
    EXPECT_EQ(wall.GetFacePolygon3D(1).GetNormal(), TVector3D(-1, 0, 0));
}

TEST(BoxPrimitives, DiskCorners) {
    TDiskPrimitive disk("d");
    disk.GetStateObject()->SetValue(6, 1);
    const TVector3D expected[] = {{1, 0, 0.001}, {0, -1, 0.001}, {-1, 0, 0.001}};
    for (std::uint32_t k = 0; k < 3; ++k) {
        // Every fourth of the 16 corners is a quarter turn on: 0 at +x, 4 at -y, 8 at -x. That
        // order is the clockwise winding seen from above.
        const TVector3D p = disk.GetLocalVertex(4 * k);
        // x and y come from a rounded full turn and trigonometric functions, so they are compared
        // with a tolerance; z is a plain constant and must match exactly.
        EXPECT_NEAR(p.x, expected[k].x, 1e-9);
        EXPECT_NEAR(p.y, expected[k].y, 1e-9);
        EXPECT_EQ(p.z, 0.001);
    }
    EXPECT_EQ(disk.GetFacePolygon3D(0).GetNormal(), TVector3D(0, 0, 1));
    // The radius derivative answers for any input.
    EXPECT_EQ(disk.GetLocalVertexDerivative(0, 6), TVector3D(2 * 1 - 1, 2 * 0.5 - 1, 0));
    // Input 2 belongs to the pose, for which the other kinds answer zero.
    EXPECT_EQ(disk.GetLocalVertexDerivative(0, 2), disk.GetLocalVertexDerivative(0, 6));
}

// Cuts the middle field out of a line of DescribeFaces: it starts three characters after the first
// separator begins and ends at the last one. The result is wrapped in a vector to compare with a
// one-element list.
std::vector<std::string> FaceUV(TPolyhedronPrimitive& primitive, std::uint32_t face) {
    std::string line = DescribeFaces(primitive)[face];
    const std::size_t first = line.find(" | ") + 3;
    return {line.substr(first, line.rfind(" | ") - first)};
}

struct sTrapezoidCase {
    double top;
    double bottom;
    const char* uv;
};

// The shorter edge is centred in the texture square; a collapsed side gives
// finite coordinates.
TEST(BoxPrimitives, TruncatedPyramidSidesFitTheirTrapezoids) {
    // In order: top shorter, bottom shorter, equal, and both zero. In the last case 0 / 0 is taken
    // as 0 / 1, so the top corners meet at u = 0.5 and the bottom ones stay at 0 and 1.
    const sTrapezoidCase cases[] = {
        {2, 4, "0.25,0 0.75,0 1,1 0,1"},
        {4, 2, "0,0 1,0 0.75,1 0.25,1"},
        {3, 3, "0,0 1,0 1,1 0,1"},
        {0, 0, "0.5,0 0.5,0 1,1 0,1"},
    };
    for (const sTrapezoidCase& c : cases) {
        TTruncatedPyramidPrimitive frustum("t");
        frustum.GetStateObject()->SetValue(7, c.bottom);  // bottomW
        frustum.GetStateObject()->SetValue(9, c.top);     // topW
        EXPECT_EQ(FaceUV(frustum, 0), std::vector<std::string>{c.uv})
            << "top " << c.top << " bottom " << c.bottom;
    }
    // The sides follow the lengths: face 2 stores (0,0) (0,1) (1,1) (1,0).
    TTruncatedPyramidPrimitive frustum("t");
    frustum.GetStateObject()->SetValue(6, 4);  // bottomL
    frustum.GetStateObject()->SetValue(8, 2);  // topL
    // topL / bottomL is 0.5, so only the corners with v = 0, the first and the last, move in to
    // 0.25 and 0.75.
    EXPECT_EQ(FaceUV(frustum, 2), std::vector<std::string>{"0.25,0 0,1 1,1 0.75,0"});
    // The texture follows every change of the shape.
    frustum.GetStateObject()->SetValue(8, 4);
    EXPECT_EQ(FaceUV(frustum, 2), std::vector<std::string>{"0,0 0,1 1,1 1,0"});
}

TEST(BoxPrimitives, SlantedRoofSlopesFitTheirTrapezoids) {
    TSlantedRoofPrimitive roof("s");
    TStateObject* state = roof.GetStateObject();
    state->SetValue(6, 4);  // L
    state->SetValue(9, 2);  // TopL
    // The ridge is half as long as the eaves, so the corners with u = 1 take v = 0.25 and 0.75.
    EXPECT_EQ(FaceUV(roof, 2), std::vector<std::string>{"0,0 1,0.25 1,0.75 0,1"});
    EXPECT_EQ(roof.GetLocalVertexDerivative(4, 9), TVector3D(0.5, 0, 0));
    // Moving L must leave the ridge where it is: its ends depend on TopL alone along x.
    EXPECT_EQ(roof.GetLocalVertexDerivative(4, 6), TVector3D(0, 0, 0));
    state->SetValue(9, 8);
    // Now the ridge is twice as long as the eaves, and the eave corners are the ones drawn in.
    EXPECT_EQ(FaceUV(roof, 4), std::vector<std::string>{"0,0.25 1,0 1,1 0,0.75"});
    state->SetValue(6, 0);
    state->SetValue(9, 0);
    // Both lengths zero take the branch that narrows the ridge, with ratio 0, so its corners meet
    // at v = 0.5 and nothing becomes NaN.
    EXPECT_EQ(FaceUV(roof, 2), std::vector<std::string>{"0,0 1,0.5 1,0.5 0,1"});

    // With the ridge as long as the eaves it is the gable roof.
    TRoofPrimitive gable("g");
    const double size[] = {5, 3, 2};
    for (std::uint32_t k = 0; k < 3; ++k) {
        state->SetValue(6 + k, size[k]);
        gable.GetStateObject()->SetValue(6 + k, size[k]);
    }
    state->SetValue(9, 5);
    EXPECT_EQ(DescribeFaces(roof), DescribeFaces(gable));
    for (std::uint32_t v = 0; v < 6; ++v) {
        // Exact equality holds because both kinds multiply the same lengths by the same factors; L
        // and TopL are both 5 here.
        EXPECT_EQ(roof.GetLocalVertex(v), gable.GetLocalVertex(v)) << v;
    }
}

TEST(BoxPrimitives, ReadersAreRegisteredByKeyword) {
    RegisterBoxPrimitives();
    const char* keywords[] = {
        "cube", "truncatedpyramid", "pyramid", "rectangle", "verticalrectangle",
        "roof", "slantedroof",      "disk"};
    for (const char* keyword : keywords) {
        TPrimitiveCreator creator = FindPrimitiveCreator(TRefString(keyword));
        ASSERT_NE(creator, nullptr) << keyword;
        // Goes from keyword to reader to type id and back to keyword, so a reader entered under
        // another kind's keyword would be noticed.
        EXPECT_EQ(WritePrimitiveType(GetPrimitiveTypeId(creator)), TRefString(keyword));
    }
    // Keywords are matched with regard to case.
    EXPECT_EQ(FindPrimitiveCreator("Cube"), nullptr);
}

// A broken record throws its code and leaves no primitive behind (the
// sanitizer would report one).
TEST(BoxPrimitives, BrokenRecordIsAReadError) {
    RegisterBoxPrimitives();
    // In order: a value that is not a number, a missing closing brace, and a missing opening
    // brace.
    const char* records[] = {"{ state { L { x } } }", "{ state { L { 1 } }", "state { }"};
    const int codes[] = {MPersistent::kErrBadReal, MPersistent::kErrStructure,
                         MPersistent::kErrStructure};
    for (std::uint32_t k = 0; k < 3; ++k) {
        TStringStream in(records[k]);
        int code = 0;
        try {
            // The reader is called directly, without a helper between it and the test. If it
            // wrongly succeeds, delete frees the result; if it throws, there is no pointer here to
            // free, so cleaning up is the reader's task.
            delete FindPrimitiveCreator("cube")(TRefString("b"), in);
        } catch (MPersistent::EError error) {
            code = error;
        }
        // The code stays 0 when nothing is thrown, so a record that is accepted by mistake shows
        // up here as well.
        EXPECT_EQ(code, codes[k]) << records[k];
    }
}

}  // namespace
