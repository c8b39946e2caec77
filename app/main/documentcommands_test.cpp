// The document commands with scripted answers to their questions, the
// working folder, the modal phases over the built interface, and the
// receivers of the display refresh and of drags.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/modevadialog.h"
#include "app/document/modevadoc.h"
#include "app/main/headlessapp_test.h"
#include "app/main/modevaapp.h"
#include "model/primitives/boxprimitives.h"
#include "model/stream.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/platform.h"
#include "platform/vantrel/control.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "talmoui/element.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;
using headlessapp::CHeadlessApp;
using headlessapp::CHintRecorder;
using headlessapp::HeadlessAppTest;

// A document of one box and no photograph at |path|.
void WriteDocument(const fs::path& path) {
    // A failed ASSERT leaves only this function, and the calling test goes on. Closing is checked
    // too, so that the text is known to be written before a test opens the file.
    TWorldScene scene;
    ASSERT_TRUE(scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box"))));
    TStdIOStream stream(path.c_str(), TStdIOStream::kWrite, TStdIOStream::kText);
    ASSERT_TRUE(stream.IsOpen());
    scene.Write(stream);
    ASSERT_TRUE(stream.Close());
}

class DocumentCommandsTest : public HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        // The notifier holds this fixture's pointer, so TearDown has to take it away before the
        // fixture is gone. It is set after the base SetUp, which makes |previous_| the notifier
        // that was in place by then.
        previous_ = CPlatform::SetErrorNotifier(
            [this](const char* text) { told_.push_back(text); });
        cwd_ = fs::current_path();
    }
    void TearDown() override {
        // The application's own notifier, then the one before it.
        CPlatform::SetErrorNotifier(previous_);
        HeadlessAppTest::TearDown();
        // The working folder belongs to the whole process and SetWorkingFolder moves it, so it is
        // put back for the tests that follow.
        fs::current_path(cwd_);
    }
    // A document opened from a file of the scratch folder, then changed.
    CModevaDoc* OpenChanged() {
        // The checks here are EXPECT and not ASSERT because the function returns a value, and
        // ASSERT can only be used in a function that returns void.
        WriteDocument(dir_.path() / "plan.3dv");
        const CFileSp file((dir_.path() / "plan.3dv").c_str());
        EXPECT_EQ(app_->OpenDocumentCommand(&file), 0);
        CModevaDoc* doc = app_->CurrentDoc();
        EXPECT_TRUE(doc != nullptr && doc->HasFile());
        // Saving an undo state is enough to make the document count as modified. The tests below
        // use it the same way and need no real edit.
        EXPECT_TRUE(doc->Scene().SaveUndoState());
        EXPECT_TRUE(doc->IsModified());
        return doc;
    }

    testutil::ScratchDir dir_;
    fs::path cwd_;
    std::vector<std::string> told_;
    CPlatform::ErrorNotifier previous_;
};

TEST_F(DocumentCommandsTest, ANewDocumentHasItsPlaceholderAndTheWorldCameraItsCamera) {
    ASSERT_EQ(app_->NewDocumentCommand(), 0);
    CModevaDoc* doc = app_->CurrentDoc();
    ASSERT_NE(doc, nullptr);
    // The fixture starts without a document, so AskSaveChanges returns true before it gets to a
    // question.
    EXPECT_TRUE(app_->asked.empty());
    ASSERT_EQ(doc->Scene().ImageCount(), 1u);
    TWorldImage* placeholder = doc->Scene().GetCurrentImage();
    ASSERT_NE(placeholder, nullptr);
    const TWorldCamera& camera = placeholder->GetCamera();
    const TWorldCamera& world = doc->Scene().GetWorldCamera();
    EXPECT_EQ(world.GetEye(), camera.GetEye());
    EXPECT_EQ(world.GetAngles(), camera.GetAngles());
    EXPECT_EQ(world.GetFocalLength(), camera.GetFocalLength());
    EXPECT_EQ(world.GetCenter(), camera.GetCenter());
    EXPECT_FALSE(doc->InNavigationMode());
    EXPECT_EQ(doc->View(0), app_.get()) << "the application observes it";
}

