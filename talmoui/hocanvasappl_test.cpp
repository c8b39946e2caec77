// The host canvas on the application: the application's heartbeat beats
// the element tree, the busy pointer is the application's, and in the
// application's window the tree shows below the menu bar, each event's
// repaints presented once and only where they drew.
#include <gtest/gtest.h>

#include <memory>

#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "talmoui/coelement.h"
#include "talmoui/elementdraw_test.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/hocanvas.h"

// A namespace of its own: the folder's tests are compiled in batches.
namespace hocanvas_appl {
namespace {

// Checks a host canvas against an application whose clock and back end are scripted, so that
// pulses, presents and pixels can be counted exactly. Plain tests build the application and a
// canvas on the stack. The window tests share a fixture that gives the application a recording
// back end and a menu, and builds a small host canvas which each test then puts in the window.
// Changes to the tree only mark an area; UpdateWindowChanged presents it, and the tests read the
// result back from the last frame.
constexpr std::uint32_t kGrey = 0xFF808080u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;

// The counter's address travels in the element's user data, so the int must be alive whenever the
// element is beaten.
long CountBeat(CElement* e, const C2iVector&) {
    ++*reinterpret_cast<int*>(e->UserData(CExObject::kUserData0));
    return 0;
}

// The failure check is an EXPECT because the fatal ASSERT forms cannot stand in a function that
// returns a value.
CCoElement* AddFill(CElement& parent, CiRect at, std::uint32_t colour) {
    auto* e = new CCoElement(Create("fill", at));
    e->SetSolidFill(1, 0);
    e->SetFillColor(CImVector(colour), 0);
    EXPECT_EQ(parent.AddDescendent(e, 20, 0, nullptr, CExSysCreation()), 0);
    return e;
}

TEST(HoCanvasApplTest, TheApplicationsPulsesBeatTheTree) {
    CTellingAppl appl;
    const CImVector bk(kGrey);
    CHoCanvas canvas(CiRect{0, 0, 40, 40}, nullptr, 1, CElCanvas::kStyleDefault, &bk, 0);
    int beats = 0;
    CCoElement* e = AddFill(*canvas.HoElement(), CiRect{0, 0, 5, 5}, kRed);
    e->SetUserData(CExObject::kUserData0, reinterpret_cast<std::intptr_t>(&beats));
    e->SetHeartbeat(CountBeat);
    e->SetWanted(CElement::kWantsHeartbeat, 1);
    // The scripted clock runs 200 ms of the main loop: no one calls BeatAll.
    int stopper = 0;
    // Only the address of stopper is used, its value is never read. This timer is what ends the
    // Run below.
    appl.Loop()->SetTimer(&stopper, 1, 200, [&](long) { appl.Stop(); });
    appl.Loop()->Run();
    EXPECT_GE(beats, 5);
    EXPECT_EQ(std::uint64_t(appl.pulse_), appl.Loop()->Pulses());
}

TEST(HoCanvasApplTest, ACanvasGoneLeavesThePulsesAlone) {
    CTellingAppl appl;
    {
        CHoCanvas canvas(CiRect{0, 0, 10, 10}, nullptr, 1, CElCanvas::kStyleDefault,
                         nullptr, 0);
        // Building the canvas is enough to enter it in the heartbeat list; no element has been
        // added to it.
        EXPECT_EQ(appl.HeartbeatCF()->Count(), 1u);
    }
    EXPECT_EQ(appl.HeartbeatCF()->Count(), 0u);
    // If the canvas had left its entry behind, this pulse would reach a destroyed object.
    appl.Pulse();
}

class ApplWindowTest : public ::testing::Test {
  protected:
    ApplWindowTest() {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        // The raw pointer is taken before the move, which empties backEnd; it stays usable only
        // while the application keeps the back end.
        shown = backEnd.get();
        appl.SetBackEnd(std::move(backEnd));
        appl.MenuBar()->AddMenu(1, "File")->AppendItem("Open");
        EXPECT_EQ(appl.MakeCanvas(kWidth, kHeight), 0);
        const CImVector bk(kGrey);
        canvas = std::make_unique<CHoCanvas>(CiRect{0, 0, 10, 10}, nullptr, 1,
                                             CElCanvas::kStyleDefault, &bk, 0);
        canvas->HoElement()->EnableBlitter(0);
    }
    // The frame is stored row by row, so (5, 2) in a frame 120 wide is index 245. Nothing checks
    // the range: x and y must lie inside the frame.
    std::uint32_t Shown(int x, int y) const {
        return shown
            ->Frame()[std::size_t(y) * std::size_t(shown->FrameWidth()) + std::size_t(x)];
    }

