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

}  // namespace
