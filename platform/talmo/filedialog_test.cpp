/*
 * Checks the file dialogs without a window. Pattern matching and the listing state are called
 * directly. The GetFile, PutFile and folder tests queue scripted steps in a CScriptedFileDialogs,
 * then make the call that shows the dialog, which plays those steps back. The steps must therefore
 * be queued before the call. Afterwards the tests read the result code, the chosen path and the
 * script's record of what was shown. Files live in a scratch folder made for the test.
 */
#include "platform/talmo/filedialog.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/talmo/platform.h"
#include "testutil/testutil.h"

namespace {

using Step = CScriptedFileDialogs::sStep;

// The stream is a temporary, so the byte is flushed and the file closed before the function
// returns and the next check looks at the folder.
void FdTouch(const std::filesystem::path& path) {
    std::ofstream(path) << "x";
}

Step FdName(const std::string& text) {
    Step s;
    s.kind = Step::kName;
    s.text = text;
    return s;
}
// A default step is the OK press, so nothing needs filling in.
Step FdOk() {
    return Step{};
}
Step FdAnswer(bool yes) {
    Step s;
    s.kind = Step::kAnswer;
    s.number = yes ? 1 : 0;
    return s;
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct sPatternCase {
    const char* label;
    const char* pattern;
    const char* name;
    bool matches;
};

class FileDialogPattern : public ::testing::TestWithParam<sPatternCase> {};

TEST_P(FileDialogPattern, MatchesNamesWithoutCase) {
    const sPatternCase& c = GetParam();
    // The folder does not exist, so these cases are decided by the name alone, with no file on
    // disk.
    EXPECT_EQ(FileDialogPatternMatches(c.pattern, std::string("/nowhere/") + c.name),
              c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDialogPattern,
    ::testing::Values(sPatternCase{"SecondOfTwo", "*.jpg;*.jpeg", "A.JPEG", true},
                      sPatternCase{"OtherExtension", "*.jpg;*.jpeg", "a.jpg.bmp", false},
                      sPatternCase{"Everything", "*.*", "README", true},
                      sPatternCase{"BlankAfterSeparator", "*.tif; *.png", "x.png", true},
                      sPatternCase{"QuestionMark", "scan?.bmp", "scan7.bmp", true},
                      sPatternCase{"EmptyPattern", "", "a.jpg", false}),
    [](const auto& param) { return std::string(param.param.label); });

// The execute bit decides here, not the name: "tool" matches once it has mode 0755, while
// "notes.exe", created without execute permission, does not.
TEST(FileDialog, ExePatternMeansExecutableFiles) {
    testutil::ScratchDir dir;
    FdTouch(dir / "tool");
    FdTouch(dir / "notes.exe");
    ::chmod((dir / "tool").c_str(), 0755);
    EXPECT_TRUE(FileDialogPatternMatches("*.exe", (dir / "tool").string()));
    EXPECT_FALSE(FileDialogPatternMatches("*.exe", (dir / "notes.exe").string()));
}

TEST(FileDialog, WithoutDriverEveryDialogIsCancelled) {
    // The test means something only while no driver is installed, so it stops here if an earlier
    // one was left behind.
    ASSERT_EQ(FileDialogDriver(), nullptr);
    CFileSp file;
    EXPECT_EQ(CPlatform::GetFile(file, "*.3dv", "Open", "*.3dv"), kTalmoDialogCancelled);
    EXPECT_TRUE(file.IsEmpty());
}

TEST(FileDialog, ListingShowsFoldersThenMatchingFiles) {
    testutil::ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    FdTouch(dir / "b.3dv");
    // Created after b.3dv, so the expected order below shows sorting rather than order of
    // creation.
    FdTouch(dir / "a.3dv");
    FdTouch(dir / "c.txt");
    FdTouch(dir / ".hidden.3dv");
    sFileDialogRequest request;
    request.folder = dir.path().string();
    request.filters = {{"Documents", "*.3dv"}, {"All", "*"}};
    CFileDialogState state(request);
    // c.txt fails the first filter. The dot file matches "*.3dv" but is left out as hidden.
    EXPECT_EQ(state.Listing(), (std::vector<std::string>{"sub/", "a.3dv", "b.3dv"}));
    ASSERT_TRUE(state.ChooseFilter(2));
    // The folder, both .3dv files and c.txt make four; the hidden file stays out under "*" too.
    EXPECT_EQ(state.Listing().size(), 4u);
    // Filters count from 1, so 3 lies just past the two given.
    EXPECT_FALSE(state.ChooseFilter(3));
}

TEST(FileDialog, OpenRefusesAMissingFileAndOpensATypedFolder) {
    testutil::ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    FdTouch(dir / "sub" / "house.3dv");
    CScriptedFileDialogs script;
    // The first OK earns a notice and keeps the dialog open, the second enters "sub", and the
    // third completes "house" to "house.3dv".
    script.Expect(
        {FdName("missing.3dv"), FdOk(), FdName("sub"), FdOk(), FdName("house"), FdOk()});
    // start.3dv does not exist; it serves to give the dialog its starting folder.
    CFileSp file((dir / "start.3dv").c_str());
    ASSERT_EQ(CPlatform::GetFile(file, "*.3dv", "Open a model", "*.3dv"), 0);
    EXPECT_EQ(std::string(file.Path()), (dir / "sub" / "house.3dv").string());
    // Three OK presses still belong to one dialog.
    ASSERT_EQ(script.Shown().size(), 1u);
    const auto& shown = script.Shown()[0];
    EXPECT_EQ(shown.startFolder, dir.path().string());
    EXPECT_EQ(shown.request.title, "Open a model");
    ASSERT_EQ(shown.notices.size(), 1u);
    EXPECT_NE(shown.notices[0].find("missing.3dv"), std::string::npos);
}

TEST(FileDialog, PutFileAddsTheExtensionAsksBeforeReplacingAndRemembersTheFolder) {
    testutil::ScratchDir dir;
    FdTouch(dir / "old.mov");
    CScriptedFileDialogs replay;
    // Refuses to replace the old file, then takes a new name.
    replay.Expect({FdName("old"), FdOk(), FdAnswer(false), FdName("new"), FdOk()});
    // Queued now for the second PutFile below, which takes it after the first script is used up.
    replay.ExpectChoice("second");
    CFileSp file((dir / "proposed.mov").c_str());
    // Neither 0 nor 1, so the check below proves that PutFile wrote the flag.
    unsigned char ok = 9;
    ASSERT_EQ(CPlatform::PutFile(file, ok, "*.mov", "Save the movie", "Movie.mov"), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(std::string(file.Path()), (dir / "new.mov").string());
    ASSERT_EQ(replay.Shown().size(), 1u);
    // The proposed name comes from the last argument; the file reference contributes its folder,
    // not "proposed.mov".
    EXPECT_EQ(replay.Shown()[0].startName, "Movie.mov");
    ASSERT_EQ(replay.Shown()[0].questions.size(), 1u);
    EXPECT_NE(replay.Shown()[0].questions[0].find("old.mov"), std::string::npos);

    // An empty reference names no folder, so the start folder checked below can come only from the
    // dialog before.
    CFileSp next;
    ASSERT_EQ(CPlatform::PutFile(next, ok, "*.mov", "Save the movie", "Movie.mov"), 0);
    EXPECT_EQ(std::string(next.Path()), (dir / "second.mov").string());
    EXPECT_EQ(replay.Shown()[1].startFolder, dir.path().string());
}

TEST(FileDialog, CancelAnswersCancelledAndLeavesTheFile) {
    CScriptedFileDialogs script;
    script.ExpectCancel();
    CFileSp file("/tmp/keep.3dv");
    // Starts as 1 so that the 0 expected after the cancel must have been written.
    unsigned char ok = 1;
    EXPECT_EQ(CPlatform::PutFile(file, ok, "*.3dv", "Save", "Untitled.3dv"),
              kTalmoDialogCancelled);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(std::string(file.Path()), "/tmp/keep.3dv");
}

TEST(FileDialog, StepsRunningOutCancel) {
    testutil::ScratchDir dir;
    CScriptedFileDialogs script;
    // No OK follows the name, so the script ends with the dialog still open, and that counts as
    // Cancel.
    script.Expect({FdName("never-ok.3dv")});
    CFileSp file;
    EXPECT_EQ(CPlatform::GetFile(file, "*.3dv", "Open", nullptr), kTalmoDialogCancelled);
    EXPECT_EQ(script.Remaining(), 0u);
}

TEST(FileDialog, FolderChooserAnswersTheFolder) {
    testutil::ScratchDir dir;
    std::filesystem::create_directory(dir / "photos");
    CScriptedFileDialogs script;
    script.ExpectChoice("photos");
    sFileDialogRequest request;
    // Goes through RunFileDialog directly with a folder request; the answer is the folder's path
    // without a trailing slash.
    request.kind = eFileDialogKind::kFolder;
    request.folder = dir.path().string();
    sFileDialogResult result;
    ASSERT_EQ(RunFileDialog(request, result), 0);
    EXPECT_EQ(result.path, (dir / "photos").string());
}

}  // namespace
