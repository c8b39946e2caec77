// Snapping over a box seen from a known camera: the projection against the
// numpy reference, the strict tolerances and their order (pins, corners,
// edges), the selection and solo rules, the glue latch, glue ends behind the
// camera, the snap position on an edge, the contour pointer shapes, and
// pointers that cannot be mapped into the photograph.
#include "app/interaction/snapping.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "app/interaction/snapfixture_test.h"
#include "model/growarray.h"
#include "model/primitives/flatpolygon.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicpins.h"

namespace {

using snaptest::SnapTest;

constexpr double kPi = 3.14159265358979323846;

class Snapping : public SnapTest {
  public:
    // Snaps with the pointer where the photograph pixel |ip| is seen.
    eSnapKind SnapAt(const TVector2D& ip) {
        Snap(state, scene, ViewPoint(ip));
        return state.SnapKind();
    }
    TVertexName FirstVertex() const {
        TVertexName v;
        state.GetFirstVertex(v);
        return v;
    }
    // Presses the button with the glue key down: the latch closes.
    void Latch() {
        state.SetButtonDown(true);
        state.SetFlags(false, false, true);
    }

    TSnapState state;
};

TEST_F(Snapping, TheBoxIsSeenWhereTheReferenceProjectsIt) {
    for (const char* name : {"exact", "oblique"}) {
        SCOPED_TRACE(name);
        TWorldScene fresh;
        scene.TakeOver(fresh);  // empties the scene
        scene.SetEditLocked(0);
        const snaptest::sSnapCase& c = UseCase(name);
        TCubePrimitive* box = AddCaseBox("Box", c);
        TWorldObject* object = ObjectOf(*box);
        ASSERT_NE(object, nullptr);
        TGrowArray<std::uint32_t> seen;
        object->CollectOutlineVertices(seen);
        ASSERT_GE(seen.GetCount(), 4u);
        for (std::uint32_t i = 0; i < seen.GetCount(); ++i) {
            const std::uint32_t v = seen[i];
            EXPECT_NEAR((box->GetWorldVertex(v) - c.corners[v]).Length(), 0, 1e-12);
            const TVector2D pixel = object->GetVertexImagePoint(v);
            EXPECT_NEAR(pixel.x, c.cornerPixels[v].x, 1e-9) << "corner " << v;
            EXPECT_NEAR(pixel.y, c.cornerPixels[v].y, 1e-9) << "corner " << v;
        }
    }
}

// The exact case: corner 1 of "Box" at (160, 96); the left top edge of
// "Post" runs along x = 184 far from its corners; k = 2, so corners snap
// within 20 photograph pixels and edges within 10.
class ExactSnapping : public Snapping {
  public:
    void SetUp() override {
        Snapping::SetUp();
        const snaptest::sSnapCase& c = UseCase("exact");
        box = AddCaseBox("Box", c);
        post = AddBox("Post", 2.75, 0, -8, 2, 6, 8);
        scene.SetSelectedPrimitive(box);
        ASSERT_EQ(SnapScale(scene), 2.0);
        ASSERT_EQ(CornerPixel(*box, 1), TVector2D(160, 96));
    }
    TCubePrimitive* box = nullptr;
    TCubePrimitive* post = nullptr;
};

TEST_F(ExactSnapping, ACornerExactlyTenKAwayNeitherSnapsNorLetsTheEdgeSnap) {
    const double eps = std::ldexp(1.0, -16);
    EXPECT_EQ(SnapAt(TVector2D(180 - eps, 96)), kSnapCorner);
    EXPECT_EQ(state.GetImagePoint(), TVector2D(180 - eps, 96));
    EXPECT_EQ(FirstVertex(), TVertexName("Box", 3));
    EXPECT_EQ(state.GetPrimitiveName(), TRefString("Box"));

    EXPECT_EQ(SnapAt(TVector2D(180, 96)), kSnapNothing);
    EXPECT_EQ(state.GetImagePoint(), TVector2D(180, 96));

    // Half a pixel further the corner is out of reach and Post's edge, 3.5
    // pixels away, snaps.
    EXPECT_EQ(SnapAt(TVector2D(180.5, 96)), kSnapEdge);
    TVertexName a, b;
    state.GetVertices(a, b);
    EXPECT_EQ(a.GetPrimitiveName(), TRefString("Post"));
    EXPECT_EQ(state.GetPrimitiveName(), TRefString("Post"));
    TVector2D position;
    state.GetSnapPosition(position);
    EXPECT_NEAR(position.x, 92, 1e-9);  // on x = 184 in the photograph
    EXPECT_NEAR(position.y, 48, 1e-9);
}

TEST_F(ExactSnapping, AnEdgeIsNotFoundWhereItsFootFallsOnAnEnd) {
    TVertexName a, b;
    // The foot on the top edge from corner 1 to corner 2 is corner 1 itself.
    EXPECT_EQ(scene.FindNearestEdgeOf(TVector2D(160, 90), a, b, *box),
              TWorldScene::kNothingNear);
    EXPECT_EQ(scene.FindNearestEdgeOf(TVector2D(96, 90), a, b, *box),
              TWorldScene::kNothingNear);
    EXPECT_NEAR(scene.FindNearestEdgeOf(TVector2D(159, 90), a, b, *box), 6, 1e-12);
}

TEST_F(ExactSnapping, APinOfTheSelectionWithinElevenKBeatsANearerCorner) {
    auto pin = std::make_unique<TSymbolicPointConstraint>(118, 96, TVertexName("Box", 0),
                                                          "front.jpg");
    TSymbolicConstraint* raw = pin.get();
    scene.AddConstraint(std::move(pin));
    // Corner 2 at (96, 96) is 1 pixel away, the pin 21.
    EXPECT_EQ(SnapAt(TVector2D(97, 96)), kSnapPin);
    EXPECT_EQ(state.SnappedObject(), raw);
    EXPECT_EQ(state.GetPrimitiveName(), TRefString("Box"));
    // 22 is no longer within reach.
    raw->SetImagePosition(119, 96);
    EXPECT_EQ(SnapAt(TVector2D(97, 96)), kSnapCorner);
    EXPECT_EQ(FirstVertex(), TVertexName("Box", 6));
    // A pin in another photograph does not count.
    scene.RemoveConstraint(raw);
    scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
        97, 96, TVertexName("Box", 0), "side.jpg"));
    EXPECT_EQ(SnapAt(TVector2D(97, 96)), kSnapCorner);
}

