// The preferences dialog and the colour chooser in the program's start-up
// without a window: both made hidden in the modal layer; the preferences
// command's reset puts the floating window, the photograph browser and the
// tool bar back where they were made; the chooser over a swatch of the
// floating window ends its modal phase with the menu bar shown; both are
// taken down at the end of the run.
#include "app/main/prefsdialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/dialogs/colorchooser.h"
#include "app/dialogs/modevadialog.h"
#include "app/main/modevaapp.h"
#include "app/panels/imagebrowser.h"
#include "app/panels/toolbar.h"
#include "app/panels/windoid.h"
#include "app/prefs/preferencesdialog.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/menumodel.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/imelement.h"
#include "testutil/testutil.h"

namespace {

// Moves |window| by (40, 30).
void Shift(CElement& window) {
    CiRect r = window.Location();
    r.left += 40;
    r.right += 40;
    r.top += 30;
    r.bottom += 30;
    window.SetLocation(r, 1);
}

// The program on the scripted back end: once started it runs the checks
// and stops.
class CPrefsProbeApp : public CModevaApp {
  public:
    CPrefsProbeApp() : CModevaApp(Parms()) {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        script = backEnd.get();
        SetBackEnd(std::move(backEnd));
        MakeCanvas(1024, 768);
    }
    static CPlatformParms Parms() {
        CPlatformParms parms;
        return MakePlatformParms(parms, nullptr);
    }
    void Click(std::uint32_t ms, CElement& element) {
        const CiRect r = element.LocalToTalmoDesktop(element.LocalLocation());
        script->Click(script->Now() + ms, int(r.left + r.Width() / 2),
                      int(r.top + r.Height() / 2), 10);
    }
    void RunBegin() override {
        CModevaApp::RunBegin();
        Checks();
        Stop();
    }
    void Checks() {
        CPreferencesDialog* preferences = CPreferencesDialog::Instance();
        CColorChooser* chooser = CColorChooser::Instance();
        made = preferences != nullptr && chooser != nullptr &&
               preferences->Parent() == ModalLayer() &&
               chooser->Parent() == ModalLayer() && !preferences->Visible() &&
               !chooser->Visible();
        CWindoid* windoid = CWindoid::Get();
        CImageBrowser* browser = CImageBrowser::Instance();
        CToolBar* toolBar = CToolBar::Instance();
        if (!made || windoid == nullptr || browser == nullptr || toolBar == nullptr) {
            return;
        }
        // Reset, then OK.
        Shift(*windoid);
        Shift(*browser);
        Shift(*toolBar);
        Prefs().SetOutlineColor(0x123456, false);
        ASSERT_EQ(preferences->SetupOnce(), 0);
        // Where the run will show it.
        preferences->CenterOnScreen(0);
        // A dialog still up after the clicks is stopped.
        Loop()->SetTimer(&guard_, 1, 3000, [this, preferences](long) {
            Loop()->KillAllTimers(&guard_);
            preferences->Stop(0xDEAD);
        });
        Click(100, *preferences->ResetButton());
        Click(300, *preferences->Button(0));
        std::uint32_t answer = 0;
        Commands().RunPreferencesDialog(&answer);
        Loop()->KillAllTimers(&guard_);
        okAnswered = answer == kDialogOk;
        placesBack = windoid->Location() == windoid->DefaultLocation() &&
                     browser->Location() == browser->DefaultRect() &&
                     toolBar->Location() == toolBar->DefaultRect();
        outlineDefault =
            CModevaPrefs::OutlineColor() == CModevaPrefs::DefaultOutlineColor();

        // The floating window's outline swatch opens the chooser; Escape.
        script->Key(script->Now() + 300, kVkEscape, 0);
        std::uint32_t packed = 0x123456;
        Loop()->SetTimer(&guard_, 1, 3000, [this, chooser](long) {
            Loop()->KillAllTimers(&guard_);
            chooser->Stop(0xDEAD);
        });
        const std::uint32_t chosen = ChooseSwatchColor(windoid->Disk(1), packed);
        Loop()->KillAllTimers(&guard_);
        cancelled = chosen == kDialogCancel && packed == 0x123456;
        modalityEnded = Modality() == 0 && !MenuBar()->Hidden() && !chooser->Visible();
    }

    CScriptedBackEnd* script = nullptr;
    bool made = false;
    bool okAnswered = false;
    bool placesBack = false;
    bool outlineDefault = false;
    bool cancelled = false;
    bool modalityEnded = false;

  private:
    int guard_ = 0;
};

TEST(PreferenceDialogsInTheProgram, MadeLinkedAndTakenDown) {
    testutil::ScratchDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    {
        CPrefsProbeApp app;
        ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        EXPECT_EQ(app.Run(), 0);
        EXPECT_TRUE(app.made);
        EXPECT_TRUE(app.okAnswered);
        EXPECT_TRUE(app.placesBack);
        EXPECT_TRUE(app.outlineDefault);
        EXPECT_TRUE(app.cancelled);
        EXPECT_TRUE(app.modalityEnded);
        EXPECT_EQ(CPreferencesDialog::Instance(), nullptr);
        EXPECT_EQ(CColorChooser::Instance(), nullptr);
    }
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
