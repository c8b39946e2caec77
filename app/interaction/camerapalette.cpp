/*
 * Turns presses and drags on a palette's pads and buttons into changes of the current document's
 * world camera. The controls call static procedures, which reach the palette through live_ and
 * pass the kind of drag to Press, Drag and Release. Press switches the document to navigation mode
 * and begins the drag, Drag feeds one of two draggers with the travel since the press and redraws
 * at once, and Release ends it. The pointer is hidden meanwhile and put back to the press point
 * after each move. Two titles show by their colour which mode is on.
 */
#include "app/interaction/camerapalette.h"

#include <new>

#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/fostyle.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/vantrel/popupmenu.h"
#include "scene/worldscene.h"
#include "talmoui/txelement.h"

namespace {

constexpr long kPaletteNotValid = 13;
constexpr long kPaletteMissingElement = 14;
// The pointer's travel in pixels times this is a drag's amount.
constexpr float kAmountPerPixel = 0.01f;
// Set by a press of the field of view button with Option held.
constexpr double kOptionFieldOfView = 60.0;
// The pan pads' pixels count where they are fully opaque.
constexpr unsigned char kOpaque = 255;
constexpr std::intptr_t kEditButtonData = 1;
constexpr std::intptr_t kViewButtonData = 2;
// White marks the title of the mode that is on, black the other one; see ShowMode.
constexpr const char* kWhiteStyle = "$interstate bold 16 white [C]";
constexpr const char* kBlackStyle = "$interstate bold 16 black [C]";

// The type of |found| selects the kind of child looked for. On any failure |found| is null and the
// answer is 14, so callers can return it as it is.
template <class T>
long FindChild(CElement& parent, const char* name, T*& found) {
    found = nullptr;
    if (parent.FindByPathName(name, found) != 0 || found == nullptr) {
        found = nullptr;
        return SetErr_(kPaletteMissingElement);
    }
    return SetErr_(kTalmoNoErr);
}

// The second argument is 0 here but 1 in FinishCreate: the style being replaced is the palette's
// other shared one, which is needed again at the next change of mode.
void GiveStyle(CTxElement* title, CFoStyle* style) {
    if (title != nullptr && style != nullptr) {
        title->SetTxStyle(style, 0, 1, 1, 1);
    }
}

}  // namespace

// The palette the static procedures work on: the one constructed last, or null.
CCameraPalette* CCameraPalette::live_ = nullptr;

// Null when there is no current document or it is of another class.
CModevaDoc* PaletteDocument() {
    return dynamic_cast<CModevaDoc*>(ApplicationDocument());
}

CCameraPalette::CCameraPalette(const CElemCreate& creation) : CControl(creation) {
    live_ = this;
}

CCameraPalette::~CCameraPalette() {
    // The palette may go in the middle of a drag, while the pointer is still hidden.
    ShowOwnPointer();
    ReleaseStyles();
    // A palette constructed later may have taken the place; its entry must not be cleared.
    if (live_ == this) {
        live_ = nullptr;
    }
}

// |out| is set only after every step succeeded. On each failure the half-made palette is deleted
// and |out| stays null.
long CCameraPalette::Create(CCameraPalette*& out, CResourceEnv& env, const char* name) {
    out = nullptr;
    auto* palette =
        new CCameraPalette(CElemCreate());  // the record allocator answers null
    if (palette == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!palette->IsValid()) {
        delete palette;
        return SetErr_(kPaletteNotValid);
    }
    const long err = palette->SetupFromRes_(env, name);
    if (err != 0) {
        delete palette;
        return SetErr_(err);
    }
    out = palette;
    return SetErr_(kTalmoNoErr);
}

