// The program writes the movie of a document's key frames from its render
// animation command, as a user makes it: the item of the first menu, the
// movie's name typed into the save dialog, the movie read back by ffprobe,
// and the program quit from its menu.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/main/mainview.h"
#include "app/main/program_test.h"

namespace {

using namespace std::chrono_literals;
using namespace programtest;

// The navigation document of the view tests with an animation of its two
// photographs' cameras: 20 frames a second over 10 seconds, 201 frames.
std::string AnimatedDocument() {
    std::ifstream in(testutil::SourcePath("app/main/testdata/viewdoc/navigation.3dv"));
    std::stringstream text;
    text << in.rdbuf();
    std::string document = text.str();
    // Every camera record, whole: from its keyword to its closing brace.
    std::string cameras;
    for (std::size_t at = document.find("camera { \n"); at != std::string::npos;
         at = document.find("camera { \n", at)) {
        int depth = 0;
        std::size_t end = at;
        do {
            const std::size_t brace = document.find_first_of("{}", end);
            if (brace == std::string::npos) {
                return "";
            }
            depth += document[brace] == '{' ? 1 : -1;
            end = brace + 1;
        } while (depth > 0);
        end = document.find('\n', end) + 1;
        cameras += document.substr(at, end - at);
        at = end;
    }
    const std::size_t selection = document.find("selection ");
    if (cameras.empty() || selection == std::string::npos) {
        return "";
    }
    document.insert(selection, "animation { \n0 20 10.00000 \n" + cameras + "} \n");
    return document;
}

class MovieProgramTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (Output("command -v ffprobe").empty()) {
            GTEST_SKIP() << "ffmpeg missing (bash scripts/deps.sh --tests)";
        }
        ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        for (const char* name : {"cam0.png", "cam1.png"}) {
            std::filesystem::copy_file(
                testutil::SourcePath(std::string("app/main/testdata/viewdoc/") + name),
                dir_ / name);
        }
        const std::string document = AnimatedDocument();
        ASSERT_NE(document, "");
        testutil::WriteFileBytes(dir_ / "movie.3dv", document);
    }
    void TearDown() override {
        ProgramTest::TearDown();
        std::filesystem::current_path(folder_);
    }
    const std::filesystem::path folder_ = std::filesystem::current_path();
};

TEST_F(MovieProgramTest, TheRenderAnimationCommandWritesEveryFrameOfTheMovie) {
    const pid_t program = Start(MODEVA_PROGRAM, nullptr, {(dir_ / "movie.3dv").string()});
    ASSERT_GT(program, 0);
    ASSERT_NE(AwaitWindow(), "");
    // The menu bar is drawn once the start-up is over; then the view shows
    // the document.
    std::string window;
    for (int i = 0; i < 60; ++i) {
        window = ShownWindow();
        const std::string bar =
            X("import -window " + window + " -crop 1x1+60+10 +repage -depth 8 txt:-");
        if (bar.find("#4C4C4C") == std::string::npos &&
            bar.find("#000000") == std::string::npos &&
            bar.find('#') != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(500ms);
    }
    std::this_thread::sleep_for(1500ms);
    window = ShownWindow();
    ASSERT_NE(window, "");
    // Item 10 of the first menu.
    PressFileTitle(window);
    ReleaseOnItem(window, 10);
    // The animation render dialog: the movie module at the view's size,
    // taken as it stands.
    std::this_thread::sleep_for(1000ms);
    X("xdotool key --window " + window + " Return");
    // The save dialog opens in the document's folder with a name proposed:
    // the typed name replaces it, and the dialog gives it ".mov".
    std::this_thread::sleep_for(1000ms);
    X("xdotool type --window " + window + " walk");
    std::this_thread::sleep_for(300ms);
    X("xdotool key --window " + window + " Return");

    // The movie takes its name once it is whole.
    const std::filesystem::path movie = dir_ / "walk.mov";
    for (int i = 0; i < 600 && !std::filesystem::exists(movie); ++i) {
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(std::filesystem::exists(movie));
    const nlohmann::json probe = nlohmann::json::parse(
        Output("ffprobe -v error -print_format json -show_streams -show_packets '" +
               movie.string() + "'"),
        nullptr, false);
    ASSERT_FALSE(probe.is_discarded());
    const nlohmann::json& stream = probe["streams"][0];
    EXPECT_EQ(stream["nb_frames"], "201");
    EXPECT_EQ(stream["width"], kMainViewWidth);
    EXPECT_EQ(stream["height"], kMainViewHeight);
    ASSERT_EQ(probe["packets"].size(), 201u);
    EXPECT_EQ(probe["packets"][0]["duration"], 30);  // 600 / 20

    // The program quits from its menu (a question about the moved camera
    // is answered No).
    std::this_thread::sleep_for(500ms);
    ChooseQuit(ShownWindow());
    int status = AwaitExit(program, 5s);
    if (status != 0) {
        X("xdotool key --window " + ShownWindow() + " n");
        status = AwaitExit(program, 30s);
    }
    EXPECT_EQ(status, 0);
}

}  // namespace