TEST_F(ExactSnapping, SoloKeepsOtherPrimitivesCornersOutUnlessLatched) {
    scene.SetSelectedPrimitive(post);
    // Near Box's corner 2 at (96, 96).
    EXPECT_EQ(SnapAt(TVector2D(97, 97)), kSnapCorner);
    EXPECT_EQ(FirstVertex(), TVertexName("Box", 6));
    state.SetSolo(true);
    EXPECT_EQ(SnapAt(TVector2D(97, 97)), kSnapNothing);
    Latch();
    ASSERT_TRUE(state.IsGlueLatched());
    EXPECT_EQ(SnapAt(TVector2D(97, 97)), kSnapCorner);
    EXPECT_EQ(FirstVertex(), TVertexName("Box", 6));
    // Latched, the selection itself is passed over: Post's edge at x = 184
    // does not snap.
    EXPECT_EQ(SnapAt(TVector2D(181, 150)), kSnapNothing);
}

TEST_F(ExactSnapping, WithTheButtonHeldAndNoLatchOnlyTheImagePointChanges) {
    EXPECT_EQ(SnapAt(TVector2D(97, 97)), kSnapCorner);
    state.SetButtonDown(true);
    state.SetFlags(false, false, false);
    EXPECT_EQ(SnapAt(TVector2D(130, 130)), kSnapCorner);
    EXPECT_EQ(FirstVertex(), TVertexName("Box", 6));
    EXPECT_EQ(state.GetPrimitiveName(), TRefString("Box"));
    EXPECT_EQ(state.GetImagePoint(), TVector2D(130, 130));
}

