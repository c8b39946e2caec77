// A real window under Xvfb: the SDL back end's window shows what the canvas
// drew, pixel for pixel the same as the headless rasterisation of the same
// drawing. The screen is read back with ImageMagick's import, apart from
// the program. Skipped only when Xvfb cannot start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/talmo/canvas.h"
#include "platform/talmo/sdlbackend.h"
#include "testutil/testutil.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 160;

// What both sides draw: a bar with two menus, rectangles, frames and text.
void DrawScene(CCanvas& canvas, CMenuBar& bar) {
    bar.AddMenu(2, "File")->AppendItem("Open");
    bar.AddMenu(3, "Edit")->AppendItem("Copy");
    const CiRect content = canvas.ContentArea();
    canvas.FillRect(content, 0xFF204060u);
    canvas.FillRect(CiRect(40, 10, 90, 110), 0xFFE03020u);
    canvas.FrameRect(CiRect(40, 120, 90, 230), 0xFFFFFF00u, 3);
    canvas.BlendRect(CiRect(70, 60, 130, 170), 0x8000FF00u);
    CFoStyle style("helvetica 16 white");
    ASSERT_TRUE(style.IsValid());
    canvas.DrawText(style, "Modeva 1.0 window", C2Vector(12, 150));
}

// Reads a line from |fd| within |ms|; empty on time-out or end.
std::string ReadLine(int fd, int ms) {
    std::string line;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) {
            return "";
        }
        char c = 0;
        if (::read(fd, &c, 1) != 1) {
            return "";
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

// An Xvfb server on a display it picks itself (-displayfd), ended with the
// object.
class CXvfb {
  public:
    CXvfb() {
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
                std::to_string(kWidth + 80) + "x" + std::to_string(kHeight + 80) + "x24";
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
// opens the window on |display|, presents the scene, answers "x y" of the
// window on |ready| and keeps the window up (presenting again whenever it
// is exposed) until a byte arrives on |quit|.
[[noreturn]] void RunWindow(const std::string& display, int ready, int quit) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    CSdlBackEnd window("xvfb test", kWidth, kHeight);
    if (!window.Valid()) {
        const std::string line = "error " + window.Error() + "\n";
        (void)!::write(ready, line.data(), line.size());
        ::_exit(1);
    }
    CSpoolSys spoolSys;
    CMenuBar bar;
    CCanvas canvas(&spoolSys, kWidth, kHeight, &bar);
    DrawScene(canvas, bar);
    canvas.Present(&window);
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
    canvas.Present(&window);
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
                canvas.Present(&window);
            }
        }
    }
    ::_exit(0);
}

TEST(XvfbWindow, ScreenshotEqualsTheHeadlessRasterisation) {
    CXvfb xvfb;
    if (!xvfb.Up()) {
        GTEST_SKIP() << "Xvfb cannot start: " << xvfb.Why();
    }
    int readyPipe[2];
    int quitPipe[2];
    ASSERT_EQ(::pipe(readyPipe), 0);
    ASSERT_EQ(::pipe(quitPipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(readyPipe[0]);
        ::close(quitPipe[1]);
        RunWindow(xvfb.Display(), readyPipe[1], quitPipe[0]);
    }
    ::close(readyPipe[1]);
    ::close(quitPipe[0]);
    const std::string ready = ReadLine(readyPipe[0], 20000);
    ::close(readyPipe[0]);

    testutil::ScratchDir dir;
    const std::string shot = (dir / "shot.rgb").string();
    int x = -1;
    int y = -1;
    int taken = -1;
    if (std::sscanf(ready.c_str(), "%d %d", &x, &y) == 2) {
        const std::string command =
            "DISPLAY=" + xvfb.Display() + " import -window root -crop " +
            std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+" +
            std::to_string(x) + "+" + std::to_string(y) +
            " +repage -depth 8 rgb:" + shot + " 2>&1";
        taken = std::system(command.c_str());
    }
    (void)!::write(quitPipe[1], "q", 1);
    ::close(quitPipe[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(std::sscanf(ready.c_str(), "%d %d", &x, &y), 2) << "window: " << ready;
    ASSERT_EQ(taken, 0) << "import could not read the screen";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The same drawing without a window.
    CSpoolSys spoolSys;
    CMenuBar bar;
    CCanvas canvas(&spoolSys, kWidth, kHeight, &bar);
    DrawScene(canvas, bar);
    CImage frame(CImCreation(&spoolSys, kWidth, kHeight), CImParms());
    ASSERT_EQ(canvas.ComposeFrame(frame), 0);
    ASSERT_TRUE(frame.Hold());

    const std::string rgb = testutil::ReadFileBytes(shot);
    if (const char* keep = std::getenv("TALMO_XVFB_SHOT")) {
        testutil::WriteFileBytes(keep, rgb);  // to look at: raw RGB, kWidth x kHeight
    }
    ASSERT_EQ(rgb.size(), std::size_t(kWidth) * kHeight * 3);
    int differing = 0;
    std::string first;
    for (int row = 0; row < kHeight; ++row) {
        for (int col = 0; col < kWidth; ++col) {
            const std::uint32_t want = frame.Pixels()[row * kWidth + col] & 0xFFFFFFu;
            const std::size_t at = (std::size_t(row) * kWidth + col) * 3;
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
    frame.Release(0, 0);
    EXPECT_EQ(differing, 0) << first;
    // The scene is not blank: the bar, the rectangles and the text are there.
    EXPECT_NE(rgb.substr(0, 3), rgb.substr(std::size_t(60 * kWidth + 50) * 3, 3));
}

}  // namespace