TEST_F(DocumentCommandsTest, NewAsksOnlyAboutChangesAndCancelKeepsTheDocument) {
    ASSERT_EQ(app_->NewDocumentCommand(), 0);
    CModevaDoc* first = app_->CurrentDoc();
    // Unchanged: replaced without a question.
    ASSERT_EQ(app_->NewDocumentCommand(), 0);
    EXPECT_TRUE(app_->asked.empty());
    // The old pointer serves only for comparison; the document behind it has been replaced and
    // must not be used.
    EXPECT_NE(app_->CurrentDoc(), first);
    CModevaDoc* second = app_->CurrentDoc();
    ASSERT_TRUE(second->Scene().SaveUndoState());
    app_->answers = {kDialogCancel};
    // A cancelled command returns 0 as well, so the pointer check on the next line is what shows
    // that nothing was replaced.
    ASSERT_EQ(app_->NewDocumentCommand(), 0);
    EXPECT_EQ(app_->CurrentDoc(), second);
    EXPECT_TRUE(second->IsModified());
    ASSERT_EQ(app_->asked.size(), 1u);
    // This refers into the recorded questions, so it is read out here, before the next command
    // asks another one.
    const sQuestion& q = app_->asked[0];
    EXPECT_EQ(q.title, 14);
    EXPECT_EQ(q.message, 15);
    EXPECT_TRUE(q.shown[0] && q.shown[1] && q.shown[2]);
    EXPECT_EQ(q.codes[0], kDialogYes);
    EXPECT_EQ(q.codes[1], kDialogNo);
    EXPECT_EQ(q.codes[2], kDialogCancel);
    EXPECT_EQ(q.labels[0], 2);
    EXPECT_EQ(q.labels[1], 3);
    EXPECT_EQ(q.labels[2], 1);
    // No: the changes go.
    app_->answers = {kDialogNo};
    ASSERT_EQ(app_->NewDocumentCommand(), 0);
    EXPECT_NE(app_->CurrentDoc(), second);
}

TEST_F(DocumentCommandsTest, YesWithAFailingSaveStopsWhatAsked) {
    CModevaDoc* doc = OpenChanged();
    // The document's folder is gone: the save cannot write.
    fs::remove_all(dir_.path());
    app_->answers = {kDialogYes};
    // The answer is Yes, but the save returns an error, and AskSaveChanges turns that into false
    // just as for Cancel.
    EXPECT_FALSE(app_->AskSaveChanges());
    EXPECT_EQ(app_->CurrentDoc(), doc);
    app_->answers = {kDialogYes};
    // The same refusal seen through a command: it returns 0 and leaves the document with its
    // unsaved changes.
    ASSERT_EQ(app_->NewDocumentCommand(), 0);
    EXPECT_EQ(app_->CurrentDoc(), doc);
    EXPECT_FALSE(told_.empty()) << "the failed save was reported";
    // Made again so that |dir_| names an existing folder when the fixture is taken down.
    fs::create_directories(dir_.path());
}

TEST_F(DocumentCommandsTest, YesWithASaveThatWorksGoesOn) {
    CModevaDoc* doc = OpenChanged();
    app_->answers = {kDialogYes};
    EXPECT_TRUE(app_->AskSaveChanges());
    // Checks that the save really ran: an answer of No would also give true but would leave the
    // document modified.
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocumentCommandsTest, AFailedOpenLeavesANewEmptyDocument) {
    ASSERT_EQ(app_->NewDocumentCommand(), 0);
    CModevaDoc* before = app_->CurrentDoc();
    // A text that is no document, and a name without the extension.
    testutil::WriteFileBytes(dir_.path() / "bad.3dv", "version 1\ncube {{{\n");
    testutil::WriteFileBytes(dir_.path() / "plan.txt", "version 1\n");
    // Three ways for Open to fail: a text that cannot be parsed, a name with another extension and
    // a file that does not exist. They must all end in the same new document.
    for (const char* name : {"bad.3dv", "plan.txt", "missing.3dv"}) {
        const CFileSp file((dir_.path() / name).c_str());
        // The failed read does not show in the status, so the checks below have to look at the
        // document itself.
        EXPECT_EQ(app_->OpenDocumentCommand(&file), 0) << name;
        CModevaDoc* doc = app_->CurrentDoc();
        ASSERT_NE(doc, nullptr) << name;
        EXPECT_NE(doc, before) << name;
        EXPECT_FALSE(doc->HasFile()) << name;
        EXPECT_EQ(doc->Scene().PrimitiveCount(), 0u) << name;
        // No box was read, and the one image is the placeholder that NewDocumentCommand adds in
        // the fallback.
        EXPECT_EQ(doc->Scene().ImageCount(), 1u) << name;
        EXPECT_EQ(doc->View(0), app_.get()) << name;
        // Each round is compared with the document the round before left, so a later failure that
        // kept the old document would be noticed.
        before = doc;
    }
    // The fallback clears the current document before it calls NewDocumentCommand, and so nothing
    // is asked about the half-read one.
    EXPECT_TRUE(app_->asked.empty());
}

