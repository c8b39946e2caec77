// Field coders: the header layout bit for bit, interleaved fields read
// alternately, fixed ranges, bounded fields, the statistics printout, and
// the sorts and material record that live with them.
#include "zeb_core/fieldcoder.h"

#include "zeb_core/errorx.h"
#include "zeb_core/matrecord.h"
#include "zeb_core/sortints.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace zeb {
namespace {

using testing::BitString;

// Checks the field coders mostly by round trip: values are appended, Encode writes header and
// first bits, EmitNext runs once per value, and the stream is reset to reading for a FieldDecoder
// configured the same way. WriteInterleaved prepares two fields in one stream for a pair of tests,
// one reading in the written order and one in a swapped order. The remaining tests cover refused
// ranges, the logged statistics, the integer and count-pair sorts, and the bit layout of material
// records. Random data comes from fixed seeds, so runs are repeatable.
TEST(FieldEncoderTest, EmptyFieldIsSixSixSixAndTwoBits) {
    FieldEncoder field;
    MemBitStream out;
    field.Encode(out, nullptr);
    ASSERT_EQ(out.Position(), 6 + 6 + 6 + 2);
    EXPECT_EQ(BitString(out, 0, 6), "000000");   // sign 0, magnitude 0
    EXPECT_EQ(BitString(out, 6, 6), "010000");   // 2: count 2, bit 0
    EXPECT_EQ(BitString(out, 12, 6), "010000");  // N = 2
    EXPECT_EQ(BitString(out, 18, 2), "01");      // the termination bits
}

TEST(FieldEncoderTest, FixedRangeWritesOnlyTheCodeLength) {
    FieldEncoder field;
    field.FixMinimum(0);
    field.FixEnd(4);
    // 3 is the largest value that [0, 4) admits.
    for (std::int32_t v : {3, 3, 3}) field.Values().Append(v);
    MemBitStream out;
    field.Encode(out, nullptr);
    for (int i = 0; i < 3; ++i) field.EmitNext(out);
    out.Reset(BitStream::kReading);
    FieldDecoder decoder;
    // The stream carries neither minimum nor alphabet size here, so the decoder has to be given
    // both before Begin.
    decoder.FixMinimum(0);
    decoder.FixEnd(4);
    decoder.Begin(out);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(decoder.Decode(out), 3);
}

// All values being -7, the range is [-7, -6) with a single symbol. Coding the only possible symbol
// narrows nothing, so fifty values need no bits of their own.
TEST(FieldEncoderTest, SingleValueFieldCostsOnlyTheTerminationBits) {
    FieldEncoder field;
    for (int i = 0; i < 50; ++i) field.Values().Append(-7);
    MemBitStream out;
    field.Encode(out, nullptr);
    // Encode has already moved the first code bits, which here are the whole code; the fifty
    // EmitNext calls must therefore leave the position unchanged.
    const std::int64_t afterHeader = out.Position();
    for (int i = 0; i < 50; ++i) field.EmitNext(out);
    EXPECT_EQ(out.Position(), afterHeader);
    out.Reset(BitStream::kReading);
    FieldDecoder decoder;
    decoder.Begin(out);
    EXPECT_EQ(decoder.Minimum(), -7);
    EXPECT_EQ(decoder.End(), -6);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(decoder.Decode(out), -7);
}

// Two fields written interleaved, as a reader decoding them alternately
// consumes them, with a marker of other data between values.
struct Interleaved {
    // Both lists need the same length, because the writing loop counts by a and emits one value
    // from each.
    std::vector<std::int32_t> a, b;
    MemBitStream out;
};

// Both headers, each with its field's first code bits, precede all values, so a reader must call
// Begin for both fields in this order before decoding.
void WriteInterleaved(Interleaved& data) {
    FieldEncoder fa, fb;
    for (auto v : data.a) fa.Values().Append(v);
    for (auto v : data.b) fb.Values().Append(v);
    fa.Encode(data.out, nullptr);
    fb.Encode(data.out, nullptr);
    for (std::size_t i = 0; i < data.a.size(); ++i) {
        fa.EmitNext(data.out);
        fb.EmitNext(data.out);
        // The marker stands where a decoder that took one bit too many or too few would run into
        // it, so a slip shows at the value where it happens.
        data.out.WriteBits(0x5, 3);
    }
    data.out.Reset(BitStream::kReading);
}

TEST(FieldEncoderTest, TwoInterleavedFieldsDecodeAlternately) {
    Interleaved data;
    std::mt19937 random(5);
    for (int i = 0; i < 400; ++i) {
        // Gives -4 to 4; over 400 draws the lowest value turns up, which the check of Minimum
        // relies on.
        data.a.push_back(std::int32_t(random() % 9) - 4);
        // Only 0, 100 and 200 occur, yet the alphabet spans all 201 symbols between the extremes.
        data.b.push_back(std::int32_t(random() % 3) * 100);
    }
    WriteInterleaved(data);
    FieldDecoder da, db;
    da.Begin(data.out);
    db.Begin(data.out);
    EXPECT_EQ(da.Minimum(), -4);
    for (std::size_t i = 0; i < data.a.size(); ++i) {
        ASSERT_EQ(da.Decode(data.out), data.a[i]) << i;
        ASSERT_EQ(db.Decode(data.out), data.b[i]) << i;
        ASSERT_EQ(data.out.ReadBits(3), 0x5u) << i;
    }
}

// Shows that the order of decoding is part of the format: each decoder takes its further bits from
// the shared position, so swapping the two hands each the other's bits.
TEST(FieldEncoderTest, DecodingInAnotherOrderGoesWrong) {
    Interleaved data;
    std::mt19937 random(6);
    for (int i = 0; i < 200; ++i) {
        data.a.push_back(std::int32_t(random() % 50));
        data.b.push_back(std::int32_t(random() % 50));
    }
    WriteInterleaved(data);
    FieldDecoder da, db;
    da.Begin(data.out);
    db.Begin(data.out);
    std::vector<std::int32_t> got;
    // A wrong order may run off the end of the stream or simply yield wrong values; both outcomes
    // are accepted.
    try {
        for (std::size_t i = 0; i < data.a.size(); ++i) {
            got.push_back(db.Decode(data.out));
            got.push_back(da.Decode(data.out));
            data.out.ReadBits(3);
        }
    } catch (const BitStreamX&) {
    }
    std::vector<std::int32_t> expected;
    for (std::size_t i = 0; i < data.a.size(); ++i) {
        expected.push_back(data.b[i]);
        expected.push_back(data.a[i]);
    }
    // Cut to the number of values obtained, so that a read ended early must differ in its values
    // and not merely in length.
    expected.resize(got.size());
    EXPECT_NE(got, expected);
}

TEST(BoundedFieldEncoderTest, PerValueBoundsRoundTrip) {
    for (bool adaptive : {true, false}) {
        BoundedFieldEncoder field;
        field.SetAdaptive(adaptive);
        std::mt19937 random(7);
        std::vector<std::int32_t> values, bounds;
        for (int i = 0; i < 500; ++i) {
            // At least 1, since the bound is also the divisor below and DecodeBounded refuses
            // anything smaller.
            const std::int32_t bound = 1 + std::int32_t(random() % 12);
            bounds.push_back(bound);
            // Values start at the fixed minimum 10: a bound of 3 allows 10, 11 and 12. The largest
            // bound, 12, reaches 21, hence the end of 22.
            values.push_back(10 + std::int32_t(random() % bound));
            field.Values().Append(values.back());
            field.Bounds().Append(bound);
        }
        field.FixMinimum(10);
        field.FixEnd(22);
        MemBitStream out;
        field.Encode(out, nullptr);
        for (std::size_t i = 0; i < values.size(); ++i) field.EmitNext(out);
        out.Reset(BitStream::kReading);
        FieldDecoder decoder;
        decoder.FixMinimum(10);
        decoder.FixEnd(22);
        // The adaptive setting is not written to the header, so the reader has to be told.
        decoder.SetAdaptive(adaptive);
        decoder.Begin(out);
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(decoder.DecodeBounded(out, bounds[i]), values[i]) << i;
        }
    }
}

