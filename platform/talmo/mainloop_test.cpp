/*
 * Runs an application over a scripted back end and compares what reached it, in which order and at
 * which time. CRecordingAppl logs start, events and end as text, counts heartbeats, and lets each
 * test hook into start-up and dispatch. The clock is scripted too, so times can be compared
 * exactly. Most tests script their events first, then call Run, which returns once a scripted quit
 * or a Stop ends the loop; a few call the queue, receiver or input functions directly.
 */
#include "platform/talmo/mainloop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/timer.h"

namespace {

// An application that records what reaches it, over a scripted back end.
class CRecordingAppl : public CAppl {
  public:
    CRecordingAppl() {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        // The pointer is taken before ownership moves to the application, so script_ is borrowed
        // and lives as long as the back end does.
        script_ = backEnd.get();
        SetBackEnd(std::move(backEnd));
    }
    CScriptedBackEnd* script_;
    std::vector<std::string> log_;
    std::function<void(const sTalmoEvent&)> onEvent_;
    std::function<long()> onStart_;
    int beats_ = 0;

  protected:
    long StartUp() override {
        log_.push_back("start");
        return onStart_ ? onStart_() : 0;
    }
    void RunEnd() override { log_.push_back("end"); }
    void Dispatch(const sTalmoEvent& event) override {
        // Logged before the hook runs, so events handled by a nested loop inside the hook appear
        // after the one that opened it.
        log_.push_back(event.ToString());
        if (onEvent_) {
            onEvent_(event);
        }
    }
    void Heartbeat() override { ++beats_; }
};

TEST(MainLoop, EventsArriveInScriptOrderBetweenStartUpAndRunEnd) {
    CRecordingAppl appl;
    appl.script_->Key(5, kVkReturn, 13);
    // The identifier is 3 * 256 + 2 = 770, the number expected in the log.
    appl.script_->Menu(7, 3 * 256 + 2);
    // A click scripts a press and a release with the same time and place, just as Key scripts a
    // down and an up.
    appl.script_->Click(9, 10, 20);
    appl.script_->Quit(30);
    EXPECT_EQ(appl.Run(), 0);
    const std::vector<std::string> expected = {"start",
                                               "keydown t=5 vk=13 ch=13 mods=0",
                                               "keyup t=5 vk=13 ch=13 mods=0",
                                               "menu t=7 id=770",
                                               "buttondown t=9 at 10,20",
                                               "buttonup t=9 at 10,20",
                                               "quit t=30",
                                               "end"};
    EXPECT_EQ(appl.log_, expected);
}

TEST(MainLoop, StopFromStartUpSkipsTheLoopButRunsRunEnd) {
    CRecordingAppl appl;
    // This key must not show up in the log: a stop during start-up means that no event is
    // dispatched.
    appl.script_->Key(1, kVkSpace, ' ');
    appl.onStart_ = [&] {
        appl.Stop();
        return 0;
    };
    appl.Run();
    EXPECT_EQ(appl.log_, (std::vector<std::string>{"start", "end"}));
}

TEST(MainLoop, NestedLoopEndsAtStopNestedAndOuterLoopGoesOn) {
    CRecordingAppl appl;
    appl.script_->Menu(1, 257);  // opens a modal loop
    appl.script_->Menu(2, 258);  // stops it
    appl.script_->Menu(3, 259);
    appl.script_->Quit(4);
    std::vector<int> depths;
    appl.onEvent_ = [&](const sTalmoEvent& e) {
        depths.push_back(appl.Loop()->Depth());
        if (e.menuId == 257) {
            // Blocks inside the handler until the second menu event, dispatched by the inner loop,
            // stops it.
            appl.RunModal(1, 1);
            appl.log_.push_back("modal over");
        } else if (e.menuId == 258) {
            EXPECT_EQ(appl.Modality(), 1);
            appl.StopNested();
        }
    };
    appl.Run();
    // The second event is seen at depth 2 inside the modal loop; the third and the quit are back
    // at depth 1.
    EXPECT_EQ(depths, (std::vector<int>{1, 2, 1, 1}));
    // The entries before it are the start and the two menu events, so the modal loop returned
    // before the third menu event was dispatched.
    EXPECT_EQ(appl.log_[3], "modal over");
    EXPECT_EQ(appl.Modality(), 0);
}

TEST(MainLoop, QuitEndsEveryNestedLoop) {
    CRecordingAppl appl;
    appl.script_->Menu(1, 257);
    appl.script_->Quit(50);
    bool returned = false;
    appl.onEvent_ = [&](const sTalmoEvent& e) {
        if (e.kind != eTalmoEvent::kMenu) {
            return;
        }
        appl.RunNested();
        // Reached when the inner loop returns. Nothing calls StopNested here, so the quit alone
        // must have ended it.
        returned = true;
    };
    appl.Run();
    EXPECT_TRUE(returned);
    EXPECT_EQ(appl.log_.back(), "end");
}

TEST(MainLoop, DeferredEntriesRunNextTurnAndCanBeWithdrawn) {
    CRecordingAppl appl;
    std::vector<std::string> order;
    const CMainLoop::AsqId kept = appl.PostToASQ([&] {
        order.push_back("a");
        // Posted while the queue runs: waits for the next turn.
        appl.PostToASQ([&] { order.push_back("c"); });
    });
    const CMainLoop::AsqId gone = appl.PostToASQ([&] { order.push_back("x"); });
    appl.PostToASQ([&] { order.push_back("b"); });
    EXPECT_NE(kept, 0u);
    EXPECT_TRUE(appl.WithdrawFromASQ(gone));
    // The entry is already gone, so a second withdrawal reports false.
    EXPECT_FALSE(appl.WithdrawFromASQ(gone));
    // The first round runs a and b. The entry that a posts gets an identifier past the round's
    // limit, so it takes a second call to run c.
    appl.ProcessASQ();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    appl.ProcessASQ();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(MainLoop, ReceiversHearByPriorityAndLeave) {
    CRecordingAppl appl;
    std::vector<std::string> heard;
    appl.SubscribeToRCF(
        FourCC_("low "), [&](long, void*, void*) { heard.push_back("low"); }, 1);
    appl.SubscribeToRCF(
        FourCC_("high"),
        [&](long m, void*, void*) {
            heard.push_back("high" + std::to_string(m));
            appl.RemoveFromRCF(FourCC_("low "));  // leaves before it hears
        },
        9);
    // The low receiver is in the list copied for this message, but has left by the time its turn
    // comes. The value 0x03000000 arrives unchanged as 50331648.
    appl.Loop()->SendToRCF(0x03000000, nullptr, nullptr);
    appl.Loop()->SendToRCF(5, nullptr, nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"high50331648", "high5"}));
}

