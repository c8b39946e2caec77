// The program as a user meets it, under an Xvfb server of the test's own:
// it opens one window titled "Modeva 1.0", a second start leaves that one
// window and ends with 0, and choosing the last item of the first menu with
// the pointer ends the program with 0, the dialog module loaded meanwhile. Windows are
// found and the pointer is moved with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/main/program_test.h"
#include "platform/talmo/menumodel.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

TEST_F(ProgramTest, OneWindowAndASecondStartLeavesIt) {
    const pid_t first = Start();
    ASSERT_GT(first, 0);
    ASSERT_NE(AwaitWindow(), "");
    EXPECT_EQ(Windows().size(), 1u);
    const pid_t second = Start();
    ASSERT_GT(second, 0);
    EXPECT_EQ(AwaitExit(second, 30s), 0);
    EXPECT_EQ(Windows().size(), 1u);
    // The first copy runs on.
    int status = 0;
    EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0);
}

TEST_F(ProgramTest, ChoosingTheLastItemOfTheFirstMenuEndsTheProgram) {
    const pid_t program = Start();
    ASSERT_GT(program, 0);
    const std::string window = AwaitWindow();
    ASSERT_NE(window, "");
    EXPECT_NE(MappedFiles(program).find("/plugins/tablets.so"), std::string::npos)
        << "the dialog module is loaded";
    // Press on the first title and release on item 16 of its menu, in the
    // window shown now: the video layer may have replaced the first window
    // it made, whose id no longer takes input.
    // The window may not be mapped yet, and a press that comes while the
    // program still starts up is not taken: the choice is made again until
    // the program ends.
    int status = -1;
    for (int attempt = 0; attempt < 10 && status != 0; ++attempt) {
        const std::string shown = ShownWindow();
        if (shown.empty()) {
            std::this_thread::sleep_for(500ms);
            continue;
        }
        ChooseQuit(shown);
        status = AwaitExit(program, 5s);
    }
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Windows().empty());
}

TEST_F(ProgramTest, TheFileMenuOpensOnTheBarWithItsShortcutsAndItsLastItemQuits) {
    pid_t program = -1;
    const std::string shown = StartShown(&program);
    ASSERT_NE(shown, "");
    PressFileTitle(shown);
    std::this_thread::sleep_for(300ms);
    // The bar with the open list: its sixteen items, the shortcuts in their
    // column, the items that need more than the first document greyed.
    const std::string shot = (dir_.path() / "file_menu.png").string();
    X("import -window " + shown + " -crop " + std::to_string(CMenuBar::kListWidth + 20) +
      "x" + std::to_string(CMenuBar::kHeight + 16 * CMenuBar::kItemHeight + 10) +
      "+0+0 +repage " + shot);
    ExpectLikeKept(shot, "file_menu");
    ReleaseOnQuit(shown);
    EXPECT_EQ(AwaitExit(program, 30s), 0);
}

TEST_F(ProgramTest, AltSpaceReachesTheLayerAndTheDisplayMenuShowsSoloModeChecked) {
    pid_t program = -1;
    const std::string shown = StartShown(&program);
    ASSERT_NE(shown, "");
    X("xdotool mousemove --window " + shown + " 500 400 key --window " + shown +
      " alt+space");
    std::this_thread::sleep_for(500ms);
    // The third title's menu, held open.
    const int title = 2 * CMenuBar::kTitleWidth + CMenuBar::kTitleWidth / 2;
    X("xdotool mousemove --window " + shown + " " + std::to_string(title) + " " +
      std::to_string(CMenuBar::kHeight / 2) + " mousedown 1");
    std::this_thread::sleep_for(500ms);
    const std::string shot = (dir_.path() / "display_menu.png").string();
    X("import -window " + shown + " -crop " + std::to_string(CMenuBar::kListWidth + 10) +
      "x" + std::to_string(6 * CMenuBar::kItemHeight + 10) + "+" +
      std::to_string(2 * CMenuBar::kTitleWidth) + "+" +
      std::to_string(CMenuBar::kHeight) + " +repage " + shot);
    ExpectLikeKept(shot, "display_menu");
    // Released away from the list: nothing chosen; then the file menu quits.
    X("xdotool mousemove --window " + shown + " 900 700 mouseup 1");
    std::this_thread::sleep_for(300ms);
    ChooseQuit(shown);
    EXPECT_EQ(AwaitExit(program, 30s), 0);
}