TEST_F(DocumentCommandsTest, AGoodOpenReplacesTheDocument) {
    WriteDocument(dir_.path() / "plan.3dv");
    const CFileSp file((dir_.path() / "plan.3dv").c_str());
    ASSERT_EQ(app_->OpenDocumentCommand(&file), 0);
    CModevaDoc* doc = app_->CurrentDoc();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->HasFile());
    // The one primitive is the box that WriteDocument put into the file.
    EXPECT_EQ(doc->Scene().PrimitiveCount(), 1u);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocumentCommandsTest, RevertDoesNothingWithoutAFileOrWithoutChanges) {
    ASSERT_EQ(app_->NewDocumentCommand(), 0);
    CModevaDoc* doc = app_->CurrentDoc();
    // The first half: changes but no file. Revert returns before its question, which the count at
    // the end confirms.
    ASSERT_TRUE(doc->Scene().SaveUndoState());
    EXPECT_EQ(app_->RevertDocumentCommand(), 0);
    EXPECT_EQ(app_->CurrentDoc(), doc);
    WriteDocument(dir_.path() / "plan.3dv");
    const CFileSp file((dir_.path() / "plan.3dv").c_str());
    // The document still has its changes, so the open asks about them first; No lets it go on
    // without a save.
    app_->answers = {kDialogNo};
    ASSERT_EQ(app_->OpenDocumentCommand(&file), 0);
    doc = app_->CurrentDoc();
    // The second half: a file but no changes, since the document has just been read.
    EXPECT_EQ(app_->RevertDocumentCommand(), 0);
    EXPECT_EQ(app_->CurrentDoc(), doc);
    EXPECT_EQ(app_->asked.size(), 1u) << "only the save question of the open";
}

TEST_F(DocumentCommandsTest, RevertAsksAndReadsTheFileAgain) {
    CModevaDoc* doc = OpenChanged();
    app_->answers = {kDialogCancel};
    EXPECT_EQ(app_->RevertDocumentCommand(), 0);
    EXPECT_EQ(app_->CurrentDoc(), doc);
    ASSERT_EQ(app_->asked.size(), 1u);
    const sQuestion& q = app_->asked[0];
    EXPECT_EQ(q.title, 5);
    EXPECT_EQ(q.message, 6);
    // Revert offers two buttons, and the third is hidden, unlike the save question with its three.
    EXPECT_TRUE(q.shown[0] && q.shown[1] && !q.shown[2]);
    EXPECT_EQ(q.codes[0], kDialogYes);
    EXPECT_EQ(q.codes[1], kDialogCancel);
    app_->answers = {kDialogYes};
    EXPECT_EQ(app_->RevertDocumentCommand(), 0);
    // Revert reads into a new document and does not clear the old one, so the pointer changes
    // though the file is the same.
    EXPECT_NE(app_->CurrentDoc(), doc);
    EXPECT_TRUE(app_->CurrentDoc()->HasFile());
    EXPECT_FALSE(app_->CurrentDoc()->IsModified());
}

TEST_F(DocumentCommandsTest, AFailedRevertLeavesAnEmptyDocumentWithItsPlaceholder) {
    CModevaDoc* doc = OpenChanged();
    // The file is spoiled after it was opened, so the document in memory is good and only the
    // second read fails.
    testutil::WriteFileBytes(dir_.path() / "plan.3dv", "not a document");
    app_->answers = {kDialogYes};
    // Here the error does come back, where a failed open returns 0.
    EXPECT_NE(app_->RevertDocumentCommand(), 0);
    CModevaDoc* now = app_->CurrentDoc();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, doc);
    // The half-read document would still name the file, and a later save would write over it; the
    // empty one must not have it.
    EXPECT_FALSE(now->HasFile());
    EXPECT_EQ(now->Scene().ImageCount(), 1u);
    EXPECT_EQ(now->Scene().GetCurrentImage(), now->Scene().GetImage(0));
}

