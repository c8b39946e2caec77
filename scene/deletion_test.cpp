// Tests of the deleting commands: the selection's pins per photograph with
// their pinned marks, the enabling query, and the deletion of the current
// photograph with the free camera taking the next one's pose.
#include "scene/deletion.h"

#include <gtest/gtest.h>

#include "model/primitives/worldobject.h"
#include "scene/camera/worldcamera.h"
#include "scene/commandfixture_test.h"
#include "scene/constraints/vertexref.h"
#include "scene/solverfixture_test.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

using commandtest::AddBox;
using commandtest::ExpectReopensSame;

// Exercises the pin and photograph deletion through a fixture that builds a fresh scene for each
// of its tests. Set-up adds photographs and boxes, brings the world objects up to date, then
// places five pins with their marks. The tests run a command and compare pin counts, marks and
// undo state with that start. A last test uses a bare scene with no current photograph.
constexpr const char* kFront = "front.photo320";
constexpr const char* kSide = "side.photo320";

// Two photographs, front (current) and side, a box "Box" pinned at corners
// 0 and 1 in both and a box "Other" pinned at corner 0 in front.
class DeletePinsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        front_ = solvertest::AddNamedPhoto(scene_, kFront, TVector3D(3, -14, 6));
        side_ = solvertest::AddNamedPhoto(scene_, kSide, TVector3D(14, 3, 5));
        scene_.SetCurrentImage(front_);
        box_ = AddBox(scene_, "Box");
        other_ = AddBox(scene_, "Other", 4, 0);
        scene_.UpdateWorldObjects(false);
        Pin(*box_, 0, kFront);
        Pin(*box_, 1, kFront);
        Pin(*box_, 0, kSide);
        Pin(*box_, 1, kSide);
        Pin(*other_, 0, kFront);
        // Zero is edit mode; with 1 here SelectionIsEditable would be false even with a box
        // selected.
        scene_.SetEditLocked(0);
        scene_.SetSelectedPrimitive(box_);
    }

    // Puts the pin exactly where the photograph's own camera projects the corner. The photograph
    // must already be in the scene, since its camera is used at once.
    void Pin(TPrimitive& p, std::uint32_t corner, const char* photo) {
        TWorldImage* image = scene_.FindImage(photo);
        const TVector2D at = image->GetCamera().Project(p.GetWorldVertex(corner));
        // The vertex name takes a coordinate index, three per corner, so corner 1 becomes 3.
        auto pin = std::make_unique<TSymbolicPointConstraint>(
            at.x, at.y, TVertexName(p.GetName(), 3 * corner), photo);
        // Marking has to come first: the next line moves the pin away and leaves the pointer null.
        scene_.MarkPinnedVertex(*pin, true);
        scene_.AddConstraint(std::move(pin));
    }

    // Looks the world object up by the primitive's name, so the photograph must already hold one
    // for it.
    bool Marked(TWorldImage* image, TPrimitive* p, std::uint32_t corner) {
        return image->FindWorldObject(p->GetName())
            ->TestVertexFlags(corner, TWorldObject::kPinnedVertex);
    }

    TWorldScene scene_;
    TWorldImage* front_ = nullptr;
    TWorldImage* side_ = nullptr;
    TPrimitive* box_ = nullptr;
    TPrimitive* other_ = nullptr;
};

// Of the five pins, Box's two in front go, which leaves its two in side and Other's one: 3.
TEST_F(DeletePinsTest, OnlyTheCurrentPhotographsPinsAndMarksGo) {
    // Shows the mark was set beforehand, so that its absence below is the command's doing.
    ASSERT_TRUE(Marked(front_, box_, 1));
    DeletePinsOfSelection(scene_, true);
    EXPECT_EQ(scene_.ConstraintCount(), 3u);
    EXPECT_EQ(scene_.CountImagePins(front_), 1u);  // Other's
    EXPECT_EQ(scene_.CountImagePins(side_), 2u);
    EXPECT_FALSE(Marked(front_, box_, 0));
    EXPECT_FALSE(Marked(front_, box_, 1));
    EXPECT_TRUE(Marked(side_, box_, 0));
    EXPECT_TRUE(Marked(side_, box_, 1));
    EXPECT_TRUE(Marked(front_, other_, 0));
    EXPECT_TRUE(scene_.CanUndo());
    ExpectReopensSame(scene_);
}

