// The editing view's input: presses, releases and moves of the pointer, the
// keys, the two control timers (1 runs a slice of the interactive solver,
// 2 repeats the navigation step while the button is held), the zoom and
// pan tools and the pin menu of the photograph view.
#include <cstring>
#include <new>

#include "app/document/modevadoc.h"
#include "app/interaction/hints.h"
#include "app/interaction/interactor.h"
#include "app/interaction/snapping.h"
#include "app/view/modevaview.h"
#include "app/view/viewinputhost.h"
#include "drawing/snapstate/snapstate.h"
#include "model/exceptions.h"
#include "model/hostservices.h"
#include "model/primitives/primitive.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmomath.h"
#include "platform/talmo/timer.h"
#include "platform/vantrel/popupmenu.h"
#include "scene/camera/worldcamera.h"
#include "scene/deletion.h"
#include "scene/solver.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// Returned when input reaches a view that has no document. It differs from kTalmoNoErr, so the
// caller sees the event as failed.
constexpr long kInputNoDocument = 1;
constexpr unsigned long kSolverTimer = 1;
constexpr unsigned long kNavigationTimer = 2;
constexpr unsigned long kTimerPeriod = 50;
// Two presses closer than this (in ticks of 1/60 s) are a double click.
constexpr std::uint32_t kDoubleClickTicks = 15;
// How far the pointer must move with the zoom tool before the press
// becomes a rubber band.
constexpr std::uint64_t kZoomBandStart = 4;
// The two factors are not inverses: one step in and one step out multiply to 0.96, not to 1.
constexpr double kZoomInFactor = 0.8;
constexpr double kZoomOutFactor = 1.2;
constexpr long kPanStepPixels = 10;
// The "$engine strings" texts of the view.
constexpr long kNavigationHint = 64;
constexpr long kRemovePointPin = 74;
constexpr long kRemoveLinePin = 75;
constexpr long kRemovePin = 76;
constexpr long kRemoveGlue = 77;
constexpr long kRemoveAllPins = 78;
constexpr long kRemovePhotographPins = 79;
constexpr long kDeletePrimitive = 80;

TVector2D ToDoubles(const C2iVector& p) {
    return TVector2D(static_cast<double>(p.x), static_cast<double>(p.y));
}

// A solver that a failed allocation leaves null.
TSolver* NewSolver(TWorldScene& scene, const TSymbolicConstraint* pin, bool small) {
    // Both kinds of memory failure end as null. Press and ReleaseInteractor turn that into
    // kTalmoMemory, while DeletePendingPin passes it on to SetSolver and carries on without a
    // solver.
    try {
        return new TSolver(scene, pin, small);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const TMemoryException&) {
        return nullptr;
    }
}

// The view keeps its input hooks here; the program puts its own in place.
MViewInputHost defaultHost;
// Null selects the default host. The pointer is not owned, so a host that is put in place must
// live until it is replaced.
MViewInputHost* host = nullptr;

}  // namespace

// ---- the default host ----------------------------------------------------------

MViewInputHost::~MViewInputHost() = default;

void MViewInputHost::SetPanelsHeartbeatWanted(bool wanted, const C2iVector& p) {
    (void)wanted;
    (void)p;
}

// With this answer UpdateHint returns at once, so under the default host no hint text is built.
bool MViewInputHost::HasStatusInfo() const {
    return false;
}

long MViewInputHost::RunPinMenu(CPopupMenu& menu) {
    return menu.Run();
}