TEST_F(ProgramTest, TheDialogsShowInTheWindowAndAnswer) {
    int output = -1;
    const pid_t probe = Start(MODEVA_DIALOG_PROBE, &output);
    ASSERT_GT(probe, 0);
    ASSERT_GE(output, 0);
    ASSERT_NE(AwaitWindow(), "");
    // What the window shows of each dialog, against the kept pictures:
    // the dialog's area (it is centred in the desktop, which leaves the
    // bar's rows and one more free above and below).
    const auto shoot = [&](const char* name, int width, int height) {
        const std::string window = ShownWindow();
        const int left = (1024 - width) / 2;
        const int free = CMenuBar::kHeight + 1;
        const int top = free + (768 - 2 * free - height) / 2;
        const std::string shot = (dir_.path() / (std::string(name) + ".png")).string();
        X("import -window " + window + " -crop " + std::to_string(width) + "x" +
          std::to_string(height) + "+" + std::to_string(left) + "+" +
          std::to_string(top) + " +repage " + shot);
        ExpectLikeKept(shot, name);
    };

    const std::string generic = AwaitLine(output, "generic up", 30000);
    ASSERT_NE(generic, "");
    std::this_thread::sleep_for(700ms);
    shoot("generic_dialog", 360, 150);
    X("xdotool key --window " + ShownWindow() + " n");
    EXPECT_EQ(AwaitLine(output, "generic ", 30000), "generic NO__");

    int x = 0;
    int y = 0;
    const std::string number = AwaitLine(output, "number up", 30000);
    ASSERT_EQ(std::sscanf(number.c_str(), "number up %d %d", &x, &y), 2) << number;
    std::this_thread::sleep_for(500ms);
    const std::string window = ShownWindow();
    X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
      std::to_string(y) + " click 1");
    std::this_thread::sleep_for(300ms);
    X("xdotool type --window " + window + " 12");
    std::this_thread::sleep_for(700ms);
    shoot("number_dialog", 260, 130);
    X("xdotool key --window " + window + " Return");
    EXPECT_EQ(AwaitLine(output, "number ", 30000), "number OK__ 12");
    ::close(output);
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
    // The run's end wrote the preferences, though there was no file.
    const auto prefs = dir_.path() / "modeva" / "velmos" / "data" / "preferences.dat";
    ASSERT_TRUE(std::filesystem::exists(prefs));
    EXPECT_EQ(std::filesystem::file_size(prefs), 354u);
}

TEST_F(ProgramTest, TheObjectDialogRenamesTheSelectedPrimitive) {
    ::setenv("MODEVA_PROBE", "object", 1);
    int output = -1;
    const pid_t probe = Start(MODEVA_DIALOG_PROBE, &output);
    ::unsetenv("MODEVA_PROBE");
    ASSERT_GT(probe, 0);
    ASSERT_GE(output, 0);
    ASSERT_NE(AwaitWindow(), "");
    int x = 0;
    int y = 0;
    const std::string up = AwaitLine(output, "object up", 30000);
    ASSERT_EQ(std::sscanf(up.c_str(), "object up %d %d", &x, &y), 2) << up;
    std::this_thread::sleep_for(700ms);
    // The dialog, centred in the desktop below the bar: "Tower" with
    // "Base" as its concentric relation, the other two none.
    const std::string window = ShownWindow();
    const int free = CMenuBar::kHeight + 1;
    const std::string shot = (dir_.path() / "object_dialog.png").string();
    X("import -window " + window + " -crop 400x300+" + std::to_string((1024 - 400) / 2) +
      "+" + std::to_string(free + (768 - 2 * free - 300) / 2) + " +repage " + shot);
    ExpectLikeKept(shot, "object_dialog");
    // A new name typed into the name's zone; Return takes it and confirms.
    X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
      std::to_string(y) + " click 1");
    std::this_thread::sleep_for(300ms);
    X("xdotool key --window " + window + " ctrl+a");
    X("xdotool type --window " + window + " Keep");
    std::this_thread::sleep_for(500ms);
    X("xdotool key --window " + window + " Return");
    EXPECT_EQ(AwaitLine(output, "object ", 30000), "object OK__ Keep");
    ::close(output);
    // The program runs on until it is quit from its menu; the renamed
    // document is not kept ("n" answers the question No).
    std::this_thread::sleep_for(300ms);
    ChooseQuit(ShownWindow());
    std::this_thread::sleep_for(700ms);
    X("xdotool key --window " + ShownWindow() + " n");
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
}

