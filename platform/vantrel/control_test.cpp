// Controls: values and states, timers on the main loop's clock, the
// coalesced redraw, the tip text, glow and hover, own tracking in its
// three modes with the drag broadcasts, and the routing of presses.
#include "platform/vantrel/control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/talmo/platform.h"
#include "platform/talmo/timer.h"
#include "platform/vantrel/tipmanager.h"
#include "platform/vantrel/vantrel_test.h"
#include "talmoui/elementdraw_test.h"
#include "talmoui/elsystem.h"
#include "talmoui/txelement.h"

namespace {

// A control that logs its events.
class CLogControl : public CControl {
  public:
    // Keeps only the pointer to the log, so the vector must outlive the control. The parameter
    // list matches what Add passes to the type it creates.
    CLogControl(const CElemCreate& c, std::vector<std::string>* log)
        : CControl(c), log_(log) {}
    // Logs the area before the base runs, in the order left, top, right, bottom. CiRect's
    // initializers run top, left, bottom, right, so the expected strings swap each pair.
    long Redraw() override {
        log_->push_back("redraw " + std::to_string(InvalidArea().left) + "," +
                        std::to_string(InvalidArea().top) + "," +
                        std::to_string(InvalidArea().right) + "," +
                        std::to_string(InvalidArea().bottom));
        return CControl::Redraw();
    }
    // Stamps the entry with the timer clock, which lets a test check when a timer fired as well as
    // how often. The base is not called, so the log entry is the only effect.
    long TimerExpired(unsigned long id) override {
        log_->push_back("timer " + std::to_string(id) + " at " +
                        std::to_string(CTimer::MilliSeconds()));
        return 0;
    }
    // Logs the point exactly as received, in local coordinates, and answers 0 without going on to
    // the base. MouseMove and RButtonDown do the same.
    long ButtonUp(const C2iVector& p) override {
        log_->push_back("up " + std::to_string(p.x) + "," + std::to_string(p.y));
        return 0;
    }
    long MouseMove(const C2iVector& p) override {
        log_->push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y));
        return 0;
    }
    long RButtonDown(const C2iVector& p) override {
        log_->push_back("right " + std::to_string(p.x) + "," + std::to_string(p.y));
        return 0;
    }

  private:
    std::vector<std::string>* log_;
};

// Gives each test a fresh application and log. Controls hang below the application's root and
// write to the log through a bare pointer, so the tests check behaviour by the order and text of
// its entries.
class ControlTest : public ::testing::Test {
  protected:
    // A control at (left 20, top 10) of 40 x 30 under the host root.
    template <class T = CLogControl>
    T* Add(const char* name, CiRect at = {10, 20, 40, 60}) {
        // T needs a constructor taking the creation data and the log pointer. The rectangle is
        // top, left, bottom, right: the default {10, 20, 40, 60} spans x 20 to 60 and y 10 to 40,
        // so the point (30, 20) used by the tests lies inside.
        auto* c = new T(CElemCreate(at, 1, 1, 0, name, nullptr, nullptr), &log);
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and
        // cannot stand in a function that returns a pointer.
        EXPECT_EQ(appl.Root().AddDescendent(c, 0x3FFFFFFF, 0, nullptr, CExSysCreation()),
                  0);
        return c;
    }
    // Declared before appl so that it is destroyed after it: members go in reverse order, and
    // controls still alive while the application shuts down hold a pointer to this vector.
    std::vector<std::string> log;
    CVtAppl appl;
};

TEST_F(ControlTest, TwoStateValuesFlipOnPressAndTellTheValueProcedure) {
    CLogControl* c = Add("check");
    c->SetTwoState(1);
    // The value procedure is a plain function pointer, so its lambda cannot capture and has to
    // count in a static. The static outlives the test body, hence the separate reset for repeated
    // runs in one process.
    static int calls = 0;
    calls = 0;
    c->SetValueProc([](CControl*, CElement*&) {
        ++calls;
        return 0L;
    });
    // Three presses take the value 0.0, 1.0, 0.0, 1.0. An odd number leaves it on, and each flip
    // is a change, so the procedure is due three times.
    appl.Click(10, 30, 20);
    appl.Click(100, 30, 20);
    appl.Click(200, 30, 20);
    appl.RunScript(400);
    EXPECT_EQ(c->GetValue(0), 1.0);
    EXPECT_EQ(calls, 3);
    // Setting without notification changes the value only.
    ASSERT_EQ(c->SetValue(0.0, 0, 1, 0), 0);
    EXPECT_EQ(c->GetValue(0), 0.0);
    // Still 3 although the value went from 1.0 to 0.0, because notify was 0 in that call.
    EXPECT_EQ(calls, 3);
    // Other indexes keep nothing.
    EXPECT_EQ(c->SetValue(5.0, 1, 0, 1), 0);
    EXPECT_EQ(c->GetValue(1), 0.0);
}

