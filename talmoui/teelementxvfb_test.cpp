// The text-edit element in a real window under Xvfb, typed into with
// xdotool: UTF-8 typing, the caret moved, a selection made with Shift, cut
// and pasted, then copied to the X clipboard and read back with xclip; and
// a masked field whose screenshot shows bullets and no letter of what was
// typed. The window runs in a process of its own (SDL's video is per
// process), driven by commands over a pipe. Skipped only when Xvfb,
// xdotool or xclip is missing.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/xvfb_test.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/teelement.h"

namespace {

constexpr int kFieldWidth = 240;
constexpr int kFieldHeight = 40;
constexpr const char* kTitle = "text edit field";

// The field as both sides draw it: 16-pixel text at (6, 27) on white.
void SetUpField(CTeElement& edit) {
    edit.SetTxLogicalOrigin(C2Vector(6.0f, 27.0f), 1, 1, 0);
    auto* style = new CFoStyle("$helvetica 16 black");
    edit.SetTxStyle(style, 1, 1, 1, 0);
}

std::vector<std::uint32_t> Frame(CAppl& appl, CTxElement& field) {
    CImage image(CImCreation(appl.SpoolSys(), kFieldWidth, kFieldHeight), CImParms());
    image.SetIVs(CImVector(0xFFFFFFFFu));
    field.Render(field.TxLayer(), &image);
    image.Hold();
    std::vector<std::uint32_t> frame(image.Pixels(),
                                     image.Pixels() + kFieldWidth * kFieldHeight);
    image.Release(0, 0);
    return frame;
}

void Reply(int fd, const std::string& line) {
    const std::string out = line + "\n";
    (void)!::write(fd, out.data(), out.size());
}

// The window's process: a field that takes the window's keys, shown again
// after each; commands: 't' answers the text, 'm' starts a masked field,
// 'e' ends the edit (no caret), 'q' quits.
[[noreturn]] void RunField(const std::string& display, int commands, int replies) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    CAppl appl;
    auto owned = std::make_unique<CSdlBackEnd>(kTitle, kFieldWidth, kFieldHeight);
    CSdlBackEnd* window = owned.get();
    if (!window->Valid()) {
        Reply(replies, "error " + window->Error());
        ::_exit(1);
    }
    appl.SetBackEnd(std::move(owned));
    auto edit = std::make_unique<CTeElement>(
        Create("edit", CiRect{0, 0, kFieldHeight, kFieldWidth}));
    SetUpField(*edit);
    edit->BeginTeEdit(0);
    const auto show = [&] {
        const std::vector<std::uint32_t> frame = Frame(appl, *edit);
        window->Present(frame.data(), kFieldWidth, kFieldHeight, kFieldWidth);
    };
    show();
    bool exposed = false;
    for (int i = 0; i < 200 && !exposed; ++i) {
        sTalmoEvent e;
        while (window->Poll(&e)) {
            exposed = exposed || e.kind == eTalmoEvent::kRedraw;
        }
        window->Wait(10);
    }
    show();
    int x = 0;
    int y = 0;
    window->WindowPosition(&x, &y);
    Reply(replies, std::to_string(x) + " " + std::to_string(y));
    while (true) {
        sTalmoEvent e;
        while (window->Poll(&e)) {
            if (e.kind == eTalmoEvent::kKeyDown) {
                edit->TeKey(e);
            }
            show();
        }
        pollfd p{commands, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            char c = 0;
            if (::read(commands, &c, 1) != 1 || c == 'q') {
                break;
            }
            if (c == 't') {
                Reply(replies, std::string(edit->TeText().c_str()));
            } else if (c == 'm') {
                edit->EndTeEdit();
                edit = std::make_unique<CTeElement>(
                    Create("masked", CiRect{0, 0, kFieldHeight, kFieldWidth}));
                SetUpField(*edit);
                edit->SetTeOptions(CTeElement::kTeOptMasked);
                edit->BeginTeEdit(0);
                show();
                Reply(replies, "ok");
            } else if (c == 'e') {
                edit->EndTeEdit();
                show();
                Reply(replies, "ok");
            }
        }
    }
    edit.reset();
    ::_exit(0);
}

class CFieldWindow {
  public:
    explicit CFieldWindow(const xvfbtest::CXvfb& xvfb) : display_(xvfb.Display()) {
        int commands[2];
        int replies[2];
        if (::pipe(commands) != 0 || ::pipe(replies) != 0) {
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(commands[1]);
            ::close(replies[0]);
            RunField(display_, commands[0], replies[1]);
        }
        ::close(commands[0]);
        ::close(replies[1]);
        commands_ = commands[1];
        replies_ = replies[0];
        position_ = xvfbtest::ReadLine(replies_, 20000);
    }
    ~CFieldWindow() {
        Ask('q', false);
        ::close(commands_);
        ::close(replies_);
        if (child_ > 0) {
            ::waitpid(child_, nullptr, 0);
        }
    }
    const std::string& Position() const { return position_; }
    std::string Ask(char command, bool reply = true) {
        (void)!::write(commands_, &command, 1);
        return reply ? xvfbtest::ReadLine(replies_, 10000) : "";
    }
    // Runs |tool| with its arguments on the display; its output.
    std::string Run(const std::string& tool) const {
        const std::string command = "DISPLAY=" + display_ + " " + tool + " 2>&1";
        std::string out;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[256];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
                out.append(buffer, n);
            }
            ::pclose(p);
        }
        return out;
    }
    // What |read| answers once it answers |expected|, or what it answered
    // last when it did not within a few seconds (the window's process may
    // be slow to take keys in on a loaded machine).
    template <typename Read>
    static std::string Once(const std::string& expected, Read read) {
        std::string got;
        for (int i = 0; i < 60; ++i) {
            got = read();
            if (got == expected) {
                break;
            }
            ::usleep(50 * 1000);
        }
        return got;
    }
    std::string TextOnce(const std::string& expected) {
        return Once(expected, [&] { return Ask('t'); });
    }
    void Keys(const std::string& xdotoolArgs) const {
        Run("xdotool " + xdotoolArgs);
        ::usleep(150 * 1000);  // the window's process takes them in
    }

  private:
    std::string display_;
    pid_t child_ = -1;
    int commands_ = -1;
    int replies_ = -1;
    std::string position_;
};

