// The program as a user meets it, under an Xvfb server of the test's own:
// it opens one window titled "Modeva 1.0", a second start leaves that one
// window and ends with 0, and choosing the last item of the first menu with
// the pointer ends the program with 0, the dialog module loaded meanwhile. Windows are
// found and the pointer is moved with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/talmo/menumodel.h"
#include "platform/talmo/xvfb_test.h"
#include "testutil/testutil.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// What the shell command |command| prints.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        ::pclose(pipe);
    }
    return out;
}

// The program's runs, each with its own runtime and data folders.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!xvfb_.Up()) {
            GTEST_SKIP() << "Xvfb cannot start: " << xvfb_.Why();
        }
    }
    void TearDown() override {
        for (pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts |path| (the program unless given); its pid. With |output|,
    // the program's standard output is a pipe whose reading end it gets.
    pid_t Start(const char* path = MODEVA_PROGRAM, int* output = nullptr) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("XDG_", 0) != 0 &&
                entry.rfind("ASAN_OPTIONS=", 0) != 0 && entry.rfind("SDL_", 0) != 0) {
                env.push_back(entry);
            }
        }
        env.push_back("DISPLAY=" + xvfb_.Display());
        env.push_back("SDL_VIDEODRIVER=x11");
        env.push_back("XDG_RUNTIME_DIR=" + dir_.path().string());
        env.push_back("XDG_DATA_HOME=" + dir_.path().string());
        // The X and D-Bus libraries keep blocks to the end of the process,
        // in modules gone by then; the program's own blocks are checked by
        // the tests that run it in process.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string program = path;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (output != nullptr) {
            if (::pipe(fds) != 0) {
                return -1;
            }
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
        }
        pid_t pid = -1;
        const int spawned =
            ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (output != nullptr) {
            ::close(fds[1]);
            *output = fds[0];
        }
        if (spawned != 0) {
            return -1;
        }
        running_.push_back(pid);
        return pid;
    }

    // The program's exit status once it ends within |wait|; -1 when it
    // does not end or does not exit normally.
    int AwaitExit(pid_t pid, std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(running_, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    // The files mapped into |pid|'s memory, one a line.
    static std::string MappedFiles(pid_t pid) {
        std::string maps;
        if (FILE* f =
                std::fopen(("/proc/" + std::to_string(pid) + "/maps").c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
                maps += buffer;
            }
            std::fclose(f);
        }
        return maps;
    }

    // What |command| prints, run with the server as its display.
    // Presses on the first title and releases on item 16 of its menu in
    // |window|.
    void ChooseQuit(const std::string& window) {
        const int x = CMenuBar::kTitleWidth / 2;
        const int itemY =
            CMenuBar::kHeight + 15 * CMenuBar::kItemHeight + CMenuBar::kItemHeight / 2;
        X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
          std::to_string(CMenuBar::kHeight / 2) + " mousedown 1");
        std::this_thread::sleep_for(300ms);
        X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
          std::to_string(itemY));
        std::this_thread::sleep_for(300ms);
        X("xdotool mouseup 1");
    }

    std::string X(const std::string& command) {
        return Output("DISPLAY=" + xvfb_.Display() + " " + command + " 2>/dev/null");
    }

    // The windows named "Modeva 1.0" (with |options| of xdotool's search).
    std::vector<std::string> Windows(const std::string& options = "") {
        std::vector<std::string> ids;
        const std::string out = X("xdotool search " + options + " --name 'Modeva 1.0'");
        std::size_t at = 0;
        while (at < out.size()) {
            const std::size_t end = out.find('\n', at);
            const std::string id = out.substr(at, end - at);
            if (!id.empty()) {
                ids.push_back(id);
            }
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return ids;
    }

    // The last of the program's windows that is mapped; empty when none is.
    std::string ShownWindow() {
        const std::vector<std::string> ids = Windows("--onlyvisible");
        return ids.empty() ? "" : ids.back();
    }

    // The program's window once it is there (at most 30 seconds); empty
    // when none comes.
    std::string AwaitWindow() {
        for (int i = 0; i < 300; ++i) {
            const std::vector<std::string> ids = Windows();
            if (!ids.empty()) {
                std::this_thread::sleep_for(500ms);  // let it be mapped and drawn
                return ids.front();
            }
            std::this_thread::sleep_for(100ms);
        }
        return "";
    }

    xvfbtest::CXvfb xvfb_{1280, 1024};
    testutil::ScratchDir dir_;
    std::vector<pid_t> running_;
};

