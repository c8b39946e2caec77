// The main editing view in the program's interface, without a window: where
// the start-up puts it, what it is attached to, the dialogs over it, and
// the document given on the command line.
#include "app/main/mainview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/dialogs/genericdialog.h"
#include "app/document/modevadoc.h"
#include "app/main/modevaapp.h"
#include "app/view/modevaview.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/image.h"
#include "talmoui/hocanvas.h"
#include "testutil/testutil.h"

namespace {

// An application that runs |look| once the start-up is done, then stops.
class CLookingApp : public CModevaApp {
  public:
    explicit CLookingApp(std::function<void(CLookingApp&)> look)
        : CModevaApp(Parms()), look_(std::move(look)) {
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
};

class MainViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        ::setenv("LANG", "C", 1);
        SetStartDocumentPath(nullptr);
    }
    void TearDown() override { SetStartDocumentPath(nullptr); }
    // Starts the program's application object and runs |look| in it.
    void Run(std::function<void(CLookingApp&)> look) {
        CLookingApp app(std::move(look));
        ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        EXPECT_EQ(app.Run(), 0);
        EXPECT_TRUE(app.started_);
    }
    testutil::ScratchDir data_;
};

TEST_F(MainViewTest, TheViewIsCentredInTheStandardLayerAndIsTheDocumentsMainView) {
    Run([](CLookingApp& app) {
        CModevaView* view = FindMainView(app);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Parent(), app.StandardLayer());
        const CiRect layer = app.StandardLayer()->LocalLocation();
        const CiRect at = view->Location();
        EXPECT_EQ(at.Width(), kMainViewWidth);
        EXPECT_EQ(at.Height(), kMainViewHeight);
        EXPECT_EQ(at.left - layer.left, layer.right - at.right);
        EXPECT_LE(std::abs((at.top - layer.top) - (layer.bottom - at.bottom)), 1);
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

}  // namespace
