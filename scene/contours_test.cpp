// Contour editing: what may be edited, the renumbering of corners and pins
// for removal and insertion on flat polygons, curtains and sweeps, the edge
// parameter of the pick, the frozen marks, the pose and its ties, and the
// readers of the edited primitive.
#include "scene/contours.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/line3d.h"
#include "model/modeltolerance.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/flatpolygon.h"
#include "model/primitives/translationsweep.h"
#include "model/primitives/worldobject.h"
#include "model/stateobject.h"
#include "scene/constraints/vertexref.h"
#include "scene/creation.h"
#include "scene/creationfixture_test.h"
#include "scene/placement.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

using creationtest::CreationTest;

constexpr double kTight = 1e-9;

// Each test builds a primitive through one of the Add helpers, edits it by vertex name and then
// looks the name up in the scene again, because an edit puts a new primitive in the place of the
// one passed in. Corners are numbered from 0 at the first end of the contour, and for curtains and
// sweeps from n at the far end, so corner n + k belongs to contour point k.
class Contours : public CreationTest {
  public:
    // A flat polygon of |n| points (k, k * k) for point k, unturned at the
    // origin.
    TFlatPolygonPrimitive* AddPolygon(const char* name, std::uint32_t n) {
        auto made = std::make_unique<TFlatPolygonPrimitive>(TRefString(name), n, true);
        TFlatPolygonPrimitive* raw = made.get();
        // Each point carries its own number as its x, so after an edit the coordinates tell which
        // old point now stands at an index. No three of the points lie on one line.
        for (std::uint32_t k = 0; k < n; ++k)
            raw->SetContourPoint(k, TVector2D(k, k * k));
        EXPECT_TRUE(scene.AddPrimitive(std::move(made)));
        return raw;
    }
    TTranslationSweepPrimitive* AddSweep(const char* name, std::uint32_t n) {
        auto made = std::make_unique<TTranslationSweepPrimitive>(TRefString(name), 2, n);
        TTranslationSweepPrimitive* raw = made.get();
        // With a size of 2 on every axis the profile's r is 1 and the sweep is 2 long. The profile
        // function does nothing for n below 3, so n must be at least 3 here.
        CreateSweepProfile(*raw, n, TVector3D(2, 2, 2));
        EXPECT_TRUE(scene.AddPrimitive(std::move(made)));
        return raw;
    }
    TCurtainPrimitive* AddCurtain(const char* name, std::uint32_t n) {
        auto made = std::make_unique<TCurtainPrimitive>(TRefString(name), 2, n);
        TCurtainPrimitive* raw = made.get();
        // The first variable after the pose is the extrusion length, so point k's first coordinate
        // is variable 7 + 2k and its second one 8 + 2k. The tests on frozen marks use these
        // numbers directly.
        raw->GetStateObject()->SetValue(TPrimitive::kPoseCount, 2.0);
        for (std::uint32_t k = 0; k < n; ++k)
            raw->SetContourPoint(k, TVector2D(k, 0.5 * k));
        EXPECT_TRUE(scene.AddPrimitive(std::move(made)));
        return raw;
    }
    // A vertex name carries three times the corner number, so the multiplication happens here and
    // the callers pass plain corners. GetCornerNumber leads back: corner 8 is stored as 24 and
    // read as 8.
    void AddPointPin(const char* primitive, std::uint32_t corner, double x, double y) {
        scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
            x, y, TVertexName(primitive, 3 * corner), "front.jpg"));
    }
    // The corners the scene's point pins hold, in pin order.
    std::vector<std::uint32_t> PinnedCorners() {
        std::vector<std::uint32_t> corners;
        for (std::uint32_t i = 0; i < scene.ConstraintCount(); ++i) {
            // The cast passes over line pins, so the result counts point pins alone and its
            // indices are not constraint indices.
            if (auto* pin =
                    dynamic_cast<TSymbolicPointConstraint*>(scene.GetConstraint(i)))
                corners.push_back(pin->GetVertex().GetCornerNumber());
        }
        return corners;
    }
};

