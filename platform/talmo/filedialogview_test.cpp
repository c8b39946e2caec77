// The window driver of the file dialogs, worked by scripted keys on a
// headless canvas.
#include "platform/talmo/filedialogview.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/platform.h"
#include "testutil/testutil.h"

namespace {

// Each test queues its keys with rising times before it opens the dialog. The call then blocks in
// the driver's own loop, which takes the keys from the scripted back end.
class DialogViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        // The plain pointer is taken before the move hands the back end to the application; the
        // tests keep using it to queue keys and read pixels.
        window_ = backEnd.get();
        appl_.SetBackEnd(std::move(backEnd));
        ASSERT_EQ(appl_.MakeCanvas(640, 480), 0);
        before_ = SetFileDialogDriver(&view_);
    }
    // view_ dies with the fixture, so the earlier driver has to be put back first.
    void TearDown() override { SetFileDialogDriver(before_); }

    // Types |text| from time |at| on, one key each 10 ms; answers the time after.
    std::uint32_t Type(std::uint32_t at, const std::string& text) {
        for (char c : text) {
            // Key code 0 sends the character past the special keys to the typing branch. The cast
            // keeps a char above 127 from turning negative.
            window_->Key(at, 0, static_cast<unsigned char>(c));
            at += 10;
        }
        return at;
    }
    std::uint32_t Press(std::uint32_t at, int vkey, std::uint32_t character = 0) {
        window_->Key(at, vkey, character);
        return at + 10;
    }
    // Row 240, column 320 of the 640 by 480 canvas. A box 520 wide and 300 high covers it, so it
    // shows whether the dialog is still drawn.
    std::uint32_t Centre() const {
        return window_->Frame()[std::size_t(240) * 640 + 320];
    }

    CAppl appl_;
    CScriptedBackEnd* window_ = nullptr;
    // Declared after appl_, whose address it takes, and so destroyed before it.
    CWindowFileDialogs view_{&appl_};
    MFileDialogDriver* before_ = nullptr;
    testutil::ScratchDir dir_;
};

TEST_F(DialogViewTest, ATypedNameIsSavedAndTheCanvasIsPutBack) {
    // The "p" replaces "Untitled.3dv"; Backspace then leaves "pla" and the "n" makes it "plan"
    // again.
    std::uint32_t t = Type(10, "plan");
    t = Press(t, kVkBack);
    t = Type(t, "n");
    Press(t, kVkReturn, 13);
    CFileSp file((dir_ / "x.3dv").c_str());
    unsigned char ok = 0;
    ASSERT_EQ(CPlatform::PutFile(file, ok, "*.3dv", "Save the model", "Untitled.3dv"), 0);
    EXPECT_EQ(std::string(file.Path()), (dir_ / "plan.3dv").string());
    EXPECT_GT(window_->Presents(), 0);
    EXPECT_EQ(view_.Lines()[0], "Save the model");
    EXPECT_EQ(Centre(), 0xFFFFFFFFu) << "the dialog's pixels are gone again";
}

TEST_F(DialogViewTest, ArrowsPickEntriesAndReturnOpensAFolder) {
    std::filesystem::create_directory(dir_ / "album");
    std::ofstream(dir_ / "album" / "inner.3dv") << "x";
    std::ofstream(dir_ / "top.3dv") << "x";
    // Down goes from no selection to entry 0, which is the folder because folders are listed
    // first. Entering it clears the selection, so the next Down picks inner.3dv.
    std::uint32_t t = Press(10, kVkDown);  // album/
    t = Press(t, kVkReturn, 13);           // into album
    t = Press(t, kVkDown);                 // inner.3dv
    Press(t, kVkReturn, 13);
    CFileSp file((dir_ / "top.3dv").c_str());
    ASSERT_EQ(CPlatform::GetFile(file, "*.3dv", "Open a model", "*.3dv"), 0);
    EXPECT_EQ(std::string(file.Path()), (dir_ / "album" / "inner.3dv").string());
}

TEST_F(DialogViewTest, ReplacingAsksAndNoKeepsTheDialogOpen) {
    std::ofstream(dir_ / "old.3dv") << "x";
    std::uint32_t t = Type(10, "old");
    t = Press(t, kVkReturn, 13);
    // The question takes this key, so it does not end up in the name; the Escape after it reaches
    // the dialog itself.
    t = Type(t, "n");  // no, do not replace
    Press(t, kVkEscape);
    CFileSp file((dir_ / "old.3dv").c_str());
    unsigned char ok = 1;
    EXPECT_EQ(CPlatform::PutFile(file, ok, "*.3dv", "Save", ""), kTalmoDialogCancelled);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(std::string(file.Path()), (dir_ / "old.3dv").string());
}

TEST_F(DialogViewTest, QuittingCancelsAndTabChangesTheType) {
    Press(10, kVkTab, 9);
    // Comes after the Tab at 10, so the type has already changed and been drawn when the quit
    // arrives.
    window_->Quit(30);
    CFileSp file((dir_ / "x.3dv").c_str());
    EXPECT_EQ(CPlatform::GetFile(file, "*.3dv", "Open", "*.3dv"), kTalmoDialogCancelled);
    // The lines outlive the dialog, so the last drawing can still be read.
    ASSERT_FALSE(view_.Lines().empty());
    EXPECT_EQ(view_.Lines()[0], "Open");
    bool allFiles = false;
    for (const std::string& line : view_.Lines())
        allFiles = allFiles || line == "Type: All files";
    EXPECT_TRUE(allFiles);
    // The quit reaches the program once the dialog is gone.
    appl_.Loop()->ProcessASQ();
    // The driver only posts the stop, so it takes effect when the queue is processed above.
    EXPECT_TRUE(appl_.Loop()->Quitting());
}

}  // namespace
