// The edit interactor over the box scene of the snapping tests: selecting,
// the four snap kinds with and without add point, the outline pins of round
// primitives, contour edits that rebuild the primitive under the
// interactor, the glue table on release, and pointers that cannot be mapped.
#include "app/interaction/interactor.h"

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/interaction/snapfixture_test.h"
#include "app/interaction/snapping.h"
#include "model/primitives/flatpolygon.h"
#include "model/primitives/quadricprimitives.h"
#include "model/trace.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicpins.h"

namespace {

using snaptest::SnapTest;

// Global because the trace sink is a plain function, which cannot reach the fixture.
std::string gTrace;
void RecordTrace(const char* text) {
    gTrace += text;
}

// Drives the interactor as a view would: Hover lets the snapping find a target, Press and DragTo
// pass the pointer on, and the tests call PointerUp themselves. The scene holds two boxes, a
// square and a triangle, and the box named "Box" starts out selected.
class EditInteractor : public SnapTest {
  public:
    void SetUp() override {
        SnapTest::SetUp();
        const snaptest::sSnapCase& c = UseCase("exact");
        box = AddCaseBox("Box", c);
        post = AddBox("Post", 2.75, 0, -8, 2, 6, 8);
        quad = AddPolygon(
            "Quad", {TVector2D(0, 0), TVector2D(2, 0), TVector2D(2, 2), TVector2D(0, 2)},
            -3.75, -3.75);
        tri = AddPolygon("Tri", {TVector2D(0, 0), TVector2D(2, 0), TVector2D(0, 2)},
                         -3.75, 1.75);
        scene.SetSelectedPrimitive(box);
        // Emptied once the scene stands, so that the tests compare only what their own presses
        // trace.
        gTrace.clear();
        previousSink = SetTraceSink(RecordTrace);
    }
    void TearDown() override {
        // The sink is process wide, so the earlier one goes back before the next test runs.
        SetTraceSink(previousSink);
        SnapTest::TearDown();
    }

    // The pointer moves (button up) to where photograph pixel |ip| is seen.
    eSnapKind Hover(const TVector2D& ip) {
        // Snapping here runs with the button up, which is how a target is found before a press.
        state.SetButtonDown(false);
        state.SetFlags(false, addPoint, glueKey);
        Snap(state, scene, ViewPoint(ip));
        return state.SnapKind();
    }
    // The button goes down there.
    void Press(const TVector2D& ip) {
        // No snapping runs here: the press acts on what the last Hover found, or on a target that
        // the test put into the state by hand.
        state.SetButtonDown(true);
        state.SetFlags(false, addPoint, glueKey);
        EXPECT_TRUE(edit.PointerDown(ViewPoint(ip)));
    }
    // A drag to |ip| with the button held.
    void DragTo(const TVector2D& ip) {
        state.SetFlags(false, addPoint, glueKey);
        // Snapping has to come before PointerMoved, which takes the image point from the state and
        // not from its argument.
        Snap(state, scene, ViewPoint(ip));
        EXPECT_TRUE(edit.PointerMoved(ViewPoint(ip)));
    }
    // The whole scene as text, for comparing it before and after a press.
    std::string SceneText() { return creationtest::WriteToText(scene); }

    TTraceSink previousSink = nullptr;
    TSnapState state;
    // Declared after |state|, whose address it keeps, so that it is destroyed first.
    TEditInteractor edit{&scene, &state};
    bool addPoint = false;
    bool glueKey = false;
    TCubePrimitive* box = nullptr;
    TCubePrimitive* post = nullptr;
    TFlatPolygonPrimitive* quad = nullptr;
    TFlatPolygonPrimitive* tri = nullptr;
};

TEST_F(EditInteractor, StartsEmpty) {
    EXPECT_EQ(edit.GetPin(), nullptr);
    EXPECT_FALSE(edit.IsCreated());
    EXPECT_EQ(edit.GetResultPin(), nullptr);
    // Zero is also a real corner number; it is the empty primitive name that says no corner is
    // dragged.
    EXPECT_EQ(edit.GetCorner(), 0u);
    EXPECT_TRUE(edit.GetPrimitiveName().IsEmpty());
    EXPECT_EQ(edit.GetDraggedObject(), nullptr);
}

TEST_F(EditInteractor, APressOnEmptySpaceDeselectsUnlessSolo) {
    // Solo comes first because it keeps the selection: the second round then still starts with the
    // box selected and can show that it is dropped.
    for (bool solo : {true, false}) {
        state.SetSolo(solo);
        ASSERT_EQ(Hover(TVector2D(252, 252)), kSnapNothing);
        ASSERT_TRUE(state.GetPrimitiveName().IsEmpty());
        const std::string before = SceneText();
        Press(TVector2D(252, 252));
        EXPECT_EQ(scene.GetSelectedPrimitive(), solo ? box : nullptr) << "solo " << solo;
        // Compares where the word first stands in the two texts; two texts without it agree as
        // well.
        EXPECT_EQ(SceneText().find("select"), before.find("select"));
        EXPECT_EQ(scene.ConstraintCount(), 0u);
    }
    // Neither round reached the snap cases, which are what saves an undo state.
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 0u);
}

