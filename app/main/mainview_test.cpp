// The main editing view in the program's interface, without a window: where
// the start-up puts it, what it is attached to, the dialogs over it, and
// the document given on the command line; then the program under Xvfb,
// given documents of the end-to-end solve fixtures' boxes
// (testdata/viewdoc_fixture.py): the outlines over the photograph, and the
// navigation frame against the same frame rendered without a window; and
// a pin of the sample house dragged in the view, saved and drawn again.
#include "app/main/mainview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialogs/genericdialog.h"
#include "app/document/modevadoc.h"
#include "app/interaction/camerapalette.h"
#include "app/main/modevaapp.h"
#include "app/main/program_test.h"
#include "app/panels/windoid.h"
#include "app/view/modevaview.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/image.h"
#include "platform/talmo/menumodel.h"
#include "scene/worldscene.h"
#include "talmoui/hocanvas.h"
#include "testutil/testutil.h"

namespace {

// An application that runs |look| once the start-up is done, then stops.
class CLookingApp : public CModevaApp {
  public:
    // |later|: |look| runs once the loop has served what the start-up
    // posted, as the first frames of a program in a window do.
    explicit CLookingApp(std::function<void(CLookingApp&)> look, bool later = false)
        : CModevaApp(Parms()), look_(std::move(look)), later_(later) {
        SetBackEnd(std::make_unique<CScriptedBackEnd>());
        MakeCanvas(1024, 768);
    }
    static CPlatformParms Parms() {
        CPlatformParms parms;
        return MakePlatformParms(parms, nullptr);
    }
    void RunBegin() override {
        CModevaApp::RunBegin();
        started_ = err_ == 0;
        if (started_ && later_) {
            PostToASQ([this]() {
                PostToASQ([this]() {
                    look_(*this);
                    Stop();
                });
            });
            return;
        }
        if (started_) {
            look_(*this);
        }
        Stop();
    }
    // The host canvas's pixel at (x, y) of the window, drawn again.
    std::uint32_t Shown(long x, long y) {
        CHoCanvas* canvas = HostCanvas();
        canvas->HoElement()->SetMustRender(1);
        canvas->Repaint(nullptr);
        CImage* image = canvas->DrawingDest();
        image->Hold();
        const std::uint32_t v = image->Pixels()[y * image->Width() + x] & 0xFFFFFF;
        image->Release(0, 0);
        return v;
    }
    bool started_ = false;

  private:
    std::function<void(CLookingApp&)> look_;
    bool later_ = false;
};

class MainViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        ::setenv("LANG", "C", 1);
        SetStartDocumentPath(nullptr);
    }
    // An opened document made its folder the working one.
    void TearDown() override {
        SetStartDocumentPath(nullptr);
        std::filesystem::current_path(folder_);
    }
    // Starts the program's application object and runs |look| in it.
    void Run(std::function<void(CLookingApp&)> look) {
        CLookingApp app(std::move(look));
        ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        EXPECT_EQ(app.Run(), 0);
        EXPECT_TRUE(app.started_);
    }
    testutil::ScratchDir data_;
    const std::filesystem::path folder_ = std::filesystem::current_path();
};

TEST_F(MainViewTest, TheViewIsTheFloatingWindowsAndTheDocumentsMainView) {
    Run([](CLookingApp& app) {
        CModevaView* view = FindMainView(app);
        ASSERT_NE(view, nullptr);
        auto* window = dynamic_cast<CWindoid*>(app.WindoidElement());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->View(), view);
        // Inside the window, in the standard layer.
        const CiRect inWindow = window->LocalToTalmoDesktop(window->LocalLocation());
        const CiRect at = view->LocalToTalmoDesktop(view->LocalLocation());
        EXPECT_TRUE(inWindow.Encloses(at));
        EXPECT_EQ(window->Parent(), app.StandardLayer());
        // The window's first size gives the view the usual output size.
        EXPECT_EQ(at.Width(), kMainViewWidth);
        EXPECT_EQ(at.Height(), kMainViewHeight);
        ASSERT_NE(app.CurrentDoc(), nullptr);
        EXPECT_EQ(app.CurrentDoc()->MainView(), static_cast<MMainView*>(view));
        EXPECT_EQ(view->Document(), app.CurrentDoc());
        // Its first frame is there, in the preferred background colour.
        ASSERT_NE(view->Image(), nullptr);
        EXPECT_EQ(view->Image()->Width(), kMainViewWidth);
        EXPECT_EQ(view->BlitterDirect(), 1);
        app.Prefs().SetBackgroundColor(0x205080, false);
        EXPECT_EQ(view->Update(kHintPrefsChanged2, 0, 0, 0, 0), 0);
        const C2iVector centre =
            view->LocalToTalmoDesktop(C2iVector{kMainViewWidth / 2, kMainViewHeight / 2});
        EXPECT_EQ(app.Shown(centre.x, centre.y), 0x205080u);
    });
}

