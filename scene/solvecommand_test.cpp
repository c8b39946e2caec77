// Tests of the full solve command: the progress calls and their texts, the
// cancellation, the one undo snapshot, and the runs without pins or without
// a current photograph.
#include "scene/solvecommand.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/notificationhandler.h"
#include "model/progressbar.h"
#include "model/stateobject.h"
#include "platform/talmo/rescontainer.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/shellhost.h"
#include "scene/camera/worldcamera.h"
#include "scene/commandfixture_test.h"
#include "scene/solverfixture_test.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// An application whose engine strings 69 and 70 read "Solving" and
// "Error%s"; a box pinned at its eight corners in one photograph, then
// moved off the pins.
class SolveCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Engine strings are numbered from 1 and the vector from 0, so entry 68 is string 69 and
        // entry 69 is string 70.
        std::vector<std::string> engine(70);
        engine[68] = "Solving";
        engine[69] = "Error%s";
        std::vector<sResRecord> records(1);
        records[0].type = kIxTextResType;
        records[0].id = 1;
        records[0].name = "$engine strings";
        records[0].data = CResContainer::WriteTextList(engine);
        const std::string bytes = CResContainer::Write(records);
        shell_.SetResourceEnv(new CResourceEnv(bytes.data(), bytes.size()));

        solvertest::AddPhoto(scene_);
        box_ = solvertest::AddBox(scene_, "Box", 0, 0);
        // The corners are pinned while the box is still in its first place; the move below then
        // gives the solver an error to remove.
        for (std::uint32_t k = 0; k < 8; ++k) solvertest::PinCorner(scene_, *box_, k);
        TStateObject& state = *box_->GetStateObject();
        state.SetValue(TPrimitive::kX0, 0.3);
        state.SetValue(TPrimitive::kY0, -0.2);
        // Zero is edit mode, in which the world camera follows the photograph's.
        scene_.SetEditLocked(0);
        // Set after the pins and the move, so that notifications from building the scene are not
        // counted.
        scene_.SetNotificationHandler(&handler_);
        scene_.UpdateFreeParameters(nullptr);
    }
    // The handler is declared after the scene and so is destroyed before it; detaching it here
    // keeps the scene from holding a dangling pointer.
    void TearDown() override { scene_.SetNotificationHandler(nullptr); }

    // The largest distance in pixels between a pin and its corner's image.
    double WorstPin() {
        double worst = 0;
        TWorldCamera& camera = scene_.FindImage(solvertest::kPhoto)->GetCamera();
        // Every constraint has to be a point constraint, as the result of the cast is used without
        // a check.
        for (TSymbolicConstraint* pin : scene_.GetConstraints()) {
            auto* point = dynamic_cast<TSymbolicPointConstraint*>(pin);
            TVector2D at;
            point->GetImagePosition(at);
            const TVector2D seen = camera.Project(
                box_->GetWorldVertex(point->GetVertex().GetCornerNumber()));
            worst = std::max(worst, (seen - at).Length());
        }
        return worst;
    }

    // The texts come in call order: the title first, then one for each step.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& event : progress_.GetEvents()) {
            if (event.call == "SetMessage") texts.push_back(event.text);
        }
        return texts;
    }

    CHeadlessShell shell_;
    TWorldScene scene_;
    TPrimitive* box_ = nullptr;
    TScriptedProgressBar progress_;
    commandtest::TRecordingNotifications handler_;
};

TEST_F(SolveCommandTest, TwentyStepsShowTheScaledErrorWithOneDecimal) {
    const TVector3D eyeBefore = scene_.GetWorldCamera().GetEye();
    SolveSceneWithProgress(scene_, progress_, 20);
    EXPECT_EQ(progress_.GetSteps(), 20);
    const std::vector<std::string> texts = Messages();
    // One title and twenty step messages.
    ASSERT_EQ(texts.size(), 21u);
    EXPECT_EQ(texts[0], "Solving");
    // The spaces around the number come from FormatProgressError, as the string "Error%s" has
    // none. The number therefore starts at character 6, where substr cuts below.
    const std::regex format("Error -?[0-9]+\\.[0-9] ");
    for (std::size_t k = 1; k < texts.size(); ++k) {
        EXPECT_TRUE(std::regex_match(texts[k], format)) << texts[k];
    }
    // The first error is that of the moved box: 800 x 8 pins x the measure.
    EXPECT_GT(std::stod(texts[1].substr(6)), 1.0);
    // With the factor 6400, a text of 0.0 means a remaining error below about 0.05 / 6400, or
    // 0.000008.
    EXPECT_EQ(texts.back(), "Error 0.0 ");
    EXPECT_LT(WorstPin(), 0.01);
    EXPECT_EQ(handler_.Count(TWorldScene::kNotifyGeometryChanged), 20);
    EXPECT_EQ(handler_.Count(TWorldScene::kNotifyUndoSnapshot), 1);
    // The world camera followed the photograph's camera.
    EXPECT_EQ(scene_.GetWorldCamera().GetEye(),
              scene_.GetCurrentImage()->GetCamera().GetEye());
    EXPECT_NE(scene_.GetWorldCamera().GetEye(), eyeBefore);
}