// The least contour is 3 points for a polygon or a sweep and 2 for a curtain, so a removal needs
// one point more than that. A box has no contour and refuses both edits.
TEST_F(Contours, WhatMayBeEdited) {
    TFlatPolygonPrimitive* square = AddPolygon("Square", 4);
    TCurtainPrimitive* pair = AddCurtain("Pair", 2);
    TTranslationSweepPrimitive* prism = AddSweep("Prism", 3);
    TCubePrimitive* box = AddBox("Box", 0, 0, 1, 1, 1);
    EXPECT_TRUE(CanRemoveContourPoint(*square));
    EXPECT_FALSE(CanRemoveContourPoint(*pair));
    EXPECT_FALSE(CanRemoveContourPoint(*prism));
    EXPECT_FALSE(CanRemoveContourPoint(*box));
    // These stand for corners 0, 1 and 2. The name x matches none of the primitives, which shows
    // that these checks go by the corner numbers alone.
    const TVertexName a("x", 0), b("x", 3), across("x", 6);
    EXPECT_TRUE(CanInsertContourPoint(*square, a, b));
    EXPECT_TRUE(CanInsertContourPoint(*pair, a, b));
    // Corners 0 and 2 of a 2-point curtain are the two ends of point 0.
    EXPECT_FALSE(CanInsertContourPoint(*pair, a, across));
    // On a sweep of 3 points the vertices 3 and 12 are corners 1 and 4, and 4 = 3 + 1 is the far
    // end of point 1. The line between them runs along the extrusion, so it is no contour edge.
    EXPECT_FALSE(
        CanInsertContourPoint(*prism, TVertexName("x", 3), TVertexName("x", 12)));
    EXPECT_FALSE(CanInsertContourPoint(*box, a, b));
}

// Vertex 3 is corner 1, so (1, 1) goes and the old points 2 and 3 move down to 1 and 2. The cloner
// reports the old point count, 4, for an edit that was made and 0 for one that was refused.
TEST_F(Contours, RemovingFromASquareLeavesATriangleThatRefusesMore) {
    AddPolygon("Square", 4);
    TPrimitive* square = scene.FindPrimitive("Square");
    const TContouredObjectCloner cloner =
        RemoveContourPoint(*square, TVertexName("Square", 3), scene);
    EXPECT_EQ(cloner.GetOldCount(), 4u);
    auto* triangle = dynamic_cast<TFlatPolygonPrimitive*>(scene.FindPrimitive("Square"));
    ASSERT_NE(triangle, nullptr);
    EXPECT_EQ(scene.GetSelectedPrimitive(), triangle);
    ASSERT_EQ(triangle->GetContourPointCount(), 3u);
    EXPECT_TRUE(triangle->IsOneSided());
    EXPECT_EQ(triangle->GetContourPoint(0), TVector2D(0, 0));
    EXPECT_EQ(triangle->GetContourPoint(1), TVector2D(2, 4));
    EXPECT_EQ(triangle->GetContourPoint(2), TVector2D(3, 9));
    // The caller takes the snapshot; the edit ends with a redraw.
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 0u);
    EXPECT_EQ(handler.Count(TWorldScene::kNotifyGeometryChanged), 1);

    EXPECT_FALSE(CanRemoveContourPoint(*triangle));
    EXPECT_EQ(
        RemoveContourPoint(*triangle, TVertexName("Square", 0), scene).GetOldCount(), 0u);
    // The same pointer as before proves that the refused removal did not rebuild the primitive,
    // and the count below that it sent no second notification.
    EXPECT_EQ(scene.FindPrimitive("Square"), triangle);
    EXPECT_EQ(handler.Count(TWorldScene::kNotifyGeometryChanged), 1);
    ExpectReopensIdentical();
}