    static constexpr int kWidth = 120;
    static constexpr int kHeight = 90;
    CTellingAppl appl;
    CScriptedBackEnd* shown = nullptr;
    // Declared after appl so that it is destroyed first, while the application it is registered
    // with still exists.
    std::unique_ptr<CHoCanvas> canvas;
};

TEST_F(ApplWindowTest, TheMenuBarShowsAboveTheTreeInOnePresent) {
    AddFill(*canvas->HoElement(), CiRect{10, 20, 30, 60}, kRed);
    const int before = shown->Presents();
    ASSERT_EQ(canvas->ShowInApplicationWindow(), 0);
    EXPECT_EQ(shown->Presents(), before + 1);
    const int bar = appl.MenuBarHeight();
    ASSERT_GT(bar, 0);
    // The canvas took the window below the bar.
    EXPECT_EQ(canvas->Location(), (CiRect{bar, 0, kHeight, kWidth}));
    EXPECT_EQ(appl.Canvas()->Root(), canvas->HoElement());
    EXPECT_EQ(Shown(100, 2), CCanvas::kBarColour);
    EXPECT_EQ(Shown(5, bar + 5), kGrey);
    EXPECT_EQ(Shown(20, bar + 10), kRed);
    // Rectangles run top, left, bottom, right with the last two exclusive: {10, 20, 30, 60} ends
    // at column 59 and row 29, so column 60 is background again.
    EXPECT_EQ(Shown(59, bar + 29), kRed);
    EXPECT_EQ(Shown(60, bar + 29), kGrey);
}

TEST_F(ApplWindowTest, AnEventPresentsTheUnionOfWhatItRepainted) {
    CCoElement* a = AddFill(*canvas->HoElement(), CiRect{10, 20, 30, 60}, kRed);
    CCoElement* b = AddFill(*canvas->HoElement(), CiRect{40, 70, 50, 90}, kRed);
    ASSERT_EQ(canvas->ShowInApplicationWindow(), 0);
    const int bar = appl.MenuBarHeight();
    const std::uint64_t taken = shown->PixelsTaken();
    const int presents = shown->Presents();
    // Two changes, as one event's work, then the application's present.
    a->SetFillColor(CImVector(kBlue), 1);
    b->SetFillColor(CImVector(kBlue), 1);
    EXPECT_EQ(shown->Presents(), presents);
    EXPECT_EQ(appl.Canvas()->Changed(), (CiRect{bar + 10, 20, bar + 50, 90}));
    ASSERT_EQ(appl.UpdateWindowChanged(), 0);
    EXPECT_EQ(shown->Presents(), presents + 1);
    const int* area = shown->LastArea();
    EXPECT_EQ(area[0], 20);
    EXPECT_EQ(area[1], bar + 10);
    EXPECT_EQ(area[2], 70);
    EXPECT_EQ(area[3], 40);
    // The bounding box is 70 by 40, or 2800 pixels: more than the 1000 the two fills cover, far
    // less than the 10800 of the whole frame.
    EXPECT_EQ(shown->PixelsTaken() - taken, 70u * 40u);
    EXPECT_EQ(Shown(20, bar + 10), kBlue);
    EXPECT_EQ(Shown(89, bar + 49), kBlue);
    EXPECT_EQ(Shown(100, 2), CCanvas::kBarColour);
    // Nothing changed since: nothing is presented.
    ASSERT_EQ(appl.UpdateWindowChanged(), 0);
    EXPECT_EQ(shown->Presents(), presents + 1);
}

TEST(HoCanvasApplTest, WithoutAnApplicationWindowTheCanvasStaysApart) {
    CTellingAppl appl;
    CHoCanvas canvas(CiRect{0, 0, 10, 10}, nullptr, 1, CElCanvas::kStyleDefault, nullptr,
                     0);
    // MakeCanvas was not called here, so there is no window to join; the call reports that by its
    // result.
    EXPECT_EQ(canvas.ShowInApplicationWindow(), 13);
    EXPECT_EQ(canvas.InApplicationWindow(), 0);
}

}  // namespace

}  // namespace hocanvas_appl