// Copies eye, angles, focal length and centre, but not the screen offset, which belongs to the
// view's size. Then all views are told. Without a current photograph it succeeds and changes
// nothing.
long MViewInputHost::ViewFromCurrentPhotograph(CModevaDoc& doc) {
    TWorldScene& scene = doc.Scene();
    TWorldImage* photo = scene.GetCurrentImage();
    if (photo == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TWorldCamera& from = photo->GetCamera();
    TWorldCamera& world = scene.GetWorldCamera();
    world.SetEye(from.GetEye());
    world.SetAngles(from.GetAngles());
    world.SetFocalLength(from.GetFocalLength());
    world.SetCenter(from.GetCenter());
    return doc.UpdateAllViews(kHintGeometryChanged, 0, 0, 0, 0, nullptr);
}

long MViewInputHost::DeletePins(CModevaDoc& doc, bool currentPhotoOnly) {
    if (!SelectionIsEditable(doc.Scene(), currentPhotoOnly)) {
        return SetErr_(kTalmoNoErr);
    }
    DeletePinsOfSelection(doc.Scene(), currentPhotoOnly);
    if (MMainView* view = doc.MainView()) {
        // The pins are already deleted here, and the interactor and solver may still refer to
        // them, so both must go before the refresh below draws or solves anything.
        view->ResetInteraction();
        // The main view is known by its interface alone. The cast finds out whether it is also a
        // view that takes update hints; if not, the deletion still counts as a success.
        if (auto* observer = dynamic_cast<CTalmoView*>(view)) {
            return observer->Update(kHintRefresh, 0, 0, 0, 0);
        }
    }
    return SetErr_(kTalmoNoErr);
}

// Here the interaction is reset before the primitive is deleted, so no solver or interactor is
// left working on it. The free function of the same name needs its leading :: because this member
// hides it.
long MViewInputHost::DeleteSelection(CModevaDoc& doc) {
    if (doc.Scene().GetSelectedPrimitive() == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    if (MMainView* view = doc.MainView()) {
        view->ResetInteraction();
    }
    ::DeleteSelection(doc.Scene());
    return doc.UpdateAllViews(kHintPrimitiveDeleted, 0, 0, 0, 0, nullptr);
}

void SetViewInputHost(MViewInputHost* next) {
    host = next;
}

MViewInputHost& ViewInputHost() {
    return host != nullptr ? *host : defaultHost;
}

// ---- small parts ---------------------------------------------------------------

bool CModevaView::InsideLocal(const C2iVector& p) const {
    // All four edges count as inside: in a view 80 wide, x = 80 still passes.
    const CiRect r = LocalLocation();
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

C2iVector CModevaView::LocalCentre() const {
    const CiRect r = LocalLocation();
    return C2iVector((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The platform reports the pointer in desktop coordinates, while the handlers work in the view's
// own, so the point is converted before it is compared with theirs.
C2iVector CModevaView::LocalPointer() const {
    int x = 0;
    int y = 0;
    CPlatform::PointerLoc(&x, &y);
    return TalmoDesktopToLocal(C2iVector(x, y));
}

// Ends the polling loops of ZoomClick and PanDrag. The second condition stops them when another
// program comes to the front while the button is still down.
bool CModevaView::PointerStillPressed() const {
    return CPlatform::ButtonStillDown() && CPlatform::IsFrontProcess();
}

// The flag keeps hiding and showing in pairs: a second hide does nothing, and without an
// application object the flag stays false, so no show follows.
void CModevaView::HideOwnPointer() {
    if (!pointerHidden_ && CAppl::appl_ != nullptr) {
        CAppl::appl_->HidePointer();
        pointerHidden_ = true;
    }
}

void CModevaView::ShowOwnPointer() {
    if (pointerHidden_) {
        pointerHidden_ = false;
        if (CAppl::appl_ != nullptr) {
            CAppl::appl_->ShowPointer();
        }
    }
}

// ---- keys and hints --------------------------------------------------------------

void CModevaView::UpdateSnapFlags() {
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr) {
        return;
    }
    const std::int32_t mode = doc->GetInteractionMode();
    // The zoom and pan tools do not snap, so the flags keep the values they had.
    if (mode == kToolZoom || mode == kToolPan) {
        return;
    }
    const bool caps = CPlatform::CapsLockDown();
    if (doc->InNavigationMode()) {
        snap_->SetFlags(caps, false, CPlatform::ControlDown());
    } else {
        // A tool acts like its key held down: the add point tool stands for Shift and the glue
        // tool for Control. In navigation mode, above, the Shift flag is off whatever the keyboard
        // says.
        snap_->SetFlags(caps, mode == kToolAddPoint || CPlatform::ShiftDown(),
                        mode == kToolGlue || CPlatform::ControlDown());
    }
}

void CModevaView::UpdateHint() {
    if (!ViewInputHost().HasStatusInfo()) {
        return;
    }
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr) {
        return;
    }
    TWorldScene& scene = doc->Scene();
    TUIString text;
    if (doc->InNavigationMode()) {
        text = GetEngineString(kNavigationHint);
    } else {
        // The cast gives null for no interactor as well as for one of another type, and the hint
        // is then built without a pin.
        auto* edit = dynamic_cast<TEditInteractor*>(interactor_);
        text = GetEditHint(*snap_, scene.FindPrimitive(snap_->GetPrimitiveName()),
                           scene.GetSelectedPrimitive(),
                           edit != nullptr ? edit->GetPin() : nullptr);
    }
    const char* shown = text.GetText() != nullptr ? text.GetText() : "";
    // The tip is set only when its text differs, since this runs on every pointer move and key.
    if (std::strcmp(shown, TipText()) != 0) {
        SetTipText(shown);
    }
}

long CModevaView::Key_(CElement*& handled, CPlatformData& data) {
    TALMO_RETURN_IF_ERROR(CControl::Key_(handled, data));
    UpdateSnapFlags();
    UpdateHint();
    return SetErr_(kTalmoNoErr);
}

long CModevaView::KeyUp() {
    UpdateSnapFlags();
    UpdateHint();
    return SetErr_(kTalmoNoErr);
}

// ---- press, release, move ---------------------------------------------------------

long CModevaView::Press(CElement*& target, const C2iVector& p, CPlatformData& data) {
    (void)data;
    // Saved before it is overwritten, because the double click test below needs the time between
    // the two presses.
    const std::uint32_t previousTick = lastPressTick_;
    lastPressTick_ = CTimer::Ticks();
    target = this;
    ViewInputHost().SetPanelsHeartbeatWanted(false, p);
    // A release that never came (the window lost the pointer) left the
    // pointer hidden.
    ShowOwnPointer();
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr) {
        return SetErr_(kInputNoDocument);
    }
    TWorldScene& scene = doc->Scene();
    const std::int32_t mode = doc->GetInteractionMode();
    // A previous tick of 0 means no press yet. The unsigned difference stays right when the
    // counter wraps. Presses at ticks 100 and 114 are a double click, at 100 and 115 they are not.
    // The zoom tool is left out so that quick clicks each zoom.
    if (mode != kToolZoom && previousTick != 0 &&
        lastPressTick_ - previousTick < kDoubleClickTicks) {
        return ViewInputHost().ViewFromCurrentPhotograph(*doc);
    }
    const TVector2D pd = ToDoubles(p);
    snap_->SetButtonDown(true);
    UpdateSnapFlags();
    if (mode == kToolZoom) {
        return ZoomClick(p, CPlatform::OptionDown() ? 0 : 1);
    }
    if (mode == kToolPan) {
        return PanDrag(p);
    }
    if (!doc->InNavigationMode()) {
        auto* edit = new (std::nothrow) TEditInteractor(&scene, snap_);
        if (edit == nullptr) {
            return SetErr_(kTalmoMemory);
        }
        // The view holds the interactor before it gets the press, so an early return further down
        // does not leak it.
        SetInteractor(edit);
        edit->PointerDown(pd);
        if (TSymbolicConstraint* pin = edit->GetPin()) {
            // The order matters: the old solver goes first, then the scene's free parameters are
            // brought up to date for this pin, and only then is the solver for the drag built from
            // them.
            DeleteSolver();
            scene.UpdateFreeParameters(pin);
            TSolver* solver = NewSolver(scene, pin, true);
            if (solver == nullptr) {
                return SetErr_(kTalmoMemory);
            }
            SetSolver(solver);
        }
        // Handles the press as a move to the same point, so snapping, the first solver slice and
        // the hint do not wait for the pointer to move.
        MouseMove(p);
        return SetErr_(kTalmoNoErr);
    }
    if (mode == kToolEditTexture) {
        EditFaceTexture(p);
    } else {
        SetInteractor(new (std::nothrow) TNavigateInteractor(&scene, snap_));
        // Navigation goes on while the pointer rests, and no move events arrive then. The timer
        // repeats the move instead.
        SetTimer(kNavigationTimer, kTimerPeriod);
    }
    // The allocation above may have failed, and the texture branch may have installed no
    // interactor.
    if (interactor_ != nullptr) {
        interactor_->PointerDown(pd);
    }
    return SetErr_(kTalmoNoErr);
}

long CModevaView::ButtonUp(const C2iVector& p) {
    ShowOwnPointer();
    // Stopped first, so that no navigation step follows the release.
    KillTimer(kNavigationTimer);
    long status = kTalmoNoErr;
    if (interactor_ != nullptr) {
        status = ReleaseInteractor(p);
    }
    // Runs even if the release failed, so the panels get their heartbeat back; the status is
    // returned afterwards.
    ViewInputHost().SetPanelsHeartbeatWanted(true, p);
    return SetErr_(status);
}

// The caller has checked that there is an interactor. An edit that ends in a result pin swaps the
// drag's solver for one built without the small option, and the timer then runs it slice by slice.
long CModevaView::ReleaseInteractor(const C2iVector& p) {
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr) {
        return kInputNoDocument;
    }
    TWorldScene& scene = doc->Scene();
    UpdateSnapFlags();
    interactor_->PointerUp(ToDoubles(p));
    auto* edit = dynamic_cast<TEditInteractor*>(interactor_);
    if (edit != nullptr && edit->GetResultPin() != nullptr) {
        DeleteSolver();
        TSolver* solver = NewSolver(scene, edit->GetResultPin(), false);
        if (solver == nullptr) {
            return kTalmoMemory;
        }
        SetSolver(solver);
        SetTimer(kSolverTimer, kTimerPeriod);
    }
    // In edit mode the edit interactor outlives the release and goes on receiving moves.
    // Navigation and the other interactors, such as the zoom band, end here.
    if (doc->InNavigationMode() || edit == nullptr) {
        SetInteractor(nullptr);
    }
    snap_->SetButtonDown(false);
    InvalidateRect();
    // Comes after the button flag is cleared, so this move snaps as a hover and not as part of the
    // drag.
    MouseMove(p);
    return kTalmoNoErr;
}

long CModevaView::MouseMove(const C2iVector& p) {
    // With the button up, points outside the view are ignored. With it down they pass, so a drag
    // can leave the view and continue.
    if (!CPlatform::ButtonDown()) {
        ShowOwnPointer();
        if (!InsideLocal(p)) {
            return SetErr_(kTalmoNoErr);
        }
    }
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr) {
        return SetErr_(kInputNoDocument);
    }
    const std::int32_t mode = doc->GetInteractionMode();
    // PanDrag follows the pointer in its own loop, so moves have nothing to do here.
    if (mode == kToolPan) {
        return SetErr_(kTalmoNoErr);
    }
    TWorldScene& scene = doc->Scene();
    const TVector2D pd = ToDoubles(p);
    if (mode != kToolZoom) {
        UpdateSnapFlags();
        if (!doc->InNavigationMode() && Snap(*snap_, scene, pd)) {
            InvalidateRect();
        }
    }
    if (interactor_ != nullptr && interactor_->PointerMoved(pd)) {
        if (solver_ != nullptr) {
            // A newer position waiting means the next slice waits for the
            // timer.
            const C2iVector now = LocalPointer();
            // Runs a slice at once only if the pointer is still at the point being handled.
            // Otherwise a slow solver would fall behind the pointer.
            if (now.x == p.x && now.y == p.y) {
                TimerExpired(kSolverTimer);
            }
            // The slice above may have finished and deleted the solver. The timer started here
            // then finds none at its next tick and stops itself.
            SetTimer(kSolverTimer, kTimerPeriod);
        }
        InvalidateRect();
    }
    UpdateHint();
    return SetErr_(kTalmoNoErr);
}

long CModevaView::TimerExpired(unsigned long id) {
    if (id == kNavigationTimer) {
        // Without an active interactor there is nothing to repeat, so a timer left running ends
        // itself.
        if (interactorActive_ != 0) {
            return MouseMove(LocalPointer());
        }
        KillTimer(kNavigationTimer);
        return SetErr_(kTalmoNoErr);
    }
    if (solver_ == nullptr) {
        KillTimer(kSolverTimer);
        return SetErr_(kTalmoNoErr);
    }
    // False means the solver has no more work. It is deleted only if no interactor is active;
    // either way the timer stops, and a later move starts it again.
    if (!solver_->Run()) {
        DeleteSolverIfIdle();
        KillTimer(kSolverTimer);
    }
    InvalidateRect();
    return SetErr_(kTalmoNoErr);
}

// ---- zoom and pan ----------------------------------------------------------------

long CModevaView::ZoomClick(const C2iVector& p, unsigned char zoomIn) {
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr) {
        return SetErr_(kInputNoDocument);
    }
    TWorldCamera& camera = doc->Scene().GetWorldCamera();
    double factor = kZoomOutFactor;
    if (zoomIn != 0) {
        factor = kZoomInFactor;
        // Waits in place to learn whether the press is a click or the start of a rubber band.
        // Zooming out skips the wait and zooms at once.
        while (PointerStillPressed()) {
            const C2iVector q = LocalPointer();
            const long dx = q.x - p.x;
            const long dy = q.y - p.y;
            const auto squared = static_cast<std::uint64_t>(dx * dx + dy * dy);
            // The root is a whole number: a move of (2, 3) gives 13 and root 3, still a click,
            // while (3, 3) gives 18 and root 4 and starts the band.
            if (CMath::isqrt_(squared) >= kZoomBandStart) {
                auto* band = new (std::nothrow) TZoomInteractor(&camera);
                if (band == nullptr) {
                    return SetErr_(kTalmoMemory);
                }
                // ButtonUp shows the pointer again, and the next Press does so if that release
                // never arrives.
                HideOwnPointer();
                SetInteractor(band);
                band->PointerDown(ToDoubles(p));
                return SetErr_(kTalmoNoErr);
            }
        }
    }
    ZoomCameraAtPoint(ToDoubles(p), camera, factor);
    return RenderView(1);
}