// Box loses four of the five pins, also those in side, which is not the current photograph;
// Other's remains.
TEST_F(DeletePinsTest, EverywhereTakesAllOfTheSelectionsPins) {
    DeletePinsOfSelection(scene_, false);
    EXPECT_EQ(scene_.ConstraintCount(), 1u);
    EXPECT_FALSE(Marked(side_, box_, 0));
    EXPECT_TRUE(Marked(front_, other_, 0));
    ExpectReopensSame(scene_);
}

TEST_F(DeletePinsTest, WithoutACurrentPhotographOnlyTheCurrentOnesAreNone) {
    scene_.SetCurrentImage(nullptr);
    DeletePinsOfSelection(scene_, true);
    EXPECT_EQ(scene_.ConstraintCount(), 5u);
}

// Changes one condition at a time, so that each false answer has a single cause.
TEST_F(DeletePinsTest, EditableNeedsEditModeASelectionAndForTheCurrentPhotoAPin) {
    EXPECT_TRUE(SelectionIsEditable(scene_, false));
    EXPECT_TRUE(SelectionIsEditable(scene_, true));
    scene_.SetCurrentImage(side_);
    scene_.SetSelectedPrimitive(other_);
    EXPECT_TRUE(SelectionIsEditable(scene_, false));
    EXPECT_FALSE(SelectionIsEditable(scene_, true));  // Other has no side pin
    scene_.SetCurrentImage(nullptr);
    EXPECT_FALSE(SelectionIsEditable(scene_, true));
    scene_.SetSelectedPrimitive(nullptr);
    EXPECT_FALSE(SelectionIsEditable(scene_, false));
    // Selecting Box again leaves the edit lock as the only reason for the last refusal.
    scene_.SetSelectedPrimitive(box_);
    scene_.SetEditLocked(1);
    EXPECT_FALSE(SelectionIsEditable(scene_, false));
}

TEST_F(DeletePinsTest, DeletingTheCurrentPhotographHandsTheCameraToTheNextOne) {
    TWorldCamera& side = side_->GetCamera();
    // An off-zero centre makes the later comparison show that the centre is handed over along with
    // the pose.
    side.SetCenter(TVector2D(0.01, -0.02));
    DeletePinsOfSelection(scene_, true);  // one snapshot so far
    // Read after the pin deletion, so that the difference below counts the photograph's deletion
    // alone.
    const std::uint32_t snapshots = scene_.GetUndoPosition();
    scene_.DeleteCurrentImage();
    EXPECT_EQ(scene_.GetUndoPosition(), snapshots + 1);
    ASSERT_EQ(scene_.ImageCount(), 1u);
    EXPECT_EQ(scene_.GetCurrentImage(), side_);
    EXPECT_EQ(scene_.CountImagePins(nullptr), 2u);
    EXPECT_EQ(scene_.ConstraintCount(), 2u);  // the front pins went
    TWorldCamera& world = scene_.GetWorldCamera();
    EXPECT_EQ(world.GetEye(), side.GetEye());
    EXPECT_EQ(world.GetAngles(), side.GetAngles());
    EXPECT_DOUBLE_EQ(world.GetFocalLength(), 35);
    EXPECT_EQ(world.GetCenter(), TVector2D(0.01, -0.02));
    ExpectReopensSame(scene_);

    // The last photograph is not deleted, nor is anything without a
    // current one.
    scene_.DeleteCurrentImage();
    EXPECT_EQ(scene_.ImageCount(), 1u);
    EXPECT_EQ(scene_.GetUndoPosition(), snapshots + 1);
}

// Two photographs are present, so the rule that keeps the last one cannot be what stops the
// deletion.
TEST(DeleteCurrentImageTest, NothingHappensWithoutACurrentPhotograph) {
    TWorldScene scene;
    solvertest::AddNamedPhoto(scene, kFront, TVector3D(3, -14, 6));
    solvertest::AddNamedPhoto(scene, kSide, TVector3D(14, 3, 5));
    scene.DeleteCurrentImage();
    EXPECT_EQ(scene.ImageCount(), 2u);
    EXPECT_FALSE(scene.CanUndo());
}

}  // namespace
