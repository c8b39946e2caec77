// Controls: values and states, timers, the coalesced redraw, tips, glow and
// their own tracking.
#include "platform/vantrel/control.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/talmo/appl.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/talmovalues.h"
#include "platform/vantrel/vantrel.h"
#include "platform/vantrel/vtclass.h"
#include "platform/vantrel/vtrecords.h"
#include "talmoui/elsystem.h"

const char kCControlResType[] = "ctrl";

namespace {

// Record size passed to WithVtRecord_; SetupFromRes reads its fields at fixed byte offsets within
// it.
constexpr std::size_t kCtrlBytes = 328;

}  // namespace

CControl::CControl(const CElemCreate& creation) : CImElement(creation) {
    CTalmoVantrel::Remember(this);
}

// Timers and the posted redraw hold a pointer to this control, so they are withdrawn before it
// goes; otherwise they would run on a destroyed object. Forget undoes the constructor's Remember.
CControl::~CControl() {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->Loop()->KillAllTimers(this);
        if (redrawPosted_ != 0) {
            CAppl::appl_->WithdrawFromASQ(redrawPosted_);
        }
    }
    CTalmoVantrel::Forget(this);
}

long CControl::Identity() const {
    return FourCC_("ctrl");
}

long CControl::FinishCreate(CExObject&) {
    return 0;
}

// --- records ---------------------------------------------------------------------

VANTREL_RECORD_CLASS_DEFINE(CControl, kCControlResType)

long CControl::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    TALMO_RETURN_IF_ERROR(CImElement::SetupFromRes(env, id, name));
    resEnv_ = &env;
    return SetErr_(WithVtRecord_(
        env, kCControlResType, kCtrlBytes, id, name, [&](const CVtRecord& in) {
            twoState_ = in.Bit(24, 0) ? 1 : 0;
            tipOnOver_ = in.Bit(24, 3) ? 1 : 0;
            ownTracking_ = in.Bit(24, 4) ? 1 : 0;
            // This bit is inverted: when set, it turns the drag broadcasts off.
            broadcastDragging_ = in.Bit(24, 5) ? 0 : 1;
            value_ = in.F32(28);
            trackingMode_ = in.I32(32);
            // Without this bit disabledOpacity_ keeps its earlier value; Enable and Disable change
            // the opacity only if it is zero or more.
            if (in.Bit(24, 6)) {
                disabledOpacity_ = ClampOpacity_(in.F32(36));
            }
            SetTipText(in.Text(72, kTipChars).c_str());
            const std::string glowName = in.Text(40, 32);
            if (!glowName.empty()) {
                CElement* child = nullptr;
                // The glow is named in the record and looked up among the control's descendants,
                // which go on owning it. A name that isn't found, or an element that is no
                // CImElement, fails the set-up.
                if (Descendency() == nullptr ||
                    Descendency()->FindByName(glowName.c_str(), child, 0) != 0 ||
                    child == nullptr) {
                    return SetErr_(kTalmoNothingFound);
                }
                auto* glow = dynamic_cast<CImElement*>(child);
                if (glow == nullptr) {
                    return SetErr_(kTalmoRefused);
                }
                glow_ = glow;
                glow_->SetWanted(kWantsButton, 0);
                glow_->Hide(0);
            }
            if (in.Bit(24, 2)) {
                TALMO_RETURN_IF_ERROR(Select());
            }
            // Disabling comes after disabledOpacity_ and glow_ are read, because Disable uses
            // both.
            if (in.Bit(24, 1)) {
                TALMO_RETURN_IF_ERROR(Disable());
            }
            return SetErr_(kTalmoNoErr);
        }));
}

// --- events ----------------------------------------------------------------------

long CControl::Button_(CElement*& handled, const C2iVector& point, CPlatformData& data) {
    if (!enabled_) {
        // A disabled control keeps the press from what lies under it.
        handled = this;
        return 0;
    }
    return Press(handled, point, data);
}

// Flips a two-state control before the base class sees the press: 0 becomes 1, anything else
// becomes 0, and valueProc_ is told. An error from it ends the press there. With own tracking the
// call doesn't return until tracking has ended.
long CControl::Press(CElement*& handled, const C2iVector& point, CPlatformData& data) {
    handled = this;
    if (twoState_) {
        TALMO_RETURN_IF_ERROR(SetValue(value_ == 0.0 ? 1.0 : 0.0, 0, 1, 1));
    }
    TALMO_RETURN_IF_ERROR(CImElement::Button_(handled, point, data));
    // The base class may have cleared handled; the control still claims the press.
    if (handled == nullptr) {
        handled = this;
    }
    if (ownTracking_) {
        return TrackOwn(LocalToTalmoDesktop(point));
    }
    return 0;
}

long CControl::ButtonUp(const C2iVector&) {
    return 0;
}
long CControl::RButtonDown(const C2iVector&) {
    return 0;
}
long CControl::MouseMove(const C2iVector&) {
    return 0;
}
long CControl::KeyUp() {
    return 0;
}
// Reached from SetTimer's callback when the timer was given no proc.
long CControl::TimerExpired(unsigned long) {
    return 0;
}