// While a dialog is modal (hints 202 and 203 bracket it) the view draws
// as the other elements do, and a dialog over it shows: from their files
// the dialogs paint in the same render layer as the view.
TEST_F(MainViewTest, AModalDialogShowsOverTheView) {
    Run([](CLookingApp& app) {
        CModevaView* view = FindMainView(app);
        ASSERT_NE(view, nullptr);
        CGenericDialog* dialog = app.GenericDialog();
        ASSERT_NE(dialog, nullptr);
        const C2iVector centre =
            view->LocalToTalmoDesktop(C2iVector{kMainViewWidth / 2, kMainViewHeight / 2});
        const std::uint32_t viewColour = app.Shown(centre.x, centre.y);
        ASSERT_EQ(dialog->Prepare(), 0);
        ASSERT_EQ(dialog->CenterOnScreen(1), 0);
        ASSERT_TRUE(dialog->LocalToTalmoDesktop(dialog->LocalLocation())
                        .Contains(C2iVector{centre.x, centre.y}));
        ASSERT_EQ(app.CurrentDoc()->UpdateAllViews(kHintModalBegan, 0, 0, 0, 0, nullptr),
                  0);
        ASSERT_EQ(dialog->Show(1), 0);
        EXPECT_EQ(view->BlitterDirect(), 0);
        EXPECT_EQ(app.Shown(centre.x, centre.y), 0xEEEEEEu);  // the dialog's body
        dialog->Hide(1);
        ASSERT_EQ(app.CurrentDoc()->UpdateAllViews(kHintModalEnded, 0, 0, 0, 0, nullptr),
                  0);
        EXPECT_EQ(view->BlitterDirect(), 1);
        EXPECT_EQ(app.Shown(centre.x, centre.y), viewColour);
    });
}

TEST_F(MainViewTest, TheStartDocumentIsOpenedAndAMissingOneLeavesAnEmptyDocument) {
    testutil::ScratchDir dir;
    for (const char* name : {"edit.3dv", "cam0.png", "cam1.png"}) {
        std::filesystem::copy_file(
            testutil::SourcePath(std::string("app/main/testdata/viewdoc/") + name),
            dir / name);
    }
    SetStartDocumentPath((dir / "edit.3dv").c_str());
    Run([](CLookingApp& app) {
        CModevaDoc* document = app.CurrentDoc();
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->HasFile(), 1);
        EXPECT_EQ(document->Scene().ImageCount(), 2u);
        EXPECT_EQ(document->MainView(), static_cast<MMainView*>(FindMainView(app)));
        EXPECT_EQ(FindMainView(app)->Renderer2D() != nullptr, true);
        // A document that is not there: the message it gives is answered,
        // and the view follows the empty document that takes its place.
        bool told = false;
        app.PostToASQ([&] {
            told = true;
            app.GenericDialog()->Stop(kDialogNo);
        });
        ASSERT_EQ(OpenDocumentAtStart(app, "/nonexistent/none.3dv"), 0);
        EXPECT_TRUE(told);
        ASSERT_NE(app.CurrentDoc(), nullptr);
        EXPECT_EQ(app.CurrentDoc()->HasFile(), 0);
        EXPECT_EQ(app.CurrentDoc()->MainView(),
                  static_cast<MMainView*>(FindMainView(app)));
        EXPECT_EQ(FindMainView(app)->Document(), app.CurrentDoc());
    });
}

// ---- the program -------------------------------------------------------------

using namespace programtest;

