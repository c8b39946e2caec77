// The controls library's start and stop, and the routing of the main
// loop's input to the controls of a host canvas.
//
// CTalmoVantrel::Initialize registers the controls' element classes with
// the element framework's registry (record types "ctrl", "wind", "dlgb",
// "sclt", "scbr", "grov", "pnls", "rszr"); Terminate removes them. Both are
// counted like the framework's own start.
//
// Dispatch hands one event of the main loop to the host canvas and its
// controls: presses through the canvas (the control that takes one holds
// the pointer until the button comes up: it gets MouseMove and ButtonUp),
// secondary presses as RButtonDown to the front-most control under the
// pointer, keys through the canvas (KeyUp to the control that took the
// last key), moves through the canvas and to the holding control.
//
// Events reach elements as CPlatformData: message is the eTalmoEvent kind,
// wParam the virtual key, lParam the character, eventLoc the place.
#pragma once

#include <cstdint>

#include "platform/talmo/eventqueue.h"
#include "talmoui/element.h"

class CControl;
class CHoCanvas;
class CTipManager;

// The platform data of |event|.
CPlatformData VtPlatformData_(const sTalmoEvent& event);

class CTalmoVantrel {
  public:
    // Starts the element framework too. Non-zero when the classes are
    // registered.
    static unsigned char Initialize();
    static void Terminate();
    static unsigned long InitCount() { return init_; }

    // Removes the hover glow; it stays off until the pointer leaves
    // |desktopPoint|.
    static void ForceDeglow(const C2iVector& desktopPoint);

    // Hands |event| to |canvas| and its controls: 26 when an element took
    // it, else 0.
    static long Dispatch(CHoCanvas& canvas, const sTalmoEvent& event);
    // One heartbeat: the host canvas beats (hover and glow follow the
    // pointer), then the tip managers look at the pointer, with the
    // platform's pointer place and clock.
    static void Beat(CHoCanvas& canvas);

    // The control that holds the pointer after a press; null when none.
    static CControl* Capture() { return capture_; }
    static void SetCapture(CControl* control) { capture_ = control; }
    // The control whose glow shows; null when none.
    static CControl* GlowingControl() { return glowing_; }
    static void SetGlowingControl(CControl* control);
    // Whether a glow may show at |desktopPoint| (not after ForceDeglow at
    // the same place).
    static bool GlowAllowedAt(const C2iVector& desktopPoint);
    // The front-most visible, enabled control under |desktopPoint| within
    // |root|'s tree; null when none.
    static CControl* ControlAt(CElement& root, const C2iVector& desktopPoint);
    // Live controls, known by their element: the control that |element|
    // is, or null when it is no live control (|element| is not looked at,
    // so it may be gone).
    static CControl* LiveControl(const CElement* element);
    static void Remember(CControl* control);
    // Forgets |control| (it is going away).
    static void Forget(CControl* control);

    static void AddTipManager(CTipManager* manager);
    static void RemoveTipManager(CTipManager* manager);

  private:
    static unsigned long init_;
    static CControl* capture_;
    static CControl* keyControl_;
    static CControl* glowing_;
    static bool deglowed_;
    static C2iVector deglowAt_;
};
