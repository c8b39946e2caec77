// Tests of the object commands: cloning with blocks, shared globals and
// glues; the unfix commands and their queries; the quarter turn; unstacking.
#include "scene/objectcommands.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "model/notificationhandler.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "scene/commandfixture_test.h"
#include "scene/constraints/vertexref.h"
#include "scene/relations.h"
#include "scene/symbolicpins.h"
#include "scene/worldscene.h"

namespace {

using namespace commandtest;

// Gives each test a fresh scene holding one selected box at (1, 2), 2 by 4 in plan and 1.5 high,
// open for editing. The recorder is attached last, so codes_ holds only what the test itself
// causes.
class ObjectCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        box_ = AddBox(scene_, "Box", 1, 2, 2, 4, 1.5);
        scene_.SetEditLocked(0);
        scene_.SetSelectedPrimitive(box_);
        scene_.SetNotificationHandler(&codes_);
    }
    // codes_ is declared after scene_ and so is destroyed first; detaching it here keeps the scene
    // from being left with a pointer to a dead recorder.
    void TearDown() override { scene_.SetNotificationHandler(nullptr); }

    TWorldScene scene_;
    TPrimitive* box_ = nullptr;
    TRecordingNotifications codes_;
};

// ---- clone ----------------------------------------------------------------------

TEST(CloneSuffixTest, AppendedOnceOnly) {
    EXPECT_EQ(AppendCloneSuffix("Box"), TRefString("Box_c"));
    EXPECT_EQ(AppendCloneSuffix("Box_c2"), TRefString("Box_c2"));
    EXPECT_EQ(AppendCloneSuffix("a_cb"), TRefString("a_cb"));
}

TEST_F(ObjectCommandsTest, CloningALoneBoxMovesItAndSharesItsShape) {
    ASSERT_TRUE(CloneSelection(scene_, false));
    TPrimitive* clone = scene_.FindPrimitive("Box_c");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(scene_.GetSelectedPrimitive(), clone);
    // A quarter of the 2 by 4 box: X0 goes from 1 to 1.5 and, on the next line, Y0 from 2 to 3.
    EXPECT_DOUBLE_EQ(clone->GetParameterValue(kX0), 1 + 0.25 * 2);
    EXPECT_DOUBLE_EQ(clone->GetParameterValue(kY0), 2 + 0.25 * 4);
    // Parameters 6 to 8 hold the shape. Equal binding names mean both boxes read the same
    // variable, and the rfind from position 0 is a prefix test that places that variable in G.
    for (std::uint32_t i = 6; i < 9; ++i) {
        EXPECT_EQ(BindingName(*clone, i), BindingName(*box_, i));
        EXPECT_EQ(BindingName(*clone, i).rfind("global.shared", 0), 0u);
    }
    // Variable 0 of G is the one parameter 6 now reads, so a single write there must reach the
    // clone.
    scene_.GetGlobals().SetValue(0, 5.0);
    EXPECT_DOUBLE_EQ(clone->GetParameterValue(6), 5.0);
    // Without shareOrientation the angles stay the clone's own.
    EXPECT_EQ(BindingName(*clone, kAlpha), "Box_c.alpha");
    // The snapshot has to be the very first notification, or undo would return to a scene that is
    // already changed.
    EXPECT_EQ(codes_.codes.front(), TWorldScene::kNotifyUndoSnapshot);
    EXPECT_EQ(codes_.codes.back(), TWorldScene::kNotifyGeometryChanged);
    ExpectReopensSame(scene_);

    // The second clone of the box: Box_c1.
    scene_.SetSelectedPrimitive(box_);
    // The box had to be selected again because the first call left its clone selected; without
    // that this would clone Box_c.
    ASSERT_TRUE(CloneSelection(scene_, true));
    TPrimitive* second = scene_.FindPrimitive("Box_c1");
    ASSERT_NE(second, nullptr);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(BindingName(*second, i), BindingName(*box_, i));
    }
    // Both clones share the box's shape, but only the second also shares parameters 0 to 2, the
    // angles, so the relation finds it and not Box_c.
    EXPECT_EQ(GetRotationalRelation(scene_, *box_), second);
    ExpectReopensSame(scene_);
}

// The copied z-plane block keeps reading the same base, so source and clone stand side by side on
// it, each through a block of its own.
TEST_F(ObjectCommandsTest, CloningAStackedBoxCopiesItsBlockOverTheSameBase) {
    TPrimitive* base = AddBox(scene_, "Base", 0, 0, 6, 6, 1);
    StackOn(scene_, *box_, *base);
    const std::uint32_t globals = scene_.GetGlobals().GetCount();
    ASSERT_TRUE(CloneSelection(scene_, false));
    TPrimitive* clone = scene_.FindPrimitive("Box_c");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(CountBlocks<TZPlaneBlock>(scene_), 2u);
    EXPECT_EQ(GetStackedRelation(&scene_, *clone), base);
    // s and t copied (named from the clone suffix), three shape shares.
    EXPECT_EQ(scene_.GetGlobals().GetCount(), globals + 2 + 3);
    EXPECT_GE(scene_.GetGlobals().FindVariable("s_c"), 0);
    EXPECT_GE(scene_.GetGlobals().FindVariable("t_c"), 0);
    EXPECT_DOUBLE_EQ(clone->GetParameterValue(kZ0), 1.0);
    // Unlike the lone box, the stacked clone is expected at exactly the source's X0, with no
    // quarter shift.
    EXPECT_DOUBLE_EQ(clone->GetParameterValue(kX0), box_->GetParameterValue(kX0));
    // Parameter 8 is the base's height. Raising it from 1 to 2 must lift the clone, which proves
    // that the copied block follows the base and not a stored height.
    base->GetStateObject()->SetValue(8, 2.0);
    EXPECT_DOUBLE_EQ(clone->GetParameterValue(kZ0), 2.0);
    ExpectReopensSame(scene_);
}

