// The SDL2 back end.
#include "platform/talmo/sdlbackend.h"

#include <SDL.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>

#include "platform/talmo/talmocursor.h"
#include "platform/talmo/timer.h"

// Turns SDL2's events into the main loop's sTalmoEvent records and carries frames, cursors,
// clipboard text and beeps the other way. The constructor starts SDL's video and makes the window;
// when either fails window_ stays null, and the calls that need a window do nothing or return an
// empty result. Poll reads SDL's queue through the key and modifier translators, but first hands
// out characters left in pending_ by an earlier text input. Cursors are made once per number and
// kept in cursors_ until the destructor frees them, before the window and SDL's video go.
struct CSdlBackEnd::sWindow {
    SDL_Window* window = nullptr;
    SDL_Cursor* cursor = nullptr;  // the one shown; owned by cursors_
};

namespace {

// Decodes the UTF-8 characters of |text|, one code point each; decoding
// stops at the first bad sequence.
std::vector<std::uint32_t> Characters(const char* text) {
    std::vector<std::uint32_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s != 0) {
        int more = 0;
        std::uint32_t c = 0;
        if (s[0] < 0x80) {
            c = s[0];
        } else if ((s[0] & 0xE0) == 0xC0) {
            more = 1;
            c = s[0] & 0x1F;
        } else if ((s[0] & 0xF0) == 0xE0) {
            more = 2;
            c = s[0] & 0x0F;
        } else if ((s[0] & 0xF8) == 0xF0) {
            more = 3;
            c = s[0] & 0x07;
        } else {
            break;
        }
        for (int i = 1; i <= more; ++i) {
            // The string's closing zero byte fails this test too, so a sequence cut short by the
            // end is never read past it. Characters decoded so far are kept.
            if ((s[i] & 0xC0) != 0x80) {
                return out;
            }
            // Each continuation byte adds six bits: C3 A9 starts with 3, then (3 << 6) | 0x29
            // gives 233.
            c = (c << 6) | (s[i] & 0x3F);
        }
        out.push_back(c);
        s += 1 + more;
    }
    return out;
}

// The character a key without text input types: control keys only.
std::uint32_t ControlCharacter(int vkey) {
    switch (vkey) {
        case kVkBack:
        case kVkTab:
        case kVkReturn:
            // The cast is enough because these keys' codes equal their control characters: 8, 9
            // and 13. A nonzero result also tells Poll not to look for text input.
            return static_cast<std::uint32_t>(vkey);
        default:
            return 0;
    }
}

SDL_SystemCursor SystemCursor(long number) {
    switch (number) {
        case kCursorIBeam:
            return SDL_SYSTEM_CURSOR_IBEAM;
        case kCursorWait:
            return SDL_SYSTEM_CURSOR_WAIT;
        case kCursorCross:
            return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case kCursorHand:
            return SDL_SYSTEM_CURSOR_HAND;
        case kCursorSizeAll:
            return SDL_SYSTEM_CURSOR_SIZEALL;
        case kCursorSizeWE:
            return SDL_SYSTEM_CURSOR_SIZEWE;
        case kCursorSizeNS:
            return SDL_SYSTEM_CURSOR_SIZENS;
        case kCursorNo:
            return SDL_SYSTEM_CURSOR_NO;
        default:
            return SDL_SYSTEM_CURSOR_ARROW;
    }
}

}  // namespace

// Keys that run in the same order in both code sets are mapped by offset, the rest one by one. SDL
// names a letter key by its lower case code whatever Shift does, so SDLK_c gives 'A' + 2, which is
// 'C'.
int TalmoVkeyFromSdl(int sdlKey) {
    if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) {
        return 'A' + (sdlKey - SDLK_a);
    }
    if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) {
        return '0' + (sdlKey - SDLK_0);
    }
    if (sdlKey >= SDLK_F1 && sdlKey <= SDLK_F12) {
        return kVkF1 + (sdlKey - SDLK_F1);
    }
    // SDL's keypad codes run from 1 to 9 with 0 after them, so 0 has its own case below. SDLK_KP_5
    // gives kVkNumpad0 + 1 + 4, or 101.
    if (sdlKey >= SDLK_KP_1 && sdlKey <= SDLK_KP_9) {
        return kVkNumpad0 + 1 + (sdlKey - SDLK_KP_1);
    }
    switch (sdlKey) {
        case SDLK_BACKSPACE:
            return kVkBack;
        case SDLK_TAB:
            return kVkTab;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return kVkReturn;
        case SDLK_ESCAPE:
            return kVkEscape;
        case SDLK_SPACE:
            return kVkSpace;
        case SDLK_PAGEUP:
            return kVkPrior;
        case SDLK_PAGEDOWN:
            return kVkNext;
        case SDLK_END:
            return kVkEnd;
        case SDLK_HOME:
            return kVkHome;
        case SDLK_LEFT:
            return kVkLeft;
        case SDLK_UP:
            return kVkUp;
        case SDLK_RIGHT:
            return kVkRight;
        case SDLK_DOWN:
            return kVkDown;
        case SDLK_DELETE:
            return kVkDelete;
        case SDLK_KP_0:
            return kVkNumpad0;
        case SDLK_CAPSLOCK:
            return kVkCapital;
        case SDLK_LSHIFT:
            return kVkLShift;
        case SDLK_RSHIFT:
            return kVkRShift;
        case SDLK_LCTRL:
            return kVkLControl;
        case SDLK_RCTRL:
            return kVkRControl;
        case SDLK_LALT:
            return kVkLMenu;
        case SDLK_RALT:
            return kVkRMenu;
        default:
            return 0;
    }
}

