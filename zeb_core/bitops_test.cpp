// Tests of the bit field routines: the library's bit order, fixed widths,
// copies across byte boundaries and overlapping moves.
#include "zeb_core/bitops.h"

#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zeb {
namespace {

using ::testing::ElementsAreArray;

struct PutCase {
    const char* name;
    // Bit position of the field, counted from bit 0 of byte 0.
    std::size_t p;
    std::uint32_t value;
    int n;
    std::vector<std::uint8_t> bytes;  // the first bytes of a zeroed array after the write
    // GoogleTest finds this by argument-dependent lookup and then prints the name of the case
    // instead of a dump of its bytes.
    friend void PrintTo(const PutCase& c, std::ostream* os) { *os << c.name; }
};

class PutBitsTest : public ::testing::TestWithParam<PutCase> {};

TEST_P(PutBitsTest, WritesLowBitFirstAndReadsBack) {
    const PutCase& c = GetParam();
    std::uint8_t bytes[8] = {};
    PutBits(bytes, c.p, c.value, c.n);
    // Compares only as many bytes as the case lists, so a case shows a spill into the next byte
    // only if it lists that byte too.
    EXPECT_THAT(std::vector<std::uint8_t>(bytes, bytes + c.bytes.size()),
                ElementsAreArray(c.bytes));
    // Shifting a 32-bit 1 by 32 is undefined, so the full width has its own branch. For n = 0 the
    // mask is 0, matching the 0 that GetBits returns.
    const std::uint32_t mask = c.n == 32 ? ~0u : (1u << c.n) - 1;
    EXPECT_EQ(GetBits(bytes, c.p, c.n), c.value & mask);
}

// In CrossesByte the low bits 1, 1 of 0b1011 fill bits 6 and 7 of byte 0, giving 0xc0, and the
// remaining 0, 1 become bits 0 and 1 of byte 1, giving 0x02.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutBitsTest,
    ::testing::Values(
        PutCase{"ThreeBitsAtThree", 3, 0b101, 3, {0x28, 0x00}},
        PutCase{
            "ThirtyTwoAtFour", 4, 0x12345678, 32, {0x80, 0x67, 0x45, 0x23, 0x01, 0x00}},
        PutCase{
            "ThirtyTwoAligned", 8, 0x12345678, 32, {0x00, 0x78, 0x56, 0x34, 0x12, 0x00}},
        PutCase{"HighBitsDropped", 0, 0xff, 4, {0x0f, 0x00}},
        PutCase{"CrossesByte", 6, 0b1011, 4, {0xc0, 0x02}},
        PutCase{"Nothing", 5, 0xff, 0, {0x00}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(BitsTest, FixedWidthsMatchTheGeneralForm) {
    std::uint8_t bytes[8] = {};
    PutBits32(bytes, 4, 0x12345678);
    EXPECT_THAT(std::vector<std::uint8_t>(bytes, bytes + 5),
                ElementsAreArray({0x80, 0x67, 0x45, 0x23, 0x01}));
    EXPECT_EQ(GetBits32(bytes, 4), 0x12345678u);
    EXPECT_EQ(GetBits16(bytes, 4), 0x5678u);
    // Position 12 is 8 bits into the value written at 4, so this reads its second lowest byte.
    EXPECT_EQ(GetBits8(bytes, 12), 0x56u);
    EXPECT_EQ(GetBits5(bytes, 4), 0x18u);
    EXPECT_EQ(GetBits4(bytes, 4), 0x8u);
    // The three fields adjoin at bits 40 to 44, 45 to 48 and 49 to 56, and are read back only
    // after all writes, so a writer that harmed its neighbour would be noticed.
    PutBits5(bytes, 40, 0x1f);
    PutBits4(bytes, 45, 0x9);
    PutBits8(bytes, 49, 0xa5);
    PutBits16(bytes, 0, 0xbeef);
    EXPECT_EQ(GetBits5(bytes, 40), 0x1fu);
    EXPECT_EQ(GetBits4(bytes, 45), 0x9u);
    EXPECT_EQ(GetBits8(bytes, 49), 0xa5u);
    EXPECT_EQ(GetBits16(bytes, 0), 0xbeefu);
    EXPECT_EQ(GetBits16(bytes, 16), 0x2345u);  // untouched
}

TEST(BitsTest, PutKeepsTheOtherBitsOfTouchedBytes) {
    std::uint8_t bytes[3] = {0xff, 0xff, 0xff};
    // Clears bits 5 to 10: byte 0 keeps its low five bits, 0x1f, and byte 1 loses its low three,
    // leaving 0xf8.
    PutBits(bytes, 5, 0, 6);
    EXPECT_THAT(bytes, ElementsAreArray({0x1f, 0xf8, 0xff}));
}

// Reference: one bit at a time.
bool BitAt(const std::vector<std::uint8_t>& bytes, std::size_t p) {
    // Works on the bytes directly, without GetBits, so the expected values do not depend on the
    // routines under test.
    return (bytes[p / 8] >> (p % 8)) & 1;
}

// Starts from 0 to 8 cover every pair of alignments, with 8 as an aligned start past the first
// byte. The lengths sit around the 8, 24 and 64 bit steps of CopyBits; with both starts off by
// different amounts, 200 bits pass through its word loop more than once.
TEST(BitsTest, CopyBitsMatchesBitByBitCopyAtEveryAlignment) {
    std::mt19937 random(1234);
    std::vector<std::uint8_t> source(40);
    for (auto& b : source) b = static_cast<std::uint8_t>(random());
    for (std::size_t sp = 0; sp < 9; ++sp) {
        for (std::size_t dp = 0; dp < 9; ++dp) {
            for (std::size_t n :
                 {0u, 1u, 7u, 8u, 23u, 24u, 31u, 32u, 63u, 64u, 65u, 100u, 200u}) {
                std::vector<std::uint8_t> dest(40, 0xa5);
                const std::vector<std::uint8_t> before = dest;
                CopyBits(source.data(), sp, dest.data(), dp, n);
                // Checks the whole array, so that bits written before or after the range are
                // caught as well.
                for (std::size_t i = 0; i < dest.size() * 8; ++i) {
                    const bool expected = (i >= dp && i < dp + n)
                                              ? BitAt(source, sp + i - dp)
                                              : BitAt(before, i);
                    ASSERT_EQ(BitAt(dest, i), expected)
                        << "sp " << sp << " dp " << dp << " n " << n << " bit " << i;
                }
            }
        }
    }
}

struct MoveCase {
    const char* name;
    std::size_t from;
    std::size_t to;
    std::size_t n;
    friend void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }
};

class MoveBitsTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveBitsTest, OverlappingMoveKeepsTheSourceBits) {
    const MoveCase& c = GetParam();
    std::mt19937 random(99);
    std::vector<std::uint8_t> bytes(12);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::vector<std::uint8_t> before = bytes;
    // Source and destination are the same array, so a move in the wrong direction would overwrite
    // bits before reading them.
    MoveBits(bytes.data(), c.from, bytes.data(), c.to, c.n);
    for (std::size_t i = 0; i < bytes.size() * 8; ++i) {
        const bool expected = (i >= c.to && i < c.to + c.n)
                                  ? BitAt(before, c.from + i - c.to)
                                  : BitAt(before, i);
        ASSERT_EQ(BitAt(bytes, i), expected) << "bit " << i;
    }
}

// Moves to a later bit must run from the last bit down and moves to an earlier one from the first
// bit up. SameByteLater starts both ranges in one byte, where only the bit numbers decide the
// direction.
INSTANTIATE_TEST_SUITE_P(Cases, MoveBitsTest,
                         ::testing::Values(MoveCase{"TenBitsZeroToThree", 0, 3, 10},
                                           MoveCase{"Backwards", 3, 0, 10},
                                           MoveCase{"SameByteLater", 1, 5, 20},
                                           MoveCase{"AcrossBytes", 5, 17, 40},
                                           MoveCase{"Onto itself", 9, 9, 30}),
                         [](const auto& testInfo) {
                             std::string name = testInfo.param.name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and "Onto itself" contains a space.
                             std::erase(name, ' ');
                             return name;
                         });

}  // namespace
}  // namespace zeb
