// The frequency model, the encoder and decoder steps with their
// renormalisation, and the static table.
#include "zeb_core/arithcoder.h"

#include "zeb_core/errorx.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zeb {

namespace {

// Codes symbols as slices of a 16-bit interval that starts at |low| and spans range + 1 values. A
// model keeps suffix sums of its counts; the encoder narrows the interval to a symbol's slice and
// shifts out settled bits, while the decoder turns its 16-bit |value| into a position among the
// sums, searches for the symbol and repeats the same narrowing. Coding does not change a
// FreqModel, so the caller has to Update both sides alike, after each symbol and not before.
// Decoding begins with Start, and encoding ends with Finish.
constexpr std::uint32_t kHalf = 32768;
constexpr std::uint32_t kQuarter = 16384;
constexpr std::uint32_t kThreeQuarters = 49152;
// A total of at most 16383 keeps total times 65536 below 2^30, inside 32 bits. It also stays below
// the interval size that Shift leaves, at least 16386, so a count of 1 still gets a slice.
constexpr std::uint32_t kRescaleAbove = 16383;

// The answer of the suffix-sum binary search over |cum| (n + 1 entries).
template <class Cum>
std::int32_t SearchSuffixSums(std::int32_t n, std::uint32_t t, Cum cum) {
    // Keeps cum(hi) <= t < cum(lo), given t < cum(0), and so ends on a symbol whose slice is not
    // empty. With sums 4, 3, 2, 1, 0 and t = 1, mid 2 raises lo to 2, mid 3 lowers hi to 3, and
    // the answer is 2.
    std::int32_t hi = n;
    std::int32_t lo = 0;
    if (hi <= 1) return 0;
    do {
        const std::int32_t mid = (hi + lo) / 2;
        if (cum(mid) <= t) {
            hi = mid;
        } else {
            lo = mid;
        }
    } while (hi > lo + 1);
    return lo;
}

}  // namespace

// ---------------------------------------------------------------------------
// FreqModel

void FreqModel::Init(std::int32_t n, std::int32_t incrementShift,
                     std::int32_t rescaleShift) {
    if (n < 1 || n > kMaxSymbols) {
        STR text;
        text << "alphabet of " << n << " symbols is outside 1.." << kMaxSymbols;
        throw ErrorX("FreqModel", text.Text(), true);
    }
    // n + 1 entries are written below, so inline_ needs room for one more than kInlineSymbols.
    if (n <= kInlineSymbols) {
        entries_ = inline_;
    } else {
        heap_.Resize(0);
        heap_.Reserve(n + 1);
        heap_.SetCount(n + 1);
        entries_ = heap_.Data();
    }
    symbols_ = n;
    // Written through the entries themselves: the alphabet may run to
    // thousands of symbols, and a model starts again with every field's
    // first value.
    Entry* e = entries_;
    // Every count starts at 1, so the sums count down: 3, 2, 1 for three symbols. The end entry's
    // 0 is the lower bound of the last symbol's slice.
    for (std::int32_t i = 0; i < n; ++i) e[i] = Entry{1, std::uint32_t(n - i)};
    e[n] = Entry{0, 0};
    incrementShift_ = incrementShift;
    rescaleShift_ = rescaleShift;
}

FreqModel& FreqModel::operator=(const FreqModel& other) {
    if (this == &other) return *this;
    symbols_ = other.symbols_;
    incrementShift_ = other.incrementShift_;
    rescaleShift_ = other.rescaleShift_;
    std::memcpy(inline_, other.inline_, sizeof inline_);
    heap_ = other.heap_;
    // entries_ must point into this object's own storage; copying the pointer would tie the model
    // to |other|.
    entries_ = other.entries_ == other.inline_ ? inline_ : heap_.Data();
    return *this;
}

void FreqModel::Update(std::int32_t s) {
    Entry* e = entries_;
    // Taken from the total before it changes. With counts 1, 1, 1 and shift 1 the increment is 2;
    // updating symbol 1 gives counts 1, 3, 1 and sums 5, 4, 1.
    const std::uint32_t increment = (e[0].cumulative >> incrementShift_) + 1;
    e[s].count += increment;
    for (std::int32_t i = s; i >= 0; --i) e[i].cumulative += increment;
    if (e[0].cumulative <= kRescaleAbove) return;

    // Halve (with shift 7: divide by 128) with rounding; a count never
    // drops to 0, so no symbol loses its slice.
    const std::uint32_t h = 1u << (rescaleShift_ - 1);
    std::uint32_t sum = 0;
    for (std::int32_t i = Symbols() - 1; i >= 0; --i) {
        const std::uint32_t c = e[i].count;
        std::uint32_t scaled = (c + h) >> rescaleShift_;
        if (scaled == 0 && c != 0) scaled = 1;
        e[i].count = scaled;
        sum += scaled;
        e[i].cumulative = sum;
    }
}

