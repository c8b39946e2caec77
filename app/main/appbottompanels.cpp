// The application's side of the bottom panels: building them from
// "BottomPanels.dat" at interface construction with their status bar, the
// host that animation playback runs in, registering the two observers
// with the document, and taking them down.
#include "app/main/modevaapp.h"

#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "app/panels/animationpanel.h"
#include "app/panels/bottompanels.h"
#include "app/panels/modevaprogress.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/hocanvas.h"
#include "talmoui/hoelement.h"
#include "talmoui/imelement.h"
#include "talmoui/txelement.h"

namespace {

// The bottom panels' place among the standard layer's children.
constexpr long kBottomPanelsPriority = 0x4F00;
// The width of the status bar's image that shows, at the layer's right.
constexpr long kStatusImageWidth = 646;

// Playback in the program: the application's heartbeat, the window shown
// after every frame, the host canvas's element and the standard layer.
class CProgramPlaybackHost : public MPlaybackHost {
  public:
    void Heartbeat() override {
        if (CModevaApp* app = CModevaApp::Get()) {
            app->Heartbeat(true, false, false);
        }
    }
    void Present() override {
        if (CModevaApp* app = CModevaApp::Get()) {
            app->PresentInterface();
        }
    }
    CElement* KeyElement() override {
        CModevaApp* app = CModevaApp::Get();
        CHoCanvas* canvas = app != nullptr ? app->HostCanvas() : nullptr;
        return canvas != nullptr ? canvas->HoElement() : nullptr;
    }
    CElement* StandardLayer() override {
        CModevaApp* app = CModevaApp::Get();
        return app != nullptr ? app->StandardLayer() : nullptr;
    }
};

CProgramPlaybackHost& ProgramPlaybackHost() {
    static CProgramPlaybackHost host;
    return host;
}

}  // namespace

long CModevaApp::CreateBottomPanels() {
    bottomPanelsFile_ = LoadElementResourceFile("|velmos|data", "BottomPanels.dat");
    if (bottomPanelsFile_ == nullptr) {
        return SetErr_(kTalmoNoErr);  // no bottom panels, no status line
    }
    CBottomPanels* panels = nullptr;
    TALMO_RETURN_IF_ERROR(CBottomPanels::Create(panels, *bottomPanelsFile_, "$body"));
    const long added =
        standardLayer_->AddDescendent(panels, kBottomPanelsPriority, 0, nullptr,
                                      CExSysCreation(SpObjectsEnv(), CDynParms(0, 32)));
    if (added != 0) {
        delete panels;
        return SetErr_(added);
    }
    bottomPanels_ = panels;
    CExObject parms{CExObjCreate()};
    parms.SetUserData(CExObject::kUserData0,
                      reinterpret_cast<std::intptr_t>(bottomPanelsFile_));
    TALMO_RETURN_IF_ERROR(panels->FinishCreate(parms));

    CElement* animation = nullptr;
    CElement* bar = nullptr;
    CElement* info = nullptr;
    if (panels->FindByPathName("$panels|$animation panel", animation) != 0 ||
        animation == nullptr || panels->FindByPathName("$status bar", bar) != 0 ||
        bar == nullptr || bar->FindByPathName("$status info", info) != 0 ||
        info == nullptr) {
        return SetErr_(kTalmoNothingFound);
    }
    animationPanel_ = animation;
    statusBar_ = bar;
    statusInfo_ = info;
    if (auto* image = dynamic_cast<CImElement*>(bar)) {
        image->SetImLogicalOrigin(
            C2iVector(standardLayer_->Location().Width() - kStatusImageWidth, 0), 1);
    }
    SetPlacementPanel(kPlaceBottomPanels, bottomPanels_);
    SetPlaybackHost(&ProgramPlaybackHost());
    return SetErr_(kTalmoNoErr);
}

CElement* CModevaApp::BottomPanelsElement() const {
    return bottomPanels_;
}

CTxElement* CModevaApp::StatusText() const {
    return dynamic_cast<CTxElement*>(statusInfo_);
}

std::vector<CElement*> CModevaApp::HoverPanels() const {
    std::vector<CElement*> panels;
    for (CElement* panel :
         {placementPanels_[kPlaceToolBar], placementPanels_[kPlaceBottomPanels],
          placementPanels_[kPlaceCameraPalette], placementPanels_[kPlaceBrowser],
          statusBar_}) {
        if (panel != nullptr) {
            panels.push_back(panel);
        }
    }
    return panels;
}

long CModevaApp::AttachBottomPanels() {
    if (document_ == nullptr || bottomPanels_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TALMO_RETURN_IF_ERROR(document_->AddView(bottomPanels_));
    if (CAnimationPanel* animation = bottomPanels_->AnimationPanel()) {
        return document_->AddView(animation);
    }
    return SetErr_(kTalmoNoErr);
}

void CModevaApp::DestroyBottomPanels() {
    SetPlaybackHost(nullptr);
    SetPlacementPanel(kPlaceBottomPanels, nullptr);
    if (bottomPanels_ != nullptr) {
        // The floating window goes first: its elements show no more tips.
        bottomPanels_->ForgetFloatingWindow();
        if (document_ != nullptr) {
            if (CAnimationPanel* animation = bottomPanels_->AnimationPanel()) {
                document_->RemoveView(animation, 0);
            }
            document_->RemoveView(bottomPanels_, 0);
        }
        // The progress bar lies in the bottom panels and goes with them.
        if (progressBar_ != nullptr && progressBar_->Parent() == bottomPanels_) {
            bottomPanels_->DestroyDescendent(progressBar_, 1, 0);
            progressBar_ = nullptr;
        }
        if (standardLayer_ != nullptr) {
            standardLayer_->DestroyDescendent(bottomPanels_, 1, 0);
        } else {
            delete bottomPanels_;
        }
        bottomPanels_ = nullptr;
    }
    animationPanel_ = nullptr;
    statusBar_ = nullptr;
    statusInfo_ = nullptr;
    delete bottomPanelsFile_;
    bottomPanelsFile_ = nullptr;
}
