// The key-frame thumbnail: its records, its rendering and its fitted camera.
#include "app/panels/keyframethumbnail.h"

#include <new>

#include "app/document/modevadoc.h"
#include "app/view/modevaview.h"
#include "drawing/scenedraw/renderscene3d.h"
#include "model/box2d.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/image.h"
#include "platform/talmo/shellhost.h"
#include "render/drask3drenderer.h"
#include "render/pixelbufferinfo.h"
#include "talmoui/talmoui.h"

// Draws the current document's scene into the control's own image with a software renderer. Render
// prepares the image, has RenderScene draw through a camera that FitCamera sizes to the control,
// then blends the optional frame on top and asks for a redraw. The other state is the id of a
// posted destruction, which the destructor uses to cancel that entry. Initialize and Terminate add
// and remove the class's entry in the element registry.
const char kCKeyFrameThumbnailResType[] = "keyf";

namespace {

CModevaDoc* ThumbnailDocument() {
    // A host without a document, or with one of another type, also gives null, and RenderScene
    // then draws nothing.
    MShellHost* host = MShellHost::Of(CAppl::appl_);
    return host != nullptr ? dynamic_cast<CModevaDoc*>(host->CurrentDocument()) : nullptr;
}

}  // namespace

CKeyFrameThumbnail::CKeyFrameThumbnail(const CElemCreate& creation)
    : CControl(creation) {}

CKeyFrameThumbnail::~CKeyFrameThumbnail() {
    if (pending_ != 0 && CAppl::appl_ != nullptr) {
        CAppl::appl_->WithdrawFromASQ(pending_);
    }
}

long CKeyFrameThumbnail::Identity() const {
    return FourCC_("keyf");
}

VANTREL_RECORD_CLASS_DEFINE(CKeyFrameThumbnail, kCKeyFrameThumbnailResType)

long CKeyFrameThumbnail::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    return CControl::SetupFromRes(env, id, name);
}

unsigned char CKeyFrameThumbnail::Initialize() {
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCKeyFrameThumbnailResType),
        &CKeyFrameThumbnail::RegistryP);
}

unsigned char CKeyFrameThumbnail::Terminate() {
    return CTalmoUI::ercf->RemoveFromERCF(
        reinterpret_cast<std::intptr_t>(kCKeyFrameThumbnailResType));
}

long CKeyFrameThumbnail::FinishCreate(CExObject&) {
    return 0;
}

long CKeyFrameThumbnail::Render(const TWorldCamera* camera, CImage* frame) {
    // With a null camera the scene is drawn through a default-constructed one.
    TWorldCamera copy;
    if (camera != nullptr) {
        copy = *camera;
    }
    CImage* image = Image();
    if (image == nullptr) {
        if (CAppl::appl_ == nullptr) {
            return SetErr_(kTalmoNoErr);
        }
        const CiRect& at = Location();
        auto* made = new CImage(
            CImCreation(CAppl::appl_->SpoolSys(), at.Width(), at.Height()), CImParms());
        if (made == nullptr) {
            return SetErr_(kTalmoNoErr);
        }
        // An image that is not valid or that the control does not accept is still this function's
        // to delete.
        if (!made->IsValid() || SetImage(made, 0, 1, 1, 1, 1) != 0) {
            delete made;
            return SetErr_(kTalmoNoErr);
        }
        image = made;
    } else {
        TALMO_RETURN_IF_ERROR(image->SetIVs(CImVector(0u)));
    }

    auto* renderer = new (std::nothrow) TDrask3DRenderer();
    if (renderer == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    // Hold comes before Pixels is read and is paired with the Release below, after the last use of
    // the pixels.
    if (image->Hold() == 0) {
        delete renderer;
        return SetErr_(kTalmoMemory);
    }
    TPixelBufferInfo info;
    FillPixelBufferInfo(info, reinterpret_cast<std::uint8_t*>(image->Pixels()),
                        image->Width(), image->Height(), true);
    renderer->SetOutputBitmap(&info);
    renderer->CreateDepthBuffer();
    renderer->Clear(nullptr);
    // If the output cannot be locked only the scene is skipped; the blend, the Release and the
    // redraw still follow.
    if (renderer->LockOutput()) {
        RenderScene(*renderer, copy);
        renderer->UnlockOutput();
    }
    delete renderer;

    long status = 0;
    if (frame != nullptr) {
        // Height comes before width here: a frame 120 wide and 80 high gets {0, 0, 80, 120}. The
        // caller's frame keeps this active area afterwards.
        frame->SetActiveArea(CiRect{0, 0, frame->Height(), frame->Width()});
        image->SetActiveArea(CiRect{0, 0, image->Height(), image->Width()});
        status = image->BlendIVs(*frame);
    }
    image->Release(1, 0);
    // The redraw is requested even when the blend failed; its error is returned afterwards.
    ImChanged(1, 1, 1);
    Invalidated(1);
    return SetErr_(status);
}

void CKeyFrameThumbnail::RenderScene(TDrask3DRenderer& renderer,
                                     const TWorldCamera& camera) {
    CModevaDoc* doc = ThumbnailDocument();
    if (doc == nullptr) {
        return;
    }
    TWorldCamera fitted;
    FitCamera(camera, fitted);
    RenderScene3D(renderer, doc->Scene(), fitted, false);
}

void CKeyFrameThumbnail::FitCamera(const TWorldCamera& camera,
                                   TWorldCamera& fitted) const {
    fitted = camera;
    const CiRect& at = Location();
    // The box starts at 0, 0 because drawing is relative to the image, not the panel: a location
    // from left 40 to right 160 and top 10 to bottom 90 gives 0, 0, 120, 80.
    fitted.SetScreenFromBox(TBox2D(0.0, 0.0, static_cast<double>(at.Width()),
                                   static_cast<double>(at.Height())));
}
