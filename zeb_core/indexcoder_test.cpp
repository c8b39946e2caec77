// The index coder: exact header and tree sizes of the documented lists,
// round trips, the cost the tree builder predicts, and damaged headers.
#include "zeb_core/indexcoder.h"

#include "zeb_core/errorx.h"
#include "zeb_core/streamfixture_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <random>
#include <vector>

namespace zeb {
namespace {

struct Coded {
    std::int32_t headerBits;
    std::int32_t totalBits;
    const IndexNode* root;
};

// Bits of a variable-length number.
std::int32_t VarBits(std::uint32_t v) {
    return 5 + std::max(0, int(std::bit_width(v)) - 1);
}

// Writes |values| and decodes them back; expects the same list.
Coded RoundTrip(const std::vector<std::int32_t>& values, IndexCoder& coder) {
    MemBitStream stream;
    for (std::int32_t v : values) coder.Values().Append(v);
    coder.Begin(stream, nullptr);
    const std::int32_t header = std::int32_t(stream.Position());
    for (; coder.cursor < coder.Values().Count(); ++coder.cursor) {
        coder.Encode(stream, coder.Values()[coder.cursor]);
    }
    const std::int32_t total = std::int32_t(stream.Position());
    // The statistics count the header and the builder's cost, which is the
    // tree and the values.
    const std::int32_t prefix = 1 + VarBits(std::uint32_t(std::abs(coder.Minimum()))) +
                                VarBits(std::uint32_t(coder.End() - coder.Minimum()));
    EXPECT_EQ(coder.BitCount(), header + (total - prefix));
    stream.Reset(BitStream::kReading);
    IndexDecoder decoder;
    decoder.ReadHeader(stream);
    EXPECT_EQ(stream.Position(), header);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(decoder.Decode(stream), values[i]) << "at " << i;
    }
    EXPECT_EQ(stream.Position(), total);
    return {header, total, coder.Root()};
}

TEST(IndexCoderTest, FourZerosAndFourThousandsKeepOneSplitAndTake29Bits) {
    IndexCoder coder;
    const Coded coded = RoundTrip({0, 1000, 0, 1000, 0, 0, 1000, 1000}, coder);
    ASSERT_NE(coded.root, nullptr);
    EXPECT_EQ(coded.root->split, 1000);
    EXPECT_EQ(coded.root->leftEnd, 1);
    EXPECT_EQ(coded.root->lower, nullptr);
    EXPECT_EQ(coded.root->upper, nullptr);
    // sign 1 + magnitude 0 (5) + range 1001 (5 + 9) = 20 header bits before
    // the tree; tree 1 + 10 + 10 = 21; values 8 x 1.
    EXPECT_EQ(coded.headerBits, 20 + 21);
    EXPECT_EQ(coded.totalBits - 20, 29);
}

TEST(IndexCoderTest, ListWithoutPayingSplitKeepsNoNode) {
    IndexCoder coder;
    const Coded coded = RoundTrip({0, 1, 2, 3, 1000, 1001}, coder);
    EXPECT_EQ(coded.root, nullptr);
    // Header (1 + 5 + 14) and the chain terminator, then plain halving.
    EXPECT_EQ(coded.headerBits, 1 + 5 + 14 + 1);
    std::int32_t plain = 0;
    for (std::int32_t v : {0, 1, 2, 3, 1000, 1001}) plain += HalvingSteps(v, 0, 1002);
    EXPECT_EQ(coded.totalBits - coded.headerBits, plain);
}

// The step counts the tree builder weighs are those a plain halving of the
// range writes: every value of ranges of odd, even and power-of-two sizes,
// one at a time and as sorted lists with runs of equal values.
TEST(IndexCoderTest, HalvingStepCountsMatchTheBitsOfAPlainHalving) {
    const auto plain = [](std::uint32_t offset, std::uint32_t n) {
        std::int64_t steps = 0;
        while (n > 1) {
            const std::uint32_t half = n / 2;
            if (offset >= half) {
                offset -= half;
                n -= half;
            } else {
                n = half;
            }
            ++steps;
        }
        return steps;
    };
    std::mt19937 random(3);
    for (const std::uint32_t n : {1u, 2u, 3u, 5u, 11u, 12u, 64u, 1000u, 4095u, 4096u,
                                  4097u, 65537u, 3000000001u}) {
        const std::int64_t lo = n > 1000000 ? -1500000000 : -17;
        std::vector<std::int32_t> sorted;
        std::int64_t expected = 0;
        for (std::uint32_t i = 0; i < 3000; ++i) {
            const std::uint32_t offset = n <= 3000 ? i % n : std::uint32_t(random() % n);
            const auto v = std::int32_t(lo + offset);
            ASSERT_EQ(HalvingSteps(v, std::int32_t(lo), std::int32_t(lo + n)),
                      plain(offset, n))
                << offset << " of " << n;
            const int copies = 1 + int(random() % 3);
            for (int c = 0; c < copies; ++c) sorted.push_back(v);
            expected += copies * plain(offset, n);
        }
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(TotalHalvingSteps(sorted.data(), std::int32_t(sorted.size()), lo, n),
                  expected)
            << n;
    }
}

struct SizeCase {
    const char* name;
    std::vector<std::int32_t> values;
    std::int32_t headerBits;
    std::int32_t valueBits;
};

class IndexSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(IndexSizeTest, WritesTheDocumentedBits) {
    IndexCoder coder;
    const Coded coded = RoundTrip(GetParam().values, coder);
    EXPECT_EQ(coded.headerBits, GetParam().headerBits);
    EXPECT_EQ(coded.totalBits - coded.headerBits, GetParam().valueBits);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, IndexSizeTest,
    ::testing::Values(
        // sign, magnitude 0 in 5 bits, range 1 in 5 bits.
        SizeCase{"empty", {}, 1 + 5 + 5, 0},
        // 7: 3 significant bits -> 5 + 2; no bits per value.
        SizeCase{"allEqual", {7, 7, 7, 7}, 1 + 7 + 5, 0},
        // range 2 writes no tree; one bit per value.
        SizeCase{"neighbours", {5, 6, 6, 5}, 1 + 7 + 6, 4},
        // -3: sign 1, magnitude 3 (5 + 1); range 4 (5 + 2), chain end 1.
        SizeCase{"negative", {-3, 0, -1, -3}, 1 + 6 + 7 + 1, 8}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(IndexCoderTest, RandomClusteredListsRoundTripAtTheirPredictedCost) {
    std::mt19937 random(99);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::int32_t> values;
        const int clusters = 1 + int(random() % 6);
        for (int c = 0; c < clusters; ++c) {
            const std::int32_t centre = std::int32_t(random() % 200000) - 100000;
            for (int i = int(random() % 50); i >= 0; --i) {
                values.push_back(centre + std::int32_t(random() % 16));
            }
        }
        IndexCoder coder;
        RoundTrip(values, coder);
    }
}

// Values in ranges of every size, signed and unsigned, decoded from a whole
// buffer and from bits handed out one read at a time, give the same values
// at the same positions.
TEST(IndexDecoderTest, BufferedAndTrickledBitsDecodeAlike) {
    std::mt19937 random(11);
    for (const std::int32_t minimum : {0, -5, -1000000, 7}) {
        for (const std::int32_t span : {2, 3, 5, 17, 64, 1000, 65537, 1 << 30}) {
            IndexCoder coder;
            for (int i = 0; i < 40; ++i) {
                const std::int32_t v =
                    minimum + std::int32_t(random() % std::uint32_t(span));
                coder.Values().Append(i % 3 == 0 ? minimum + span - 1 : v);
            }
            MemBitStream stream;
            coder.Begin(stream, nullptr);
            for (; coder.cursor < coder.Values().Count(); ++coder.cursor) {
                coder.Encode(stream, coder.Values()[coder.cursor]);
            }
            stream.Reset(BitStream::kReading);
            testing::TrickleBitStream trickle(stream);
            IndexDecoder whole, pieces;
            whole.ReadHeader(stream);
            pieces.ReadHeader(trickle);
            ASSERT_EQ(stream.Position(), trickle.Position()) << minimum << " " << span;
            for (std::int32_t i = 0; i < coder.Values().Count(); ++i) {
                const std::int32_t v = whole.Decode(stream);
                ASSERT_EQ(v, coder.Values()[i]) << minimum << " " << span << " at " << i;
                ASSERT_EQ(pieces.Decode(trickle), v)
                    << minimum << " " << span << " at " << i;
                ASSERT_EQ(stream.Position(), trickle.Position());
            }
        }
    }
}

// Values met again in a list whose range is short beside it: each time the
// same code, so the list decodes (most values through the decoder's table
// of first tree steps) at the cost the tree predicts; values in its gaps
// are still refused after their neighbours were written.
TEST(IndexCoderTest, RepeatedValuesOfADenseListKeepTheirCodes) {
    std::mt19937 random(5);
    for (int round = 0; round < 10; ++round) {
        std::vector<std::int32_t> values;
        for (int i = 0; i < 3000; ++i) {
            const std::int32_t v = std::int32_t(random() % 2000) - 700;
            // a gap of values from 100 to 299
            values.push_back(v >= 100 && v < 300 ? v + 200 : v);
        }
        IndexCoder coder;
        RoundTrip(values, coder);
        MemBitStream stream;
        EXPECT_THROW(coder.Encode(stream, 150), ErrorX);
        EXPECT_THROW(coder.Encode(stream, 150), ErrorX);
    }
}

TEST(IndexCoderTest, ValueOutsideTheListIsRefused) {
    IndexCoder coder;
    MemBitStream stream;
    for (std::int32_t v : {0, 0, 0, 0, 1000, 1000, 1000, 1000}) coder.Values().Append(v);
    coder.WriteHeader(stream);
    EXPECT_THROW(coder.Encode(stream, 500), ErrorX);   // in the gap
    EXPECT_THROW(coder.Encode(stream, 1001), ErrorX);  // beyond the end
}

TEST(IndexDecoderTest, EndlessChainOfLowerSubtreesIsRefused) {
    // Range [0, 2^30): every node bit 1, L = hi - 1 (all 1 bits), S = L.
    MemBitStream stream;
    stream.WriteBit(0);
    stream.WriteVarUInt(0);
    stream.WriteVarUInt(1u << 30);
    for (int i = 0; i < 200000; ++i) stream.WriteBits(~0u, 32);
    stream.Reset(BitStream::kReading);
    IndexDecoder decoder;
    try {
        decoder.ReadHeader(stream);
        ADD_FAILURE() << "deep tree accepted";
    } catch (const ErrorX& error) {
        EXPECT_STREQ(error.Where(), "IndexDecoder");
    }
}

TEST(IndexDecoderTest, RangeBeyond32BitsIsRefused) {
    MemBitStream stream;
    stream.WriteBit(0);
    stream.WriteVarUInt(0x7fffffff);
    stream.WriteVarUInt(0x7fffffff);
    stream.Reset(BitStream::kReading);
    IndexDecoder decoder;
    EXPECT_THROW(decoder.ReadHeader(stream), ErrorX);
}

}  // namespace
}  // namespace zeb