// Where the view lies in the window at the start (in its floating
// window), as the application lays it out without a window.
CiRect ViewInWindow() {
    CiRect at;
    CLookingApp app([&](CLookingApp& a) {
        if (CModevaView* view = FindMainView(a)) {
            at = view->LocalToTalmoDesktop(view->LocalLocation());
        }
    });
    if (app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat") == 0) {
        app.Run();
    }
    return at;
}

// Pixels 0x00RRGGBB, row by row.
struct sPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : pixels[y * width + x];
    }
};

// |file| (any picture ImageMagick reads) as pixels.
sPicture ReadPicture(const std::filesystem::path& file) {
    const std::filesystem::path ppm = file.string() + ".ppm";
    sPicture picture;
    if (std::system(("convert '" + file.string() + "' '" + ppm.string() + "'").c_str()) !=
        0) {
        return picture;
    }
    std::istringstream in(testutil::ReadFileBytes(ppm));
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture.width >> picture.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255) {
        return sPicture{};
    }
    for (int i = 0; i < picture.width * picture.height && in; ++i) {
        const int r = in.get(), g = in.get(), b = in.get();
        picture.pixels.push_back(std::uint32_t(r) << 16 | std::uint32_t(g) << 8 |
                                 std::uint32_t(b));
    }
    if (!in) {
        return sPicture{};
    }
    return picture;
}

// Writes |image|'s pixels as the PNG |file|.
bool WritePicture(CImage& image, const std::filesystem::path& file) {
    std::string out = "P6\n" + std::to_string(image.Width()) + " " +
                      std::to_string(image.Height()) + "\n255\n";
    if (image.Hold() == 0) {
        return false;
    }
    for (long i = 0; i < image.Width() * image.Height(); ++i) {
        const std::uint32_t v = image.Pixels()[i];
        out += char(v >> 16 & 0xFF);
        out += char(v >> 8 & 0xFF);
        out += char(v & 0xFF);
    }
    image.Release(0, 0);
    const std::filesystem::path ppm = file.string() + ".ppm";
    testutil::WriteFileBytes(ppm, out);
    return std::system(
               ("convert '" + ppm.string() + "' '" + file.string() + "'").c_str()) == 0;
}

// The outlines and pins: yellow or red, which the photographs never are.
bool IsOutline(std::uint32_t v) {
    return (v >> 16 & 0xFF) > 150 && (v & 0xFF) < 110;
}

struct sEdge {
    double x0, y0, x1, y1;
    bool visible;
};

std::vector<sEdge> ReadEdges() {
    std::ifstream in(testutil::SourcePath("app/main/testdata/viewdoc/edges.txt"));
    std::vector<sEdge> edges;
    std::string word;
    sEdge e{};
    int visible = 0;
    while (in >> word >> e.x0 >> e.y0 >> e.x1 >> e.y1 >> visible) {
        e.visible = visible != 0;
        edges.push_back(e);
    }
    return edges;
}

double DistanceToEdge(const sEdge& e, double x, double y) {
    const double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((x - e.x0) * dx + (y - e.y0) * dy) / length2 : 0;
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(x - (e.x0 + t * dx), y - (e.y0 + t * dy));
}