TEST_F(ProgramTest, AfterTheStartUpTheDesktopShowsAndQuittingWritesThePreferences) {
    pid_t program = -1;
    const std::string shown = StartShown(&program);
    ASSERT_NE(shown, "");
    // The whole window: the bar, the empty desktop and its logo; the splash
    // and the maker's logo are gone.
    const std::string shot = (dir_.path() / "desktop.png").string();
    X("import -window " + shown + " " + shot);
    ExpectLikeKept(shot, "desktop");
    ChooseQuit(shown);
    EXPECT_EQ(AwaitExit(program, 30s), 0);
    const auto prefs = dir_.path() / "modeva" / "velmos" / "data" / "preferences.dat";
    ASSERT_TRUE(std::filesystem::exists(prefs));
    EXPECT_EQ(std::filesystem::file_size(prefs), 354u);
}

TEST_F(ProgramTest, TheSplashShowsWhileTheInterfaceIsBuilt) {
    ::setenv("MODEVA_PROBE", "splash", 1);
    int output = -1;
    const pid_t probe = Start(MODEVA_DIALOG_PROBE, &output);
    ::unsetenv("MODEVA_PROBE");
    ASSERT_GT(probe, 0);
    ASSERT_GE(output, 0);
    EXPECT_EQ(AwaitLine(output, "splash up", 30000), "splash up");
    std::this_thread::sleep_for(500ms);
    // The splash in the middle of the desktop, below the bar's rows.
    const std::string shot = (dir_.path() / "splash.png").string();
    X("import -window " + ShownWindow() + " -crop 420x120+302+" +
      std::to_string(CMenuBar::kHeight + 1 + 303) + " +repage " + shot);
    ExpectLikeKept(shot, "splash");
    ::close(output);
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
}

