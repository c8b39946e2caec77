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

// ms * 3 passes 2^32 every 2^32 / 3 ms (about 16.6 days of uptime) and the
// millisecond count itself wraps after 2^32 ms: an interval across either
// is its own length in ticks.
TEST(TimerTest, DeltaTicksIsRightAcrossEveryWrap) {
    constexpr std::uint32_t kThird = 0x55555556u;  // first ms whose ms * 3 wraps
    struct Case {
        const char* what;
        std::uint32_t start;
        std::uint32_t elapsedMs;
        std::uint32_t ticks;
    } const cases[] = {
        {"plain second", 5000, 1000, 60},
        {"across the first product wrap", kThird - 500, 1000, 60},
        {"across the second product wrap", 2 * kThird - 10, 50, 3},
        {"just before the wrap to just after", kThird - 1, 2, 0},
        {"across the clock wrap", 0xFFFFFE0Cu, 1000, 60},
        {"a day from just before a wrap", kThird - 1000, 86400000u, 5184000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t now = c.start;
        CTimerSourceScope scope([&] { return now; });
        CTimer timer;
        timer.Restart();
        now = c.start + c.elapsedMs;
        EXPECT_EQ(timer.DeltaMilliSeconds(), c.elapsedMs);
        EXPECT_EQ(timer.DeltaTicks(), c.ticks);
    }
}

}  // namespace
