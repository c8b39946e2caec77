// The floating window as a user drags it, under Xvfb with xdotool, in the
// program with a stand-in tool bar (windoidprobe): dropped onto the tool bar
// it goes back to where the drag began, dropped on a free place it stays;
// while it moves the view is hidden and the desktop shows through the back
// panel; a resize by its resizer updates the size text and renders the view
// at its new size. Screenshots are read with ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "app/main/program_test.h"

namespace {

using namespace std::chrono_literals;
using programtest::AwaitLine;
using programtest::DifferingShare;
using programtest::Output;
using programtest::ProgramTest;

struct sBox {
    long left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const sBox&) const = default;
};

std::ostream& operator<<(std::ostream& os, const sBox& b) {
    return os << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom
              << ")";
}

// The box of the probe's line "<what> L T R B".
bool ReadBox(int fd, const std::string& what, sBox& box) {
    const std::string line = AwaitLine(fd, what + " ", 30000);
    return std::sscanf(line.c_str() + what.size(), "%ld %ld %ld %ld", &box.left, &box.top,
                       &box.right, &box.bottom) == 4;
}

// The colour of pixel (x, y) of the picture |shot| as ImageMagick names it
// ("srgb(76,76,76)").
std::string PixelAt(const std::string& shot, long x, long y) {
    return Output("convert '" + shot + "' -format '%[pixel:p{" + std::to_string(x) + "," +
                  std::to_string(y) + "}]' info: 2>/dev/null");
}

const std::string kDesktop = "srgb(76,76,76)";
const std::string kView = "srgb(32,48,96)";  // the probe's view background
const std::string kTitleBar = "srgb(58,63,71)";

class WindoidDragTest : public ProgramTest {
  protected:
    // Presses at |from| in the window, moves by |by| in three steps, takes
    // |mid| (a screenshot) while the button is held when given, lets go.
    void Drag(sBox from, long dx, long dy, const std::string& mid = "") {
        const auto at = [&](long x, long y) {
            return std::to_string(x) + " " + std::to_string(y);
        };
        X("xdotool mousemove --window " + window_ + " " + at(from.left, from.top) +
          " mousedown 1");
        std::this_thread::sleep_for(300ms);
        for (int step = 1; step <= 3; ++step) {
            X("xdotool mousemove --window " + window_ + " " +
              at(from.left + dx * step / 3, from.top + dy * step / 3));
            std::this_thread::sleep_for(200ms);
        }
        if (!mid.empty()) {
            std::this_thread::sleep_for(400ms);
            Shoot(mid);
        }
        X("xdotool mouseup 1");
    }
    std::string Shoot(const std::string& name) {
        const std::string shot = (dir_.path() / (name + ".png")).string();
        X("import -window " + window_ + " " + shot);
        return shot;
    }
    std::string window_;
};

TEST_F(WindoidDragTest, TheWindowComesBackFromTheToolBarStaysWhereFreeAndResizes) {
    int output = -1;
    const pid_t probe = Start(MODEVA_WINDOID_PROBE, &output);
    ASSERT_GT(probe, 0);
    ASSERT_GE(output, 0);
    ASSERT_NE(AwaitWindow(), "");
    sBox start, title, resizer, toolBar;
    ASSERT_TRUE(ReadBox(output, "windoid", start));
    ASSERT_TRUE(ReadBox(output, "title", title));
    ASSERT_TRUE(ReadBox(output, "resizer", resizer));
    ASSERT_TRUE(ReadBox(output, "toolbar", toolBar));
    std::this_thread::sleep_for(700ms);
    window_ = ShownWindow();
    ASSERT_NE(window_, "");
    const std::string before = Shoot("before");
    // The view's middle, and a free spot of the title bar right of the title.
    const long viewX = (start.left + start.right) / 2;
    const long viewY = (start.top + start.bottom) / 2;
    const sBox grab{title.right + 12, (start.top + title.bottom) / 2, 0, 0};
    ASSERT_EQ(PixelAt(before, viewX, viewY), kView);
    ASSERT_EQ(PixelAt(before, grab.left, grab.top), kTitleBar);

    // Onto the tool bar: mid-drag the view is hidden and the desktop shows
    // where it was; at the drop the window goes back.
    const long up = toolBar.bottom - 10 - start.top;
    const std::string mid = (dir_.path() / "mid.png").string();
    Drag(grab, 40, up, "mid");
    EXPECT_EQ(PixelAt(mid, viewX + 40, viewY + up), kDesktop) << mid;
    sBox placed;
    ASSERT_TRUE(ReadBox(output, "placed", placed));
    EXPECT_EQ(placed, start);
    std::this_thread::sleep_for(700ms);
    const std::string back = Shoot("back");
    EXPECT_LT(DifferingShare(before, back), 0.01) << back;

    // To a free place (left, clear of the browser, and down): it stays
    // there, the view shown again.
    constexpr long kMoveX = -40;
    constexpr long kMoveY = 60;
    Drag(grab, kMoveX, kMoveY);
    ASSERT_TRUE(ReadBox(output, "placed", placed));
    const sBox moved{start.left + kMoveX, start.top + kMoveY, start.right + kMoveX,
                     start.bottom + kMoveY};
    EXPECT_EQ(placed, moved);
    std::this_thread::sleep_for(700ms);
    const std::string there = Shoot("there");
    EXPECT_EQ(PixelAt(there, grab.left + kMoveX, grab.top + kMoveY), kTitleBar) << there;
    EXPECT_EQ(PixelAt(there, viewX + kMoveX, viewY + kMoveY), kView) << there;
    EXPECT_EQ(PixelAt(there, grab.left, grab.top), kDesktop) << there;

    // By the resizer: the window, the view and its image grow, and the size
    // text tells the view's new size.
    const sBox handle{(resizer.left + resizer.right) / 2 + kMoveX,
                      (resizer.top + resizer.bottom) / 2 + kMoveY, 0, 0};
    // (Right by less than the room left of the camera palette, down by less
    // than the room left under the moved window.)
    constexpr long kGrowX = 60;
    constexpr long kGrowY = 20;
    Drag(handle, kGrowX, kGrowY);
    ASSERT_TRUE(ReadBox(output, "placed", placed));
    EXPECT_EQ(placed,
              (sBox{moved.left, moved.top, moved.right + kGrowX, moved.bottom + kGrowY}));
    const std::string size = AwaitLine(output, "size ", 30000);
    const std::string view = AwaitLine(output, "view ", 30000);
    long vw = 0, vh = 0, iw = 0, ih = 0;
    ASSERT_EQ(std::sscanf(view.c_str(), "view %ld %ld %ld %ld", &vw, &vh, &iw, &ih), 4)
        << view;
    EXPECT_EQ(vw, (start.right - start.left) + kGrowX - 4);
    EXPECT_EQ(iw, vw);
    EXPECT_EQ(ih, vh);
    EXPECT_EQ(size, "size " + std::to_string(vw) + " x " + std::to_string(vh));
    std::this_thread::sleep_for(700ms);
    const std::string grown = Shoot("grown");
    // The view's new bottom-right corner, inside the frame.
    EXPECT_EQ(PixelAt(grown, moved.right + kGrowX - 6, moved.top + 24 + vh - 4), kView)
        << grown;

    ChooseQuit(window_);
    ::close(output);
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
}

}  // namespace