// Shares ZoomClick's path; with no button held, its waiting loop ends at once and the zoom happens
// directly.
long CModevaView::ZoomAtCenter(unsigned char zoomIn) {
    return ZoomClick(LocalCentre(), zoomIn);
}

long CModevaView::PanDrag(const C2iVector& p) {
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr) {
        return SetErr_(kInputNoDocument);
    }
    TWorldCamera& camera = doc->Scene().GetWorldCamera();
    const C2iVector c = LocalCentre();
    C2iVector previous = p;
    while (PointerStillPressed()) {
        const C2iVector q = LocalPointer();
        // Without this check the loop would render the same frame again and again while the
        // pointer rests.
        if (q.x == previous.x && q.y == previous.y) {
            continue;
        }
        // The centre moves against the pointer, so the picture follows it. With the centre at (40,
        // 30) and a move from (10, 10) to (15, 12), the new centre is (35, 28). The factor 1.0
        // below shifts without zooming.
        const TVector2D centre(static_cast<double>(c.x - (q.x - previous.x)),
                               static_cast<double>(c.y - (q.y - previous.y)));
        ZoomCameraAtPoint(centre, camera, 1.0);
        TALMO_RETURN_IF_ERROR(RenderView(1));
        // The camera has already made this step, so the next one must be measured from here and
        // not from the press.
        previous = q;
    }
    return SetErr_(kTalmoNoErr);
}

