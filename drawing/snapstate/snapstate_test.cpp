// TSnapState: the snap kind order, glue latching with the button, Clear
// and ClearCorners.
#include "drawing/snapstate/snapstate.h"

#include <gtest/gtest.h>

namespace {

// Drives TSnapState through its public setters and checks the kind, the latch and what each way of
// clearing leaves behind. Every test builds its own state, so none depends on another having run.
TEST(SnapState, KindFollowsThePinThenEdgeThenCorner) {
    TSnapState state;
    EXPECT_EQ(state.SnapKind(), kSnapNothing);
    state.SetCorner(TVertexName("box", 3));
    EXPECT_EQ(state.SnapKind(), kSnapCorner);
    state.SetEdge(TVertexName("box", 3), TVertexName("box", 6), TVector2D(4, 5));
    EXPECT_EQ(state.SnapKind(), kSnapEdge);
    // The state only stores this pointer and compares it with null, so the address of a local
    // buffer can serve as a constraint.
    alignas(16) unsigned char slot[16] = {};
    state.SetPin(reinterpret_cast<TSymbolicConstraint*>(slot));
    EXPECT_EQ(state.SnapKind(), kSnapPin);
    TVector2D position;
    state.GetSnapPosition(position);
    // SetPin leaves the position from SetEdge in place.
    EXPECT_EQ(position, TVector2D(4, 5));
    state.SetPrimitiveName("box");
    state.SetButtonDown(true);
    state.Clear();
    EXPECT_EQ(state.SnapKind(), kSnapNothing);
    EXPECT_TRUE(state.GetPrimitiveName().IsEmpty());
    EXPECT_TRUE(state.IsButtonDown());
}

TEST(SnapState, GlueLatchesWhileTheButtonIsHeld) {
    TSnapState state;
    state.SetFlags(false, false, true);
    // The key alone does not latch, as SetFlags takes its button-up branch.
    EXPECT_FALSE(state.IsGlueLatched());  // button up
    state.SetButtonDown(true);
    state.SetFlags(false, false, true);
    EXPECT_TRUE(state.IsGlueLatched());
    state.SetFlags(true, true, false);  // key released, button still down
    EXPECT_TRUE(state.IsGlueLatched());
    EXPECT_TRUE(state.IsCaps());
    state.SetButtonDown(false);
    // Releasing the button does not touch the latch by itself; this next SetFlags call drops it.
    state.SetFlags(false, false, false);
    EXPECT_FALSE(state.IsGlueLatched());
}

TEST(SnapState, ClearCornersForgetsOnlyTheCorners) {
    TSnapState state;
    alignas(16) unsigned char slot[16] = {};
    auto* glue = reinterpret_cast<TSymbolicConstraint*>(slot);
    state.SetEdge(TVertexName("box", 3), TVertexName("box", 6), TVector2D(4, 5));
    state.SetGlue(glue);
    state.SetPrimitiveName("box");
    state.ClearCorners();
    EXPECT_EQ(state.SnapKind(), kSnapNothing);
    // Glue has no part in the kind, so it can be set while nothing is snapped.
    EXPECT_EQ(state.Glue(), glue);
    EXPECT_EQ(state.GetPrimitiveName(), TRefString("box"));
    // A corner set afterwards stands alone.
    state.SetCorner(TVertexName("box", 9));
    EXPECT_EQ(state.SnapKind(), kSnapCorner);
}

}  // namespace
