// A test program: the program's application object and window, which once
// started shows the creation panel of BottomPanels.dat along the bottom of
// the standard layer, as the bottom panels will hold it. It prints
// "panel up x y w h" (the panel's place in the window) and "tile up x y"
// (the middle of the cube's tile), then "created kind stacked align
// concentric extra" for every primitive a tile asks for (the document's
// own command is not run, so the tiles can be clicked again). It runs until
// it is quit from its menu.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "app/main/modevaapp.h"
#include "app/panels/creationpanel.h"
#include "app/panels/primitiveselector.h"
#include "platform/talmo/resourceenv.h"
#include "platform/vantrel/control.h"
#include "platform/vantrel/scrolling.h"
#include "platform/vantrel/tipmanager.h"
#include "talmoui/elsystem.h"

namespace {

long PrintCreated(CModevaDoc&, int kind, bool stacked, bool align, bool concentric,
                  std::int32_t extra) {
    std::printf("created %d %d %d %d %d\n", kind, int(stacked), int(align),
                int(concentric), int(extra));
    std::fflush(stdout);
    return 0;
}

class CPanelProbeApp : public CModevaApp {
  public:
    using CModevaApp::CModevaApp;
    ~CPanelProbeApp() override {
        tips_.reset();
        delete file_;
    }

  protected:
    long StartUpHost() override {
        const long status = CModevaApp::StartUpHost();
        if (status == 0) {
            PostToASQ([this] { ShowPanel(); });
        }
        return status;
    }
    void RunEnd() override {
        if (panels_ != nullptr && StandardLayer() != nullptr) {
            StandardLayer()->DestroyDescendent(panels_, 1, 0);
            panels_ = nullptr;
        }
        tips_.reset();
        CModevaApp::RunEnd();
    }

  private:
    void Fail(const char* what) {
        std::printf("panel failed: %s\n", what);
        std::fflush(stdout);
    }

    void ShowPanel() {
        CElement* layer = StandardLayer();
        file_ = LoadElementResourceFile("|velmos|data", "BottomPanels.dat");
        if (layer == nullptr || file_ == nullptr) {
            return Fail("no layer or no BottomPanels.dat");
        }
        if (CPanelContainer::CreateFromRes(panels_, *file_, "$panels") != 0) {
            return Fail("$panels");
        }
        const CiRect area = layer->LocalLocation();
        const CiRect at = panels_->Location();
        panels_->SetLocation(
            CiRect(area.bottom - at.Height(), 0, area.bottom, at.Width()), 0);
        if (layer->AddDescendent(panels_, 0x4F00, 0, nullptr, CExSysCreation()) != 0) {
            delete panels_;
            panels_ = nullptr;
            return Fail("attaching");
        }
        CCreationPanel* panel = nullptr;
        if (panels_->FindByPathName("$creation panel", panel) != 0) {
            return Fail("$creation panel");
        }
        tips_ = std::make_unique<CTipManager>(layer);
        CExObject parms{CExObjCreate()};
        parms.SetUserData(CExObject::kUserData0, reinterpret_cast<std::intptr_t>(file_));
        parms.SetUserData(CExObject::kUserData1,
                          reinterpret_cast<std::intptr_t>(tips_.get()));
        if (panel->FinishCreate(parms) != 0) {
            return Fail("finishing");
        }
        CCreationPanel::SetCreateProc(PrintCreated);
        const CiRect shown = panel->LocalToTalmoDesktop(panel->LocalLocation());
        std::printf("panel up %ld %ld %ld %ld\n", shown.left, shown.top, shown.Width(),
                    shown.Height());
        CElSystem* tiles = panel->PrimitivesArea()->Descendency();
        CElement* tile = nullptr;
        if (tiles != nullptr && tiles->Element(0, tile) == 0) {
            auto* selector = dynamic_cast<CPrimitiveSelector*>(tile);
            CControl* icon = selector != nullptr ? selector->IconControl() : nullptr;
            if (icon != nullptr) {
                const CiRect r = icon->LocalToTalmoDesktop(icon->LocalLocation());
                std::printf("tile up %ld %ld\n", r.left + r.Width() / 2,
                            r.top + r.Height() / 2);
            }
        }
        std::fflush(stdout);
    }

    CResourceEnv* file_ = nullptr;
    CPanelContainer* panels_ = nullptr;
    std::unique_ptr<CTipManager> tips_;
};

}  // namespace

int main() {
    TalmoSysInitialize_(0, 0, 0);
    {
        CPlatformParms parms;
        CPanelProbeApp app(MakePlatformParms(parms, nullptr));
        if (app.OpenResourceFile("|modeva.dat") != 0) {
            std::printf("no resources\n");
            return 1;
        }
        app.Run();
    }
    TalmoSysTerminate_(0);
    return 0;
}