long CModevaView::PanStep(long direction) {
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    C2iVector c = LocalCentre();
    // Directions 0 to 3 move the centre right, left, down and up by ten pixels. Any other value
    // leaves it in place but still renders.
    switch (direction) {
        case 0:
            c.x += kPanStepPixels;
            break;
        case 1:
            c.x -= kPanStepPixels;
            break;
        case 2:
            c.y += kPanStepPixels;
            break;
        case 3:
            c.y -= kPanStepPixels;
            break;
        default:
            break;
    }
    ZoomCameraAtPoint(ToDoubles(c), doc->Scene().GetWorldCamera(), 1.0);
    return RenderView(1);
}

// ---- the pin menu ------------------------------------------------------------------

long CModevaView::RButtonDown(const C2iVector& p) {
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr || doc->InNavigationMode() || !InsideLocal(p)) {
        return SetErr_(kTalmoNoErr);
    }
    TWorldScene& scene = doc->Scene();
    const TPrimitive* selected = scene.GetSelectedPrimitive();
    // True when the snapped primitive is also the selected one. The commands that act on the whole
    // selection are enabled only then.
    const bool under =
        selected != nullptr && selected->GetName() == snap_->GetPrimitiveName();
    const bool pinSnapped = snap_->SnapKind() == kSnapPin;
    // The general label, kept when no pin is snapped or the pin is neither a point nor a line pin.
    long first = kRemovePin;
    if (pinSnapped) {
        const TSymbolicConstraint* pin = snap_->SnappedObject();
        if (dynamic_cast<const TSymbolicPointConstraint*>(pin) != nullptr) {
            first = kRemovePointPin;
        } else if (dynamic_cast<const TSymbolicLineConstraint*>(pin) != nullptr) {
            first = kRemoveLinePin;
        }
    }
    CPopupMenu menu;
    // The order is part of the contract: the position chosen, counted from 1, is the case number
    // in DoPinMenuCommand. An entry inserted here shifts the cases after it.
    const struct {
        long text;
        bool enabled;
    } items[] = {
        {first, pinSnapped},
        {kRemoveGlue, snap_->Glue() != nullptr},
        {kRemoveAllPins, under},
        {kRemovePhotographPins, SelectionIsEditable(scene, true)},
        {kDeletePrimitive, under},
    };
    for (const auto& item : items) {
        const TUIString text = GetEngineString(item.text);
        menu.AppendItem(text.GetText() != nullptr ? text.GetText() : "",
                        item.enabled ? 1 : 0, 0);
    }
    long chosen = ViewInputHost().RunPinMenu(menu);
    if (chosen < 0) {
        chosen = 0;
    }
    // Pin and glue are remembered before the snap state is cleared. The clearing has to come
    // before the command, which may delete the very pin the snap state points at.
    pendingPin_ = pinSnapped ? snap_->SnappedObject() : nullptr;
    menuGlue_ = snap_->Glue();
    snap_->Clear();
    DoPinMenuCommand(chosen);
    return SetErr_(kTalmoNoErr);
}