TEST_F(DocumentCommandsTest, SaveCommandsNeedADocument) {
    // A test starts without a document, and each command then returns 0 without asking or writing.
    EXPECT_EQ(app_->SaveDocumentCommand(), 0);
    EXPECT_EQ(app_->SaveDocumentAsCommand(), 0);
    EXPECT_EQ(app_->RevertDocumentCommand(), 0);
    EXPECT_EQ(app_->CurrentDoc(), nullptr);
    // Without the generic dialog the question beeps and the changes stay.
    app_->scriptAnswers = false;
    ASSERT_EQ(app_->NewDocument(), 0);
    ASSERT_TRUE(app_->CurrentDoc()->Scene().SaveUndoState());
    const int beeps = app_->Script().Beeps();
    // Ask finds no dialog, beeps and returns Cancel, and AskSaveChanges makes false of it.
    EXPECT_FALSE(app_->AskSaveChanges());
    EXPECT_EQ(app_->Script().Beeps(), beeps + 1);
}

TEST_F(DocumentCommandsTest, TheCurrentDocumentHearsHintZero) {
    CHintRecorder view;
    auto* doc = new CModevaDoc();
    ASSERT_EQ(doc->AddView(&view), 0);
    app_->SetCurrentDocument(doc);
    // The whole list is compared, so a hint too many fails as well as a missing one.
    EXPECT_EQ(view.hints, std::vector<long>{kHintRefresh});
    app_->SetCurrentDocument(doc);
    EXPECT_EQ(view.hints, std::vector<long>{kHintRefresh}) << "the same one: nothing";
    app_->SetCurrentDocument(nullptr);
    EXPECT_EQ(view.hints, (std::vector<long>{kHintRefresh, kHintDocumentClosing}));
}

TEST_F(DocumentCommandsTest, AMissingWorkingFolderIsMadeOnce) {
    const fs::path folder = dir_.path() / "new folder";
    char here[4096];
    // Kept because SetWorkingFolder moves the working folder of the whole process; the last line
    // goes back to it.
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    EXPECT_TRUE(app_->SetWorkingFolder(folder.c_str()));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::current_path(), folder);
    EXPECT_STREQ(app_->WorkingFolder(), folder.c_str());
    // Only the last folder of a path is made: "a" does not exist, so "b" inside it cannot be
    // created.
    EXPECT_FALSE(app_->SetWorkingFolder((dir_.path() / "a" / "b").c_str()));
    EXPECT_FALSE(app_->SetWorkingFolder(nullptr));
    ASSERT_EQ(::chdir(here), 0);
}

// ---- modal phases over the built interface --------------------------------------

class ModalityTest : public HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        // Builds the interface and leaves a current document, which the tests below use without
        // looking for null. The plain fixture starts without one.
        app_->RunBegin();
        ASSERT_EQ(err_, 0);
        ASSERT_NE(app_->ModalLayer(), nullptr);
    }
    bool Wants(CElement* layer, CElement::EWantsMessage kind) {
        return layer->Wanted(kind) != 0;
    }
};