// The shift, control and alt masks each cover the left and the right key, so either one sets the
// bit. Other SDL modifiers, such as KMOD_GUI, leave no trace in the result.
std::uint32_t TalmoModsFromSdl(unsigned sdlMods) {
    std::uint32_t mods = 0;
    if ((sdlMods & KMOD_SHIFT) != 0) {
        mods |= kModShift;
    }
    if ((sdlMods & KMOD_CTRL) != 0) {
        mods |= kModControl;
    }
    if ((sdlMods & KMOD_ALT) != 0) {
        mods |= kModAlt;
    }
    if ((sdlMods & KMOD_CAPS) != 0) {
        mods |= kModCapsLock;
    }
    return mods;
}

CSdlBackEnd::CSdlBackEnd(const char* title, int width, int height) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("SDL video could not start: ") + SDL_GetError();
        return;
    }
    SDL_Window* window =
        SDL_CreateWindow(title != nullptr ? title : "", SDL_WINDOWPOS_UNDEFINED,
                         SDL_WINDOWPOS_UNDEFINED, width, height, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        // The error text is copied before SDL's video is shut down. The quit has to be here
        // because the destructor returns at once when window_ is null, and a successful
        // SDL_InitSubSystem needs its matching quit.
        error_ = std::string("The window could not be made: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    window_ = new sWindow;
    window_->window = window;
    // Poll takes typed characters from SDL_TEXTINPUT events, which SDL sends only while text input
    // is on.
    SDL_StartTextInput();
}

CSdlBackEnd::~CSdlBackEnd() {
    if (window_ == nullptr) {
        return;
    }
    SDL_StopTextInput();
    // SDL's own default cursor goes up first, so none of the cursors freed next is in use.
    SDL_SetCursor(SDL_GetDefaultCursor());
    for (auto& [number, cursor] : cursors_) {
        (void)number;
        SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
    }
    SDL_DestroyWindow(window_->window);
    delete window_;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::string CSdlBackEnd::DriverName() const {
    const char* name = window_ != nullptr ? SDL_GetCurrentVideoDriver() : nullptr;
    return name != nullptr ? name : "";
}

std::uint32_t CSdlBackEnd::WindowId() const {
    return window_ != nullptr ? SDL_GetWindowID(window_->window) : 0;
}

// A caller without a window gets 0,0. Both pointers are written without a test, so neither may be
// null.
void CSdlBackEnd::WindowPosition(int* x, int* y) const {
    *x = 0;
    *y = 0;
    if (window_ != nullptr) {
        SDL_GetWindowPosition(window_->window, x, y);
    }
}

// Poll gets here only with pending_ empty, so new characters cannot fall in behind older ones. For
// "abc" |out| gets 'a', while 'b' and 'c' wait in pending_ with the same time and modifiers but no
// virtual key. Text that decodes to nothing gives |out| the character 0.
void CSdlBackEnd::Queue(sTalmoEvent& out, const char* text) {
    // One key event per character: the first is |out|, the others follow
    // it before anything else.
    const std::vector<std::uint32_t> characters = Characters(text);
    out.character = characters.empty() ? 0 : characters[0];
    for (std::size_t i = 1; i < characters.size(); ++i) {
        sTalmoEvent next;
        next.kind = eTalmoEvent::kKeyDown;
        next.time = out.time;
        next.modifiers = out.modifiers;
        next.character = characters[i];
        pending_.push_back(next);
    }
}

bool CSdlBackEnd::SetClipboardText(const std::string& text) {
    return window_ != nullptr && SDL_SetClipboardText(text.c_str()) == 0;
}

std::string CSdlBackEnd::ClipboardText() const {
    if (window_ == nullptr || SDL_HasClipboardText() != SDL_TRUE) {
        return "";
    }
    char* text = SDL_GetClipboardText();
    // The buffer SDL returns belongs to the caller, so it is copied and then given back with
    // SDL_free.
    std::string out = text != nullptr ? text : "";
    SDL_free(text);
    return out;
}

// Returns true with |event| filled, or false with it untouched once SDL's queue holds nothing of
// use. A continue inside the switch goes on to the next SDL event, so an ignored event never ends
// the call.
bool CSdlBackEnd::Poll(sTalmoEvent* event) {
    if (window_ == nullptr) {
        return false;
    }
    if (!pending_.empty()) {
        *event = pending_.front();
        pending_.pop_front();
        return true;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) {
        sTalmoEvent out;
        // This is the time the event is taken from the queue, not SDL's own timestamp.
        out.time = CTimer::MilliSeconds();
        switch (e.type) {
            case SDL_QUIT:
                out.kind = eTalmoEvent::kQuit;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                out.kind =
                    e.type == SDL_KEYDOWN ? eTalmoEvent::kKeyDown : eTalmoEvent::kKeyUp;
                out.vkey = TalmoVkeyFromSdl(e.key.keysym.sym);
                out.modifiers = TalmoModsFromSdl(e.key.keysym.mod);
                out.character = ControlCharacter(out.vkey);
                // The typed character follows as text input: join it.
                SDL_Event next;
                if (e.type == SDL_KEYDOWN && out.character == 0 &&
                    SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_TEXTINPUT,
                                   SDL_TEXTINPUT) == 1) {
                    SDL_Event first;
                    // The text belongs to this key only if it is the very next event. With Escape
                    // down, Backspace down and the text "5" queued, the head after Escape is
                    // Backspace, so Escape stays without a character.
                    if (SDL_PeepEvents(&first, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT,
                                       SDL_LASTEVENT) == 1 &&
                        first.type == SDL_TEXTINPUT) {
                        // Taking the event off the queue keeps the SDL_TEXTINPUT case below from
                        // reporting the same text as a second key press.
                        SDL_PeepEvents(&first, 1, SDL_GETEVENT, SDL_TEXTINPUT,
                                       SDL_TEXTINPUT);
                        Queue(out, first.text.text);
                    }
                }
                // A key without a code still counts when it typed something, as a punctuation key
                // does; its release has neither code nor character and is dropped.
                if (out.vkey == 0 && out.character == 0) {
                    continue;  // a key the program has no use for
                }
                break;
            }
            case SDL_TEXTINPUT:
                // Text without a key press of its own (an input method).
                out.kind = eTalmoEvent::kKeyDown;
                // A text event carries no modifiers, so SDL's current state is asked instead, as
                // for the mouse events below.
                out.modifiers = TalmoModsFromSdl(SDL_GetModState());
                Queue(out, e.text.text);
                if (out.character == 0) {
                    continue;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                if (e.button.button == SDL_BUTTON_LEFT) {
                    out.kind = down ? eTalmoEvent::kButtonDown : eTalmoEvent::kButtonUp;
                } else if (e.button.button == SDL_BUTTON_RIGHT) {
                    out.kind = down ? eTalmoEvent::kRButtonDown : eTalmoEvent::kRButtonUp;
                } else {
                    continue;
                }
                out.x = e.button.x;
                out.y = e.button.y;
                out.modifiers = TalmoModsFromSdl(SDL_GetModState());
                break;
            }
            case SDL_MOUSEMOTION:
                out.kind = eTalmoEvent::kPointerMove;
                out.x = e.motion.x;
                out.y = e.motion.y;
                out.modifiers = TalmoModsFromSdl(SDL_GetModState());
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        // front_ follows the events as they are polled, so IsFront changes only
                        // when Poll reaches the focus event.
                        front_ = true;
                        out.kind = eTalmoEvent::kActivate;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        front_ = false;
                        out.kind = eTalmoEvent::kDeactivate;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        out.kind = eTalmoEvent::kRedraw;
                        break;
                    case SDL_WINDOWEVENT_CLOSE:
                        out.kind = eTalmoEvent::kQuit;
                        break;
                    default:
                        continue;
                }
                break;
            case SDL_DROPBEGIN:
                // From here to SDL_DROPCOMPLETE the files gather in dropped_ and Poll reports none
                // of them; clearing removes names left from a drop that never completed.
                dropping_ = true;
                dropped_.clear();
                continue;
            case SDL_DROPFILE:
                if (e.drop.file != nullptr) {
                    dropped_.emplace_back(e.drop.file);
                    SDL_free(e.drop.file);
                }
                if (dropping_) continue;
                // A drop without its begin and end comes one file at a time.
                out.kind = eTalmoEvent::kDropFiles;
                // |out| is new and its list empty, so the swap also empties dropped_ for the next
                // drop.
                out.files.swap(dropped_);
                break;
            case SDL_DROPCOMPLETE:
                dropping_ = false;
                if (dropped_.empty()) continue;
                out.kind = eTalmoEvent::kDropFiles;
                out.files.swap(dropped_);
                SDL_GetMouseState(&out.x, &out.y);
                break;
            default:
                continue;
        }
        *event = out;
        return true;
    }
    return false;
}

