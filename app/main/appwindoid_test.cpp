// The floating window in the program's start-up: built in the standard
// layer from the program's element file, its view the document's main
// view, and the placement rule that keeps it off the other panels and
// inside the layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/document/modevadoc.h"
#include "app/main/modevaapp.h"
#include "app/panels/windoid.h"
#include "app/view/modevaview.h"
#include "platform/talmo/eventqueue.h"
#include "talmoui/txelement.h"
#include "testutil/testutil.h"

namespace {

// An application that runs |check| once its start-up is done, then stops.
class CWindoidApp : public CModevaApp {
  public:
    explicit CWindoidApp(std::function<void(CWindoidApp&)> check)
        : CModevaApp(Parms()), check_(std::move(check)) {
        SetBackEnd(std::make_unique<CScriptedBackEnd>());
        MakeCanvas(1024, 768);
    }
    static CPlatformParms Parms() {
        CPlatformParms parms;
        return MakePlatformParms(parms, nullptr);
    }
    void RunBegin() override {
        CModevaApp::RunBegin();
        if (err_ == 0) {
            check_(*this);
        }
        Stop();
    }

  private:
    std::function<void(CWindoidApp&)> check_;
};

class AppWindoidTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        ::setenv("LANG", "C", 1);
    }
    // Runs the program's start-up with |check|; whether it ran.
    bool Run(std::function<void(CWindoidApp&)> check) {
        bool ran = false;
        CWindoidApp app([&](CWindoidApp& a) {
            ran = true;
            check(a);
        });
        EXPECT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(CWindoid::Get(), nullptr) << "the end of the run takes the window down";
        return ran;
    }
    testutil::ScratchDir data_;
};

TEST_F(AppWindoidTest, TheStartUpShowsTheWindowHoldingTheMainView) {
    EXPECT_TRUE(Run([](CWindoidApp& app) {
        CWindoid* window = CWindoid::Get();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(app.WindoidElement(), window);
        EXPECT_EQ(window->Parent(), app.StandardLayer());
        EXPECT_TRUE(window->Visible());
        EXPECT_EQ(window->Positioner(), nullptr);
        EXPECT_TRUE(window->Resizable());
        EXPECT_EQ(window->MinimumSize(), C2iVector(320, 320));
        ASSERT_NE(window->View(), nullptr);
        // The window and its view observe the first document, the view as
        // its main view.
        CModevaDoc* doc = app.CurrentDoc();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(window->Document(), doc);
        EXPECT_EQ(window->View()->Document(), doc);
        EXPECT_EQ(doc->MainView(), static_cast<MMainView*>(window->View()));
        EXPECT_TRUE(app.IsWindoidPlacementFree(window->Location()));
    }));
}

TEST_F(AppWindoidTest, DialogsShowOverTheViewWhileAModalPhaseLasts) {
    EXPECT_TRUE(Run([](CWindoidApp& app) {
        CModevaView* view = CWindoid::Get()->View();
        ASSERT_EQ(view->BlitterDirect(), 1) << "the view draws straight to the screen";
        // Nested phases: the view composes with the layers from the first
        // beginning to the last end.
        app.BeginModality();
        EXPECT_EQ(view->BlitterDirect(), 0);
        app.BeginModality();
        app.EndModality();
        EXPECT_EQ(view->BlitterDirect(), 0);
        app.EndModality();
        EXPECT_EQ(view->BlitterDirect(), 1);
    }));
}

struct sPlaceCase {
    const char* name;
    CiRect r;
    bool free;
};

TEST_F(AppWindoidTest, ThePlacementIsFreeOffThePanelsAndInsideTheLayer) {
    EXPECT_TRUE(Run([](CWindoidApp& app) {
        CElement* layer = app.StandardLayer();
        const CiRect area = layer->Location();
        // Stand-ins for the tool bar and the photograph browser.
        auto* toolBar = new CElement(
            CElemCreate(CiRect(0, 0, 40, 600), 1, 1, 0, "tool bar", nullptr, nullptr));
        auto* browser =
            new CElement(CElemCreate(CiRect(area.bottom - 100, 0, area.bottom, 300), 1, 1,
                                     0, "browser", nullptr, nullptr));
        ASSERT_EQ(layer->AddDescendent(toolBar, 16, 0, nullptr, CExSysCreation()), 0);
        ASSERT_EQ(layer->AddDescendent(browser, 16, 0, nullptr, CExSysCreation()), 0);
        app.SetPlacementPanel(CModevaApp::kPlaceToolBar, toolBar);
        app.SetPlacementPanel(CModevaApp::kPlaceBrowser, browser);
        // The start-up's camera palette is kept out of these cases.
        app.SetPlacementPanel(CModevaApp::kPlaceCameraPalette, nullptr);
        // The bottom panels along the layer's bottom are kept off as well;
        // here only the two stand-ins are.
        ASSERT_NE(app.BottomPanelsElement(), nullptr);
        EXPECT_FALSE(app.IsWindoidPlacementFree(app.BottomPanelsElement()->Location()));
        app.SetPlacementPanel(CModevaApp::kPlaceBottomPanels, nullptr);
        const sPlaceCase cases[] = {
            {"free in the middle", CiRect(100, 400, 500, 900), true},
            {"over the tool bar", CiRect(30, 400, 400, 900), false},
            {"touching the tool bar's bottom", CiRect(40, 400, 400, 900), true},
            {"touching the tool bar's right", CiRect(10, 600, 400, 900), true},
            {"over the browser's corner",
             CiRect(area.bottom - 101, 299, area.bottom - 1, 700), false},
            {"partly left of the layer", CiRect(100, -1, 400, 500), false},
            {"partly above the layer", CiRect(-1, 700, 300, 1000), false},
            {"beyond the layer's right", CiRect(100, 700, 400, area.right + 1), false},
            {"beyond the layer's bottom", CiRect(100, 700, area.bottom + 1, 1000), false},
            {"flush with the right and bottom",
             CiRect(area.bottom - 300, area.right - 320, area.bottom, area.right), true},
        };
        for (const sPlaceCase& c : cases) {
            EXPECT_EQ(app.IsWindoidPlacementFree(c.r), c.free) << c.name;
        }
        // A panel that goes is tested no more.
        app.SetPlacementPanel(CModevaApp::kPlaceToolBar, nullptr);
        EXPECT_TRUE(app.IsWindoidPlacementFree(CiRect(30, 400, 400, 900)));
    }));
}

}  // namespace