TEST_F(ModalityTest, NestedPhasesShowTheModalLayerOnceAndTellTheViewsOnce) {
    CElement* standard = app_->StandardLayer();
    CElement* modal = app_->ModalLayer();
    CHintRecorder view;
    ASSERT_EQ(app_->CurrentDoc()->AddView(&view), 0);
    // Hidden first, so that the check for a visible layer below proves that BeginModality showed
    // it.
    modal->Hide(0);
    app_->BeginModality();
    EXPECT_TRUE(app_->MenuBarHidden());
    EXPECT_NE(modal->Visible(), 0);
    for (auto kind :
         {CElement::kWantsHeartbeat, CElement::kWantsButton, CElement::kWantsKey}) {
        EXPECT_FALSE(Wants(standard, kind));
        EXPECT_TRUE(Wants(modal, kind));
    }
    app_->BeginModality();
    // The inner phase only raises the count from 1 to 2; the layers were switched by the outer
    // one.
    EXPECT_EQ(app_->Modality(), 2);
    app_->EndModality();
    EXPECT_NE(modal->Visible(), 0) << "still in the outer phase";
    EXPECT_TRUE(app_->MenuBarHidden());
    EXPECT_FALSE(Wants(standard, CElement::kWantsKey));
    app_->EndModality();
    EXPECT_EQ(modal->Visible(), 0);
    EXPECT_FALSE(app_->MenuBarHidden());
    for (auto kind :
         {CElement::kWantsHeartbeat, CElement::kWantsButton, CElement::kWantsKey}) {
        EXPECT_TRUE(Wants(standard, kind));
        EXPECT_FALSE(Wants(modal, kind));
    }
    // Four calls give two hints: one from the outermost begin and one from the outermost end.
    EXPECT_EQ(view.hints, (std::vector<long>{kHintModalBegan, kHintModalEnded}));
    // The recorder lives on this function's stack and the document goes on living, so it must be
    // taken out of the document's views here.
    app_->CurrentDoc()->RemoveView(&view, 0);
}

TEST_F(ModalityTest, TheRealSaveQuestionTakesItsAnswerFromTheKeys) {
    app_->scriptAnswers = false;
    ASSERT_TRUE(app_->CurrentDoc()->Scene().SaveUndoState());
    CScriptedBackEnd& script = app_->Script();
    // "n" answers no: the changes may go.
    script.Key(script.Now() + 50, 'N', 'n');
    EXPECT_TRUE(app_->AskSaveChanges());
    script.Key(script.Now() + 50, kVkEscape, 27);
    // No left the document modified, so the question comes again, and this time Escape cancels it.
    EXPECT_FALSE(app_->AskSaveChanges());
    // Both dialogs have closed the modal phase they began.
    EXPECT_EQ(app_->Modality(), 0);
}

TEST_F(ModalityTest, TheStartUpSubscribesTheReceiversAndBindsTheLayer) {
    EXPECT_EQ(app_->StandardLayer()->TKey(), &StandardLayerKeyProc);
    EXPECT_EQ(app_->StandardLayer()->THeartbeat(), &StandardLayerHeartbeatProc);
    // The refresh receiver redraws the canvas and asks the main view to
    // reload what was edited outside; another message does nothing.
    CElement view(CElemCreate(CiRect(0, 0, 10, 10), 1, 1, 0, "view", nullptr, nullptr));
    // The receiver asks for a reload only when there is a main view, so the recorder is given one.
    app_->recorder->mainView = &view;
    app_->Loop()->SendToRCF(kRcfDisplayRefresh + 1, nullptr, nullptr);
    EXPECT_TRUE(app_->log.empty());
    app_->Loop()->SendToRCF(kRcfDisplayRefresh, nullptr, nullptr);
    EXPECT_EQ(app_->log, std::vector<std::string>{"ReloadEditedTexturesNow"});
    // The receiver begins and ends an OS modal phase on each refresh, and the pair must leave the
    // count at 0.
    EXPECT_EQ(app_->OsModality(), 0);
    // The element is local to this test, so the recorder must not keep pointing to it.
    app_->recorder->mainView = nullptr;
}

TEST_F(ModalityTest, PreferencesAreSavedUnlessCancelled) {
    const fs::path prefs =
        data_.path() / "modeva" / "velmos" / "data" / "preferences.dat";
    for (std::uint32_t answer : {kDialogCancel, kDialogOk}) {
        app_->recorder->preferencesAnswer = answer;
        // Removed in each round, so that a file found afterwards was written by this round's
        // answer. Removing a file that is not there is no error.
        fs::remove(prefs);
        EXPECT_EQ(app_->PreferencesCommand(), 0);
        EXPECT_EQ(app_->log.back(), "RunPreferencesDialog");
        EXPECT_EQ(fs::exists(prefs), answer != kDialogCancel);
    }
}

// ---- the drag guard ----------------------------------------------------------------

struct sDragCase {
    const char* what;
    bool floating;  // the floating window is dragged
    CiRect to;      // where the drag ends (top, left, bottom, right)
    bool free;      // the floating window's placement is free
    bool back;      // put back where it began
};

