// The back end over an SDL2 window: the window the program draws into, its
// input turned into the main loop's events, the pointer's cursor and place.
//
// SDL picks its video driver from the environment (SDL_VIDEODRIVER): under
// X11 or Wayland the window is real; with "dummy" or "offscreen" nothing is
// shown, which is how tests run the same code without a display. Frames go
// to the window's surface in software, so every driver takes them.
//
// Key events carry the virtual-key codes of eventqueue.h and, for keys that
// type one, the character (SDL reports it apart, as text input right after
// the key press; the two are joined here). Escape, Return, Tab and Backspace
// carry 27, 13, 9 and 8 as their character except Escape, which has none.
// Files dropped on the window arrive together as one kDropFiles event.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/talmo/eventqueue.h"

class CSdlBackEnd : public MTalmoBackEnd {
  public:
    // Opens a window of |width| x |height| titled |title|. Not Valid when
    // SDL's video or the window cannot be had; Error says why.
    CSdlBackEnd(const char* title, int width, int height);
    ~CSdlBackEnd() override;
    CSdlBackEnd(const CSdlBackEnd&) = delete;
    CSdlBackEnd& operator=(const CSdlBackEnd&) = delete;

    bool Valid() const { return window_ != nullptr; }
    const std::string& Error() const { return error_; }
    // The video driver SDL chose ("x11", "dummy", ...); empty when none.
    std::string DriverName() const;
    // The window's id for SDL (tests push events addressed to it).
    std::uint32_t WindowId() const;
    // Where the window's content lies on the screen.
    void WindowPosition(int* x, int* y) const;

    bool Poll(sTalmoEvent* event) override;
    void Wait(std::uint32_t ms) override;
    void Beep() override;
    bool IsFront() const override { return front_; }
    void Raise() override;
    void Present(const std::uint32_t* pixels, int width, int height,
                 int rowPixels) override;
    bool SetCursor(long number, const sCursorImage* image) override;
    void ShowCursor(bool shown) override;
    void WarpPointer(int x, int y) override;
    bool SetClipboardText(const std::string& text) override;
    std::string ClipboardText() const override;

    int Beeps() const { return beeps_; }
    int Presents() const { return presents_; }

  private:
    void Queue(sTalmoEvent& out, const char* text);
    struct sWindow;
    sWindow* window_ = nullptr;
    std::map<long, void*> cursors_;
    std::deque<sTalmoEvent> pending_;  // further characters of one text input  // SDL
                                       // cursors made so far, by number
    std::string error_;
    bool front_ = true;
    int beeps_ = 0;
    int presents_ = 0;
    // Files of a drop in progress: one kDropFiles event when it completes.
    bool dropping_ = false;
    std::vector<std::string> dropped_;
};

// The virtual-key code of SDL key code |sdlKey| (0 for keys the program
// has no code for) and the modifier bits of SDL's |sdlMods|.
int TalmoVkeyFromSdl(int sdlKey);
std::uint32_t TalmoModsFromSdl(unsigned sdlMods);
