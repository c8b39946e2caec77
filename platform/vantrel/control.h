// The control: an image element that the user presses, with a value (two
// states and check boxes hold 1.0 when on and 0.0 when off), enabled and
// selected states, per-control timers, a coalesced redraw, a tip text shown
// on hover, a glow element shown on hover, and its own tracking of a
// press-drag-release with three procedures.
//
// Construction has two phases: the constructor (and SetupFromRes, which
// reads the "elem", "coel", "imel" and "ctrl" records of one name or id)
// and FinishCreate, which subclasses override to find their children.
//
// Events the controls library hands a control (CTalmoVantrel::Dispatch):
// Button (the element framework's press dispatch, with the point in the
// control's local coordinates), ButtonUp and MouseMove while the control
// holds the pointer after a press, RButtonDown on the secondary button,
// Key through the element framework's key dispatch, KeyUp to the control
// that took the last key, TimerExpired for its timers and Redraw for its
// coalesced invalidations.
//
// Tracking: with SetUseOwnTracking(1) a press runs a loop of its own until
// the button comes up, calling the press procedure once, the drag
// procedure on moves and the release procedure once, each with the
// control and a point:
//   mode 0  points in the control's local coordinates; the drag procedure
//           runs when the pointer is elsewhere than at the last call;
//   mode 1  the same in framework desktop (screen) coordinates;
//   mode 2  desktop coordinates; the pointer's place after each call is the
//           reference for the next one, so that a procedure that puts the
//           pointer back (to keep a drag from running off the screen) sees
//           every further move, however often it repeats.
// While a control tracks (its own tracking or a window's move or resize),
// the receivers hear kVtDragBegins and kVtDragEnds with the control as the
// sender, unless SetBroadcastDraggingMessage(0).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/talmo/mainloop.h"
#include "platform/vantrel/vtclass.h"
#include "talmoui/imelement.h"

// The record type of controls.
extern const char kCControlResType[];

// Receiver messages of a drag; the receiver's data is a sVtDragData.
inline constexpr long kVtDragBegins = 0x03000000;
inline constexpr long kVtDragEnds = 0x03000001;

class CControl;

// What a drag message carries: the element being dragged.
struct sVtDragData {
    CElement* sender = nullptr;
};

// Tracking procedures: the control and the point (see the tracking modes).
using CVtTrackProc = long (*)(CControl*, const C2iVector&);
// A value procedure, called when the user changed the control's value; it
// may hand back an element through |out|.
using CVtValueProc = long (*)(CControl*, CElement*& out);
// A timer procedure; without one the control's TimerExpired runs.
using CVtTimerProc = long (*)(CControl*, unsigned long id);

class CControl : public CImElement {
  public:
    // The longest tip text; longer texts are cut.
    static constexpr std::size_t kTipChars = 256;

    enum ETrackingMode : long { kTrackLocal = 0, kTrackDesktop = 1, kTrackRelative = 2 };

    explicit CControl(const CElemCreate& creation);
    ~CControl() override;

    // The "elem", "coel", "imel" and then "ctrl" records of |id| (|name|
    // null) or |name|; a missing "ctrl" record keeps the defaults. Keeps
    // |env| as the control's resource environment.
    VANTREL_RECORD_CLASS(CControl)
    long SetupFromRes_(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }
    long SetupFromRes_(CResourceEnv& env, long id) {
        return SetupFromRes(env, id, nullptr);
    }
    // The environment the control reads its resources from.
    void SetResEnv(CResourceEnv* env) { resEnv_ = env; }
    CResourceEnv* ResEnv() const { return resEnv_; }
    // The second phase of the construction; the base does nothing.
    virtual long FinishCreate(CExObject& parms);

    // --- events ---------------------------------------------------------
    virtual long ButtonUp(const C2iVector& point);
    virtual long RButtonDown(const C2iVector& point);
    virtual long MouseMove(const C2iVector& point);
    virtual long KeyUp();
    // Draws the control again at once; the base asks the canvas to repaint
    // the control's area.
    virtual long Redraw();
    virtual long TimerExpired(unsigned long id);
    long Heartbeat(const C2iVector& point) override;

    // --- value and states -------------------------------------------------
    // Value |index| (only 0 is kept; others read 0.0).
    virtual double GetValue(long index) const;
    // Sets value |index|: redraws with |update|, calls the value procedure
    // with |notify| when the value changed.
    virtual long SetValue(double value, long index, unsigned char update,
                          unsigned char notify);
    // A two-state control (or check box) flips between 0.0 and 1.0 on each
    // press.
    void SetTwoState(unsigned char on) { twoState_ = on; }
    unsigned char TwoState() const { return twoState_; }
    void SetValueProc(CVtValueProc proc) { valueProc_ = proc; }
    CVtValueProc ValueProc() const { return valueProc_; }
    // A disabled control takes no press and shows its image at the
    // disabled opacity, when one is set (a fraction of 0..1; below 0: the
    // opacity stays as it is).
    virtual long Enable();
    virtual long Disable();
    unsigned char Enabled() const { return enabled_; }
    void SetDisabledOpacity(float fraction) { disabledOpacity_ = fraction; }
    float DisabledOpacity() const { return disabledOpacity_; }
    // Selection shows in state byte 1 (1 selected, 0 not).
    virtual long Select();
    virtual long Deselect();
    unsigned char Selected() const { return selected_; }

