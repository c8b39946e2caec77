// Tests of the relations: sharing through G, the relation queries, stack
// chains over polyhedra, spheres and cylinders, and the rewiring that keeps
// the scene readable when a primitive goes.
#include "scene/relations.h"

#include <gtest/gtest.h>

#include "model/primitives/boxprimitives.h"
#include "model/primitives/quadricprimitives.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "scene/commandfixture_test.h"
#include "scene/deletion.h"
#include "scene/worldscene.h"

namespace {

using namespace commandtest;

// ---- ShareParameter -----------------------------------------------------------

struct sShareCase {
    // Becomes the last part of the generated test's name, so it must differ between cases and keep
    // to characters that gtest accepts in a name.
    const char* name;
    std::uint32_t flags;  // A's alpha flags
    // Only a freeze the user made carries over to G. kFrozen together with kAutoFrozen counts as
    // not frozen by the user, so that case expects false.
    bool expectFrozen;
};

class ShareParameterFlags : public ::testing::TestWithParam<sShareCase> {};

// A starts on its own variable, so this takes the branch of ShareParameter that makes a new global
// and binds both boxes to it.
TEST_P(ShareParameterFlags, OwnVariableMovesIntoOneSharedGlobal) {
    TWorldScene scene;
    TPrimitive* a = AddBox(scene, "A");
    TPrimitive* b = AddBox(scene, "B");
    // Value and flags must be set before the call: ShareParameter takes them over into the new
    // variable, and A stops reading its own from then on.
    a->GetStateObject()->SetValue(kAlpha, 0.7);
    a->GetStateObject()->SetFlags(kAlpha, GetParam().flags);
    ShareParameter(*a, *b, kAlpha, scene.GetGlobals());
    TStateObject& g = scene.GetGlobals();
    // An assertion that stops the test, because the checks below read variable 0 and need it to
    // exist.
    ASSERT_EQ(g.GetCount(), 1u);
    EXPECT_EQ(g.GetOutputName(0), TRefString("shared"));
    EXPECT_DOUBLE_EQ(g.GetValue(0), 0.7);
    EXPECT_EQ(g.IsFrozen(0), GetParam().expectFrozen);
    EXPECT_EQ(BindingName(*a, kAlpha), "global.shared");
    EXPECT_EQ(BindingName(*b, kAlpha), "global.shared");
    // Writing through G shows that B really reads the variable. A copy of 0.7 taken at the time of
    // sharing would pass the checks above but fail here.
    g.SetValue(0, 1.1);
    EXPECT_DOUBLE_EQ(b->GetParameterValue(kAlpha), 1.1);
    ExpectReopensSame(scene);
}

// The three cases cover no flag, a freeze by the user and a freeze by the solver. The last sets
// both bits, so a check of kFrozen alone would get it wrong.
INSTANTIATE_TEST_SUITE_P(
    Flags, ShareParameterFlags,
    ::testing::Values(sShareCase{"Free", 0, false},
                      sShareCase{"UserFrozen", TStateObject::kFrozen, true},
                      sShareCase{"SolverFrozen",
                                 TStateObject::kFrozen | TStateObject::kAutoFrozen,
                                 false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ShareParameterTest, AParameterReadingAnotherPortIsFollowedWithoutANewGlobal) {
    TWorldScene scene;
    TPrimitive* a = AddBox(scene, "A");
    TPrimitive* b = AddBox(scene, "B");
    TPrimitive* c = AddBox(scene, "C");
    // The first call makes the global and moves A onto it. The second then finds A reading a port
    // other than its own state object, so C joins the same variable and the count stays at 1.
    ShareParameter(*a, *b, kAlpha, scene.GetGlobals());
    ShareParameter(*a, *c, kAlpha, scene.GetGlobals());
    EXPECT_EQ(scene.GetGlobals().GetCount(), 1u);
    EXPECT_EQ(BindingName(*c, kAlpha), "global.shared");

    // A block output is followed as it is.
    auto* turn = new TAddConstantBlock(0.5, a->GetStateObject(), kY0, 1);
    a->BindParameter(kX0, 0, turn);
    ShareParameter(*a, *b, kX0, scene.GetGlobals());
    EXPECT_EQ(scene.GetGlobals().GetCount(), 1u);
    // Starts at a value that is not expected, so the 0 checked below must have been written by
    // GetParameterBinding.
    std::uint32_t output = 9;
    TPort* port = nullptr;
    b->GetParameterBinding(kX0, output, port);
    EXPECT_EQ(port, turn);
    EXPECT_EQ(output, 0u);
}

// ---- relation queries ------------------------------------------------------------

TEST(RelationQueriesTest, SharedAlphaAndX0FindTheLastPartnerAfterThePrimitive) {
    TWorldScene scene;
    // List order is descending by name: C, B, A.
    TPrimitive* a = AddBox(scene, "A");
    TPrimitive* b = AddBox(scene, "B");
    TPrimitive* c = AddBox(scene, "C");
    EXPECT_EQ(GetRotationalRelation(scene, *b), nullptr);  // its own variable
    // Both calls take A as the model, so all three boxes end up on one variable and each query has
    // two candidates to choose from.
    ShareParameter(*a, *b, kAlpha, scene.GetGlobals());
    ShareParameter(*a, *c, kAlpha, scene.GetGlobals());
    EXPECT_EQ(GetRotationalRelation(scene, *b), a);  // after B in the list
    // Nothing follows A in the order C, B, A, so the search falls back to those before it and
    // takes the last, B rather than C. For C both B and A follow, and the last of them, A, wins.
    EXPECT_EQ(GetRotationalRelation(scene, *a), b);  // the last one before A
    EXPECT_EQ(GetRotationalRelation(scene, *c), a);
    // Alpha is shared, X0 is not: each query looks at its own parameter.
    EXPECT_EQ(GetConcentricRelation(scene, *b), nullptr);
    // Only B and C share X0. A follows B in the list but does not share, so the query for B must
    // pass over it and fall back to C.
    ShareParameter(*c, *b, kX0, scene.GetGlobals());
    EXPECT_EQ(GetConcentricRelation(scene, *b), c);
    EXPECT_EQ(GetConcentricRelation(scene, *c), b);
    EXPECT_EQ(GetConcentricRelation(scene, *a), nullptr);
}

TEST(RelationQueriesTest, StackedRelationNamesTheBaseAlongChains) {
    TWorldScene scene;
    TPrimitive* table = AddTable(scene, "Table");
    TPrimitive* box = AddBox(scene, "Box", 0.2, 0.1, 0.5, 0.5, 0.5);
    TPrimitive* top = AddBox(scene, "Top", 0.1, 0.0, 0.2, 0.2, 0.2);
    EXPECT_EQ(GetStackedRelation(&scene, *table), nullptr);
    TZPlaneBlock* onTable = StackOn(scene, *box, *table);
    TZPlaneBlock* onBox = StackOn(scene, *top, *box);
    // A box or table is read directly by the z-plane block, so the base is found without a scene.
    // Spheres and cylinders need one.
    EXPECT_EQ(GetStackedRelation(nullptr, *box), table);
    EXPECT_EQ(GetStackedRelation(&scene, *top), box);
    EXPECT_DOUBLE_EQ(box->GetParameterValue(kZ0), 1.0);  // the table's top
    // Heights add up along the chain: the table's top at 1.0 plus the box's height of 0.5 gives
    // 1.5.
    EXPECT_DOUBLE_EQ(top->GetParameterValue(kZ0), 1.5);

    TZPlaneBlock* block = nullptr;
    // The chain runs from Top over Box to Table. The block reported is that of the member standing
    // directly on the base asked for, so here it is Box's block and not Top's own.
    EXPECT_TRUE(IsStackedOn(*top, *table, block));
    EXPECT_EQ(block, onTable);
    EXPECT_TRUE(IsStackedOn(*top, *box, block));
    EXPECT_EQ(block, onBox);
    EXPECT_FALSE(IsStackedOn(*table, *box, block));
    TGrowArray<TZPlaneBlock*> blocks;
    // Box and Top both stand on the table, and both chains end in the same block, which must be
    // listed once.
    EXPECT_TRUE(CollectStackBlocks(scene, *table, blocks));
    ASSERT_EQ(blocks.GetCount(), 1u);  // one per chain, no repeats
    EXPECT_EQ(blocks[0], onTable);
    // CollectStackBlocks appends and answers whether the array is not empty, so an entry left from
    // the call above would make the next answer true.
    blocks.SetCount(0);
    EXPECT_FALSE(CollectStackBlocks(scene, *top, blocks));
    ExpectReopensSame(scene);
}

// ---- deleting bases ----------------------------------------------------------------

TEST(RewireTest, DeletingTheTableUnderABoxKeepsItsPlaceOnANewZVariable) {
    TWorldScene scene;
    TPrimitive* table = AddTable(scene, "Table");
    TPrimitive* box = AddBox(scene, "Box", 0.3, -0.2, 0.5, 0.5, 0.5);
    StackOn(scene, *box, *table);
    // Taken before the deletion, since afterwards the box reads other ports and these are the
    // values it must still have.
    const double x = box->GetParameterValue(kX0), y = box->GetParameterValue(kY0);
    const double z = box->GetParameterValue(kZ0);
    ASSERT_EQ(CountBlocks<TZPlaneBlock>(scene), 1u);

    DeleteThroughSelection(scene, table);
    ASSERT_EQ(scene.PrimitiveCount(), 1u);
    EXPECT_DOUBLE_EQ(box->GetParameterValue(kX0), x);
    EXPECT_DOUBLE_EQ(box->GetParameterValue(kY0), y);
    EXPECT_DOUBLE_EQ(box->GetParameterValue(kZ0), z);
    // The block's s and t were variables of G, so it is removed and its three readers are bound to
    // its sources: X0 to s, Y0 to t and Z0 to the new height.
    EXPECT_EQ(BindingName(*box, kZ0), "global.z");
    EXPECT_EQ(BindingName(*box, kX0), "global.s");
    EXPECT_EQ(BindingName(*box, kY0), "global.t");
    // s and t were added when the box was stacked and take indices 0 and 1, so the new height
    // variable is number 2.
    EXPECT_DOUBLE_EQ(scene.GetGlobals().GetValue(2), 1.0);
    EXPECT_EQ(CountBlocks<TZPlaneBlock>(scene), 0u);
    ExpectReopensSame(scene);
    // One snapshot, taken before: undo brings the table back.
    ASSERT_TRUE(scene.Undo());
    EXPECT_EQ(scene.PrimitiveCount(), 2u);
}

TEST(RewireTest, DeletingTheMiddleOfThreeStackedBoxes) {
    TWorldScene scene;
    const sStackOfThree stack(scene);
    TPrimitive *low = stack.low, *middle = stack.middle, *high = stack.high;
    ASSERT_DOUBLE_EQ(high->GetParameterValue(kZ0), 1.5);
    DeleteThroughSelection(scene, middle);
    ASSERT_EQ(scene.PrimitiveCount(), 2u);
    EXPECT_EQ(scene.FindPrimitive("Middle"), nullptr);
    EXPECT_DOUBLE_EQ(high->GetParameterValue(kZ0), 1.5);
    EXPECT_DOUBLE_EQ(high->GetParameterValue(kX0), 0.2);
    // The new variable holds the height of Middle's top, 1.5, so High stays in place but no longer
    // depends on Low.
    EXPECT_EQ(BindingName(*high, kZ0), "global.z");
    EXPECT_EQ(GetStackedRelation(&scene, *high), nullptr);
    // The lowest box no longer carries anything; growing it moves nothing.
    low->GetStateObject()->SetValue(8, 3.0);
    EXPECT_DOUBLE_EQ(high->GetParameterValue(kZ0), 1.5);
    // Both blocks must go: High's because its readers were bound to its sources, and Middle's
    // because the only parameter reading its Z was deleted.
    EXPECT_EQ(CountBlocks<TZPlaneBlock>(scene), 0u);
    ExpectReopensSame(scene);
}

TEST(RewireTest, DeletingThePrimitiveUnderAStackKeepsTheUpperChain) {
    TWorldScene scene;
    const sStackOfThree stack(scene);
    TPrimitive *low = stack.low, *middle = stack.middle, *high = stack.high;
    DeleteThroughSelection(scene, low);
    EXPECT_DOUBLE_EQ(middle->GetParameterValue(kZ0), 1.0);
    EXPECT_EQ(BindingName(*middle, kZ0), "global.z");
    // High still stands on Middle.
    EXPECT_EQ(GetStackedRelation(&scene, *high), middle);
    // Variable 8 is the box's height. Middle stays at 1.0 on the new variable, so a height of 2.0
    // lifts High to 3.0, which shows that the upper block still works.
    middle->GetStateObject()->SetValue(8, 2.0);
    EXPECT_DOUBLE_EQ(high->GetParameterValue(kZ0), 3.0);
    ExpectReopensSame(scene);
}

TEST(RewireTest, DeletingAPrimitiveNothingStandsOnLeavesGUnchanged) {
    TWorldScene scene;
    AddBox(scene, "A");
    TPrimitive* b = AddBox(scene, "B");
    DeleteThroughSelection(scene, b);
    // Rewiring must not add a height variable when there is no block to rewire.
    EXPECT_EQ(scene.GetGlobals().GetCount(), 0u);
    EXPECT_EQ(scene.PrimitiveCount(), 1u);
}

TEST(RewireTest, AZBlockWhoseSAndTAreNotGlobalsStaysAndReadsTheNewHeight) {
    TWorldScene scene;
    TPrimitive* base = AddBox(scene, "Base", 0, 0, 2, 2, 1);
    TPrimitive* box = AddBox(scene, "Box");
    TPrimitive* guide = AddBox(scene, "Guide", 0.5, 0.25);
    // s and t read corner 0 of another box.
    auto* block = new TZPlaneBlock(base, 3 * 3 + 2, guide, 0, guide, 1);
    // Output 2 is the block's Z. The block's first input reads output 3 * 3 + 2 = 11 of Base, the
    // z of corner 3, as each corner has three outputs.
    box->BindParameter(kZ0, 2, block);
    DeleteThroughSelection(scene, base);
    // The block's s and t come from Guide and not from G, so it is kept and only its height input
    // moves to the new variable.
    EXPECT_EQ(CountBlocks<TZPlaneBlock>(scene), 1u);
    EXPECT_DOUBLE_EQ(box->GetParameterValue(kZ0), 1.0);
    std::uint32_t output = 0;
    TPort* port = nullptr;
    block->GetInputBinding(0, output, port);
    EXPECT_EQ(port, &scene.GetGlobals());
    ExpectReopensSame(scene);
}

// Readers other than z-plane blocks: a parameter wired straight to a corner
// and a plane-parameter block over three corners of the deleted primitive.
TEST(RewireTest, EveryOtherReaderOfTheDeletedOutputsHoldsItsValueInG) {
    TWorldScene scene;
    TPrimitive* base = AddBox(scene, "Base", 1, 2, 2, 2, 1);
    TPrimitive* wired = AddBox(scene, "Wired");
    TPrimitive* planed = AddBox(scene, "Planed");
    wired->BindParameter(kX0, 3 * 2, base);  // corner 2's x
    auto* plane = new TPlaneParameterBlock();
    // Inputs 0 to 8 read outputs 0 to 8, the corners 0 to 2. Output 6 is among them and is also
    // read by Wired.
    for (std::uint32_t j = 0; j < 9; ++j) plane->BindInput(j, j, base);
    TStateObject& g = scene.GetGlobals();
    g.AddVariable(0.25, "s");
    g.AddVariable(0.5, "t");
    plane->BindInput(TPlaneParameterBlock::kInputS, 0, &g);
    plane->BindInput(TPlaneParameterBlock::kInputT, 1, &g);
    planed->BindParameter(kZ0, TPlaneParameterBlock::kOutputZ, plane);
    const double x = wired->GetParameterValue(kX0);
    const double z = planed->GetParameterValue(kZ0);

    DeleteThroughSelection(scene, base);
    ASSERT_EQ(scene.PrimitiveCount(), 2u);
    EXPECT_DOUBLE_EQ(wired->GetParameterValue(kX0), x);
    EXPECT_DOUBLE_EQ(planed->GetParameterValue(kZ0), z);
    // A match at position 0 tests for the prefix only, since the name may carry a suffix when
    // several held variables are made.
    EXPECT_EQ(BindingName(*wired, kX0).rfind("global.held", 0), 0u);
    // Nine corner coordinates read by the block, corner 2's x also wired:
    // one variable per output read.
    EXPECT_EQ(scene.GetGlobals().GetCount(), 2 + 9u);
    ExpectReopensSame(scene);
}

TEST(RewireTest, DeleteUnusedZBlocksRebindsXAndYReadersToSAndT) {
    TWorldScene scene;
    TPrimitive* base = AddBox(scene, "Base", 0, 0, 2, 2, 1);
    TPrimitive* box = AddBox(scene, "Box");
    TPrimitive* other = AddBox(scene, "Other");
    StackOn(scene, *box, *base);
    // Other reads the block's X and Y only.
    std::uint32_t output = 0;
    TPort* port = nullptr;
    // The box's X0 reads the z-plane block, so this binding yields the block itself for Other to
    // read.
    box->GetParameterBinding(kX0, output, port);
    other->BindParameter(kX0, 0, port);
    other->BindParameter(kY0, 1, port);
    DeleteUnusedZBlocks(scene);
    EXPECT_EQ(CountBlocks<TZPlaneBlock>(scene), 1u);  // Box still stands on it
    // Puts Z0 back on the box's own variable of the same index. With that the block's Z has no
    // reader left, though its X and Y still have two each.
    box->BindParameter(kZ0, kZ0, box->GetStateObject());
    DeleteUnusedZBlocks(scene);
    EXPECT_EQ(CountBlocks<TZPlaneBlock>(scene), 0u);
    EXPECT_EQ(BindingName(*other, kX0), "global.s");
    EXPECT_EQ(BindingName(*other, kY0), "global.t");
    EXPECT_EQ(BindingName(*box, kX0), "global.s");
    ExpectReopensSame(scene);
}

// ---- spheres and cylinders as bases ---------------------------------------------------

template <typename T>
TPrimitive* AddQuadric(TWorldScene& scene, const char* name, double r, double h) {
    auto q = std::make_unique<T>(name);
    q->GetStateObject()->SetValue(6, r);
    // A state object without a variable 7 has no height, so the value passed for a sphere is
    // ignored.
    if (q->GetStateObject()->GetCount() > 7) q->GetStateObject()->SetValue(7, h);
    // Taken before the move hands the primitive to the scene, which owns it from then on.
    TPrimitive* raw = q.get();
    EXPECT_TRUE(scene.AddPrimitive(std::move(q)));
    return raw;
}

TEST(QuadricStackTest, StackingTwiceOnASphereSharesOneRadiusAndOneProduct) {
    TWorldScene scene;
    TPrimitive* sphere = AddQuadric<TSpherePrimitive>(scene, "Ball", 0.75, 0);
    TPrimitive* first = AddBox(scene, "First", 0, 0, 0.2, 0.2, 0.2);
    TPrimitive* second = AddBox(scene, "Second", 0.1, 0, 0.2, 0.2, 0.2);
    StackOn(scene, *first, *sphere);
    StackOn(scene, *second, *sphere);
    // "R" and the frozen 2.0 once, then s and t per stacked box.
    EXPECT_EQ(scene.GetGlobals().FindVariable("R1"), -1);
    EXPECT_EQ(scene.GetGlobals().FindVariable("V1"), -1);
    EXPECT_EQ(CountBlocks<TMultiplyBlock>(scene), 1u);
    EXPECT_EQ(BindingName(*sphere, 6), "global.R");
    EXPECT_DOUBLE_EQ(first->GetParameterValue(kZ0), 1.5);
    // Both follow the sphere's radius.
    scene.GetGlobals().SetValue(
        static_cast<std::uint32_t>(scene.GetGlobals().FindVariable("R")), 1.0);
    // The top is twice the radius: 2 * 0.75 gave 1.5 above, and 2 * 1.0 gives 2.0 for both boxes.
    EXPECT_DOUBLE_EQ(first->GetParameterValue(kZ0), 2.0);
    EXPECT_DOUBLE_EQ(second->GetParameterValue(kZ0), 2.0);
    EXPECT_EQ(GetStackedRelation(&scene, *second), sphere);
    // The block reads a product block and not the sphere, so without the scene's primitives to
    // search there is no way back to the base.
    EXPECT_EQ(GetStackedRelation(nullptr, *second), nullptr);
    ExpectReopensSame(scene);

    DeleteThroughSelection(scene, sphere);
    EXPECT_DOUBLE_EQ(first->GetParameterValue(kZ0), 2.0);
    EXPECT_DOUBLE_EQ(second->GetParameterValue(kZ0), 2.0);
    EXPECT_EQ(BindingName(*second, kZ0), "global.z");
    // The product block was read by the z-plane blocks alone, so it goes once they do.
    EXPECT_EQ(CountBlocks<TMultiplyBlock>(scene), 0u);
    EXPECT_EQ(CountBlocks<TZPlaneBlock>(scene), 0u);
    ExpectReopensSame(scene);
}

TEST(QuadricStackTest, StackingOnACylinderReusesTheHeightItAlreadyShares) {
    TWorldScene scene;
    TPrimitive* drum = AddQuadric<TCylinderPrimitive>(scene, "Drum", 0.5, 2.0);
    TPrimitive* twin = AddQuadric<TCylinderPrimitive>(scene, "Twin", 0.5, 2.0);
    TPrimitive* first = AddBox(scene, "First", 0, 0, 0.2, 0.2, 0.2);
    TPrimitive* second = AddBox(scene, "Second", 0.1, 0, 0.2, 0.2, 0.2);
    // Sharing comes first, so Drum's height already reads G when the boxes are stacked.
    // MakeStackTop must then reuse that variable, number 0, and not move Drum to a new one, which
    // would part it from Twin.
    ShareParameter(*drum, *twin, 7, scene.GetGlobals());  // as a clone does
    StackOn(scene, *first, *drum);
    StackOn(scene, *second, *drum);
    EXPECT_EQ(BindingName(*drum, 7), "global.shared");
    EXPECT_EQ(BindingName(*twin, 7), "global.shared");
    EXPECT_EQ(scene.GetGlobals().FindVariable("H"), -1);
    scene.GetGlobals().SetValue(0, 3.0);
    EXPECT_DOUBLE_EQ(first->GetParameterValue(kZ0), 3.0);
    EXPECT_DOUBLE_EQ(second->GetParameterValue(kZ0), 3.0);
    EXPECT_DOUBLE_EQ(drum->GetParameterValue(7), 3.0);
    // Drum and Twin read the same height variable, so either fits as the base and the first in
    // list order is taken. The check therefore asks only that one is found.
    EXPECT_NE(GetStackedRelation(&scene, *first), nullptr);
    ExpectReopensSame(scene);

    // The opposite case in a fresh scene: a height still on the cylinder's own variable is moved
    // to a new "H" in G.
    TWorldScene plain;
    TPrimitive* lone = AddQuadric<TCylinderPrimitive>(plain, "Lone", 0.5, 1.25);
    TPrimitive* box = AddBox(plain, "Box", 0, 0, 0.2, 0.2, 0.2);
    StackOn(plain, *box, *lone);
    EXPECT_EQ(BindingName(*lone, 7), "global.H");
    EXPECT_DOUBLE_EQ(box->GetParameterValue(kZ0), 1.25);
    EXPECT_EQ(GetStackedRelation(&plain, *box), lone);
}

TEST(QuadricStackTest, AStackLoopThroughGlobalsEndsTheChainSearch) {
    TWorldScene scene;
    TPrimitive* drum = AddQuadric<TCylinderPrimitive>(scene, "Drum", 0.5, 2.0);
    TPrimitive* box = AddBox(scene, "Box", 0, 0, 0.2, 0.2, 0.2);
    TPrimitive* lid = AddBox(scene, "Lid", 0, 0, 0.2, 0.2, 0.2);
    StackOn(scene, *box, *drum);
    // The relations now loop but the values do not: the box reads the drum's height from G, which
    // does not depend on the drum's Z0, so evaluation still ends.
    StackOn(scene, *drum, *box);  // the drum's Z0 now follows the box's top
    TZPlaneBlock* block = nullptr;
    // Lid is not part of the loop, so the search goes from Box to Drum and back to Box, where it
    // must stop and answer false.
    EXPECT_FALSE(IsStackedOn(*box, *lid, block, &scene));
    EXPECT_TRUE(IsStackedOn(*box, *drum, block, &scene));
}

}  // namespace
