// The arithmetic coder: model adaptation and rescaling, termination bits,
// round trips over random alphabets (plain, bounded, adaptive or not),
// decoding past the coded bits, and the alphabet limit.
#include "zeb_core/arithcoder.h"

#include "zeb_core/errorx.h"
#include "zeb_core/streamfixture_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace zeb {
namespace {

// With a total of 10 the increment is (10 >> 7) + 1 = 1, so symbol 3 goes from count 1 to 2.
// Entries 0 to 3 are suffix sums that contain symbol 3 and gain 1; entries 4 to 10 lie below it
// and keep their first values.
TEST(FreqModelTest, UpdateGrowsTheSymbolAndTheCumulativesAboveIt) {
    FreqModel model;
    model.Init(10, 7, 7);
    EXPECT_EQ(model.Total(), 10u);
    model.Update(3);
    EXPECT_EQ(model.Count(3), 2u);
    EXPECT_EQ(model.Total(), 11u);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(model.Cumulative(i), 10u - i + 1) << i;
    for (int i = 4; i <= 10; ++i) EXPECT_EQ(model.Cumulative(i), 10u - i) << i;
}

TEST(FreqModelTest, FirstTotalAbove16383RescalesEveryCountKeepingOnes) {
    FreqModel model;
    model.Init(4, 7, 7);
    std::uint32_t lastTotal = model.Total();
    // The total rises by at least 1 with each update until a rescale makes it fall, so the first
    // fall ends the loop. The first pass compares equal values, which is why the test is >= and
    // not >.
    while (model.Total() >= lastTotal) {
        lastTotal = model.Total();
        ASSERT_LE(lastTotal, 16383u);
        const std::uint32_t before = model.Count(0);
        model.Update(0);
        if (model.Total() < lastTotal) {
            // The update lifted symbol 0 to before + increment, then halved.
            const std::uint32_t lifted = before + (lastTotal >> 7) + 1;
            EXPECT_GT(lastTotal + (lastTotal >> 7) + 1, 16383u);
            // Adding 64, half of 128, before the shift rounds to nearest: a count of 16425 would
            // become 16489 >> 7 = 128. The three untouched symbols give (1 + 64) >> 7 = 0 and are
            // lifted back to 1, so that they still own a slice and stay codable.
            EXPECT_EQ(model.Count(0), (lifted + 64) >> 7);
            for (int s = 1; s < 4; ++s) EXPECT_EQ(model.Count(s), 1u);
        }
    }
    EXPECT_EQ(model.Total(), model.Count(0) + 3);
}

// The counts of a model by the rules of Update, kept in a plain array.
struct ReferenceModel {
    std::vector<std::uint32_t> counts;
    // Sums the suffix afresh on each call, so there is no stored cumulative that could go stale.
    // With i equal to the alphabet size the sum is 0, which matches the sentinel entry of the
    // model.
    std::uint32_t Cumulative(std::size_t i) const {
        std::uint32_t sum = 0;
        for (std::size_t k = i; k < counts.size(); ++k) sum += counts[k];
        return sum;
    }
    void Update(std::size_t s) {
        // The increment is taken from the total before this symbol grows, while the test on the
        // next line looks at the total after it.
        counts[s] += (Cumulative(0) >> 7) + 1;
        if (Cumulative(0) <= 16383) return;
        for (std::uint32_t& c : counts) c = std::max<std::uint32_t>((c + 64) >> 7, 1);
    }
};

// Alphabets held in the model and on the heap, either side of the limit,
// one after another in the same model and copied: every count, cumulative
// and symbol found is the reference's.
TEST(FreqModelTest, ModelsInAndBeyondTheirOwnStorageFollowTheSameRules) {
    std::mt19937 random(7);
    FreqModel model;
    // The sizes 1, 15, 16, 2, 300, 14, 40 and 3 make one model change between its inline entries
    // and the heap in both directions, so leftovers of the previous storage would show up.
    for (const std::int32_t n :
         {1, FreqModel::kInlineSymbols, FreqModel::kInlineSymbols + 1, 2, 300,
          FreqModel::kInlineSymbols - 1, 40, 3}) {
        model.Init(n, 7, 7);
        ReferenceModel reference{std::vector<std::uint32_t>(std::size_t(n), 1u)};
        // Even from a total of 1, some 750 updates lift it past 16383, so 3000 steps take each
        // size through more than one rescale.
        for (int step = 0; step < 3000; ++step) {
            const std::int32_t s = std::int32_t(random() % std::uint32_t(n));
            model.Update(s);
            reference.Update(std::size_t(s));
        }
        const FreqModel copy = model;
        FreqModel assigned;
        // Starts the target with 20 symbols, more than fit inline, so the assignment has to
        // replace entries on the heap, for small alphabets with inline ones.
        assigned.Init(FreqModel::kInlineSymbols + 5, 7, 7);
        assigned = copy;
        // For small alphabets entries_ points into the object itself. A copy that had merely taken
        // over the pointer would now see this one-symbol model instead of its own entries.
        model.Init(1, 7, 7);  // the copies keep their own entries
        for (const FreqModel* m : {&copy, static_cast<const FreqModel*>(&assigned)}) {
            ASSERT_EQ(m->Symbols(), n);
            for (std::int32_t i = 0; i <= n; ++i) {
                ASSERT_EQ(m->Cumulative(i), reference.Cumulative(std::size_t(i))) << n;
            }
            for (std::int32_t i = 0; i < n; ++i)
                ASSERT_EQ(m->Count(i), reference.counts[i]);
            // Every seventh value is enough here, as totals run into the thousands; the next test
            // tries every value of a small total.
            for (std::uint32_t t = 0; t < m->Total(); t += 7) {
                const std::int32_t s = m->FindSymbol(t);
                ASSERT_GT(reference.Cumulative(std::size_t(s)), t) << n;
                ASSERT_LE(reference.Cumulative(std::size_t(s) + 1), t) << n;
            }
        }
    }
}

TEST(FreqModelTest, FindSymbolAnswersTheOwnerOfEachSlice) {
    FreqModel model;
    model.Init(5, 7, 7);
    model.Update(2);
    model.Update(2);
    // The two updates leave counts 1, 1, 3, 1, 1 and cumulatives 7, 6, 5, 2, 1, 0. So t = 2, 3 and
    // 4 belong to symbol 2, and t = 6 to symbol 0.
    for (std::uint32_t t = 0; t < model.Total(); ++t) {
        const std::int32_t s = model.FindSymbol(t);
        EXPECT_GT(model.Cumulative(s), t);
        EXPECT_LE(model.Cumulative(s + 1), t);
    }
    FreqModel one;
    one.Init(1, 7, 7);
    EXPECT_EQ(one.FindSymbol(0), 0);
}

TEST(FreqModelTest, InitGivesEverySymbolCountOneWhateverCameBefore) {
    // Every size, fresh and after a used model of another size: the copied
    // entries are those the definition gives.
    FreqModel model;
    model.Init(3, 7, 7);
    for (const std::int32_t n :
         {FreqModel::kMaxSymbols, 1, 2, 7, 300, FreqModel::kMaxSymbols, 5}) {
        // The last symbol is part of every suffix sum, so this disturbs all entries but the
        // sentinel before the next Init. At kMaxSymbols the total reaches 16256 + 128 = 16384 and
        // rescales at once, which turns the count 129 back into 1.
        model.Update(model.Symbols() - 1);
        model.Init(n, 7, 7);
        ASSERT_EQ(model.Symbols(), n);
        for (std::int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(model.Count(i), 1u) << n << " " << i;
            ASSERT_EQ(model.Cumulative(i), std::uint32_t(n - i)) << n << " " << i;
        }
        // Entry n is the sentinel that closes the slice of the last symbol at 0, so it must be
        // zero whatever a larger model left there.
        EXPECT_EQ(model.Count(n), 0u);
        EXPECT_EQ(model.Cumulative(n), 0u);
    }
}

TEST(FreqModelTest, AlphabetsOutsideTheLimitAreRefused) {
    FreqModel model;
    EXPECT_THROW(model.Init(0, 7, 7), ErrorX);
    EXPECT_THROW(model.Init(FreqModel::kMaxSymbols + 1, 7, 7), ErrorX);
    EXPECT_NO_THROW(model.Init(FreqModel::kMaxSymbols, 7, 7));
}

// Finish writes bit 14 of low, which is 0 in a fresh encoder, and then pending + 1 = 1 opposite
// bit, hence "01".
TEST(ArithEncoderTest, EmptyStreamFinishesWithZeroThenOne) {
    MemBitStream stream;
    ArithEncoder encoder;
    encoder.Finish(stream);
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_EQ(testing::BitString(stream, 0, 2), "01");
}

// The only symbol owns the whole total, so coding it never narrows the interval and no bit gets
// settled. The updates raise T but leave that slice whole.
TEST(ArithEncoderTest, OneSymbolModelCodesInNoBits) {
    MemBitStream stream;
    FreqModel model;
    model.Init(1, 7, 7);
    ArithEncoder encoder;
    for (int i = 0; i < 100; ++i) {
        encoder.Encode(stream, model, 0);
        model.Update(0);
    }
    EXPECT_EQ(stream.Position(), 0);
}

struct RoundTripCase {
    const char* name;
    std::int32_t symbols;
    // Draws a bound for each symbol and codes through the bounded calls.
    bool bounded;
    // When false, both models keep the counts of 1 that Init gave them.
    bool adaptive;
};

class ArithRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ArithRoundTripTest, DecodesWhatWasEncoded) {
    const RoundTripCase& c = GetParam();
    // A fixed seed for each alphabet size makes a failing case repeatable.
    std::mt19937 random(1234 + c.symbols);
    const int count = 3000;
    std::vector<std::int32_t> symbols(count), bounds(count);
    // Skewed data, so that the models adapt and rescale.
    std::geometric_distribution<std::int32_t> skew(0.05);
    for (int i = 0; i < count; ++i) {
        // Bounds run from 1 to two above the alphabet, so for 40 symbols from 1 to 42. This covers
        // the single-symbol bound as well as bounds that do not restrict anything.
        bounds[i] = c.bounded ? 1 + std::int32_t(random() % (c.symbols + 2)) : c.symbols;
        const std::int32_t top = std::min(bounds[i], c.symbols);
        // Clamping keeps each symbol below both the bound and the alphabet size, as EncodeBounded
        // requires; top is at least 1, so the result is never negative.
        symbols[i] = std::min(skew(random), top - 1);
    }

