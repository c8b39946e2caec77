// The static Huffman coder with escapes: the escape of the documented
// example, single-symbol and empty lists, round trips signed and unsigned,
// and damaged headers.
#include "zeb_core/huffman.h"

#include "zeb_core/errorx.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zeb {
namespace {

DynArray<std::int32_t> List(const std::vector<std::int32_t>& values) {
    DynArray<std::int32_t> list;
    for (auto v : values) list.Append(v);
    return list;
}

// Encodes |values| with N = |n|, returns the stream read back from 0.
void Encode(MemBitStream& stream, const std::vector<std::int32_t>& values, std::int32_t n,
            bool isUnsigned = false) {
    // BuildCode needs the whole list first, because the header carries the code made from it and
    // Put can only write values that have a leaf. The header goes ahead of the values since a
    // decoder needs the tree before its first Get.
    HuffmanEncoder encoder(n, isUnsigned);
    encoder.BuildCode(List(values));
    encoder.WriteHeader(stream);
    for (auto v : values) encoder.Put(stream, v);
    stream.Reset(BitStream::kReading);
}

// The five pairs follow 2v for v >= 0 and -2v - 1 below zero: 2 gives 4 and -2 gives 3, so small
// magnitudes of either sign stay small numbers.
TEST(HuffmanTest, FoldingMapsSignsToAlternateNumbers) {
    const std::int32_t values[] = {0, -1, 1, -2, 2};
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(FoldSigned(values[i]), i);
        EXPECT_EQ(UnfoldSigned(i), values[i]);
    }
    // INT32_MIN has no positive counterpart in 32 bits, so a fold that negated or doubled it as a
    // signed number would overflow.
    EXPECT_EQ(UnfoldSigned(FoldSigned(INT32_MIN)), INT32_MIN);
}

// 100 folds to 200, binary 11001000. The low five bits, 01000, travel raw; the symbol accounts for
// the leading 110 and the length.
TEST(HuffmanTest, HundredWithNThreeIsEscapeSymbol26AndFiveLowBits) {
    // A single distinct value: its leaf is the root, so only the escape's
    // raw bits follow the header.
    MemBitStream stream;
    Encode(stream, {100}, 3);
    // Header: 1, N (4), W (5), leaf 0 + symbol in W bits.
    EXPECT_EQ(stream.ReadBits(1), 1u);
    EXPECT_EQ(stream.ReadBits(4), 3u);
    const std::uint32_t w = stream.ReadBits(5);
    EXPECT_EQ(w, 5u);  // the leaf table has 27 entries
    EXPECT_EQ(stream.ReadBits(1), 0u);
    EXPECT_EQ(stream.ReadBits(int(w)), 26u);
    EXPECT_EQ(stream.ReadBits(5), 200u & 31u);
    // The stream is 1 + 4 + 5 + 1 + 5 + 5 = 21 bits long. A code bit written for the value would
    // leave the position short of the end.
    EXPECT_EQ(stream.Position(), stream.buffer.end);
    stream.Reset(BitStream::kReading);
    HuffmanDecoder decoder;
    // Get takes no stream: it goes on in the one given here, which must therefore outlive the
    // decoding.
    decoder.ReadHeader(stream);
    EXPECT_EQ(decoder.Get(), 100);
}

TEST(HuffmanTest, EmptyListWritesOneZeroBit) {
    testing::LogCapture log;
    HuffmanEncoder encoder(4);
    encoder.SetVerbose(true);
    encoder.BuildCode(DynArray<std::int32_t>());
    MemBitStream stream;
    encoder.WriteHeader(stream);
    EXPECT_EQ(stream.Position(), 1);
    EXPECT_EQ(testing::BitString(stream, 0, 1), "0");
    ASSERT_FALSE(log.Lines().empty());
    // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
    // the line may vary.
    EXPECT_EQ(log.Lines()[0].rfind("huffman coder: empty stream", 0), 0u);
    stream.Reset(BitStream::kReading);
    HuffmanDecoder decoder;
    decoder.ReadHeader(stream);
    EXPECT_TRUE(decoder.IsEmpty());
    EXPECT_THROW(decoder.Get(), BitStreamX);
}

struct HuffmanCase {
    const char* name;
    std::int32_t n;
    bool isUnsigned;
    std::int32_t spread;  // values lie in [-spread, spread] (unsigned: [0, 2 spread])
};

