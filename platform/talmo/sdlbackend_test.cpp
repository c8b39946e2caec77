// The SDL back end under SDL's dummy video driver: SDL's events, pushed as
// the window system would send them, come out as the main loop's events.
#include "platform/talmo/sdlbackend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/platform.h"

namespace {

// Runs CSdlBackEnd without a display by pushing hand-made SDL events and checking what Poll
// returns. SetUp selects the dummy driver before it makes the window, since SDL reads the variable
// when its video starts, and TearDown puts the environment back. The Push helpers fill in the
// event fields that Poll reads, and Drain polls until nothing is left and gives each event as
// text, so a test can compare a whole sequence at once. Later tests cover the key tables, a
// complete application over the window, and dropped files.
class SdlBackEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* before = std::getenv("SDL_VIDEODRIVER");
        // The value is copied at once, because setenv below may invalidate the pointer getenv
        // returned. hadDriver_ tells TearDown whether to restore the variable or remove it.
        saved_ = before != nullptr ? before : "";
        hadDriver_ = before != nullptr;
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        window_ = std::make_unique<CSdlBackEnd>("test", 64, 48);
        ASSERT_TRUE(window_->Valid()) << window_->Error();
        sTalmoEvent e;
        // Making the window queues events of its own; they are used up here so that a test sees
        // only what it pushes.
        while (window_->Poll(&e)) {
        }
    }
    void TearDown() override {
        // The window goes before the variable changes back. It may be null already, as after
        // ApplicationRunsOverTheWindow, and reset allows that.
        window_.reset();
        if (hadDriver_) {
            ::setenv("SDL_VIDEODRIVER", saved_.c_str(), 1);
        } else {
            ::unsetenv("SDL_VIDEODRIVER");
        }
    }
    // |mods| travels inside the event, where Poll reads it for keys. SDL's own modifier state is
    // not changed by a pushed event, so text and mouse events do not see it.
    void PushKey(std::uint32_t type, SDL_Keycode key, std::uint16_t mods) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = window_->WindowId();
        e.key.keysym.sym = key;
        e.key.keysym.mod = mods;
        SDL_PushEvent(&e);
    }
    void PushText(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_->WindowId();
        // Copying at most one byte less than the array leaves the last zero of the cleared event
        // in place, so longer text is cut but still ends.
        std::strncpy(e.text.text, text, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    }
    void PushButton(std::uint32_t type, std::uint8_t button, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = window_->WindowId();
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    void PushWindow(std::uint8_t what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = window_->WindowId();
        e.window.event = what;
        SDL_PushEvent(&e);
    }
    std::vector<std::string> Drain() {
        std::vector<std::string> out;
        sTalmoEvent e;
        while (window_->Poll(&e)) {
            // With the time at zero the text holds exactly " t=0", and those four characters are
            // cut out. The search has to succeed: erase throws when given the position of a failed
            // find.
            e.time = 0;  // the clock's, not the script's
            std::string text = e.ToString();
            out.push_back(text.erase(text.find(" t=0"), 4));
        }
        return out;
    }
    std::unique_ptr<CSdlBackEnd> window_;
    std::string saved_;
    bool hadDriver_ = false;
};

TEST_F(SdlBackEndTest, TheDriverComesFromTheEnvironment) {
    EXPECT_EQ(window_->DriverName(), "dummy");
}

// Covers text joined to its key and text alone. The keypad 5 gives 96 + 5 = 101 with the character
// 53, and the two bytes C3 A9 become the single character 233 with no virtual key. Escape must
// stay at 0 although text is queued further back.
TEST_F(SdlBackEndTest, KeyPressAndItsTextBecomeOneKeyEvent) {
    PushKey(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT);
    PushText("A");
    PushKey(SDL_KEYUP, SDLK_a, KMOD_LSHIFT);
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, KMOD_NONE);
    PushKey(SDL_KEYDOWN, SDLK_BACKSPACE, KMOD_NONE);
    PushKey(SDL_KEYDOWN, SDLK_KP_5, KMOD_NONE);
    PushText("5");
    PushText("\xC3\xA9");  // composed by an input method, no key of its own
    const std::vector<std::string> expected = {
        "keydown vk=65 ch=65 mods=1",  "keyup vk=65 ch=0 mods=1",
        "keydown vk=27 ch=0 mods=0",   "keydown vk=8 ch=8 mods=0",
        "keydown vk=101 ch=53 mods=0", "keydown vk=0 ch=233 mods=0",
    };
    EXPECT_EQ(Drain(), expected);
}

TEST_F(SdlBackEndTest, ButtonsFocusAndCloseBecomeTheirEvents) {
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 11, 21);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 5, 6);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 5, 6);  // no use: dropped
    PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    std::vector<std::string> got = Drain();
    // The first Drain has to come before this check, as front_ changes when the focus event is
    // polled, not when it is pushed.
    EXPECT_FALSE(window_->IsFront());
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindow(SDL_WINDOWEVENT_EXPOSED);
    PushWindow(SDL_WINDOWEVENT_CLOSE);
    for (const std::string& s : Drain()) {
        got.push_back(s);
    }
    EXPECT_TRUE(window_->IsFront());
    const std::vector<std::string> expected = {"buttondown at 10,20",
                                               "buttonup at 11,21",
                                               "rbuttondown at 5,6",
                                               "deactivate",
                                               "activate",
                                               "redraw",
                                               "quit"};
    EXPECT_EQ(got, expected);
}