class MainViewProgramTest : public ProgramTest {
  protected:
    // The documents and photographs in the scratch folder.
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // The application run here without a window keeps its data there.
        ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        for (const char* name : {"edit.3dv", "navigation.3dv", "cam0.png", "cam1.png"}) {
            std::filesystem::copy_file(
                testutil::SourcePath(std::string("app/main/testdata/viewdoc/") + name),
                dir_ / name);
        }
    }
    // The sample house and its photographs in the scratch folder.
    void CopySample() {
        for (const char* name :
             {"house.3dv", "house-front.jpg", "house-side.jpg", "house-back.jpg"}) {
            std::filesystem::copy_file(
                testutil::SourcePath(std::string("resources/samples/") + name),
                dir_ / name);
        }
    }
    // Starts the program with |document|; the window shown, or empty.
    std::string StartWith(const char* document) {
        program_ = Start(MODEVA_PROGRAM, nullptr, {(dir_ / document).string()});
        if (program_ <= 0 || AwaitWindow().empty()) {
            return "";
        }
        return ShownWindow();
    }
    // What the window shows at |at| once drawn: as soon as two screenshots
    // half a second apart are alike; kept as |name|.png in the scratch
    // folder.
    sPicture ShootSettled(const std::string& window, const CiRect& at,
                          const std::string& name) {
        const std::string crop = std::to_string(at.Width()) + "x" +
                                 std::to_string(at.Height()) + "+" +
                                 std::to_string(at.left) + "+" + std::to_string(at.top);
        const std::filesystem::path shot = dir_ / (name + ".png");
        sPicture before;
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(500ms);
            X("import -window " + window + " -crop " + crop + " +repage " +
              shot.string());
            sPicture now = ReadPicture(shot);
            if (!now.pixels.empty() && now.pixels == before.pixels) {
                break;
            }
            before = std::move(now);
        }
        return before;
    }
    // What the window shows of the view once the document is drawn,
    // compared with the kept picture |name|.
    sPicture ShootView(const std::string& window, const std::string& name) {
        const CiRect at = ViewInWindow();
        EXPECT_EQ(at.Width(), kMainViewWidth);
        EXPECT_EQ(at.Height(), kMainViewHeight);
        const std::filesystem::path shot = dir_ / (name + ".png");
        sPicture before = ShootSettled(window, at, name);
        const std::string golden =
            std::string(MODEVA_SOURCE_DIR "/app/main/testdata/") + name + ".png";
        if (std::getenv("MODEVA_KEEP_SHOTS") != nullptr) {
            std::filesystem::copy_file(shot, golden,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        EXPECT_LT(DifferingShare(golden, shot.string()), 0.01) << name << ": " << shot;
        return before;
    }
    // Quits from the menu: the program ends with 0.
    void Quit(const std::string& window) {
        ChooseQuit(window);
        EXPECT_EQ(AwaitExit(program_, 30s), 0);
    }
    void TearDown() override {
        ProgramTest::TearDown();
        SetStartDocumentPath(nullptr);
        std::filesystem::current_path(folder_);
    }
    pid_t program_ = -1;
    const std::filesystem::path folder_ = std::filesystem::current_path();
};

TEST_F(MainViewProgramTest, TheOutlinesLieOnTheProjectedCorners) {
    const std::string window = StartWith("edit.3dv");
    ASSERT_NE(window, "");
    const sPicture view = ShootView(window, "view_edit");
    ASSERT_EQ(view.width, kMainViewWidth);
    const std::vector<sEdge> edges = ReadEdges();
    ASSERT_EQ(edges.size(), 36u);
    // Near every corner and every point of a visible edge an outline pixel.
    const auto outlineNear = [&](double x, double y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (dx * dx + dy * dy <= 4 &&
                    IsOutline(
                        view.At(int(std::lround(x)) + dx, int(std::lround(y)) + dy)))
                    return true;
        return false;
    };
    int points = 0;
    int missed = 0;
    for (const sEdge& e : edges) {
        if (!e.visible) continue;
        for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            ++points;
            missed += !outlineNear(e.x0 + t * (e.x1 - e.x0), e.y0 + t * (e.y1 - e.y0));
        }
    }
    EXPECT_EQ(missed, 0) << "of " << points;
    // And none elsewhere: no outline pixel lies 2 pixels or more off the
    // visible edges (beyond the half width of a line).
    int outline = 0;
    int away = 0;
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x) {
            if (!IsOutline(view.At(x, y))) continue;
            ++outline;
            double nearest = 1e9;
            for (const sEdge& e : edges)
                if (e.visible)
                    nearest = std::fmin(nearest, DistanceToEdge(e, x + 0.5, y + 0.5));
            away += nearest > 2.0;
        }
    EXPECT_GT(outline, 100);
    EXPECT_EQ(away, 0) << "of " << outline;
    // Away from the outlines the view is the photograph, pixel for pixel:
    // the world camera is the photograph's and the view has its size.
    const sPicture photograph = ReadPicture(dir_ / "cam0.png");
    ASSERT_EQ(photograph.pixels.size(), view.pixels.size());
    long compared = 0;
    long unlike = 0;
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x) {
            bool nearOutline = false;
            for (const sEdge& e : edges)
                nearOutline = nearOutline ||
                              (e.visible && DistanceToEdge(e, x + 0.5, y + 0.5) <= 3.0);
            if (nearOutline) continue;
            ++compared;
            unlike += view.At(x, y) != photograph.At(x, y);
        }
    EXPECT_EQ(unlike, 0) << "of " << compared;
    RecordProperty("outline", outline);
    RecordProperty("points", points);
    Quit(window);
}

