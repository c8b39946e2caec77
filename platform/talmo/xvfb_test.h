// Helpers of the tests that show pixels in a real window under Xvfb and
// read the screen back with ImageMagick's import, apart from the program:
// an Xvfb server on a display of its own, and one call that shows a frame
// of pixels in an SDL window there and answers the screenshot.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/sdlbackend.h"
#include "testutil/testutil.h"

namespace xvfbtest {

// Reads a line from |fd| within |ms|; empty on time-out or end. A signal
// (a child of the test ending) does not cut the wait short.
inline std::string ReadLine(int fd, int ms) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string line;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::max<long long>(left, 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return "";
        }
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1) {
            return "";
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

// An Xvfb server with a screen of |width| x |height| on a display it picks
// itself (-displayfd), ended with the object.
class CXvfb {
  public:
    CXvfb(int width, int height) {
        int fds[2];
        if (::pipe(fds) != 0) {
            why_ = "no pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen =
                std::to_string(width) + "x" + std::to_string(height) + "x24";
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                     screen.c_str(), "-nolisten", "tcp", "-nolisten", "unix",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            why_ = "no fork";
            return;
        }
        const std::string number = ReadLine(fds[0], 10000);
        ::close(fds[0]);
        if (number.empty()) {
            why_ = "Xvfb did not start (not installed, or no display free)";
            return;
        }
        display_ = ":" + number;
    }
    ~CXvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    CXvfb(const CXvfb&) = delete;
    CXvfb& operator=(const CXvfb&) = delete;
    bool Up() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }
    const std::string& Why() const { return why_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string why_;
};

// The window's side, in a process of its own (SDL's video is per process):
// opens the window on |display|, presents |frame|, answers "x y" of the
// window on |ready| and keeps the window up (presenting again whenever it
// is exposed) until a byte arrives on |quit|.
[[noreturn]] inline void RunWindow(const std::string& display,
                                   const std::vector<std::uint32_t>& frame, int width,
                                   int height, int ready, int quit) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    CSdlBackEnd window("xvfb test", width, height);
    if (!window.Valid()) {
        const std::string line = "error " + window.Error() + "\n";
        (void)!::write(ready, line.data(), line.size());
        ::_exit(1);
    }
    window.Present(frame.data(), width, height, width);
    // Let the window be mapped and exposed (at most two seconds), then
    // present once more over whatever the server showed first.
    bool exposed = false;
    for (int i = 0; i < 200 && !exposed; ++i) {
        sTalmoEvent e;
        while (window.Poll(&e)) {
            exposed = exposed || e.kind == eTalmoEvent::kRedraw;
        }
        window.Wait(10);
    }
    window.Present(frame.data(), width, height, width);
    int x = 0;
    int y = 0;
    window.WindowPosition(&x, &y);
    const std::string line = std::to_string(x) + " " + std::to_string(y) + "\n";
    (void)!::write(ready, line.data(), line.size());
    while (true) {
        pollfd p{quit, POLLIN, 0};
        if (::poll(&p, 1, 20) != 0) {
            break;
        }
        sTalmoEvent e;
        while (window.Poll(&e)) {
            if (e.kind == eTalmoEvent::kRedraw) {
                window.Present(frame.data(), width, height, width);
            }
        }
    }
    ::_exit(0);
}

// Shows |frame| (|width| x |height| words, A<<24|R<<16|G<<8|B) in a window
// on |xvfb| and reads what the screen shows there into |rgb| (raw RGB,
// three bytes a pixel). An empty answer on success, else what failed.
inline std::string ShowAndShoot(const CXvfb& xvfb,
                                const std::vector<std::uint32_t>& frame, int width,
                                int height, std::string& rgb) {
    int readyPipe[2];
    int quitPipe[2];
    if (::pipe(readyPipe) != 0) {
        return "no pipe";
    }
    if (::pipe(quitPipe) != 0) {
        ::close(readyPipe[0]);
        ::close(readyPipe[1]);
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(readyPipe[0]);
        ::close(quitPipe[1]);
        RunWindow(xvfb.Display(), frame, width, height, readyPipe[1], quitPipe[0]);
    }
    ::close(readyPipe[1]);
    ::close(quitPipe[0]);
    const std::string ready = child > 0 ? ReadLine(readyPipe[0], 20000) : "";
    ::close(readyPipe[0]);

    testutil::ScratchDir dir;
    const std::string shot = (dir / "shot.rgb").string();
    int x = -1;
    int y = -1;
    int taken = -1;
    const bool placed = std::sscanf(ready.c_str(), "%d %d", &x, &y) == 2;
    if (placed) {
        const std::string command = "DISPLAY=" + xvfb.Display() +
                                    " import -window root -crop " +
                                    std::to_string(width) + "x" + std::to_string(height) +
                                    "+" + std::to_string(x) + "+" + std::to_string(y) +
                                    " +repage -depth 8 rgb:" + shot + " 2>&1";
        taken = std::system(command.c_str());
    }
    (void)!::write(quitPipe[1], "q", 1);
    ::close(quitPipe[1]);
    int status = 0;
    if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    if (child < 0) {
        return "no fork";
    }
    if (!placed) {
        return "window: " + ready;
    }
    if (taken != 0) {
        return "import could not read the screen";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the window's process failed";
    }
    rgb = testutil::ReadFileBytes(shot);
    if (rgb.size() != std::size_t(width) * std::size_t(height) * 3) {
        return "the screenshot has " + std::to_string(rgb.size()) + " bytes";
    }
    return "";
}

