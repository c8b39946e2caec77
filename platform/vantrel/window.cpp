// Windows with move and resize tracking; dialog boxes with their modal
// loop.
#include "platform/vantrel/window.h"

#include <algorithm>

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/talmovalues.h"
#include "platform/vantrel/vtclass.h"
#include "platform/vantrel/vtrecords.h"
#include "talmoui/elsystem.h"
#include "talmoui/txelement.h"

// Runs the drags that move or resize a window and the modal loop of a dialog box. Track keeps the
// rectangle from the start of a drag, works out a target from it on each move and leaves applying
// it to the overridable steps. Start nests the main loop, and Stop, called from within that loop,
// stores the code, ends the modal phase and lets Start return. The dialog's flags record which of
// the two has ended the phase, so that the other doesn't end it again.
const char kCWindowResType[] = "wind";
const char kCDialogBoxResType[] = "dlgb";

namespace {

// The exact size a record must have; the last field read, the title name, ends at 40 + 32 = 72.
constexpr std::size_t kWindBytes = 72;
constexpr std::size_t kDlgbBytes = 32;

}  // namespace

CWindow::CWindow(const CElemCreate& creation) : CControl(creation) {}
CWindow::~CWindow() = default;

long CWindow::Identity() const {
    return FourCC_("wind");
}

VANTREL_RECORD_CLASS_DEFINE(CWindow, kCWindowResType)

long CWindow::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    // The control's set-up runs first because the title lookup below needs the children to exist.
    // If it fails, the window's fields stay untouched.
    TALMO_RETURN_IF_ERROR(CControl::SetupFromRes(env, id, name));
    return SetErr_(WithVtRecord_(
        env, kCWindowResType, kWindBytes, id, name, [&](const CVtRecord& in) {
            resizable_ = in.Bit(24, 0) ? 1 : 0;
            // This bit is inverted: set, it pins the window. Flags of 3 give a window that resizes
            // but doesn't move.
            movable_ = in.Bit(24, 1) ? 0 : 1;
            // A negative minimum would let a resize pull the right edge past the left one, so it
            // counts as 0.
            minimum_ = C2iVector(std::max(0, in.I32(28)), std::max(0, in.I32(32)));
            titleBar_ = std::max(0, in.I32(36));
            const std::string titleName = in.Text(40, 32);
            if (!titleName.empty()) {
                CElement* child = nullptr;
                // A title name that finds no child, or a child that isn't a text element, fails
                // the whole set-up.
                if (FindByPathName(titleName.c_str(), child) != 0 || child == nullptr) {
                    return SetErr_(kTalmoNothingFound);
                }
                titleElement_ = dynamic_cast<CTxElement*>(child);
                if (titleElement_ == nullptr) {
                    return SetErr_(kTalmoRefused);
                }
                if (const char* text = titleElement_->TxDrawnText()) {
                    title_ = text;
                }
            }
            return SetErr_(kTalmoNoErr);
        }));
}

