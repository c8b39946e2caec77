// The scripted progress bar behaves as the interface promises.
#include "model/progressbar.h"

#include <gtest/gtest.h>

namespace {

// Drives the bar through its public calls and checks clamping, the event log, cancellation and the
// timer. Each test builds its own bar, so no state carries over, and time moves only through
// AdvanceClock.
TEST(ScriptedProgressBarTest, ValuesStayInTheRangeAndCallsAreRecorded) {
    TScriptedProgressBar bar;
    bar.SetRange(1, 3);
    bar.SetValue(-5);
    EXPECT_EQ(bar.GetValue(), 1);
    bar.Step();
    bar.Step();
    bar.Step();
    EXPECT_EQ(bar.GetValue(), 3);
    EXPECT_EQ(bar.GetSteps(), 3);
    bar.SetMessage(TUIString("Solving"));
    EXPECT_EQ(bar.GetMessage(), "Solving");
    bar.SetMessage(TUIString());
    EXPECT_EQ(bar.GetMessage(), "");
    // One SetRange, one SetValue, three Steps and two SetMessage calls make seven; index 5 is the
    // first message.
    ASSERT_EQ(bar.GetEvents().size(), 7u);
    EXPECT_EQ(bar.GetEvents()[5].call, "SetMessage");
    EXPECT_EQ(bar.GetEvents()[5].text, "Solving");
}

TEST(ScriptedProgressBarTest, CancelsWhenScriptedOrAsked) {
    TScriptedProgressBar bar;
    bar.CancelAfterSteps(2);
    EXPECT_FALSE(bar.IsCancelled());
    bar.Step();
    EXPECT_FALSE(bar.IsCancelled());
    bar.Step();
    EXPECT_TRUE(bar.IsCancelled());

    TScriptedProgressBar asked;
    EXPECT_FALSE(asked.IsCancelled());
    asked.Cancel();
    EXPECT_TRUE(asked.IsCancelled());
}

TEST(ScriptedProgressBarTest, TimerCountsTheScriptedClock) {
    TScriptedProgressBar bar;
    // The clock stands at 500 when the timer starts, so the 120 below proves a difference, not the
    // total of 620.
    bar.AdvanceClock(500);
    bar.StartTimer();
    bar.AdvanceClock(120);
    EXPECT_EQ(bar.ElapsedMilliseconds(), 120u);
}

}  // namespace