// The translators are free functions that need no window, so this is a plain TEST without the
// fixture. The print screen key stands for those without a code, which give 0.
TEST(SdlKeys, TheCodesTheProgramTestsFor) {
    const struct {
        int sdl;
        int vkey;
    } cases[] = {{SDLK_TAB, 9},         {SDLK_RETURN, 13},    {SDLK_KP_ENTER, 13},
                 {SDLK_ESCAPE, 27},     {SDLK_SPACE, 0x20},   {SDLK_PAGEUP, 0x21},
                 {SDLK_PAGEDOWN, 0x22}, {SDLK_END, 0x23},     {SDLK_HOME, 0x24},
                 {SDLK_LEFT, 0x25},     {SDLK_UP, 0x26},      {SDLK_RIGHT, 0x27},
                 {SDLK_DOWN, 0x28},     {SDLK_DELETE, 0x2E},  {SDLK_KP_0, 0x60},
                 {SDLK_KP_9, 0x69},     {SDLK_LCTRL, 0xA2},   {SDLK_RALT, 0xA5},
                 {SDLK_z, 'Z'},         {SDLK_7, '7'},        {SDLK_F12, 0x7B},
                 {SDLK_CAPSLOCK, 0x14}, {SDLK_PRINTSCREEN, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(TalmoVkeyFromSdl(c.sdl), c.vkey) << SDL_GetKeyName(c.sdl);
    }
    // Option is Alt and Command is Control.
    EXPECT_EQ(TalmoModsFromSdl(KMOD_RALT), kModOption);
    EXPECT_EQ(TalmoModsFromSdl(KMOD_LCTRL | KMOD_CAPS), kModCommand | kModCapsLock);
    EXPECT_EQ(TalmoModsFromSdl(KMOD_GUI), 0u);
}

// The whole path: an application over the window, its loop taking SDL's
// events, a frame presented, and quitting from the window.
TEST_F(SdlBackEndTest, ApplicationRunsOverTheWindow) {
    class CWindowAppl : public CAppl {
      public:
        std::vector<std::string> keys_;

      protected:
        void Dispatch(const sTalmoEvent& e) override {
            if (e.kind == eTalmoEvent::kKeyDown) {
                keys_.push_back(std::to_string(e.vkey));
                // The live query agrees while the handler runs.
                if (!CPlatform::IsKeyDown(e.vkey)) {
                    keys_.push_back("not down");
                }
            }
        }
    };
    // The fixture's window is closed so that the application's is the only one. The dummy driver
    // stays selected until TearDown.
    window_.reset();
    CWindowAppl appl;
    ASSERT_EQ(appl.OpenWindow("appl", 64, 48), 0) << appl.WindowError();
    ASSERT_NE(appl.Canvas(), nullptr);
    // The static_cast does not check the type, so this relies on OpenWindow having set up a
    // CSdlBackEnd.
    auto* window = static_cast<CSdlBackEnd*>(appl.Loop()->BackEnd());
    EXPECT_GE(window->Presents(), 1);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_RETURN;
    // Both events are queued before Run starts, so it finds the key first and then the quit. They
    // carry no window id, which Poll never looks at.
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_EQ(appl.Run(), 0);
    // A single "13" proves two things: the Return press was dispatched once, and IsKeyDown agreed,
    // or "not down" would follow it.
    EXPECT_EQ(appl.keys_, (std::vector<std::string>{"13"}));
}

}  // namespace

namespace {

void PushDrop(std::uint32_t type, const char* file) {
    SDL_Event e{};
    e.type = type;
    // Poll releases the name with SDL_free, so it has to come from SDL's allocator and cannot be
    // the literal itself.
    e.drop.file = file != nullptr ? SDL_strdup(file) : nullptr;
    SDL_PushEvent(&e);
}

TEST_F(SdlBackEndTest, TheFilesOfOneDropComeAsOneEvent) {
    PushDrop(SDL_DROPBEGIN, nullptr);
    PushDrop(SDL_DROPFILE, "/photos/a house.jpg");
    PushDrop(SDL_DROPFILE, "/photos/b.tif");
    PushDrop(SDL_DROPCOMPLETE, nullptr);
    PushDrop(SDL_DROPFILE, "/photos/alone.png");  // no begin: on its own
    sTalmoEvent e;
    // One Poll takes the first four SDL events, from begin to complete, and returns once. The lone
    // file is left for the second Poll.
    ASSERT_TRUE(window_->Poll(&e));
    EXPECT_EQ(e.kind, eTalmoEvent::kDropFiles);
    EXPECT_EQ(e.files,
              (std::vector<std::string>{"/photos/a house.jpg", "/photos/b.tif"}));
    ASSERT_TRUE(window_->Poll(&e));
    EXPECT_EQ(e.files, std::vector<std::string>{"/photos/alone.png"});
    EXPECT_EQ(e.ToString().substr(0, 4), "drop");
    EXPECT_FALSE(window_->Poll(&e));
}

}  // namespace
