/*
 * Renders the editing view's frames into the control's own image, either through a software 3D
 * renderer or as a photograph with 2D outlines over it. Document hints, size changes and redraws
 * lead to RenderView, which picks the path from the scene's edit lock, creates that path's
 * renderer when needed and deletes the other. Both paths write straight into the image's pixels,
 * so EnsureViewImage must have run first in the frame: it takes the hold that the destructor gives
 * back. The photograph cache links frames, since what DrawPhotographBackdrop stores in one frame
 * can be blitted again by BlitCachedPhotograph in a later one. Solver, interactor and snap state
 * are owned here and replaced as hints change the tool or the document.
 */
#include "app/view/modevaview.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/document/shellutil.h"
#include "app/interaction/interactor.h"
#include "app/prefs/modevaprefs.h"
#include "drawing/pixels.h"
#include "drawing/scenedraw/overlay2d.h"
#include "drawing/scenedraw/renderscene3d.h"
#include "drawing/snapstate/snapstate.h"
#include "model/box3d.h"
#include "model/exceptions.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/image.h"
#include "platform/talmo/platform.h"
#include "render/drask3drenderer.h"
#include "render/drasktask.h"
#include "render/pixelbufferinfo.h"
#include "render/renderer2d.h"
#include "scene/camera/worldcamera.h"
#include "scene/solver.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// The view's answers beside the framework's.
constexpr long kViewWrongDocument = 1;  // the document is of another class
// Returned when the control reports itself invalid right after construction, before any resource
// is read.
constexpr long kViewNotValid = 13;      // the control's set-up failed
constexpr long kViewNullArgument = 16;

// The 3D renderer's background components stay below 1.0.
constexpr float kBackgroundLimit = 1.0f - 1.0f / 256.0f;
// How close the world camera must sit to the photograph's for the
// photograph to show behind the model.
constexpr double kSameCamera = 1e-5;

// Null while there is no application object; NewImage then answers null as well, and its callers
// report a memory error.
CSpoolSys* ApplicationSpool() {
    return CAppl::appl_ != nullptr ? CAppl::appl_->SpoolSys() : nullptr;
}

// Answers an image that passed IsValid, or null. An image that was allocated but failed its set-up
// is deleted here, so callers have a single failure to test and nothing to free.
CImage* NewImage(long width, long height) {
    CSpoolSys* spool = ApplicationSpool();
    if (spool == nullptr) {
        return nullptr;
    }
    auto* image = new CImage(CImCreation(spool, width, height), CImParms());
    if (image != nullptr && !image->IsValid()) {
        delete image;
        image = nullptr;
    }
    return image;
}

// The guard before coordinates are cast to integers: converting a NaN or an infinity to long is
// undefined behaviour in C++.
bool Finite(const TVector2D& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

// Both branches describe the same layout of tightly packed 4-byte pixels: a width of 640 gives
// 2560 bytes per row. A negative height is taken by its size, so -480 is described as 480 rows;
// the width gets no such treatment and must not be negative.
void FillPixelBufferInfo(TPixelBufferInfo& info, std::uint8_t* base, long width,
                         long height, bool fieldByField) {
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height < 0 ? -height : height);
    if (!fieldByField) {
        info.Setup(base, w * 4, w, static_cast<std::int32_t>(h), 32, 32, 4, 1,
                   kDraskFormatView32);
        return;
    }
    info.base = base;
    info.rowBytes = w * 4;
    info.width = w;
    info.height = h;
    info.bitsPerPixel = 32;
    info.depthBits = 32;
    info.bytesPerPixel = 4;
    info.topDown = 1;
    info.formatCode = kDraskFormatView32;
    info.valid = 1;
    // Comes last, after the fields it derives from have been filled in.
    info.UpdateDerived();
}

// This must follow the view's size: DrawPhotographBackdrop reads the size back from the camera as
// twice its screen offset, not from the control.
void SetWorldCameraScreen(TWorldScene* scene, long width, long height) {
    scene->GetWorldCamera().SetScreenFromBox(
        TBox2D(0.0, 0.0, static_cast<double>(width), static_cast<double>(height)));
}

