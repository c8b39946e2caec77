// Tests of the undo history: its bound, the positions through a sequence of
// edits, undos and redos, what an undo restores and what it keeps, and the
// failures of writing and reading snapshots.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/notificationhandler.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/primitive.h"
#include "model/sparsematrix.h"
#include "model/stateobject.h"
#include "model/uistring.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

class TUndoRecordingNotifications : public TNotificationHandler {
  public:
    // The vector is the caller's and held by reference, so it must outlive this handler; the test
    // reads the codes straight from it.
    explicit TUndoRecordingNotifications(std::vector<int>& codes) : codes_(codes) {}
    void Notify(int code) override { codes_.push_back(code); }
    void ShowMessage(const TUIString& /*message*/) override {}

  private:
    std::vector<int>& codes_;
};

// An edit as the editing commands make one: the snapshot, then the change
// (a new box named |name|).
void AddBoxEdit(TWorldScene& scene, const std::string& name) {
    // A failed ASSERT leaves only this helper, not the calling test, which runs on with its own
    // checks.
    ASSERT_TRUE(scene.SaveUndoState());
    ASSERT_TRUE(
        scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString(name.c_str()))));
}

// The names come in the scene's own order, which has the newest box first: adding A and then B
// gives {"B", "A"}.
std::vector<std::string> Names(const TWorldScene& scene) {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < scene.PrimitiveCount(); ++i) {
        names.emplace_back(scene.GetPrimitive(i)->GetName().CharPointer());
    }
    return names;
}

TEST(SceneUndoTest, TwelveEditsKeepElevenSnapshotsAndAllowTenUndos) {
    TWorldScene scene;
    // The twelfth save finds the position at 11, drops the state before B1, steps back to 10 and
    // appends, so count and position both end at 11.
    for (int k = 1; k <= 12; ++k) AddBoxEdit(scene, "B" + std::to_string(k));
    EXPECT_EQ(scene.GetUndoSnapshotCount(), TWorldScene::kMaxUndoSnapshots);
    EXPECT_EQ(scene.GetUndoPosition(), 11u);
    int undos = 0;
    // The first undo saves the current state too, which drops one more old snapshot, the state
    // before B2. It leaves the position at 9, and nine further undos reach 0, ten in all. Snapshot
    // 0 is then the state before B3, with B1 and B2 in it.
    while (scene.CanUndo()) {
        ASSERT_TRUE(scene.Undo());
        ++undos;
    }
    EXPECT_EQ(undos, 10);
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 11u);
    // The oldest states went: the first two edits cannot be undone.
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"B2", "B1"}));
    int redos = 0;
    // The redos climb from position 0 to 10, where the last slot holds the state that the first
    // undo saved, with all twelve boxes. Position + 1 then equals the count, so a further redo is
    // refused.
    while (scene.CanRedo()) {
        ASSERT_TRUE(scene.Redo());
        ++redos;
    }
    EXPECT_EQ(redos, 10);
    EXPECT_EQ(scene.PrimitiveCount(), 12u);
    EXPECT_FALSE(scene.Redo());
}