TEST(SnapLatch, FollowsTheGlueKeyOnlyWhileTheButtonIsDown) {
    struct sStep {
        bool button, glueKey, latched;
    };
    // Up: open. Down with the key: closed; letting the key go keeps it
    // closed; the first step after the release opens it.
    const sStep steps[] = {{false, true, false},  {true, false, false},
                           {true, true, true},    {true, false, true},
                           {false, false, false}, {false, true, false},
                           {true, true, true},    {false, true, false}};
    TSnapState state;
    for (const sStep& s : steps) {
        state.SetButtonDown(s.button);
        state.SetFlags(true, false, s.glueKey);
        EXPECT_EQ(state.IsGlueLatched(), s.latched)
            << "button " << s.button << " key " << s.glueKey;
        EXPECT_EQ(state.IsGlueKey(), s.glueKey);
        EXPECT_TRUE(state.IsCaps());
    }
}

TEST_F(ExactSnapping, GlueEndsBehindTheCameraAreIgnored) {
    // A small box above the eye: behind the camera, which looks down.
    TCubePrimitive* sky = AddBox("Sky", 0.5, 0.5, 9, 0.25, 0.25, 0.25);
    auto glue = std::make_unique<TSymbolicGlueConstraint>(TVertexName("Box", 9),
                                                          TVertexName("Sky", 12));
    TSymbolicConstraint* raw = glue.get();
    scene.AddConstraint(std::move(glue));
    // Sky's corner 4 lands, mirrored, at this pixel.
    const TVector2D mirrored =
        scene.GetCurrentImage()->GetCamera().Project(sky->GetWorldVertex(4));
    ASSERT_TRUE(std::isfinite(mirrored.x) && std::isfinite(mirrored.y));
    SnapAt(mirrored);
    EXPECT_EQ(state.Glue(), nullptr);
    // The end on Box's corner 3 at (96, 160) is in front.
    SnapAt(TVector2D(100, 160));
    EXPECT_EQ(state.Glue(), raw);
    // Only glues of the selection count.
    scene.SetSelectedPrimitive(post);
    SnapAt(TVector2D(100, 160));
    EXPECT_EQ(state.Glue(), nullptr);
}

TEST_F(ExactSnapping, APointerOutsideThePhotographsReachSnapsNothingAndKeepsItsPoint) {
    EXPECT_EQ(SnapAt(TVector2D(97, 97)), kSnapCorner);
    // A view without size.
    scene.GetWorldCamera().SetScreenFromBox(TBox2D(0, 0, 0, 0));
    EXPECT_FALSE(std::isfinite(SnapScale(scene)));
    Snap(state, scene, TVector2D(48, 48));
    EXPECT_EQ(state.SnapKind(), kSnapNothing);
    EXPECT_EQ(state.GetImagePoint(), TVector2D(97, 97));
    // A view looking level, its middle pick line parallel to the
    // photograph's plane.
    scene.GetWorldCamera().SetScreenFromBox(TBox2D(0, 0, 128, 128));
    EXPECT_EQ(SnapAt(TVector2D(97, 97)), kSnapCorner);
    scene.GetWorldCamera().SetAngles(TVector3D(0, kPi / 2, 0));
    TLine3D pick;
    TVector2D ip;
    EXPECT_FALSE(MapViewPointToImage(scene, TVector2D(64, 64), pick, ip));
    Snap(state, scene, TVector2D(64, 64));
    EXPECT_EQ(state.SnapKind(), kSnapNothing);
    EXPECT_EQ(state.GetImagePoint(), TVector2D(97, 97));
    // Without a photograph.
    scene.SetCurrentImage(nullptr);
    Snap(state, scene, TVector2D(10, 10));
    EXPECT_EQ(state.SnapKind(), kSnapNothing);
}

