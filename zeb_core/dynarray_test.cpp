// Tests of the growable array and the checked allocators.
#include "zeb_core/dynarray.h"

#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zeb_core/errorx.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/zebsys.h"

namespace zeb {
namespace {

using ::testing::ElementsAre;
using zeb::testing::LogCapture;

// Switches allocation failure injection off again when the test ends.
struct InjectionOff {
    // Being a destructor, this also runs when FAIL or an exception leaves the test early, so an
    // armed failure cannot reach the allocations of a later test.
    ~InjectionOff() { sys::InjectAllocationFailure(-1); }
};

struct ReserveCase {
    const char* name;
    std::int32_t initial;
    std::int32_t request;
    // Expected capacity: a request above the old capacity gives the larger of the request and
    // twice the old value, so 4 and 5 give 8, while 8 and 20 give 20 because 16 is too small.
    std::int32_t capacity;
    // GoogleTest finds this through argument-dependent lookup and prints the case name instead of
    // the raw bytes of the struct.
    friend void PrintTo(const ReserveCase& c, std::ostream* os) { *os << c.name; }
};

class ReserveTest : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(ReserveTest, DoublesOrTakesTheRequest) {
    DynArray<std::int32_t> a(GetParam().initial);
    a.Reserve(GetParam().request);
    EXPECT_EQ(a.Capacity(), GetParam().capacity);
    EXPECT_EQ(a.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReserveTest,
    ::testing::Values(ReserveCase{"FiveOnFourDoubles", 4, 5, 8},
                      ReserveCase{"TwentyOnEightTakesTwenty", 8, 20, 20},
                      ReserveCase{"SmallerKeeps", 8, 3, 8},
                      ReserveCase{"FromEmpty", 0, 3, 3}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(DynArrayTest, ReserveFourToEightToTwentyKeepsElements) {
    DynArray<std::int32_t> a(4);
    for (std::int32_t i = 0; i < 4; ++i) a.Append(i * 10);
    a.Reserve(5);
    EXPECT_EQ(a.Capacity(), 8);
    a.Reserve(20);
    EXPECT_EQ(a.Capacity(), 20);
    EXPECT_THAT(a, ElementsAre(0, 10, 20, 30));
}

TEST(DynArrayTest, AppendGrowsByDoubling) {
    DynArray<std::int32_t> a;
    std::vector<std::int32_t> capacities;
    // Seventeen appends cross two growth steps: the ninth finds 8 slots full and gets 16, the last
    // finds 16 full and gets 32.
    for (std::int32_t i = 0; i < 17; ++i) {
        a.Append(i);
        capacities.push_back(a.Capacity());
    }
    // Room for 32 bytes at the first Append, then doubling.
    EXPECT_THAT(capacities,
                ElementsAre(8, 8, 8, 8, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32));
    a.Append(a[0]);  // an element of the array itself
    EXPECT_EQ(a[17], 0);
    for (std::int32_t i = 0; i < 17; ++i) EXPECT_EQ(a[i], i);
    // A reserved array doubles from its own capacity.
    DynArray<std::int32_t> b(3);
    // The fourth element does not fit in 3, so the capacity becomes 6; the first-allocation size
    // of 8 plays no part once an array has a capacity.
    for (std::int32_t i = 0; i < 4; ++i) b.Append(i);
    EXPECT_EQ(b.Capacity(), 6);
    // Large elements start at one.
    struct Big {
        // At 40 bytes one element already exceeds the 32-byte starting room, so the element count
        // must be raised to at least one.
        char bytes[40];
    };
    DynArray<Big> c;
    c.Append(Big{});
    EXPECT_EQ(c.Capacity(), 1);
    DynArray<double> d;
    d.Append(1.0);
    EXPECT_EQ(d.Capacity(), 4);
}

TEST(DynArrayTest, BorrowedViewLeavesMemoryUntouched) {
    std::int32_t memory[3] = {7, 8, 9};
    {
        // The inner block ends the view's life before the checks below, so they see the memory
        // after its destructor has run. The memory is on the stack and must not be freed.
        DynArray<std::int32_t> view(memory, 3);
        EXPECT_TRUE(view.IsBorrowed());
        EXPECT_EQ(view.Count(), 3);
        EXPECT_EQ(view[2], 9);
    }
    EXPECT_EQ(memory[0], 7);
    EXPECT_EQ(memory[2], 9);
    EXPECT_FALSE(DynArray<std::int32_t>().IsBorrowed());
}

TEST(DynArrayTest, FilledConstructionSetCapacityAndGrowTo) {
    DynArray<float> a(3, 1.5f);
    EXPECT_THAT(a, ElementsAre(1.5f, 1.5f, 1.5f));
    // A capacity below the count cuts the array: three elements become two.
    a.SetCapacity(2);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Capacity(), 2);
    // On an array that already has elements, GrowTo raises the capacity and leaves the count at 2.
    // On the empty array below, the count rises to 6 as well.
    a.GrowTo(10);
    EXPECT_EQ(a.Capacity(), 10);
    EXPECT_EQ(a.Count(), 2);
    DynArray<std::uint8_t> bytes;
    bytes.GrowTo(6);
    EXPECT_EQ(bytes.Count(), 6);
    EXPECT_EQ(bytes.Capacity(), 6);
}

// A record with a constructor and a destructor that is still bitwise
// movable, as the library's material entries are.
struct Counted {
    // Both constructors add one and the destructor takes one away, so any element built or
    // destroyed once too often shows up here. A bitwise move leaves it unchanged.
    static inline int alive = 0;
    std::int32_t id = 7;
    Counted() { ++alive; }
    Counted(const Counted& other) : id(other.id) { ++alive; }
    ~Counted() { --alive; }
};

TEST(DynArrayTest, ResizeConstructsAndDestroysElements) {
    {
        DynArray<Counted> records;
        records.Resize(3);
        records[1].id = 42;
        // Two new elements are constructed and the three old ones are carried over with their
        // values, so alive is 5 and the id 42 survives.
        records.Resize(5);
        EXPECT_EQ(Counted::alive, 5);
        EXPECT_EQ(records[1].id, 42);
        EXPECT_EQ(records[4].id, 7);
        records.Resize(1);
        EXPECT_EQ(Counted::alive, 1);
        DynArray<Counted> copy;
        copy = records;
        EXPECT_EQ(Counted::alive, 2);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(DynArrayTest, AssignmentCopiesIntoOwnStorage) {
    DynArray<std::int32_t> a;
    for (std::int32_t i = 0; i < 5; ++i) a.Append(i);
    DynArray<std::int32_t> b;
    b = a;
    a[0] = 99;
    EXPECT_THAT(b, ElementsAre(0, 1, 2, 3, 4));
    EXPECT_NE(a.Data(), b.Data());
}

TEST(DynArrayTest, InjectedAllocationFailureRaisesMemErrorAndKeepsTheArray) {
    InjectionOff off;
    LogCapture log;
    DynArray<std::int32_t> a(2);
    a.Append(5);
    // Zero makes the very next request fail.
    sys::InjectAllocationFailure(0);
    try {
        a.Reserve(10);
        FAIL() << "no exception";
    } catch (const MemErrorX& error) {
        // Ten elements of 4 bytes; doubling the capacity of 2 would give too little, so the
        // request itself sets the size.
        EXPECT_EQ(error.Size(), 40);
        EXPECT_STREQ(error.Message(), "realloc failed");
    }
    EXPECT_THAT(log.Lines(), ElementsAre("unknown: realloc failed\n"));
    // The array may take over its new capacity and pointer after the allocation has succeeded, not
    // before; otherwise a caught error would leave it claiming room it lacks.
    EXPECT_EQ(a.Capacity(), 2);
    EXPECT_THAT(a, ElementsAre(5));
    // The injection was for one request only.
    a.Reserve(10);
    EXPECT_EQ(a.Capacity(), 10);
}

TEST(CheckedAllocTest, MallocFailureNamesMalloc) {
    InjectionOff off;
    LogCapture log;
    // One request is let through before the failure, so the 16 bytes succeed and the 24 bytes
    // fail.
    sys::InjectAllocationFailure(1);
    void* first = CheckedMalloc(16);
    EXPECT_NE(first, nullptr);
    try {
        CheckedMalloc(24);
        FAIL() << "no exception";
    } catch (const MemErrorX& error) {
        EXPECT_EQ(error.Size(), 24);
    }
    EXPECT_THAT(log.Lines(), ElementsAre("unknown: malloc failed\n"));
    EXPECT_EQ(CheckedRealloc(first, 0), nullptr);
}

TEST(IsStrictlyIncreasingTest, ComparesThePointedValues) {
    std::int32_t v[3] = {5, 1, 7};
    DynArray<std::int32_t*> items;
    EXPECT_TRUE(IsStrictlyIncreasing(items));
    // The pointers go in as v[1], v[0], v[2]: their values 1, 5, 7 rise although their addresses
    // do not. The second 7 added later breaks strictness.
    items.Append(&v[1]);
    items.Append(&v[0]);
    items.Append(&v[2]);
    EXPECT_TRUE(IsStrictlyIncreasing(items));
    items.Append(&v[2]);
    EXPECT_FALSE(IsStrictlyIncreasing(items));
}

}  // namespace
}  // namespace zeb
