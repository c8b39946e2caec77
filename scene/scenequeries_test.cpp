/*
 * Checks the snapping searches and pick-ray queries through TWorldScene's own operations, on a
 * small scene whose distances can be worked out by hand. The fixture builds one photograph and two
 * coinciding cubes, so equal candidates are the normal case and the tie rule shows. Corner and
 * edge searches read the photograph's world objects, which exist only after UpdateWorldObjects;
 * pick rays walk the primitives themselves; pin searches read the scene's constraints. A second
 * fixture adds four pins on top of the first. Output arguments are often preset to a recognisable
 * value, to tell a result left alone from one that was cleared.
 */
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "model/growarray.h"
#include "model/line3d.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/primitive.h"
#include "model/primitives/quadricprimitives.h"
#include "model/primitives/worldobject.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/scenefixture_test.h"
#include "scene/symbolicconstraint.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// The distance every search starts from and returns unchanged when no candidate beats it, so it
// can be compared exactly.
constexpr double kNone = TWorldScene::kNothingNear;

// A scene with one photograph (its file cannot be read, so its frame is one
// unit high) whose camera looks straight down from 20 units above the
// origin, and two equal cubes of side 4 at the origin, whose tops are seen
// about 0.4 wide; the first world object is that of "Zed" (the list runs in
// descending names).
class SceneQueries : public ::testing::Test {
  protected:
    // The order matters: the photograph and both cubes must be in place before UpdateWorldObjects
    // derives the world objects from them. The closing assertions pin down what the tie tests rely
    // on, namely that Zed's object is scanned before Abe's.
    void SetUp() override {
        auto image = std::make_unique<TWorldImage>(TRefString("front.jpg"));
        TWorldCamera& camera = image->GetCamera();
        camera.SetAngles(TVector3D(0, 0, 0));
        camera.SetEye(TVector3D(0.5, 0.25, 20));
        // Taken before the move, which leaves the unique_ptr empty; from then on this is a plain
        // pointer to an object handed to the scene.
        photo = image.get();
        ASSERT_TRUE(scene.AddImage(std::move(image)));
        zed = AddCube("Zed");
        abe = AddCube("Abe");
        scene.SetCurrentImage(photo);
        scene.UpdateWorldObjects(true);
        ASSERT_EQ(photo->GetObjectCount(), 2u);
        ASSERT_EQ(photo->GetObject(0)->GetName(), TRefString("Zed"));
    }

    // Returns a pointer that does not own the cube. World objects are not refreshed here, so a
    // cube added after SetUp stays invisible to the corner and edge searches until
    // UpdateWorldObjects runs again.
    TCubePrimitive* AddCube(const char* name) {
        auto cube = std::make_unique<TCubePrimitive>(TRefString(name));
        TCubePrimitive* raw = cube.get();
        // The three size parameters; with 4 the top lies at z = 4, the height the pick-ray tests
        // expect.
        for (std::uint32_t k = 6; k < 9; ++k) raw->GetStateObject()->SetValue(k, 4.0);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot stand in a function that returns one.
        EXPECT_TRUE(scene.AddPrimitive(std::move(cube)));
        return raw;
    }

    // Where the camera sees corner |vertex| of |cube|.
    TVector2D Seen(TCubePrimitive* cube, std::uint32_t vertex) {
        // Uses the photograph's camera directly, so it also works while the scene has no current
        // photograph.
        return photo->GetCamera().Project(cube->GetWorldVertex(vertex));
    }

    TWorldScene scene;
    TWorldImage* photo = nullptr;
    TCubePrimitive* zed = nullptr;
    TCubePrimitive* abe = nullptr;
};

TEST_F(SceneQueries, CornerUnderThePointerAndNearIt) {
    TGrowArray<std::uint32_t> corners;
    photo->GetObject(0)->CollectOutlineVertices(corners);
    ASSERT_GT(corners.GetCount(), 0u);
    // The last outline corner, so the scan has to go past its earlier candidates to reach the
    // match.
    const std::uint32_t corner = corners[corners.GetCount() - 1];
    const TVector2D at = Seen(zed, corner);

    TVertexName hit;
    EXPECT_NEAR(scene.FindNearestVertex(at, hit, false), 0.0, 1e-9);
    // A corner is named by the output holding its x coordinate, three outputs per corner: corner 5
    // would be output 15.
    EXPECT_EQ(hit, TVertexName("Zed", 3 * corner));

    // A 3-4-5 triangle: the offset (0.03, 0.04) has length 0.05, small beside the cube's image, so
    // the same corner stays nearest.
    EXPECT_NEAR(scene.FindNearestVertex(at + TVector2D(0.03, 0.04), hit, false), 0.05,
                1e-9);
    EXPECT_EQ(hit, TVertexName("Zed", 3 * corner));
}