    MemBitStream stream;
    FreqModel model;
    model.Init(c.symbols, 7, 7);
    ArithEncoder encoder;
    for (int i = 0; i < count; ++i) {
        if (c.bounded) {
            encoder.EncodeBounded(stream, model, symbols[i], bounds[i]);
        } else {
            encoder.Encode(stream, model, symbols[i]);
        }
        // The update follows the coding because the decoder knows a symbol only after decoding it.
        // Both sides thus code symbol i with a model adapted to the symbols before i.
        if (c.adaptive) model.Update(symbols[i]);
    }
    encoder.Finish(stream);
    const std::int32_t bits = std::int32_t(stream.Position());
    stream.Reset(BitStream::kReading);

    FreqModel readModel;
    readModel.Init(c.symbols, 7, 7);
    ArithDecoder decoder;
    // Must be set before Start, which already draws on it: with the default of -1 the first 16
    // bits would all be taken as 0.
    decoder.bitsLeft = bits;
    decoder.Start(stream);
    for (int i = 0; i < count; ++i) {
        const std::int32_t s = c.bounded
                                   ? decoder.DecodeBounded(stream, readModel, bounds[i])
                                   : decoder.Decode(stream, readModel);
        ASSERT_EQ(s, symbols[i]) << "at " << i;
        if (c.adaptive) readModel.Update(s);
    }
    // The decoder never reads beyond the coded bits.
    EXPECT_EQ(stream.Position(), bits);
}