// The photograph browser in the program: a document of three photographs
// opens into three thumbnails; a click on the second and keypad keys
// choose the current one, as the kept pictures of the strip show.
TEST_F(ProgramTest, TheBrowserShowsTheDocumentsPhotographsAndFollowsClicksAndKeys) {
    const auto photos = dir_.path() / "photos";
    std::filesystem::create_directories(photos);
    const char* draws[] = {
        "xc:#c04040 -fill '#f0e0a0' -draw 'circle 160,120 160,40'",
        "xc:#40a040 -fill '#202060' -draw 'rectangle 60,60 260,180'",
        "xc:#4060c0 -fill '#f0f0f0' -draw 'polygon 160,20 300,220 20,220'"};
    const char* names[] = {"first.png", "second.png", "third.png"};
    std::string document = "version 1\n";
    for (int i = 0; i < 3; ++i) {
        const std::string command = "convert -size 320x240 " + std::string(draws[i]) +
                                    " '" + (photos / names[i]).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        document += "image " + std::string(names[i]) + " { \n} \n";
    }
    const auto path = photos / "three.3dv";
    testutil::WriteFileBytes(path, document);

    ::setenv("MODEVA_PROBE", "browser", 1);
    ::setenv("MODEVA_DOCUMENT", path.c_str(), 1);
    int output = -1;
    const pid_t probe = Start(MODEVA_DIALOG_PROBE, &output);
    ::unsetenv("MODEVA_PROBE");
    ::unsetenv("MODEVA_DOCUMENT");
    ASSERT_GT(probe, 0);
    int x = 0;
    int y = 0;
    const std::string up = AwaitLine(output, "browser up", 30000);
    ASSERT_EQ(std::sscanf(up.c_str(), "browser up %d %d", &x, &y), 2) << up;
    std::this_thread::sleep_for(700ms);
    const std::string window = ShownWindow();
    ASSERT_NE(window, "");
    // The strip (the browser's place on the desktop, below the bar's rows).
    const auto shoot = [&](const char* name) {
        std::this_thread::sleep_for(700ms);
        const std::string shot = (dir_.path() / (std::string(name) + ".png")).string();
        X("import -window " + window + " -crop 140x580+4+" +
          std::to_string(CMenuBar::kHeight + 1 + 80) + " +repage " + shot);
        const std::string golden =
            std::string(MODEVA_SOURCE_DIR "/app/main/testdata/") + name + ".png";
        if (std::getenv("MODEVA_KEEP_SHOTS") != nullptr) {
            std::filesystem::copy_file(shot, golden,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        EXPECT_LT(DifferingShare(golden, shot, "5%"), 0.01) << name << ": " << shot;
    };
    shoot("browser_opened");
    X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
      std::to_string(y) + " click 1");
    shoot("browser_second");
    X("xdotool key --window " + window + " KP_3");
    shoot("browser_third");
    X("xdotool key --window " + window + " Home");
    shoot("browser_opened");
    ChooseQuit(window);
    EXPECT_EQ(AwaitExit(probe, 30s), 0);
    ::close(output);
}

TEST_F(ProgramTest, TheDesktopLogoShowsTheAboutBoxUntilAKeyOrAClick) {
    const pid_t program = Start();
    ASSERT_GT(program, 0);
    ASSERT_NE(AwaitWindow(), "");
    std::this_thread::sleep_for(700ms);
    const std::string window = ShownWindow();
    ASSERT_NE(window, "");
    // The logo lies in the desktop's lower right corner, the box in its
    // middle, both below the bar's rows and one more.
    const int below = CMenuBar::kHeight + 1;
    const std::string logo = std::to_string(952 + 28) + " " + std::to_string(below + 686);
    const auto clickLogo = [&] {
        X("xdotool mousemove --window " + window + " " + logo + " click 1");
        std::this_thread::sleep_for(700ms);
    };
    const auto shootDesktop = [&](const char* name) {
        const std::string shot = (dir_.path() / name).string();
        X("import -window " + window + " " + shot);
        ExpectLikeKept(shot, "desktop");
    };
    const auto shootBox = [&](const char* name) {
        const std::string shot = (dir_.path() / name).string();
        X("import -window " + window + " -crop 420x220+302+" +
          std::to_string(below + 253) + " +repage " + shot);
        ExpectLikeKept(shot, "about_box");
    };
    clickLogo();
    shootBox("about_box.png");
    // A second click on the logo closes the box and opens none.
    clickLogo();
    shootDesktop("closed_by_click.png");
    // Any key closes it as well.
    clickLogo();
    X("xdotool key --window " + window + " k");
    std::this_thread::sleep_for(700ms);
    shootDesktop("closed_by_key.png");
    // The box shows again; the menu bar is hidden while it does, so the box
    // is closed before the program quits from its menu.
    clickLogo();
    shootBox("about_box_again.png");
    X("xdotool key --window " + window + " Escape");
    std::this_thread::sleep_for(700ms);
    shootDesktop("closed_again.png");
    ChooseQuit(window);
    EXPECT_EQ(AwaitExit(program, 30s), 0);
}

}  // namespace