// Wires the named children to the static procedures and sets up both titles. The first missing
// child ends it with 14, so later steps can rely on the children found before them.
long CCameraPalette::FinishCreate(CExObject& parms) {
    (void)parms;
    CControl* pads[3] = {};
    const char* padNames[3] = {"$yz pan", "$xy pan", "$xz pan"};
    for (int i = 0; i < 3; ++i) {
        TALMO_RETURN_IF_ERROR(FindChild(*this, padNames[i], pads[i]));
        pads[i]->SetTrackingProcs(&PanPress, &PanDrag, &PanRelease);
        pads[i]->SetTrackingMode(kTrackRelative);
        pads[i]->SetUseOwnTracking(1);
    }
    yzPan_ = pads[0];
    xyPan_ = pads[1];
    xzPan_ = pads[2];
    TALMO_RETURN_IF_ERROR(FindChild(*this, "$trackball", trackball_));
    trackball_->SetTrackingProcs(&TrackballPress, &TrackballDrag, &TrackballRelease);
    trackball_->SetTrackingMode(kTrackRelative);
    trackball_->SetUseOwnTracking(1);
    CControl* fieldOfView = nullptr;
    TALMO_RETURN_IF_ERROR(FindChild(*this, "$field of view button", fieldOfView));
    fieldOfView->SetTrackingProcs(&FieldOfViewPress, &FieldOfViewDrag,
                                  &FieldOfViewRelease);
    fieldOfView->SetTrackingMode(kTrackRelative);
    fieldOfView->SetUseOwnTracking(1);
    CControl* banking = nullptr;
    TALMO_RETURN_IF_ERROR(FindChild(*this, "$banking button", banking));
    banking->SetTrackingProcs(&BankingPress, &BankingDrag, &BankingRelease);
    banking->SetTrackingMode(kTrackRelative);
    banking->SetUseOwnTracking(1);

    if (ResEnv() == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // Detaches and deletes the styles of an earlier call before new ones are created.
    ReleaseStyles();
    white_ = nullptr;
    delete black_;
    black_ = nullptr;
    TALMO_RETURN_IF_ERROR(CFoStyle::CreateFromRes(*ResEnv(), kWhiteStyle, white_));
    TALMO_RETURN_IF_ERROR(CFoStyle::CreateFromRes(*ResEnv(), kBlackStyle, black_));

    // Built only after both styles exist, because the rows copy the style pointers. The titles
    // start out showing edit mode: edit white, view black.
    const struct {
        const char* title;
        const char* button;
        std::intptr_t data;
        CTxElement** field;
        CFoStyle* style;
    } modes[] = {
        {"$edit button title", "$edit button", kEditButtonData, &editTitle_, white_},
        {"$view button title", "$view button", kViewButtonData, &viewTitle_, black_},
    };
    for (const auto& m : modes) {
        CTxElement* title = nullptr;
        TALMO_RETURN_IF_ERROR(FindChild(*this, m.title, title));
        CControl* button = nullptr;
        TALMO_RETURN_IF_ERROR(FindChild(*this, m.button, button));
        button->SetUserData(CExObject::kUserData0, m.data);
        button->SetValueProc(&ModeButton);
        *m.field = title;
        // The style the title read with its record is its own: it goes.
        title->SetTxStyle(m.style, 1, 1, 1, 1);
        title->ResizeAroundTx(0, 0, 1, C2iVector(), C2iVector());
        title->TxChanged(1, 1, 1);
    }
    return SetErr_(kTalmoNoErr);
}

long CCameraPalette::Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                            std::intptr_t d) {
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    // The other hints do not concern the titles. The answer is 0 in every case, so the palette
    // does not stop a broadcast.
    if (hint == kHintDocumentOpened || hint == kHintSceneMode) {
        if (CModevaDoc* doc = PaletteDocument()) {
            ShowMode(doc->InNavigationMode());
        }
    }
    return 0;
}

void CCameraPalette::ReleaseStyles() {
    // A title deletes the style it holds when it goes; it must not hold
    // the palette's.
    for (CTxElement* title : {editTitle_, viewTitle_}) {
        if (title != nullptr) {
            title->SetTxStyle(nullptr, 0, 0, 0, 0);
        }
    }
    // The pointers are set to null after the delete, so a second call, as from the destructor,
    // finds nothing to delete.
    delete white_;
    white_ = nullptr;
    delete black_;
    black_ = nullptr;
}

// Both titles are set together, so exactly one of them is white.
void CCameraPalette::ShowMode(bool navigation) {
    GiveStyle(editTitle_, navigation ? black_ : white_);
    GiveStyle(viewTitle_, navigation ? white_ : black_);
}