// The text is kept before the element is touched, so Title answers it even without a title
// element. Null counts as an empty title.
long CWindow::SetTitle(const char* text) {
    title_ = text ? text : "";
    if (titleElement_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    titleElement_->SetTxDestructString(1);
    return titleElement_->SetTxLocalString(title_.c_str(), 0, 1, 1, 1, 1);
}

// Works in the parent's local coordinates. In a 400 x 300 parent at 0, 0, a 100 x 60 window goes
// to left 150, top 120; one wider than its parent gets a negative left. Without a parent nothing
// moves and the answer is 0.
long CWindow::CenterOnScreen(unsigned char update) {
    const CElement* parent = Parent();
    if (parent == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    const CiRect area = parent->LocalLocation();
    const CiRect now = Location();
    const long left = area.left + (area.Width() - now.Width()) / 2;
    const long top = area.top + (area.Height() - now.Height()) / 2;
    return SetLocation(CiRect(top, left, top + now.Height(), left + now.Width()), update);
}

// An override that answers nonzero keeps the drag loop from running; EndTracking is still called.
long CWindow::StartTracking() {
    return 0;
}

long CWindow::DoTracking() {
    return SetLocation(tracked_, 1);
}

long CWindow::EndTracking() {
    return 0;
}

// A drag already under way refuses a second one, which would overwrite the start rectangle.
long CWindow::Track(ETracking kind, const C2iVector& pressDesktop) {
    if (kind == kTrackNone || (kind == kTrackResize && !resizable_) ||
        trackingKind_ != kTrackNone) {
        return SetErr_(kTalmoBadParameter);
    }
    // Set before the message goes out, so that its listeners can already ask for the kind and the
    // rectangles.
    trackingKind_ = kind;
    trackingStart_ = Location();
    tracked_ = trackingStart_;
    BroadcastDrag(kVtDragBegins);
    long error = StartTracking();
    if (error == 0) {
        error = TrackLoop(
            pressDesktop, false, [this, kind, pressDesktop](const C2iVector& at) {
                // Measured from the press, not from the last move, so the limits add up no drift
                // when the pointer goes too far and comes back.
                const C2iVector d = at - pressDesktop;
                if (kind == kTrackMove) {
                    tracked_ = trackingStart_.Offset(d);
                } else {
                    tracked_ = trackingStart_;
                    // Only the right and bottom edges move. With left 100, right 500 and a minimum
                    // width of 320, a drag by -300 stops at 420, not 200.
                    tracked_.right = std::max(trackingStart_.right + d.x,
                                              trackingStart_.left + minimum_.x);
                    tracked_.bottom = std::max(trackingStart_.bottom + d.y,
                                               trackingStart_.top + minimum_.y);
                }
                return DoTracking();
            });
    }
    // Runs after a failed start or loop too, so the begin and end messages stay paired. An earlier
    // error wins over this status.
    const long ended = EndTracking();
    BroadcastDrag(kVtDragEnds);
    trackingKind_ = kTrackNone;
    return SetErr_(error != 0 ? error : ended);
}

long CWindow::Press(CElement*& handled, const C2iVector& point, CPlatformData& data) {
    const CiRect local = LocalLocation();
    // With a title bar of 20 and a local top of 0, a press at y 19 moves the window and one at 20
    // goes to the control.
    const bool inTitle = titleBar_ == 0 || point.y < local.top + titleBar_;
    if (!movable_ || !inTitle || UseOwnTracking()) {
        return CControl::Press(handled, point, data);
    }
    handled = this;
    // Desktop coordinates, because the window's local ones shift with it during the drag.
    return Track(kTrackMove, LocalToTalmoDesktop(point));
}

// --- dialog boxes ---------------------------------------------------------------------

CDialogBox::CDialogBox(const CElemCreate& creation) : CWindow(creation) {}

// A dialog destroyed while its phase is on would otherwise leave the application modal.
CDialogBox::~CDialogBox() {
    if (up_ && CAppl::appl_ != nullptr) {
        CAppl::appl_->EndModality();
    }
}

long CDialogBox::Identity() const {
    return FourCC_("dlgb");
}

VANTREL_RECORD_CLASS_DEFINE(CDialogBox, kCDialogBoxResType)

long CDialogBox::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    TALMO_RETURN_IF_ERROR(CWindow::SetupFromRes(env, id, name));
    return SetErr_(WithVtRecord_(env, kCDialogBoxResType, kDlgbBytes, id, name,
                                 [&](const CVtRecord& in) {
                                     escapeCode_ = in.Bit(24, 0) ? in.U32(28) : 0;
                                     return SetErr_(kTalmoNoErr);
                                 }));
}

long CDialogBox::Prepare() {
    return 0;
}

long CDialogBox::Start(unsigned char systemPointer) {
    if (CAppl::appl_ == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    if (running_) {
        return SetErr_(kTalmoBusy);
    }
    CAppl& appl = *CAppl::appl_;
    // Cleared on each start, so a loop that ends without Stop can't answer the code of an earlier
    // run.
    code_ = 0;
    stopped_ = 0;
    if (!up_) {
        appl.BeginModality();
        up_ = 1;
    }
    SetHighestPriority(0);
    Show(1);
    if (systemPointer) {
        appl.BeginPointerSys();
    }
    // Must be set before the loop, since Stop ends the nested loop only when it finds this flag.
    running_ = 1;
    appl.RunNested();
    running_ = 0;
    if (systemPointer) {
        appl.EndPointerSys();
    }
    if (!stopped_ && up_) {
        // The loop ended without Stop: the program is leaving.
        appl.EndModality();
        up_ = 0;
        Hide(1);
    }
    return SetErr_(kTalmoNoErr);
}

long CDialogBox::Stop(std::uint32_t code) {
    code_ = code;
    stopped_ = 1;
    if (Visible() || up_) {
        // Either Start began the phase (up_), or the caller began one and showed the dialog
        // itself; then up_ is 0 and the application's count tells whether there is a phase to end.
        if (CAppl::appl_ != nullptr && (up_ || CAppl::appl_->Modality() > 0)) {
            CAppl::appl_->EndModality();
        }
        up_ = 0;
        Hide(1);
    }
    // A dialog shown by its caller has no loop of its own, so none is stopped for it.
    if (running_ && CAppl::appl_ != nullptr) {
        CAppl::appl_->StopNested();
    }
    return SetErr_(kTalmoNoErr);
}

// A failing step ends the run with 0, the same answer as a loop left without Stop, so a stop code
// of 0 can't be told from either.
std::uint32_t CDialogBox::Run(std::uint32_t) {
    if (Prepare() != 0 || CenterOnScreen(1) != 0 || Start(1) != 0) {
        return 0;
    }
    return code_;
}

long CDialogBox::SetTitleFromList(unsigned long) {
    return 0;
}

// The window's own handling gets the key first, and Escape counts only if nothing took it. Only
// the key going down stops the dialog, not its release.
long CDialogBox::Key(CElement*& handled, CPlatformData& data) {
    TALMO_RETURN_IF_ERROR(CWindow::Key(handled, data));
    if (handled == nullptr && escapeCode_ != 0 && data.wParam == kVkEscape &&
        data.message == static_cast<long>(eTalmoEvent::kKeyDown)) {
        handled = this;
        return Stop(escapeCode_);
    }
    return 0;
}