// In a curtain of 3 points corner 4 is 3 + 1, the top of point 1, and naming either end removes
// the whole point. The old point 2 at (2, 1) becomes point 1, so its first coordinate moves from
// variable 11 to 9, and for a curtain the frozen mark does not move with it.
TEST_F(Contours, CurtainGoesDownToTwoPointsWithoutItsFrozenMarks) {
    TCurtainPrimitive* curtain = AddCurtain("Curtain", 3);
    curtain->GetStateObject()->SetFrozen(11, true);  // u2
    curtain->GetStateObject()->SetFrozen(TPrimitive::kPoseCount, true);
    RemoveContourPoint(*curtain, TVertexName("Curtain", 3 * 4), scene);  // top of point 1
    auto* pair = dynamic_cast<TCurtainPrimitive*>(scene.FindPrimitive("Curtain"));
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->GetContourPointCount(), 2u);
    EXPECT_EQ(pair->GetContourPoint(1), TVector2D(2, 1));
    EXPECT_FALSE(pair->GetStateObject()->IsFrozen(9));  // u1, once u2: free again
    // The extrusion keeps its value and flag word.
    EXPECT_EQ(pair->GetStateObject()->GetValue(TPrimitive::kPoseCount), 2.0);
    EXPECT_TRUE(pair->GetStateObject()->IsFrozen(TPrimitive::kPoseCount));
    EXPECT_FALSE(CanRemoveContourPoint(*pair));
}

// Corner 8 is 6 + 2, the far end of the removed point, so its pin goes too. Corner 9 is 6 + 3: its
// point becomes 2 and the count 5, which gives 5 + 2 = 7. On the first end corner 4 becomes 3, and
// corner 1 lies before the gap and keeps its number.
TEST_F(Contours, RemovingPointTwoOfASixPointSweepRenumbersItsPins) {
    TTranslationSweepPrimitive* sweep = AddSweep("Sweep", 6);
    sweep->GetStateObject()->SetFrozen(7 + 2 * 3, true);  // u3
    AddPointPin("Sweep", 8, 10, 10);  // the other end of point 2: dropped
    AddPointPin("Sweep", 9, 20, 20);
    AddPointPin("Sweep", 4, 30, 30);
    AddPointPin("Sweep", 1, 40, 40);
    // Read before the removal, since afterwards this point has to be found under number 2 in
    // another primitive.
    const TVector2D kept = sweep->GetContourPoint(3);
    RemoveContourPoint(*sweep, TVertexName("Sweep", 3 * 2), scene);
    auto* fresh = dynamic_cast<TTranslationSweepPrimitive*>(scene.FindPrimitive("Sweep"));
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->GetContourPointCount(), 5u);
    EXPECT_EQ(fresh->GetContourPoint(2), kept);
    EXPECT_EQ(PinnedCorners(), (std::vector<std::uint32_t>{7, 3, 1}));
    // A frozen contour point of a sweep stays frozen under its new number.
    EXPECT_TRUE(fresh->GetStateObject()->IsFrozen(7 + 2 * 2));
    // Variable 13 belonged to the old point 3 and now belongs to the old point 4, which was never
    // frozen. A mark left at its old index would show here.
    EXPECT_FALSE(fresh->GetStateObject()->IsFrozen(7 + 2 * 3));
    ExpectReopensIdentical();
}

// The vertical ray through the point of the edge from |a| to |b| at |t|
// (1 at a, 0 at b).
TLine3D RayThroughEdge(TPrimitive& primitive, std::uint32_t a, std::uint32_t b,
                       double t) {
    const TVector3D pa = primitive.GetWorldVertex(a), pb = primitive.GetWorldVertex(b);
    // With t = 0.25 the point lies a quarter of the way from b towards a, so b has the weight
    // 0.75. Swapping a and b therefore changes the point unless t is 0.5.
    const TVector3D q = pb + t * (pa - pb);
    // The line leans by 0.3 and 0.2 over a height of 10 but passes exactly through q, so a pick
    // along it must give back t.
    return TLine3D(q + TVector3D(0.3, 0.2, 10), q);
}

