// CPlatform: the program's questions to the keyboard, the button and the
// pointer. The answers come from the main loop's input state, which takes
// in new input on every question, so that a handler polling in a loop of
// its own (a drag, a rubber band) sees the button come up.
#pragma once

#include "platform/talmo/appl.h"

class CPlatform {
  public:
    static bool ButtonDown();
    // Whether the button is still held, for handlers that loop until it
    // comes up: when no new input came, waits a moment for some; false
    // once the program quits.
    static bool ButtonStillDown();
    static void PointerLoc(int* x, int* y);
    static void SetPointerLoc(int x, int y);
    static bool IsKeyDown(int vkey);
    static bool ShiftDown() { return Modifier(kModShift); }
    static bool ControlDown() { return Modifier(kModControl); }
    static bool CommandDown() { return Modifier(kModCommand); }
    static bool OptionDown() { return Modifier(kModOption); }
    static bool CapsLockDown() { return Modifier(kModCapsLock); }
    // The user asks to cancel: Escape held.
    static bool UserCancelDown() { return IsKeyDown(kVkEscape); }
    static void FlushQueue();
    static int ButtonDownsInQueue();
    // Whether the program is in front (heartbeats run only then).
    static bool IsFrontProcess();

  private:
    static bool Modifier(std::uint32_t bit);
    static CMainLoop* LiveLoop();
};

void TalmoBeep_();