void CCameraPalette::RunCameraPopup() {
    if (ResEnv() == nullptr) {
        return;
    }
    CIxText texts(*ResEnv(), "$camera popup", -1);
    if (!texts.IsValid()) {
        return;
    }
    CPopupMenu menu(texts, 0);
    (void)menu.Run();
}

void CCameraPalette::ShowOwnPointer() {
    // The flag pairs each hiding in Press with one showing; further calls do nothing, which lets
    // every exit path call this.
    if (pointerHidden_) {
        pointerHidden_ = false;
        if (CAppl::appl_ != nullptr) {
            CAppl::appl_->ShowPointer();
        }
    }
}

// Trackball and banking share one dragger, pan and field of view the other. Press, Drag and
// Release must pass the same kind, or a drag begun on one dragger would be ended on the other.
TCameraDragger& CCameraPalette::DraggerOf(eDrag kind) {
    if (kind == eDrag::kTrackball || kind == eDrag::kBanking) {
        return rotate_;
    }
    return move_;
}

// Finds the pan mode by the pad whose pixel under the point is fully opaque. A pad that is
// transparent there lets the search go on, and the first match in table order wins; -1 means no
// pad was hit.
int CCameraPalette::PanModeAt(const C2iVector& desktop) {
    const struct {
        CControl* pad;
        int mode;
    } pads[] = {{yzPan_, 1}, {xyPan_, 0}, {xzPan_, 3}};
    for (const auto& entry : pads) {
        if (entry.pad != nullptr &&
            entry.pad->TestOpacity(entry.pad->TalmoDesktopToLocal(desktop), kOpaque) !=
                0) {
            return entry.mode;
        }
    }
    return -1;
}

// ---- the drag ------------------------------------------------------------------

long CCameraPalette::Press(eDrag kind, const C2iVector& p) {
    // A release that never came left the pointer hidden.
    ShowOwnPointer();
    CModevaDoc* doc = PaletteDocument();
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    // Done before anything else changes: when the mode is refused, the pointer is still visible
    // and no drag has begun.
    const long err = doc->SetSceneMode(kNavigationMode, true, true);
    SetErr_(err);
    if (err != 0) {
        return err;
    }
    TWorldScene& scene = doc->Scene();
    press_ = p;
    accumulated_ = p;
    // Pan and field of view show navigation mode at the press; trackball and banking wait for the
    // first move, see firstMove_ in Drag.
    if (kind == eDrag::kPan || kind == eDrag::kFieldOfView) {
        ShowMode(true);
    }
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->HidePointer();
        // Set only when the pointer was really hidden, so that ShowOwnPointer does not show it
        // once too often.
        pointerHidden_ = true;
    }
    // Comes before the Option shortcuts, so their change falls between this call and the EndDrag
    // of Release, just like a dragged one.
    DraggerOf(kind).BeginDrag(scene);
    if (CPlatform::OptionDown()) {
        if (kind == eDrag::kFieldOfView) {
            move_.SetFieldOfView(scene, kOptionFieldOfView);
        } else if (kind == eDrag::kBanking) {
            rotate_.LevelHorizon(scene);
        }
    }
    firstMove_ = true;
    return SetErr_(kTalmoNoErr);
}

long CCameraPalette::Drag(eDrag kind, const C2iVector& p) {
    // With Option held, the press has already set the field of view or levelled the horizon; moves
    // are ignored so that they do not disturb the result.
    if ((kind == eDrag::kFieldOfView || kind == eDrag::kBanking) &&
        CPlatform::OptionDown()) {
        return SetErr_(kTalmoNoErr);
    }
    CModevaDoc* doc = PaletteDocument();
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    if (firstMove_) {
        ShowMode(true);
        firstMove_ = false;
    }
    // The pointer goes back to the press point after each move, so |p| minus press_ is one step
    // and accumulated_ sums the steps. After a press at x 100, moves reported at 110 and 105 bring
    // it to 110 and then 115.
    accumulated_.x += p.x - press_.x;
    accumulated_.y += p.y - press_.y;
    CPlatform::SetPointerLoc(int(press_.x), int(press_.y));
    // The dragger gets the whole travel since the press, not the last step: in the example above
    // about 0.10, then about 0.15.
    const TVector2D amount(double(float(accumulated_.x - press_.x) * kAmountPerPixel),
                           double(float(accumulated_.y - press_.y) * kAmountPerPixel));
    int mode = 0;
    switch (kind) {
        case eDrag::kTrackball:
            mode = 0;
            break;
        case eDrag::kBanking:
            mode = 1;
            break;
        case eDrag::kFieldOfView:
            mode = 4;
            break;
        case eDrag::kPan:
            // Tested at the press point and not at |p|, so the pan keeps its mode however far the
            // pointer travels.
            mode = PanModeAt(press_);
            if (mode < 0) {
                return SetErr_(kTalmoNoErr);
            }
            break;
    }
    DraggerOf(kind).Drag(doc->Scene(), amount, mode);
    // The tracking loop holds the main loop: the views draw the moved
    // camera and the window shows it now, as the drag goes.
    TALMO_RETURN_IF_ERROR(doc->UpdateAllViews(kHintGeometryChanged, 0, 0, 0, 0, nullptr));
    if (MShellHost* host = MShellHost::Of(CAppl::appl_)) {
        host->PresentNow();
    }
    return SetErr_(kTalmoNoErr);
}