TEST_F(SceneQueries, EqualCornersGoToTheFirstWorldObjectUnlessItIsSkipped) {
    TGrowArray<std::uint32_t> corners;
    photo->GetObject(0)->CollectOutlineVertices(corners);
    ASSERT_GT(corners.GetCount(), 0u);
    // A small offset gives a distance other than zero, which both cubes share because they
    // coincide.
    const TVector2D at = Seen(zed, corners[0]) + TVector2D(0.005, 0);
    TVertexName hit;

    // The skip flag has no effect without a selection, so Zed is still scanned and, being first,
    // keeps the tie: Abe's equal distance is not strictly smaller.
    const double d = scene.FindNearestVertex(at, hit, true);  // nothing selected
    EXPECT_NEAR(d, 0.005, 1e-9);
    EXPECT_EQ(hit, TVertexName("Zed", 3 * corners[0]));

    scene.SetSelectedPrimitive(zed);
    EXPECT_EQ(scene.FindNearestVertex(at, hit, false), d);
    EXPECT_EQ(hit.GetPrimitiveName(), TRefString("Zed"));
    // With Zed passed over, Abe's coinciding corner answers at exactly the same distance, since
    // both are computed from equal inputs.
    EXPECT_EQ(scene.FindNearestVertex(at, hit, true), d);
    EXPECT_EQ(hit, TVertexName("Abe", 3 * corners[0]));

    // The search over a named primitive ignores the selection: Zed is found although it is the
    // selected one.
    EXPECT_EQ(scene.FindNearestVertexOf(at, hit, *zed), d);
    EXPECT_EQ(hit.GetPrimitiveName(), TRefString("Zed"));
}

TEST_F(SceneQueries, EdgeIsMeasuredAlongThePerpendicularInsideIt) {
    TGrowArray<TImageEdge> edges;
    photo->GetObject(1)->CollectImageEdges(edges);
    ASSERT_GT(edges.GetCount(), 0u);
    const TImageEdge edge = edges[0];
    const TVector2D along = edge.pointB - edge.pointA;
    // Turning (x, y) into (-y, x) gives a perpendicular; dividing by the length makes it a unit
    // vector, so 0.01 times it is a distance of 0.01.
    const TVector2D normal = TVector2D(-along.y, along.x) / along.Length();
    // The foot of the perpendicular is the middle of the edge, t = 0.5, well inside the open range
    // 0 to 1 that the search accepts.
    const TVector2D at = edge.pointA + 0.5 * along + 0.01 * normal;

    TVertexName first, second;
    // Zed's edges coincide with Abe's and are scanned first, so Zed must be skipped for Abe's to
    // be the answer.
    scene.SetSelectedPrimitive(zed);
    const double d = scene.FindNearestEdge(at, first, second, true);
    EXPECT_NEAR(d, 0.01, 1e-9);
    // An edge two faces share may be listed from either face, in either
    // direction: the corners are the pair, in some order.
    const TVertexName a("Abe", 3 * edge.vertexA), b("Abe", 3 * edge.vertexB);
    EXPECT_TRUE((first == a && second == b) || (first == b && second == a));
    EXPECT_EQ(scene.FindNearestEdgeOf(at, first, second, *abe), d);
    // Without skipping, Zed's equal edge comes first.
    EXPECT_EQ(scene.FindNearestEdge(at, first, second, false), d);
    EXPECT_EQ(first.GetPrimitiveName(), TRefString("Zed"));
}

TEST_F(SceneQueries, PointOnACornerIsNotOnTheEdgesThatEndThere) {
    TGrowArray<TImageEdge> edges;
    photo->GetObject(0)->CollectImageEdges(edges);
    ASSERT_GT(edges.GetCount(), 0u);
    // For an edge that starts here the foot lies at t = 0, and for one that ends here at t = 1.
    // Both limits are excluded, so a pointer on a corner belongs to the corner search.
    const TVector2D corner = edges[0].pointA;
    TVertexName first, second;
    // Whatever edge answers must be one that does not end at this corner, hence a distance clearly
    // above zero.
    const double d = scene.FindNearestEdgeOf(corner, first, second, *zed);
    EXPECT_GT(d, 1e-3);
    TVertexName hit;
    EXPECT_NEAR(scene.FindNearestVertexOf(corner, hit, *zed), 0.0, 1e-9);
    EXPECT_EQ(hit, TVertexName("Zed", 3 * edges[0].vertexA));
}