TEST_F(ProgramTest, OneWindowAndASecondStartLeavesIt) {
    const pid_t first = Start();
    ASSERT_GT(first, 0);
    ASSERT_NE(AwaitWindow(), "");
    EXPECT_EQ(Windows().size(), 1u);
    const pid_t second = Start();
    ASSERT_GT(second, 0);
    EXPECT_EQ(AwaitExit(second, 30s), 0);
    EXPECT_EQ(Windows().size(), 1u);
    // The first copy runs on.
    int status = 0;
    EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0);
}

TEST_F(ProgramTest, ChoosingTheLastItemOfTheFirstMenuEndsTheProgram) {
    const pid_t program = Start();
    ASSERT_GT(program, 0);
    const std::string window = AwaitWindow();
    ASSERT_NE(window, "");
    EXPECT_NE(MappedFiles(program).find("/plugins/tablets.so"), std::string::npos)
        << "the dialog module is loaded";
    // Press on the first title and release on item 16 of its menu, in the
    // window shown now: the video layer may have replaced the first window
    // it made, whose id no longer takes input.
    const std::string shown = ShownWindow();
    ASSERT_NE(shown, "");
    ChooseQuit(shown);
    EXPECT_EQ(AwaitExit(program, 30s), 0);
    EXPECT_TRUE(Windows().empty());
}

// Reads lines of |fd| until one begins with |prefix| (at most |ms| in all);
// that line, or empty.
std::string AwaitLine(int fd, const std::string& prefix, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        const std::string line = xvfbtest::ReadLine(fd, 1000);
        if (line.rfind(prefix, 0) == 0) {
            return line;
        }
    }
    return "";
}

// The share of the pixels of the screenshot |shot| that differ from the
// kept image |golden| by more than a few levels (ImageMagick's compare).
double DifferingShare(const std::string& golden, const std::string& shot) {
    const std::string out =
        Output("compare -metric AE -fuzz 6% '" + golden + "' '" + shot + "' null: 2>&1");
    double differing = -1;
    if (std::sscanf(out.c_str(), "%lf", &differing) != 1) {
        return 1.0;
    }
    int width = 0;
    int height = 0;
    const std::string size =
        Output("identify -format '%w %h' '" + golden + "' 2>/dev/null");
    if (std::sscanf(size.c_str(), "%d %d", &width, &height) != 2 || width <= 0 ||
        height <= 0) {
        return 1.0;
    }
    return differing / (double(width) * height);
}