TEST_F(Contours, InsertingAQuarterAlongAnEdgeSplitsItThere) {
    TFlatPolygonPrimitive* polygon = AddPolygon("Poly", 5);
    AddPointPin("Poly", 1, 1, 1);
    AddPointPin("Poly", 2, 2, 2);
    AddPointPin("Poly", 4, 4, 4);
    // The pin names the corners as 2 and 1 while the insertion below names them as 1 and 2, so the
    // pin on the split edge has to be recognized in either direction.
    scene.AddConstraint(std::make_unique<TSymbolicLineConstraint>(
        5, 5, TVertexName("Poly", 3 * 2), TVertexName("Poly", 3 * 1), "front.jpg"));
    scene.AddConstraint(std::make_unique<TSymbolicLineConstraint>(
        6, 6, TVertexName("Poly", 3 * 3), TVertexName("Poly", 3 * 4), "front.jpg"));
    std::uint32_t corner = 0;
    const TLine3D ray = RayThroughEdge(*polygon, 1, 2, 0.25);
    InsertContourPoint(*polygon, TVertexName("Poly", 3), TVertexName("Poly", 6), scene,
                       corner, ray);
    EXPECT_EQ(corner, 2u);
    auto* fresh = dynamic_cast<TFlatPolygonPrimitive*>(scene.FindPrimitive("Poly"));
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->GetContourPointCount(), 6u);
    // 0.75 x old point 2 + 0.25 x old point 1; the old 2, 3, 4 become 3, 4, 5.
    const TVector2D expected = 0.75 * TVector2D(2, 4) + 0.25 * TVector2D(1, 1);
    EXPECT_NEAR((fresh->GetContourPoint(2) - expected).Length(), 0.0, 1e-9);
    EXPECT_EQ(fresh->GetContourPoint(3), TVector2D(2, 4));
    EXPECT_EQ(fresh->GetContourPoint(5), TVector2D(4, 16));
    // The point pins on both ends stay; the line pin on the split edge goes,
    // the other one follows its corners.
    EXPECT_EQ(PinnedCorners(), (std::vector<std::uint32_t>{1, 3, 5}));
    // Five pins were added and one is dropped. The others keep their order, which is why the
    // remaining line pin is found at index 3.
    ASSERT_EQ(scene.ConstraintCount(), 4u);
    auto* line = dynamic_cast<TSymbolicLineConstraint*>(scene.GetConstraint(3));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetFirstVertex(), TVertexName("Poly", 3 * 4));
    EXPECT_EQ(line->GetSecondVertex(), TVertexName("Poly", 3 * 5));
    ExpectReopensIdentical();
}

// Vertex 12 is corner 4, so the edge joins the last point to point 0. The new point goes behind
// the last one as number 5 and no old point is renumbered. The middle of (0, 0) and (4, 16) is (2,
// 8).
TEST_F(Contours, InsertingOnTheClosingEdgeAppendsThePoint) {
    TFlatPolygonPrimitive* polygon = AddPolygon("Poly", 5);
    std::uint32_t corner = 0;
    InsertContourPoint(*polygon, TVertexName("Poly", 0), TVertexName("Poly", 12), scene,
                       corner, RayThroughEdge(*polygon, 0, 4, 0.5));
    EXPECT_EQ(corner, 5u);
    auto* fresh = dynamic_cast<TFlatPolygonPrimitive*>(scene.FindPrimitive("Poly"));
    ASSERT_EQ(fresh->GetContourPointCount(), 6u);
    EXPECT_EQ(fresh->GetContourPoint(4), TVector2D(4, 16));
    EXPECT_NEAR((fresh->GetContourPoint(5) - TVector2D(2, 8)).Length(), 0.0, 1e-9);
}