TEST_F(EditInteractor, APressOnAnotherPrimitiveOnlySelectsIt) {
    ASSERT_EQ(Hover(TVector2D(181, 150)), kSnapEdge);
    // The target belongs to the post while the box is selected, so the press stops at the
    // selection and a second one would be needed to place a pin.
    ASSERT_EQ(state.GetPrimitiveName(), TRefString("Post"));
    Press(TVector2D(181, 150));
    EXPECT_EQ(scene.GetSelectedPrimitive(), post);
    EXPECT_EQ(scene.ConstraintCount(), 0u);
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 0u);
    EXPECT_EQ(edit.GetPin(), nullptr);
    EXPECT_EQ(state.SnapKind(), kSnapEdge);  // not cleared: nothing was done
}

TEST_F(EditInteractor, ACornerGetsAPointPinThatFollowsTheDragAndStays) {
    ASSERT_EQ(Hover(TVector2D(97, 97)), kSnapCorner);
    Press(TVector2D(97, 97));
    ASSERT_EQ(scene.ConstraintCount(), 1u);
    auto* pin = dynamic_cast<TSymbolicPointConstraint*>(scene.GetConstraint(0));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(edit.GetPin(), pin);
    EXPECT_TRUE(edit.IsCreated());
    // Vertex 6 is corner 2, at three vertex numbers per corner; the corner checks below use 2.
    EXPECT_EQ(pin->GetVertex(), TVertexName("Box", 6));
    EXPECT_EQ(pin->GetImageName(), TRefString("front.jpg"));
    TVector2D position;
    EXPECT_EQ(pin->GetImagePosition(position), TVector2D(97, 97));
    EXPECT_EQ(edit.GetPrimitiveName(), TRefString("Box"));
    EXPECT_EQ(edit.GetCorner(), 2u);
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 1u);
    // The press clears the snap target once it has used it.
    EXPECT_EQ(state.SnapKind(), kSnapNothing);
    EXPECT_EQ(gTrace, "Selected prim: Box\n");
    EXPECT_GE(handler.Count(TWorldScene::kNotifyTexturesChanged), 1);
    TWorldObject* object = ObjectOf(*box);
    EXPECT_EQ(edit.GetDraggedObject(), object);
    // The mark that the interactor sets on a dragged corner is read back here as the pinned flag.
    EXPECT_TRUE(object->TestVertexFlags(2, TWorldObject::kPinnedVertex));
    EXPECT_EQ(object->GetVertexImagePoint(2), TVector2D(97, 97));

    // The pin follows the pointer itself, not a snap target.
    DragTo(TVector2D(130, 131));
    // The pointer is followed in both the pin and the world object, which PointerMoved updates
    // together.
    EXPECT_EQ(pin->GetImagePosition(position), TVector2D(130, 131));
    EXPECT_EQ(object->GetVertexImagePoint(2), TVector2D(130, 131));

    EXPECT_TRUE(edit.PointerUp(ViewPoint(TVector2D(130, 131))));
    // Without the glue key the release keeps the pin, hands it on as the result and lets go of it.
    EXPECT_EQ(edit.GetResultPin(), pin);
    EXPECT_EQ(edit.GetPin(), nullptr);
    EXPECT_FALSE(state.IsButtonDown());
    EXPECT_EQ(scene.ConstraintCount(), 1u);
}