TEST(SceneUndoTest, EditsUndosRedosAndANewEditMoveThePosition) {
    TWorldScene scene;
    AddBoxEdit(scene, "A");
    AddBoxEdit(scene, "B");
    AddBoxEdit(scene, "C");
    EXPECT_EQ(scene.GetUndoPosition(), 3u);
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 3u);

    // The current state is saved as snapshot 3, snapshot 2 (before C) comes
    // back.
    ASSERT_TRUE(scene.Undo());
    // The save inside Undo takes the position from 3 to 4 and back to 3, then restoring snapshot 2
    // takes it to 2. Only an undo from the end of the history adds a snapshot; the next one finds
    // position 2 with four snapshots and just steps back.
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 4u);
    EXPECT_EQ(scene.GetUndoPosition(), 2u);
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"B", "A"}));
    ASSERT_TRUE(scene.Undo());
    EXPECT_EQ(scene.GetUndoPosition(), 1u);
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"A"}));
    ASSERT_TRUE(scene.Redo());
    EXPECT_EQ(scene.GetUndoPosition(), 2u);
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"B", "A"}));

    // D drops the states after the position; C cannot come back.
    AddBoxEdit(scene, "D");
    // The save before D cuts the list to the two snapshots below position 2 and appends the state
    // {"B", "A"}, which gives three again. The old snapshots 2 and 3, the latter with C, are gone.
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 3u);
    EXPECT_EQ(scene.GetUndoPosition(), 3u);
    EXPECT_FALSE(scene.CanRedo());
    ASSERT_TRUE(scene.Undo());
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"B", "A"}));
    ASSERT_TRUE(scene.Redo());
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"D", "B", "A"}));
}

TEST(SceneUndoTest, UndoKeepsTheCalibrationAndRestoresTheRestByName) {
    TWorldScene scene;
    ASSERT_TRUE(scene.AddImage(std::make_unique<TWorldImage>(TRefString("a.jpg"))));
    ASSERT_TRUE(scene.AddImage(std::make_unique<TWorldImage>(TRefString("b.jpg"))));
    ASSERT_TRUE(scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box"))));
    // Image, selection, lock, keyframe and texture edit all get a value here that differs from the
    // one set after the snapshot, so each check after the undo can tell a restored value from a
    // leftover.
    scene.SetCurrentImage(scene.GetImage(1));
    scene.SetSelectedPrimitive(scene.GetPrimitive(0));
    scene.SetEditLocked(0);
    scene.GetKeyframes().AddKeyframe(scene.GetWorldCamera());
    ASSERT_TRUE(scene.GetTextureEdits().Add("Box", 2, "Box-2.jpg", 0));
    // Kept only to compare addresses, never to be read after the undo. The restored scene is built
    // in full before it replaces the old contents, so the old and the new image exist side by side
    // and cannot share an address.
    const TWorldImage* before = scene.GetImage(1);

    ASSERT_TRUE(scene.SaveUndoState());
    // The unit scale is the one change below that the undo must not take back: TakeOver leaves the
    // receiving scene's scale as it is.
    scene.SetUnitScale(3.0);
    scene.SetCurrentImage(scene.GetImage(0));
    scene.SetSelectedPrimitive(nullptr);
    scene.SetEditLocked(1);
    scene.GetKeyframes().Clear();
    scene.GetTextureEdits().Clear();
    scene.GetGlobals().AddVariable(1.0, "g");

    ASSERT_TRUE(scene.Undo());
    EXPECT_EQ(scene.GetUnitScale(), 3.0);
    ASSERT_NE(scene.GetCurrentImage(), nullptr);
    EXPECT_EQ(scene.GetCurrentImage()->GetName(), "b.jpg");
    // A new photograph object, not the one before the undo.
    EXPECT_NE(scene.GetCurrentImage(), before);
    ASSERT_NE(scene.GetSelectedPrimitive(), nullptr);
    EXPECT_EQ(scene.GetSelectedPrimitive()->GetName(), "Box");
    EXPECT_EQ(scene.GetEditLocked(), 0u);
    EXPECT_EQ(scene.GetKeyframes().KeyframeCount(), 1);
    EXPECT_TRUE(scene.GetTextureEdits().Contains("Box", 2));
    EXPECT_EQ(scene.GetGlobals().GetCount(), 0u);

    // The redo returns to the state that Undo saved before it stepped back: a.jpg current, one
    // global variable and no keyframes.
    ASSERT_TRUE(scene.Redo());
    EXPECT_EQ(scene.GetCurrentImage()->GetName(), "a.jpg");
    EXPECT_EQ(scene.GetGlobals().GetCount(), 1u);
    EXPECT_EQ(scene.GetKeyframes().KeyframeCount(), 0);
}

TEST(SceneUndoTest, SnapshotsAreNotifiedAndMoveTheUndoStamp) {
    TWorldScene scene;
    std::vector<int> codes;
    TUndoRecordingNotifications handler(codes);
    // The handler is set on this scene alone. RestoreSnapshot reads into a temporary scene and
    // notifies through this one after the take-over, so the restore shows up as a single code.
    scene.SetNotificationHandler(&handler);
    const TChangeStamp start = scene.GetUndoStamp();
    AddBoxEdit(scene, "A");
    // The stamp moves only once a snapshot has been written; a failed write leaves it as it was.
    EXPECT_GT(scene.GetUndoStamp(), start);
    ASSERT_TRUE(scene.Undo());
    // The first code is from the save before A, the second from Undo saving the current state
    // because it stood at the end, the third from the restore itself.
    EXPECT_EQ(codes, (std::vector<int>{TWorldScene::kNotifyUndoSnapshot,
                                       TWorldScene::kNotifyUndoSnapshot,
                                       TWorldScene::kNotifyUndoRestored}));
    // The handler stays the scene's through the take-over.
    EXPECT_EQ(scene.GetNotificationHandler(), &handler);
}

// A value the document cannot carry makes the scene unwritable.
void MakeUnwritable(TWorldScene& scene) {
    // Write raises MPersistent::EError on this value, which WriteSnapshot turns into a false
    // result.
    scene.GetGlobals().AddVariable(2.0e6, "huge");
}

TEST(SceneUndoTest, AFailedSnapshotLeavesTheHistoryUsable) {
    TWorldScene scene;
    AddBoxEdit(scene, "A");
    MakeUnwritable(scene);
    EXPECT_FALSE(scene.SaveUndoState());
    EXPECT_EQ(scene.GetUndoPosition(), 1u);
    // The slot is appended before the write, so a failed save leaves an empty one behind, while
    // the position moves only on success. That gives two slots with the position still at 1.
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 2u);
    EXPECT_EQ(scene.GetUndoSnapshot(1), nullptr);
    // Undo still goes back to the state before A.
    ASSERT_TRUE(scene.Undo());
    EXPECT_EQ(scene.PrimitiveCount(), 0u);
    // Slot 1 still counts for CanRedo, as 0 + 1 is below 2, but it holds no text, so
    // RestoreSnapshot refuses it before the position can move.
    EXPECT_EQ(scene.GetUndoPosition(), 0u);
    // Stepping onto the empty slot fails without moving.
    EXPECT_FALSE(scene.Redo());
    EXPECT_EQ(scene.GetUndoPosition(), 0u);
    EXPECT_EQ(scene.PrimitiveCount(), 0u);
}