TEST_F(SceneQueries, EdgeWithoutLengthIsNeverFound) {
    // A world object whose four corners share one pixel: every edge has
    // length zero.
    auto object =
        std::make_unique<TWorldPolyhedron>(&scenetest::QuadTopology(), TRefString("Dot"));
    TPolygon2D outline;
    for (int k = 0; k < 4; ++k) outline.Append(TVector2D(900, 900));
    object->SetFaceOutline(0, outline);
    TWorldImage other(TRefString("other.jpg"));
    // The object goes straight into the photograph without a primitive in the scene; the searches
    // take the corner's name from the world object itself.
    other.AddWorldObject(std::move(object));
    TGrowArray<TImageEdge> edges;
    other.GetObject(0)->CollectImageEdges(edges);
    ASSERT_GT(edges.GetCount(), 0u);
    scene.SetCurrentImage(&other);

    const TVertexName untouched("untouched", 7);
    // Preset names show that a search which finds nothing leaves its name arguments as they were.
    TVertexName first = untouched, second = untouched, hit = untouched;
    // One point lies on the collapsed edges and one beside them. In both cases the squared length
    // is 0, so the edge is dropped before anything is divided by it.
    for (const TVector2D at : {TVector2D(900, 900), TVector2D(901, 900)}) {
        EXPECT_EQ(scene.FindNearestEdge(at, first, second, false), kNone);
        EXPECT_EQ(first, untouched);
        EXPECT_EQ(second, untouched);
    }
    // The same pixel is still a corner, at distance exactly 0: only the edge search passes over
    // the collapsed face.
    EXPECT_EQ(scene.FindNearestVertex(TVector2D(900, 900), hit, false), 0.0);
    EXPECT_EQ(hit.GetPrimitiveName(), TRefString("Dot"));
    // The local photograph is destroyed when the test body ends, before the fixture's scene, so
    // the scene must stop pointing to it first.
    scene.SetCurrentImage(photo);
}

TEST_F(SceneQueries, CurvedOutlinesOfferNoEdges) {
    // A sphere and a cylinder beside the cubes: their outlines are edges of
    // their world objects, between points that are not corners a pin could
    // name.
    auto sphere = std::make_unique<TSpherePrimitive>(TRefString("Ball"));
    // Eight units to either side keeps the curved shapes clear of the cubes around the origin.
    sphere->GetStateObject()->SetValue(TPrimitive::kX0, 8.0);
    sphere->GetStateObject()->SetValue(TQuadricPrimitive::kR, 1.0);
    TSpherePrimitive* ball = sphere.get();
    ASSERT_TRUE(scene.AddPrimitive(std::move(sphere)));
    auto cylinder = std::make_unique<TCylinderPrimitive>(TRefString("Drum"));
    cylinder->GetStateObject()->SetValue(TPrimitive::kX0, -8.0);
    cylinder->GetStateObject()->SetValue(TQuadricPrimitive::kR, 1.0);
    cylinder->GetStateObject()->SetValue(TCylinderPrimitive::kH, 2.0);
    TCylinderPrimitive* drum = cylinder.get();
    ASSERT_TRUE(scene.AddPrimitive(std::move(cylinder)));
    // The sphere and cylinder were added after SetUp; without this refresh the photograph would
    // have no world objects for them.
    scene.UpdateWorldObjects(true);

    for (TPrimitive* curved :
         {static_cast<TPrimitive*>(ball), static_cast<TPrimitive*>(drum)}) {
        const TWorldObject* object = photo->FindWorldObject(curved->GetName());
        ASSERT_NE(object, nullptr);
        TGrowArray<TImageEdge> edges;
        object->CollectImageEdges(edges);
        // Proves that there are edges to offer, so the empty answer below comes from the search
        // refusing quadric objects and not from an empty list.
        ASSERT_GT(edges.GetCount(), 0u) << curved->GetName();
        // The midpoint of a listed edge would be a hit at distance 0 if these edges were
        // considered.
        const TVector2D at = 0.5 * (edges[0].pointA + edges[0].pointB);
        TVertexName first, second;
        EXPECT_EQ(scene.FindNearestEdgeOf(at, first, second, *curved), kNone);
        // The distance does not matter here: a cube's edge may or may not answer, but the name
        // must not be that of a curved primitive.
        scene.FindNearestEdge(at, first, second, false);
        EXPECT_NE(first.GetPrimitiveName(), curved->GetName());
    }
}

