// The draw handler's defaults: concave faces reach DrawPolygon as convex
// pieces that keep the texture mapping, convex faces pass unchanged and
// exactly once, and DrawPolygon packs faces for DrawVertexArray.
#include "drawing/visitor/drawhandler.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/pixels.h"
#include "model/polygon2d.h"
#include "model/trace.h"
#include "testutil/testutil.h"

namespace {

// One face as a handler received it.
struct TRecordedFace {
    // For a face that was cut, this is the id given to DrawConcavePolygon, so several records can
    // carry the same one.
    std::uint32_t faceId;
    TTextureId textureId;
    std::vector<TVector3D> vertices;
    std::vector<TVector2D> texture;
    TVector3D normal;
};

// Copies every face that reaches DrawPolygon.
class TRecordingHandler : public TDrawHandler {
  public:
    // Copies corners, coordinates and normal out, because the pieces of a cut face need not
    // outlive the call. Both pointers are dereferenced, so this override takes only faces that
    // have a texture polygon.
    void DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                     TGrowArray<TVector2D>* texture, TTextureId textureId) override {
        TRecordedFace face{faceId, textureId, {}, {}, polygon->GetNormal()};
        for (const TVector3D& v : *polygon) face.vertices.push_back(v);
        for (const TVector2D& t : *texture) face.texture.push_back(t);
        faces.push_back(face);
    }
    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }

    std::vector<TRecordedFace> faces;
};

// Keeps the packed faces that the default DrawPolygon hands on.
class TPackingHandler : public TDrawHandler {
  public:
    // Each call replaces the floats of the one before, so only the last face is kept; the call
    // count shows whether there were more. A triangle gives 3 * 5 = 15 floats.
    void DrawVertexArray(std::uint32_t count, const float* vertices,
                         const float normal[3], TTextureId textureId) override {
        packed.assign(vertices, vertices + count * kPackedVertexFloats);
        packedNormal.assign(normal, normal + 3);
        packedTexture = textureId;
        ++calls;
    }
    std::uint32_t TextureSetIndex() const override { return kExportTextureSet; }

    std::vector<float> packed;
    std::vector<float> packedNormal;
    TTextureId packedTexture = 0;
    int calls = 0;
};

// Leaves the normal unset: DrawConcavePolygon recomputes it, and a test that calls DrawPolygon
// sets one itself if it checks it.
TPolygon3D Ring(const std::vector<TVector3D>& points) {
    TPolygon3D polygon;
    for (const TVector3D& p : points) polygon.Append(p);
    return polygon;
}

TPolygon2D Coordinates(const std::vector<TVector2D>& points) {
    TPolygon2D texture;
    for (const TVector2D& p : points) texture.Append(p);
    return texture;
}

// Compares position by position, so the right corners starting at a different one fail. A size
// mismatch leaves this helper before an index can run past the shorter list, but the calling test
// carries on.
void ExpectPointsEqual(const std::vector<TVector3D>& expected,
                       const std::vector<TVector3D>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(expected[i].x, actual[i].x, testutil::kTight) << "vertex " << i;
        EXPECT_NEAR(expected[i].y, actual[i].y, testutil::kTight) << "vertex " << i;
        EXPECT_NEAR(expected[i].z, actual[i].z, testutil::kTight) << "vertex " << i;
    }
}

void ExpectCoordinatesNear(const std::vector<TVector2D>& expected,
                           const std::vector<TVector2D>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(expected[i].x, actual[i].x, testutil::kTight) << "corner " << i;
        EXPECT_NEAR(expected[i].y, actual[i].y, testutil::kTight) << "corner " << i;
    }
}

// Runs counterclockwise in its own frame, has area 3 and one concave corner, (1, 1) at index 3.
const std::vector<TVector2D> kLHexagon = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};