TEST(SceneUndoTest, UndoThatCannotSaveAtTheEndRestoresThePreviousState) {
    // Before B, the scene held A; an undo after B must bring back exactly
    // that, not the state before A.
    for (const int edits : {2, 12}) {
        // With 2 edits the failed save leaves the position at 2, and snapshot 1 is the state
        // before B2. With 12 the history is full: the save drops the oldest snapshot and moves the
        // position from 11 to 10 before it fails, so the state before B12 is now snapshot 9. Both
        // times position - 1 is the right one.
        TWorldScene scene;
        for (int k = 1; k <= edits; ++k) AddBoxEdit(scene, "B" + std::to_string(k));
        MakeUnwritable(scene);
        ASSERT_TRUE(scene.CanUndo());
        ASSERT_TRUE(scene.Undo()) << edits;
        EXPECT_EQ(scene.PrimitiveCount(), static_cast<std::uint32_t>(edits - 1)) << edits;
        // The variable was added after the last good snapshot, so the restored state does not have
        // it.
        EXPECT_FALSE(scene.GetGlobals().FindVariable("huge") >= 0);
    }
}

TEST(SceneUndoTest, ASnapshotThatCannotBeReadLeavesTheSceneAlone) {
    TWorldScene scene;
    AddBoxEdit(scene, "A");
    // A variable name longer than the reader takes: the snapshot before B
    // is written but cannot be read back.
    scene.GetGlobals().AddVariable(1.0, std::string(40, 'v').c_str());
    AddBoxEdit(scene, "B");
    // Undo first saves the current state as snapshot 2, then fails to read snapshot 1. Reading
    // goes into a separate scene that is taken over only when complete, so this one keeps both
    // boxes.
    EXPECT_FALSE(scene.Undo());
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"B", "A"}));
    // The save inside Undo raised the position to 3 and the step after it brought it back to 2;
    // the failed restore leaves it there.
    EXPECT_EQ(scene.GetUndoPosition(), 2u);
    // Only three snapshots exist, so index 7 fails the range check before anything is read.
    EXPECT_FALSE(scene.RestoreUndoSnapshot(7));
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"B", "A"}));
}

