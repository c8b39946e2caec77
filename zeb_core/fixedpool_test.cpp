// Tests of the fixed pool, the mark word and the bit set.
#include "zeb_core/fixedpool.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zeb_core/errorx.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/zebsys.h"

namespace zeb {
namespace {

// Bit 0 comes first in the text, so a string in these tests reads in index order from left to
// right.
std::string Bits(const BitSet& set) {
    std::ostringstream out;
    out << set;
    return out.str();
}

// The reverse of Bits: character i becomes bit i, and the text's length becomes the count. A
// character other than '1' clears its bit.
BitSet FromText(const std::string& bits) {
    BitSet set(static_cast<std::int32_t>(bits.size()));
    for (std::size_t i = 0; i < bits.size(); ++i)
        set.Set(static_cast<std::int32_t>(i), bits[i] == '1');
    return set;
}

TEST(FixedPoolTest, ElementsComeFromBlocksAndFreedOnesFirst) {
    // A size of 10 rounds up to 12, the next multiple of 4, so a full block is 48 bytes plus the
    // link.
    FixedPool pool(10, 4);
    EXPECT_EQ(pool.ElementSize(), 12u);
    EXPECT_EQ(pool.BlockBytes(), 12u * 4 + sizeof(void*));
    std::vector<char*> elements;
    for (int i = 0; i < 4; ++i) elements.push_back(static_cast<char*>(pool.Alloc()));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(elements[i] - elements[i - 1], 12) << "one block, packed";
    }
    for (char* e : elements) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e) % 4, 0u);
    }
    // The new block may lie below or above the first one in memory, so the check accepts either
    // side but nothing inside it.
    char* fifth = static_cast<char*>(pool.Alloc());  // starts a second block
    EXPECT_TRUE(fifth < elements[0] || fifth >= elements[3] + 12);
    pool.Free(elements[2]);
    EXPECT_EQ(pool.Alloc(), elements[2]);
    // The free list works last in, first out: `fifth` is freed after elements[1] and so comes back
    // before it.
    pool.Free(elements[1]);
    pool.Free(fifth);
    EXPECT_EQ(pool.Alloc(), fifth);
    EXPECT_EQ(pool.Alloc(), elements[1]);
}

// A pool with a small first block hands out the same kind of elements as a
// pool of full blocks: distinct, aligned, writable, freed ones first; its
// blocks double up to the full size, and FreeAll starts them small again.
TEST(FixedPoolTest, SmallFirstBlockGrowsToFullBlocks) {
    EXPECT_EQ(FixedPool(8, 16, 0).FirstBlock(), 16u);
    EXPECT_EQ(FixedPool(8, 16, 17).FirstBlock(), 16u);
    FixedPool growing(10, 16, 2);
    EXPECT_EQ(growing.FirstBlock(), 2u);
    EXPECT_EQ(growing.BlockBytes(), FixedPool(10, 16).BlockBytes());
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<char*> elements;
        for (int i = 0; i < 100; ++i) {
            elements.push_back(static_cast<char*>(growing.Alloc()));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(elements.back()) % 4, 0u);
            // Fills the whole element, and the check of byte 11, the last of 12, waits until all
            // 100 are written. Elements that overlapped would show a later number there.
            std::memset(elements.back(), i, growing.ElementSize());
        }
        EXPECT_EQ(std::set<char*>(elements.begin(), elements.end()).size(), 100u);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(elements[i][11], char(i)) << i;
        // Blocks of 2, 4, 8, 16, 16, ...: the runs of packed neighbours.
        std::vector<int> runs{1};
        // Neighbours in one block are 12 bytes apart. Across blocks the gap is never 12, because
        // the next block's link lies between the two elements even if the blocks touch.
        for (int i = 1; i < 100; ++i) {
            if (elements[i] - elements[i - 1] == 12) {
                ++runs.back();
            } else {
                runs.push_back(1);
            }
        }
        // The sum is 2 + 4 + 8 + 5 * 16 + 6 = 100; the last block is partly used.
        const std::vector<int> expected{2, 4, 8, 16, 16, 16, 16, 16, 6};
        EXPECT_EQ(runs, expected) << "pass " << pass;
        growing.Free(elements[5]);
        growing.Free(elements[50]);
        EXPECT_EQ(growing.Alloc(), elements[50]);
        EXPECT_EQ(growing.Alloc(), elements[5]);
        growing.FreeAll();
    }
}

TEST(FixedPoolTest, UsableAgainAfterFreeAll) {
    FixedPool pool(4, 2);
    EXPECT_EQ(pool.ElementSize(), sizeof(void*));  // room for the free-list link
    std::set<void*> seen;
    // Five elements at two per block take three blocks, so FreeAll has a chain to release and not
    // just one block.
    for (int i = 0; i < 5; ++i) seen.insert(pool.Alloc());
    EXPECT_EQ(seen.size(), 5u);
    pool.FreeAll();
    void* again = pool.Alloc();
    EXPECT_NE(again, nullptr);
    std::memset(again, 0xab, pool.ElementSize());  // writable memory of a new block
}

TEST(FixedPoolTest, FailedBlockRaisesMemError) {
    zeb::testing::LogCapture log;
    FixedPool pool(16, 8);
    // The failure is set after the pool is built, so it strikes the first Alloc, which needs a
    // block. The same pool must then work, so a failed Alloc has to leave its pointers as they
    // were.
    sys::InjectAllocationFailure(0);
    EXPECT_THROW(pool.Alloc(), MemErrorX);
    sys::InjectAllocationFailure(-1);
    EXPECT_NE(pool.Alloc(), nullptr);
}

