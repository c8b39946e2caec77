// Tests of the guide calibration: the unit scale from a guide, the guide
// held at a length while the model solves, the freezing and the refusals.
#include "scene/guide.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "model/notificationhandler.h"
#include "model/primitives/line.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "scene/commandfixture_test.h"
#include "scene/constraints/vertexref.h"
#include "scene/relations.h"
#include "scene/solverfixture_test.h"
#include "scene/symbolicpins.h"
#include "scene/worldscene.h"

namespace {

constexpr std::uint32_t kL = kGuideLengthParameter;

// A guide line of L = 2 lying along x at the ground, seen from the front
// photograph; a glue ties its far end to the corner of a box 4 long, so
// that holding L at a new length moves the box.
class GuideTest : public ::testing::Test {
  protected:
    void SetUp() override {
        solvertest::AddPhoto(scene_);
        auto line = std::make_unique<TLinePrimitive>("Guide");
        commandtest::SetParameters(*line, {0, 0, 0, -1, 0, 0, 2.0});
        guide_ = line.get();
        ASSERT_TRUE(scene_.AddPrimitive(std::move(line)));
        scene_.SetNotificationHandler(&codes_);
    }
    void TearDown() override { scene_.SetNotificationHandler(nullptr); }

    TWorldScene scene_;
    TPrimitive* guide_ = nullptr;
    commandtest::TRecordingNotifications codes_;
};

TEST_F(GuideTest, SetUnitSetsTheScaleAndFreezesL) {
    EXPECT_TRUE(CalibrateGuide(scene_, *guide_, 10.0, true));
    EXPECT_DOUBLE_EQ(scene_.GetUnitScale(), 5.0);
    EXPECT_TRUE(guide_->GetStateObject()->IsFrozen(kL));
    EXPECT_DOUBLE_EQ(guide_->GetParameterValue(kL), 2.0);
    EXPECT_DOUBLE_EQ(GuideLength(scene_, *guide_), 10.0);
    EXPECT_TRUE(codes_.codes.empty());
    EXPECT_FALSE(scene_.CanUndo());
}

TEST_F(GuideTest, ALengthWithoutSetUnitHoldsTheGuideAndSolves) {
    // First the unit: L = 2 shown as 10.
    ASSERT_TRUE(CalibrateGuide(scene_, *guide_, 10.0, true));
    ASSERT_DOUBLE_EQ(scene_.GetUnitScale(), 5.0);
    // The guide's far end (vertex 1, at (1, 0, 0)) glued to the box's corner
    // 4 at (+L/2, -W/2, 0); the guide itself is held in place.
    TPrimitive* box = commandtest::AddBox(scene_, "Box", 0, 0.5, 2, 1, 1);
    scene_.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(
        TVertexName("Guide", 3), TVertexName("Box", 3 * 4)));
    for (std::uint32_t i = 0; i < TPrimitive::kPoseCount; ++i) {
        guide_->GetStateObject()->SetFrozen(i, true);
    }
    const TVector3D before = box->GetWorldVertex(4);
    ASSERT_NEAR((guide_->GetWorldVertex(1) - before).Length(), 0.0, 1e-9);

    EXPECT_TRUE(CalibrateGuide(scene_, *guide_, 20.0, false));
    EXPECT_DOUBLE_EQ(guide_->GetParameterValue(kL), 4.0);
    EXPECT_TRUE(guide_->GetStateObject()->IsFrozen(kL));
    ASSERT_FALSE(codes_.codes.empty());
    EXPECT_EQ(codes_.codes[0], 6);
    EXPECT_DOUBLE_EQ(GuideLength(scene_, *guide_), 20.0);
    // The solve pulled the box's corner to the guide's new end at (3, 0, 0).
    EXPECT_LT((guide_->GetWorldVertex(1) - box->GetWorldVertex(4)).Length(), 0.01);
    EXPECT_NEAR(box->GetWorldVertex(4).x, 3.0, 0.01);
    EXPECT_FALSE(scene_.CanUndo());
}

TEST_F(GuideTest, AGuideLengthSharedThroughGIsHeldThere) {
    auto line = std::make_unique<TLinePrimitive>("Twin");
    TPrimitive* twin = line.get();
    ASSERT_TRUE(scene_.AddPrimitive(std::move(line)));
    ShareParameter(*guide_, *twin, kL, scene_.GetGlobals());
    EXPECT_TRUE(CalibrateGuide(scene_, *guide_, 3.0, false));
    EXPECT_TRUE(scene_.GetGlobals().IsFrozen(0));
    EXPECT_FALSE(guide_->GetStateObject()->IsFrozen(kL));
    EXPECT_DOUBLE_EQ(twin->GetParameterValue(kL), 3.0);
}

TEST_F(GuideTest, RefusedLengthsAndBindingsChangeNothing) {
    const double bad[] = {0.0, -1.0, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    for (double length : bad) {
        EXPECT_FALSE(CalibrateGuide(scene_, *guide_, length, true)) << length;
        EXPECT_FALSE(CalibrateGuide(scene_, *guide_, length, false)) << length;
    }
    EXPECT_DOUBLE_EQ(scene_.GetUnitScale(), 1.0);
    EXPECT_FALSE(guide_->GetStateObject()->IsFrozen(kL));

    // L = 0 cannot give a unit scale.
    guide_->GetStateObject()->SetValue(kL, 0.0);
    EXPECT_FALSE(CalibrateGuide(scene_, *guide_, 10.0, true));
    EXPECT_DOUBLE_EQ(scene_.GetUnitScale(), 1.0);

    // L read from a block: nothing can hold a new length.
    auto* block =
        new TAddConstantBlock(3.0, guide_->GetStateObject(), TPrimitive::kX0, 1);
    guide_->BindParameter(kL, 0, block);
    EXPECT_FALSE(CalibrateGuide(scene_, *guide_, 4.0, false));
    EXPECT_TRUE(CalibrateGuide(scene_, *guide_, 4.0, true));  // L = -1 + 3
    EXPECT_DOUBLE_EQ(scene_.GetUnitScale(), 2.0);
    EXPECT_TRUE(codes_.codes.empty());
}

}  // namespace