void CModevaView::DoPinMenuCommand(long item) {
    CModevaDoc* doc = ModevaDocument();
    switch (item) {
        case 1:
            DeletePendingPin();
            break;
        case 2:
            // Glue is removed in the same way as a pin, so it takes the pending pin's place.
            pendingPin_ = menuGlue_;
            DeletePendingPin();
            break;
        case 3:
            if (doc != nullptr) ViewInputHost().DeletePins(*doc, false);
            break;
        case 4:
            if (doc != nullptr) ViewInputHost().DeletePins(*doc, true);
            break;
        case 5:
            if (doc != nullptr) ViewInputHost().DeleteSelection(*doc);
            break;
        default:
            break;
    }
    // The pins the command removed are gone: nothing may point at them.
    pendingPin_ = nullptr;
    menuGlue_ = nullptr;
}

void CModevaView::DeletePendingPin() {
    CModevaDoc* doc = ModevaDocument();
    if (pendingPin_ == nullptr || doc == nullptr) {
        return;
    }
    TWorldScene& scene = doc->Scene();
    // The running solver goes before the scene changes beneath it. The undo state is saved while
    // the pin is still there, so that undoing can bring it back.
    DeleteSolver();
    scene.SaveUndoState();
    // Built before the removal, because the constructor is given the pin and it must still exist
    // then.
    SetSolver(NewSolver(scene, pendingPin_, false));
    scene.RemoveConstraint(pendingPin_);
    pendingPin_ = nullptr;
    // With no constraints left there is nothing to solve, so the new solver is dropped and the
    // timer stays off.
    if (scene.GetConstraints().GetCount() == 0) {
        DeleteSolver();
    }
    if (solver_ != nullptr) {
        SetTimer(kSolverTimer, kTimerPeriod);
    }
}