// Works on whole pixels in place. With a source byte of 200 and a destination byte of 100 the
// result is (600 + 100) / 4 = 175. The largest sum is 3 * 255 + 255 = 1020, which gives 255, so no
// channel can spill into its neighbour. Images of different sizes are left unblended.
void BlendThreeQuarters(CImage* destination, CImage* source) {
    destination->SetActiveArea(destination->TotalArea());
    source->SetActiveArea(source->TotalArea());
    if (destination->Width() != source->Width() ||
        destination->Height() != source->Height()) {
        return;
    }
    if (destination->Hold() == 0) {
        return;
    }
    // The destination is already held at this point, so its hold has to be given back before
    // leaving.
    if (source->Hold() == 0) {
        destination->Release(0, 0);
        return;
    }
    std::uint32_t* d = destination->Pixels();
    const std::uint32_t* s = source->Pixels();
    // One running index serves both images, which relies on equal sizes and on rows that follow
    // each other without padding.
    const std::size_t count = static_cast<std::size_t>(source->Width()) *
                              static_cast<std::size_t>(source->Height());
    for (std::size_t i = 0; i < count; ++i) {
        // The destination keeps its own top byte; the loop below covers only the three colour
        // bytes at shifts 0, 8 and 16.
        std::uint32_t out = d[i] & 0xFF000000u;
        for (unsigned shift = 0; shift < 24; shift += 8) {
            const std::uint32_t dc = (d[i] >> shift) & 0xFF;
            const std::uint32_t sc = (s[i] >> shift) & 0xFF;
            out |= ((3 * sc + dc) / 4) << shift;
        }
        d[i] = out;
    }
    source->Release(0, 0);
    destination->Release(1, 0);
}

// ---- construction and destruction ------------------------------------------

CModevaView::CModevaView(const CElemCreate& creation, CTalmoDocument* document)
    : CTalmoView(document), CControl(creation), snap_(new TSnapState) {}

// The order matters: the solver and interactor go while the snap state still exists, because the
// edit interactor was given a pointer to it, and both renderers go before the engine layer under
// them is shut down. The view image comes last, and its release answers the hold taken in
// EnsureViewImage.
CModevaView::~CModevaView() {
    // A view going while its zoom band hid the pointer gives it back.
    ShowOwnPointer();
    DeleteSolver();
    SetInteractor(nullptr);
    KillAllTimers();
    delete snap_;
    snap_ = nullptr;
    delete renderer2D_;
    renderer2D_ = nullptr;
    delete renderer3D_;
    renderer3D_ = nullptr;
    ReleaseBlendImage();
    // Shutdown is paired with a startup that succeeded; a view whose FinishCreate never ran, or
    // whose startup failed, leaves the engine alone.
    if (engineStarted_) {
        DraskShutdown();
    }
    if (CImage* image = Image()) {
        image->Release(1, 1);
        image->Purge();
        SetImage(nullptr, 0, 1, 1, 1, 1);
    }
}

namespace {

// Both forms of CreateFromRes: |key| is the record's name or id.
template <class Key>
long CreateViewFromRes(CModevaView*& out, CResourceEnv* env, Key key) {
    // Cleared before the first check, so every early return leaves the caller with null; the
    // pointer is set only once the set-up has succeeded.
    out = nullptr;
    if (env == nullptr) {
        return SetErr_(kViewNullArgument);
    }
    // The view starts without a document. RenderView treats that as nothing to draw, not as an
    // error, so such a view can be set up and redrawn before a document is attached.
    auto* view = new CModevaView(CElemCreate(), nullptr);
    if (view == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!view->IsValid()) {
        delete view;
        return SetErr_(kViewNotValid);
    }
    const long err = view->SetupFromRes_(*env, key);
    if (err != 0) {
        delete view;
        return SetErr_(err);
    }
    out = view;
    return SetErr_(kTalmoNoErr);
}

}  // namespace

long CModevaView::CreateFromRes(CModevaView*& out, CResourceEnv* env, const char* name) {
    return CreateViewFromRes(out, env, name);
}

long CModevaView::CreateFromRes(CModevaView*& out, CResourceEnv* env, long id) {
    return CreateViewFromRes(out, env, id);
}

