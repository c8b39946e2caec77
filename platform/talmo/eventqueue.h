// The events the main loop dispatches and the back ends that deliver them.
//
// A back end turns the window system's input into sTalmoEvent records and
// owns the wait for the next one. CScriptedBackEnd is the headless one that
// tests drive: it holds a script of timed events and its own clock, which it
// lends to CTimer, so that a whole session replays the same way each run.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct sCursorImage;

enum class eTalmoEvent {
    kMenu,     // menuId holds menu*256+item
    kKeyDown,  // character (0 for none), vkey and modifiers
    kKeyUp,
    kButtonDown,  // x, y and modifiers
    kButtonUp,
    kPointerMove,  // x, y
    kActivate,     // the program came to the front
    kDeactivate,   // the program went behind another
    kQuit,         // the user or the system asks the program to end
    kRButtonDown,  // the secondary button: x, y and modifiers
    kRButtonUp,
    kRedraw,     // the window's content was lost and must be presented again
    kDropFiles,  // files were dropped on the window: files, x, y
};

// Modifier bits of sTalmoEvent::modifiers. Option is Alt and Command is
// Control on this system; both names are kept for the callers.
inline constexpr std::uint32_t kModShift = 1u << 0;
inline constexpr std::uint32_t kModControl = 1u << 1;
inline constexpr std::uint32_t kModAlt = 1u << 2;
inline constexpr std::uint32_t kModCapsLock = 1u << 3;
inline constexpr std::uint32_t kModOption = kModAlt;
inline constexpr std::uint32_t kModCommand = kModControl;

// Virtual-key codes the program tests for.
inline constexpr int kVkBack = 8;
inline constexpr int kVkTab = 9;
inline constexpr int kVkReturn = 13;
inline constexpr int kVkEscape = 27;
inline constexpr int kVkSpace = 0x20;
inline constexpr int kVkPrior = 0x21;
inline constexpr int kVkNext = 0x22;
inline constexpr int kVkEnd = 0x23;
inline constexpr int kVkHome = 0x24;
inline constexpr int kVkLeft = 0x25;
inline constexpr int kVkUp = 0x26;
inline constexpr int kVkRight = 0x27;
inline constexpr int kVkDown = 0x28;
inline constexpr int kVkDelete = 0x2E;
inline constexpr int kVkNumpad0 = 0x60;  // .. kVkNumpad0 + 9
inline constexpr int kVkShift = 0x10;
inline constexpr int kVkControl = 0x11;
inline constexpr int kVkMenu = 0x12;  // Alt
inline constexpr int kVkCapital = 0x14;
inline constexpr int kVkF1 = 0x70;  // .. kVkF1 + 11
inline constexpr int kVkLShift = 0xA0;
inline constexpr int kVkRShift = 0xA1;
inline constexpr int kVkLControl = 0xA2;
inline constexpr int kVkRControl = 0xA3;
inline constexpr int kVkLMenu = 0xA4;  // left Alt
inline constexpr int kVkRMenu =
    0xA5;  // right Alt (AltGr arrives as left Control with it)

struct sTalmoEvent {
    eTalmoEvent kind = eTalmoEvent::kPointerMove;
    std::uint32_t time = 0;  // CTimer::MilliSeconds when it happened
    int x = 0;
    int y = 0;
    std::uint32_t character = 0;
    int vkey = 0;
    std::uint32_t modifiers = 0;
    long menuId = 0;
    std::vector<std::string> files;  // kDropFiles: the paths, in drop order

    std::string ToString() const;
};

// Where the main loop takes its input from.
class MTalmoBackEnd {
  public:
    virtual ~MTalmoBackEnd();