long CCameraPalette::Release(eDrag kind, const C2iVector& p) {
    CPlatform::FlushQueue();
    CModevaDoc* doc = PaletteDocument();
    if (doc == nullptr) {
        // The document may have gone during the drag; the pointer must come back all the same.
        ShowOwnPointer();
        return SetErr_(kTalmoNoErr);
    }
    accumulated_.x += p.x - press_.x;
    accumulated_.y += p.y - press_.y;
    DraggerOf(kind).EndDrag(doc->Scene());
    // Placed before it is shown, so the pointer reappears where the drag began.
    CPlatform::SetPointerLoc(int(press_.x), int(press_.y));
    ShowOwnPointer();
    return doc->UpdateAllViews(kHintRefresh, 0, 0, 0, 0, nullptr);
}

// ---- the procedures ----------------------------------------------------------------

namespace {

// The controls call plain static procedures that carry no palette. Without a live one the event is
// dropped and counts as success.
template <class F>
long WithPalette(F&& f) {
    CCameraPalette* palette = CCameraPalette::Live();
    return palette != nullptr ? f(*palette) : SetErr_(kTalmoNoErr);
}

}  // namespace

// Defines the three static procedures for one kind of drag: Pan with kPan gives PanPress, PanDrag
// and PanRelease, the names FinishCreate registers. A new kind also needs its place in DraggerOf
// and in the switch of Drag.
#define CAMERA_PALETTE_PROCS(Prefix, Kind)                                              \
    long CCameraPalette::Prefix##Press(CControl*, const C2iVector& p) {                 \
        return WithPalette([&](CCameraPalette& c) { return c.Press(eDrag::Kind, p); }); \
    }                                                                                   \
    long CCameraPalette::Prefix##Drag(CControl*, const C2iVector& p) {                  \
        return WithPalette([&](CCameraPalette& c) { return c.Drag(eDrag::Kind, p); });  \
    }                                                                                   \
    long CCameraPalette::Prefix##Release(CControl*, const C2iVector& p) {               \
        return WithPalette(                                                             \
            [&](CCameraPalette& c) { return c.Release(eDrag::Kind, p); });              \
    }

CAMERA_PALETTE_PROCS(Pan, kPan)
CAMERA_PALETTE_PROCS(Trackball, kTrackball)
CAMERA_PALETTE_PROCS(FieldOfView, kFieldOfView)
CAMERA_PALETTE_PROCS(Banking, kBanking)

#undef CAMERA_PALETTE_PROCS

long CCameraPalette::ModeButton(CControl* control, CElement*& out) {
    // Both buttons run this procedure. It switches by the document's present mode and does not
    // look at which button was pressed.
    CCameraPalette* palette = Live();
    CModevaDoc* doc = PaletteDocument();
    if (palette == nullptr || doc == nullptr || control == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    if (!doc->InNavigationMode()) {
        // |out| receives the title of the mode being entered; on the early return above it is left
        // untouched.
        out = palette->viewTitle_;
        doc->SetSceneMode(kNavigationMode, false, false);
    } else {
        out = palette->editTitle_;
        doc->SetSceneMode(kEditMode, false, false);
    }
    return SetErr_(kTalmoNoErr);
}
