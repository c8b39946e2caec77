// The tests' drop target (droptarget/droptarget.cpp) as a child process on
// a display of the test's: started with a mode and a window class, it
// shows its window and a tooltip over it and reports what drops it saw.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/xvfb_test.h"

extern char** environ;

namespace droptest {

// DISPLAY set to |display| (unset when empty) for the object's life.
class CDisplayVariable {
  public:
    explicit CDisplayVariable(const std::string& display) {
        const char* was = std::getenv("DISPLAY");
        had_ = was != nullptr;
        kept_ = had_ ? was : "";
        if (display.empty()) {
            ::unsetenv("DISPLAY");
        } else {
            ::setenv("DISPLAY", display.c_str(), 1);
        }
    }
    ~CDisplayVariable() {
        if (had_) {
            ::setenv("DISPLAY", kept_.c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }
    CDisplayVariable(const CDisplayVariable&) = delete;
    CDisplayVariable& operator=(const CDisplayVariable&) = delete;

  private:
    bool had_ = false;
    std::string kept_;
};

class CDropTarget {
  public:
    // Runs |program| ("accept", "refuse" or "silent" |mode|, window class
    // |klass|) on |display|; Up() once its windows are shown.
    CDropTarget(const std::string& program, const std::string& display,
                const std::string& mode, const std::string& klass) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) {
                env.push_back(*e);
            }
        }
        env.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> args = {program, mode, klass};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                                          argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (spawned != 0) {
            pid_ = -1;
            return;
        }
        const std::string ready = xvfbtest::ReadLine(output_, 10000);
        unsigned long window = 0;
        unsigned long tooltip = 0;
        if (std::sscanf(ready.c_str(), "ready %lu %lu", &window, &tooltip) == 2) {
            window_ = window;
            tooltip_ = tooltip;
        }
    }
    ~CDropTarget() {
        if (input_ >= 0) {
            ::close(input_);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    CDropTarget(const CDropTarget&) = delete;
    CDropTarget& operator=(const CDropTarget&) = delete;

    bool Up() const { return window_ != 0; }
    pid_t Pid() const { return pid_; }
    unsigned long Window() const { return window_; }
    unsigned long Tooltip() const { return tooltip_; }
    // The next line it printed within |ms|; empty when none came.
    std::string Line(int ms = 3000) const { return xvfbtest::ReadLine(output_, ms); }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    unsigned long window_ = 0;
    unsigned long tooltip_ = 0;
};

}  // namespace droptest