void CSdlBackEnd::Wait(std::uint32_t ms) {
    if (window_ == nullptr) {
        return;
    }
    // With a null event SDL leaves what arrived in its queue for the next Poll. Characters in
    // pending_ do not end the wait, so Poll has to have returned false first.
    SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
}

void CSdlBackEnd::Beep() {
    // Counted whether or not a bell sounds, so Beeps does not depend on a terminal.
    ++beeps_;
    // The terminal's bell where there is one; windows have no sound here.
    if (::isatty(STDERR_FILENO) == 1) {
        std::fputc('\a', stderr);
    }
}

void CSdlBackEnd::Raise() {
    if (window_ != nullptr) {
        SDL_RaiseWindow(window_->window);
    }
}

void CSdlBackEnd::Present(const std::uint32_t* pixels, int width, int height,
                          int rowPixels) {
    if (window_ == nullptr || pixels == nullptr || width <= 0 || height <= 0) {
        return;
    }
    // SDL replaces this surface when the window is resized, so it is fetched for every frame and
    // not kept.
    SDL_Surface* surface = SDL_GetWindowSurface(window_->window);
    if (surface == nullptr) {
        return;
    }
    // A frame larger than the window loses its right and bottom edges: a row of 100 pixels on a
    // surface 64 wide copies 64, while the source still steps by |rowPixels|. A smaller frame
    // leaves the rest of the surface as it was.
    const int w = width < surface->w ? width : surface->w;
    const int h = height < surface->h ? height : surface->h;
    if (SDL_MUSTLOCK(surface)) {
        SDL_LockSurface(surface);
    }
    // Frames are opaque on screen: the window shows colour, not alpha.
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, pixels, rowPixels * 4,
                      surface->format->format, surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(window_->window);
    ++presents_;
}