long CModevaView::FinishCreate(CExObject& parms) {
    (void)parms;
    // The flag keeps a second call from starting the engine again. A failed startup does not stop
    // the creation; it only leaves the flag false, so the destructor skips the shutdown.
    if (!engineStarted_) {
        engineStarted_ = DraskStartup(nullptr, false);
    }
    SetImUseAlpha(0, 1);
    TALMO_RETURN_IF_ERROR(SetDirectBlit(1));
    TALMO_RETURN_IF_ERROR(Update(kHintRefresh, 0, 0, 0, 0));
    SetDisplayTipOnOver(1);
    return SetErr_(kTalmoNoErr);
}

// ---- small operations --------------------------------------------------------

CModevaDoc* CModevaView::ModevaDocument() const {
    // Null both without a document and for a document of another class. RenderView tests
    // Document() first to tell the two apart.
    return dynamic_cast<CModevaDoc*>(Document());
}

// The old interactor is deleted before the new one is stored, so the interactor already held must
// not be passed in again. Passing null deletes the current one and leaves the active flag at 0.
TInteractor* CModevaView::SetInteractor(TInteractor* next) {
    if (interactor_ != nullptr) {
        interactorActive_ = 0;
        delete interactor_;
    }
    interactor_ = next;
    if (next != nullptr) {
        interactorActive_ = 1;
    }
    return next;
}

void CModevaView::SetSolver(TSolver* solver) {
    // Handing in the solver already held must do nothing; without this test it would be deleted
    // and then kept as a dangling pointer.
    if (solver != solver_) {
        delete solver_;
        solver_ = solver;
    }
}

void CModevaView::DeleteSolver() {
    delete solver_;
    solver_ = nullptr;
}

void CModevaView::DeleteSolverIfIdle() {
    if (solver_ != nullptr && interactorActive_ == 0) {
        DeleteSolver();
    }
}

void CModevaView::ResetInteraction() {
    delete interactor_;
    interactor_ = nullptr;
    snap_->Clear();
    DeleteSolver();
}

bool CModevaView::SetSoloMode(unsigned char on) {
    snap_->SetSolo(on != 0);
    return on != 0;
}

long CModevaView::SetDirectBlit(unsigned char on) {
    TALMO_RETURN_IF_ERROR(SetBlitterDirect(on, 1));
    if (CElement* parent = Parent()) {
        parent->Invalidated(1);
    }
    return SetErr_(kTalmoNoErr);
}

// The view image and the blend image stay; only the renderers and the cached photograph go.
void CModevaView::ReleaseRendering() {
    delete renderer3D_;
    renderer3D_ = nullptr;
    delete renderer2D_;
    renderer2D_ = nullptr;
    cache_.Flush();
}

// Reads the view image rather than the renderer's output, so a blended frame is copied with its
// photograph. The 3D renderer serves as the sign that the last frame was a 3D one, as an edit
// frame deletes it.
TPixels* CModevaView::CreateRenderPixels(long width, long height) {
    CImage* image = Image();
    if (renderer3D_ == nullptr || image == nullptr) {
        return nullptr;
    }
    // Each side falls back on its own, without keeping proportions: 0 x 300 asked of a 640 x 480
    // view gives 640 x 300.
    const long w = width > 0 ? width : image->Width();
    const long h = height > 0 ? height : image->Height();
    TPixels* pixels = nullptr;
    // Both kinds of allocation failure become a null result, so neither exception reaches the
    // caller.
    try {
        pixels = new TPixels(static_cast<int>(w), static_cast<int>(h));
    } catch (const TMemoryException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    bool owned = false;
    CImage* target = pixels->GetImage(owned);
    image->SetActiveArea(image->TotalArea());
    if (target == nullptr || target->Resample(*image, 1) != 0) {
        delete pixels;
        return nullptr;
    }
    return pixels;
}

// ---- control part ------------------------------------------------------------

long CModevaView::SetLocation(const CiRect& r, unsigned char redraw) {
    // The old size has to be read before the base class moves the control. Comparing it afterwards
    // lets a pure move, or a resize while hidden, go by without a render.
    const long oldWidth = Location().Width();
    const long oldHeight = Location().Height();
    TALMO_RETURN_IF_ERROR(CControl::SetLocation(r, redraw));
    if (Visible() != 0 &&
        (Location().Width() != oldWidth || Location().Height() != oldHeight)) {
        return RenderView(redraw);
    }
    return SetErr_(kTalmoNoErr);
}

long CModevaView::Redraw() {
    return RenderView(1);
}

// ---- update hints ------------------------------------------------------------

long CModevaView::Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                         std::intptr_t d) {
    (void)b;
    (void)c;
    (void)d;
    switch (hint) {
        case kHintDocumentClosing:
            // The interactor was built on the document's scene, so it is deleted before the
            // document is let go. Later calls of RenderView then find no document and return 0.
            ResetInteraction();
            SetDocument(nullptr);
            return SetErr_(kTalmoNoErr);
        case kHintGeometryChanged:
            return RenderView(1);
        case kHintTexturesChanged:
            InvalidateRect();
            return SetErr_(kTalmoNoErr);
        case kHintSceneMode:
            // A nonzero value only renders. Zero takes the longer way through DefaultHint, which
            // also drops the solver and may bring the scene back to edit mode.
            if (a != 0) {
                return RenderView(1);
            }
            return DefaultHint();
        case kHintInteractionMode:
            return InteractionModeHint(a);
        case kHintPrefsChanged2:
            // The solo flag is copied into the snap state before rendering, because RenderModel
            // reads it from there. Without preferences solo mode is off.
            SetSoloMode(prefs_ != nullptr && prefs_->SoloMode() ? 1 : 0);
            return RenderView(1);
        case kHintPlacingPrimitive:
            DeleteSolver();
            return SetErr_(kTalmoNoErr);
        case kHintProgressCreated:
        case kHintModalBegan:
            // Direct blitting is off while a progress or modal window is up; the matching end
            // hints below turn it on again.
            return SetDirectBlit(0);
        case kHintProgressDestroyed:
        case kHintModalEnded:
            return SetDirectBlit(1);
        default:
            return DefaultHint();
    }
}