    // Takes the next event that has happened by now into |event|; false
    // when none is waiting.
    virtual bool Poll(sTalmoEvent* event) = 0;
    // Blocks until an event is likely or |ms| milliseconds have passed.
    virtual void Wait(std::uint32_t ms) = 0;
    virtual void Beep() {}
    // Whether the program's window is in front (heartbeats run only then).
    virtual bool IsFront() const { return true; }
    // Asks the window system to bring the program's window to the front.
    virtual void Raise() {}
    // Shows |width| x |height| pixels (A<<24|R<<16|G<<8|B words, rows
    // |rowPixels| apart) in the program's window.
    virtual void Present(const std::uint32_t* pixels, int width, int height,
                         int rowPixels) {
        (void)pixels;
        (void)width;
        (void)height;
        (void)rowPixels;
    }
    // Shows the pointer as cursor |number| (talmocursor.h): a cursor of
    // the system's below kFirstResourceCursor, else |image| (the cursor
    // resource of that number). False when it cannot be shown (the cursor
    // before stays).
    virtual bool SetCursor(long number, const sCursorImage* image) {
        (void)number;
        (void)image;
        return true;
    }
    virtual void ShowCursor(bool shown) { (void)shown; }
    // Moves the pointer to |x|, |y| of the window.
    virtual void WarpPointer(int x, int y) {
        (void)x;
        (void)y;
    }
    // The clipboard's text (UTF-8); without a window system a clipboard of
    // the process's own.
    virtual bool SetClipboardText(const std::string& text) {
        clipboard_ = text;
        return true;
    }
    virtual std::string ClipboardText() const { return clipboard_; }

  private:
    std::string clipboard_;
};

// The headless back end. Events are scripted at times on its own clock,
// which starts at 0 and moves only in Wait (or Advance): waiting jumps to
// the next scripted event or to the end of the wait, whichever is first.
class CScriptedBackEnd : public MTalmoBackEnd {
  public:
    CScriptedBackEnd();
    ~CScriptedBackEnd() override;

    // Scripts |event| at its time (events keep the order they were given
    // among equal times; a time before the last one given is moved up).
    void Script(const sTalmoEvent& event);
    // Helpers for the common cases at time |at|.
    void Key(std::uint32_t at, int vkey, std::uint32_t character, std::uint32_t mods = 0);
    void Click(std::uint32_t at, int x, int y, std::uint32_t holdMs = 0);
    void Move(std::uint32_t at, int x, int y);
    void Menu(std::uint32_t at, long menuId);
    void Quit(std::uint32_t at);
    void Drop(std::uint32_t at, const std::vector<std::string>& files);

    std::uint32_t Now() const { return now_; }
    void Advance(std::uint32_t ms) { now_ += ms; }
    std::size_t Pending() const { return script_.size(); }
    int Beeps() const { return beeps_; }
    void SetFront(bool front) { front_ = front; }
    int Raises() const { return raises_; }

    bool Poll(sTalmoEvent* event) override;
    void Wait(std::uint32_t ms) override;
    void Beep() override { ++beeps_; }
    bool IsFront() const override { return front_; }
    void Raise() override { ++raises_; }
    // The last frame presented, its cursor and pointer visibility.
    void Present(const std::uint32_t* pixels, int width, int height,
                 int rowPixels) override;
    bool SetCursor(long number, const sCursorImage* image) override {
        (void)image;
        cursor_ = number;
        return true;
    }
    void ShowCursor(bool shown) override { cursorShown_ = shown; }
    const std::vector<std::uint32_t>& Frame() const { return frame_; }
    int FrameWidth() const { return frameWidth_; }
    int FrameHeight() const { return frameHeight_; }
    int Presents() const { return presents_; }
    long Cursor() const { return cursor_; }
    bool CursorShown() const { return cursorShown_; }

  private:
    std::vector<std::uint32_t> frame_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int presents_ = 0;
    long cursor_ = 0;
    bool cursorShown_ = true;
    std::deque<sTalmoEvent> script_;
    std::uint32_t now_ = 0;
    int beeps_ = 0;
    int raises_ = 0;
    bool front_ = true;
};