TEST_F(EditInteractor, AnExistingPinIsGrabbedAndItsCornerMoved) {
    // The pin lies at 158 and the press comes at 159. The gap of one pixel each way is within
    // reach of the snapping, yet shows whether the pin has moved to the pointer.
    auto made = std::make_unique<TSymbolicPointConstraint>(
        158, 158, TVertexName("Box", 0), "front.jpg");
    TSymbolicConstraint* pin = made.get();
    scene.AddConstraint(std::move(made));
    ASSERT_EQ(Hover(TVector2D(159, 159)), kSnapPin);
    Press(TVector2D(159, 159));
    EXPECT_EQ(edit.GetPin(), pin);
    // This is what spares a grabbed pin from removal when it is released in glue mode.
    EXPECT_FALSE(edit.IsCreated());
    EXPECT_EQ(edit.GetCorner(), 0u);
    EXPECT_EQ(scene.ConstraintCount(), 1u);
    // PointerDown's own PointerMoved puts the pin at the image point.
    TVector2D position;
    EXPECT_EQ(pin->GetImagePosition(position), TVector2D(159, 159));
    EXPECT_EQ(ObjectOf(*box)->GetVertexImagePoint(0), TVector2D(159, 159));
    EXPECT_EQ(gTrace, "Selected prim: Box\n");
}

TEST_F(EditInteractor, AnEdgeGetsALinePinAndRoundPrimitivesOutlinePins) {
    ASSERT_EQ(Hover(TVector2D(128, 97)), kSnapEdge);
    Press(TVector2D(128, 97));
    ASSERT_EQ(scene.ConstraintCount(), 1u);
    auto* line = dynamic_cast<TSymbolicLineConstraint*>(scene.GetConstraint(0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(edit.GetPin(), line);
    EXPECT_TRUE(edit.IsCreated());
    const std::uint32_t a = line->GetFirstVertex().GetVertexNumber();
    const std::uint32_t b = line->GetSecondVertex().GetVertexNumber();
    // The order of the two ends is left open, so the smaller and the larger are compared: vertices
    // 3 and 6 are corners 1 and 2.
    EXPECT_EQ(std::min(a, b), 3u);
    EXPECT_EQ(std::max(a, b), 6u);
    TVector2D position;
    EXPECT_EQ(line->GetImagePosition(position), TVector2D(128, 97));
    EXPECT_EQ(gTrace, "Selected prim: Box\n");

    // Round primitives: the snap state names the outline edge directly.
    ASSERT_TRUE(
        scene.AddPrimitive(std::make_unique<TSpherePrimitive>(TRefString("Ball"))));
    ASSERT_TRUE(
        scene.AddPrimitive(std::make_unique<TCylinderPrimitive>(TRefString("Can"))));
    struct sCase {
        const char* name;
        std::uint32_t corner;
        std::uint32_t expected;
    };
    // A cylinder's corner numbers carry its part above 65536.
    const sCase cases[] = {{"Ball", 3 * 17, 0},
                           {"Can", 3 * (2 * 65536 + 4), 14},
                           {"Can", 3 * (1 * 65536 + 9), 7},
                           {"Can", 3 * 5, 0}};
    // Each row traces the vertex number back to a part. For 3 * (2 * 65536 + 4) the corner is
    // 131076, the part 2 and the reference 7 * 2 = 14. Corner 5 lies in part 0 and gives 0, as the
    // sphere does for any edge.
    for (const sCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.corner);
        TPrimitive* round = scene.FindPrimitive(c.name);
        scene.SetSelectedPrimitive(round);
        state.SetEdge(TVertexName(c.name, c.corner), TVertexName(c.name, c.corner + 3),
                      TVector2D(50, 50));
        // PointerDown compares this name with the selection. Without it the press would not count
        // as one on the round primitive and would place no pin.
        state.SetPrimitiveName(round->GetName());
        state.SetImagePoint(TVector2D(100, 102));
        // The pins of earlier rounds stay in the scene, so the new one is found at the old count.
        const std::uint32_t before = scene.ConstraintCount();
        Press(TVector2D(100, 102));
        ASSERT_EQ(scene.ConstraintCount(), before + 1);
        auto* outline =
            dynamic_cast<TSymbolicEllipsoidConstraint*>(scene.GetConstraint(before));
        ASSERT_NE(outline, nullptr);
        EXPECT_EQ(outline->GetReference(), TVertexName(c.name, c.expected));
        EXPECT_EQ(outline->GetImagePosition(position), TVector2D(100, 102));
        EXPECT_EQ(edit.GetPin(), outline);
        // The release drops the held pin, so that the next round starts with none.
        edit.PointerUp(TVector2D(50, 51));
    }
}

TEST_F(EditInteractor, AddPointOnATrianglesCornerOnlySavesAnUndoStateAndClearsTheSnap) {
    scene.SetSelectedPrimitive(tri);
    addPoint = true;
    const TVector2D corner = CornerPixel(*tri, 1) + TVector2D(0.5, 0.5);
    ASSERT_EQ(Hover(corner), kSnapCorner);
    const std::string before = SceneText();
    Press(corner);
    // The undo state is saved before the interactor asks whether the corner may go, so it is there
    // although the removal is refused.
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 1u);
    EXPECT_EQ(SceneText(), before);
    // The same pointer as before shows that the triangle was not rebuilt.
    EXPECT_EQ(scene.FindPrimitive("Tri"), tri);
    EXPECT_EQ(tri->GetContourPointCount(), 3u);
    EXPECT_EQ(scene.ConstraintCount(), 0u);
    EXPECT_EQ(edit.GetPin(), nullptr);
    EXPECT_EQ(state.SnapKind(), kSnapNothing);
    // The notification follows the check, so a refused removal sends none.
    EXPECT_EQ(handler.Count(TWorldScene::kNotifyPlacingPrimitive), 0);
}