// Only the low byte of the argument counts: 0x100 goes on like 0, while 0x101 returns at once with
// solver and interactor untouched.
long CModevaView::InteractionModeHint(std::intptr_t a) {
    if ((a & 0xFF) != 0) {
        return SetErr_(kTalmoNoErr);
    }
    DeleteSolver();
    // This asks for the application's document, whereas RenderView draws the document the view
    // itself is attached to.
    CModevaDoc* doc = dynamic_cast<CModevaDoc*>(ApplicationDocument());
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    const std::int32_t mode = doc->GetInteractionMode();
    // In these modes no edit interactor is installed, and the interactor already held stays as it
    // is. The solver is gone by now in either case.
    if (mode == kToolZoom || mode == kToolPan || mode == kToolEditTexture ||
        doc->InNavigationMode()) {
        return SetErr_(kTalmoNoErr);
    }
    // The nothrow form makes the null test below meaningful; plain new would throw instead. The
    // interactor borrows the scene and the snap state, so both must outlive it.
    auto* interactor = new (std::nothrow) TEditInteractor(&doc->Scene(), snap_);
    if (interactor == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    SetInteractor(interactor);
    int x = 0;
    int y = 0;
    CPlatform::PointerLoc(&x, &y);
    const C2iVector local = TalmoDesktopToLocal(C2iVector{x, y});
    // The new interactor is told the present pointer position at once, in the view's coordinates,
    // instead of waiting for the next mouse event. SetInteractor owns it by now, but the local
    // pointer is still good.
    interactor->PointerUp(
        TVector2D(static_cast<double>(local.x), static_cast<double>(local.y)));
    return SetErr_(kTalmoNoErr);
}

long CModevaView::DefaultHint() {
    DeleteSolver();
    CModevaDoc* doc = dynamic_cast<CModevaDoc*>(ApplicationDocument());
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TWorldScene& scene = doc->Scene();
    TWorldImage* photo = scene.GetCurrentImage();
    // A current photograph without pins is matched to the world camera before the scene leaves
    // navigation mode. If the mode change fails, its error is returned and no frame is rendered.
    if (doc->InNavigationMode() && photo != nullptr && scene.CountImagePins(photo) == 0) {
        photo->GetCamera().MatchCamera(scene.GetWorldCamera(), true);
        TALMO_RETURN_IF_ERROR(doc->SetSceneMode(kEditMode, false, false));
    }
    return RenderView(1);
}

// ---- frames ------------------------------------------------------------------

void CModevaView::BackgroundFloats(float rgb[3], bool limit) const {
    const std::uint32_t packed = prefs_ != nullptr
                                     ? prefs_->BackgroundColor()
                                     : CModevaPrefs::DefaultBackgroundColor();
    for (int i = 0; i < 3; ++i) {
        // The shifts run 16, 8, 0, so 0x336699 is split into 0x33, 0x66 and 0x99, and 0x33 = 51
        // becomes 0.2.
        const std::uint32_t byte = (packed >> (16 - 8 * i)) & 0xFF;
        float v = static_cast<float>(byte) * (1.0f / 255.0f);
        if (limit) {
            // The limit is 0.99609375, so of all byte values only 255 is lowered; 254 gives about
            // 0.99608 and passes unchanged.
            v = std::min(v, kBackgroundLimit);
        }
        rgb[i] = v;
    }
}

// An image of the right size is kept and one of another size is resized in place. A new image is
// created only for a control that has none.
long CModevaView::EnsureViewImage(long width, long height) {
    if (width <= 0 || height <= 0) {
        return SetErr_(kTalmoNoErr);
    }
    if (CImage* image = Image()) {
        if (image->Width() == width && image->Height() == height) {
            return SetErr_(kTalmoNoErr);
        }
        return SetErr_(image->Resize(width, height));
    }
    CImage* image = NewImage(width, height);
    if (image == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    // The hold is taken once, before the control gets the image, and stays for the view's life.
    // RenderView fetches the pixel address in each frame without holding the image again.
    if (image->Hold() == 0) {
        delete image;
        return SetErr_(kTalmoMemory);
    }
    return SetErr_(SetImage(image, 0, 0, 1, 1, 1));
}

void CModevaView::ReleaseBlendImage() {
    if (blendImage_ == nullptr) {
        return;
    }
    // The image may be held more than once, so all holds are dropped in a loop before the
    // deletion.
    while (blendImage_->IsHeld()) {
        blendImage_->Release(0, 0);
    }
    delete blendImage_;
    blendImage_ = nullptr;
}

long CModevaView::PrepareBlendImage(long width, long height) {
    // Unlike the view image, a blend image of the wrong size is thrown away and made anew, so the
    // code below sees either none or one that fits.
    if (blendImage_ != nullptr &&
        (blendImage_->Width() != width || blendImage_->Height() != height)) {
        ReleaseBlendImage();
    }
    if (blendImage_ == nullptr) {
        blendImage_ = NewImage(width, height);
        if (blendImage_ == nullptr) {
            return SetErr_(kTalmoMemory);
        }
    } else {
        blendImage_->SetActiveArea(blendImage_->TotalArea());
        blendImage_->SetIVs(CImVector{});
    }
    // One hold while the image exists: the renderer draws into its pixels.
    if (!blendImage_->IsHeld() && blendImage_->Hold() == 0) {
        ReleaseBlendImage();
        return SetErr_(kTalmoMemory);
    }
    return SetErr_(kTalmoNoErr);
}

// Draws into the renderer's current output, so the caller must have locked it, as RenderView does
// around this call.
void CModevaView::RenderModel(TDrask3DRenderer* renderer) {
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr || renderer == nullptr) {
        return;
    }
    TWorldScene& scene = doc->Scene();
    RenderScene3D(*renderer, scene, scene.GetWorldCamera(), snap_->IsSolo());
}

// Lays a temporary 2D renderer over the very pixels the 3D renderer wrote, so the feedback lands
// on top of the model without a buffer of its own. Both renderer3D_ and interactor_ must be set;
// RenderView sees to that. In a blend frame those pixels belong to the blend image, so the
// feedback is mixed with the photograph like the model.
void CModevaView::DrawFeedbackOver3D() {
    TDrask2DRenderer overlay;
    TPixelBufferInfo info;
    const TPixelBufferInfo* output = renderer3D_->GetOutputBitmap();
    if (output != nullptr && output->valid != 0) {
        info.base = output->base;
        info.rowBytes = output->rowBytes;
        info.width = output->width;
        info.height = output->height;
        info.bitsPerPixel = output->bitsPerPixel;
        info.depthBits = output->depthBits;
        info.bytesPerPixel = output->bytesPerPixel;
        info.topDown = output->topDown;
        info.formatCode = output->formatCode;
        info.valid = 1;
        info.UpdateDerived();
    } else {
        info.valid = 0;
    }
    overlay.SetOutputBitmap(info);
    TDrask2DDrawHandler handler(&overlay);
    if (overlay.LockOutput()) {
        interactor_->DrawFeedback(handler);
        overlay.UnlockOutput();
    }
}

long CModevaView::RenderView(unsigned char presentNow) {
    if (Document() == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr) {
        return SetErr_(kViewWrongDocument);
    }
    // Texture files saved in the outside editor since the last frame.
    ReloadEditedTextures();
    TWorldScene& scene = doc->Scene();
    TWorldCamera& world = scene.GetWorldCamera();
    TWorldImage* photo = scene.GetCurrentImage();
    const long width = Location().Width();
    const long height = Location().Height();
    // Set before the size test below, so the camera learns the new size even when the view is
    // empty and no frame follows.
    SetWorldCameraScreen(&scene, width, height);
    if (width <= 0 || height <= 0) {
        return SetErr_(kTalmoNoErr);
    }
    TBox3D box = scene.GetBoundingBox();
    world.FitToBox(box);

    if (scene.GetEditLocked() == kNavigationMode) {
        if (renderer3D_ == nullptr) {
            renderer3D_ = new (std::nothrow) TDrask3DRenderer();
            if (renderer3D_ == nullptr) {
                return SetErr_(kTalmoMemory);
            }
        }
        // The other mode's renderer goes only after this mode's exists, so running out of memory
        // above leaves the old one in place.
        delete renderer2D_;
        renderer2D_ = nullptr;
        TALMO_RETURN_IF_ERROR(EnsureViewImage(width, height));
        // Blending needs a photograph without pins that can be opened, and pixels left in the
        // cache by an earlier backdrop; holding Control turns it off. The model is then drawn into
        // the blend image while the photograph goes into the view image, and the two are mixed at
        // the end of the branch.
        const bool blend = !CPlatform::ControlDown() && photo != nullptr &&
                           scene.CountImagePins(photo) == 0 &&
                           photo->OpenPhoto() != nullptr && cache_.Pixels() != nullptr;
        CImage* target = Image();
        if (blend) {
            TALMO_RETURN_IF_ERROR(PrepareBlendImage(width, height));
            target = blendImage_;
        }
        TPixelBufferInfo info;
        FillPixelBufferInfo(info, reinterpret_cast<std::uint8_t*>(target->Pixels()),
                            target->Width(), target->Height(), false);
        renderer3D_->SetOutputBitmap(&info);
        renderer3D_->CreateDepthBuffer();
        float rgb[3];
        BackgroundFloats(rgb, true);
        renderer3D_->SetBackgroundColor(rgb[0], rgb[1], rgb[2]);
        // The depth buffer is cleared with the frame (its bias moves on):
        // clearing the colours alone would hide the model behind the depths
        // of the frame before.
        renderer3D_->Clear(nullptr);
        if (blend) {
            BlitCachedPhotograph();
        } else if (photo != nullptr && prefs_ != nullptr && prefs_->BackgroundImage() &&
                   (world.GetEye() - photo->GetCamera().GetEye()).Length() <
                       kSameCamera &&
                   (world.GetAngles() - photo->GetCamera().GetAngles()).Length() <
                       kSameCamera) {
            // Comes after the clear and before the model, so the photograph covers the background
            // and the model is drawn over it. This branch draws straight into the view image, as
            // no blend is active.
            DrawPhotographBackdrop(photo, &world);
        } else {
            cache_.Flush();
        }
        if (renderer3D_->LockOutput()) {
            RenderModel(renderer3D_);
            renderer3D_->UnlockOutput();
        }
        if (interactor_ != nullptr) {
            DrawFeedbackOver3D();
        }
        if (blend) {
            BlendThreeQuarters(Image(), blendImage_);
        }
    } else {
        // Only 3D frames blend, so edit mode does not keep a second image of the view's size.
        ReleaseBlendImage();
        scene.UpdateWorldObjects(true);
        if (renderer2D_ == nullptr) {
            renderer2D_ = new (std::nothrow) TDrask2DRenderer();
            if (renderer2D_ == nullptr) {
                return SetErr_(kTalmoMemory);
            }
        }
        delete renderer3D_;
        renderer3D_ = nullptr;
        TALMO_RETURN_IF_ERROR(EnsureViewImage(width, height));
        CImage* image = Image();
        TPixelBufferInfo info;
        FillPixelBufferInfo(info, reinterpret_cast<std::uint8_t*>(image->Pixels()),
                            image->Width(), image->Height(), true);
        renderer2D_->SetOutputBitmap(info);
        float rgb[3];
        BackgroundFloats(rgb, false);
        renderer2D_->SetBackgroundColor(rgb[0], rgb[1], rgb[2]);
        renderer2D_->Clear(nullptr);
        if (renderer2D_->LockOutput()) {
            DrawEditOverlay(renderer2D_);
            renderer2D_->UnlockOutput();
        }
    }
    // The floating window's guide text follows once the view has a window.
    if (presentNow != 0) {
        // Reached only after the frame is complete. With presentNow at 0 the pixels are updated
        // but no showing is asked for.
        Invalidated(1);
    }
    return SetErr_(kTalmoNoErr);
}

// What is drawn later covers what came before: photograph, outlines, constraint marks, then the
// interactor's feedback. When the scene is not in edit mode only the feedback is drawn.
void CModevaView::DrawEditOverlay(TDrask2DRenderer* renderer) {
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr || renderer == nullptr) {
        return;
    }
    TWorldScene& scene = doc->Scene();
    TDrask2DDrawHandler handler(renderer);
    if (scene.GetEditLocked() == kEditMode) {
        if (TWorldImage* photo = scene.GetCurrentImage()) {
            DrawPhotographBackdrop(photo, &scene.GetWorldCamera());
        }
        const TPrimitive* marked = scene.FindPrimitive(snap_->GetPrimitiveName());
        DrawSceneOutlines2D(handler, scene, 1.0, marked);
        const std::int32_t mode = doc->GetInteractionMode();
        if (mode != kToolZoom && mode != kToolPan) {
            // The interactor may be of another class or missing; the marks are then drawn with no
            // pin and with false for the created flag.
            auto* edit = dynamic_cast<TEditInteractor*>(interactor_);
            DrawConstraintMarks2D(handler, scene, *snap_,
                                  edit != nullptr ? edit->GetPin() : nullptr,
                                  edit != nullptr && edit->IsCreated());
        }
    }
    if (interactor_ != nullptr) {
        interactor_->DrawFeedback(handler);
    }
}

