// The windows of other programs, under an Xvfb server of the test's own with
// our drop target as the other program: enumeration topmost first, the
// owning process, the class names, the client size, the window manager's
// client list, and drops that the target takes, refuses or ignores.
#include "platform/win32/win32windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/xvfb_test.h"
#include "platform/win32/droptarget_test.h"

// Last: Xlib's macros (Status, None) would change the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using droptest::CDropTarget;

// Checks the win32 window calls against a private X server, with a separate target process playing
// the other program. The fixture starts the server first and then sets the display variable,
// because both the target and the calls under test have to reach that server. AllWindows and
// ClassName turn a callback interface and a buffer interface into values that a test can compare.
// The drop tests look at both ends: the answer of DropFiles and the lines the target printed,
// which have to be read in the order they were printed.
std::vector<win32::HTOPWND> AllWindows() {
    std::vector<win32::HTOPWND> windows;
    // The callback has to be a plain function, so the lambda captures nothing and the vector
    // travels through the data word. Answering 1 asks for the next window.
    const int ran = win32::EnumWindows(
        [](win32::HTOPWND window, std::intptr_t data) {
            reinterpret_cast<std::vector<win32::HTOPWND>*>(data)->push_back(window);
            return 1;
        },
        reinterpret_cast<std::intptr_t>(&windows));
    EXPECT_EQ(ran, 1);
    return windows;
}

// The length the call returns is dropped, so the text must be terminated in the buffer even when
// the window does not exist. The tests that expect an empty name depend on that.
std::string ClassName(win32::HTOPWND window) {
    char name[256];
    win32::GetClassNameA(window, name, sizeof name);
    return name;
}

TEST(FileUriTest, BytesOutsideTheUnreservedOnesArePercentEncoded) {
    // A space is byte 0x20 and becomes %20. The accented letter is two UTF-8 bytes, each encoded
    // by itself. The percent sign must be encoded too, or a reader would take it for the start of
    // an escape. The slash stays, as it separates the parts of the path.
    const struct {
        const char* path;
        const char* uri;
    } cases[] = {
        {"/tmp/a b/Box2-3.tif", "file:///tmp/a%20b/Box2-3.tif"},
        {"/x/caf\xC3\xA9.jpg", "file:///x/caf%C3%A9.jpg"},
        {"/a%b#c?d&e+f", "file:///a%25b%23c%3Fd%26e%2Bf"},
        {"/.~_-/", "file:///.~_-/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win32::FileUri(c.path), c.uri) << c.path;
    }
}

TEST(NoDisplayTest, ThereAreNoWindowsAndNothingTakesADrop) {
    const droptest::CDisplayVariable none("");
    int calls = 0;
    // AllWindows cannot be used here, since it expects the enumeration to answer 1.
    EXPECT_EQ(win32::EnumWindows(
                  [](win32::HTOPWND, std::intptr_t data) {
                      ++*reinterpret_cast<int*>(data);
                      return 1;
                  },
                  reinterpret_cast<std::intptr_t>(&calls)),
              0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(win32::GetWindowThreadProcessId(1, nullptr), 0u);
    EXPECT_EQ(ClassName(1), "");
    EXPECT_FALSE(win32::SetForegroundWindow(1));
    EXPECT_EQ(win32::DropFiles(1, {0, 0}, "/tmp/x.tif"), win32::kDropRefused);
}

class WindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!xvfb_.Up()) {
            // Skipping in SetUp keeps the test body from running. TearDown still runs, and
            // resetting the empty pointer there does nothing.
            GTEST_SKIP() << "Xvfb cannot start: " << xvfb_.Why();
        }
        display_ = std::make_unique<droptest::CDisplayVariable>(xvfb_.Display());
    }
    void TearDown() override { display_.reset(); }

    xvfbtest::CXvfb xvfb_{640, 480};
    // A pointer, since the variable can only be made once the server is up and its display name is
    // known.
    std::unique_ptr<droptest::CDisplayVariable> display_;
};