TEST_F(MainViewProgramTest, TheNavigationFrameIsTheOneRenderedWithoutAWindow) {
    // The same document's frame in the view of an application without a
    // window.
    const std::filesystem::path headless = dir_ / "headless.png";
    SetStartDocumentPath((dir_ / "navigation.3dv").c_str());
    {
        CLookingApp app([&](CLookingApp& a) {
            CModevaView* view = FindMainView(a);
            ASSERT_NE(view, nullptr);
            ASSERT_NE(a.CurrentDoc(), nullptr);
            EXPECT_TRUE(a.CurrentDoc()->InNavigationMode());
            EXPECT_NE(view->Renderer3D(), nullptr);
            ASSERT_NE(view->Image(), nullptr);
            EXPECT_TRUE(WritePicture(*view->Image(), headless));
        });
        ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        EXPECT_EQ(app.Run(), 0);
    }
    SetStartDocumentPath(nullptr);
    ASSERT_TRUE(std::filesystem::exists(headless));

    const std::string window = StartWith("navigation.3dv");
    ASSERT_NE(window, "");
    const sPicture shot = ShootView(window, "view_navigation");
    const sPicture expected = ReadPicture(headless);
    ASSERT_EQ(shot.pixels.size(), expected.pixels.size());
    long differing = 0;
    long model = 0;
    const std::uint32_t background = expected.At(0, 0);
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
        differing += shot.pixels[i] != expected.pixels[i];
        model += expected.pixels[i] != background;
    }
    // The model covers a part of the frame, which is the headless one.
    EXPECT_GT(model, 2000);
    EXPECT_LE(differing, model / 100) << differing << " of " << shot.pixels.size();
    RecordProperty("model", model);
    RecordProperty("differing", differing);
    Quit(window);
}

