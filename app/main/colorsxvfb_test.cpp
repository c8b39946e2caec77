// The colour chooser and the preferences dialog in the program, under Xvfb
// with xdotool (dialogprobe with MODEVA_PROBE=colors): a press on the
// floating window's outline swatch dragged onto the palette shows the
// chooser with the colour under the pointer in the swatch, and the release
// makes it the outline colour; the preferences dialog opens from the file
// menu. Screenshots are compared with kept pictures by ImageMagick; the
// preferences file the run's end writes holds the colour picked.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "app/main/program_test.h"
#include "testutil/testutil.h"

namespace {

using namespace std::chrono_literals;
using programtest::AwaitLine;
using programtest::ExpectLikeKept;
using programtest::Output;
using programtest::ProgramTest;

// The colour of pixel (x, y) of the picture |shot| as ImageMagick names it.
std::string ColorAt(const std::string& shot, long x, long y) {
    return Output("convert '" + shot + "' -format '%[pixel:p{" + std::to_string(x) + "," +
                  std::to_string(y) + "}]' info: 2>/dev/null");
}

class ColorsXvfbTest : public ProgramTest {
  protected:
    std::string Shoot(const std::string& name, const std::string& crop = "") {
        const std::string shot = (dir_.path() / (name + ".png")).string();
        X("import -window " + window_ +
          (crop.empty() ? "" : " -crop " + crop + " +repage") + " " + shot);
        return shot;
    }
    // The screen's |width| x |height| pixels at (x, y) of the window with
    // the pointer drawn in (ffmpeg's X11 grab, which shows the cursor as
    // the server has it).
    std::string Grab(const std::string& name, long x, long y, long width, long height) {
        long wx = 0, wy = 0;
        const std::string geometry = X("xdotool getwindowgeometry --shell " + window_);
        const std::size_t at = geometry.find("X=");
        const std::size_t yAt = geometry.find("Y=");
        if (at != std::string::npos && yAt != std::string::npos) {
            wx = std::stol(geometry.substr(at + 2));
            wy = std::stol(geometry.substr(yAt + 2));
        }
        const std::string shot = (dir_.path() / (name + ".png")).string();
        X("ffmpeg -loglevel error -y -f x11grab -draw_mouse 1 -video_size " +
          std::to_string(width) + "x" + std::to_string(height) + " -i \"" +
          xvfb_.Display() + "+" + std::to_string(wx + x) + "," + std::to_string(wy + y) +
          "\" -frames:v 1 " + shot);
        return shot;
    }
    void MoveTo(long x, long y) {
        X("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " +
          std::to_string(y));
    }
    std::string window_;
};

TEST_F(ColorsXvfbTest, ADragFromASwatchPicksFromThePaletteAndThePreferencesShow) {
    ::setenv("MODEVA_PROBE", "colors", 1);
    int output = -1;
    const pid_t probe = Start(MODEVA_DIALOG_PROBE, &output);
    ::unsetenv("MODEVA_PROBE");
    ASSERT_GT(probe, 0);
    ASSERT_GE(output, 0);
    ASSERT_NE(AwaitWindow(), "");
    long left = 0, top = 0, right = 0, bottom = 0;
    const std::string up = AwaitLine(output, "disk up", 30000);
    ASSERT_EQ(
        std::sscanf(up.c_str(), "disk up %ld %ld %ld %ld", &left, &top, &right, &bottom),
        4)
        << up;
    ::close(output);
    std::this_thread::sleep_for(700ms);
    window_ = ShownWindow();
    ASSERT_NE(window_, "");
    const long diskX = (left + right) / 2;
    const long diskY = (top + bottom) / 2;
    EXPECT_EQ(ColorAt(Shoot("before"), diskX, diskY), "srgb(255,255,0)");

    // The palette opens at the swatch's bottom-right corner, 2 pixels in:
    // cells of 14 pixels, the pure hues in row 3, green in column 4.
    const long greenX = right + 2 + 14 * 4 + 7;
    const long greenY = bottom + 2 + 14 * 3 + 7;
    X("xdotool mousemove --window " + window_ + " " + std::to_string(diskX) + " " +
      std::to_string(diskY) + " mousedown 1");
    std::this_thread::sleep_for(500ms);
    for (int step = 1; step <= 4; ++step) {
        MoveTo(diskX + (greenX - diskX) * step / 4, diskY + (greenY - diskY) * step / 4);
        std::this_thread::sleep_for(150ms);
    }
    std::this_thread::sleep_for(500ms);
    // The swatch, the chooser and the pipette pointer while the button is
    // held. The pipette's tip is its hot spot (1, 14): its black shaft
    // lies 19 pixels right of the tip, its white outline 11 right.
    const long cropX = left - 20;
    const long cropY = top - 20;
    const std::string live = Grab("color_chooser", cropX, cropY, 220, 140);
    ExpectLikeKept(live, "color_chooser");
    EXPECT_EQ(ColorAt(live, diskX - cropX, diskY - cropY), "srgb(0,255,0)") << live;
    EXPECT_EQ(ColorAt(live, greenX + 19 - cropX, greenY - 2 - cropY), "srgb(0,0,0)")
        << live;
    EXPECT_EQ(ColorAt(live, greenX + 11 - cropX, greenY - cropY), "srgb(255,255,255)")
        << live;
    X("xdotool mouseup 1");
    std::this_thread::sleep_for(700ms);
    const std::string after = Shoot("after");
    EXPECT_EQ(ColorAt(after, diskX, diskY), "srgb(0,255,0)") << after;
    // The chooser is gone and the menu bar back.
    EXPECT_EQ(ColorAt(after, greenX, greenY), ColorAt(Shoot("before"), greenX, greenY))
        << after;

    // The preferences dialog, item 14 of the file menu, centred in the
    // desktop below the bar; Escape cancels it.
    PressFileTitle(window_);
    const int itemY =
        CMenuBar::kHeight + 13 * CMenuBar::kItemHeight + CMenuBar::kItemHeight / 2;
    MoveTo(CMenuBar::kTitleWidth / 2, itemY);
    std::this_thread::sleep_for(300ms);
    X("xdotool mouseup 1");
    std::this_thread::sleep_for(1000ms);
    const int free = CMenuBar::kHeight + 1;
    const std::string dialog = Shoot(
        "preferences_dialog", "420x256+" + std::to_string((1024 - 420) / 2) + "+" +
                                  std::to_string(free + (768 - 2 * free - 256) / 2));
    ExpectLikeKept(dialog, "preferences_dialog");
    X("xdotool key --window " + window_ + " Escape");
    std::this_thread::sleep_for(500ms);

    ChooseQuit(ShownWindow());
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
    // The outline colour (the second of the six at the file's end).
    const std::string bytes = testutil::ReadFileBytes(dir_.path() / "modeva" / "velmos" /
                                                      "data" / "preferences.dat");
    ASSERT_EQ(bytes.size(), 354u);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::size_t outline = 354 - 24 + 4;
    EXPECT_EQ(std::uint32_t(byte(outline)) | std::uint32_t(byte(outline + 1)) << 8 |
                  std::uint32_t(byte(outline + 2)) << 16 |
                  std::uint32_t(byte(outline + 3)) << 24,
              0x00FF00u);
}

}  // namespace