// Runs from RunRedraw, which empties invalid_ only afterwards, so the collected area is still
// there to be used.
long CControl::Redraw() {
    if (invalid_.IsEmpty()) {
        return Invalidated(1);
    }
    return Invalidated(invalid_, 1);
}

long CControl::Heartbeat(const C2iVector& point) {
    over_ = Visible() && LocalLocation().Contains(point) ? 1 : 0;
    if (glow_ != nullptr) {
        const bool allowed = CTalmoVantrel::GlowAllowedAt(LocalToTalmoDesktop(point));
        // The glow follows the pointer, but SetGlowing is called only on a change. When the
        // pointer leaves a glowing control, want is 0 against glowing_ 1 and the glow is hidden
        // once.
        const unsigned char want = over_ && enabled_ && allowed ? 1 : 0;
        if (want != glowing_) {
            TALMO_RETURN_IF_ERROR(SetGlowing(want, 1));
        }
    }
    return CImElement::Heartbeat(point);
}

// --- value and states ---------------------------------------------------------------

double CControl::GetValue(long index) const {
    return index == 0 ? value_ : 0.0;
}

long CControl::SetValue(double value, long index, unsigned char update,
                        unsigned char notify) {
    // Index 0 is the one value kept; setting another is ignored without an error.
    if (index != 0) {
        return SetErr_(kTalmoNoErr);
    }
    // Setting the value it already has neither redraws nor notifies. The new value is stored
    // before valueProc_ runs, so the proc can read it with GetValue.
    const bool changed = value != value_;
    value_ = value;
    if (update && changed) {
        TALMO_RETURN_IF_ERROR(InvalidateRect(nullptr));
    }
    if (notify && changed && valueProc_ != nullptr) {
        CElement* out = nullptr;
        return SetErr_(valueProc_(this, out));
    }
    return SetErr_(kTalmoNoErr);
}

long CControl::Enable() {
    if (enabled_) {
        return 0;
    }
    enabled_ = 1;
    if (disabledOpacity_ >= 0.0f) {
        // Puts back the opacity that Disable saved.
        return SetImOpacity(enabledOpacity_, 1);
    }
    return 0;
}

long CControl::Disable() {
    // The early return protects the saved opacity. Going from 1.0 to a disabled 0.4 saves 1.0; a
    // second pass would save 0.4, and Enable could no longer restore 1.0.
    if (!enabled_) {
        return 0;
    }
    enabled_ = 0;
    if (glowing_) {
        TALMO_RETURN_IF_ERROR(SetGlowing(0, 1));
    }
    if (disabledOpacity_ >= 0.0f) {
        enabledOpacity_ = ImOpacity();
        return SetImOpacity(disabledOpacity_, 1);
    }
    return 0;
}

long CControl::Select() {
    selected_ = 1;
    return SetState1(1, 1);
}

long CControl::Deselect() {
    selected_ = 0;
    return SetState1(0, 1);
}

// --- timers ------------------------------------------------------------------------

long CControl::SetTimer(unsigned long id, unsigned long ms, CVtTimerProc proc) {
    if (CAppl::appl_ == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // The timer is registered under this control, which lets KillAllTimers and the destructor find
    // it. An interval of 0 is raised to 1 ms.
    CAppl::appl_->Loop()->SetTimer(
        this, long(id), std::uint32_t(std::max(1ul, ms)), [this, proc](long timerId) {
            const auto which = static_cast<unsigned long>(timerId);
            const long error = proc ? proc(this, which) : TimerExpired(which);
            // The loop calls this, so there is no caller to return an error to; it goes to the
            // application instead.
            if (error != 0 && CAppl::appl_ != nullptr) {
                CAppl::appl_->Tell(error);
            }
        });
    return SetErr_(kTalmoNoErr);
}

long CControl::KillTimer(unsigned long id) {
    // With no application there is no loop to ask, and the call still succeeds, unlike SetTimer.
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->Loop()->KillTimer(this, long(id));
    }
    return SetErr_(kTalmoNoErr);
}

long CControl::KillAllTimers() {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->Loop()->KillAllTimers(this);
    }
    return SetErr_(kTalmoNoErr);
}

// --- redraw ------------------------------------------------------------------------

long CControl::InvalidateRect(const CiRect* area) {
    const CiRect local = LocalLocation();
    const CiRect r = area ? area->Intersect(local) : local;
    // Areas add up until the redraw runs. Three calls before the queue is served widen invalid_
    // three times but post one redraw.
    invalid_ = invalid_.Union(r.NotEmpty() ? r : CiRect());
    // With no application there is no queue, so the redraw runs at once.
    if (CAppl::appl_ == nullptr) {
        RunRedraw();
        return SetErr_(kTalmoNoErr);
    }
    if (redrawPosted_ == 0) {
        redrawPosted_ = CAppl::appl_->PostToASQ([this] {
            // Cleared first because the queue entry is already running: the destructor must not
            // withdraw it, and a new invalidation has to post its own.
            redrawPosted_ = 0;
            RunRedraw();
        });
    }
    return SetErr_(kTalmoNoErr);
}

