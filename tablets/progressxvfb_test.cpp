// The progress bar in a real window under Xvfb: a host with the bar in its
// element tree loads the module through its plug-in manager and runs a
// two-second progress on the real clock; screenshots show no bar half a
// second in, the bar with its indicator half wide after a second, the
// indicator full wide at the end, and the bar gone once the run is over.
// Skipped only when Xvfb cannot start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/image.h"
#include "platform/talmo/menumodel.h"
#include "platform/talmo/plugins.h"
#include "platform/talmo/progress.h"
#include "platform/talmo/sdlbackend.h"
#include "platform/talmo/timer.h"
#include "platform/talmo/xvfb_test.h"
#include "tablets/tablets.h"
#include "tablets/xvfbhost_test.h"
#include "talmoui/coelement.h"
#include "talmoui/hocanvas.h"
#include "talmoui/imelement.h"
#include "talmoui/talmoui.h"

namespace {

constexpr int kWidth = 280;
constexpr int kHeight = 140;
constexpr std::uint32_t kBack = 0xFF304050u;
constexpr std::uint32_t kBarColour = 0xFFD0D0D0u;
constexpr std::uint32_t kDoneColour = 0xFF20E040u;
constexpr long kFullWidth = 200;
// A child's priority that draws it over its parent's own fill.
constexpr long kAbove = 0x7FFFFFFF;

CElemCreate At(const char* name, CiRect location, unsigned char visible) {
    return CElemCreate(location, visible, 1, 0, name, nullptr, nullptr);
}

template <class T>
T* Add(CElement& parent, T* child, long priority) {
    parent.AddDescendent(child, priority, 0, nullptr, CExSysCreation());
    return child;
}

CCoElement* Filled(CCoElement* e, std::uint32_t colour) {
    e->SetSolidFill(1, 0);
    e->SetFillColor(CImVector(colour), 0);
    return e;
}

// The steps of the run: when (ms after its start) the progress reaches
// which number of its 100 steps; after each the host reports and waits for
// the test's screenshot.
struct sStep {
    std::uint32_t atMs;
    unsigned long reached;
};
constexpr sStep kSteps[] = {{500, 25}, {1100, 50}, {2000, 100}};

// The host: a window, its host canvas with "$progress bar" in the tree,
// the dialog module loaded and initialized with the canvas's root, and a
// progress run driven by a timer of the main loop. Reports "x y" once the
// window shows, then "step n" after each step and "ended" after the run,
// each time waiting for a byte from the test before going on (it ends
// when the byte does not come).
void RunProgressHost(int report, int go) {
    CTalmoUI::Initialize();
    CAppl appl;
    if (appl.OpenWindow("progress", kWidth, kHeight) != 0) {
        xvfbtest::Report(report, "error " + appl.WindowError());
        return;
    }
    const CImVector bk(kBack);
    auto canvas = std::make_unique<CHoCanvas>(CiRect{0, 0, 10, 10}, nullptr, 1,
                                              CElCanvas::kStyleDefault, &bk, 0);
    CElement& root = *canvas->HoElement();
    root.EnableBlitter(0);
    CElement* holder =
        Add(root, new CElement(At("$progress bar", {10, 10, 90, 270}, 1)), 20);
    CCoElement* bar =
        Filled(Add(*holder, new CCoElement(At("progress bar", {0, 0, 80, 260}, 0)), 1),
               kBarColour);
    CElement* frame =
        Add(*bar, new CElement(At("pr indicator", {40, 10, 60, 250}, 1)), kAbove);
    auto* indicator =
        Add(*frame, new CImElement(At("pr ind mid", {0, 10, 20, 10 + kFullWidth}, 1)),
            kAbove);
    // The indicator's image is the done part of the bar, drawn as far as
    // the indicator's location reaches.
    auto* done = new CImage(CImCreation(appl.SpoolSys(), kFullWidth, 20), CImParms());
    if (done->Hold()) {
        std::fill(done->Pixels(), done->Pixels() + kFullWidth * 20, kDoneColour);
        done->Release(1, 0);
    }
    indicator->SetImage(done, 0, 0, 1, 1, 0);
    CPlugInManager* manager = tabletshost::ShowAndLoad(appl, *canvas, report);
    if (manager == nullptr) {
        return;
    }

    // Reports |line| and waits for the test's go; false when the test
    // has gone.
    const auto tell = [&](const std::string& line) {
        return tabletshost::Tell(report, go, line);
    };
    std::unique_ptr<CProgress> run;
    std::uint32_t started = 0;
    std::size_t step = 0;
    bool running = false;
    bool ended = false;
    int turns = 0;
    int settle = -1;  // beats left before |pending| is reported
    std::string pending;
    int owner = 0;
    appl.Loop()->SetTimer(&owner, 1, 20, [&](long) {
        ++turns;
        if (settle > 0 && --settle > 0) {
            return;
        }
        if (settle == 0) {
            settle = -1;
            if (!tell(pending) || ended) {
                appl.Stop();
            } else if (!running) {
                running = true;
                run = std::make_unique<CProgress>(100, nullptr, 0);
                started = CTimer::MilliSeconds();
            }
            return;
        }
        if (turns < 15) {
            return;  // the window mapped and drawn first
        }
        if (!running) {
            int x = 0;
            int y = 0;
            static_cast<CSdlBackEnd*>(appl.Loop()->BackEnd())->WindowPosition(&x, &y);
            pending = std::to_string(x) + " " + std::to_string(y);
            settle = 1;
        } else if (step < std::size(kSteps)) {
            if (CTimer::MilliSeconds() - started >= kSteps[step].atMs) {
                run->Advance(nullptr, kSteps[step].reached - run->Reached());
                ++step;
                pending = "step " + std::to_string(step);
                settle = 5;  // a few beats for the repaint to reach the window
            }
        } else {
            run.reset();
            ended = true;
            pending = "ended";
            settle = 5;
        }
    });
    appl.Loop()->Run();
    appl.Loop()->KillAllTimers(&owner);
    run.reset();
    manager->CallTerminate();
    canvas.reset();
    CTalmoUI::Terminate();
}

// The pixels of |colour| in the screenshot, and the longest run of them on
// one row.
struct sSeen {
    int pixels = 0;
    int widest = 0;
};
sSeen Look(const std::string& shot, std::uint32_t colour) {
    sSeen seen;
    for (int y = 0; y < kHeight; ++y) {
        int run = 0;
        for (int x = 0; x < kWidth; ++x) {
            if (xvfbtest::RgbAt(shot, kWidth, x, y) == (colour & 0xFFFFFFu)) {
                ++seen.pixels;
                seen.widest = std::max(seen.widest, ++run);
            } else {
                run = 0;
            }
        }
    }
    return seen;
}

TEST(TabletsXvfb, TheBarAppearsAfterASecondAndGrows) {
    xvfbtest::CXvfb xvfb(kWidth + 80, kHeight + 80);
    if (!xvfb.Up()) {
        GTEST_SKIP() << "Xvfb cannot start: " << xvfb.Why();
    }
    xvfbtest::CProgramProcess host(xvfb, RunProgressHost);
    const std::string place = host.Line(20000);
    int x = 0;
    int y = 0;
    ASSERT_EQ(std::sscanf(place.c_str(), "%d %d", &x, &y), 2) << place;
    // A screenshot once the host has reported |line|.
    const auto shoot = [&](const char* line) {
        std::string shot;
        if (!line || host.Line(20000) == line) {
            EXPECT_EQ(xvfbtest::Shoot(xvfb, x, y, kWidth, kHeight, shot), "");
        } else {
            ADD_FAILURE() << "the host did not report " << line;
        }
        return shot;
    };
    // After each shot but the last the host goes on; after that it ends.
    const std::string before = shoot(nullptr);
    host.Send();
    const std::string halfSecond = shoot("step 1");
    host.Send();
    const std::string oneSecond = shoot("step 2");
    host.Send();
    const std::string twoSeconds = shoot("step 3");
    host.Send();
    const std::string ended = shoot("ended");
    EXPECT_EQ(host.Quit(), 0);
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(Look(before, kBarColour).pixels, 0);
    EXPECT_EQ(Look(halfSecond, kBarColour).pixels, 0) << "not shown before a second";
    EXPECT_EQ(Look(halfSecond, kDoneColour).pixels, 0);
    EXPECT_GT(Look(oneSecond, kBarColour).pixels, 1000) << "shown after a second";
    EXPECT_EQ(Look(oneSecond, kDoneColour).widest, kFullWidth / 2);
    EXPECT_EQ(Look(twoSeconds, kDoneColour).widest, kFullWidth);
    EXPECT_EQ(Look(ended, kBarColour).pixels, 0) << "hidden at the end";
    EXPECT_EQ(Look(ended, kDoneColour).pixels, 0);
}

}  // namespace