TEST(MainLoop, TimersFireOnTheScriptedClockUntilKilled) {
    CRecordingAppl appl;
    int owner = 0;
    std::vector<std::uint32_t> fired;
    appl.Loop()->SetTimer(&owner, 1, 100, [&](long id) {
        EXPECT_EQ(id, 1);
        fired.push_back(CTimer::MilliSeconds());
        // The third call kills the timer from inside its own procedure, and nothing may fire in
        // the 700 milliseconds left before the quit.
        if (fired.size() == 3) {
            appl.Loop()->KillAllTimers(&owner);
        }
    });
    appl.script_->Quit(1000);
    appl.Run();
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{100, 200, 300}));
}

TEST(MainLoop, HeartbeatOnlyWhileInFrontAndInsideModalLoops) {
    CRecordingAppl appl;
    appl.script_->Menu(100, 257);
    appl.script_->Quit(200);
    int beatsInModal = 0;
    appl.onEvent_ = [&](const sTalmoEvent& e) {
        if (e.kind != eTalmoEvent::kMenu) {
            return;
        }
        const int before = appl.beats_;
        // Set at 100 with an interval of 50, so it ends the modal loop at 150, the time checked
        // below.
        appl.Loop()->SetTimer(&appl, 1, 50, [&](long) { appl.StopNested(); });
        appl.RunModal(1, 1);
        // The timer repeats; left in place it would go on calling StopNested, which would then
        // mark the outer loop.
        appl.Loop()->KillAllTimers(&appl);
        beatsInModal = appl.beats_ - before;
        EXPECT_EQ(CTimer::MilliSeconds(), 150u);
    };
    appl.Run();
    // Lower bounds, so the test does not depend on the exact beat interval.
    EXPECT_GE(beatsInModal, 2);
    const int inFront = appl.beats_;
    EXPECT_GE(inFront, 10);

    CRecordingAppl behind;
    // The same 200 milliseconds with the program not in front must give no beat at all.
    behind.script_->SetFront(false);
    behind.script_->Quit(200);
    behind.Run();
    EXPECT_EQ(behind.beats_, 0);
}

