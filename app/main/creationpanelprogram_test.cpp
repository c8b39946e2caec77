// The creation panel in the program's window under Xvfb, through a test
// program on the application object (panelprobe): the panel of the built
// BottomPanels.dat shows as the kept picture, the cube's tile glows while
// the pointer rests on it, and a real click on it asks for a cube.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/main/program_test.h"

namespace programtest {
namespace {

TEST_F(ProgramTest, TheCreationPanelShowsGlowsOnItsTileAndCreatesOnAClick) {
    int output = -1;
    const pid_t probe = Start(MODEVA_PANEL_PROBE, &output);
    ASSERT_GT(probe, 0);
    ASSERT_GE(output, 0);
    ASSERT_NE(AwaitWindow(), "");
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    const std::string panel = AwaitLine(output, "panel up", 30000);
    ASSERT_EQ(
        std::sscanf(panel.c_str(), "panel up %d %d %d %d", &left, &top, &width, &height),
        4)
        << panel;
    int x = 0;
    int y = 0;
    const std::string tile = AwaitLine(output, "tile up", 5000);
    ASSERT_EQ(std::sscanf(tile.c_str(), "tile up %d %d", &x, &y), 2) << tile;
    const std::string window = ShownWindow();
    const auto shoot = [&](const char* name, int l, int t, int w, int h) {
        const std::string shot = (dir_.path() / (std::string(name) + ".png")).string();
        X("import -window " + window + " -crop " + std::to_string(w) + "x" +
          std::to_string(h) + "+" + std::to_string(l) + "+" + std::to_string(t) +
          " +repage " + shot);
        ExpectLikeKept(shot, name);
    };
    // Away from the panel: every tile plain, the options off and greyed.
    X("xdotool mousemove --window " + window + " 500 200");
    std::this_thread::sleep_for(800ms);
    shoot("creation_panel", left, top, width, height);
    // Resting on the cube's tile: its rollover icon shows, and its tip
    // (after half a second) below the pointer.
    X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
      std::to_string(y));
    std::this_thread::sleep_for(1500ms);
    // The tile alone, so that a missing glow is most of the picture.
    shoot("creation_panel_glow", x - 31, y - 20, 62, 41);
    X("xdotool click 1");
    EXPECT_EQ(AwaitLine(output, "created", 30000), "created 2 0 0 0 0");
    ::close(output);
    std::this_thread::sleep_for(300ms);
    ChooseQuit(ShownWindow());
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
}

}  // namespace
}  // namespace programtest
