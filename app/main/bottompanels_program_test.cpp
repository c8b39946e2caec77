// The bottom panels in the program under Xvfb, with real input through
// xdotool: they show along the window's bottom as the kept picture, a
// click on the cube's tile puts a cube into the view, and a click on
// "$play" plays a looping path of three key frames until Escape brings the
// view back to key frame 0. Each run quits from the menu, but for the one
// where a quit request ends a looping playback and then the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/main/program_test.h"
#include "platform/talmo/menumodel.h"
#include "testutil/testutil.h"

namespace programtest {
namespace {

// Where the parts lie in the window: the standard layer starts below the
// menu bar's rows and one more, the bottom panels at (0, 622) in it (the
// element file's "$body"), the panel container 150 to their right.
constexpr int kBodyTop = CMenuBar::kHeight + 1 + 622;
constexpr int kPanelsLeft = 150;
// The cube's tile, the first of the creation panel's strip (x 180 in the
// panel, 62 x 41 at y 6).
constexpr int kCubeX = kPanelsLeft + 180 + 31;
constexpr int kCubeY = kBodyTop + 6 + 20;
// The animation panel's "$play" (64..94 x 28..48) and its first thumbnail
// (96 x 72 at the strip's origin, the strip at (136, 2)).
constexpr int kPlayX = kPanelsLeft + 79;
constexpr int kPlayY = kBodyTop + 38;
constexpr int kFirstThumbX = kPanelsLeft + 136 + 48;
constexpr int kFirstThumbY = kBodyTop + 2 + 36;
// The "$animation tab" (4..146 x 73..102 in the body).
constexpr int kAnimationTabX = 75;
constexpr int kAnimationTabY = kBodyTop + 87;

// Crops: the bottom panels, the inside of the floating window's view and
// the strip of thumbnails.
struct sCrop {
    int left, top, width, height;
    std::string Geometry() const {
        return std::to_string(width) + "x" + std::to_string(height) + "+" +
               std::to_string(left) + "+" + std::to_string(top);
    }
};
constexpr sCrop kBottomCrop{0, kBodyTop, 946, 104};
constexpr sCrop kViewCrop{200, 130, 620, 460};
constexpr sCrop kStripCrop{kPanelsLeft + 136, kBodyTop + 2, 496, 72};

class BottomPanelsProgramTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        for (const char* name : {"edit.3dv", "navigation.3dv", "cam0.png", "cam1.png"}) {
            std::filesystem::copy_file(
                testutil::SourcePath(std::string("app/main/testdata/viewdoc/") + name),
                dir_ / name);
        }
    }
    // Starts the program on |document|; the window once shown, or empty.
    std::string StartWith(const std::string& document) {
        program_ = Start(MODEVA_PROGRAM, nullptr, {(dir_ / document).string()});
        if (program_ <= 0 || AwaitWindow().empty()) {
            return "";
        }
        std::this_thread::sleep_for(1500ms);
        return ShownWindow();
    }
    std::string Shoot(const std::string& window, const sCrop& crop,
                      const std::string& name) {
        const std::string shot = (dir_.path() / (name + ".png")).string();
        X("import -window " + window + " -crop " + crop.Geometry() + " +repage " + shot);
        return shot;
    }
    void Click(const std::string& window, int x, int y) {
        X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
          std::to_string(y) + " click 1");
    }
    // Quits from the menu, answering No when asked to save: status 0.
    void Quit(const std::string& window) {
        ChooseQuit(window);
        AwaitQuit();
    }
    void AwaitQuit() {
        std::this_thread::sleep_for(1000ms);
        const std::string asking = ShownWindow();
        if (!asking.empty()) {
            X("xdotool key --window " + asking + " n");
        }
        EXPECT_EQ(AwaitExit(program_, 30s), 0);
    }
    // path.3dv: the navigation document with a looping path through three
    // cameras, the world camera's and the two photographs'.
    void WriteLoopingPath() {
        std::ifstream in(dir_ / "navigation.3dv");
        std::stringstream text;
        text << in.rdbuf();
        std::string document = text.str();
        std::string cameras;
        std::size_t at = 0;
        for (int found = 0; found < 3; ++found) {
            at = document.find("camera {", at);
            ASSERT_NE(at, std::string::npos) << found;
            // The record ends with the state's brace and its own.
            const std::size_t end = document.find("\n} \n} \n", at);
            ASSERT_NE(end, std::string::npos) << found;
            cameras += document.substr(at, end + 7 - at);
            at = end;
        }
        document += "animation {\n0 20 3.0 loop\n" + cameras + "}\n";
        std::ofstream(dir_ / "path.3dv") << document;
    }
    // Starts the program on the looping path and shows the animation tab:
    // the window, or empty.
    std::string StartOnTheAnimationTab() {
        WriteLoopingPath();
        if (HasFatalFailure()) {
            return "";
        }
        const std::string window = StartWith("path.3dv");
        if (!window.empty()) {
            Click(window, kAnimationTabX, kAnimationTabY);
            std::this_thread::sleep_for(700ms);
        }
        return window;
    }
    // Clicks at (x, y), and the pointer then rests off the panels.
    void ClickAndLeave(const std::string& window, int x, int y) {
        Click(window, x, y);
        X("xdotool mousemove --window " + window + " 900 300");
    }
    pid_t program_ = -1;
};

