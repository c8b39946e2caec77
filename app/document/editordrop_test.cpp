// The image editor's start without hooks for the running programs: under
// an Xvfb server of the test's own, a running copy of the editor (the
// windows' tests' drop target under the editor's name) is given the
// texture as a drop and nothing starts; without a display the editor is
// started with the texture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/document/shellutil.h"
#include "platform/talmo/xvfb_test.h"
#include "platform/win32/droptarget_test.h"
#include "platform/win32/win32windows.h"
#include "testutil/testutil.h"

namespace {

class EditorDropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::getcwd(folder_, sizeof folder_), folder_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override {
        SetImageEditorHooks({});
        ASSERT_EQ(::chdir(folder_), 0);
    }
    // The editor is |editor|, and nothing else is told.
    static void UseEditor(const std::string& editor) {
        SetImageEditorHooks({[editor](std::string* path) {
                                 *path = editor;
                                 return true;
                             },
                             {}});
    }

    char folder_[1024];
    testutil::ScratchDir dir_;
};

TEST_F(EditorDropTest, ARunningEditorIsHandedTheTextureAsADrop) {
    xvfbtest::CXvfb xvfb(640, 480);
    if (!xvfb.Up()) {
        GTEST_SKIP() << "Xvfb cannot start: " << xvfb.Why();
    }
    const droptest::CDisplayVariable display(xvfb.Display());
    // A name of this test's own: only the first process of a name counts.
    const std::string editor =
        (dir_ / ("painter-" + std::to_string(::getpid()))).string();
    std::filesystem::copy_file(MODEVA_DROP_TARGET, editor);
    droptest::CDropTarget running(editor, xvfb.Display(), "accept", "Painter");
    ASSERT_TRUE(running.Up());
    UseEditor(editor);
    EXPECT_FALSE(LaunchImageEditor(TRefString("wall 1.jpg")));
    EXPECT_EQ(running.Line(), "position 140 80");
    EXPECT_EQ(running.Line(),
              "drop " + win32::FileUri(dir_.path().string() + "/wall 1.jpg") + "\\r\\n");
}

TEST_F(EditorDropTest, WithoutADisplayTheEditorStarts) {
    const droptest::CDisplayVariable none("");
    const std::string log = (dir_ / "argv.log").string();
    const std::string editor = (dir_ / "painter").string();
    testutil::WriteFileBytes(editor, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + log +
                                         ".part'\n"
                                         "mv '" +
                                         log + ".part' '" + log + "'\n");
    ::chmod(editor.c_str(), 0700);
    UseEditor(editor);
    EXPECT_TRUE(LaunchImageEditor(TRefString("wall.jpg")));
    std::string argument;
    for (int i = 0; i < 1000 && argument.empty(); ++i) {
        if (::access(log.c_str(), F_OK) == 0) {
            argument = testutil::ReadFileBytes(log);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(argument, dir_.path().string() + "/wall.jpg\n");
}

}  // namespace