TEST_F(EditInteractor, AddPointOnAQuadsCornerRemovesIt) {
    scene.SetSelectedPrimitive(quad);
    addPoint = true;
    const TVector2D corner = CornerPixel(*quad, 1) + TVector2D(0.5, 0.5);
    ASSERT_EQ(Hover(corner), kSnapCorner);
    Press(corner);
    // Looked up again by name, since the removal rebuilds the primitive; |quad| is not used after
    // the press.
    auto* rebuilt = dynamic_cast<TFlatPolygonPrimitive*>(scene.FindPrimitive("Quad"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetContourPointCount(), 3u);
    EXPECT_EQ(scene.GetSelectedPrimitive(), rebuilt);
    // Removing a corner leaves no pin behind, unlike inserting one.
    EXPECT_EQ(scene.ConstraintCount(), 0u);
    EXPECT_EQ(handler.Count(TWorldScene::kNotifyPlacingPrimitive), 1);
}

TEST_F(EditInteractor, AddPointOnAPointPinRemovesItsCornerAndForgetsThePin) {
    scene.SetSelectedPrimitive(quad);
    const TVector2D corner = CornerPixel(*quad, 2);
    // Vertex 6 is corner 2, the corner whose pixel was taken above, so pin and corner coincide.
    scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
        corner.x, corner.y, TVertexName("Quad", 6), "front.jpg"));
    addPoint = true;
    // Where a pin and a corner lie at the same place, the pin is the target.
    ASSERT_EQ(Hover(corner), kSnapPin);
    Press(corner);
    // The pin went with its corner; the interactor holds nothing of it.
    EXPECT_EQ(edit.GetPin(), nullptr);
    EXPECT_EQ(scene.ConstraintCount(), 0u);
    auto* rebuilt = dynamic_cast<TFlatPolygonPrimitive*>(scene.FindPrimitive("Quad"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetContourPointCount(), 3u);
    EXPECT_TRUE(edit.PointerUp(ViewPoint(corner)));
    // With no pin held, the release has nothing to hand on and must not bring back the removed
    // one.
    EXPECT_EQ(edit.GetResultPin(), nullptr);
}

