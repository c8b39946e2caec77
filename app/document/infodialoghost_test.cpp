// The information dialogs on a real document through its host: a confirmed
// rename can be undone and marks the document changed, its texture edit
// files follow it in the document's edits folder, and the views and the
// main view hear what the dialogs do.
#include "app/document/infodialoghost.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dialogs/dialogfixture_test.h"
#include "app/dialogs/objectinfodialog.h"
#include "app/document/modevadoc.h"
#include "model/primitives/boxprimitives.h"
#include "model/stateobject.h"
#include "model/stream.h"
#include "scene/textureedits.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace {

// The main view as the document finds it, recording its hints.
class CRecordingMainView : public CTalmoView, public MMainView {
  public:
    long Update(long hint, std::intptr_t, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        // Only the hint is kept; the other arguments are dropped, so the tests compare the kind
        // and order of updates alone.
        hints.push_back(hint);
        return 0;
    }
    void ReleaseRendering() override {}
    void ResetInteraction() override { hints.push_back(-1); }
    std::vector<long> hints;  // -1 for a reset
};

class InfoDialogHostTest : public dialogtest::DialogFixture {
  protected:
    void SetUp() override {
        DialogFixture::SetUp();
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        // Opening the document below changes the working folder to the scratch folder; TearDown
        // goes back to the one stored here.
        cwd_ = here;
        // A saved document "House" holding a box whose face 1 was edited.
        TWorldScene scene;
        ASSERT_TRUE(
            scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box"))));
        // The entry ties a primitive's name and a face number to a file name, and a rename has to
        // change both the entry and the file.
        ASSERT_TRUE(scene.GetTextureEdits().Add("Box", 1, "Box-1.jpg", 0));
        TStringStream text;
        scene.Write(text);
        testutil::WriteFileBytes(scratch_ / "House.3dv", text.GetText());
        std::filesystem::create_directory(scratch_ / "House Edits");
        ASSERT_EQ(std::system(("convert -size 4x4 xc:blue '" +
                               (scratch_ / "House Edits" / "Box-1.jpg").string() + "'")
                                  .c_str()),
                  0);
        ASSERT_EQ(doc_.Open(CFileSp((scratch_ / "House.3dv").c_str())), 0);
        // Added only after Open, so the hint that opening sends is not in the list the tests
        // compare.
        ASSERT_EQ(doc_.AddView(&view_), 0);
        CPrimitiveInfoDialog::SetInfoHost(&host_);
    }
    void TearDown() override {
        DialogFixture::TearDown();
        CPrimitiveInfoDialog::SetInfoHost(nullptr);
        // view_ is declared after doc_ and so is destroyed before it. Left registered, it would
        // dangle when the document's destructor searches its views for the main view.
        doc_.RemoveView(&view_, 0);
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    }
    CObjectInfoDialog* Object() { return SetUpDialog<CObjectInfoDialog>("$d1 body"); }

    testutil::ScratchDir scratch_;
    std::string cwd_;
    CModevaDoc doc_;
    CRecordingMainView view_;
    CDocumentInfoHost host_{[this] { return &doc_; }};
};

TEST_F(InfoDialogHostTest, ARenameIsOneUndoStepAndTheEditsFollowIt) {
    TWorldScene& scene = doc_.Scene();
    scene.SetSelectedPrimitive(scene.FindPrimitive("Box"));
    // Selecting the box must not count as a change, or the check after the dialog would say
    // nothing about the rename.
    ASSERT_FALSE(doc_.IsModified());
    CObjectInfoDialog* dialog = Object();
    ClickOn(20, *dialog->NameZone());
    Type(40, "Roof");
    Key(200, kVkReturn, '\r');
    ASSERT_EQ(Run(*dialog), kDialogOk);
    ASSERT_NE(scene.FindPrimitive("Roof"), nullptr);
    // Quitting now would ask to save.
    EXPECT_TRUE(doc_.IsModified());
    // One reset, then a single update: the rename reaches the views as one change.
    EXPECT_EQ(view_.hints, (std::vector<long>{-1, 0}));
    const std::filesystem::path moved = scratch_ / "House Edits" / "Roof-1.jpg";
    // identify fails on a missing or unreadable picture, so this shows that the file exists under
    // its new name.
    EXPECT_EQ(std::system(("identify '" + moved.string() + "' > /dev/null").c_str()), 0);
    EXPECT_TRUE(scene.GetTextureEdits().Contains("Roof", 1));
    // A single Undo has to bring back both the box's name and the entry of its edit, which shows
    // that the two were recorded as one step.
    ASSERT_EQ(doc_.Undo(), 0);
    EXPECT_NE(doc_.Scene().FindPrimitive("Box"), nullptr);
    EXPECT_EQ(doc_.Scene().FindPrimitive("Roof"), nullptr);
    EXPECT_TRUE(doc_.Scene().GetTextureEdits().Contains("Box", 1));
}

TEST_F(InfoDialogHostTest, EachActionTellsTheViewsOfTheChangedParameters) {
    TWorldScene& scene = doc_.Scene();
    TPrimitive* box = scene.FindPrimitive("Box");
    // Frozen beforehand so that the commands have something to release; otherwise the IsFrozen
    // check below could pass without them.
    box->GetStateObject()->SetFrozen(TPrimitive::kZ0, true);
    scene.SetSelectedPrimitive(box);
    CObjectInfoDialog* dialog = Object();
    ClickOn(20, *dialog->Toggle(kCommandUnfixY));
    ClickOn(60, *dialog->Toggle(kCommandUnfixO));
    Key(200, kVkReturn, '\r');
    ASSERT_EQ(Run(*dialog), kDialogOk);
    EXPECT_FALSE(box->GetStateObject()->IsFrozen(TPrimitive::kZ0));
    // Each of the two clicks gives its own hint, between the reset at the start and the refresh at
    // the end.
    EXPECT_EQ(view_.hints, (std::vector<long>{-1, kHintParametersChanged,
                                              kHintParametersChanged, kHintRefresh}));
    EXPECT_TRUE(doc_.IsModified());
}

TEST(InfoDialogHostWithoutDocument, AnswersNothing) {
    // The callback answers null as it would with no document open; the last two calls have no
    // result to check and only have to return.
    CDocumentInfoHost host([] { return static_cast<CModevaDoc*>(nullptr); });
    EXPECT_EQ(host.Scene(), nullptr);
    EXPECT_EQ(host.UpdateAllViews(0), 0);
    EXPECT_EQ(host.TextureEditsFolder(), "");
    host.ResetInteraction();
    host.RunSelectionCommand(kCommandRotate90);
}

}  // namespace
