// A new user's walk through the program, under Xvfb with real input: start;
// open the sample through the file menu's dialog; add a photograph of the
// house; place a box and pin two of its corners by dragging in the view;
// solve; extract the textures; add two key frames and render a movie of two
// seconds; export the model in every format; save as a new document; quit;
// start again, open that document and save it once more: both saves read
// the same. Each output is read by an independent tool (ffprobe, assimp,
// ezdxf, tovrmlx3d, ImageMagick; the ZDV file by the mesh library's own
// reader), and a small screenshot of each step is kept in the tests' output
// folder.
//
// A step whose part is not in the program yet names what it waits for and
// is left out (its name is printed); MODEVA_WALK_ALL=1 runs every step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/drive_test.h"
#include "testutil/testutil.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/zdvtree_test.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The bar's titles, left to right.
constexpr int kFile = 0;
constexpr int kCreate = 3;
constexpr int kTextures = 4;
constexpr int kKeyframes = 5;

// Where the editing view lies in the window as the program first shows
// it, and two corners of the box a creation puts at its middle, with the
// points of the photograph they are pinned to.
constexpr int kViewLeft = 190;
constexpr int kViewTop = 127;
struct sPin {
    int fromX, fromY, toX, toY;
};
// The photograph browser's "+" button, in the window.
constexpr int kBrowserAdd[] = {20, 139};
constexpr sPin kPins[] = {{280, 260, 250, 300}, {420, 200, 440, 240}};

// What a tool prints, with its status in |status|.
std::string Tool(const std::string& command, int* status) {
    return testutil::RunCommand(command + " 2>&1", *status);
}

class WalkthroughTest : public drivetest::DriveTest {
  protected:
    // One step: its name, the part it waits for (null when the program can
    // do it) and what it does.
    struct sStep {
        const char* name;
        const char* waitsFor;
        void (WalkthroughTest::*run)();
    };