TEST_F(ExactSnapping, ContourShapesOnlyWithAddPointAndWhereTheEditIsAllowed) {
    TFlatPolygonPrimitive* quad = AddPolygon(
        "Quad", {TVector2D(0, 0), TVector2D(2, 0), TVector2D(2, 2), TVector2D(0, 2)},
        -3.75, -3.75);
    TFlatPolygonPrimitive* tri = AddPolygon(
        "Tri", {TVector2D(0, 0), TVector2D(2, 0), TVector2D(0, 2)}, -3.75, 1.75);
    const TVector2D quadCorner = CornerPixel(*quad, 1);
    const TVector2D quadEdge = 0.5 * (CornerPixel(*quad, 1) + CornerPixel(*quad, 2));
    const TVector2D triCorner = CornerPixel(*tri, 1);
    const TVector2D triEdge = 0.5 * (CornerPixel(*tri, 0) + CornerPixel(*tri, 1));
    const TVector2D boxEdge(128, 96);
    struct sCase {
        TPrimitive* selected;
        TVector2D at;
        bool addPoint;
        eSnapKind kind;
        long shape;
    };
    const sCase cases[] = {
        {quad, quadCorner, true, kSnapCorner, 5},
        {quad, quadCorner, false, kSnapCorner, 0},
        {tri, triCorner, true, kSnapCorner, 0},
        {quad, quadEdge, true, kSnapEdge, 4},
        {quad, quadEdge, false, kSnapEdge, 0},
        {tri, triEdge, true, kSnapEdge, 4},
        {box, boxEdge, true, kSnapEdge, 0},
        {box, TVector2D(97, 97), true, kSnapCorner, 0},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.selected->GetName().CharPointer() << " at " << c.at.x << ", "
                     << c.at.y << " add " << c.addPoint);
        scene.SetSelectedPrimitive(c.selected);
        state.SetFlags(false, c.addPoint, false);
        EXPECT_EQ(SnapAt(c.at + TVector2D(0.25, 0.25)), c.kind);
        EXPECT_EQ(SnapPointerShape(state, scene), c.shape);
    }
    // A point pin of the selection announces removal like its corner.
    scene.SetSelectedPrimitive(quad);
    state.SetFlags(false, true, false);
    scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
        quadCorner.x, quadCorner.y, TVertexName("Quad", 3), "front.jpg"));
    EXPECT_EQ(SnapAt(quadCorner), kSnapPin);
    EXPECT_EQ(SnapPointerShape(state, scene), 5);
    // Navigation mode shows the arrow.
    scene.SetEditLocked(1);
    EXPECT_EQ(SnapPointerShape(state, scene), 0);
}

TEST_F(Snapping, TheEdgeSnapPositionIsThePerpendicularFootInTheView) {
    const snaptest::sSnapCase& c = UseCase("oblique");
    TCubePrimitive* box = AddCaseBox("Box", c);
    scene.SetSelectedPrimitive(box);
    Snap(state, scene, c.pointer);
    ASSERT_EQ(state.SnapKind(), kSnapEdge);
    TVertexName a, b;
    state.GetVertices(a, b);
    const std::uint32_t low = std::min(a.GetVertexNumber(), b.GetVertexNumber());
    const std::uint32_t high = std::max(a.GetVertexNumber(), b.GetVertexNumber());
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 3u);
    TVector2D position;
    state.GetSnapPosition(position);
    EXPECT_NEAR(position.x, c.foot.x, 1e-9);
    EXPECT_NEAR(position.y, c.foot.y, 1e-9);
}

TEST_F(Snapping, FindEdgeEndsMatchesEitherOrderAndLeavesTheOutputsWithoutAMatch) {
    const snaptest::sSnapCase& c = UseCase("exact");
    TCubePrimitive* box = AddCaseBox("Box", c);
    const TWorldObject& object = *ObjectOf(*box);
    TVector2D a, b;
    ASSERT_TRUE(FindEdgeEnds(object, 1, 2, a, b));
    EXPECT_EQ(std::min(a.x, b.x), 96);
    EXPECT_EQ(std::max(a.x, b.x), 160);
    EXPECT_EQ(a.y, 96);
    TVector2D c1, c2;
    ASSERT_TRUE(FindEdgeEnds(object, 2, 1, c1, c2));
    EXPECT_EQ(c1 + c2, a + b);
    TVector2D untouchedA(-1, -1), untouchedB(-2, -2);
    EXPECT_FALSE(FindEdgeEnds(object, 0, 2, untouchedA, untouchedB));  // a diagonal
    EXPECT_EQ(untouchedA, TVector2D(-1, -1));
    EXPECT_EQ(untouchedB, TVector2D(-2, -2));
}

}  // namespace
