// The render and animation dialogs in the program's interface, without a
// window: made at start-up from the dialog file, connected to the main
// view, the document's scene and the animation panel's settings, and
// disconnected when the interface goes.
#include "app/main/renderdialogsetup.h"
#include "app/view/movieoutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "app/dialogs/animationsettingsdialog.h"
#include "app/dialogs/renderdialogs.h"
#include "app/document/modevadoc.h"
#include "app/main/mainview.h"
#include "app/main/modevaapp.h"
#include "app/panels/animationpanel.h"
#include "app/panels/windoid.h"
#include "platform/talmo/eventqueue.h"
#include "testutil/testutil.h"

namespace {

// An application that runs |look| once the start-up is done, then stops.
class CSetUpApp : public CModevaApp {
  public:
    explicit CSetUpApp(std::function<void(CSetUpApp&)> look)
        : CModevaApp(Parms()), look_(std::move(look)) {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        script = backEnd.get();
        SetBackEnd(std::move(backEnd));
        MakeCanvas(1024, 768);
    }
    static CPlatformParms Parms() {
        CPlatformParms parms;
        return MakePlatformParms(parms, nullptr);
    }
    void RunBegin() override {
        CModevaApp::RunBegin();
        if (err_ == 0) {
            look_(*this);
        }
        Stop();
    }

    CScriptedBackEnd* script = nullptr;

  private:
    std::function<void(CSetUpApp&)> look_;
};

TEST(RenderDialogSetUpTest, TheDialogsReachTheViewTheSceneAndThePanel) {
    // The run's preferences go to a folder of the test's own.
    testutil::ScratchDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const std::filesystem::path folder = std::filesystem::current_path();
    bool looked = false;
    {
        CSetUpApp app([&looked](CSetUpApp& a) {
            looked = true;
            ASSERT_NE(CImageRenderDialog::Instance(), nullptr);
            ASSERT_NE(CAnimationRenderDialog::Instance(), nullptr);
            ASSERT_NE(CAnimationSettingsDialog::Instance(), nullptr);
            MRenderDialogHost* host = RenderDialogHost();
            ASSERT_NE(host, nullptr);
            long width = 0;
            long height = 0;
            ASSERT_TRUE(host->MainViewSize(width, height));
            EXPECT_EQ(width, kMainViewWidth);
            EXPECT_EQ(height, kMainViewHeight);
            ASSERT_NE(a.CurrentDoc(), nullptr);
            EXPECT_EQ(host->Scene(), &a.CurrentDoc()->Scene());
            // Movies as the start-up's movie maker says.
            EXPECT_EQ(host->MovieOutputAvailable(), MovieFilesAvailable());
            const sMovieMakerHooks before =
                SetMovieMakerHooks({[] { return false; }, {}});
            EXPECT_FALSE(host->MovieOutputAvailable());
            SetMovieMakerHooks(before);
            EXPECT_EQ(host->MovieOutputAvailable(), MovieFilesAvailable());
            // The animation panel's settings open the settings dialog.
            const CAnimationPanel::SettingsRunner runner =
                CAnimationPanel::SetSettingsRunner(nullptr);
            EXPECT_EQ(runner, &RunAnimationSettingsDialog);
            CAnimationPanel::SetSettingsRunner(runner);
            // The floating window's size double click runs the image render
            // dialog in its independent mode.
            const sWindoidLinks& links = CWindoid::Links();
            ASSERT_TRUE(links.renderSize);
            a.script->Key(a.script->Now() + 50, kVkReturn, '\r');
            long w = 0;
            long h = 0;
            EXPECT_EQ(links.renderSize(w, h), kDialogOk);
            EXPECT_EQ(CImageRenderDialog::Instance()->Mode(), 2);
            EXPECT_EQ(w, kMainViewWidth);
            EXPECT_EQ(h, kMainViewHeight);
        });
        ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        EXPECT_EQ(app.Run(), 0);
    }
    std::filesystem::current_path(folder);
    EXPECT_TRUE(looked);
    EXPECT_EQ(RenderDialogHost(), nullptr);
    EXPECT_EQ(CImageRenderDialog::Instance(), nullptr);
    EXPECT_EQ(CAnimationPanel::SetSettingsRunner(nullptr), nullptr);
}

}  // namespace