TEST(DrawConcavePolygon, LHexagonSplitsIntoSquareThenPentagon) {
    std::vector<TVector3D> points;
    for (const TVector2D& p : kLHexagon) points.push_back(TVector3D(p.x, p.y, 0));
    TPolygon3D polygon = Ring(points);
    polygon.SetNormal(TVector3D(7, 7, 7));  // stale; the split recomputes it
    // Texture coordinate k is (k, 10 k), so every piece corner names its source.
    TPolygon2D texture =
        Coordinates({{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}});

    TRecordingHandler handler;
    handler.DrawConcavePolygon(12, &polygon, &texture, 34);

    ASSERT_EQ(handler.faces.size(), 2u);
    const TRecordedFace& square = handler.faces[0];
    const TRecordedFace& pentagon = handler.faces[1];
    // The cut prolongs the edge (2, 1)-(1, 1) until it meets the edge (0, 2)-(0, 0) at (0, 1).
    // Both pieces contain the two ends of the cut, which makes 4 + 5 corners out of 6. The order
    // of pieces and their starting corners are part of what is checked.
    ExpectPointsEqual({{1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 1, 0}}, square.vertices);
    ExpectPointsEqual({{0, 1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}},
                      pentagon.vertices);
    // The new corner (0, 1) lies halfway along the edge from corner 5 to corner 0, so its
    // coordinate is the mean of (5, 50) and (0, 0), which is (2.5, 25). Both pieces must use the
    // same value, or the texture would break along the cut.
    ExpectCoordinatesNear({{3, 30}, {4, 40}, {5, 50}, {2.5, 25}}, square.texture);
    ExpectCoordinatesNear({{2.5, 25}, {0, 0}, {1, 10}, {2, 20}, {3, 30}},
                          pentagon.texture);
    for (const TRecordedFace& piece : handler.faces) {
        EXPECT_EQ(piece.faceId, 12u);
        EXPECT_EQ(piece.textureId, 34u);
        EXPECT_EQ(piece.normal, TVector3D(0, 0, -1));
    }
    // The caller's own polygon is changed too: the stale (7, 7, 7) is gone. An outline that runs
    // counterclockwise seen from +z gets the normal -z here.
    EXPECT_EQ(polygon.GetNormal(), TVector3D(0, 0, -1));
}

// Faces that are already convex, in various planes and orientations.
struct TConvexCase {
    const char* name;
    std::vector<TVector3D> vertices;
};

// GoogleTest finds this overload through the namespace of the type and prints the name in failure
// messages in place of the raw bytes of the struct.
void PrintTo(const TConvexCase& c, std::ostream* out) {
    *out << c.name;
}

class ConvexFacePassesUnchanged : public ::testing::TestWithParam<TConvexCase> {};

TEST_P(ConvexFacePassesUnchanged, ReachesDrawPolygonOnce) {
    const TConvexCase& c = GetParam();
    TPolygon3D polygon = Ring(c.vertices);
    std::vector<TVector2D> coordinates;
    for (std::size_t k = 0; k < c.vertices.size(); ++k) {
        // Gives every corner its own coordinate, such as (0.5, 0.75) for corner 1, so that a
        // rotated or reversed face shows up in the texture as well as in the vertices.
        coordinates.push_back(TVector2D(0.5 * k, 1.0 - 0.25 * k));
    }
    TPolygon2D texture = Coordinates(coordinates);

    TRecordingHandler handler;
    handler.DrawConcavePolygon(3, &polygon, &texture, 9);

    ASSERT_EQ(handler.faces.size(), 1u);
    // The starting corner and the direction must stay as they were, not just the set of corners.
    EXPECT_EQ(handler.faces[0].vertices, c.vertices);
    EXPECT_EQ(handler.faces[0].texture, coordinates);
    EXPECT_EQ(handler.faces[0].faceId, 3u);
    EXPECT_EQ(handler.faces[0].textureId, 9u);
}