TEST_F(EditInteractor, InsertionOnAQuadsEdgePinsTheNewCornerAtThePointer) {
    scene.SetSelectedPrimitive(quad);
    addPoint = true;
    // The middle of the edge, half a pixel off in each direction: well away from both corners, so
    // that the edge is what gets hit.
    const TVector2D middle =
        0.5 * (CornerPixel(*quad, 1) + CornerPixel(*quad, 2)) + TVector2D(0.5, 0.5);
    ASSERT_EQ(Hover(middle), kSnapEdge);
    Press(middle);
    auto* rebuilt = dynamic_cast<TFlatPolygonPrimitive*>(scene.FindPrimitive("Quad"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetContourPointCount(), 5u);
    EXPECT_EQ(scene.GetSelectedPrimitive(), rebuilt);
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 1u);
    // Once for the insertion; placing the pin sends no further one.
    EXPECT_EQ(handler.Count(TWorldScene::kNotifyPlacingPrimitive), 1);
    ASSERT_EQ(scene.ConstraintCount(), 1u);
    auto* pin = dynamic_cast<TSymbolicPointConstraint*>(scene.GetConstraint(0));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(edit.GetPin(), pin);
    EXPECT_TRUE(edit.IsCreated());
    // The pin names the first vertex of its corner, here 3 * 2 = 6.
    EXPECT_EQ(pin->GetVertex(), TVertexName("Quad", 3 * edit.GetCorner()));
    EXPECT_EQ(edit.GetCorner(), 2u);  // between corners 1 and 2
    TVector2D position;
    EXPECT_EQ(pin->GetImagePosition(position), middle);
    TWorldObject* object = ObjectOf(*rebuilt);
    ASSERT_NE(object, nullptr);
    // The object belongs to the rebuilt primitive and is found through the name, which the
    // insertion keeps.
    EXPECT_EQ(edit.GetDraggedObject(), object);
    EXPECT_EQ(object->GetVertexImagePoint(edit.GetCorner()), middle);
    EXPECT_TRUE(object->TestVertexFlags(edit.GetCorner(), TWorldObject::kPinnedVertex));
    EXPECT_EQ(gTrace, "Selected prim: Quad\n");

    DragTo(middle + TVector2D(3, 1));
    // The drag goes on with the new pin, although the primitive was replaced during the press.
    EXPECT_EQ(pin->GetImagePosition(position), middle + TVector2D(3, 1));
    EXPECT_TRUE(edit.PointerUp(ViewPoint(middle)));
    EXPECT_EQ(edit.GetResultPin(), pin);
}

// Releasing a handle made in glue mode on the snap target.
TEST_F(EditInteractor, TheGlueTableOnRelease) {
    enum eHeld { kPointHandle, kLineHandle };
    enum eTarget { kCorner, kEdge, kNothing, kPin };
    struct sRow {
        eHeld held;
        eTarget target;
        int glueKind;  // -1: no glue
        // The corners in the glue's own order, which is also checked.
        std::vector<TVertexName> corners;
    };
    const TVertexName c("Box", 6), a("Post", 0), b("Post", 3);
    // The line handle's two corners, in the pin's order.
    const TVertexName l1("?", 1), l2("?", 2);
    // Kind 0 joins two corners, 1 a corner and an edge, 2 two edges. Kind 1 turns up twice, for a
    // point on an edge and for a line on a corner, and in both the single corner comes first.
    const sRow rows[] = {
        {kPointHandle, kEdge, 1, {c, a, b}}, {kLineHandle, kEdge, 2, {l1, l2, a, b}},
        {kPointHandle, kCorner, 0, {c, a}},  {kLineHandle, kCorner, 1, {a, l1, l2}},
        {kPointHandle, kNothing, -1, {}},    {kLineHandle, kNothing, -1, {}},
        {kPointHandle, kPin, -1, {}},        {kLineHandle, kPin, -1, {}},
    };
    // Serves only as a snap target and is never added to the scene.
    TSymbolicPointConstraint other(1, 1, TVertexName("Post", 0), "front.jpg");
    for (const sRow& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "held " << row.held << " target " << row.target);
        scene.SetSelectedPrimitive(box);
        // The glue of the row before has to go, since each row expects to find one constraint
        // after its press.
        while (scene.ConstraintCount() > 0)
            scene.RemoveConstraint(scene.GetConstraint(0));
        // Reset so that the single notification expected below belongs to this row.
        handler.counts.clear();
        glueKey = true;
        const TVector2D at =
            row.held == kPointHandle ? TVector2D(97, 97) : TVector2D(128, 97);
        ASSERT_EQ(Hover(at), row.held == kPointHandle ? kSnapCorner : kSnapEdge);
        Press(at);
        // The press with the glue key is what latches glue mode; PointerUp asks for the latch and
        // not for the key.
        ASSERT_TRUE(state.IsGlueLatched());
        ASSERT_NE(edit.GetPin(), nullptr);
        ASSERT_EQ(scene.ConstraintCount(), 1u);
        std::vector<TVertexName> expected = row.corners;
        if (row.held == kLineHandle) {
            auto* line = dynamic_cast<TSymbolicLineConstraint*>(edit.GetPin());
            ASSERT_NE(line, nullptr);
            // Puts the handle's real corners in place of l1 and l2. They are read now because the
            // release removes the pin.
            for (TVertexName& v : expected) {
                if (v == l1) v = line->GetFirstVertex();
                if (v == l2) v = line->GetSecondVertex();
            }
        }
        // The target is set by hand, after the press has cleared its own, so that each pairing is
        // reached without a drag.
        switch (row.target) {
            case kCorner:
                state.SetCorner(a);
                break;
            case kEdge:
                state.SetEdge(a, b, TVector2D(0, 0));
                break;
            case kNothing:
                state.Clear();
                break;
            case kPin:
                state.SetPin(&other);
                break;
        }
        EXPECT_TRUE(edit.PointerUp(ViewPoint(at)));
        EXPECT_EQ(edit.GetPin(), nullptr);
        EXPECT_FALSE(state.IsButtonDown());
        // The handle is gone and its corner unmarked.
        EXPECT_EQ(handler.Count(TWorldScene::kNotifyPlacingPrimitive), 1);
        // Corner 2 is the one the point handle had marked. A line handle marks no corner, so for
        // those rows it was never set.
        EXPECT_FALSE(ObjectOf(*box)->TestVertexFlags(2, TWorldObject::kPinnedVertex));
        // Nothing to glue to: the handle is removed all the same, and no result is left.
        if (row.glueKind < 0) {
            EXPECT_EQ(scene.ConstraintCount(), 0u);
            EXPECT_EQ(edit.GetResultPin(), nullptr);
            continue;
        }
        ASSERT_EQ(scene.ConstraintCount(), 1u);
        auto* glue = dynamic_cast<TSymbolicGlueConstraint*>(scene.GetConstraint(0));
        ASSERT_NE(glue, nullptr);
        // The result is the glue and no longer the handle, so this is the constraint to solve for.
        EXPECT_EQ(edit.GetResultPin(), glue);
        EXPECT_EQ(int(glue->GetGlueKind()), row.glueKind);
        for (std::uint32_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(glue->GetVertex(i), expected[i]) << "corner " << i;
    }
}

