// The application's side of the floating navigation window: building it at
// interface construction, registering it and its view with the document,
// keeping it off the other panels, and taking it down.
#include "app/main/modevaapp.h"
#include "app/main/renderdialogsetup.h"

#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "app/main/prefsdialogs.h"
#include "app/panels/windoid.h"
#include "app/view/modevaview.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/hocanvas.h"

namespace {

// The window's place among the standard layer's children.
constexpr long kWindoidPriority = 0x5900;
constexpr long kWindoidMinimum = 320;

}  // namespace

void CModevaApp::SetPlacementPanel(ePlacementPanel which, CElement* panel) {
    placementPanels_[which] = panel;
}

bool CModevaApp::IsWindoidPlacementFree(const CiRect& r) const {
    // The browser, the camera palette, the tool bar and the bottom panels,
    // in this order; rectangles that only touch do not overlap.
    for (const CElement* panel : placementPanels_) {
        if (panel != nullptr && r.Overlaps(panel->Location())) {
            return false;
        }
    }
    if (standardLayer_ == nullptr) {
        return true;
    }
    // Both corners inside the layer, its edges included: a window flush
    // with the layer's right or bottom edge still lies in it.
    const CiRect layer = standardLayer_->Location();
    const auto inside = [&layer](long x, long y) {
        return x >= layer.left && x <= layer.right && y >= layer.top && y <= layer.bottom;
    };
    return inside(r.left, r.top) && inside(r.right, r.bottom);
}

CElement* CModevaApp::WindoidElement() const {
    return windoid_;
}

long CModevaApp::CreateWindoid() {
    windoidFile_ = LoadElementResourceFile("|velmos|data", "Windoid.dat");
    if (windoidFile_ == nullptr) {
        return SetErr_(kTalmoNoErr);  // no floating window, and no view
    }
    sWindoidLinks links;
    links.prefs = &prefs_;
    links.placementFree = [this](const CiRect& r) { return IsWindoidPlacementFree(r); };
    links.present = [this] {
        if (CHoCanvas* canvas = HostCanvas()) {
            canvas->Repaint(nullptr);
        }
        PresentInterface();
    };
    links.renderSize = RunViewSizeDialog;
    links.chooseColor = &ChooseSwatchColor;
    // The information dialogs are linked here once the program has them;
    // until then their controls beep.
    CWindoid::SetLinks(std::move(links));

    CWindoid* window = nullptr;
    TALMO_RETURN_IF_ERROR(CWindoid::Create(window, windoidFile_, "$body"));
    const long added =
        standardLayer_->AddDescendent(window, kWindoidPriority, 0, nullptr,
                                      CExSysCreation(SpObjectsEnv(), CDynParms(0, 32)));
    if (added != 0) {
        delete window;
        return SetErr_(added);
    }
    windoid_ = window;
    window->SetPositioner(nullptr, 1);
    CExObject parms{CExObjCreate()};
    TALMO_RETURN_IF_ERROR(window->FinishCreate(parms));
    window->SetResizable(1);
    window->SetMinimumSize(kWindoidMinimum, kWindoidMinimum);
    return SetErr_(kTalmoNoErr);
}

long CModevaApp::AttachWindoid() {
    if (document_ == nullptr || windoid_ == nullptr || windoid_->View() == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TALMO_RETURN_IF_ERROR(document_->AddView(windoid_));
    return document_->AddView(windoid_->View());
}

void CModevaApp::DestroyWindoid() {
    if (windoid_ != nullptr) {
        // The preferences place the window no more.
        sPrefsWindows windows = prefs_.Windows();
        if (windows.navigation == windoid_) {
            windows.navigation = nullptr;
            prefs_.SetWindows(windows);
        }
        if (document_ != nullptr) {
            document_->RemoveView(windoid_->View(), 0);
            document_->RemoveView(windoid_, 0);
        }
        if (standardLayer_ != nullptr) {
            standardLayer_->DestroyDescendent(windoid_, 1, 0);
        } else {
            delete windoid_;
        }
        windoid_ = nullptr;
    }
    CWindoid::SetLinks(sWindoidLinks());
    delete windoidFile_;
    windoidFile_ = nullptr;
}