// The line runs 5 above the edge in the same direction, so no single point of the edge is nearest
// to it and the parameter falls back to 0.5. Between (1, 1) and (2, 4) that gives (1.5, 2.5).
TEST_F(Contours, ParallelPickGivesTheMiddleOfTheEdge) {
    TFlatPolygonPrimitive* polygon = AddPolygon("Poly", 4);
    const TVector3D pa = polygon->GetWorldVertex(1), pb = polygon->GetWorldVertex(2);
    std::uint32_t corner = 0;
    InsertContourPoint(*polygon, TVertexName("Poly", 3), TVertexName("Poly", 6), scene,
                       corner, TLine3D(pa + TVector3D(0, 0, 5), pb + TVector3D(0, 0, 5)));
    auto* fresh = dynamic_cast<TFlatPolygonPrimitive*>(scene.FindPrimitive("Poly"));
    EXPECT_NEAR((fresh->GetContourPoint(2) - TVector2D(1.5, 2.5)).Length(), 0.0, 1e-9);
}

// The expected corner counts with the new total of 5 points. Splitting between points 1 and 2
// makes the new point number 2, which is corner 2 on the first end and 5 + 2 = 7 on the far end.
// The closing edge gives point 4, so corner 4 or 5 + 4 = 9.
TEST_F(Contours, InsertingIntoSweepsAndCurtainsNumbersTheNewCorner) {
    struct Case {
        const char* what;
        bool sweep;
        std::uint32_t a, b;  // corners; 4 contour points
        std::uint32_t corner;
    };
    const Case cases[] = {
        {"sweep, first end", true, 1, 2, 2},
        {"sweep, other end", true, 6, 5, 7},
        {"sweep, closing edge at the first end", true, 3, 0, 4},
        {"sweep, closing edge at the other end", true, 4, 7, 9},
        {"curtain, bottom", false, 1, 2, 2},
        {"curtain, top", false, 5, 6, 7},
    };
    for (const Case& c : cases) {
        // A scene for each case lets every primitive be called S, but it also means that the Add
        // helpers, which fill the fixture's scene, cannot be used here.
        TWorldScene local;
        TPrimitive* made = nullptr;
        if (c.sweep) {
            auto sweep =
                std::make_unique<TTranslationSweepPrimitive>(TRefString("S"), 2, 4);
            CreateSweepProfile(*sweep, 4, TVector3D(2, 2, 2));
            made = sweep.get();
            ASSERT_TRUE(local.AddPrimitive(std::move(sweep)));
        } else {
            auto curtain = std::make_unique<TCurtainPrimitive>(TRefString("S"), 2, 4);
            curtain->GetStateObject()->SetValue(TPrimitive::kPoseCount, 2.0);
            for (std::uint32_t k = 0; k < 4; ++k)
                curtain->SetContourPoint(k, TVector2D(k, 0.5 * k));
            made = curtain.get();
            ASSERT_TRUE(local.AddPrimitive(std::move(curtain)));
        }
        // Taken before the insertion, while c.a and c.b still mean the old corner numbers.
        const TVector3D middle =
            0.5 * (made->GetWorldVertex(c.a) + made->GetWorldVertex(c.b));
        std::uint32_t corner = 0;
        const TContouredObjectCloner cloner = InsertContourPoint(
            *made, TVertexName("S", 3 * c.a), TVertexName("S", 3 * c.b), local, corner,
            RayThroughEdge(*made, c.a, c.b, 0.5));
        EXPECT_EQ(cloner.GetOldCount(), 4u) << c.what;
        EXPECT_EQ(corner, c.corner) << c.what;
        TPrimitive* fresh = local.FindPrimitive("S");
        // The new corner lies in the middle of the picked edge.
        EXPECT_NEAR((fresh->GetWorldVertex(corner) - middle).Length(), 0.0, 1e-9)
            << c.what;
        EXPECT_EQ(fresh->GetVertexCount(), 10u) << c.what;
    }
}