TEST_F(ObjectCommandsTest, OnlyGluesWhollyOnTheSourceAreCopied) {
    TPrimitive* other = AddBox(scene_, "Other", 5, 0);
    scene_.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(
        TVertexName("Box", 0), TVertexName("Box", 9)));
    scene_.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(
        TVertexName("Box", 3), TVertexName("Box", 6), TVertexName("Box", 12)));
    scene_.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(
        TVertexName("Box", 3), TVertexName(other->GetName(), 6)));
    scene_.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
        10, 20, TVertexName("Box", 0), "photo"));
    ASSERT_TRUE(CloneSelection(scene_, false));
    // Four constraints were added and two copied, making six. The glue that also touches Other and
    // the point pin have no copy; the copies are appended in source order, at 4 and 5.
    ASSERT_EQ(scene_.ConstraintCount(), 6u);
    const auto* two = dynamic_cast<TSymbolicGlueConstraint*>(scene_.GetConstraint(4));
    const auto* three = dynamic_cast<TSymbolicGlueConstraint*>(scene_.GetConstraint(5));
    ASSERT_NE(two, nullptr);
    ASSERT_NE(three, nullptr);
    // A copy changes only the primitive's name; the vertex numbers stay, since the clone has the
    // same corners.
    EXPECT_EQ(two->GetVertex(0), TVertexName("Box_c", 0));
    EXPECT_EQ(two->GetVertex(1), TVertexName("Box_c", 9));
    EXPECT_EQ(three->VertexCount(), 3u);
    EXPECT_EQ(three->GetVertex(2), TVertexName("Box_c", 12));
}

// ---- unfix -----------------------------------------------------------------------

TEST_F(ObjectCommandsTest, UnfixCommandsLeaveSharedVariablesFrozen) {
    TPrimitive* other = AddBox(scene_, "Other");
    TStateObject& own = *box_->GetStateObject();
    // Freezing comes before sharing so that the variable made in G for alpha is frozen as well,
    // which the later checks of global 0 depend on.
    own.SetAllFrozen(true);
    ShareParameter(*box_, *other, kAlpha, scene_.GetGlobals());  // frozen shared
    EXPECT_TRUE(SelectionCanUnfixP(scene_));
    EXPECT_TRUE(SelectionCanUnfixO(scene_));
    EXPECT_TRUE(SelectionCanUnfixY(scene_));

    SelectionUnfixO(scene_);
    EXPECT_TRUE(own.IsFrozen(kAlpha));  // alpha reads G: left alone
    EXPECT_FALSE(own.IsFrozen(1));
    EXPECT_FALSE(own.IsFrozen(2));
    EXPECT_TRUE(scene_.GetGlobals().IsFrozen(0));
    SelectionUnfixY(scene_);
    EXPECT_FALSE(own.IsFrozen(kZ0));
    EXPECT_FALSE(SelectionCanUnfixY(scene_));
    SelectionUnfixP(scene_);
    // This includes the box's own alpha, which SelectionUnfixO skipped: SelectionUnfixP goes by
    // the variables the box owns, not by what its parameters read.
    for (std::uint32_t i = 0; i < own.GetCount(); ++i) EXPECT_FALSE(own.IsFrozen(i));
    EXPECT_TRUE(scene_.GetGlobals().IsFrozen(0));
    EXPECT_FALSE(SelectionCanUnfixP(scene_));
    // One snapshot for each of the three commands; the queries in between take none.
    EXPECT_EQ(scene_.GetUndoPosition(), 3u);
}

TEST_F(ObjectCommandsTest, UnfixYIsNotOfferedForAStackedBase) {
    TPrimitive* base = AddBox(scene_, "Base", 0, 0, 6, 6, 1);
    box_->GetStateObject()->SetFrozen(kZ0, true);
    EXPECT_TRUE(SelectionCanUnfixY(scene_));
    StackOn(scene_, *box_, *base);
    // Z0 now reads the z-plane block, so the box's own Z0 variable no longer decides the answer.
    EXPECT_FALSE(SelectionCanUnfixY(scene_));
    scene_.SetSelectedPrimitive(nullptr);
    EXPECT_FALSE(SelectionCanUnfixO(scene_));
    EXPECT_FALSE(SelectionCanUnfixP(scene_));
    EXPECT_FALSE(SelectionCanDelete(scene_));
    EXPECT_FALSE(SelectionCanRotate90(scene_));
    SelectionUnfixP(scene_);  // nothing without a selection
    // A command that finds no selection must return before its snapshot, or the user would get an
    // undo step that changes nothing.
    EXPECT_FALSE(scene_.CanUndo());
}