TEST(FieldEncoderTest, ValuesOutsideTheirRangeOrAlphabetAreRefused) {
    FieldEncoder fixed;
    fixed.FixMinimum(0);
    fixed.FixEnd(4);
    // 4 is the first value outside [0, 4).
    fixed.Values().Append(4);
    MemBitStream out;
    EXPECT_THROW(fixed.Encode(out, nullptr), ErrorX);

    FieldEncoder wide;
    wide.Values().Append(0);
    // 0 to kMaxSymbols inclusive makes one symbol more than the limit.
    wide.Values().Append(FreqModel::kMaxSymbols);
    EXPECT_THROW(wide.Encode(out, nullptr), ErrorX);

    BoundedFieldEncoder bounded;
    bounded.FixMinimum(0);
    bounded.Values().Append(3);
    bounded.Bounds().Append(3);
    // The derived end is 4, so the value fits the alphabet; it is refused because symbol 3 is not
    // below its own bound 3.
    EXPECT_THROW(bounded.Encode(out, nullptr), ErrorX);
}

TEST(FieldDecoderTest, HugeAlphabetInAHeaderIsRefusedBeforeAllocating) {
    MemBitStream in;
    // A handmade header: sign, magnitude, alphabet size, code length. The end is exactly the
    // largest 32-bit integer, so it is the alphabet limit that refuses it.
    in.WriteBit(0);
    in.WriteVarUInt(0);
    in.WriteVarUInt(0x7fffffff);
    in.WriteVarUInt(2);
    in.Reset(BitStream::kReading);
    FieldDecoder decoder;
    EXPECT_THROW(decoder.Begin(in), ErrorX);
}

