// What the tests of the whole program share beside the program fixture:
// the question whether the program still handles its window's events (a
// ping of the window manager's protocol, which the window answers from its
// event loop), the sample document copied to a folder of the test's own,
// and a stand-in for the desktop's opener, so that the help and web items
// start no browser.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/main/program_test.h"
#include "platform/talmo/menumodel.h"
#include "tests/xping.h"
#include "testutil/testutil.h"

namespace drivetest {

// A connection to the display that asks windows whether they answer
// (xping.cpp, apart from the program's headers: Xlib's macros clash with
// their names).
using ::CPinger;

// Copies the sample document and its photographs into |folder|; the
// document's path there.
inline std::filesystem::path CopySample(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const auto& entry :
         std::filesystem::directory_iterator(MODEVA_SOURCE_DIR "/resources/samples")) {
        std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    return folder / "house.3dv";
}

// Puts a folder holding an opener that only notes what it was given
// (|log|) first in the search path of the programs started from now on.
inline void StandInOpener(const std::filesystem::path& folder,
                          const std::filesystem::path& log) {
    std::filesystem::create_directories(folder);
    const auto opener = folder / "xdg-open";
    testutil::WriteFileBytes(opener,
                             "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::string search =
        folder.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    ::setenv("PATH", search.c_str(), 1);
}

using namespace std::chrono_literals;

// The program driven through its menus and dialogs, the sample copied to
// |folder_|, the opener stood in for, the working folder the sample's.
class DriveTest : public programtest::ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        folder_ = dir_.path() / "house";
        sample_ = CopySample(folder_);
        StandInOpener(dir_.path() / "bin", dir_.path() / "opened.txt");
        ASSERT_EQ(::chdir(folder_.c_str()), 0);
        pinger_ = std::make_unique<CPinger>(xvfb_.Display());
        ASSERT_TRUE(pinger_->Valid());
    }

    // Starts the program (on |document| unless empty); its shown window
    // once it answers, or empty.
    std::string Launch(const std::filesystem::path& document = {}) {
        ReleaseAll();
        std::vector<std::string> args;
        if (!document.empty()) {
            args.push_back(document.string());
        }
        // A copy of the program may stand in (a long monkey run goes on
        // while the build changes).
        const char* path = std::getenv("MODEVA_DRIVEN_PROGRAM");
        program_ = Start(path != nullptr ? path : MODEVA_PROGRAM, nullptr, args);
        if (program_ <= 0 || AwaitWindow().empty()) {
            return "";
        }
        for (int i = 0; i < 50; ++i) {
            const std::string shown = ShownWindow();
            if (!shown.empty() && pinger_->Ping(shown, 10000) >= 0) {
                return shown;
            }
            std::this_thread::sleep_for(100ms);
        }
        return "";
    }

    // Lets go of the modifier keys and the buttons: an xdotool command
    // that failed part of the way (its window gone) leaves held what it
    // pressed, and the next run would see them held.
    void ReleaseAll() { X("xdotool keyup shift ctrl alt mouseup 1 mouseup 2 mouseup 3"); }

    // Whether the program ended; its status in |status| (-1: a signal).
    bool Ended(int* status) {
        int raw = 0;
        if (::waitpid(program_, &raw, WNOHANG) != program_) {
            return false;
        }
        std::erase(running_, program_);
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        if (WIFSIGNALED(raw)) {
            std::fprintf(stderr, "the program died of signal %d\n", WTERMSIG(raw));
        }
        return true;
    }

    // Waits until |window| has handled what it was sent (at most |limit|);
    // whether it answered.
    bool Settle(const std::string& window, std::chrono::milliseconds limit = 60s) {
        return pinger_->Ping(window, long(limit.count())) >= 0;
    }

    // Chooses item |item| (from 1) of the bar's menu |title| (from 0) with
    // the pointer: pressed on the title, released on the item.
    void Choose(const std::string& window, int title, int item) {
        const std::string x =
            std::to_string(title * CMenuBar::kTitleWidth + CMenuBar::kTitleWidth / 2);
        const std::string y =
            std::to_string(CMenuBar::kHeight + (item - 1) * CMenuBar::kItemHeight +
                           CMenuBar::kItemHeight / 2);
        X("xdotool mousemove --window " + window + " " + x + " " +
          std::to_string(CMenuBar::kHeight / 2) + " mousedown 1");
        std::this_thread::sleep_for(300ms);
        X("xdotool mousemove --window " + window + " " + x + " " + y);
        std::this_thread::sleep_for(300ms);
        X("xdotool mouseup 1");
        Settle(window);
    }

    // Answers the file dialog that is up with |path|.
    void AnswerFileDialog(const std::string& window, const std::filesystem::path& path) {
        std::this_thread::sleep_for(500ms);
        X("xdotool type --window " + window + " '" + path.string() + "'");
        X("xdotool key --window " + window + " Return");
        std::this_thread::sleep_for(500ms);
        Settle(window);
    }

    // Saves the document as |path| through the file menu's Save As and its
    // dialog, then quits (keeping nothing else); whether the program ended
    // with 0.
    bool SaveAsAndQuit(const std::string& window, const std::filesystem::path& path) {
        ReleaseAll();
        for (int i = 0; i < 3; ++i) {
            X("xdotool key --window " + window + " Escape");
            std::this_thread::sleep_for(200ms);
        }
        Choose(window, 0, 5);
        AnswerFileDialog(window, path);
        // An error box, when the save was refused, goes.
        X("xdotool key --window " + window + " Escape");
        std::this_thread::sleep_for(300ms);
        ChooseQuit(window);
        std::this_thread::sleep_for(1s);
        X("xdotool key --window " + window + " n");
        return AwaitExit(program_, 60s) == 0;
    }

    // A screenshot of the whole screen, at 40 % in 256 colours, as |name|.png in
    // the tests' output folder; its path.
    std::string Keep(const std::string& name) {
        std::filesystem::create_directories(MODEVA_TEST_OUTPUT);
        const std::string path = MODEVA_TEST_OUTPUT "/" + name + ".png";
        X("import -window root -resize 40% -colors 256 'PNG8:" + path + "'");
        return path;
    }

    std::filesystem::path folder_;
    std::filesystem::path sample_;
    pid_t program_ = -1;
    std::unique_ptr<CPinger> pinger_;
};

}  // namespace drivetest