TEST_F(SolveCommandTest, ACancelAfterFiveKeepsTheStepsAndTheOneSnapshot) {
    const double start = WorstPin();
    // The sixth pass of the loop sees the cancellation before it steps, which leaves five steps
    // and, with the title, six messages.
    progress_.CancelAfterSteps(5);
    SolveSceneWithProgress(scene_, progress_, 20);
    EXPECT_EQ(progress_.GetSteps(), 5);
    EXPECT_EQ(Messages().size(), 6u);
    EXPECT_LT(WorstPin(), 0.5 * start);  // the five steps made stay
    // The photograph's camera starts at (3, -14, 6), so a different eye shows that the solve moves
    // the camera as well as the box.
    EXPECT_NE(scene_.GetCurrentImage()->GetCamera().GetEye(), TVector3D(3, -14, 6));
    ASSERT_TRUE(scene_.Undo());
    // One undo uses up the history, so the five steps shared a single snapshot.
    EXPECT_FALSE(scene_.CanUndo());
    const TVector3D eye = scene_.GetCurrentImage()->GetCamera().GetEye();
    // The restored eye was read back from the snapshot's text, hence a tolerance and not an exact
    // comparison.
    EXPECT_LT((eye - TVector3D(3, -14, 6)).Length(), 1e-4);
}

TEST_F(SolveCommandTest, WithoutPinsOnlyTheSnapshotIsTaken) {
    while (scene_.ConstraintCount() > 0) scene_.RemoveConstraint(scene_.GetConstraint(0));
    SolveSceneWithProgress(scene_, progress_, 20);
    // Not even the title is set, since the command returns before it touches the progress display.
    EXPECT_TRUE(progress_.GetEvents().empty());
    EXPECT_TRUE(scene_.CanUndo());
    // The box stays where the fixture moved it, as no step was run.
    EXPECT_DOUBLE_EQ(box_->GetParameterValue(TPrimitive::kX0), 0.3);
}

TEST_F(SolveCommandTest, WithoutACurrentPhotographTheWorldCameraStays) {
    // CopyCurrentCamera then answers null, which skips only the following of the camera. The pins
    // are still solved, as the last check shows.
    scene_.SetCurrentImage(nullptr);
    const TVector3D eye = scene_.GetWorldCamera().GetEye();
    SolveSceneWithProgress(scene_, progress_, 20);
    EXPECT_EQ(progress_.GetSteps(), 20);
    EXPECT_EQ(scene_.GetWorldCamera().GetEye(), eye);
    EXPECT_LT(WorstPin(), 0.01);
}

TEST_F(SolveCommandTest, InNavigationModeTheWorldCameraStays) {
    // A current photograph is there and both copies are made, so the edit lock alone keeps the
    // world camera in place.
    scene_.SetEditLocked(1);
    const TVector3D eye = scene_.GetWorldCamera().GetEye();
    SolveSceneWithProgress(scene_, progress_, 3);
    EXPECT_EQ(scene_.GetWorldCamera().GetEye(), eye);
}

TEST(FormatProgressErrorTest, OneDecimalBetweenSpaces) {
    char buffer[kProgressTextBytes];
    EXPECT_STREQ(FormatProgressError(12.345, buffer), " 12.3 ");
    EXPECT_STREQ(FormatProgressError(0.0, buffer), " 0.0 ");
    // -2.25 is exact in binary and lies halfway between two results; the tie goes to the even
    // digit, giving -2.2 and not -2.3.
    EXPECT_STREQ(FormatProgressError(-2.25, buffer), " -2.2 ");
    // An infinity is no error for to_chars, which writes it as a word, so the "?" branch is not
    // taken.
    EXPECT_STREQ(FormatProgressError(-std::numeric_limits<double>::infinity(), buffer),
                 " -inf ");
    const std::string huge = FormatProgressError(-1.7e308, buffer);
    // Two spaces, the sign, 309 digits and ".0" make 314 characters, which fit the buffer of 330
    // with the terminator.
    EXPECT_EQ(huge.size(), 2 + 1 + 309 + 2u);
    EXPECT_EQ(huge.substr(huge.size() - 3), ".0 ");
}

}  // namespace