    // --- timers -------------------------------------------------------------
    // Starts (or restarts) timer |id| every |ms| milliseconds on the main
    // loop; |proc| runs instead of TimerExpired when given. 13 without an
    // application.
    long SetTimer(unsigned long id, unsigned long ms, CVtTimerProc proc = nullptr);
    long KillTimer(unsigned long id);
    long KillAllTimers();

    // --- redraw ---------------------------------------------------------------
    // Marks |area| (local coordinates; null: the whole control) for one
    // Redraw at the start of the next turn of the main loop; requests until
    // then join into that one call. Without an application Redraw runs at
    // once.
    long InvalidateRect(const CiRect* area = nullptr);
    // The area the pending (or last) Redraw covers; empty when none.
    const CiRect& InvalidArea() const { return invalid_; }
    unsigned char RedrawPending() const { return redrawPosted_ != 0 ? 1 : 0; }

    // --- tip --------------------------------------------------------------
    // The tip text, cut at kTipChars characters.
    void SetTipText(const char* text);
    const char* TipText() const { return tip_; }
    // Whether the tip shows while the pointer rests over the control.
    void SetDisplayTipOnOver(unsigned char on) { tipOnOver_ = on; }
    unsigned char DisplayTipOnOver() const { return tipOnOver_; }

    // --- glow -------------------------------------------------------------
    // The element shown over the control while the pointer is over it
    // (taken over: it becomes the control's child, hidden until then, or is
    // destroyed when the control refuses it); null removes the one before.
    long SetGlowingElement(CImElement* glow, unsigned char update);
    CImElement* GlowingElement() const { return glow_; }
    unsigned char Glowing() const { return glowing_; }
    // Shows or hides the glow element.
    long SetGlowing(unsigned char on, unsigned char update);
    // Whether the pointer was over the control at the last heartbeat.
    unsigned char PointerOver() const { return over_; }

    // --- tracking ----------------------------------------------------------
    void SetUseOwnTracking(unsigned char on) { ownTracking_ = on; }
    unsigned char UseOwnTracking() const { return ownTracking_; }
    void SetTrackingMode(long mode) { trackingMode_ = mode; }
    long TrackingMode() const { return trackingMode_; }
    void SetTrackingProcs(CVtTrackProc press, CVtTrackProc drag, CVtTrackProc release) {
        pressProc_ = press;
        dragProc_ = drag;
        releaseProc_ = release;
    }
    CVtTrackProc PressProc() const { return pressProc_; }
    CVtTrackProc DragProc() const { return dragProc_; }
    CVtTrackProc ReleaseProc() const { return releaseProc_; }
    void SetBroadcastDraggingMessage(unsigned char on) { broadcastDragging_ = on; }
    unsigned char BroadcastDraggingMessage() const { return broadcastDragging_; }
    unsigned char Tracking() const { return tracking_; }

  protected:
    long Button_(CElement*& handled, const C2iVector& point,
                 CPlatformData& data) override;
    // What a press on an enabled control does: flips a two-state value,
    // runs the bound button procedure, and with own tracking runs the
    // tracking loop.
    virtual long Press(CElement*& handled, const C2iVector& point, CPlatformData& data);
    // Runs the press-drag-release loop from |pressDesktop| with the three
    // tracking procedures, broadcasting the drag messages.
    long TrackOwn(const C2iVector& pressDesktop);
    // The loop of a drag: |step| runs with the pointer's desktop place on
    // every move (every turn in relative mode, against where the pointer is
    // after the step) until the button comes up; answers the first error.
    long TrackLoop(const C2iVector& from, bool relative,
                   const std::function<long(const C2iVector&)>& step);
    // Tells the receivers |message| with this control as the sender, when
    // broadcasting is on.
    void BroadcastDrag(long message);
    // Converts a desktop point to what the tracking mode hands out.
    C2iVector TrackPoint(const C2iVector& desktop) const;

  private:
    void RunRedraw();

    CResourceEnv* resEnv_ = nullptr;
    double value_ = 0.0;
    CVtValueProc valueProc_ = nullptr;
    float disabledOpacity_ = -1.0f;
    float enabledOpacity_ = 1.0f;
    CiRect invalid_;
    CMainLoop::AsqId redrawPosted_ = 0;
    char tip_[kTipChars + 1] = {};
    CImElement* glow_ = nullptr;
    CVtTrackProc pressProc_ = nullptr;
    CVtTrackProc dragProc_ = nullptr;
    CVtTrackProc releaseProc_ = nullptr;
    long trackingMode_ = kTrackLocal;
    unsigned char twoState_ = 0;
    unsigned char enabled_ = 1;
    unsigned char selected_ = 0;
    unsigned char tipOnOver_ = 0;
    unsigned char glowing_ = 0;
    unsigned char over_ = 0;
    unsigned char ownTracking_ = 0;
    unsigned char broadcastDragging_ = 1;
    unsigned char tracking_ = 0;
    unsigned char timers_ = 0;
};