TEST_F(HeadlessAppTest, TheDragGuardPutsBackWhatMayNotLieThere) {
    CElement windoid(
        CElemCreate(CiRect(100, 100, 300, 400), 1, 1, 0, "windoid", nullptr, nullptr));
    CElement palette(
        CElemCreate(CiRect(500, 500, 600, 600), 1, 1, 0, "palette", nullptr, nullptr));
    app_->recorder->floatingWindow = &windoid;
    // Called by hand, since this fixture has not gone through the start-up that subscribes them.
    app_->SubscribeReceivers();
    // The window covers 100 to 300 down and 100 to 400 across. The corner case at (290, 390)
    // shares 10 by 10 with it and goes back; the palette whose left edge is at 400 only touches it
    // and stays.
    const sDragCase cases[] = {
        {"palette onto the window", false, CiRect(150, 150, 250, 250), true, true},
        {"palette over its corner", false, CiRect(290, 390, 390, 490), true, true},
        {"palette touching its right edge", false, CiRect(150, 400, 250, 500), true,
         false},
        {"palette touching its bottom edge", false, CiRect(300, 100, 400, 200), true,
         false},
        {"palette elsewhere", false, CiRect(600, 600, 700, 700), true, false},
        {"window to a refused place", true, CiRect(0, 0, 200, 300), false, true},
        {"window to a free place", true, CiRect(400, 10, 600, 310), true, false},
    };
    for (const sDragCase& c : cases) {
        CElement& dragged = c.floating ? windoid : palette;
        // Taken anew in each round, because an allowed drag leaves the element where it ended and
        // the next one begins there.
        const CiRect start = dragged.Location();
        CiRect asked;
        // Stands in for the placement rule: it gives the answer of the case and keeps the
        // rectangle it was asked about.
        app_->recorder->placementFree = [&](const CiRect& r) {
            asked = r;
            return c.free;
        };
        sVtDragData data;
        data.sender = &dragged;
        app_->Loop()->SendToRCF(kVtDragBegins, &dragged, &data);
        // Moves the element directly between the two messages, as a drag would, so the guard finds
        // the new place when the end message comes.
        dragged.SetLocation(c.to, 0);
        app_->Loop()->SendToRCF(kVtDragEnds, &dragged, &data);
        const CiRect now = dragged.Location();
        if (c.back) {
            // The guard restores the upper-left corner, so that is what is compared.
            EXPECT_EQ(now.left, start.left) << c.what;
            EXPECT_EQ(now.top, start.top) << c.what;
        } else {
            EXPECT_EQ(now, c.to) << c.what;
        }
        if (c.floating) {
            // The rule must be asked about the place where the window was dropped, not where it
            // began.
            EXPECT_EQ(asked, c.to) << c.what;
        }
    }
    // Other messages and drags without a sender are passed over.
    app_->Loop()->SendToRCF(0x03000002, &palette, nullptr);
    // Even an end message is ignored when its data is null; the guard returns before it looks at
    // the message.
    app_->Loop()->SendToRCF(kVtDragEnds, &palette, nullptr);
    // Taken away while the two local elements still exist, so no later drag message makes the
    // guard look at them.
    app_->RemoveReceivers();
}

TEST(RectsOverlap, OnlyAreasInCommonCount) {
    struct sCase {
        CiRect a;
        CiRect b;
        bool overlap;
    };
    // The rectangles are given as top, left, bottom, right. In the last case the second reaches
    // from -5 to 1 across and from 9 to 11 down, which leaves a common area of 1 by 1 in the
    // lower-left corner of the first.
    const sCase cases[] = {
        {CiRect(0, 0, 10, 10), CiRect(5, 5, 15, 15), true},
        {CiRect(0, 0, 10, 10), CiRect(0, 10, 10, 20), false},
        {CiRect(0, 0, 10, 10), CiRect(10, 0, 20, 10), false},
        {CiRect(0, 0, 10, 10), CiRect(2, 2, 3, 3), true},
        {CiRect(0, 0, 10, 10), CiRect(20, 20, 30, 30), false},
        {CiRect(0, 0, 10, 10), CiRect(9, -5, 11, 1), true},
    };
    for (const sCase& c : cases) {
        EXPECT_EQ(RectsOverlap(c.a, c.b), c.overlap);
        // Asked the other way round too, since the answer must not depend on the order of the two.
        EXPECT_EQ(RectsOverlap(c.b, c.a), c.overlap);
    }
}

}  // namespace