INSTANTIATE_TEST_SUITE_P(
    Alphabets, ArithRoundTripTest,
    ::testing::Values(RoundTripCase{"two", 2, false, true},
                      RoundTripCase{"small", 7, false, true},
                      RoundTripCase{"large", 3000, false, true},
                      RoundTripCase{"limit", FreqModel::kMaxSymbols, false, true},
                      RoundTripCase{"staticModel", 300, false, false},
                      RoundTripCase{"bounded", 40, true, true},
                      RoundTripCase{"boundedStatic", 40, true, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ArithDecoderTest, BoundOfOneAlwaysYieldsZeroAndBoundAboveNIsPlain) {
    MemBitStream stream;
    FreqModel model;
    model.Init(6, 7, 7);
    ArithEncoder encoder;
    encoder.EncodeBounded(stream, model, 4, 100);
    encoder.Encode(stream, model, 5);
    encoder.Finish(stream);
    const std::int32_t bits = std::int32_t(stream.Position());
    stream.Reset(BitStream::kReading);
    ArithDecoder decoder;
    decoder.bitsLeft = bits;
    decoder.Start(stream);
    // The bound of 100 exceeds the 6 symbols, so the bounded code must be readable by the plain
    // decoder; the next line checks the reverse with a bound of exactly 6.
    EXPECT_EQ(decoder.Decode(stream, model), 4);
    EXPECT_EQ(decoder.DecodeBounded(stream, model, 6), 5);
    // No third symbol was encoded. A bound of 1 leaves symbol 0 as the sole owner of the interval,
    // so any value decodes to 0.
    EXPECT_EQ(decoder.DecodeBounded(stream, model, 1), 0);
}

// Start takes 16 buffered code bits as one field; the value, the bits left
// and the position must be those of 16 single code bits, where a bit beyond
// the code is 0 and a bit beyond the stream's end is an error.
TEST(ArithDecoderTest, StartMatchesSixteenSingleCodeBits) {
    struct Case {
        // The number of code bits the decoder is told of, which may differ from what the stream
        // holds.
        std::int32_t bitsLeft;
        std::int32_t streamBits;
    };
    constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
    // The pairs {16, 15}, {17, 8}, {3, 2} and {1, 0} promise more bits than the stream has and
    // must throw. {3, 3} and {0, 0} must not, since the bits beyond the code are never read. The
    // pairs with kLeast probe the subtraction of 16 at the lowest integer.
    const Case cases[] = {{16, 16}, {40, 24}, {16, 40}, {15, 40},         {5, 16},
                          {0, 16},  {-1, 16}, {16, 15}, {17, 8},          {3, 3},
                          {3, 2},   {0, 0},   {1, 0},   {kLeast + 3, 16}, {kLeast, 16}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            const std::uint32_t pattern = random() & 0xffffffu;
            MemBitStream stream;
            stream.Reset(BitStream::kWriting);
            for (std::int32_t i = 0; i < c.streamBits; ++i)
                stream.WriteBit(pattern >> (i % 24));
            stream.Reset(BitStream::kReading);
            std::uint32_t expected = 0;
            bool eof = false;
            for (std::int32_t i = 0; i < 16; ++i) {
                std::uint32_t bit = 0;
                if (i < c.bitsLeft) {
                    if (i >= c.streamBits) eof = true;
                    bit = (pattern >> (i % 24)) & 1u;
                }
                // The first bit of the stream ends up as the highest of the 16, unlike in
                // WriteBits, which stores the low bit first.
                expected = 2 * expected + bit;
            }
            ArithDecoder decoder;
            decoder.bitsLeft = c.bitsLeft;
            if (eof) {
                EXPECT_THROW(decoder.Start(stream), BitStreamX) << c.bitsLeft;
                continue;
            }
            decoder.Start(stream);
            EXPECT_EQ(decoder.value, expected) << c.bitsLeft << " " << c.streamBits;
            // The count goes on falling below zero, from 5 to -11, but stops at the lowest
            // integer; the 64-bit subtraction keeps the expected value itself from overflowing.
            EXPECT_EQ(decoder.bitsLeft,
                      std::max<std::int64_t>(std::int64_t(c.bitsLeft) - 16, kLeast));
            EXPECT_EQ(stream.Position(), std::min(std::max(c.bitsLeft, 0), 16));
        }
    }
}

TEST(ArithDecoderTest, StaticAndUniformDecodingFollowTheirIntervals) {
    // Encoded by hand with the same interval arithmetic as the decoder.
    StaticFreqTable table;
    // The suffix sums are 4, 3, 1 and 0 of a total of 4, so scaling by 8192 / 4 gives 8192, 6144,
    // 2048 and 0.
    const std::uint32_t counts[3] = {1, 2, 1};
    table.Init(3, counts);
    EXPECT_EQ(table[0], 8192u);
    EXPECT_EQ(table[1], 6144u);
    EXPECT_EQ(table[2], 2048u);
    EXPECT_EQ(table[3], 0u);
    MemBitStream stream;
    stream.WriteBits(0xffff, 16);  // the value at the top of the interval
    stream.Reset(BitStream::kReading);
    ArithDecoder decoder;
    decoder.bitsLeft = 16;
    decoder.Start(stream);
    // Suffix sums put symbol 0 in the highest slice, 6144 to 8191, so the largest value falls to
    // it. The 16 code bits are then used up and later ones count as 0, yet the value stays near
    // enough to the top to give 15.
    EXPECT_EQ(decoder.DecodeStatic13(stream, table), 0);
    EXPECT_EQ(decoder.DecodeBits(stream, 4), 15u);
}

}  // namespace
}  // namespace zeb