// ---- quarter turn -------------------------------------------------------------------

struct sTurnCase {
    double alpha;
    double expected;
};

class Rotate90Values : public ::testing::TestWithParam<sTurnCase> {};

TEST_P(Rotate90Values, AddsAQuarterTurnModuloAFullTurnKeepingTheSign) {
    TWorldScene scene;
    TPrimitive* box = AddBox(scene, "Box");
    box->GetStateObject()->SetValue(kAlpha, GetParam().alpha);
    scene.SetSelectedPrimitive(box);
    SelectionRotate90(scene);
    // The tolerance is half a unit of the ninth decimal, the precision to which the expected
    // angles are written.
    EXPECT_NEAR(box->GetParameterValue(kAlpha), GetParam().expected, 5e-10);
}

// 6.0 + 1.570796327 = 7.570796327 passes the full turn and drops by 6.283185308 to 1.287611019.
// -3.0 becomes -1.429203673 and is not lifted into the positive range.
INSTANTIATE_TEST_SUITE_P(Angles, Rotate90Values,
                         ::testing::Values(sTurnCase{6.0, 1.287611019},
                                           sTurnCase{-3.0, -1.429203673},
                                           sTurnCase{0.0, 1.570796327}));

// The first turn puts a block over the shared alpha; the second finds that block and raises its
// constant to 2 x 1.570796327 = 3.141592654 instead of stacking another on top.
TEST_F(ObjectCommandsTest, TurningASharedAlphaTwiceMakesOneAddConstantBlock) {
    TPrimitive* other = AddBox(scene_, "Other");
    box_->GetStateObject()->SetValue(kAlpha, 0.25);
    ShareParameter(*box_, *other, kAlpha, scene_.GetGlobals());
    SelectionRotate90(scene_);
    SelectionRotate90(scene_);
    EXPECT_EQ(CountBlocks<TAddConstantBlock>(scene_), 1u);
    std::uint32_t output = 0;
    TPort* port = nullptr;
    box_->GetParameterBinding(kAlpha, output, port);
    auto* turn = dynamic_cast<TAddConstantBlock*>(port);
    ASSERT_NE(turn, nullptr);
    EXPECT_NEAR(turn->GetConstant(), 3.141592654, 1e-12);
    EXPECT_NEAR(box_->GetParameterValue(kAlpha), 0.25 + 3.141592654, 1e-12);
    EXPECT_DOUBLE_EQ(other->GetParameterValue(kAlpha), 0.25);  // still tied to G
    EXPECT_EQ(codes_.Count(TWorldScene::kNotifyQuarterTurn), 2);
    ExpectReopensSame(scene_);
}

TEST_F(ObjectCommandsTest, APinOnTheSelectionForbidsTheQuarterTurn) {
    EXPECT_TRUE(SelectionCanRotate90(scene_));
    // The photo named here is not one the fixture sets up: the pin's reference to Box is enough to
    // forbid the turn.
    scene_.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
        1, 2, TVertexName("Box", 3), "elsewhere.photo"));
    EXPECT_FALSE(SelectionCanRotate90(scene_));
}

// ---- unstack ------------------------------------------------------------------------

TEST_F(ObjectCommandsTest, UnstackingLeavesTheBoxInPlaceOnItsOwnVariables) {
    TPrimitive* base = AddBox(scene_, "Base", 0, 0, 6, 6, 1);
    EXPECT_FALSE(SelectionIsStacked(scene_));
    StackOn(scene_, *box_, *base);
    EXPECT_TRUE(SelectionIsStacked(scene_));
    // Read while the box is still stacked, since these are the values that unstacking has to write
    // into its own variables.
    const double x = box_->GetParameterValue(kX0), y = box_->GetParameterValue(kY0);
    SelectionUnstack(scene_);
    EXPECT_FALSE(SelectionIsStacked(scene_));
    EXPECT_EQ(BindingName(*box_, kZ0), "Box.Z0");
    EXPECT_DOUBLE_EQ(box_->GetParameterValue(kZ0), 1.0);
    EXPECT_DOUBLE_EQ(box_->GetParameterValue(kX0), x);
    EXPECT_DOUBLE_EQ(box_->GetParameterValue(kY0), y);
    EXPECT_EQ(CountBlocks<TZPlaneBlock>(scene_), 0u);
    // Raising the former base to 3 must leave Z0 at 1, so the box holds a plain value and no
    // hidden link to the base.
    base->GetStateObject()->SetValue(8, 3.0);
    EXPECT_DOUBLE_EQ(box_->GetParameterValue(kZ0), 1.0);
    ExpectReopensSame(scene_);
}

}  // namespace