// Every corner of both ends pinned, the far end's (n + k and above) among
// them: after the insertion each pin names the corner that stands where its
// corner stood.
TEST_F(Contours, InsertingKeepsEveryPinOnItsCorner) {
    struct Case {
        const char* what;
        bool sweep;
        std::uint32_t a, b;  // corners; 4 contour points
    };
    const Case cases[] = {
        {"sweep, first end", true, 1, 2},
        {"sweep, other end", true, 6, 5},
        {"sweep, closing edge at the first end", true, 3, 0},
        {"sweep, closing edge at the other end", true, 4, 7},
        {"curtain, bottom", false, 1, 2},
        {"curtain, top", false, 5, 6},
        {"curtain, first edge of the top", false, 4, 5},
    };
    // The cases share the fixture's scene, so the running number keeps their primitive names
    // apart.
    std::uint32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case its own primitive; the pins of the earlier ones stay.
        const std::string name = "S" + std::to_string(index++);
        TPrimitive* made = c.sweep
                               ? static_cast<TPrimitive*>(AddSweep(name.c_str(), 4))
                               : static_cast<TPrimitive*>(AddCurtain(name.c_str(), 4));
        std::vector<TVector3D> stood;
        // Four contour points at two ends make 8 corners. Their positions are stored under the old
        // numbers, to be compared with wherever the pins point afterwards.
        for (std::uint32_t v = 0; v < 8; ++v) {
            stood.push_back(made->GetWorldVertex(v));
            AddPointPin(name.c_str(), v, v, 0);  // the pin's x tells its first corner
        }
        std::uint32_t corner = 0;
        InsertContourPoint(*made, TVertexName(name.c_str(), 3 * c.a),
                           TVertexName(name.c_str(), 3 * c.b), scene, corner,
                           RayThroughEdge(*made, c.a, c.b, 0.25));
        TPrimitive* fresh = scene.FindPrimitive(name.c_str());
        ASSERT_NE(fresh, nullptr);
        ASSERT_EQ(fresh->GetVertexCount(), 10u);
        std::uint32_t pins = 0;
        for (std::uint32_t i = 0; i < scene.ConstraintCount(); ++i) {
            auto* pin = dynamic_cast<TSymbolicPointConstraint*>(scene.GetConstraint(i));
            ASSERT_NE(pin, nullptr);
            // Pins of earlier cases are still in the scene and would be measured against the wrong
            // primitive, so the name decides which ones count.
            if (!(pin->GetVertex().GetPrimitiveName() == TRefString(name.c_str())))
                continue;
            ++pins;
            TVector2D at;
            pin->GetImagePosition(at);
            const auto was = static_cast<std::uint32_t>(at.x);
            const std::uint32_t now = pin->GetVertex().GetCornerNumber();
            // No old corner stood where the new one is, so a pin on it was renumbered wrongly.
            // When points 1 and 2 are split at the first end, the pin of corner 6, the far end of
            // point 2, has to move to 5 + 3 = 8.
            EXPECT_NE(now, corner) << "pin of corner " << was;
            EXPECT_LT((fresh->GetWorldVertex(now) - stood[was]).Length(), 1e-9)
                << "pin of corner " << was << " now on " << now;
        }
        // An insertion may move pins but must not drop a point pin, so the 8 set above are counted
        // again.
        EXPECT_EQ(pins, 8u);
    }
}

