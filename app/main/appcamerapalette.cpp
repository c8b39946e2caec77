// The application's side of the camera palette: built from
// "NavigationControls.dat" at interface construction (absent without the
// file), kept off the floating window's places, and taken down again.
#include "app/main/modevaapp.h"

#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "app/interaction/camerapalette.h"
#include "platform/talmo/talmoerror.h"

namespace {

// The palette's place among the standard layer's children.
constexpr long kCameraPalettePriority = 0x5200;

}  // namespace

long CModevaApp::CreateCameraPalette() {
    navigationFile_ = LoadElementResourceFile("|velmos|data", "NavigationControls.dat");
    if (navigationFile_ == nullptr || standardLayer_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TALMO_RETURN_IF_ERROR(
        CCameraPalette::Create(cameraPalette_, *navigationFile_, "$body"));
    const long status = standardLayer_->AddDescendent(
        cameraPalette_, kCameraPalettePriority, 0, nullptr, CExSysCreation());
    if (status != 0) {
        delete cameraPalette_;
        cameraPalette_ = nullptr;
        return SetErr_(status);
    }
    cameraPalette_->SetPositioner(nullptr, 1);
    CExObject parms{CExObjCreate()};
    parms.SetUserData(CExObject::kUserData0,
                      reinterpret_cast<std::intptr_t>(navigationFile_));
    TALMO_RETURN_IF_ERROR(cameraPalette_->FinishCreate(parms));
    SetPlacementPanel(kPlaceCameraPalette, cameraPalette_);
    return SetErr_(kTalmoNoErr);
}

void CModevaApp::DestroyCameraPalette() {
    SetPlacementPanel(kPlaceCameraPalette, nullptr);
    if (cameraPalette_ != nullptr) {
        if (document_ != nullptr) {
            document_->RemoveView(cameraPalette_, 0);
        }
        if (cameraPalette_->Parent() != nullptr) {
            cameraPalette_->Parent()->DestroyDescendent(cameraPalette_, 1, 0);
        } else {
            delete cameraPalette_;
        }
        cameraPalette_ = nullptr;
    }
    delete navigationFile_;
    navigationFile_ = nullptr;
}