TEST(FieldEncoderTest, StatisticsListTheMostFrequentSymbols) {
    testing::LogCapture log;
    FieldEncoder field;
    field.SetStatistics(true);
    for (std::int32_t v : {1, 2, 2, 3, 3, 3}) field.Values().Append(v);
    MemBitStream out;
    field.Encode(out, "flags");
    std::vector<std::string> lines;
    for (std::string line : log.Lines()) {
        while (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    // Stops the test here if lines are missing, since the checks below index up to 6.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "compression field: flags");
    EXPECT_EQ(lines[1], "alphabet size: 3; number of symbols: 6");
    // The least frequent symbol comes first: 1 occurs once in six values, 3 three times.
    EXPECT_EQ(lines[2], "symbol: 1; prob: 0.166667");
    EXPECT_EQ(lines[4], "symbol: 3; prob: 0.5");
    // Only the prefix is compared, which leaves the exact coded size open.
    EXPECT_EQ(lines[5].rfind("size of encoded data: ", 0), 0u);
    EXPECT_EQ(lines[6].rfind("bits per symbol: ", 0), 0u);
}

TEST(SortIntsTest, SortsSmallLargeAndAdversarialLists) {
    std::mt19937 random(3);
    for (int n : {0, 1, 19, 20, 1000, 50000}) {
        std::vector<std::int32_t> values(n);
        for (auto& v : values) v = std::int32_t(random() % 100) - 50;
        std::vector<std::int32_t> expected = values;
        std::sort(expected.begin(), expected.end());
        SortInts(values.data(), n);
        EXPECT_EQ(values, expected) << n;
    }
    // Long lists over ranges of one, two and three digits of 11 bits, and
    // over the whole of 32 bits with both extremes.
    for (const std::uint64_t span : {2ull, 3000ull, 5000000ull, 1ull << 32}) {
        std::vector<std::int32_t> values(20000);
        // Centres the range on zero: a span of 3000 gives -1500 to 1499, so negative numbers are
        // sorted too.
        for (auto& v : values)
            v = std::int32_t(std::int64_t(random() % span) - std::int64_t(span / 2));
        // Random draws would hardly hit the two extremes, so they are planted.
        if (span == 1ull << 32) {
            values[5] = std::numeric_limits<std::int32_t>::min();
            values[9] = std::numeric_limits<std::int32_t>::max();
        }
        std::vector<std::int32_t> expected = values;
        std::sort(expected.begin(), expected.end());
        SortInts(values.data(), std::int32_t(values.size()));
        EXPECT_EQ(values, expected) << span;
    }
    // Organ pipe: bad for naive pivots; still ascending.
    std::vector<std::int32_t> pipe;
    // Rises from 0 to 4999, then falls from 5000 to 1, so nearly every value occurs twice.
    for (int i = 0; i < 5000; ++i) pipe.push_back(i);
    for (int i = 5000; i > 0; --i) pipe.push_back(i);
    SortInts(pipe.data(), std::int32_t(pipe.size()));
    EXPECT_TRUE(std::is_sorted(pipe.begin(), pipe.end()));
}

TEST(SortIntsTest, CountPairsBelowTwentyKeepTheOrderOfEqualCounts) {
    CountPair pairs[5] = {{1, 3}, {2, 1}, {3, 3}, {4, 1}, {5, 2}};
    SortCountPairs(pairs, 5);
    // Counts ascend 1, 1, 2, 3, 3; symbol 2 stays ahead of 4 and 1 ahead of 3, as in the input.
    const std::int32_t symbols[5] = {2, 4, 5, 1, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pairs[i].symbol, symbols[i]) << i;
}

TEST(MatRecordTest, ColoursZeroAndTwoWideWithValueWriteFlags53AndClampTo127) {
    MatRecord record;
    record.flags = MatRecord::kColour0 | MatRecord::kColour2 | MatRecord::kValue |
                   MatRecord::kWideColours;
    record.colour[0] = 0xdeadbeef;
    record.colour[2] = 0x01020304;
    // Too large for the seven bits of the field, whose maximum is 127.
    record.value = 200;
    MemBitStream stream;
    WriteMatRecord(stream, record);
    EXPECT_EQ(stream.Position(), 7 + 32 + 32 + 7);
    stream.Reset(BitStream::kReading);
    // 53 is 32 + 16 + 4 + 1, the four flags set above.
    EXPECT_EQ(stream.ReadBits(7), 53u);
    stream.Reset(BitStream::kReading);
    MatRecord back;
    ReadMatRecord(stream, back);
    EXPECT_EQ(back.flags, 53);
    EXPECT_EQ(back.colour[0], 0xdeadbeefu);
    EXPECT_EQ(back.colour[2], 0x01020304u);
    EXPECT_EQ(back.value, 127);
}

TEST(MatRecordTest, NarrowColoursKeep24BitsAndFlag64LeavesTheRecordEmpty) {
    MatRecord record;
    record.flags = MatRecord::kColour1;
    // Without the wide flag only the low 24 bits are stored, so the top byte ff is lost on reading
    // back.
    record.colour[1] = 0xff123456;
    MemBitStream stream;
    WriteMatRecord(stream, record);
    // A second record directly behind the first: flag 64 makes the reader stop after these seven
    // bits although flag 1 is set as well.
    stream.WriteBits(64 | 1, 7);
    stream.Reset(BitStream::kReading);
    MatRecord back;
    ReadMatRecord(stream, back);
    EXPECT_EQ(back.colour[1], 0x123456u);
    MatRecord empty;
    // Set beforehand to show that reading clears old flags.
    empty.flags = 1;
    ReadMatRecord(stream, empty);
    EXPECT_EQ(empty.flags, 0);
    EXPECT_EQ(stream.Position(), 7 + 24 + 7);
}

}  // namespace
}  // namespace zeb