// A user drags a pin of the sample house 40 pixels to the right in the
// editing view: the pin's marker follows the pointer, the solver takes the
// house's corner along, and the document saved afterwards, drawn without a
// window, shows the frame the window shows.
TEST_F(MainViewProgramTest, ADraggedPinTakesTheCornerAlongAndTheSavedFrameIsTheShownOne) {
    CopySample();
    const std::filesystem::path document = dir_ / "house.3dv";
    const std::string window = StartWith("house.3dv");
    ASSERT_NE(window, "");
    const CiRect at = ViewInWindow();
    ASSERT_EQ(at.Width(), kMainViewWidth);
    const auto shoot = [&](const std::string& name) {
        return ShootSettled(window, at, name);
    };
    // Pixels of pins and outlines within |radius| of (x, y) of the view.
    const auto markedNear = [](const sPicture& view, double x, double y, int radius) {
        int marked = 0;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const std::uint32_t v =
                    view.At(int(std::lround(x)) + dx, int(std::lround(y)) + dy);
                // Red or yellow outlines, the cyan of the chosen pin.
                marked += IsOutline(v) || ((v >> 16 & 0xFF) < 80 &&
                                           (v >> 8 & 0xFF) > 180 && (v & 0xFF) > 180);
            }
        return marked;
    };
    // The front photograph's pin on the house's corner 12.
    const double pinX = 386.95278;
    const double pinY = 382.38355;
    const sPicture before = shoot("drag_before");
    ASSERT_EQ(before.width, kMainViewWidth);
    ASSERT_GT(markedNear(before, pinX, pinY, 3), 0);
    ASSERT_EQ(markedNear(before, pinX + 40, pinY, 3), 0);

    const auto inWindow = [&](double x, double y) {
        return std::to_string(at.left + long(std::lround(x))) + " " +
               std::to_string(at.top + long(std::lround(y)));
    };
    X("xdotool mousemove --window " + window + " " + inWindow(pinX, pinY) +
      " mousedown 1");
    std::this_thread::sleep_for(300ms);
    for (int step = 1; step <= 8; ++step) {
        X("xdotool mousemove --window " + window + " " + inWindow(pinX + 5 * step, pinY));
        std::this_thread::sleep_for(100ms);
    }
    X("xdotool mouseup 1");
    const sPicture released = shoot("drag_released");
    ASSERT_EQ(released.width, kMainViewWidth);
    // The marker lies under the pointer; the old place shows none.
    EXPECT_GT(markedNear(released, pinX + 40, pinY, 3), 0);
    EXPECT_EQ(markedNear(released, pinX, pinY, 2), 0);
    // The outlines moved with the house's corner.
    long moved = 0;
    for (std::size_t i = 0; i < released.pixels.size(); ++i) {
        moved += released.pixels[i] != before.pixels[i];
    }
    EXPECT_GT(moved, 200);
    // With the pointer over the sky, nothing under it is marked: the frame
    // is the document's alone.
    X("xdotool mousemove --window " + window + " " + inWindow(60, 40));
    const sPicture after = shoot("drag_after");

    // Saved with the shortcut, the document quits without a question.
    const std::string first = testutil::ReadFileBytes(document);
    X("xdotool key --window " + window + " ctrl+s");
    for (int i = 0; i < 40 && testutil::ReadFileBytes(document) == first; ++i) {
        std::this_thread::sleep_for(250ms);
    }
    const std::string saved = testutil::ReadFileBytes(document);
    ASSERT_NE(saved, first);
    // The pin stands where the pointer let it go, whole pixels from the
    // pixel the press fell on.
    const std::size_t line = saved.find("Point House 12 ");
    ASSERT_NE(line, std::string::npos);
    double savedX = 0;
    double savedY = 0;
    ASSERT_EQ(
        std::sscanf(saved.c_str() + line, "Point House 12 %lf %lf", &savedX, &savedY), 2);
    EXPECT_NEAR(savedX, pinX + 40, 1.0);
    EXPECT_NEAR(savedY, pinY, 1.0);
    Quit(window);

    // The saved document's frame without a window.
    const std::filesystem::path headless = dir_ / "drag_headless.png";
    SetStartDocumentPath(document.c_str());
    {
        CLookingApp app(
            [&](CLookingApp& a) {
                // The whole canvas drawn again: the pins and the chosen
                // object's lines are drawn over the view's frame.
                ASSERT_NE(FindMainView(a), nullptr);
                a.Shown(0, 0);
                EXPECT_TRUE(WritePicture(*a.HostCanvas()->DrawingDest(), headless));
            },
            true);
        ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        EXPECT_EQ(app.Run(), 0);
    }
    SetStartDocumentPath(nullptr);
    const std::filesystem::path headlessView = dir_ / "drag_headless_view.png";
    ASSERT_EQ(
        std::system(("convert '" + headless.string() + "' -crop " +
                     std::to_string(at.Width()) + "x" + std::to_string(at.Height()) +
                     "+" + std::to_string(at.left) + "+" + std::to_string(at.top) +
                     " +repage '" + headlessView.string() + "'")
                        .c_str()),
        0);
    const sPicture expected = ReadPicture(headlessView);
    ASSERT_EQ(expected.pixels.size(), after.pixels.size());
    long differing = 0;
    for (std::size_t i = 0; i < after.pixels.size(); ++i) {
        differing += after.pixels[i] != expected.pixels[i];
    }
    EXPECT_LE(differing, long(after.pixels.size()) / 500)
        << differing << " of " << after.pixels.size();
    RecordProperty("moved", moved);
    RecordProperty("differing", differing);
}

