// Capacity rules and element access of both flavours of TGrowArray.
#include "model/growarray.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

// Point is not among the types that default to the point flavour, so the alias below names it
// outright. It must stay trivially copyable, or the array's static assertion fails.
struct Point {
    double x, y;
};
using TPointArray = TGrowArray<Point, eGrowArrayKind::kPoints>;
using TIndexList = TGrowArray<std::uint32_t>;

static_assert(kDefaultGrowArrayKind<std::uint32_t> == eGrowArrayKind::kList);
// Pointers are lists too; just the two vector types are specialised as points.
static_assert(kDefaultGrowArrayKind<void*> == eGrowArrayKind::kList);

struct CountStep {
    std::uint32_t count;
    std::uint32_t capacity;
};

// Steps through counts and checks the capacity after each.
template <typename Array>
void ExpectCapacities(Array& array, std::initializer_list<CountStep> steps) {
    // The array carries its storage from one step to the next, so an expected capacity can depend
    // on the counts before it, not on its own step alone.
    for (const CountStep& s : steps) {
        array.SetCount(s.count);
        EXPECT_EQ(array.GetCount(), s.count);
        EXPECT_EQ(array.GetCapacity(), s.capacity) << "after SetCount(" << s.count << ")";
        EXPECT_EQ(array.Data() == nullptr, s.capacity == 0) << "count " << s.count;
    }
}

TEST(GrowArrayTest, PointArraysResizeUpAndDownInGranularitySteps) {
    // The sized constructor is used even for 0 elements because it sets granularity 4; the default
    // constructor would give 8.
    TPointArray points(0);
    EXPECT_EQ(points.GetGranularity(), 4u);
    // Count 9 rounds to (9 + 3) & ~3 = 12, and going back to 5 gives up a step, down to 8. After a
    // count of 0 the storage starts afresh.
    ExpectCapacities(points, {{1, 4},
                              {4, 4},
                              {5, 8},
                              {8, 8},
                              {4, 4},
                              {9, 12},
                              {5, 8},
                              {0, 0},
                              {3, 4},
                              {0, 0}});
}

TEST(GrowArrayTest, ListsOnlyGrowUntilTheCountReachesZero) {
    TIndexList list;
    EXPECT_EQ(list.GetGranularity(), 8u);
    EXPECT_EQ(list.GetCapacity(), 0u);
    EXPECT_EQ(list.Data(), nullptr);
    // Count 2 keeps the 16 that 9 called for, since a list reallocates only when it needs more.
    // Only the drop to 0 lets the capacity fall, so that 3 then gets 8.
    ExpectCapacities(list, {{1, 8}, {8, 8}, {9, 16}, {2, 16}, {17, 24}, {0, 0}, {3, 8}});
}

TEST(GrowArrayTest, ShrinkingAndGrowingKeepsTheLeadingElements) {
    TPointArray points(0);
    for (std::uint32_t i = 0; i < 9; ++i) points.Append(Point{double(i), -double(i)});
    // Nine elements had capacity 12; this shrinks the block to 8. Going up to 7 then needs no new
    // block, but elements 5 and 6 count as uninitialised, so only the first five are compared.
    points.SetCount(5);
    points.SetCount(7);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(points.Get(i).x, double(i));
    TIndexList list;
    // Twenty appends pass 8 and 16, so the elements are moved to a larger block twice on the way
    // to capacity 24.
    for (std::uint32_t i = 0; i < 20; ++i) list.Append(i * 3);
    for (std::uint32_t i = 0; i < 20; ++i) EXPECT_EQ(list.Get(i), i * 3);
}

TEST(GrowArrayTest, SizedConstructorGivesExactCapacityUntilFirstSetCount) {
    TPointArray points(3);
    EXPECT_EQ(points.GetCount(), 3u);
    EXPECT_EQ(points.GetCapacity(), 3u);
    // Index 3 is one past the end, so Set raises the count to 4. The rounded capacity 4 differs
    // from the exact 3 and the block is resized.
    points.Set(3, Point{1, 2});
    EXPECT_EQ(points.GetCount(), 4u);
    EXPECT_EQ(points.GetCapacity(), 4u);
    EXPECT_EQ(points.Get(3).y, 2.0);
}