TEST_F(SceneQueries, NothingIsFoundWithoutACurrentPhotograph) {
    // This pin would be found at distance 0 by the search below if a photograph were current,
    // because it belongs to the selected primitive and lies in the image asked for.
    scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
        10.0, 10.0, TVertexName("Zed", 0), "front.jpg"));
    scene.SetSelectedPrimitive(zed);
    scene.SetCurrentImage(nullptr);
    const TVertexName untouched("untouched", 7);
    TVertexName a = untouched, b = untouched;
    const TVector2D at = Seen(zed, 0);
    EXPECT_EQ(scene.FindNearestVertex(at, a, false), kNone);
    EXPECT_EQ(scene.FindNearestVertexOf(at, a, *zed), kNone);
    EXPECT_EQ(scene.FindNearestEdge(at, a, b, false), kNone);
    EXPECT_EQ(scene.FindNearestEdgeOf(at, a, b, *zed), kNone);
    EXPECT_EQ(a, untouched);
    EXPECT_EQ(b, untouched);
    // Starts at a real pin to show that the pin search clears its result, whereas the corner and
    // edge searches leave their names untouched.
    TSymbolicConstraint* found = scene.GetConstraint(0);
    EXPECT_EQ(scene.FindNearestPin(TVector2D(10, 10), *photo, found, false), kNone);
    EXPECT_EQ(found, nullptr);
}

TEST_F(SceneQueries, CornerOfAPrimitiveWithoutAWorldObjectIsNotFound) {
    scene.SetCurrentImage(nullptr);
    TWorldImage empty(TRefString("empty.jpg"));
    scene.SetCurrentImage(&empty);
    TVertexName hit;
    // A photograph is current, but it holds no world object named Zed, so there is nothing to
    // scan.
    EXPECT_EQ(scene.FindNearestVertexOf(TVector2D(0, 0), hit, *zed), kNone);
    scene.SetCurrentImage(photo);
}

// Point pins in scene order, seen from (100, 100): 0 Zed in another
// photograph right on the point, 1 Zed at distance 5, 2 Abe at distance 5,
// 3 Abe at distance 2.
class PinQueries : public SceneQueries {
  protected:
    // The base fixture must run first, since it creates the scene and photograph. The order of the
    // calls fixes the indices by which the tests fetch the pins.
    void SetUp() override {
        SceneQueries::SetUp();
        AddPin(100, 100, "Zed", "side.jpg");
        AddPin(103, 104, "Zed", "front.jpg");
        AddPin(97, 96, "Abe", "front.jpg");
        AddPin(100, 102, "Abe", "front.jpg");
    }
    // Pins refer to their primitive and photograph by name alone, which is why one can name
    // "side.jpg" although the scene has no such photograph.
    void AddPin(double x, double y, const char* primitive, const char* image) {
        scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
            x, y, TVertexName(primitive, 0), image));
    }
    const TVector2D at{100, 100};
};

// The flag picks one of two groups: false counts only the selected primitive's pins, true only the
// others. So no selection with false leaves no pin at all, and with true leaves every pin of the
// photograph.
TEST_F(PinQueries, SelectionDecidesWhichPinsCount) {
    struct Case {
        const char* selected;  // null: no selection
        bool excludeSelected;
        double distance;
        int pin;  // -1: none
    };
    const Case cases[] = {
        {nullptr, false, kNone, -1}, {nullptr, true, 2.0, 3}, {"Zed", false, 5.0, 1},
        {"Zed", true, 2.0, 3},       {"Abe", false, 2.0, 3},  {"Abe", true, 5.0, 1},
    };
    for (const Case& c : cases) {
        scene.SetSelectedPrimitive(c.selected != nullptr
                                       ? scene.FindPrimitive(TRefString(c.selected))
                                       : nullptr);
        // Preset to pin 0 so that the case without a match shows the pointer being reset to null.
        TSymbolicConstraint* found = scene.GetConstraint(0);
        EXPECT_NEAR(scene.FindNearestPin(at, *photo, found, c.excludeSelected),
                    c.distance, 1e-12);
        EXPECT_EQ(found, c.pin < 0 ? nullptr : scene.GetConstraint(c.pin));
    }
}