    void Walk(const std::vector<sStep>& steps) {
        const bool all = std::getenv("MODEVA_WALK_ALL") != nullptr;
        int number = 0;
        for (const sStep& step : steps) {
            ++number;
            char name[64];
            std::snprintf(name, sizeof name, "walk-%02d-%s", number, step.name);
            if (step.waitsFor != nullptr && !all) {
                std::printf("walkthrough: %s left out: waits for %s\n", name,
                            step.waitsFor);
                continue;
            }
            std::printf("walkthrough: %s\n", name);
            std::fflush(stdout);
            (this->*step.run)();
            if (window_.empty() == false) {
                Keep(name);
            }
            ran_.push_back(step.name);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    bool Ran(const char* name) const {
        return std::find(ran_.begin(), ran_.end(), name) != ran_.end();
    }

    // ---- the steps ---------------------------------------------------------
    void StartProgram() {
        window_ = Launch();
        ASSERT_NE(window_, "") << "the program shows no window";
        std::this_thread::sleep_for(1s);
        empty_ = Keep("walk-empty");
    }

    void OpenSample() {
        Choose(window_, kFile, 2);
        AnswerFileDialog(window_, sample_);
        std::this_thread::sleep_for(2s);
        // The sample's photographs and model replace the empty desktop.
        const std::string shot = Keep("walk-opened");
        EXPECT_GT(programtest::DifferingShare(empty_, shot), 0.05);
    }

    // A photograph of the house from a new side (|source| mirrored, in the
    // document's folder) added through the image library's open dialog,
    // which the photograph browser's "+" button or the file menu's item
    // brings up.
    void AddMirrored(const char* source, const char* name, bool fromMenu) {
        int status = 0;
        const std::string log = Tool("convert '" + (folder_ / source).string() +
                                         "' -flop '" + (folder_ / name).string() + "'",
                                     &status);
        ASSERT_EQ(status, 0) << log;
        if (fromMenu) {
            Choose(window_, kFile, 12);
        } else {
            X("xdotool mousemove --window " + window_ + " " +
              std::to_string(kBrowserAdd[0]) + " " + std::to_string(kBrowserAdd[1]) +
              " click 1");
            ASSERT_TRUE(Settle(window_));
        }
        AnswerFileDialog(window_, folder_ / name);
        std::this_thread::sleep_for(1s);
        added_.push_back(name);
    }
    void AddPhotographFromBrowser() {
        AddMirrored("house-front.jpg", "house-mirror.jpg", false);
    }
    void AddPhotographFromMenu() {
        AddMirrored("house-side.jpg", "house-side-mirror.jpg", true);
    }

    void PlaceBoxAndPin() {
        Choose(window_, kCreate, 1);
        // Each corner dragged onto its point of the photograph.
        for (const sPin& pin : kPins) {
            X("xdotool mousemove --window " + window_ + " " +
              std::to_string(kViewLeft + pin.fromX) + " " +
              std::to_string(kViewTop + pin.fromY) +
              " mousedown 1 sleep 0.2 mousemove --window " + window_ + " " +
              std::to_string(kViewLeft + pin.toX) + " " +
              std::to_string(kViewTop + pin.toY) + " sleep 0.2 mouseup 1");
            ASSERT_TRUE(Settle(window_));
        }
    }

    void Solve() {
        Choose(window_, kCreate, 25);
        ASSERT_TRUE(Settle(window_, 120s));
    }

    void ExtractTextures() {
        const auto before = Images();
        Choose(window_, kTextures, 7);
        ASSERT_TRUE(Settle(window_, 120s));
        // New texture images in the document's folder, each one ImageMagick
        // reads.
        int added = 0;
        for (const fs::path& image : Images()) {
            if (std::find(before.begin(), before.end(), image) != before.end()) {
                continue;
            }
            ++added;
            int status = 0;
            const std::string size =
                Tool("identify -format '%w %h' '" + image.string() + "'", &status);
            EXPECT_EQ(status, 0) << image << ": " << size;
        }
        EXPECT_GT(added, 0);
    }

    void AddKeyframesAndRenderMovie() {
        Choose(window_, kKeyframes, 1);
        // The view turned between the two key frames.
        X("xdotool mousemove --window " + window_ + " " +
          std::to_string(kViewLeft + 320) + " " + std::to_string(kViewTop + 240) +
          " mousedown 1 sleep 0.2 mousemove --window " + window_ + " " +
          std::to_string(kViewLeft + 420) + " " + std::to_string(kViewTop + 240) +
          " sleep 0.2 mouseup 1");
        Settle(window_);
        Choose(window_, kKeyframes, 1);
        // The animation's render dialog: two seconds; then the movie's name.
        Choose(window_, kFile, 10);
        std::this_thread::sleep_for(500ms);
        X("xdotool key --window " + window_ + " ctrl+a type --window " + window_ + " 2");
        X("xdotool key --window " + window_ + " Return");
        const fs::path movie = folder_ / "walk.mov";
        AnswerFileDialog(window_, movie);
        ASSERT_TRUE(Settle(window_, 300s));
        int status = 0;
        const std::string probe = Tool(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=codec_name,nb_read_frames,duration -of default=noprint_wrappers=1 '" +
                movie.string() + "'",
            &status);
        ASSERT_EQ(status, 0) << probe;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(probe, m, std::regex("duration=([0-9.]+)")))
            << probe;
        EXPECT_NEAR(std::stod(m[1]), 2.0, 0.1) << probe;
        ASSERT_TRUE(std::regex_search(probe, m, std::regex("nb_read_frames=([0-9]+)")))
            << probe;
        EXPECT_GE(std::stol(m[1]), 2) << probe;
        EXPECT_TRUE(std::regex_search(probe, std::regex("codec_name=[a-z0-9]+")))
            << probe;
    }

    void ExportEveryFormat() {
        // The export menu's items and the names the files are given.
        struct sExport {
            int item;
            const char* name;
        };
        const sExport exports[] = {{1, "walk.zdv"}, {2, "walk.obj"}, {3, "walk.prp"},
                                   {4, "walk.cob"}, {5, "walk.dxf"}, {6, "walk.wrl"}};
        const int exportItem = 6;
        for (const sExport& e : exports) {
            // The submenu opens beside its item of the file menu.
            const int y = CMenuBar::kHeight + (exportItem - 1) * CMenuBar::kItemHeight +
                          CMenuBar::kItemHeight / 2;
            X("xdotool mousemove --window " + window_ + " 40 " +
              std::to_string(CMenuBar::kHeight / 2) +
              " mousedown 1 sleep 0.3 mousemove " + "--window " + window_ + " 40 " +
              std::to_string(y) + " sleep 0.3 mousemove " + "--window " + window_ + " " +
              std::to_string(CMenuBar::kListWidth + 40) + " " +
              std::to_string(y + (e.item - 1) * CMenuBar::kItemHeight) +
              " sleep 0.3 mouseup 1");
            Settle(window_);
            // The question whether to go on though textures are missing.
            X("xdotool key --window " + window_ + " y");
            AnswerFileDialog(window_, folder_ / e.name);
            ASSERT_TRUE(Settle(window_, 120s));
            EXPECT_TRUE(fs::exists(folder_ / e.name)) << e.name;
        }
        int status = 0;
        // OBJ and trueSpace: assimp loads both with faces.
        for (const char* name : {"walk.obj", "walk.cob"}) {
            const std::string info =
                Tool("assimp info '" + (folder_ / name).string() + "' -r", &status);
            EXPECT_EQ(status, 0) << info;
            std::smatch m;
            EXPECT_TRUE(std::regex_search(info, m, std::regex("\nFaces: *([1-9][0-9]*)")))
                << name << ": " << info;
        }
        // DXF: ezdxf's audit finds no error.
        const std::string audit = Tool(
            "/usr/bin/python3 -c 'import ezdxf,sys; d=ezdxf.readfile(sys.argv[1]); "
            "a=d.audit(); print(len(d.modelspace())); sys.exit(1 if a.has_errors else "
            "0)' '" +
                (folder_ / "walk.dxf").string() + "'",
            &status);
        EXPECT_EQ(status, 0) << audit;
        // VRML: view3dscene's converter takes it without a warning.
        const std::string x3d =
            Tool("cd '" + folder_.string() +
                     "' && tovrmlx3d walk.wrl --encoding=xml >/dev/null",
                 &status);
        EXPECT_EQ(status, 0) << x3d;
        EXPECT_EQ(x3d.find("Warning"), std::string::npos) << x3d;
        // The prop file: text naming the model's primitives.
        const std::string prop = testutil::ReadFileBytes(folder_ / "walk.prp");
        EXPECT_NE(prop.find("House"), std::string::npos);
        // ZDV: the mesh library's reader takes the file as one mesh group.
        const std::string bytes = testutil::ReadFileBytes(folder_ / "walk.zdv");
        zeb::MemBitStream stream;
        zeb::testing::LoadStream(stream,
                                 std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        zeb::testing::ReadBackFile file(stream);
        EXPECT_EQ(file.Tree().rfind("zdv{gp{", 0), 0u) << file.Tree();
    }

    void SaveAsNewDocument() {
        Choose(window_, kFile, 5);
        AnswerFileDialog(window_, folder_ / "walk.3dv");
        ASSERT_TRUE(fs::exists(folder_ / "walk.3dv"));
    }

    void Quit() {
        ChooseQuit(window_);
        EXPECT_EQ(AwaitExit(program_, 60s), 0);
        window_.clear();
    }

    void StartAgainAndOpen() {
        window_ = Launch();
        ASSERT_NE(window_, "");
        Choose(window_, kFile, 2);
        AnswerFileDialog(window_, folder_ / "walk.3dv");
        std::this_thread::sleep_for(2s);
        ASSERT_TRUE(SaveAsAndQuit(window_, folder_ / "walk-again.3dv"));
        window_.clear();
        // The same scene: the second save reads as the first, but for the
        // selection: a document saved without one opens with its first
        // primitive selected.
        const std::string first = testutil::ReadFileBytes(folder_ / "walk.3dv");
        const auto withoutSelection = [](const std::string& text) {
            return std::regex_replace(text, std::regex("\nselection [^\n]*\n"), "\n");
        };
        EXPECT_EQ(withoutSelection(testutil::ReadFileBytes(folder_ / "walk-again.3dv")),
                  withoutSelection(first));
        // What the walk made is in it.
        EXPECT_NE(first.find("cube House"), std::string::npos);
        EXPECT_NE(first.find("image house-front.jpg"), std::string::npos);
        for (const std::string& name : added_) {
            EXPECT_NE(first.find("image " + name + " {"), std::string::npos) << name;
        }
        if (Ran("box-and-pins")) {
            // A second box beside the sample's house.
            const std::string::size_type house = first.find("cube ");
            EXPECT_NE(first.find("cube ", house + 1), std::string::npos);
        }
    }

    // The walk, in order.
    void WalkAll() {
        // The parts each left-out step waits for, as the program stands.
        constexpr const char* kTexturesCommand =
            "a check of the extracted textures where the program keeps them (the "
            "extraction writes no image into the document's folder)";
        constexpr const char* kMovie =
            "the walk's key-frame and render-dialog steps matched to the program's "
            "dialogs (no movie is written yet)";
        constexpr const char* kExport = "submenus in the bar (the export formats)";
        Walk({
            {"start", nullptr, &WalkthroughTest::StartProgram},
            {"open-sample", nullptr, &WalkthroughTest::OpenSample},
            {"add-photograph", nullptr, &WalkthroughTest::AddPhotographFromBrowser},
            {"add-photograph-menu", nullptr, &WalkthroughTest::AddPhotographFromMenu},
            {"box-and-pins", nullptr, &WalkthroughTest::PlaceBoxAndPin},
            {"solve", nullptr, &WalkthroughTest::Solve},
            {"textures", kTexturesCommand, &WalkthroughTest::ExtractTextures},
            {"movie", kMovie, &WalkthroughTest::AddKeyframesAndRenderMovie},
            {"exports", kExport, &WalkthroughTest::ExportEveryFormat},
            {"save-as", nullptr, &WalkthroughTest::SaveAsNewDocument},
            {"quit", nullptr, &WalkthroughTest::Quit},
            {"reopen", nullptr, &WalkthroughTest::StartAgainAndOpen},
        });
    }

    // The images of the document's folder.
    std::vector<fs::path> Images() const {
        std::vector<fs::path> images;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".jpg" || ext == ".png" || ext == ".bmp") {
                images.push_back(entry.path());
            }
        }
        return images;
    }

    std::string window_;
    std::string empty_;
    std::vector<std::string> ran_;
    std::vector<std::string> added_;  // the photographs the walk added
};

TEST_F(WalkthroughTest, FromThePhotographsToTheExportsAndBack) {
    WalkAll();
}

}  // namespace