class HuffmanRoundTripTest : public ::testing::TestWithParam<HuffmanCase> {};

TEST_P(HuffmanRoundTripTest, DecodesEveryValue) {
    const HuffmanCase& c = GetParam();
    std::mt19937 random(21);
    std::vector<std::int32_t> values;
    std::geometric_distribution<std::int32_t> skew(0.1);
    for (int i = 0; i < 2000; ++i) {
        // Every seventh value is spread evenly over the range, with 1000 giving random() % 2001 -
        // 1000; the others crowd just above -3. The uneven frequencies call for codes of different
        // lengths.
        std::int32_t v = i % 7 == 0
                             ? std::int32_t(random() % (2u * c.spread + 1)) - c.spread
                             : skew(random) - 3;
        if (c.isUnsigned) v = v < 0 ? -v : v;
        values.push_back(v);
    }
    // The extreme value has the widest folded or unsigned form, so the longest escape is covered
    // whatever the spread.
    values.push_back(c.isUnsigned ? std::int32_t(0x7fffffff) : INT32_MIN);
    MemBitStream stream;
    Encode(stream, values, c.n, c.isUnsigned);
    // N comes from the header, but signedness does not, so the decoder must be told the same as
    // the encoder.
    HuffmanDecoder decoder(c.isUnsigned);
    decoder.ReadHeader(stream);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Stops at the first mismatch, as a decoder out of step would make the later values
        // meaningless.
        ASSERT_EQ(decoder.Get(), values[i]) << i;
    }
    EXPECT_EQ(stream.Position(), stream.buffer.end);
}

INSTANTIATE_TEST_SUITE_P(
    Coders, HuffmanRoundTripTest,
    ::testing::Values(HuffmanCase{"smallN", 1, false, 1000},
                      HuffmanCase{"midN", 4, false, 100000},
                      HuffmanCase{"largeN", 10, false, 5000},
                      HuffmanCase{"unsignedValues", 6, true, 1 << 29}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(HuffmanTest, WritingMoreThanAnnouncedOnlyWarns) {
    testing::LogCapture log;
    HuffmanEncoder encoder(3);
    encoder.BuildCode(List({1, 2}));
    MemBitStream stream;
    encoder.WriteHeader(stream);
    encoder.Put(stream, 1);
    encoder.Put(stream, 2);
    // The list announced two numbers, so this third one exceeds the count; 1 still has a leaf and
    // can be written.
    encoder.Put(stream, 1);
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("huffman coder: warning: wrote more numbers than "
                                 "originally intended",
                                 0),
              0u);
    EXPECT_THROW(encoder.Put(stream, 77), ErrorX);  // no leaf
}

TEST(HuffmanDecoderTest, NAboveTenIsBadN) {
    MemBitStream stream;
    stream.WriteBit(1);
    // 11 is the smallest N past the limit that the four-bit field can hold.
    stream.WriteBits(11, 4);
    stream.Reset(BitStream::kReading);
    HuffmanDecoder decoder;
    try {
        decoder.ReadHeader(stream);
        ADD_FAILURE() << "accepted";
    } catch (const BitStreamX& error) {
        EXPECT_STREQ(error.Message(), "huffman coder: bad N");
    }
}

struct DamagedCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, int>> fields;  // value, bits
};

class HuffmanDamagedTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(HuffmanDamagedTest, IsRefusedAsABadTree) {
    MemBitStream stream;
    for (auto [value, bits] : GetParam().fields) stream.WriteBits(value, bits);
    stream.Reset(BitStream::kReading);
    HuffmanDecoder decoder;
    EXPECT_THROW(decoder.ReadHeader(stream), BitStreamX);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Headers, HuffmanDamagedTest,
    ::testing::Values(
        // 40 inner nodes down one side: deeper than codes can be.
        DamagedCase{"deepTree", {{1, 1}, {4, 4}, {8, 5}, {~0u, 32}, {~0u, 8}}},
        // N 2, W 31: a leaf whose escape names 2^30 raw bits.
        DamagedCase{"hugeEscape", {{1, 1}, {2, 4}, {31, 5}, {0, 1}, {0x7fffffff, 31}}},
        // The stream ends inside the tree.
        DamagedCase{"truncated", {{1, 1}, {3, 4}, {4, 5}, {1, 1}}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace zeb
