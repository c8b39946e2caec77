// The render and animation dialogs in the program's window, under an Xvfb
// server of the test's own: each as the kept picture shows it, a width
// typed with xdotool into the image render dialog of the 640 x 480 view
// brings the height in proportion, and the program then quits from its
// menu.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/main/program_test.h"
#include "platform/talmo/menumodel.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

class RenderDialogsProgramTest : public ProgramTest {
  protected:
    // What the window shows of a dialog of |width| x |height|, centred in
    // the desktop, against the kept picture |name|.
    void Shoot(const char* name, int width, int height) {
        const std::string window = ShownWindow();
        const int left = (1024 - width) / 2;
        const int free = CMenuBar::kHeight + 1;
        const int top = free + (768 - 2 * free - height) / 2;
        const std::string shot = (dir_.path() / (std::string(name) + ".png")).string();
        X("import -window " + window + " -crop " + std::to_string(width) + "x" +
          std::to_string(height) + "+" + std::to_string(left) + "+" +
          std::to_string(top) + " +repage " + shot);
        ExpectLikeKept(shot, name);
    }
    // Where the line "<name> up x y" says the dialog's first zone is.
    bool AwaitUp(int output, const std::string& name, int& x, int& y) {
        const std::string up = AwaitLine(output, name + " up", 30000);
        return std::sscanf(up.c_str(), (name + " up %d %d").c_str(), &x, &y) == 2;
    }
};

TEST_F(RenderDialogsProgramTest, TheThreeDialogsShowAndATypedWidthKeepsTheProportions) {
    int output = -1;
    const pid_t probe = Start(MODEVA_RENDER_PROBE, &output);
    ASSERT_GT(probe, 0);
    ASSERT_GE(output, 0);
    ASSERT_NE(AwaitWindow(), "");

    int x = 0;
    int y = 0;
    ASSERT_TRUE(AwaitUp(output, "image", x, y));
    std::this_thread::sleep_for(700ms);
    Shoot("image_render_dialog", 360, 152);
    std::string window = ShownWindow();
    X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
      std::to_string(y) + " click 1");
    std::this_thread::sleep_for(300ms);
    // Tab takes the typed width and leaves the dialog up.
    X("xdotool type --window " + window + " 320");
    X("xdotool key --window " + window + " Tab");
    std::this_thread::sleep_for(700ms);
    Shoot("image_render_typed", 360, 152);
    X("xdotool key --window " + window + " Return");
    EXPECT_EQ(AwaitLine(output, "image ", 30000), "image OK__ 320 240");

    // Without movie output: the still images, the settings dimmed.
    ASSERT_TRUE(AwaitUp(output, "animation", x, y));
    std::this_thread::sleep_for(700ms);
    Shoot("animation_render_dialog", 360, 222);
    X("xdotool key --window " + ShownWindow() + " Escape");
    EXPECT_EQ(AwaitLine(output, "animation ", 30000), "animation CNCL stills 0 0");

    ASSERT_TRUE(AwaitUp(output, "settings", x, y));
    std::this_thread::sleep_for(700ms);
    Shoot("animation_settings_dialog", 320, 162);
    X("xdotool key --window " + ShownWindow() + " Escape");
    EXPECT_NE(AwaitLine(output, "settings CNCL", 30000), "");
    ::close(output);

    std::this_thread::sleep_for(500ms);
    window = ShownWindow();
    ASSERT_NE(window, "");
    ChooseQuit(window);
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
}

}  // namespace