TEST_F(EditInteractor, APointerThatCannotBeMappedPlacesNoPin) {
    ASSERT_EQ(Hover(TVector2D(97, 97)), kSnapCorner);
    // The view loses its size before the press.
    scene.GetWorldCamera().SetScreenFromBox(TBox2D(0, 0, 0, 0));
    // The corner is still the snap target and the box still selected; it is the failed mapping
    // alone that turns the press into one on nothing.
    Press(TVector2D(97, 97));
    EXPECT_EQ(scene.ConstraintCount(), 0u);
    EXPECT_EQ(edit.GetPin(), nullptr);
    EXPECT_EQ(scene.GetSelectedPrimitive(), box);
    // An unmapped press stops before the undo state is saved.
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 0u);
    // A drag with it: the image point stays the last good one.
    DragTo(TVector2D(120, 120));
    // The failed mapping leaves the state's image point untouched, at the pixel of the first
    // Hover.
    EXPECT_EQ(state.GetImagePoint(), TVector2D(97, 97));
    EXPECT_EQ(scene.ConstraintCount(), 0u);

    // The view turned level: its middle pick line runs parallel to the
    // photograph's image plane.
    scene.GetWorldCamera().SetScreenFromBox(TBox2D(0, 0, 128, 128));
    // Lets the button go before the second half, with the view's size restored.
    edit.PointerUp(ViewPoint(TVector2D(97, 97)));
    // A valid target is found first, so that the press after the turn can fail only through the
    // mapping.
    ASSERT_EQ(Hover(TVector2D(97, 97)), kSnapCorner);
    scene.GetWorldCamera().SetAngles(TVector3D(0, 3.14159265358979323846 / 2, 0));
    // The press is at the middle of the view, whose pick line never meets the image plane after
    // the quarter turn.
    Press(TVector2D(128, 128));
    EXPECT_EQ(scene.ConstraintCount(), 0u);
    EXPECT_EQ(edit.GetPin(), nullptr);
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 0u);
}

}  // namespace