// The planes vary which component of the normal is largest, and the clockwise cases flip its sign,
// since neither may make a convex face look concave. In the last case the turn at the second
// vertex is about -2e-6 while its neighbour (2, 0, 0) turns by 1, so the test for concave corners
// needs a tolerance above that.
INSTANTIATE_TEST_SUITE_P(
    DrawConcavePolygon, ConvexFacePassesUnchanged,
    ::testing::Values(
        TConvexCase{"Triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        // Three corners are never cut, whatever their order.
        TConvexCase{"ClockwiseTriangle", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
        TConvexCase{"SquareInXY", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
        TConvexCase{"SquareInXYClockwise", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
        TConvexCase{"TrapezoidInYZ", {{3, 0, 0}, {3, 4, 0}, {3, 3, 2}, {3, 1, 2}}},
        TConvexCase{"KiteInXZ", {{0, 5, 0}, {2, 5, 1}, {0, 5, 4}, {-2, 5, 1}}},
        // Normal along (1, -1, 0): equal |x| and |y| above |z|.
        TConvexCase{"QuadInPlaneXEqualsY", {{0, 0, 0}, {1, 1, 0}, {1, 1, 1}, {0, 0, 1}}},
        TConvexCase{"ObliqueQuad", {{0, 0, 0}, {2, 1, 1}, {2, 3, 2}, {0, 2, 1}}},
        // A vertex 1e-6 inside the edge line still counts as a convex corner.
        TConvexCase{"NearlyCollinearNeighbour",
                    {{0, 0, 0}, {1, 1e-6, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}}),
    [](const ::testing::TestParamInfo<TConvexCase>& testInfo) {
        // GoogleTest builds the test name from this, so names must be unique within the suite and
        // hold only letters, digits and underscores.
        return std::string(testInfo.param.name);
    });

// Concave outlines given in their own (u, v) frame, placed in space as
// origin + u e1 + v e2.
struct TConcaveCase {
    const char* name;
    std::vector<TVector2D> outline;
    // The two axes need be neither unit length nor perpendicular, only not parallel, as the
    // outline would otherwise collapse onto a line.
    TVector3D e1;
    TVector3D e2;
    std::size_t pieces;
};

void PrintTo(const TConcaveCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixed origin (1, -2, 0.5) keeps the faces away from the world origin; with the plain XY
// axes, (1, 1) lands on (2, -1, 0.5). The map is affine, so ratios along an edge survive it, and a
// coordinate interpolated at a cut still maps onto the cut point.
TVector3D Place(const TConcaveCase& c, const TVector2D& p) {
    return TVector3D(1 + p.x * c.e1.x + p.y * c.e2.x, -2 + p.x * c.e1.y + p.y * c.e2.y,
                     0.5 + p.x * c.e1.z + p.y * c.e2.z);
}

// Half the length of the summed cross products of neighbouring corners. Summing vectors before
// taking the length lets the notches of a concave ring subtract, and for a closed ring the choice
// of origin cancels out. The L in the XY plane sums to 6 along z, giving 3.
double Area(const std::vector<TVector3D>& ring) {
    TVector3D sum(0, 0, 0);
    for (std::size_t k = 0; k < ring.size(); ++k) {
        sum += ring[k].Cross(ring[(k + 1) % ring.size()]);
    }
    return 0.5 * sum.Length();
}

class ConcaveFaceSplits : public ::testing::TestWithParam<TConcaveCase> {};

// Every piece is convex, the pieces cover the face's area, and the texture
// coordinate of every piece corner (here its (u, v)) still maps onto it.
TEST_P(ConcaveFaceSplits, IntoConvexPiecesKeepingTheMapping) {
    const TConcaveCase& c = GetParam();
    std::vector<TVector3D> points;
    for (const TVector2D& p : c.outline) points.push_back(Place(c, p));
    TPolygon3D polygon = Ring(points);
    // The outline doubles as the texture, so each coordinate says where in the frame its corner
    // belongs, and Place can check it.
    TPolygon2D texture = Coordinates(c.outline);

    TRecordingHandler handler;
    handler.DrawConcavePolygon(0, &polygon, &texture, 1);

    ASSERT_EQ(handler.faces.size(), c.pieces);
    double area = 0;
    for (const TRecordedFace& piece : handler.faces) {
        const std::size_t n = piece.vertices.size();
        ASSERT_EQ(piece.texture.size(), n);
        // The polygon's normal is read after the call, when it already holds the recomputed value
        // that the pieces must share.
        EXPECT_EQ(piece.normal, polygon.GetNormal());
        int positive = 0, negative = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const TVector3D& a = piece.vertices[k];
            const TVector3D& b = piece.vertices[(k + 1) % n];
            const TVector3D& d = piece.vertices[(k + 2) % n];
            const TVector3D turn = (b - a).Cross(d - b);
            // Measures the turn at b along the normal. For the L in the XY plane, (0, 0), (2, 0),
            // (2, 1) turn by (0, 0, 2), which against the normal (0, 0, -1) gives -2.
            const double side = turn.x * piece.normal.x + turn.y * piece.normal.y +
                                turn.z * piece.normal.z;
            // Turns within 1e-9 count for neither sign. A cut leaves straight corners, such as (1,
            // 1) in the pentagon of the L, where rounding could give either sign.
            positive += side > 1e-9;
            negative += side < -1e-9;
            const TVector3D mapped = Place(c, piece.texture[k]);
            EXPECT_NEAR(mapped.x, a.x, testutil::kTight);
            EXPECT_NEAR(mapped.y, a.y, testutil::kTight);
            EXPECT_NEAR(mapped.z, a.z, testutil::kTight);
        }
        EXPECT_TRUE(positive == 0 || negative == 0) << "a piece is not convex";
        // Convex pieces alone would not reveal a lost or repeated one; the sum of the areas does.
        area += Area(piece.vertices);
    }
    EXPECT_NEAR(area, Area(points), testutil::kTight);
}

// Three teeth on a base of height 1. The concave corners are (4, 1), (3, 1), (2, 1) and (1, 1),
// and the expected 5 pieces are one more than these, just as the L with its single one gives 2.
const std::vector<TVector2D> kComb = {{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1},
                                      {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};

// Walks the same outline the other way round, which flips the recomputed normal; the same corners
// must still be found concave.
std::vector<TVector2D> Reversed(std::vector<TVector2D> ring) {
    return std::vector<TVector2D>(ring.rbegin(), ring.rend());
}

// The axes also stretch and skew the outlines: (1, 1, 0) has length 1.41, and the oblique pair has
// the dot product 0.48. The number of pieces must not depend on either.
INSTANTIATE_TEST_SUITE_P(
    DrawConcavePolygon, ConcaveFaceSplits,
    ::testing::Values(
        TConcaveCase{"LHexagonInXY", kLHexagon, {1, 0, 0}, {0, 1, 0}, 2},
        TConcaveCase{"LHexagonReversed", Reversed(kLHexagon), {1, 0, 0}, {0, 1, 0}, 2},
        TConcaveCase{"LHexagonInYZ", kLHexagon, {0, 0, 1}, {0, 1, 0}, 2},
        TConcaveCase{"LHexagonInPlaneXEqualsY", kLHexagon, {0, 0, 1}, {1, 1, 0}, 2},
        TConcaveCase{"LHexagonOblique", kLHexagon, {0.6, 0.8, 0}, {0, 0.6, 0.8}, 2},
        TConcaveCase{"CombInXY", kComb, {1, 0, 0}, {0, 1, 0}, 5},
        TConcaveCase{"CombReversedInXZ", Reversed(kComb), {1, 0, 0}, {0, 0, 1}, 5}),
    [](const ::testing::TestParamInfo<TConcaveCase>& testInfo) {
        return std::string(testInfo.param.name);
    });

// Lives at namespace scope because the sink is a plain function, which cannot carry state of its
// own. Each text is copied into a string, so the caller's buffer may go away afterwards.
std::vector<std::string> traced;
void RecordTrace(const char* text) {
    traced.push_back(text);
}

// A self-intersecting outline whose concave corners find no edge to cut to
// reaches the handler whole, once, and the trace says why.
TEST(DrawConcavePolygon, UncuttableOutlineReachesTheHandlerOnce) {
    // A bow tie with unequal lobes that turn opposite ways.
    TPolygon3D polygon = Ring({{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 3, 0}});
    // The first and third edges cross at (1.2, 1.2). The lobes have areas 1.8 and 0.8 with
    // opposite signs, so the outline keeps a net area of 1 instead of cancelling to zero.
    TPolygon2D texture = Coordinates({{0, 0}, {1, 1}, {1, 0}, {0, 1}});
    traced.clear();
    const TTraceSink previous = SetTraceSink(RecordTrace);
    TRecordingHandler handler;
    handler.DrawConcavePolygon(5, &polygon, &texture, 6);
    // Restored before the first assertion, since a failing ASSERT leaves the test at once and
    // later tests would then go on tracing into this list.
    SetTraceSink(previous);

    ASSERT_EQ(handler.faces.size(), 1u);
    ExpectPointsEqual({{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 3, 0}},
                      handler.faces[0].vertices);
    // Looks for one entry equal to the whole text, including its line break; other traces may
    // stand beside it.
    EXPECT_NE(std::find(traced.begin(), traced.end(),
                        "Found concave corner, but no edge crossing xaxis. "
                        "Self-intersecting poly ?\n"),
              traced.end());
}

// The recording override dereferences its polygon, so the null has to be stopped before
// DrawPolygon is reached.
TEST(DrawConcavePolygon, NullPolygonDrawsNothing) {
    TRecordingHandler handler;
    handler.DrawConcavePolygon(0, nullptr, nullptr, 0);
    EXPECT_TRUE(handler.faces.empty());
}

TEST(DrawPolygon, PacksVerticesTextureAndNormalAsFloats) {
    TPolygon3D polygon = Ring({{0.1, 0.2, 0.3}, {1, 2, 3}, {-4, 5, -6}});
    // Not the true normal of these three points, which shows that DrawPolygon passes on the stored
    // normal without recomputing it.
    polygon.SetNormal(TVector3D(0, 0.6, 0.8));
    TPolygon2D texture = Coordinates({{0.25, 0.5}, {0.75, 1}, {1, 0}});

    TPackingHandler handler;
    handler.DrawPolygon(2, &polygon, &texture, 17);

    ASSERT_EQ(handler.calls, 1);
    // Five floats per vertex, with position and coordinate interleaved: the first vertex takes
    // 0.1, 0.2, 0.3 and then 0.25, 0.5. The double inputs are expected rounded to float.
    const std::vector<float> expected = {0.1f,  0.2f, 0.3f, 0.25f, 0.5f, 1, 2, 3,
                                         0.75f, 1,    -4,   5,     -6,   1, 0};
    EXPECT_EQ(handler.packed, expected);
    EXPECT_EQ(handler.packedNormal, (std::vector<float>{0, 0.6f, 0.8f}));
    EXPECT_EQ(handler.packedTexture, 17u);
}

// Texture coordinates missing at the end of a short texture polygon pack as
// (0, 0), and the caller's texture polygon is left as it was.
TEST(DrawPolygon, ShortTexturePolygonPacksZeroCoordinates) {
    TPolygon3D polygon = Ring({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    TPolygon2D texture = Coordinates({{0.5, 0.5}});

    TPackingHandler handler;
    handler.DrawPolygon(0, &polygon, &texture, 0);
    TPackingHandler withoutTexture;
    withoutTexture.DrawPolygon(0, &polygon, nullptr, 0);

    // Only the first vertex has a coordinate; the second packs as 0, 1, 0 followed by 0, 0.
    const std::vector<float> expected = {1, 0, 0, 0.5f, 0.5f, 0, 1, 0,
                                         0, 0, 0, 0,    1,    0, 0};
    EXPECT_EQ(handler.packed, expected);
    // The missing coordinates must not be filled in by growing the caller's polygon.
    EXPECT_EQ(texture.GetCount(), 1u);
    EXPECT_EQ(withoutTexture.packed[3], 0.0f);
    EXPECT_EQ(withoutTexture.packed.size(), 15u);
}

// Id 7 was never issued and the objects are null; the base must accept both, and for the calls
// without a result, returning at all is the check.
TEST(DrawHandler, BaseTextureStoreHoldsNothing) {
    TPackingHandler handler;
    EXPECT_EQ(handler.AddTexture(nullptr), 0u);
    EXPECT_EQ(handler.CopyTexture(7), nullptr);
    handler.RemoveTexture(7);
    handler.BeginObject(nullptr);
    handler.EndObject(nullptr);
}

}  // namespace