TEST_F(Contours, PoseTiesAndReadersAreCarriedOver) {
    TTranslationSweepPrimitive* sweep = AddSweep("Sweep", 4);
    sweep->GetStateObject()->SetValue(TPrimitive::kX0, 3.0);
    // A box stacked on the sweep, turning with it.
    scene.SetSelectedPrimitive(sweep);
    TVector3D centre, size;
    auto box = std::make_unique<TCubePrimitive>(TRefString("Top"));
    TCubePrimitive* top = box.get();
    PlaceStackedPrimitive(std::move(box), scene, true, false, centre, size);
    const double height = top->GetParameterValue(TPrimitive::kZ0);
    std::uint32_t alphaOutput = 0;
    TPort* alphaPort = nullptr;
    sweep->GetParameterBinding(TPrimitive::kAlpha, alphaOutput, alphaPort);
    // Stacking with align set ties the sweep's alpha to the scene's globals. Without that tie the
    // comparison after the removal would show nothing about carried bindings.
    ASSERT_EQ(alphaPort, &scene.GetGlobals());

    RemoveContourPoint(*sweep, TVertexName("Sweep", 0), scene);
    TPrimitive* fresh = scene.FindPrimitive("Sweep");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetStateObject()->GetValue(TPrimitive::kX0), 3.0);
    std::uint32_t output = 0;
    TPort* port = nullptr;
    fresh->GetParameterBinding(TPrimitive::kAlpha, output, port);
    EXPECT_EQ(port, alphaPort);
    // A port can have several outputs, so the same port with another output would still be a wrong
    // tie.
    EXPECT_EQ(output, alphaOutput);
    // The stacked box keeps its height, no longer read from the old sweep.
    EXPECT_DOUBLE_EQ(top->GetParameterValue(TPrimitive::kZ0), height);
    ExpectReopensIdentical();
}

// Removing corner 1 turns the pinned corner 3 into corner 2. The image's world object must then
// show the flag on vertex 2, with the pin's own image point (0.25, 0.75) as its position.
TEST_F(Contours, PinnedCornersOfTheNewPrimitiveFollowThePins) {
    auto image = std::make_unique<TWorldImage>(TRefString("front.jpg"));
    TWorldImage* photo = image.get();
    photo->GetCamera().SetEye(TVector3D(0, 0, 30));
    ASSERT_TRUE(scene.AddImage(std::move(image)));
    scene.SetCurrentImage(photo);
    TFlatPolygonPrimitive* polygon = AddPolygon("Poly", 4);
    scene.UpdateWorldObjects(false);
    AddPointPin("Poly", 3, 0.25, 0.75);
    RemoveContourPoint(*polygon, TVertexName("Poly", 3), scene);  // corner 1
    TWorldObject* object = photo->FindWorldObject("Poly");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->TestVertexFlags(2, TWorldObject::kPinnedVertex));
    EXPECT_EQ(object->GetVertexImagePoint(2), TVector2D(0.25, 0.75));
}

}  // namespace

namespace {

// The scene holds a Poly of 4 points, while the namesake has 5 and was never added. Matching by
// name alone would edit the wrong primitive, so the edit has to compare the objects themselves.
TEST_F(Contours, APrimitiveTheSceneDoesNotHoldIsLeftAlone) {
    AddPolygon("Poly", 4);
    TFlatPolygonPrimitive namesake("Poly", 5, true);
    std::uint32_t corner = 99;
    EXPECT_EQ(RemoveContourPoint(namesake, TVertexName("Poly", 0), scene).GetOldCount(),
              0u);
    EXPECT_EQ(InsertContourPoint(namesake, TVertexName("Poly", 0), TVertexName("Poly", 3),
                                 scene, corner, TLine3D())
                  .GetOldCount(),
              0u);
    // A corner the primitive does not have is refused as well.
    TPrimitive* held = scene.FindPrimitive("Poly");
    EXPECT_EQ(RemoveContourPoint(*held, TVertexName("Poly", 3 * 4), scene).GetOldCount(),
              0u);
    // The 99 set before the call is still there, so a refused insertion leaves the caller's corner
    // untouched.
    EXPECT_EQ(corner, 99u);
    EXPECT_EQ(scene.FindPrimitive("Poly"), held);
    EXPECT_FALSE(CanRemoveContourPoint(*held, TVertexName("Poly", 3 * 4)));
    EXPECT_TRUE(CanRemoveContourPoint(*held, TVertexName("Poly", 3 * 3)));
    // Not one notification of any kind was sent, since each of the calls above was refused before
    // it changed the scene.
    EXPECT_TRUE(handler.counts.empty());
}

}  // namespace