// Expects the screenshot |shot| to look like the kept picture |name| of
// testdata; with MODEVA_KEEP_SHOTS set, |shot| becomes that picture.
void ExpectLikeKept(const std::string& shot, const std::string& name) {
    const std::string golden = MODEVA_SOURCE_DIR "/app/main/testdata/" + name + ".png";
    if (std::getenv("MODEVA_KEEP_SHOTS") != nullptr) {
        std::filesystem::copy_file(shot, golden,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_LT(DifferingShare(golden, shot), 0.01) << name << ": " << shot;
}

TEST_F(ProgramTest, TheDialogsShowInTheWindowAndAnswer) {
    int output = -1;
    const pid_t probe = Start(MODEVA_DIALOG_PROBE, &output);
    ASSERT_GT(probe, 0);
    ASSERT_GE(output, 0);
    ASSERT_NE(AwaitWindow(), "");
    // What the window shows of each dialog, against the kept pictures:
    // the dialog's area (it is centred in the desktop, which leaves the
    // bar's rows and one more free above and below).
    const auto shoot = [&](const char* name, int width, int height) {
        const std::string window = ShownWindow();
        const int left = (1024 - width) / 2;
        const int free = CMenuBar::kHeight + 1;
        const int top = free + (768 - 2 * free - height) / 2;
        const std::string shot = (dir_.path() / (std::string(name) + ".png")).string();
        X("import -window " + window + " -crop " + std::to_string(width) + "x" +
          std::to_string(height) + "+" + std::to_string(left) + "+" +
          std::to_string(top) + " +repage " + shot);
        ExpectLikeKept(shot, name);
    };

    const std::string generic = AwaitLine(output, "generic up", 30000);
    ASSERT_NE(generic, "");
    std::this_thread::sleep_for(700ms);
    shoot("generic_dialog", 360, 150);
    X("xdotool key --window " + ShownWindow() + " n");
    EXPECT_EQ(AwaitLine(output, "generic ", 30000), "generic NO__");

    int x = 0;
    int y = 0;
    const std::string number = AwaitLine(output, "number up", 30000);
    ASSERT_EQ(std::sscanf(number.c_str(), "number up %d %d", &x, &y), 2) << number;
    std::this_thread::sleep_for(500ms);
    const std::string window = ShownWindow();
    X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
      std::to_string(y) + " click 1");
    std::this_thread::sleep_for(300ms);
    X("xdotool type --window " + window + " 12");
    std::this_thread::sleep_for(700ms);
    shoot("number_dialog", 260, 130);
    X("xdotool key --window " + window + " Return");
    EXPECT_EQ(AwaitLine(output, "number ", 30000), "number OK__ 12");
    ::close(output);
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
    // The run's end wrote the preferences, though there was no file.
    const auto prefs = dir_.path() / "modeva" / "velmos" / "data" / "preferences.dat";
    ASSERT_TRUE(std::filesystem::exists(prefs));
    EXPECT_EQ(std::filesystem::file_size(prefs), 354u);
}

TEST_F(ProgramTest, TheObjectDialogRenamesTheSelectedPrimitive) {
    ::setenv("MODEVA_PROBE", "object", 1);
    int output = -1;
    const pid_t probe = Start(MODEVA_DIALOG_PROBE, &output);
    ::unsetenv("MODEVA_PROBE");
    ASSERT_GT(probe, 0);
    ASSERT_GE(output, 0);
    ASSERT_NE(AwaitWindow(), "");
    int x = 0;
    int y = 0;
    const std::string up = AwaitLine(output, "object up", 30000);
    ASSERT_EQ(std::sscanf(up.c_str(), "object up %d %d", &x, &y), 2) << up;
    std::this_thread::sleep_for(700ms);
    // The dialog, centred in the desktop below the bar: "Tower" with
    // "Base" as its concentric relation, the other two none.
    const std::string window = ShownWindow();
    const int free = CMenuBar::kHeight + 1;
    const std::string shot = (dir_.path() / "object_dialog.png").string();
    X("import -window " + window + " -crop 400x300+" + std::to_string((1024 - 400) / 2) +
      "+" + std::to_string(free + (768 - 2 * free - 300) / 2) + " +repage " + shot);
    ExpectLikeKept(shot, "object_dialog");
    // A new name typed into the name's zone; Return takes it and confirms.
    X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
      std::to_string(y) + " click 1");
    std::this_thread::sleep_for(300ms);
    X("xdotool key --window " + window + " ctrl+a");
    X("xdotool type --window " + window + " Keep");
    std::this_thread::sleep_for(500ms);
    X("xdotool key --window " + window + " Return");
    EXPECT_EQ(AwaitLine(output, "object ", 30000), "object OK__ Keep");
    ::close(output);
    // The program runs on until it is quit from its menu.
    std::this_thread::sleep_for(300ms);
    ChooseQuit(ShownWindow());
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
}

