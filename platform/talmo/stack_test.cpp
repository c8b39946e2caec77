// Tests of the framework's byte stack.
#include "platform/talmo/stack.h"

#include <gtest/gtest.h>

#include "platform/talmo/talmoerror.h"

namespace {

TEST(Stack, PopsInReverseOrderAndGrowsByTheShortfall) {
    CStack stack(4);
    const char a[] = "abcdefghij";
    ASSERT_EQ(stack.Push(a, 10), 0);
    EXPECT_EQ(stack.Capacity(), 10u);  // the shortfall is larger than the step
    ASSERT_EQ(stack.Push("xy", 2), 0);
    EXPECT_EQ(stack.Capacity(), 14u);  // at least the step
    char out[10];
    ASSERT_EQ(stack.Pop(out, 2), 0);
    EXPECT_EQ(std::string(out, 2), "xy");
    EXPECT_EQ(stack.Pop(out, 11), kTalmoEndOfFile);
    EXPECT_EQ(stack.Depth(), 10u);
    ASSERT_EQ(stack.Pop(out, 10), 0);
    EXPECT_EQ(std::string(out, 10), "abcdefghij");
}

}  // namespace