TEST_F(ControlTest, ADisabledControlTakesPressesWithoutActingAndShowsItsFraction) {
    CLogControl* c = Add("icon");
    // With two states on, a press that got through would flip the value to 1.0, which makes the
    // later check for 0.0 meaningful.
    c->SetTwoState(1);
    c->SetDisabledOpacity(0.3f);
    // Set before Disable and different from both the 0.3 fraction and the full opacity, so that
    // the value seen after Enable can only be the one that was in force before.
    ASSERT_EQ(c->SetImOpacity(0.8f, 0), 0);
    ASSERT_EQ(c->Disable(), 0);
    EXPECT_FLOAT_EQ(c->ImOpacity(), 0.3f);
    appl.Click(10, 30, 20);
    appl.RunScript(100);
    EXPECT_EQ(c->GetValue(0), 0.0);
    // The opacity before comes back.
    ASSERT_EQ(c->Enable(), 0);
    EXPECT_FLOAT_EQ(c->ImOpacity(), 0.8f);
    // Without a fraction the opacity is the caller's.
    CLogControl* plain = Add("plain", {50, 20, 60, 60});
    // This control keeps the default fraction of -1.0. Being below 0, it makes Disable leave the
    // 0.5 alone.
    plain->SetImOpacity(0.5f, 0);
    plain->Disable();
    EXPECT_FLOAT_EQ(plain->ImOpacity(), 0.5f);
}

TEST_F(ControlTest, SelectionShowsInStateOne) {
    CLogControl* c = Add("tool");
    ASSERT_EQ(c->Select(), 0);
    EXPECT_EQ(c->Selected(), 1);
    EXPECT_EQ(c->State1(), 1);
    ASSERT_EQ(c->Deselect(), 0);
    EXPECT_EQ(c->State1(), 0);
}

TEST_F(ControlTest, TimersFireEvery50MillisecondsAndStopOneByOne) {
    CLogControl* c = Add("view");
    ASSERT_EQ(c->SetTimer(1, 50), 0);
    ASSERT_EQ(c->SetTimer(2, 50), 0);
    // At 120 ms the second timer stops, at 180 ms the first.
    appl.Script(eTalmoEvent::kMenu, 120, 0, 0);
    appl.Script(eTalmoEvent::kMenu, 180, 0, 0);
    // SwapDispatcher hands back the dispatcher it replaces. Swapping in null first obtains the
    // application's own one, so that the next dispatcher can pass events on to it.
    CMainLoop::EventProc program = appl.Loop()->SwapDispatcher(nullptr);
    appl.Loop()->SwapDispatcher([&](const sTalmoEvent& e) {
        if (e.kind == eTalmoEvent::kMenu) {
            // The menu events serve only as clock marks: the one at 120 is below 150 and stops
            // timer 2, the one at 180 stops timer 1.
            c->KillTimer(e.time < 150 ? 2 : 1);
        }
        program(e);
    });
    // Runs well past both stops. Timer 2 has fired at 50 and 100 and misses 150; timer 1 also
    // fires at 150 and misses 200 and 250, so a timer that survived its stop would add entries.
    appl.RunScript(260);
    EXPECT_EQ(
        log, (std::vector<std::string>{"timer 1 at 50", "timer 2 at 50", "timer 1 at 100",
                                       "timer 2 at 100", "timer 1 at 150"}));
}

TEST_F(ControlTest, DestroyingAControlStopsItsTimersAndItsPendingRedraw) {
    CLogControl* c = Add("gone");
    // A timer and a redraw are both outstanding when the control goes. Either one, if it still
    // ran, would write to the log within the 100 ms that follow.
    ASSERT_EQ(c->SetTimer(1, 10), 0);
    ASSERT_EQ(c->InvalidateRect(nullptr), 0);
    ASSERT_EQ(appl.Root().DestroyDescendent(c, 1, 0), 0);
    // Drops whatever was logged up to the destruction, so that only later calls count. From here
    // on c points to a destroyed object and must not be used.
    log.clear();
    appl.RunScript(100);
    EXPECT_TRUE(log.empty());
}