// Goes from view to photograph and back. The view's corners are projected into the photograph to
// find the part that is seen, that part is cut to the photograph, and its corners are projected
// back to get the place and size in the view. The cache resamples that part, and the blit copies
// it.
void CModevaView::DrawPhotographBackdrop(TWorldImage* photograph,
                                         TWorldCamera* viewCamera) {
    TPixels* photo = photograph->OpenPhoto();
    if (photo == nullptr) {
        return;
    }
    TWorldCamera& p = photograph->GetCamera();
    const TVector2D offset = viewCamera->GetScreenOffset();
    const double viewW = 2.0 * offset.x;
    const double viewH = 2.0 * offset.y;
    // Written as a negated comparison so that a NaN is turned away too, which a plain test for <=
    // 0 would let through.
    if (!(viewW > 0.0) || !(viewH > 0.0)) {
        cache_.Flush();
        return;
    }
    const TVector2D size = photograph->PhotoSize();
    const TVector2D a = p.Project(viewCamera->ImagePointToWorld(TVector2D(0.001, 0.001)));
    const TVector2D b =
        p.Project(viewCamera->ImagePointToWorld(TVector2D(viewW + 0.001, viewH + 0.001)));
    if (!Finite(a) || !Finite(b)) {
        cache_.Flush();
        return;
    }
    // The projected corners can arrive in swapped order, so the box is built from the smaller and
    // larger coordinates.
    TBox2D box(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
               std::max(a.y, b.y));
    // For a photograph of 1000 x 800, corners at (-200, -100) and (900, 700) leave the box (0,
    // 0)-(900, 700).
    box.Intersect(TBox2D(0.0, 0.0, size.x, size.y));
    if (box.IsEmpty()) {
        cache_.Flush();
        return;
    }
    const TVector2D q0 = viewCamera->Project(
        p.ImagePointToWorld(TVector2D(box.GetMin().x + 0.001, box.GetMin().y + 0.001)));
    const TVector2D q1 = viewCamera->Project(
        p.ImagePointToWorld(TVector2D(box.GetMax().x + 0.002, box.GetMax().y + 0.002)));
    if (!Finite(q0) || !Finite(q1)) {
        return;
    }
    const long viewWidth = static_cast<long>(viewW);
    const long viewHeight = static_cast<long>(viewH);
    // A target larger than the view (a photograph seen edge on) is cut to
    // the cache's buffer, which has the view's size.
    const double wd = std::min(std::trunc(q1.x - q0.x + 0.5), double(viewWidth + 1));
    // Adding 0.5 before truncating rounds a positive size to the nearest pixel: 479.6 becomes 480.
    // In a view of 480 rows a height of 5000 is cut to 481, which also keeps the later cast to int
    // in range.
    const double hd = std::min(std::trunc(q1.y - q0.y + 0.5), double(viewHeight + 1));
    if (!(wd > 0.0) || !(hd > 0.0)) {
        return;
    }
    cache_.Update(photo, photograph->GetNameRef(), q0, box, static_cast<int>(wd),
                  static_cast<int>(hd), static_cast<int>(viewWidth),
                  static_cast<int>(viewHeight));
    BlitCachedPhotograph();
}

