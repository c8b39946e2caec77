// The fixture of the tests that run the program (or a test program on its
// application object) under an Xvfb server of the test's own, and the
// helpers they share: the program's windows found with xdotool, the menu's
// last item chosen with the pointer, lines read from its output and
// screenshots compared with kept pictures by ImageMagick.
#pragma once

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

namespace programtest {

using namespace std::chrono_literals;

// What the shell command |command| prints.
inline std::string Output(const std::string& command) {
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

    // Starts |path| (the program unless given) with the arguments |args|;
    // its pid. With |output|, the program's standard output is a pipe whose
    // reading end it gets.
    pid_t Start(const char* path = MODEVA_PROGRAM, int* output = nullptr,
                const std::vector<std::string>& args = {}) {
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
        std::vector<std::string> words = args;
        std::vector<char*> argv{program.data()};
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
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
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                          argv.data(), envp.data());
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

    // Presses on the first title and releases on item 16 of its menu in
    // |window|.
    void ChooseQuit(const std::string& window) {
        PressFileTitle(window);
        ReleaseOnQuit(window);
    }
    // Presses on the first title and holds: its menu opens.
    void PressFileTitle(const std::string& window) {
        X("xdotool mousemove --window " + window + " " +
          std::to_string(CMenuBar::kTitleWidth / 2) + " " +
          std::to_string(CMenuBar::kHeight / 2) + " mousedown 1");
        std::this_thread::sleep_for(300ms);
    }
    // Moves the held button onto item 16 of the open menu and releases it.
    void ReleaseOnQuit(const std::string& window) { ReleaseOnItem(window, 16); }
    // Moves the held button onto item |item| (from 1) of the open first menu
    // and releases it.
    void ReleaseOnItem(const std::string& window, int item) {
        const int itemY = CMenuBar::kHeight + (item - 1) * CMenuBar::kItemHeight +
                          CMenuBar::kItemHeight / 2;
        X("xdotool mousemove --window " + window + " " +
          std::to_string(CMenuBar::kTitleWidth / 2) + " " + std::to_string(itemY));
        std::this_thread::sleep_for(300ms);
        X("xdotool mouseup 1");
    }

    // What |command| prints, run with the server as its display.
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

    // Starts the program and waits for its window to be shown and drawn:
    // the window (empty when none comes), the program's pid in |program|.
    std::string StartShown(pid_t* program) {
        *program = Start();
        if (*program <= 0 || AwaitWindow().empty()) {
            return "";
        }
        std::this_thread::sleep_for(700ms);
        return ShownWindow();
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

// Reads lines of |fd| until one begins with |prefix| (at most |ms| in all);
// that line, or empty.
inline std::string AwaitLine(int fd, const std::string& prefix, int ms) {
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
// kept image |golden| by more than |fuzz| (ImageMagick's compare).
inline double DifferingShare(const std::string& golden, const std::string& shot,
                             const std::string& fuzz = "6%") {
    const std::string out = Output("compare -metric AE -fuzz " + fuzz + " '" + golden +
                                   "' '" + shot + "' null: 2>&1");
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
inline void ExpectLikeKept(const std::string& shot, const std::string& name) {
    const std::string golden = MODEVA_SOURCE_DIR "/app/main/testdata/" + name + ".png";
    if (std::getenv("MODEVA_KEEP_SHOTS") != nullptr) {
        std::filesystem::copy_file(shot, golden,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_LT(DifferingShare(golden, shot), 0.01) << name << ": " << shot;
}

}  // namespace programtest