TEST(SceneUndoTest, TakeOverMovesEverythingAndLeavesTheOtherEmpty) {
    TWorldScene scene;
    ASSERT_TRUE(scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Old"))));
    scene.SetUnitScale(4.0);
    TWorldScene other;
    ASSERT_TRUE(other.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("New"))));
    ASSERT_TRUE(other.AddImage(std::make_unique<TWorldImage>(TRefString("p.jpg"))));
    other.SetCurrentImage(other.GetImage(0));
    other.SetSelectedPrimitive(other.GetPrimitive(0));
    other.SetEditLocked(0);
    other.GetGlobals().AddVariable(1.0, "g");
    other.GetWorldCamera().SetFocalLength(50.0);
    TWorldCamera* camera = &other.GetWorldCamera();
    other.GetKeyframes().AddKeyframe(*camera);
    ASSERT_TRUE(other.GetTextureEdits().Add("New", 1, "New-1.jpg", 0));
    // Builds the solver variables and the Jacobian, so that the test can see them move along with
    // the rest.
    other.SetUpProblem();
    const std::uint32_t columns = other.GetSolverVariables().GetCount();
    const TSparseMatrix* jacobian = other.GetJacobian();
    // Cleared beforehand, so that the dirty flag found after the take-over must have been set by
    // TakeOver.
    scene.SetSetupDirty(false);

    scene.TakeOver(other);
    EXPECT_EQ(scene.GetSolverVariables().GetCount(), columns);
    // The same address shows that the matrix itself changed hands and was neither copied nor
    // rebuilt; the world camera is checked the same way below.
    EXPECT_EQ(scene.GetJacobian(), jacobian);
    EXPECT_EQ(other.GetJacobian(), nullptr);
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"New"}));
    EXPECT_EQ(scene.GetCurrentImage(), scene.GetImage(0));
    EXPECT_EQ(scene.GetSelectedPrimitive(), scene.GetPrimitive(0));
    EXPECT_EQ(scene.GetEditLocked(), 0u);
    EXPECT_EQ(&scene.GetWorldCamera(), camera);
    EXPECT_EQ(scene.GetGlobals().GetCount(), 1u);
    EXPECT_EQ(scene.GetKeyframes().KeyframeCount(), 1);
    EXPECT_TRUE(scene.GetTextureEdits().Contains("New", 1));
    // The receiver's own 4.0 stays, the rule that lets an undo keep the calibration.
    EXPECT_EQ(scene.GetUnitScale(), 4.0);
    EXPECT_TRUE(scene.IsSetupDirty());
    EXPECT_EQ(other.PrimitiveCount(), 0u);
    EXPECT_EQ(other.ImageCount(), 0u);
    EXPECT_EQ(other.GetKeyframes().KeyframeCount(), 0);
    EXPECT_EQ(other.GetTextureEdits().GetCount(), 0u);
}

}  // namespace