bool HaveTool(const char* tool) {
    return std::system(
               (std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(TeElementXvfb, TypingSelectingCutPasteAndTheXClipboard) {
    if (!HaveTool("xdotool") || !HaveTool("xclip") || !HaveTool("setxkbmap")) {
        GTEST_SKIP() << "xdotool, xclip or setxkbmap is not installed";
    }
    xvfbtest::CXvfb xvfb(kFieldWidth + 60, kFieldHeight + 60);
    if (!xvfb.Up()) {
        GTEST_SKIP() << "Xvfb cannot start: " << xvfb.Why();
    }
    // A keyboard layout with 'é' on a key of its own, pressed by its key
    // name: xdotool otherwise maps a spare key to the letter for a moment,
    // and a window's process that reads the key after the mapping went back
    // sees no letter.
    ASSERT_EQ(std::system(("DISPLAY=" + xvfb.Display() + " setxkbmap fr").c_str()), 0);
    CFieldWindow field(xvfb);
    int x = -1;
    int y = -1;
    ASSERT_EQ(std::sscanf(field.Position().c_str(), "%d %d", &x, &y), 2)
        << field.Position();
    const std::string focus =
        std::string("search --sync --name '^") + kTitle + "$' windowfocus --sync";
    field.Keys(focus);
    field.Keys("type --delay 40 'Hello '");
    field.Keys("key eacute");
    // On a loaded machine the server now and then delivers no press of that
    // key at all (the window's process sees no key event): press it once
    // more then, and only then.
    if (field.TextOnce("Hello \xC3\xA9") == "Hello ") {
        field.Keys("key eacute");
    }
    ASSERT_EQ(field.TextOnce("Hello \xC3\xA9"), "Hello \xC3\xA9");
    field.Keys("key --delay 40 Left Left Left shift+Left shift+Left");
    field.Keys("key ctrl+x");
    EXPECT_EQ(field.TextOnce("Heo \xC3\xA9"), "Heo \xC3\xA9");
    field.Keys("key --delay 40 End ctrl+v");
    EXPECT_EQ(field.TextOnce("Heo \xC3\xA9ll"), "Heo \xC3\xA9ll");
    field.Keys("key --delay 40 ctrl+a ctrl+c");
    EXPECT_EQ(field.Once("Heo \xC3\xA9ll",
                         [&] { return field.Run("xclip -o -selection clipboard"); }),
              "Heo \xC3\xA9ll");

    // A masked field: the screen shows exactly what a text element shows
    // for six bullets, and not what it shows for the letters.
    ASSERT_EQ(field.Ask('m'), "ok");
    field.Keys("type --delay 40 secret");
    ASSERT_EQ(field.TextOnce("secret"), "secret");
    field.Keys("key ctrl+a ctrl+c");
    EXPECT_EQ(field.Run("xclip -o -selection clipboard"), "Heo \xC3\xA9ll")
        << "a masked field lets nothing out";
    ASSERT_EQ(field.Ask('e'), "ok");
    testutil::ScratchDir dir;
    const std::string shot = (dir / "field.rgb").string();
    ASSERT_EQ(
        std::system(("DISPLAY=" + xvfb.Display() + " import -window root -crop " +
                     std::to_string(kFieldWidth) + "x" + std::to_string(kFieldHeight) +
                     "+" + std::to_string(x) + "+" + std::to_string(y) +
                     " +repage -depth 8 rgb:" + shot + " 2>/dev/null")
                        .c_str()),
        0);
    const std::string rgb = testutil::ReadFileBytes(shot);
    ASSERT_EQ(rgb.size(), std::size_t(kFieldWidth) * kFieldHeight * 3);

    CAppl appl;
    CTeElement reference(Create("reference", CiRect{0, 0, kFieldHeight, kFieldWidth}));
    SetUpField(reference);
    std::string bullets;
    for (int i = 0; i < 6; ++i) {
        bullets += CTeCanvas::kBullet;
    }
    reference.SetTxLocalString(bullets.c_str(), 0, 1, 1, 1, 0);
    reference.SetTxDestructString(1);
    std::string first;
    EXPECT_EQ(xvfbtest::CountDiffering(rgb, Frame(appl, reference), kFieldWidth,
                                       kFieldHeight, first),
              0)
        << first;
    reference.SetTxLocalString("secret", 0, 1, 1, 1, 0);
    EXPECT_GT(xvfbtest::CountDiffering(rgb, Frame(appl, reference), kFieldWidth,
                                       kFieldHeight, first),
              20);
}

}  // namespace