void CControl::RunRedraw() {
    const long error = Redraw();
    // The area is dropped even when Redraw failed.
    invalid_ = CiRect();
    if (error != 0 && CAppl::appl_ != nullptr) {
        CAppl::appl_->Tell(error);
    }
}

// --- tip and glow ------------------------------------------------------------------

void CControl::SetTipText(const char* text) {
    // Clearing first is what leaves an empty tip when text is null.
    std::memset(tip_, 0, sizeof tip_);
    if (text != nullptr) {
        std::strncpy(tip_, text, kTipChars);
    }
}

long CControl::SetGlowingElement(CImElement* glow, unsigned char update) {
    // Without this check, passing the current glow again would destroy it and then go on to use
    // it.
    if (glow == glow_) {
        return 0;
    }
    if (glow_ != nullptr) {
        CImElement* old = glow_;
        // The pointer is cleared before the old glow is destroyed, so that glow_ isn't left
        // pointing at it if the call fails.
        glow_ = nullptr;
        glowing_ = 0;
        TALMO_RETURN_IF_ERROR(DestroyDescendent(old, 1, update));
    }
    if (glow == nullptr) {
        return 0;
    }
    glow->Hide(0);
    glow->SetWanted(kWantsButton, 0);
    // Ownership passes to the descendants here, so the caller must not delete the glow. glow_ is
    // set only once they have taken it.
    TALMO_RETURN_IF_ERROR(TakeDescendent(std::unique_ptr<CElement>(glow), 0x3FFFFFFF));
    glow_ = glow;
    return 0;
}

long CControl::SetGlowing(unsigned char on, unsigned char update) {
    glowing_ = on && glow_ != nullptr ? 1 : 0;
    if (glowing_) {
        CTalmoVantrel::SetGlowingControl(this);
    } else if (CTalmoVantrel::GlowingControl() == this) {
        // Cleared only if this control is the registered one. When the pointer moves to another
        // control that registers first, switching this one off leaves that registration alone.
        CTalmoVantrel::SetGlowingControl(nullptr);
    }
    if (glow_ == nullptr) {
        return 0;
    }
    return glowing_ ? glow_->Show(update) : glow_->Hide(update);
}

// --- tracking ----------------------------------------------------------------------

C2iVector CControl::TrackPoint(const C2iVector& desktop) const {
    // Procs get local points in kTrackLocal mode and desktop points in the other modes.
    return trackingMode_ == kTrackLocal ? TalmoDesktopToLocal(desktop) : desktop;
}

void CControl::BroadcastDrag(long message) {
    if (!broadcastDragging_ || CAppl::appl_ == nullptr) {
        return;
    }
    // The data lives on this stack frame, so a receiver must not keep the pointer after the
    // message.
    sVtDragData data;
    data.sender = this;
    CAppl::appl_->Loop()->SendToRCF(message, this, &data);
}

// Polls the pointer while the button is down and calls step when it has moved; an error from step
// ends the loop at once.
long CControl::TrackLoop(const C2iVector& from, bool relative,
                         const std::function<long(const C2iVector&)>& step) {
    C2iVector reference = from;
    while (CPlatform::ButtonStillDown()) {
        int x = 0;
        int y = 0;
        CPlatform::PointerLoc(&x, &y);
        const C2iVector now(x, y);
        if (now.x == reference.x && now.y == reference.y) {
            continue;
        }
        TALMO_RETURN_IF_ERROR(step(now));
        reference = now;
        if (relative) {
            // In relative mode step may move the pointer itself, so the reference is read again.
            // If a step for (53, 50) puts the pointer back at (50, 50), that becomes the reference
            // and the jump back doesn't count as a drag.
            CPlatform::PointerLoc(&x, &y);
            reference = C2iVector(x, y);
        }
    }
    return 0;
}

// Runs press, drags and release as one call. An error from pressProc_ skips the drag loop, but
// releaseProc_ and the closing broadcast still follow, so receivers see a matching end for each
// beginning.
long CControl::TrackOwn(const C2iVector& pressDesktop) {
    tracking_ = 1;
    BroadcastDrag(kVtDragBegins);
    long error = pressProc_ ? pressProc_(this, TrackPoint(pressDesktop)) : 0;
    if (error == 0) {
        error = TrackLoop(pressDesktop, trackingMode_ == kTrackRelative,
                          [this](const C2iVector& at) {
                              return dragProc_ ? dragProc_(this, TrackPoint(at)) : 0;
                          });
    }
    int x = 0;
    int y = 0;
    // The release point is read afresh, because the loop doesn't report where it stopped.
    CPlatform::PointerLoc(&x, &y);
    const long released =
        releaseProc_ ? releaseProc_(this, TrackPoint(C2iVector(x, y))) : 0;
    BroadcastDrag(kVtDragEnds);
    tracking_ = 0;
    // The earlier error wins; one from releaseProc_ is returned only if press and drag went well.
    return SetErr_(error != 0 ? error : released);
}