// Reads |width| x |height| pixels of the screen of |xvfb| at (|x|, |y|)
// into |rgb| (raw RGB). An empty answer on success, else what failed.
inline std::string Shoot(const CXvfb& xvfb, int x, int y, int width, int height,
                         std::string& rgb) {
    testutil::ScratchDir dir;
    const std::string shot = (dir / "shot.rgb").string();
    const std::string command =
        "DISPLAY=" + xvfb.Display() + " import -window root -crop " +
        std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) +
        "+" + std::to_string(y) + " +repage -depth 8 rgb:" + shot + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        return "import could not read the screen";
    }
    rgb = testutil::ReadFileBytes(shot);
    if (rgb.size() != std::size_t(width) * std::size_t(height) * 3) {
        return "the screenshot has " + std::to_string(rgb.size()) + " bytes";
    }
    return "";
}

// The colour (R<<16|G<<8|B) at (|x|, |y|) of a screenshot |width| wide.
inline std::uint32_t RgbAt(const std::string& rgb, int width, int x, int y) {
    const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return std::uint32_t(std::uint8_t(rgb[at])) << 16 |
           std::uint32_t(std::uint8_t(rgb[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(rgb[at + 2]));
}

// Real input on |xvfb|'s display: xdotool with |arguments|; its exit status.
inline int XDo(const CXvfb& xvfb, const std::string& arguments) {
    const std::string command =
        "DISPLAY=" + xvfb.Display() + " xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

// A program running in a process of its own on |xvfb|'s display (SDL's video
// is per process): |program|(report, quit) writes lines to the test on
// |report| and ends when a byte arrives on |quit|. Ended with the object.
class CProgramProcess {
  public:
    template <class Program>
    CProgramProcess(const CXvfb& xvfb, Program program) {
        int reportPipe[2];
        int quitPipe[2];
        if (::pipe(reportPipe) != 0) {
            return;
        }
        if (::pipe(quitPipe) != 0) {
            ::close(reportPipe[0]);
            ::close(reportPipe[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(reportPipe[0]);
            ::close(quitPipe[1]);
            ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
            ::setenv("SDL_VIDEODRIVER", "x11", 1);
            program(reportPipe[1], quitPipe[0]);
            ::_exit(0);
        }
        ::close(reportPipe[1]);
        ::close(quitPipe[0]);
        report_ = reportPipe[0];
        quit_ = quitPipe[1];
    }
    ~CProgramProcess() { Quit(); }
    CProgramProcess(const CProgramProcess&) = delete;
    CProgramProcess& operator=(const CProgramProcess&) = delete;

    // The program's next line within |ms|; empty on time-out or end.
    std::string Line(int ms) { return report_ >= 0 ? ReadLine(report_, ms) : ""; }
    // Sends the program a byte without ending it, for a program that reads
    // one as a go-ahead each time it waits for the test.
    void Send() {
        if (pid_ > 0) {
            (void)!::write(quit_, "g", 1);
        }
    }
    // Asks the program to end and waits for it: its exit status, or -1.
    int Quit() {
        if (pid_ <= 0) {
            return -1;
        }
        (void)!::write(quit_, "q", 1);
        ::close(quit_);
        ::close(report_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int report_ = -1;
    int quit_ = -1;
};

// A line for the test from a program's process.
inline void Report(int fd, const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

// Whether a byte (or the end) waits on |fd|.
inline bool Asked(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

// Runs the main loop of |appl|, whose window is open: reports "x y", the
// window's place, once it has been mapped and shown, and stops when a byte
// arrives on |quit|.
inline void RunReportingPlace(CAppl& appl, int report, int quit) {
    int owner = 0;
    int turns = 0;
    appl.Loop()->SetTimer(&owner, 1, 20, [&](long) {
        if (++turns == 15) {
            int x = 0;
            int y = 0;
            static_cast<CSdlBackEnd*>(appl.Loop()->BackEnd())->WindowPosition(&x, &y);
            Report(report, std::to_string(x) + " " + std::to_string(y));
        }
        if (Asked(quit)) {
            appl.Stop();
        }
    });
    appl.Loop()->Run();
    appl.Loop()->KillAllTimers(&owner);
}

// How many pixels of |rgb| differ from |frame| (alpha not compared), and
// where the first is, in |first|.
inline int CountDiffering(const std::string& rgb, const std::vector<std::uint32_t>& frame,
                          int width, int height, std::string& first) {
    int differing = 0;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const std::uint32_t want = frame[std::size_t(row) * width + col] & 0xFFFFFFu;
            const std::size_t at = (std::size_t(row) * width + col) * 3;
            const std::uint32_t got = std::uint32_t(std::uint8_t(rgb[at])) << 16 |
                                      std::uint32_t(std::uint8_t(rgb[at + 1])) << 8 |
                                      std::uint32_t(std::uint8_t(rgb[at + 2]));
            if (got != want && differing++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "first at (%d, %d): screen %06X, drawn %06X", col, row, got,
                              want);
                first = text;
            }
        }
    }
    return differing;
}

}  // namespace xvfbtest
