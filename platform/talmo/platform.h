// CPlatform: the program's questions to the keyboard, the button and the
// pointer. The answers come from the main loop's input state, which takes
// in new input on every question, so that a handler polling in a loop of
// its own (a drag, a rubber band) sees the button come up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/filesp.h"

class CPlatform {
  public:
    // Shows |text| to the user as an error: through the notifier when one
    // is set (the window's message), else on the standard error stream.
    // The last text is kept.
    static void NotifyError(const char* text);
    using ErrorNotifier = std::function<void(const char* text)>;
    static ErrorNotifier SetErrorNotifier(ErrorNotifier notifier);
    static const std::string& LastError();

    // The application's menu bar (null without an application); showing
    // or hiding it redraws the window.
    static CMenuBar* AppMenuBar();
    static void ShowMenuBar();
    static void HideMenuBar();
    // Dispatches every event that has come in, without waiting.
    static void Dispatch();

    static bool ButtonDown();
    // Whether the button is still held, for handlers that loop until it
    // comes up: when no new input came, waits a moment for some; false
    // once the program quits.
    static bool ButtonStillDown();
    // The clipboard's text through the window system (UTF-8).
    static bool SetClipboardText(const std::string& text);
    static std::string ClipboardText();
    static void PointerLoc(int* x, int* y);
    static void SetPointerLoc(int x, int y);
    static bool IsKeyDown(int vkey);
    static bool ShiftDown() { return Modifier(kModShift); }
    static bool ControlDown() { return Modifier(kModControl); }
    static bool CommandDown() { return Modifier(kModCommand); }
    static bool OptionDown() { return Modifier(kModOption); }
    static bool CapsLockDown() { return Modifier(kModCapsLock); }
    // The user asks to cancel: the cancel key (Escape) held.
    static bool UserCancelDown() { return IsKeyDown(UserCancelKey()); }
    static int UserCancelKey() { return kVkEscape; }
    static void FlushQueue();
    static int ButtonDownsInQueue();
    // Whether the program is in front (heartbeats run only then).
    static bool IsFrontProcess();

    // The framework's open and save dialogs (filedialog.h), titled |prompt|,
    // showing the files |filter| matches ("*.3dv"; null or empty: every
    // file) and opening in the folder of |file| when it names one, else in
    // the folder of the last file these dialogs gave. 0 with |file| set to
    // the choice; kTalmoDialogCancelled when the user cancelled.
    // |defaultFilter| names the pattern of the file type first chosen.
    static long GetFile(CFileSp& file, const char* filter, const char* prompt,
                        const char* defaultFilter);
    // Proposes |defaultName|, asks before replacing a file and gives a name
    // typed without extension the filter's; |ok| is 1 when a file was chosen.
    static long PutFile(CFileSp& file, unsigned char& ok, const char* filter,
                        const char* prompt, const char* defaultName);

  private:
    static bool Modifier(std::uint32_t bit);
    static CMainLoop* LiveLoop();
};

void TalmoBeep_();

// Brackets the process: the first sets the "C" locale for numbers and
// answers 0; the second clears what the framework keeps between
// applications (progress hooks) and answers 0.
long TalmoSysInitialize_(long a, long b, long c);
long TalmoSysTerminate_(long a);

// Ends the process at once with |text| reported (NotifyError and the
// standard error stream); |where| and |code| name the caller's place.
[[noreturn]] void Fatality_(const void* where, long code, const char* text);
// Replaces what Fatality_ does before the process ends (tests record it);
// an empty handler restores the report.
void SetFatalityHook_(std::function<void(const char* text)> hook);

// The machine's figures.
class CWindowsEnv {
  public:
    // Physical memory in bytes (sysconf), or the figure set in its place.
    static std::uint64_t PhysicalMemory();
    // Puts |bytes| in place of the machine's figure; 0 restores it.
    static void SetPhysicalMemory(std::uint64_t bytes);
};
