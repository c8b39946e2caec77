// Shell utilities: paths, extensions, file streams, resource files, the
// pointer shape, the key procedure, and the desktop opener and the image
// editor started for real (stub programs that log their arguments).
#include "app/document/shellutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/document/editorstub_test.h"
#include "model/trace.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmo/talmocursor.h"
#include "platform/talmo/talmoerror.h"
#include "testutil/testutil.h"

namespace {

using editorstub::AwaitLog;
using editorstub::WriteLoggingProgram;

// The last argument of GetFileSpecPath decides the separator: 1 gives bars, 0 leaves the slashes.
// The folder keeps its trailing slash, so a file name can be appended to it directly.
TEST(ShellPaths, FolderAndBarredPath) {
    char buffer[64];
    ASSERT_EQ(GetFileSpecFolder(CFileSp("/photos/house.3dv"), buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "/photos/");
    ASSERT_EQ(GetFileSpecPath(CFileSp("/a/b.txt"), buffer, sizeof buffer, 1), 0);
    EXPECT_STREQ(buffer, "|a|b.txt");
    ASSERT_EQ(GetFileSpecPath(CFileSp("/a/b.txt"), buffer, sizeof buffer, 0), 0);
    EXPECT_STREQ(buffer, "/a/b.txt");
}

TEST(ShellPaths, RelativePathsAreTakenFromTheCurrentFolder) {
    char folder[1024];
    // On success getcwd returns the very buffer it was given, so comparing the two pointers checks
    // the call.
    ASSERT_EQ(::getcwd(folder, sizeof folder), folder);
    // Larger than |folder|, so that the longest folder it can hold still leaves room for the file
    // names added below.
    char buffer[1100];
    ASSERT_EQ(GetFileSpecPath(CFileSp("house.3dv"), buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(std::string(buffer), std::string(folder) + "/house.3dv");
    ASSERT_EQ(GetFileSpecFolder(CFileSp("photos/house.3dv"), buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), std::string(folder) + "/photos/");
}

TEST(ShellPaths, NullAndShortBuffersAreRefusedUncut) {
    EXPECT_EQ(GetFileSpecPath(CFileSp("/a/b.txt"), nullptr, 10, 0), 1);
    EXPECT_EQ(GetFileSpecFolder(CFileSp("/a/b.txt"), nullptr, 10), 1);
    char buffer[8] = "keep";
    // "/a/b.txt" needs nine bytes with its terminator.
    EXPECT_EQ(GetFileSpecPath(CFileSp("/a/b.txt"), buffer, sizeof buffer, 0), 13);
    // The refusal must come before any byte is written, so the earlier contents are still whole.
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(LowerCaseAscii(nullptr), 1);
    // The accented letter lies outside 'A' to 'Z' and has to come through unchanged between
    // letters that do change.
    char text[] = "PhotoSHOP-É.EXE";
    EXPECT_EQ(LowerCaseAscii(text), 0);
    EXPECT_STREQ(text, "photoshop-É.exe");
}

struct sExtensionCase {
    const char* name;
    const char* result;
};

// The suffix length includes the dot. ".tiff" is 5 and is replaced; ".c" is 2 and ".frames" is 7,
// so both stay and gain ".bmp". In "/x/a.b/c" the only dot belongs to a folder, so the extension
// is appended.
TEST(ReplaceExtension, SuffixesOfFourOrFiveCharactersAreReplaced) {
    const sExtensionCase cases[] = {
        {"photo.tiff", "photo.bmp"},      {"photo.jpg", "photo.bmp"},
        {"frame.c", "frame.c.bmp"},       {"frame", "frame.bmp"},
        {"a.b.tiff", "a.b.bmp"},          {"/x/a.b/c", "/x/a.b/c.bmp"},
        {"/x/a.b/c.png", "/x/a.b/c.bmp"}, {"movie.frames", "movie.frames.bmp"},
    };
    for (const sExtensionCase& c : cases) {
        char buffer[64];
        std::strcpy(buffer, c.name);
        EXPECT_EQ(ReplaceExtension(buffer, sizeof buffer, "bmp"), 0) << c.name;
        EXPECT_STREQ(buffer, c.result) << c.name;
    }
}

// Both buffers hold 10 bytes, which separates the two outcomes: appending to "frame.c" overruns
// them, while swapping "jpg" for "bmp" keeps the length and just fits.
TEST(ReplaceExtension, AResultThatDoesNotFitIsRefused) {
    char buffer[10] = "frame.c";  // "frame.c.bmp" needs 12 bytes
    EXPECT_EQ(ReplaceExtension(buffer, sizeof buffer, "bmp"), 13);
    EXPECT_STREQ(buffer, "frame.c");
    char exact[10] = "photo.jpg";  // "photo.bmp" fits its 10 bytes
    EXPECT_EQ(ReplaceExtension(exact, sizeof exact, "bmp"), 0);
    EXPECT_STREQ(exact, "photo.bmp");
    EXPECT_EQ(ReplaceExtension(nullptr, 10, "bmp"), 1);
}

TEST(FileStreamer, WriteStartsAnewAndReadOfAMissingFileIsAtItsEnd) {
    testutil::ScratchDir dir;
    const std::string path = (dir / "scene.3dv").string();
    // The old contents are longer than the new, so anything left over from them would show up
    // after "new".
    testutil::WriteFileBytes(path, "old contents that are longer");
    {
        CTalmoFileStreamer out(path.c_str(), 1, 0, "*.3dv", "*.3dv");
        ASSERT_TRUE(out.IsOpen());
        for (char c : std::string("new")) {
            out.PutChar(c);
        }
        // Closing pushes out what stdio still buffers, so the file can be read back right after
        // the block.
        EXPECT_TRUE(out.Close());
    }
    EXPECT_EQ(testutil::ReadFileBytes(path), "new");
    {
        // Access 2 appends. Nothing closes this stream by name; it goes at the end of the block,
        // and its character must be in the file by then.
        CTalmoFileStreamer more(path.c_str(), 2, 1, "", "");
        more.PutChar('!');
    }
    EXPECT_EQ(testutil::ReadFileBytes(path), "new!");
    CTalmoFileStreamer in(path.c_str(), 0, 0, "", "");
    EXPECT_EQ(in.GetChar(), 'n');
    CTalmoFileStreamer missing((dir / "none.3dv").string().c_str(), 0, 1, "", "");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_TRUE(missing.AtEnd());
    // Access 3 is no known access, so no mode is chosen and no file opens. The last check shows
    // that the attempt left the contents alone.
    CTalmoFileStreamer oddAccess(path.c_str(), 3, 0, "", "");
    EXPECT_FALSE(oddAccess.IsOpen());
    EXPECT_EQ(testutil::ReadFileBytes(path), "new!");
}

TEST(ElementResourceFile, OpensAContainerAndRefusesMissingOrBadOnes) {
    testutil::ScratchDir dir;
    // The scratch folder stands in for the user's data, so "|velmos|data" leads into it. The
    // install folder names a place that is not created, which keeps files of a real installation
    // from answering for the missing one.
    CFileSp::SetUserDataFolder(dir.path().string());
    CFileSp::SetInstallDataFolder((dir / "install").string());
    ::mkdir((dir / "velmos").c_str(), 0700);
    ::mkdir((dir / "velmos" / "data").c_str(), 0700);
    const std::string good = testutil::ReadFileBytes(MODEVA_DATA_DIR "/modeva.dat");
    testutil::WriteFileBytes(dir / "velmos" / "data" / "Windoid.dat", good);
    // The first 40 bytes of a good container: the file exists but cannot be read as one, so the
    // loader has to discard the environment it made.
    testutil::WriteFileBytes(dir / "velmos" / "data" / "Broken.dat", good.substr(0, 40));
    CResourceEnv* env = LoadElementResourceFile("|velmos|data", "Windoid.dat");
    ASSERT_NE(env, nullptr);
    EXPECT_NE(env->TextList("$strings"), nullptr);
    delete env;
    EXPECT_EQ(LoadElementResourceFile("|velmos|data", "Missing.dat"), nullptr);
    EXPECT_EQ(LoadElementResourceFile("|velmos|data", "Broken.dat"), nullptr);
    EXPECT_EQ(LoadElementResourceFile("|velmos|data", ".."), nullptr);
    EXPECT_EQ(LoadElementResourceFile(nullptr, "Windoid.dat"), nullptr);
    // These folders are set for the whole process, so they are cleared to keep the scratch paths
    // from reaching later tests.
    CFileSp::SetUserDataFolder("");
    CFileSp::SetInstallDataFolder("");
}

// An application object with the program's resources and a scripted back end.
class ShellAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The cursors and the "$strings" texts come from this file. A fatal failure here makes the
        // framework skip the test body.
        ASSERT_EQ(app_.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    }
    CScriptedBackEnd* BackEnd() {
        // The cast is unchecked: it relies on the headless shell running on the scripted back end.
        return static_cast<CScriptedBackEnd*>(app_.Loop()->BackEnd());
    }
    CHeadlessShell app_;
};

// Shapes map to cursor numbers by adding 1000, so 3 shows 1003 and 998 shows 1998. The first step
// also checks that the back end got the same cursor the application reports.
TEST_F(ShellAppTest, PointerShapesAreTheProgramsCursors) {
    SetPointerShape(3);
    EXPECT_EQ(app_.ShownCursor(), 1003);
    EXPECT_EQ(BackEnd()->Cursor(), 1003);
    SetPointerShape(998);
    EXPECT_EQ(app_.ShownCursor(), 1998);
    SetPointerShape(0);
    EXPECT_EQ(app_.ShownCursor(), kCursorArrow);
    // Moves away from the arrow first; otherwise the arrow expected after shape 7 could be left
    // over from the step before.
    SetPointerShape(2);
    // A shape the resources do not hold shows the arrow.
    SetPointerShape(7);
    EXPECT_EQ(app_.ShownCursor(), kCursorArrow);
}

TEST_F(ShellAppTest, KeyFilterLetsAllowedKeysPassAndSwallowsTheRest) {
    struct sKey {
        eTalmoEvent kind;
        std::uint32_t character;
        int vkey;
        long answer;
    };
    // The character 0x635 has the low byte of '5', so it would pass if it were cut to one byte.
    // Backspace and Delete pass by key code although the allowed list holds neither of their
    // characters. The key release of 'a' passes because only presses are filtered.
    const sKey keys[] = {
        {eTalmoEvent::kKeyDown, '5', '5', 0},
        {eTalmoEvent::kKeyDown, '.', 0xBE, 0},
        {eTalmoEvent::kKeyDown, 8, kVkBack, 0},
        {eTalmoEvent::kKeyDown, 0, kVkDelete, 0},
        {eTalmoEvent::kKeyDown, 'a', 'A', kKeySwallowed},
        {eTalmoEvent::kKeyDown, 0, 0x70, kKeySwallowed},  // a function key
        {eTalmoEvent::kKeyDown, 0x35 + 0x600, 0, kKeySwallowed},
        {eTalmoEvent::kKeyUp, 'a', 'A', 0},
        {eTalmoEvent::kButtonDown, 0, 0, 0},
    };
    int beeps = 0;
    for (const sKey& k : keys) {
        sTalmoEvent event;
        event.kind = k.kind;
        event.character = k.character;
        event.vkey = k.vkey;
        EXPECT_EQ(KeyFilterProc("0123456789.", &event), k.answer) << k.character;
        beeps += k.answer != 0 ? 1 : 0;
    }
    // Three of the cases are swallowed and each must beep once; the keys that pass stay silent.
    EXPECT_EQ(BackEnd()->Beeps(), beeps);
    EXPECT_EQ(KeyFilterProc("0123456789", nullptr), 0);
}

// A stub named xdg-open is put at the front of PATH, so the bare name finds it before any real
// opener. The space in the file name shows that the path travels as one argument and is not split
// by a shell.
TEST_F(ShellAppTest, ShellOpenFileHandsThePathToTheDesktopOpener) {
    testutil::ScratchDir dir;
    const std::string log = (dir / "opened.log").string();
    WriteLoggingProgram(dir, "xdg-open", log);
    const std::string path = (dir / "my photo.jpg").string();
    testutil::WriteFileBytes(path, "jpeg");
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
    const long opened = ShellOpenFile(CFileSp(path.c_str()));
    // This file does not exist, so the call fails before any program is looked for.
    const long missing = ShellOpenFile(CFileSp((dir / "none.jpg").string().c_str()));
    ::setenv("PATH", (dir / "nowhere").string().c_str(), 1);
    // PATH now names only a folder that does not exist, so the file is there but its opener is
    // not. The caller sees the same code 6 in both cases.
    const long noOpener = ShellOpenFile(CFileSp(path.c_str()));
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(opened, 0);
    // ShellOpenFile returns once the program has started, not when it has finished, so the log has
    // to be waited for.
    EXPECT_EQ(AwaitLog(log), path + "\n");
    EXPECT_EQ(missing, 6);
    EXPECT_EQ(noOpener, 6);
    // The busy pointer must be taken back after the failed start as well as after the good one.
    EXPECT_FALSE(app_.PointerBusy());
}

// Runs each test from inside a scratch folder, so relative texture names resolve there, and
// collects the trace texts. The hooks, the trace sink and the working folder belong to the whole
// process, so TearDown puts each of them back.
class ImageEditorTest : public ShellAppTest {
  protected:
    void SetUp() override {
        ShellAppTest::SetUp();
        ASSERT_EQ(::getcwd(folder_, sizeof folder_), folder_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        // The sink captures nothing and therefore writes to a static list. That list outlasts a
        // single test, which is why it is cleared next.
        previousSink_ = SetTraceSink([](const char* text) { Traces().push_back(text); });
        Traces().clear();
    }
    void TearDown() override {
        SetTraceSink(previousSink_);
        // The hooks set by UseEditor hold this fixture's address, so they must be gone before the
        // fixture is destroyed.
        SetImageEditorHooks({});
        // Leaves the scratch folder before the member that owns it is destroyed.
        ASSERT_EQ(::chdir(folder_), 0);
    }
    static std::vector<std::string>& Traces() {
        static std::vector<std::string> traces;
        return traces;
    }
    // The editor is |editor|; a running copy takes files when |running|.
    void UseEditor(const std::string& editor, bool running = false) {
        // The second hook records the file even when it answers false, so |dropped_| tells whether
        // a running copy was asked at all, whatever it answered.
        SetImageEditorHooks(
            {[editor](std::string* path) {
                 *path = editor;
                 return true;
             },
             [this, running](const std::string&, const std::string& file) {
                 dropped_ = file;
                 return running;
             }});
    }
    // Reads the list directly, not through LoadShellString, so the expected text does not depend
    // on the function the launch itself uses.
    std::string ShellText(long index) {
        char text[256];
        LoadIndexedString(app_.ResourceEnv(), "$strings", index, text, sizeof text);
        return text;
    }

    char folder_[1024];
    testutil::ScratchDir dir_;
    std::string dropped_;
    TTraceSink previousSink_ = nullptr;
};

// The name starts with '-' and holds a space. Made absolute, it starts with '/' and arrives as one
// line in the log. The running copy was asked first, with the same full path, and declined.
TEST_F(ImageEditorTest, TheTextureGoesAsOneArgumentThatIsNoOption) {
    const std::string log = (dir_ / "argv.log").string();
    UseEditor(WriteLoggingProgram(dir_, "painter", log));
    EXPECT_TRUE(LaunchImageEditor(TRefString("-rf x.jpg")));
    EXPECT_EQ(AwaitLog(log), dir_.path().string() + "/-rf x.jpg\n");
    EXPECT_EQ(dropped_, dir_.path().string() + "/-rf x.jpg");
    EXPECT_EQ(Traces(), (std::vector<std::string>{"$$$ App launched successfully."}));
}

// The name matches in spite of its capitals. The hook would say that a copy is running, but
// |dropped_| stays empty because it is never called.
TEST_F(ImageEditorTest, AnEditorNamedPhotoshGetsTheFullPathRunningOrNot) {
    const std::string log = (dir_ / "argv.log").string();
    UseEditor(WriteLoggingProgram(dir_, "PhotoShop.sh", log), true);
    EXPECT_TRUE(LaunchImageEditor(TRefString("wall 1.jpg")));
    EXPECT_EQ(AwaitLog(log), dir_.path().string() + "/wall 1.jpg\n");
    EXPECT_EQ(dropped_, "");
}

TEST_F(ImageEditorTest, ARunningEditorTakesTheFileAndNothingStarts) {
    const std::string log = (dir_ / "argv.log").string();
    UseEditor(WriteLoggingProgram(dir_, "painter", log), true);
    // False here means that the running copy took the file, which the recorded drop confirms.
    EXPECT_FALSE(LaunchImageEditor(TRefString("wall.jpg")));
    EXPECT_EQ(dropped_, dir_.path().string() + "/wall.jpg");
    // A program started by mistake would need a moment to write its log, so checking at once could
    // miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(::access(log.c_str(), F_OK), 0);
    // Without an editor nothing happens either.
    SetImageEditorHooks({});
    EXPECT_FALSE(LaunchImageEditor(TRefString("wall.jpg")));
}

TEST_F(ImageEditorTest, FailedStartsTraceTheirTexts) {
    // Given the right to execute but holding no valid program, so the start fails on the contents
    // and not on the permission. The next file is the reverse: a script without that right.
    testutil::WriteFileBytes(dir_ / "not-a-program",
                             "\x7f"
                             "ELF garbage");
    ::chmod((dir_ / "not-a-program").c_str(), 0700);
    testutil::WriteFileBytes(dir_ / "not-allowed", "#!/bin/sh\n");
    ::chmod((dir_ / "not-allowed").c_str(), 0600);
    struct sCase {
        std::string editor;
        long text;  // of "$strings"
    };
    // Each editor fails in its own way. A missing file gives ENOENT and text 19; a plain file used
    // as a folder gives ENOTDIR and text 20; garbage contents give ENOEXEC, also text 20; a file
    // without the execute right gives EACCES and text 18.
    const sCase cases[] = {
        {(dir_ / "missing").string(), 19},
        {(dir_ / "not-allowed" / "editor").string(), 20},
        {(dir_ / "not-a-program").string(), 20},
        {(dir_ / "not-allowed").string(), 18},
    };
    for (const sCase& c : cases) {
        Traces().clear();
        UseEditor(c.editor);
        EXPECT_FALSE(LaunchImageEditor(TRefString("wall.jpg"))) << c.editor;
        EXPECT_EQ(Traces(), (std::vector<std::string>{ShellText(c.text)})) << c.editor;
        // Without this, a text missing from the resources would match an empty trace and the case
        // would pass for nothing.
        EXPECT_NE(ShellText(c.text), "");
    }
}

}  // namespace
