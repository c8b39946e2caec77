// The millisecond clock: it never goes back, and a source put in place is
// read until the scope that set it ends.
#include "platform/talmo/timer.h"

#include <gtest/gtest.h>

namespace {

TEST(TimerTest, SystemClockNeverGoesBack) {
    std::uint32_t before = CTimer::MilliSeconds();
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t now = CTimer::MilliSeconds();
        // Unsigned difference: a wrap between the two reads still counts
        // forward.
        EXPECT_LT(now - before, 1000u * 60u);
        before = now;
    }
}

TEST(TimerTest, SourceInPlaceUntilTheScopeEnds) {
    std::uint32_t fake = 1234;
    {
        CTimerSourceScope scope([&] { return fake; });
        EXPECT_EQ(CTimer::MilliSeconds(), 1234u);
        fake = 1274;
        EXPECT_EQ(CTimer::MilliSeconds(), 1274u);
        {
            CTimerSourceScope inner([] { return 7u; });
            EXPECT_EQ(CTimer::MilliSeconds(), 7u);
        }
        EXPECT_EQ(CTimer::MilliSeconds(), 1274u);
    }
    // The system clock is back: no source is left in place.
    EXPECT_FALSE(CTimer::SetSource({}));
}

TEST(TimerTest, ObjectsMeasureFromTheirStartInMillisecondsAndTicks) {
    std::uint32_t now = 1000;
    CTimerSourceScope scope([&] { return now; });
    CTimer timer;  // starts at the clock's origin
    EXPECT_EQ(timer.DeltaMilliSeconds(), 1000u);
    EXPECT_EQ(timer.DeltaTicks(), 60u);
    timer.Restart();
    now += 1017;  // 61 ticks by ms * 3 / 50
    EXPECT_EQ(timer.DeltaMilliSeconds(), 1017u);
    EXPECT_EQ(timer.DeltaTicks(), 61u - 0u);
    EXPECT_EQ(CTimer::Ticks(), 2017u * 3u / 50u);
    timer.Restart();
    EXPECT_EQ(timer.DeltaTicks(), 0u);
    // Across the clock's wrap the differences stay right.
    now = 0xFFFFFFF0u;
    timer.Restart();
    now = 0x10u;
    EXPECT_EQ(timer.DeltaMilliSeconds(), 0x20u);
}

}  // namespace