// The camera palette's trackball turns the model in the view; since the
// palette puts the pointer back on the press point after every move, the
// drag is made of relative moves. Dragged back as far before the release,
// the frame is the one before.
TEST_F(MainViewProgramTest, TheTrackballTurnsTheModelAndDraggingBackRestoresTheFrame) {
    CopySample();
    const std::string window = StartWith("house.3dv");
    ASSERT_NE(window, "");
    const CiRect at = ViewInWindow();
    ASSERT_EQ(at.Width(), kMainViewWidth);
    // The palette's place in the window: the desktop lies below the bar's
    // rows and one more.
    const long top = CMenuBar::kHeight + 1 + kCameraPaletteDefaultRect.top;
    const long left = kCameraPaletteDefaultRect.left;
    const auto press = [&](long x, long y) {
        X("xdotool mousemove --window " + window + " " + std::to_string(left + x) + " " +
          std::to_string(top + y) + " mousedown 1");
        std::this_thread::sleep_for(300ms);
    };
    const auto release = [&] {
        X("xdotool mouseup 1");
        // Off the view's model, over the palette's background.
        X("xdotool mousemove --window " + window + " " + std::to_string(left + 124) +
          " " + std::to_string(top + 4));
    };
    const auto turn = [&](int dx) {
        for (int step = 0; step < 5; ++step) {
            X("xdotool mousemove_relative -- " + std::to_string(dx) + " 0");
            std::this_thread::sleep_for(150ms);
        }
    };
    // The view button: navigation mode, the model drawn from the world
    // camera.
    press(66, 217);
    release();
    const sPicture first = ShootSettled(window, at, "trackball_first");
    // One drag on the trackball's middle: out, a look while the button is
    // held, and back to the press point.
    press(48, 132);
    turn(12);
    const sPicture turned = ShootSettled(window, at, "trackball_turned");
    turn(-12);
    release();
    const sPicture back = ShootSettled(window, at, "trackball_back");
    ASSERT_EQ(first.width, kMainViewWidth);
    ASSERT_EQ(turned.pixels.size(), first.pixels.size());
    ASSERT_EQ(back.pixels.size(), first.pixels.size());
    long moved = 0;
    long differing = 0;
    for (std::size_t i = 0; i < first.pixels.size(); ++i) {
        moved += turned.pixels[i] != first.pixels[i];
        differing += back.pixels[i] != first.pixels[i];
    }
    EXPECT_GT(moved, long(first.pixels.size()) / 20);
    EXPECT_LE(differing, long(first.pixels.size()) / 1000) << differing;
    RecordProperty("moved", moved);
    RecordProperty("differing", differing);
    Quit(window);
}

// The keyboard over the editing view: an arrow key moves the view by 10
// pixels (the frame is the one before, shifted), and Tab shows the model's
// 3D frame instead of the photograph.
TEST_F(MainViewProgramTest, AnArrowKeyShiftsTheViewTenPixelsAndTabShowsTheThreeDFrame) {
    CopySample();
    const std::string window = StartWith("house.3dv");
    ASSERT_NE(window, "");
    const CiRect at = ViewInWindow();
    ASSERT_EQ(at.Width(), kMainViewWidth);
    // The pointer rests over the sky, where nothing is marked.
    X("xdotool mousemove --window " + window + " " + std::to_string(at.left + 60) + " " +
      std::to_string(at.top + 40));
    const sPicture before = ShootSettled(window, at, "keys_before");
    X("xdotool key --window " + window + " Right");
    const sPicture right = ShootSettled(window, at, "keys_right");
    ASSERT_EQ(before.width, kMainViewWidth);
    ASSERT_EQ(right.pixels.size(), before.pixels.size());
    // The view moved right: what was at x + 10 is now at x.
    long shifted = 0;
    long unshifted = 0;
    long compared = 0;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x + 10 < before.width; ++x) {
            ++compared;
            shifted += right.At(x, y) != before.At(x + 10, y);
            unshifted += right.At(x, y) != before.At(x, y);
        }
    EXPECT_LT(shifted, compared / 20) << shifted << " of " << compared;
    EXPECT_GT(unshifted, compared / 10) << unshifted << " of " << compared;
    X("xdotool key --window " + window + " Tab");
    const sPicture frame = ShootSettled(window, at, "keys_tab");
    ASSERT_EQ(frame.pixels.size(), before.pixels.size());
    // The sky of the photograph gives way to the 3D frame's background.
    EXPECT_NE(frame.At(4, 4), right.At(4, 4));
    long changed = 0;
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        changed += frame.pixels[i] != right.pixels[i];
    }
    EXPECT_GT(changed, long(frame.pixels.size()) / 2);
    RecordProperty("shifted", shifted);
    RecordProperty("unshifted", unshifted);
    Quit(window);
}

}  // namespace
