// The preferences dialog and the colour chooser in the program.
#include "app/main/prefsdialogs.h"

#include "app/dialogs/colorchooser.h"
#include "app/dialogs/modevadialog.h"
#include "app/interaction/camerapalette.h"
#include "app/main/modevaapp.h"
#include "app/panels/imagebrowser.h"
#include "app/panels/toolbar.h"
#include "app/panels/windoid.h"
#include "app/prefs/preferencesdialog.h"
#include "platform/talmo/platform.h"
#include "talmoui/hocanvas.h"

namespace {

// The floating window, the photograph browser, the navigation controls and
// the tool bar, at the places they had when they were made.
std::vector<sDefaultPlace> DefaultPlaces() {
    // Windows that do not exist at the time of the call are left out, so the list may be empty.
    std::vector<sDefaultPlace> places;
    if (CWindoid* windoid = CWindoid::Get()) {
        places.push_back({windoid, windoid->DefaultLocation()});
    }
    if (CImageBrowser* browser = CImageBrowser::Instance()) {
        places.push_back({browser, browser->DefaultRect()});
    }
    if (CCameraPalette* palette = CCameraPalette::Live()) {
        places.push_back({palette, kCameraPaletteDefaultRect});
    }
    if (CToolBar* toolBar = CToolBar::Instance()) {
        places.push_back({toolBar, toolBar->DefaultRect()});
    }
    return places;
}

// Hides the dialog before it joins the layer, so it is not on show there even briefly. On false
// the layer has not taken the dialog, and the caller must delete it.
bool AttachHidden(CElement* layer, CElement* dialog) {
    dialog->Hide(1);
    return layer->AddDescendent(dialog, 0x3FFFFFFF, 0, nullptr, CExSysCreation()) == 0;
}

}  // namespace

void CreatePreferenceDialogs(CResourceEnv* file, CElement* layer,
                             CPreferencesDialog*& preferences, CColorChooser*& chooser) {
    CModevaApp* app = CModevaApp::Get();
    // An early return leaves both references as they came in, so the caller has to set them to
    // null beforehand.
    if (file == nullptr || layer == nullptr || app == nullptr) {
        return;
    }
    if (CPreferencesDialog::CreateFromRes(preferences, file, "$d5 body") == 0) {
        if (!AttachHidden(layer, preferences)) {
            // The layer does not hold the dialog here, so it is deleted directly.
            delete preferences;
            preferences = nullptr;
        } else {
            preferences->SetPrefs(&app->Prefs());
            // The function is handed over, not its result, so the places are looked up when it is
            // called and windows made after this point are included.
            preferences->SetDefaultPlaces(&DefaultPlaces);
        }
    }
    // The chooser is tried whatever became of the preferences dialog; either can exist without the
    // other.
    if (CColorChooser::CreateFromRes(chooser, file, "$d7 body") == 0) {
        CExObject parms{CExObjCreate()};
        if (!AttachHidden(layer, chooser)) {
            delete chooser;
            chooser = nullptr;
        } else if (chooser->FinishCreate(parms) != 0) {
            // By now the chooser is a child of the layer, so it has to go through the layer; a
            // plain delete would leave the layer with a dangling child.
            layer->DestroyDescendent(chooser, 1, 0);
            chooser = nullptr;
        } else {
            // The presenter keeps the application's pointer, so it must be cleared before the
            // application goes. The canvas is asked for on each call because there may be none;
            // the interface is presented either way.
            CColorChooser::SetPresenter([app] {
                if (CHoCanvas* canvas = app->HostCanvas()) {
                    canvas->Repaint(nullptr);
                }
                app->PresentInterface();
            });
        }
    }
}

void DestroyPreferenceDialogs(CElement* layer, CPreferencesDialog*& preferences,
                              CColorChooser*& chooser) {
    // Cleared first, so nothing can call the presenter while the dialogs are being taken down.
    CColorChooser::SetPresenter({});
    if (layer != nullptr) {
        // The casts give both pointers one type, which the braced list needs.
        for (CElement* dialog :
             {static_cast<CElement*>(preferences), static_cast<CElement*>(chooser)}) {
            if (dialog != nullptr) {
                layer->DestroyDescendent(dialog, 1, 0);
            }
        }
    }
    preferences = nullptr;
    chooser = nullptr;
}

std::uint32_t RunPreferencesDialog() {
    CPreferencesDialog* dialog = CPreferencesDialog::Instance();
    if (dialog == nullptr) {
        TalmoBeep_();
        // The caller sees a missing dialog as a cancelled one and needs no case of its own.
        return kDialogCancel;
    }
    return dialog->Run(0);
}

std::uint32_t ChooseSwatchColor(CImElement* swatch, std::uint32_t& packed) {
    CColorChooser* chooser = CColorChooser::Instance();
    if (chooser == nullptr) {
        TalmoBeep_();
        return kDialogCancel;
    }
    // The swatch has to be set before Run, which returns only with the answer.
    chooser->SetSwatch(swatch);
    const std::uint32_t answer = chooser->Run(0);
    // On any other answer |packed| keeps the value the caller passed in.
    if (answer == kDialogOk) {
        chooser->GetColor(&packed);
    }
    return answer;
}