// Used right after a cache update and also alone in blend frames, with whatever the cache holds
// from before, so it checks coordinates, cached pixels and clipping itself.
void CModevaView::BlitCachedPhotograph() {
    CImage* image = Image();
    if (image == nullptr) {
        return;
    }
    const TBox2D& box = *cache_.Rectangle();
    const TVector2D at = cache_.KeyPoint();
    if (!Finite(at) || !Finite(box.GetMin()) || !Finite(box.GetMax())) {
        return;
    }
    const long boxLeft = static_cast<long>(box.GetMin().x);
    const long boxTop = static_cast<long>(box.GetMin().y);
    const long boxRight = static_cast<long>(box.GetMax().x);
    const long boxBottom = static_cast<long>(box.GetMax().y);
    const long atX = static_cast<long>(at.x);
    const long atY = static_cast<long>(at.y);
    // A box from 0 to 640 placed at -30 has its unclipped left edge at -30. In a view 640 wide it
    // covers columns 0 to 610, and the source starts at column 30.
    const long unclippedLeft = boxLeft + atX;
    const long unclippedTop = boxTop + atY;
    const long right = std::min(boxRight + atX, image->Width());
    const long bottom = std::min(boxBottom + atY, image->Height());
    const long left = std::max(unclippedLeft, 0L);
    const long top = std::max(unclippedTop, 0L);
    image->SetActiveArea(image->TotalArea());
    TPixels* cached = cache_.Pixels();
    if (cached == nullptr || right <= left || bottom <= top) {
        return;
    }
    // The source starts where clipping cut the rectangle and stays inside
    // the cached pixels.
    const long srcX = boxLeft + (left - unclippedLeft);
    const long srcY = boxTop + (top - unclippedTop);
    // The count is also limited by what is left of the cached row: with 640 cached columns and a
    // source start of 30, at most 610 are copied.
    const long cols = std::min(right - left, long(cached->GetWidth()) - srcX);
    const long rows = std::min(bottom - top, long(cached->GetHeight()) - srcY);
    // Rejected before the image is held, so this return owes no release, and the copy below never
    // sees a negative offset or count.
    if (srcX < 0 || srcY < 0 || cols <= 0 || rows <= 0) {
        return;
    }
    if (image->Hold() == 0) {
        return;
    }
    {
        // The lock lives in its own block, so the cached pixels are unlocked before the view image
        // is released.
        TPixelsLock lock(cached, true);
        const std::uint32_t* src = lock.Words();
        std::uint32_t* dst = image->Pixels();
        if (src != nullptr && dst != nullptr) {
            // Both strides count 32-bit pixels, not bytes, as the pointers are to whole words.
            // They differ whenever the cached buffer and the view image have different widths.
            const long srcStride = cached->GetWidth();
            const long dstStride = image->Width();
            for (long y = 0; y < rows; ++y) {
                std::copy_n(src + (srcY + y) * srcStride + srcX, cols,
                            dst + (top + y) * dstStride + left);
            }
        }
    }
    image->Release(1, 0);
}