TEST_F(ProgramTest, AfterTheStartUpTheDesktopShowsAndQuittingWritesThePreferences) {
    const pid_t program = Start();
    ASSERT_GT(program, 0);
    ASSERT_NE(AwaitWindow(), "");
    std::this_thread::sleep_for(700ms);
    const std::string shown = ShownWindow();
    ASSERT_NE(shown, "");
    // The whole window: the bar, the empty desktop and its logo; the splash
    // and the maker's logo are gone.
    const std::string shot = (dir_.path() / "desktop.png").string();
    X("import -window " + shown + " " + shot);
    ExpectLikeKept(shot, "desktop");
    ChooseQuit(shown);
    EXPECT_EQ(AwaitExit(program, 30s), 0);
    const auto prefs = dir_.path() / "modeva" / "velmos" / "data" / "preferences.dat";
    ASSERT_TRUE(std::filesystem::exists(prefs));
    EXPECT_EQ(std::filesystem::file_size(prefs), 354u);
}

TEST_F(ProgramTest, TheSplashShowsWhileTheInterfaceIsBuilt) {
    ::setenv("MODEVA_PROBE", "splash", 1);
    int output = -1;
    const pid_t probe = Start(MODEVA_DIALOG_PROBE, &output);
    ::unsetenv("MODEVA_PROBE");
    ASSERT_GT(probe, 0);
    ASSERT_GE(output, 0);
    EXPECT_EQ(AwaitLine(output, "splash up", 30000), "splash up");
    std::this_thread::sleep_for(500ms);
    // The splash in the middle of the desktop, below the bar's rows.
    const std::string shot = (dir_.path() / "splash.png").string();
    X("import -window " + ShownWindow() + " -crop 420x120+302+" +
      std::to_string(CMenuBar::kHeight + 1 + 303) + " +repage " + shot);
    ExpectLikeKept(shot, "splash");
    ::close(output);
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
}

TEST_F(ProgramTest, TheDesktopLogoShowsTheAboutBoxUntilAKeyOrAClick) {
    const pid_t program = Start();
    ASSERT_GT(program, 0);
    ASSERT_NE(AwaitWindow(), "");
    std::this_thread::sleep_for(700ms);
    const std::string window = ShownWindow();
    ASSERT_NE(window, "");
    // The logo lies in the desktop's lower right corner, the box in its
    // middle, both below the bar's rows and one more.
    const int below = CMenuBar::kHeight + 1;
    const std::string logo = std::to_string(952 + 28) + " " + std::to_string(below + 686);
    const auto clickLogo = [&] {
        X("xdotool mousemove --window " + window + " " + logo + " click 1");
        std::this_thread::sleep_for(700ms);
    };
    const auto shootDesktop = [&](const char* name) {
        const std::string shot = (dir_.path() / name).string();
        X("import -window " + window + " " + shot);
        ExpectLikeKept(shot, "desktop");
    };
    const auto shootBox = [&](const char* name) {
        const std::string shot = (dir_.path() / name).string();
        X("import -window " + window + " -crop 420x220+302+" +
          std::to_string(below + 253) + " +repage " + shot);
        ExpectLikeKept(shot, "about_box");
    };
    clickLogo();
    shootBox("about_box.png");
    // A second click on the logo closes the box and opens none.
    clickLogo();
    shootDesktop("closed_by_click.png");
    // Any key closes it as well.
    clickLogo();
    X("xdotool key --window " + window + " k");
    std::this_thread::sleep_for(700ms);
    shootDesktop("closed_by_key.png");
    // Quitting from the menu while the box shows ends the program with 0.
    clickLogo();
    shootBox("about_box_again.png");
    ChooseQuit(window);
    EXPECT_EQ(AwaitExit(program, 30s), 0);
}

}  // namespace