TEST_F(PinQueries, PinsOfOnePrimitiveAndEqualDistances) {
    TSymbolicConstraint* found = nullptr;
    // Pin 0 is nearer, at distance 0, but lies in another photograph. It must not lower the best
    // distance either, or pin 1 at 5 could no longer win.
    EXPECT_NEAR(scene.FindNearestPinOf(at, *photo, found, *zed), 5.0, 1e-12);
    EXPECT_EQ(found, scene.GetConstraint(1));
    // The pin in the other photograph is the one found there.
    TWorldImage side(TRefString("side.jpg"));
    // The photograph passed in decides which pins count; the current one only has to exist.
    EXPECT_EQ(scene.FindNearestPinOf(at, side, found, *zed), 0.0);
    EXPECT_EQ(found, scene.GetConstraint(0));

    // From (97, 99) pin 2 is 3 away and pin 3 farther.
    EXPECT_NEAR(scene.FindNearestPinOf(TVector2D(97, 99), *photo, found, *abe), 3.0,
                1e-12);
    EXPECT_EQ(found, scene.GetConstraint(2));
    // An equally near later pin does not replace the first.
    AddPin(97, 96, "Abe", "front.jpg");
    // Both pins at (97, 96) are 3 away from (97, 93), and pin 3 at (100, 102) is about 9.5 away,
    // so only the tie rule decides.
    EXPECT_NEAR(scene.FindNearestPinOf(TVector2D(97, 93), *photo, found, *abe), 3.0,
                1e-12);
    EXPECT_EQ(found, scene.GetConstraint(2));
}

TEST_F(SceneQueries, PickRayFindsTheNearestTopFirstInSceneOrder) {
    // Abe moves 10 along x; Zed and a copy of it at the same place stay.
    abe->GetStateObject()->SetValue(3, 10.0);
    TCubePrimitive* twin = AddCube("Twin");  // after Zed in the list
    const TLine3D down(TVector3D(0.5, 0.25, 20), TVector3D(0.5, 0.25, 0));

    TPrimitive* hit = nullptr;
    // Zed's and Twin's tops are met at the same point; the one drawn first keeps the hit.
    const TVector3D point = scene.PickPoint(down, hit, false);
    EXPECT_EQ(hit, zed);
    EXPECT_NEAR(point.x, 0.5, 1e-9);
    EXPECT_NEAR(point.y, 0.25, 1e-9);
    EXPECT_NEAR(point.z, 4.0, 1e-9);

    scene.SetSelectedPrimitive(zed);
    scene.PickPoint(down, hit, true);
    EXPECT_EQ(hit, twin);
    scene.PickPoint(down, hit, false);
    EXPECT_EQ(hit, zed);

    // Zed is still selected here: this query ignores the selection. It also answers true for Twin,
    // which the ray meets without it being the reported nearest hit.
    EXPECT_TRUE(scene.RayHitsPrimitive(down, zed));
    EXPECT_TRUE(scene.RayHitsPrimitive(down, twin));
    EXPECT_FALSE(scene.RayHitsPrimitive(down, abe));
    const TLine3D downOnAbe(TVector3D(10.5, 0.25, 20), TVector3D(10.5, 0.25, 0));
    EXPECT_TRUE(scene.RayHitsPrimitive(downOnAbe, abe));
    // Zed is left out as selected, yet the answer is Abe's top, since Abe is the cube standing
    // under this ray.
    EXPECT_EQ(scene.PickPoint(downOnAbe, hit, true).z, 4.0);
    EXPECT_EQ(hit, abe);
}

TEST_F(SceneQueries, PickRayThatMeetsNothingAnswersItsOrigin) {
    struct Case {
        TVector3D from, to;
    };
    const Case cases[] = {
        {{0.5, 0.25, 6}, {30, 0.25, 6}},     // parallel to the tops, above them
        {{0.5, 0.25, 20}, {0.5, 0.25, 30}},  // pointing away
        {{50, 50, 20}, {50, 50, 0}},         // beside everything
    };
    for (const Case& c : cases) {
        // Preset to a cube, so that null afterwards proves the query cleared it.
        TPrimitive* hit = zed;
        const TLine3D ray(c.from, c.to);
        // The returned point is then the ray's exact start, an ordinary position; callers must
        // look at the hit pointer to tell a miss.
        EXPECT_EQ(scene.PickPoint(ray, hit, false), c.from);
        EXPECT_EQ(hit, nullptr);
        EXPECT_FALSE(scene.RayHitsPrimitive(ray, zed));
    }
}

}  // namespace