std::int32_t FreqModel::FindSymbol(std::uint32_t t) const {
    const Entry* e = entries_;
    return SearchSuffixSums(Symbols(), t,
                            [e](std::int32_t i) { return e[i].cumulative; });
}

// ---------------------------------------------------------------------------
// StaticFreqTable

void StaticFreqTable::Init(std::int32_t n, const std::uint32_t* counts) {
    std::uint64_t total = 0;
    for (std::int32_t i = 0; i < n; ++i) total += counts[i];
    // Also guards the division by |total| below.
    if (n < 1 || total == 0) {
        throw ErrorX("StaticFreqTable", "empty frequency table", false);
    }
    table_.Resize(n + 1);
    table_[n] = 0;
    std::uint64_t suffix = 0;
    for (std::int32_t i = n - 1; i >= 0; --i) {
        suffix += counts[i];
        // Scales sums to a total of 8192: counts 1, 2, 1 give 8192, 6144, 2048, 0. Scaling the
        // running sum rather than each count keeps rounding errors from adding up, and table_[0]
        // is exactly 8192.
        table_[i] = std::uint32_t((suffix << 13) / total);
    }
}

std::int32_t StaticFreqTable::FindSymbol(std::uint32_t t) const {
    const std::uint32_t* table = table_.Data();
    return SearchSuffixSums(Symbols(), t, [table](std::int32_t i) { return table[i]; });
}

// ---------------------------------------------------------------------------
// ArithEncoder

void ArithEncoder::Narrow(std::uint32_t top, std::uint32_t bottom, std::uint32_t total) {
    // Suffix sums put symbol 0 at the top of the interval. With w = 65536, total 4, top 3 and
    // bottom 2, range becomes 16383 and low rises by 32768. ArithDecoder::Narrow must round
    // identically, or the two sides drift apart.
    const std::uint32_t w = range + 1;
    range = ((top - bottom) * w) / total - 1;
    low = low + (bottom * w) / total;
}

void ArithEncoder::Encode(BitStream& stream, const FreqModel& model, std::int32_t s) {
    Narrow(model.Cumulative(s), model.Cumulative(s + 1), model.Total());
    Shift(stream);
}

void ArithEncoder::EncodeBounded(BitStream& stream, const FreqModel& model,
                                 std::int32_t s, std::int32_t bound) {
    // Symbols from |bound| on give up their share, so |s| must lie below it and |bound| be at
    // least 1. With sums 4, 3, 2, 1, 0 and bound 2, symbol 1 gets a half instead of a quarter.
    const std::int32_t b = bound < model.Symbols() ? bound : model.Symbols();
    const std::uint32_t base = model.Cumulative(b);
    Narrow(model.Cumulative(s) - base, model.Cumulative(s + 1) - base,
           model.Total() - base);
    Shift(stream);
}

void ArithEncoder::WriteWithPending(BitStream& stream, std::uint32_t bit) {
    stream.WriteBit(bit);
    // Each held-back bit is the opposite of the one that settles it: two pending and a 1 write 1,
    // 0, 0.
    for (; pending > 0; --pending) stream.WriteBit(bit ^ 1u);
}

void ArithEncoder::Shift(BitStream& stream) {
    for (;;) {
        if (low >= kHalf) {
            WriteWithPending(stream, 1);
            low -= kHalf;
        } else if (low + range < kHalf) {
            WriteWithPending(stream, 0);
        } else if (low >= kQuarter && low + range < kThreeQuarters) {
            // The interval straddles the middle within the two inner quarters, so the next bit is
            // still open; it is counted and written once a later step settles it.
            ++pending;
            low -= kQuarter;
        } else {
            return;
        }
        low = 2 * low;
        range = 2 * range + 1;
    }
}

void ArithEncoder::Finish(BitStream& stream) {
    // Two bits, with any pending ones between, name a quarter lying wholly inside the interval: 01
    // if low is below 16384, else 10. Whatever bits follow, the value stays inside.
    const std::uint32_t b = (low >> 14) & 1u;
    ++pending;
    WriteWithPending(stream, b);
}

// ---------------------------------------------------------------------------
// ArithDecoder

std::uint32_t ArithDecoder::NextBit(BitStream& stream) {
    const bool take = bitsLeft > 0;
    // The count goes on below zero past the end of the code, and stops at the minimum because
    // going lower would overflow.
    if (bitsLeft > std::numeric_limits<std::int32_t>::min()) --bitsLeft;
    return take ? stream.ReadBit() : 0u;
}