// One starting word and a series of requests on it; masks[i] is the expected answer to
// requests[i]. The requests share the word, so a later one sees the bits taken by earlier ones.
// PrintTo makes a failure show the case's name.
struct MarkCase {
    const char* name;
    std::uint32_t word;
    std::vector<int> requests;
    std::vector<std::uint32_t> masks;
    friend void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }
};

class MarkBitsTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkBitsTest, LendsTheLowestFreeRun) {
    MarkBits marks{GetParam().word};
    for (std::size_t i = 0; i < GetParam().requests.size(); ++i) {
        EXPECT_EQ(marks.Alloc(GetParam().requests[i]), GetParam().masks[i]) << i;
    }
}

// In PartlyUsed bits 12 to 27 are free: one bit gives bit 12 (0x1000), then three give bits 13 to
// 15 (0xe000). A run starts at bit 31 - n at the latest, so bit 31 is not lent: after the 31-bit
// run in Empty, a request for one bit fails although bit 31 is free.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkBitsTest,
    ::testing::Values(MarkCase{"PartlyUsed", 0xf0000fff, {1, 3}, {0x1000, 0xe000}},
                      MarkCase{"Empty", 0, {31, 1}, {0x7fffffff, 0}},
                      MarkCase{"WholeWordRefused", 0, {32, 0, 2}, {0, 0, 0x3}},
                      MarkCase{"TopBitNeverLent", 0x3fffffff, {1}, {0x40000000}},
                      MarkCase{"Full", 0x7fffffff, {1}, {0}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(MarkBitsTest, FreeReturnsTheRun) {
    MarkBits marks;
    const std::uint32_t a = marks.Alloc(4);
    const std::uint32_t b = marks.Alloc(2);
    EXPECT_EQ(b, 0x30u);
    // Bits 0 to 3 are free again while bits 4 and 5 stay used. The next three bits are 0x7, and
    // 0x30 | 0x7 leaves 0x37, with bit 3 still free.
    marks.Free(a);
    EXPECT_EQ(marks.Alloc(3), 0x7u);
    EXPECT_EQ(marks.word, 0x37u);
}

TEST(BitSetTest, ResizeKeepsBitsAcrossInlineAndHeapStorage) {
    BitSet set;
    set.Resize(10, false);
    set.Set(3);
    set.Set(9);
    set.Resize(40, true);
    EXPECT_EQ(Bits(set), "0001000001" + std::string(30, '0'));
    set.Set(39);
    // 40 bits still fit the two inline words; 100 bits need four words and so move to the heap.
    set.Resize(100, true);
    EXPECT_EQ(set.Count(), 100);
    EXPECT_TRUE(set.Get(3) && set.Get(9) && set.Get(39));
    EXPECT_FALSE(set.Get(40));
    set.Set(99);
    set.Resize(5, true);  // back to the inline words, cut to 5 bits
    EXPECT_EQ(Bits(set), "00010");
    // Bit 9 was set before the cut to 5 bits. Growing again brings its position back into range,
    // where it must read 0.
    set.Resize(64, true);
    EXPECT_EQ(Bits(set), "00010" + std::string(59, '0'));  // cut bits stay cleared
    set.Resize(0, true);
    EXPECT_EQ(Bits(set), "");
    set.Resize(-3, true);
    EXPECT_EQ(set.Count(), 0);
}

TEST(BitSetTest, ResizeWithoutKeepClears) {
    BitSet set = FromText("1111");
    set.Resize(8, false);
    EXPECT_EQ(Bits(set), "00000000");
}

TEST(BitSetTest, RemoveBitsClosesUp) {
    BitSet set = FromText("10110");
    DynArray<std::int32_t> indices;
    set.RemoveBits(indices);
    EXPECT_EQ(Bits(set), "10110");
    // Both indices number the bits before the removal. Bits 0, 2 and 4 of 10110 remain, which
    // gives 110.
    indices.Append(1);
    indices.Append(3);
    set.RemoveBits(indices);
    EXPECT_EQ(Bits(set), "110");
}

TEST(BitSetTest, WordOperationsAndEquality) {
    // 71 bits take three words, so both sets use heap arrays. Setting a bit in `b` must not show
    // in `a`, which proves that the copy has its own array.
    BitSet a = FromText(std::string(70, '0') + "1");
    BitSet b = a;
    EXPECT_TRUE(a.Equals(b));
    b.Set(2);
    EXPECT_FALSE(a.Equals(b));
    a.Or(b);
    EXPECT_TRUE(a.Get(2) && a.Get(70));
    a.AndNot(FromText(std::string(71, '1')));
    EXPECT_EQ(Bits(a), std::string(71, '0'));
    a.Xor(b);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(FromText("1")));
    EXPECT_TRUE(BitSet().Equals(BitSet()));
    // A shorter set takes only its own bits from a longer one.
    BitSet shortSet(3);
    // Both sets fit in one word, so Or must itself drop bits 3 to 7 of the longer set to keep the
    // bits above the count 0.
    shortSet.Or(FromText("11111111"));
    EXPECT_TRUE(shortSet.Equals(FromText("111")));
    shortSet.Clear();
    EXPECT_EQ(Bits(shortSet), "000");
}

}  // namespace
}  // namespace zeb