// A cursor is made on the first successful use of its number and reused after that, so |image| no
// longer matters once the number is in cursors_. Numbers below kFirstResourceCursor are system
// shapes and need no image.
bool CSdlBackEnd::SetCursor(long number, const sCursorImage* image) {
    if (window_ == nullptr) {
        return false;
    }
    auto it = cursors_.find(number);
    if (it == cursors_.end()) {
        SDL_Cursor* made = nullptr;
        if (number < kFirstResourceCursor) {
            made = SDL_CreateSystemCursor(SystemCursor(number));
        } else if (image != nullptr) {
            // The surface borrows the image's pixels, and the const_cast is there for SDL's
            // signature. The cursor does not need the surface once it is made, so the surface is
            // freed at once.
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<std::uint32_t*>(image->pixels.data()), image->width,
                image->height, 32, image->width * 4, SDL_PIXELFORMAT_ARGB8888);
            if (surface != nullptr) {
                made = SDL_CreateColorCursor(surface, image->hotX, image->hotY);
                SDL_FreeSurface(surface);
            }
        }
        // A failure is not stored: the cursor shown stays, and the next call tries again.
        if (made == nullptr) {
            return false;
        }
        it = cursors_.emplace(number, made).first;
    }
    window_->cursor = static_cast<SDL_Cursor*>(it->second);
    SDL_SetCursor(window_->cursor);
    return true;
}

void CSdlBackEnd::ShowCursor(bool shown) {
    if (window_ != nullptr) {
        SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
    }
}

void CSdlBackEnd::WarpPointer(int x, int y) {
    if (window_ != nullptr) {
        SDL_WarpMouseInWindow(window_->window, x, y);
    }
}