TEST_F(BottomPanelsProgramTest, ThePanelsShowAndTheCubesTileAddsACube) {
    const std::string window = StartWith("edit.3dv");
    ASSERT_NE(window, "");
    X("xdotool mousemove --window " + window + " 900 300");
    std::this_thread::sleep_for(500ms);
    ExpectLikeKept(Shoot(window, kBottomCrop, "shot"), "bottom_panels");
    const std::string before = Shoot(window, kViewCrop, "before_cube");
    ClickAndLeave(window, kCubeX, kCubeY);
    std::this_thread::sleep_for(1500ms);
    const std::string after = Shoot(window, kViewCrop, "after_cube");
    EXPECT_GT(DifferingShare(before, after), 0.005) << after;
    Quit(window);
}

TEST_F(BottomPanelsProgramTest, PlayRunsTheKeyframesUntilEscapeBringsKeyframeZeroBack) {
    const std::string window = StartOnTheAnimationTab();
    ASSERT_NE(window, "");
    // Key frame 0 from its thumbnail.
    ClickAndLeave(window, kFirstThumbX, kFirstThumbY);
    std::this_thread::sleep_for(1000ms);
    const std::string first = Shoot(window, kViewCrop, "keyframe0");
    const std::string firstStrip = Shoot(window, kStripCrop, "strip0");

    ClickAndLeave(window, kPlayX, kPlayY);
    std::this_thread::sleep_for(1200ms);
    const std::string playing1 = Shoot(window, kViewCrop, "playing1");
    const std::string strip1 = Shoot(window, kStripCrop, "strip1");
    std::this_thread::sleep_for(900ms);
    const std::string playing2 = Shoot(window, kViewCrop, "playing2");
    const std::string strip2 = Shoot(window, kStripCrop, "strip2");
    EXPECT_GT(DifferingShare(playing1, playing2), 0.01) << playing2;
    // The highlight moved on with the segment at least once.
    EXPECT_GT(
        std::max({DifferingShare(firstStrip, strip1), DifferingShare(strip1, strip2),
                  DifferingShare(firstStrip, strip2)}),
        0.02)
        << strip1 << " " << strip2;

    X("xdotool key --window " + window + " Escape");
    std::this_thread::sleep_for(1500ms);
    const std::string back = Shoot(window, kViewCrop, "back");
    EXPECT_LT(DifferingShare(first, back), 0.01) << back;
    Quit(window);
}

// A quit request (here the termination signal, which the window system
// turns into one) during a looping playback ends it, and the program then
// quits as it does from the menu.
TEST_F(BottomPanelsProgramTest, AQuitRequestEndsALoopingPlaybackAndTheProgram) {
    const std::string window = StartOnTheAnimationTab();
    ASSERT_NE(window, "");
    ClickAndLeave(window, kPlayX, kPlayY);
    std::this_thread::sleep_for(1200ms);
    const std::string playing = Shoot(window, kViewCrop, "playing");
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(DifferingShare(playing, Shoot(window, kViewCrop, "still_playing")), 0.01);
    ASSERT_EQ(::kill(program_, SIGTERM), 0);
    AwaitQuit();
}

}  // namespace
}  // namespace programtest