TEST(MainLoop, PolledButtonAndPointerStayLiveInsideAHandlerLoop) {
    CRecordingAppl appl;
    sTalmoEvent e;
    e.kind = eTalmoEvent::kButtonDown;
    e.time = 10;
    e.x = 5;
    e.y = 5;
    appl.script_->Script(e);
    e.kind = eTalmoEvent::kPointerMove;
    e.time = 20;
    e.x = 30;
    e.y = 40;
    appl.script_->Script(e);
    // The event is reused, so the release keeps the place 30,40 of the move before it.
    e.kind = eTalmoEvent::kButtonUp;
    e.time = 50;
    appl.script_->Script(e);
    appl.script_->Quit(100);
    std::vector<std::string> drag;
    appl.onEvent_ = [&](const sTalmoEvent& event) {
        if (event.kind != eTalmoEvent::kButtonDown) {
            return;
        }
        int x = 0, y = 0;
        // The handler polls without returning to the loop, so the move and the release must reach
        // the input state though neither has been dispatched.
        while (CPlatform::ButtonStillDown()) {
            CPlatform::PointerLoc(&x, &y);
            // The empty check records the first sight of the new place and no later ones.
            if (x == 30 && drag.empty()) {
                drag.push_back("moved@" + std::to_string(CTimer::MilliSeconds()));
            }
        }
        CPlatform::PointerLoc(&x, &y);
        drag.push_back(std::to_string(x) + "," + std::to_string(y) + "@" +
                       std::to_string(CTimer::MilliSeconds()));
    };
    appl.Run();
    // The button came up at 50 where the pointer was moved to.
    EXPECT_EQ(drag, (std::vector<std::string>{"moved@20", "30,40@50"}));
}

TEST(MainLoop, KeyQueriesFollowModifiersAndHeldKeys) {
    CRecordingAppl appl;
    sTalmoEvent down;
    down.kind = eTalmoEvent::kKeyDown;
    down.vkey = kVkEscape;
    down.modifiers = kModShift | kModCommand;
    appl.script_->Script(down);
    // No loop runs in this test; the queries must see the scripted key without one.
    EXPECT_TRUE(CPlatform::UserCancelDown());
    EXPECT_TRUE(CPlatform::ShiftDown());
    // One modifier, kModCommand, answers both the control and the command query.
    EXPECT_TRUE(CPlatform::ControlDown());
    EXPECT_TRUE(CPlatform::CommandDown());
    EXPECT_FALSE(CPlatform::OptionDown());
    appl.script_->Click(0, 1, 1);
    EXPECT_EQ(CPlatform::ButtonDownsInQueue(), 1);
    // The press is dropped without being dispatched, which the count of 0 confirms.
    CPlatform::FlushQueue();
    EXPECT_EQ(CPlatform::ButtonDownsInQueue(), 0);
}

// The user quits twice: the program's Stop asks first (and keeps running
// the first time), then stops through the framework's.
TEST(MainLoop, QuitGoesThroughTheProgramsStopWhichMayRefuse) {
    class CAskingAppl : public CRecordingAppl {
      public:
        int asked_ = 0;
        void Stop() override {
            // The first request is counted and ignored, so the loop runs on; the second reaches
            // the base class and ends it.
            if (++asked_ > 1) {
                CRecordingAppl::Stop();
            }
        }
    } appl;
    appl.script_->Quit(5);
    appl.script_->Key(6, kVkSpace, ' ');
    appl.script_->Quit(7);
    // Scripted after the second quit to show that the loop has ended: it must not appear in the
    // log.
    appl.script_->Key(8, kVkSpace, ' ');
    appl.Run();
    EXPECT_EQ(appl.asked_, 2);
    const std::vector<std::string> expected = {"start",
                                               "quit t=5",
                                               "keydown t=6 vk=32 ch=32 mods=0",
                                               "keyup t=6 vk=32 ch=32 mods=0",
                                               "quit t=7",
                                               "end"};
    EXPECT_EQ(appl.log_, expected);
}

TEST(MainLoop, ComingBackToTheFrontAsksReceiversToRefresh) {
    CRecordingAppl appl;
    sTalmoEvent e;
    e.kind = eTalmoEvent::kDeactivate;
    e.time = 1;
    appl.script_->Script(e);
    e.kind = eTalmoEvent::kActivate;
    e.time = 2;
    appl.script_->Script(e);
    appl.script_->Quit(3);
    std::vector<long> heard;
    appl.SubscribeToRCF(
        FourCC_("srhd"),
        [&](long message, void* sender, void*) {
            heard.push_back(message);
            EXPECT_EQ(sender, &appl);
            // The log already ends with the activation, so the message goes out after Dispatch has
            // returned from it or at least logged it.
            EXPECT_EQ(appl.log_.back(), "activate t=2") << "after the program heard it";
        },
        0);
    appl.Run();
    // One message for the pair of events: losing the front sends none.
    EXPECT_EQ(heard, (std::vector<long>{kRcfDisplayRefresh}));
}

}  // namespace
