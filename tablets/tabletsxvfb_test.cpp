// The ask and input tablets in a real window under Xvfb: a host builds the
// program's "$ask tablet" and "$input tablet" from the built resource file
// under its host canvas, loads the module through its plug-in manager and
// calls the procedures by name. The test looks at the screen while each
// tablet waits, answers with real keys through xdotool, and compares the
// tablets with the golden images kept beside the test. Skipped only when
// Xvfb cannot start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/plugins.h"
#include "platform/talmo/sdlbackend.h"
#include "platform/talmo/xvfb_test.h"
#include "platform/vantrel/vantrel.h"
#include "tablets/tablets.h"
#include "tablets/xvfbhost_test.h"
#include "talmoui/hocanvas.h"
#include "talmoui/talmoui.h"
#include "testutil/testutil.h"

namespace tabletsxvfb {
namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr std::uint32_t kBack = 0xFF4C4C4Cu;
// The tablets' containers in the window, as the resource file lays them.
struct sArea {
    int left, top, width, height;
};
constexpr sArea kAskArea{292, 299, 440, 170};
constexpr sArea kInputArea{292, 289, 440, 190};
constexpr const char* kPassword = "pa55word";

// The host: the window, its host canvas with the two tablets of the
// resource file at its root, the module initialized with that root. It
// reports "x y", the screen place of its canvas, once the window shows; after each go
// from the test it goes on to the next step: a question (reporting "asking" while it
// shows and "answer n" once answered), then a password (reporting "typing" while it
// waits, "typed" once the typed keys were taken, and "input n text").
// The host's application: the window's input goes to its host canvas, as
// the program's does.
class CHostAppl : public CAppl {
  public:
    void Dispatch(const sTalmoEvent& event) override {
        if (canvas != nullptr) {
            CTalmoVantrel::Dispatch(*canvas, event);
        }
    }
    CHoCanvas* canvas = nullptr;
};

void RunTabletsHost(int report, int go) {
    CTalmoUI::Initialize();
    CHostAppl appl;
    if (appl.OpenWindow("tablets host", kWidth, kHeight) != 0) {
        xvfbtest::Report(report, "error " + appl.WindowError());
        return;
    }
    if (appl.OpenResourceFile("|modeva.dat") != 0 || appl.ResourceEnv() == nullptr) {
        xvfbtest::Report(report, "error: no modeva.dat");
        return;
    }
    const CImVector bk(kBack);
    auto canvas = std::make_unique<CHoCanvas>(CiRect{0, 0, kHeight, kWidth}, nullptr, 1,
                                              CElCanvas::kStyleDefault, &bk, 0);
    CElement& root = *canvas->HoElement();
    root.EnableBlitter(0);
    appl.canvas = canvas.get();
    long priority = 100;
    for (const char* name : {"$ask tablet", "$input tablet"}) {
        CElement* tablet = nullptr;
        if (CElement::CreateFromRes(tablet, *appl.ResourceEnv(), name) != 0 ||
            root.AddDescendent(tablet, priority++, 0, nullptr, CExSysCreation()) != 0) {
            xvfbtest::Report(report, std::string("error: no ") + name);
            return;
        }
    }
    CPlugInManager* manager = tabletshost::ShowAndLoad(appl, *canvas, report);
    if (manager == nullptr) {
        return;
    }
    const auto tell = [&](const std::string& line) {
        return tabletshost::Tell(report, go, line);
    };

    // The steps, taken by the main loop's timer; the tablets run nested
    // loops of their own, in which the same timer reports what shows.
    enum class eStep { kMapping, kAsk, kAsking, kInput, kTyping, kTyped, kDone };
    eStep step = eStep::kMapping;
    int beats = 0;
    bool stop = false;
    int owner = 0;
    appl.Loop()->SetTimer(&owner, 1, 20, [&](long) {
        ++beats;
        switch (step) {
            case eStep::kMapping:
                if (beats >= 15) {
                    int x = 0;
                    int y = 0;
                    static_cast<CSdlBackEnd*>(appl.Loop()->BackEnd())
                        ->WindowPosition(&x, &y);
                    // The canvas lies in the window's content area.
                    const CiRect content = appl.Canvas()->ContentArea();
                    x += int(content.left);
                    y += int(content.top);
                    step = eStep::kAsk;
                    stop = !tell(std::to_string(x) + " " + std::to_string(y));
                }
                break;
            case eStep::kAsk: {
                step = eStep::kAsking;
                beats = 0;
                const long answer = manager->Procedure<TabletsAskYesNoProc>("ask_yesno")(
                    "Save the changes to this document?", 1);
                step = eStep::kInput;
                stop = stop || !tell("answer " + std::to_string(answer));
                break;
            }
            case eStep::kAsking:
                if (beats == 10) {
                    stop = !tell("asking");
                }
                break;
            case eStep::kInput: {
                step = eStep::kTyping;
                beats = 0;
                CMemBlock block(0);
                const long answer = manager->Procedure<TabletsInputProc>(
                    "input_password")(&block, "Password:");
                const char* text = static_cast<const char*>(block.Ptr());
                step = eStep::kDone;
                stop = stop || !tell("input " + std::to_string(answer) + " " +
                                     (text != nullptr ? std::string(text) : ""));
                break;
            }
            case eStep::kTyping:
                if (beats == 10) {
                    step = eStep::kTyped;
                    beats = 0;
                    stop = !tell("typing");
                }
                break;
            case eStep::kTyped:
                if (beats == 10) {
                    stop = !tell("typed");
                }
                break;
            case eStep::kDone:
                stop = true;
                break;
        }
        if (stop) {
            appl.Stop();
        }
    });
    appl.Loop()->Run();
    appl.Loop()->KillAllTimers(&owner);
    manager->CallTerminate();
    appl.canvas = nullptr;
    canvas.reset();
    CTalmoUI::Terminate();
}

// The first line of what |command| prints.
std::string FirstLine(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char line[256];
        if (std::fgets(line, sizeof line, p) != nullptr) {
            out = line;
        }
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// The pixels of |area| in the window at (|x|, |y|) as a PNG at |path|.
std::string ShootPng(const xvfbtest::CXvfb& xvfb, int x, int y, const sArea& area,
                     const std::string& path) {
    const std::string command =
        "DISPLAY=" + xvfb.Display() + " import -window root -crop " +
        std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
        std::to_string(x + area.left) + "+" + std::to_string(y + area.top) + " +repage " +
        path + " 2>&1";
    return std::system(command.c_str()) == 0 ? "" : "import could not read the screen";
}

// With TABLETS_KEEP_SHOTS set to a folder, a copy of |shot| there, to be
// looked at (and kept as the golden image once it is right).
void Keep(const std::string& shot) {
    if (const char* keep = std::getenv("TABLETS_KEEP_SHOTS")) {
        (void)!std::system(("cp " + shot + " " + keep).c_str());
    }
}

// The pixels of |shot| that differ from |golden| by more than 5%, by
// ImageMagick's compare; -1 when it cannot compare them.
long DifferentPixels(const std::string& shot, const std::string& golden) {
    const std::string out =
        FirstLine("compare -metric AE -fuzz 5% " + shot + " " + golden + " null: 2>&1");
    char* end = nullptr;
    const double n = std::strtod(out.c_str(), &end);
    return end != out.c_str() ? long(n) : -1;
}

TEST(TabletsXvfb, TheProgramsTabletsShowAndAnswerRealKeys) {
    xvfbtest::CXvfb xvfb(kWidth + 40, kHeight + 40);
    if (!xvfb.Up()) {
        GTEST_SKIP() << "Xvfb cannot start: " << xvfb.Why();
    }
    xvfbtest::CProgramProcess host(xvfb, RunTabletsHost);
    const std::string place = host.Line(30000);
    int x = 0;
    int y = 0;
    ASSERT_EQ(std::sscanf(place.c_str(), "%d %d", &x, &y), 2) << place;
    const std::string window =
        FirstLine("DISPLAY=" + xvfb.Display() +
                  " xdotool search --onlyvisible --name 'tablets host'");
    ASSERT_FALSE(window.empty()) << "the host's window is not found";
    testutil::ScratchDir dir;
    const std::string askShot = (dir / "ask.png").string();
    const std::string inputShot = (dir / "password.png").string();

    host.Send();
    ASSERT_EQ(host.Line(20000), "asking");
    EXPECT_EQ(ShootPng(xvfb, x, y, kAskArea, askShot), "");
    Keep(askShot);
    EXPECT_EQ(xvfbtest::XDo(xvfb, "key --window " + window + " Return"), 0);
    host.Send();
    EXPECT_EQ(host.Line(20000), "answer 0") << "Return answers yes";

    host.Send();
    ASSERT_EQ(host.Line(20000), "typing");
    EXPECT_EQ(
        xvfbtest::XDo(xvfb, std::string("type --window ") + window + " " + kPassword), 0);
    host.Send();
    ASSERT_EQ(host.Line(20000), "typed");
    EXPECT_EQ(ShootPng(xvfb, x, y, kInputArea, inputShot), "");
    Keep(inputShot);
    EXPECT_EQ(xvfbtest::XDo(xvfb, "key --window " + window + " Return"), 0);
    host.Send();
    EXPECT_EQ(host.Line(20000), std::string("input 0 ") + kPassword)
        << "the typed text comes back whole";
    host.Send();
    EXPECT_EQ(host.Quit(), 0);

    // The tablets as they were looked at and kept: the question with its
    // two buttons, and the password as mask glyphs only.
    const std::string golden = std::string(TABLETS_SOURCE) + "/testdata/";
    EXPECT_LE(DifferentPixels(askShot, golden + "asktablet.png"), 40);
    EXPECT_GE(DifferentPixels(askShot, golden + "asktablet.png"), 0);
    EXPECT_LE(DifferentPixels(inputShot, golden + "passwordtablet.png"), 40);
    EXPECT_GE(DifferentPixels(inputShot, golden + "passwordtablet.png"), 0);
}

}  // namespace
}  // namespace tabletsxvfb