TEST_F(ControlTest, InvalidationsBeforeTheNextTurnGiveOneRedrawOfTheirUnion) {
    CLogControl* c = Add("view");
    const CiRect a{0, 0, 5, 5};
    const CiRect b{10, 20, 12, 30};
    ASSERT_EQ(c->InvalidateRect(&a), 0);
    ASSERT_EQ(c->InvalidateRect(&b), 0);
    EXPECT_EQ(c->RedrawPending(), 1);
    EXPECT_TRUE(log.empty());
    // Runs the queued calls directly, in place of a turn of the main loop. The union of a and b
    // has top 0, left 0, bottom 12 and right 30, logged as 0,0,30,12.
    appl.ProcessASQ();
    EXPECT_EQ(log, (std::vector<std::string>{"redraw 0,0,30,12"}));
    EXPECT_EQ(c->RedrawPending(), 0);
    // A new request after it gives a new call; areas are cut to the control.
    const CiRect far{-10, -10, 100, 100};
    ASSERT_EQ(c->InvalidateRect(&far), 0);
    appl.ProcessASQ();
    EXPECT_EQ(log.back(), "redraw 0,0,40,30");
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(ControlTest, TheTipIsCutAt256Characters) {
    CLogControl* c = Add("tipped");
    // 300 characters are 44 more than kTipChars, so the cut is visible. The shorter text set next
    // must leave nothing of the longer one behind, and null clears the tip.
    const std::string longer(300, 'a');
    c->SetTipText(longer.c_str());
    EXPECT_EQ(std::string(c->TipText()), std::string(256, 'a'));
    c->SetTipText("short");
    EXPECT_STREQ(c->TipText(), "short");
    c->SetTipText(nullptr);
    EXPECT_STREQ(c->TipText(), "");
}

// The object pool gives no tip element: the manager works on without one.
TEST_F(ControlTest, ATipManagerWithoutMemoryForItsElementShowsNothingAndGoesOn) {
    CLogControl* c = Add("tipped");
    c->SetTipText("Cube");
    c->SetDisplayTipOnOver(1);
    const std::size_t before = appl.Root().Descendency()->Count();
    // With the limit at the bytes already in use, the pool has no room for a further object while
    // the manager is constructed. The limit is lifted right after, so that the rest of the test
    // can allocate again.
    CMemPool::Objects()->SetLimit(CMemPool::Objects()->BytesInUse());
    CTipManager tips(&appl.Root());
    CMemPool::Objects()->ClearLimit();
    EXPECT_EQ(tips.TipElement(), nullptr);
    // The failed creation must not leave a partly built element among the root's descendants.
    EXPECT_EQ(appl.Root().Descendency()->Count(), before);
    ASSERT_EQ(tips.AddTipSubscriber(&appl.Root()), 0);
    tips.Beat(C2iVector(30, 20), 1000);
    // Reaches the full delay over a control that does have a tip, the moment at which the manager
    // would use its element.
    tips.Beat(C2iVector(31, 21), 1000 + CTipManager::kTipDelayMs);
    EXPECT_EQ(tips.TipElement(), nullptr);
}

TEST_F(ControlTest, TheTipShowsAfterTheDelayOverItsControlAndGoesOnLeaving) {
    CLogControl* c = Add("tipped");
    c->SetTipText("Cube");
    c->SetDisplayTipOnOver(1);
    CLogControl* silent = Add("silent", {100, 100, 120, 120});
    silent->SetTipText("never");
    CTipManager tips(&appl.Root());
    ASSERT_EQ(tips.AddTipSubscriber(&appl.Root()), 0);
    tips.Beat(C2iVector(30, 20), 1000);
    EXPECT_STREQ(tips.ShownTip(), "");
    // The pointer moves by one pixel inside the control, yet the delay still counts from the beat
    // at 1000: nothing shows one millisecond early, and the tip shows at exactly the full delay.
    tips.Beat(C2iVector(31, 21), 1000 + CTipManager::kTipDelayMs - 1);
    EXPECT_STREQ(tips.ShownTip(), "");
    tips.Beat(C2iVector(31, 21), 1000 + CTipManager::kTipDelayMs);
    EXPECT_STREQ(tips.ShownTip(), "Cube");
    ASSERT_NE(tips.TipElement(), nullptr);
    EXPECT_TRUE(tips.TipElement()->Visible());
    EXPECT_STREQ(tips.TipElement()->TxDrawnText(), "Cube");
    // It is drawn below the pointer.
    appl.canvas->HoElement()->EnableBlitter(0);
    appl.canvas->HoElement()->SetMustRender(1);
    ASSERT_EQ(appl.canvas->Repaint(nullptr), 1);
    const CiRect tip = tips.TipElement()->Location();
    // 21 is the y of the last beat, so the tip may begin level with the pointer but not above it.
    EXPECT_GE(tip.top, 21);
    // Light where the grey background was.
    const std::uint32_t drawn =
        PixelAt(*appl.canvas->DrawingDest(), tip.left + 1, tip.top + 1);
    EXPECT_GT((drawn >> 16) & 0xFF, 0xC0u) << std::hex << drawn;
    EXPECT_GT(drawn & 0xFF, 0x90u) << std::hex << drawn;
    // Over a control without tip on hover nothing shows.
    tips.Beat(C2iVector(110, 110), 5000);
    // This control has a tip text but SetDisplayTipOnOver was not called for it, so the text alone
    // must not bring up a tip. The tip of the control left behind must also be gone.
    tips.Beat(C2iVector(110, 110), 9000);
    EXPECT_STREQ(tips.ShownTip(), "");
    EXPECT_FALSE(tips.TipElement()->Visible());
}

TEST_F(ControlTest, TheGlowFollowsThePointerAndForceDeglowHoldsUntilItMoves) {
    CLogControl* c = Add("icon");
    // Hover is noticed in the heartbeat, so the control and the root above it are both set to want
    // it before the beats below.
    c->SetWanted(CElement::kWantsHeartbeat, 1);
    appl.Root().SetWanted(CElement::kWantsHeartbeat, 1);
    auto* glow = new CImElement(CElemCreate(CiRect{0, 0, 30, 40}, 1, 1, 0, "glow", 0, 0));
    // Hands the glow element over to the control, which hides it until the pointer arrives. The
    // bare pointer is kept only to look at its visibility.
    ASSERT_EQ(c->SetGlowingElement(glow, 0), 0);
    EXPECT_FALSE(glow->Visible());
    appl.Loop()->SetPointerLoc(30, 20);
    CTalmoVantrel::Beat(*appl.canvas);
    EXPECT_TRUE(glow->Visible());
    EXPECT_EQ(CTalmoVantrel::GlowingControl(), c);
    CTalmoVantrel::ForceDeglow(C2iVector(30, 20));
    EXPECT_FALSE(glow->Visible());
    // The pointer has not left (30, 20), the point given to ForceDeglow, so this beat must not
    // light the glow again. One pixel of movement ends the hold.
    CTalmoVantrel::Beat(*appl.canvas);
    EXPECT_FALSE(glow->Visible());
    appl.Loop()->SetPointerLoc(31, 20);
    CTalmoVantrel::Beat(*appl.canvas);
    EXPECT_TRUE(glow->Visible());
    appl.Loop()->SetPointerLoc(200, 200);
    CTalmoVantrel::Beat(*appl.canvas);
    EXPECT_FALSE(glow->Visible());
    EXPECT_EQ(CTalmoVantrel::GlowingControl(), nullptr);
}

// Without own tracking, the moves and the release go to the control's event methods. The point
// (300, 250) is far outside but arrives as 280,240, since the press still holds the pointer; the
// move at 50 comes after the release and is not logged.
TEST_F(ControlTest, APressHoldsThePointerForMovesAndTheRelease) {
    CLogControl* c = Add("view");
    appl.Press(10, 30, 20);
    appl.script->Move(20, 35, 25);
    appl.script->Move(30, 300, 250);
    appl.Release(40, 300, 250);
    appl.script->Move(50, 301, 251);
    appl.Script(eTalmoEvent::kRButtonDown, 60, 25, 15);
    appl.RunScript(100);
    // Local coordinates: the control's top-left is (20, 10).
    EXPECT_EQ(log, (std::vector<std::string>{"move 15,15", "move 280,240", "up 280,240",
                                             "right 5,5"}));
    EXPECT_EQ(CTalmoVantrel::Capture(), nullptr);
    (void)c;
}

// --- own tracking
// ------------------------------------------------------------------------

struct sTrackLog {
    std::vector<std::string> calls;
    std::vector<std::string> heard;
};
// Tracking procedures are plain function pointers without a data argument, so they reach the
// running test's log through this pointer. A test must set it before the first press.
sTrackLog* gTrack = nullptr;

long TrackPress(CControl*, const C2iVector& p) {
    gTrack->calls.push_back("press " + std::to_string(p.x) + "," + std::to_string(p.y));
    return 0;
}
long TrackDrag(CControl*, const C2iVector& p) {
    gTrack->calls.push_back("drag " + std::to_string(p.x) + "," + std::to_string(p.y));
    return 0;
}
// Puts the pointer back where the drag began, as a relative drag does.
long TrackDragPinned(CControl*, const C2iVector& p) {
    gTrack->calls.push_back("drag " + std::to_string(p.x) + "," + std::to_string(p.y));
    // The place is in desktop coordinates and must match the press point of the tests that use
    // this procedure, (30, 20).
    CPlatform::SetPointerLoc(30, 20);
    return 0;
}
long TrackRelease(CControl*, const C2iVector& p) {
    gTrack->calls.push_back("release " + std::to_string(p.x) + "," + std::to_string(p.y));
    return 0;
}

// One row of the mode table. The label becomes part of the gtest name, so it must be unique and
// made of letters and digits.
struct sModeCase {
    const char* label;
    long mode;
    CVtTrackProc drag;
    std::vector<std::string> calls;
};

class TrackingModeTest : public ControlTest,
                         public ::testing::WithParamInterface<sModeCase> {};

TEST_P(TrackingModeTest, ThreeProceduresRunWithTheModesPoints) {
    sTrackLog track;
    gTrack = &track;
    CLogControl* c = Add("pan");
    c->SetUseOwnTracking(1);
    c->SetTrackingMode(GetParam().mode);
    c->SetTrackingProcs(&TrackPress, GetParam().drag, &TrackRelease);
    // The press runs its own loop until the button comes up, so the moves and the release have to
    // be scripted before RunScript starts.
    appl.Press(10, 30, 20);
    appl.script->Move(20, 35, 20);
    appl.script->Move(30, 35, 20);  // the same place again
    appl.script->Move(40, 35, 20);
    appl.Release(50, 35, 20);
    appl.RunScript(100);
    // In local mode (35, 20) becomes 15,10, and the two repeats add no drag. Pinned in relative
    // mode, the reference returns to (30, 20) after each call, so three moves give three drags.
    // Pinned in desktop mode, the reference stays at 35,20, so the return to 30,20 counts as well
    // and gives six.
    EXPECT_EQ(track.calls, GetParam().calls);
    EXPECT_EQ(c->Tracking(), 0);
    gTrack = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TrackingModeTest,
    ::testing::Values(
        sModeCase{"Local", 0, &TrackDrag, {"press 10,10", "drag 15,10", "release 15,10"}},
        sModeCase{
            "Desktop", 1, &TrackDrag, {"press 30,20", "drag 35,20", "release 35,20"}},
        // The procedure puts the pointer back: each repeated move counts,
        // and the pointer's return is no move.
        sModeCase{
            "RelativePinned",
            2,
            &TrackDragPinned,
            {"press 30,20", "drag 35,20", "drag 35,20", "drag 35,20", "release 35,20"}},
        // In mode 1 the return of a pinned pointer is a move of its own.
        sModeCase{"DesktopPinned",
                  1,
                  &TrackDragPinned,
                  {"press 30,20", "drag 35,20", "drag 30,20", "drag 35,20", "drag 30,20",
                   "drag 35,20", "drag 30,20", "release 35,20"}}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(ControlTest, DragsAreBroadcastWithTheDraggedControlAsSender) {
    sTrackLog track;
    gTrack = &track;
    CLogControl* c = Add("thumb");
    c->SetUseOwnTracking(1);
    c->SetTrackingProcs(&TrackPress, &TrackDrag, &TrackRelease);
    appl.SubscribeToRCF(
        FourCC_("drgh"),
        [&](long message, void* sender, void* data) {
            auto* drag = static_cast<sVtDragData*>(data);
            // The sender arrives as an untyped pointer, so the control is converted to CElement
            // first: a base part may have another address than the whole object, and only equal
            // types compare reliably as void pointers.
            const bool right = sender == static_cast<void*>(static_cast<CElement*>(c)) &&
                               drag != nullptr && drag->sender == c;
            track.heard.push_back(
                (message == kVtDragBegins ? "begins"
                 : message == kVtDragEnds ? "ends"
                                          : "other") +
                std::string(right ? " from the thumb" : " from elsewhere"));
        },
        0);
    appl.Press(10, 30, 20);
    appl.script->Move(20, 40, 20);
    appl.Release(30, 40, 20);
    appl.RunScript(100);
    EXPECT_EQ(track.heard,
              (std::vector<std::string>{"begins from the thumb", "ends from the thumb"}));
    // Switched off, nothing is heard.
    track.heard.clear();
    c->SetBroadcastDraggingMessage(0);
    // The script's clock has already run on, so the new events are placed relative to its present
    // time. RunScript also takes a point in time to run to, not a length.
    appl.Press(appl.script->Now() + 10, 30, 20);
    appl.Release(appl.script->Now() + 20, 30, 20);
    appl.RunScript(appl.script->Now() + 50);
    EXPECT_TRUE(track.heard.empty());
    // The log is a local of this test, so the global pointer is cleared before it goes out of
    // scope.
    gTrack = nullptr;
}

}  // namespace
