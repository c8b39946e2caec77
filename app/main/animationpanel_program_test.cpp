// The animation panel in a real window: the test program shows it from the
// built BottomPanels.dat with four key-frame thumbnails, the second one
// highlighted, and the screenshot of the panel is compared with the kept
// picture; the program then quits from its menu.
#include <string>

#include "app/main/program_test.h"

namespace programtest {

TEST_F(ProgramTest, TheAnimationPanelShowsFourThumbnailsAndTheHighlight) {
    int output = -1;
    const pid_t probe = Start(MODEVA_ANIMATION_PROBE, &output);
    ASSERT_GT(probe, 0);
    ASSERT_GE(output, 0);
    ASSERT_NE(AwaitWindow(), "");
    const std::string up = AwaitLine(output, "animation up", 30000);
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    ASSERT_EQ(
        std::sscanf(up.c_str(), "animation up %d %d %d %d", &x, &y, &width, &height), 4)
        << up;
    std::this_thread::sleep_for(1000ms);
    const std::string window = ShownWindow();
    const std::string shot = (dir_.path() / "animation_panel.png").string();
    X("import -window " + window + " -crop " + std::to_string(width) + "x" +
      std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
      " +repage " + shot);
    ExpectLikeKept(shot, "animation_panel");
    ::close(output);
    // The key frames changed the document: "n" answers the quit's question
    // No.
    ChooseQuit(window);
    std::this_thread::sleep_for(700ms);
    X("xdotool key --window " + ShownWindow() + " n");
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
}

}  // namespace programtest
