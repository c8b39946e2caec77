// The change counter and the current stamp: start values, and the rule by
// which a refilled cache stays valid until the next change.
#include "model/changestamp.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

// Read during start-up, before any test has taken a stamp.
const TChangeStamp startCurrent = CurrentChangeStamp();
const TChangeStamp startNext = PeekNextChangeStamp();

TEST(ChangeStampTest, StartsWithCurrentOneAndNextTwo) {
    EXPECT_EQ(startCurrent, 1u);
    EXPECT_EQ(startNext, 2u);
}

TEST(ChangeStampTest, CacheStampStaysValidUntilTheNextChange) {
    TChangeStamp before = TakeChangeStamp();
    TChangeStamp cache = TakeChangeStamp();
    EXPECT_GT(cache, before);
    EXPECT_TRUE(IsCacheValid(cache));
    EXPECT_TRUE(IsCacheValid(before));  // no change since either was taken
    AdvanceCurrentStamp();
    EXPECT_FALSE(IsCacheValid(cache));
    EXPECT_EQ(CurrentChangeStamp() + 1, PeekNextChangeStamp());
    TChangeStamp refilled = TakeChangeStamp();
    EXPECT_TRUE(IsCacheValid(refilled));
    EXPECT_EQ(CurrentChangeStamp(), refilled - 1);
}

TEST(ChangeStampTest, CounterIsWideEnoughNotToWrap) {
    static_assert(std::numeric_limits<TChangeStamp>::digits == 64);
    TChangeStamp a = TakeChangeStamp();
    for (int i = 0; i < 1000; ++i) AdvanceCurrentStamp();
    EXPECT_EQ(PeekNextChangeStamp(), a + 1001);
}

}  // namespace