namespace {

// |v|'s low 16 bits in the opposite order.
std::uint32_t Reverse16(std::uint32_t v) {
    // Swaps single bits, then pairs, nibbles and bytes: 0x0001 becomes 0x8000.
    v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
    v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
    v = ((v >> 4) & 0x0f0fu) | ((v & 0x0f0fu) << 4);
    return ((v >> 8) & 0x00ffu) | ((v & 0x00ffu) << 8);
}

}  // namespace

void ArithDecoder::Start(BitStream& stream) {
    // The first code bit is the value's top bit, and a bit beyond the code
    // is 0. When the code bits among the 16 are already buffered, they are
    // taken as one field (its bit 0 the first); otherwise bit by bit, so
    // that a stream that must fetch its bits is asked as for any bit.
    constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
    const std::int32_t code = std::clamp(bitsLeft, 0, 16);
    BitBuffer& buffer = stream.buffer;
    if (!buffer.Lacks(code)) {
        // Reversing puts the first bit at bit 15 and leaves zeros for missing ones: the bits 1, 1,
        // 0 read as 3 and become 0xC000.
        value = Reverse16(buffer.ReadBits(code));
        // Falls by 16 even if fewer bits were left, as sixteen NextBit calls would have it: 5
        // becomes -11.
        bitsLeft = bitsLeft < kLeast + 16 ? kLeast : bitsLeft - 16;
        return;
    }
    value = 0;
    for (int i = 0; i < 16; ++i) value = 2 * value + NextBit(stream);
}

void ArithDecoder::Narrow(std::uint32_t top, std::uint32_t bottom, std::uint32_t total) {
    const std::uint32_t w = range + 1;
    range = ((top - bottom) * w) / total - 1;
    low = low + (bottom * w) / total;
}

void ArithDecoder::Shift(BitStream& stream) {
    for (;;) {
        if (low >= kHalf) {
            low -= kHalf;
        } else if (low + range >= kHalf) {
            if (low >= kQuarter && low + range < kThreeQuarters) {
                // Together with the mask below this subtracts a quarter: 0x9000 becomes 0xD000,
                // whose low 15 bits are 0x5000. The upper-half case needs no such step, since the
                // mask drops the top bit.
                value ^= kQuarter;
                low -= kQuarter;
            } else {
                return;
            }
        }
        low = 2 * low;
        range = 2 * range + 1;
        value = ((value & 32767u) << 1) | NextBit(stream);
    }
}

std::int32_t ArithDecoder::Decode(BitStream& stream, const FreqModel& model) {
    const std::uint32_t w = range + 1;
    const std::uint32_t total = model.Total();
    // Inverts Narrow: with w = 65536, total 4 and value - low = 32768, t is 2.
    const std::uint32_t t = ((value - low + 1) * total - 1) / w;
    const std::int32_t s = model.FindSymbol(t);
    Narrow(model.Cumulative(s), model.Cumulative(s + 1), total);
    Shift(stream);
    return s;
}

std::int32_t ArithDecoder::DecodeBounded(BitStream& stream, const FreqModel& model,
                                         std::int32_t bound) {
    const std::int32_t b = bound < model.Symbols() ? bound : model.Symbols();
    const std::uint32_t base = model.Cumulative(b);
    const std::uint32_t total = model.Total() - base;
    const std::uint32_t w = range + 1;
    // Adding |base| back lets FindSymbol search the full sums; t is then at least |base|, so the
    // symbol found lies below |bound|.
    const std::uint32_t t = ((value - low + 1) * total - 1) / w + base;
    const std::int32_t s = model.FindSymbol(t);
    Narrow(model.Cumulative(s) - base, model.Cumulative(s + 1) - base, total);
    Shift(stream);
    return s;
}

std::int32_t ArithDecoder::DecodeStatic13(BitStream& stream,
                                          const StaticFreqTable& table) {
    const std::uint32_t w = range + 1;
    // The table's total is 8192, so shifts by 13 replace the multiplication and division by a
    // total.
    const std::uint32_t t = (((value - low + 1) << 13) - 1) / w;
    const std::int32_t s = table.FindSymbol(t);
    range = (((table[s] - table[s + 1]) * w) >> 13) - 1;
    low = low + ((table[s + 1] * w) >> 13);
    Shift(stream);
    return s;
}

std::uint32_t ArithDecoder::DecodeBits(BitStream& stream, int k) {
    const std::uint32_t w = range + 1;
    // Splits the interval into 2^k equal slices, and the slice number is the answer. With k = 2, w
    // = 65536 and value - low = 40000, v is 2. For k up to 14 a slice keeps at least one value
    // after Shift.
    const std::uint32_t v = (((value - low + 1) << k) - 1) / w;
    range = (w >> k) - 1;
    low = low + ((v * w) >> k);
    Shift(stream);
    return v;
}

}  // namespace zeb