TEST_F(WindowsTest, TheTargetsWindowsTopmostFirstWithTheirProcessAndClass) {
    CDropTarget target(MODEVA_DROP_TARGET, xvfb_.Display(), "accept", "Painter");
    ASSERT_TRUE(target.Up());
    // The comparison is exact, so it also shows that the server holds no other top-level windows.
    // The tooltip comes first because it lies above the main window.
    EXPECT_EQ(AllWindows(),
              (std::vector<win32::HTOPWND>{target.Tooltip(), target.Window()}));
    for (win32::HTOPWND window : {target.Window(), target.Tooltip()}) {
        std::uint32_t pid = 0;
        // The process id is expected twice, as the return value and through the pointer. Below, a
        // null pointer is passed where only the return value matters.
        EXPECT_EQ(win32::GetWindowThreadProcessId(window, &pid),
                  std::uint32_t(target.Pid()));
        EXPECT_EQ(pid, std::uint32_t(target.Pid()));
    }
    EXPECT_EQ(ClassName(target.Window()), "Painter");
    EXPECT_EQ(ClassName(target.Tooltip()), "tooltips_class32");
    // Four bytes hold three letters and the terminator, so "Painter" is cut to "Pai" and the
    // answer counts 3, without the terminator.
    char shortName[4];
    EXPECT_EQ(win32::GetClassNameA(target.Window(), shortName, sizeof shortName), 3);
    EXPECT_STREQ(shortName, "Pai");
    win32::RECT rect;
    ASSERT_TRUE(win32::GetClientRect(target.Window(), &rect));
    EXPECT_EQ(rect.right, 200);
    EXPECT_EQ(rect.bottom, 100);
    EXPECT_TRUE(win32::SetForegroundWindow(target.Window()));
    // A window that is gone has no process and takes nothing.
    const win32::HTOPWND gone = target.Window() + 0x1000;
    EXPECT_EQ(win32::GetWindowThreadProcessId(gone, nullptr), 0u);
    EXPECT_EQ(ClassName(gone), "");
    EXPECT_FALSE(win32::GetClientRect(gone, &rect));
    EXPECT_EQ(win32::DropFiles(gone, {0, 0}, "/tmp/x.tif"), win32::kDropRefused);
}

TEST_F(WindowsTest, AWindowManagersClientListIsTheListOfWindows) {
    CDropTarget target(MODEVA_DROP_TARGET, xvfb_.Display(), "accept", "Painter");
    ASSERT_TRUE(target.Up());
    Display* d = ::XOpenDisplay(xvfb_.Display().c_str());
    ASSERT_NE(d, nullptr);
    // Xlib takes the items of a 32-bit format property as an array of long, even where long has 64
    // bits, so the window id is widened first.
    const long clients[] = {long(target.Window())};
    ::XChangeProperty(
        d, DefaultRootWindow(d), ::XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW,
        32, PropModeReplace, reinterpret_cast<const unsigned char*>(clients), 1);
    ::XSync(d, False);
    // XSync has made the server process the property, which XChangeProperty may only have queued.
    // The tooltip still exists but is not in the property, so its absence here shows that the list
    // was used.
    EXPECT_EQ(AllWindows(), (std::vector<win32::HTOPWND>{target.Window()}));
    ::XCloseDisplay(d);
}

TEST_F(WindowsTest, ADropGivesTheFilesUriToATargetThatTakesIt) {
    struct sCase {
        const char* mode;
        long answer;
        const char* last;  // what the target printed after the position
    };
    // The target prints the line end of the dropped text as visible backslash escapes, hence the
    // doubled backslashes.
    const sCase cases[] = {
        {"accept", win32::kDropAccepted, "drop file:///tmp/a%20b/Box2-3.tif\\r\\n"},
        {"refuse", win32::kDropRefused, "leave"},
        {"silent", win32::kDropRefused, "leave"},
    };
    for (const sCase& c : cases) {
        // Each case starts a target of its own, so no printed line is left over from the case
        // before.
        CDropTarget target(MODEVA_DROP_TARGET, xvfb_.Display(), c.mode, "Painter");
        ASSERT_TRUE(target.Up()) << c.mode;
        // The window is at (40, 30) on the screen.
        EXPECT_EQ(win32::DropFiles(target.Window(), {100, 50}, "/tmp/a b/Box2-3.tif"),
                  c.answer)
            << c.mode;
        // DropFiles takes a point within the window, while the target reports one on the screen:
        // 40 + 100 = 140 and 30 + 50 = 80.
        EXPECT_EQ(target.Line(), "position 140 80") << c.mode;
        EXPECT_EQ(target.Line(), c.last) << c.mode;
    }
    // A window that does not take drops at all: nothing is sent to it.
    CDropTarget target(MODEVA_DROP_TARGET, xvfb_.Display(), "accept", "Painter");
    ASSERT_TRUE(target.Up());
    EXPECT_EQ(win32::DropFiles(target.Tooltip(), {0, 0}, "/tmp/x.tif"),
              win32::kDropRefused);
    EXPECT_EQ(target.Line(500), "");
}

TEST_F(WindowsTest, ALongPathGoesWhole) {
    CDropTarget target(MODEVA_DROP_TARGET, xvfb_.Display(), "accept", "Painter");
    ASSERT_TRUE(target.Up());
    const std::string path = "/tmp/" + std::string(600, 'x') + "/photo.tif";
    EXPECT_EQ(win32::DropFiles(target.Window(), {0, 0}, path), win32::kDropAccepted);
    EXPECT_EQ(target.Line(), "position 40 30");
    EXPECT_EQ(target.Line(), "drop file://" + path + "\\r\\n");
}

}  // namespace