TEST(GrowArrayTest, IndexingPastTheEndLengthensTheArray) {
    TPointArray points(0);
    // Only x of element 7 gets a value; the rest of the eight elements are uninitialised and must
    // not be read.
    points[7].x = 5;
    EXPECT_EQ(points.GetCount(), 8u);
    EXPECT_EQ(points.GetCapacity(), 8u);
    TIndexList list;
    list.At(2) = 11;
    EXPECT_EQ(list.GetCount(), 3u);
    // Get never lengthens the array, so reading through it cannot disturb the count.
    EXPECT_EQ(list.Get(2), 11u);
}

TEST(GrowArrayTest, CopiesAreDeepAndKeepTheRecord) {
    TPointArray points(0);
    for (int i = 0; i < 5; ++i) points.Append(Point{double(i), 0});
    TPointArray copy(points);
    EXPECT_EQ(copy.GetCount(), 5u);
    // The copy takes over the capacity of 8 though it holds just 5 elements; only those 5 are
    // copied.
    EXPECT_EQ(copy.GetCapacity(), 8u);
    EXPECT_EQ(copy.GetGranularity(), 4u);
    EXPECT_NE(copy.Data(), points.Data());
    copy[0].x = 42;
    EXPECT_EQ(points.Get(0).x, 0.0);
    TPointArray assigned(0);
    assigned = points;
    // Assigning an array to itself is caught by comparing addresses and leaves it unchanged.
    assigned = assigned;
    EXPECT_EQ(assigned.GetCount(), 5u);
    EXPECT_EQ(assigned.Get(4).x, 4.0);
    const TIndexList empty;
    // Copying an array without elements allocates nothing, so the data pointer stays null.
    const TIndexList emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Data(), nullptr);
    EXPECT_EQ(emptyCopy.GetGranularity(), 8u);
}

TEST(GrowArrayTest, AppendingAnElementOfTheArrayItselfSurvivesTheMove) {
    TPointArray points(0);
    for (int i = 0; i < 4; ++i) points.Append(Point{double(i) + 0.5, 1});
    // The argument refers into the block about to move. Set copies the value before it lengthens
    // the array, so 1.5 arrives intact.
    points.Append(points[1]);  // reallocates from capacity 4 to 8
    EXPECT_EQ(points.GetCapacity(), 8u);
    EXPECT_EQ(points.Get(4).x, 1.5);
    TIndexList list;
    for (std::uint32_t i = 0; i < 8; ++i) list.Append(i + 100);
    // Eight elements fill the list's capacity, so this append cannot take the short path that
    // writes in place and has to go through Set.
    list.Append(list[0]);
    EXPECT_EQ(list.Get(8), 100u);
}

TEST(GrowArrayTest, RemoveAllKeepsTheStorageForRefilling) {
    TIndexList list;
    // Twelve elements bring the capacity to 16, which is what the refill below has to work with.
    for (std::uint32_t i = 0; i < 12; ++i) list.Append(i);
    const std::uint32_t* storage = list.Data();
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetCapacity(), 16u);
    // Refilled within the capacity: the same block.
    for (std::uint32_t i = 0; i < 16; ++i) list.Append(i + 1);
    EXPECT_EQ(list.Data(), storage);
    EXPECT_EQ(list.Get(15), 16u);
    // Beyond it the block grows as ever; a count of 0 still frees.
    list.RemoveAll();
    // From a count of 0 nothing needs keeping: 24 exceeds 16, so the old block is freed and a new
    // one allocated without copying.
    list.SetCount(17);
    EXPECT_EQ(list.GetCapacity(), 24u);
    // The count must be above 0 for this to free: SetCount returns at once when the count does not
    // change, so right after RemoveAll it would keep the block.
    list.SetCount(0);
    EXPECT_EQ(list.GetCapacity(), 0u);
    EXPECT_EQ(list.Data(), nullptr);
}

TEST(GrowArrayTest, RoundUpCapacityUsesTheGranularity) {
    const TIndexList list;
    EXPECT_EQ(list.RoundUpCapacity(0), 0u);
    EXPECT_EQ(list.RoundUpCapacity(1), 8u);
    EXPECT_EQ(list.RoundUpCapacity(8), 8u);
    // (9 + 7) & ~7 is 16, while 8 + 7 = 15 masks back down to 8, so exact multiples are not
    // raised.
    EXPECT_EQ(list.RoundUpCapacity(9), 16u);
}

}  // namespace
