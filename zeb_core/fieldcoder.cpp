// Field coding in memory, header layout, replayed interleaving, the field
// decoder and the statistics printout.
#include "zeb_core/fieldcoder.h"

#include "zeb_core/errorx.h"
#include "zeb_core/sortints.h"

#include <algorithm>
#include <limits>

namespace zeb {

namespace {

// Codes a field of integers in two passes and reads it back. EncodeWith settles the range, codes
// every value into the private stream coded_, writes the header, then starts a second decoder over
// that same stream. Each EmitWith call lets this replaying decoder take one value and copies to
// the output just the bits it consumed, so Encode must come first and EmitNext then runs once per
// value. FieldDecoder mirrors this: Begin reads the header, then one decode call per value. Both
// sides stay in step only with equal model settings, bounds and adaptive flag.
constexpr std::int32_t kCodedBytes = 1023;
constexpr std::int32_t kShift = 7;
constexpr std::int32_t kPrintedSymbols = 20;

// The alphabet size of [minimum, end), refused outside the model's limit.
std::int32_t AlphabetSize(const char* where, std::int64_t minimum, std::int64_t end) {
    // The 64-bit difference cannot overflow even when minimum and end lie at opposite ends of the
    // 32-bit range.
    const std::int64_t n = end - minimum;
    if (n < 1 || n > FreqModel::kMaxSymbols) {
        STR text;
        text << "alphabet of " << n << " symbols (" << minimum << " .. " << end - 1
             << ") is outside 1.." << FreqModel::kMaxSymbols;
        throw ErrorX(where, text.Text(), true);
    }
    return std::int32_t(n);
}

// Mirrors the sign bit and magnitude that EncodeWith writes: -7 is a 1 bit followed by 7.
std::int64_t ReadSigned(BitStream& in) {
    const bool negative = in.ReadBit() != 0;
    const std::int64_t magnitude = in.ReadVarUInt();
    return negative ? -magnitude : magnitude;
}

}  // namespace

// ---------------------------------------------------------------------------
// FieldEncoder

FieldEncoder::FieldEncoder() : coded_(kCodedBytes) {}

void FieldEncoder::FixMinimum(std::int32_t minimum) {
    minimumFixed_ = true;
    minimum_ = minimum;
}

void FieldEncoder::FixEnd(std::int32_t end) {
    alphabetFixed_ = true;
    end_ = end;
}

void FieldEncoder::Encode(BitStream& out, const char* name) {
    EncodeWith(out, name, nullptr, true);
}

std::int32_t FieldEncoder::EmitNext(BitStream& out) {
    return EmitWith(out, nullptr, true);
}

// Runs before any coding, so a refused value leaves the output untouched. With bounds the smaller
// of alphabet and bound counts: minimum 0, value 3 and bound 3 give symbol 3, which is not below 3
// and throws.
void FieldEncoder::CheckValues(const DynArray<std::int32_t>* bounds) const {
    const std::int32_t n = end_ - minimum_;
    for (std::int32_t i = 0; i < values_.Count(); ++i) {
        const std::int64_t s = std::int64_t(values_[i]) - minimum_;
        std::int64_t limit = n;
        if (bounds) limit = std::min<std::int64_t>(limit, (*bounds)[i]);
        if (s < 0 || s >= limit) {
            STR text;
            text << "value " << values_[i] << " at " << i << " is outside [" << minimum_
                 << ", " << minimum_ + limit << ")";
            throw ErrorX("FieldEncoder", text.Text(), true);
        }
    }
}

void FieldEncoder::EncodeWith(BitStream& out, const char* name,
                              const DynArray<std::int32_t>* bounds, bool adaptive) {
    if (bounds && bounds->Count() < values_.Count()) {
        throw ErrorX("FieldEncoder", "fewer bounds than values", false);
    }
    // 1. The range of the values, unless the caller fixed it.
    const auto [lowest, highest] = std::minmax_element(values_.begin(), values_.end());
    // With nothing fixed, an empty field gets the range [0, 2), a valid alphabet although no
    // symbol is coded; the iterators must not be dereferenced then.
    if (!minimumFixed_) minimum_ = values_.IsEmpty() ? 0 : *lowest;
    if (!alphabetFixed_) {
        // The end is one past the highest value, so the largest 32-bit integer would overflow the
        // addition below.
        if (!values_.IsEmpty() && *highest == std::numeric_limits<std::int32_t>::max()) {
            throw ErrorX("FieldEncoder", "value 2147483647 leaves no end of 32 bits",
                         false);
        }
        end_ = values_.IsEmpty() ? 2 : *highest + 1;
    }
    const std::int32_t n = AlphabetSize("FieldEncoder", minimum_, end_);
    CheckValues(bounds);

    // 2.-4. The whole field into the private stream.
    model_.Init(n, kShift, kShift);
    coded_.Reset(BitStream::kWriting);
    for (std::int32_t i = 0; i < values_.Count(); ++i) {
        const std::int32_t s = values_[i] - minimum_;
        if (bounds) {
            encoder_.EncodeBounded(coded_, model_, s, (*bounds)[i]);
        } else {
            encoder_.Encode(coded_, model_, s);
        }
        // The model changes only after the symbol is coded, because a decoder knows the symbol
        // only after decoding it.
        if (adaptive) model_.Update(s);
    }
    encoder_.Finish(coded_);
    // Taken after Finish, so that N includes the termination bits.
    const std::int32_t codeBits = std::int32_t(coded_.Position());
    coded_.Reset(BitStream::kReading);

    // 5. The header.
    const std::int64_t headerStart = out.Position();
    if (!minimumFixed_) {
        out.WriteBit(minimum_ < 0 ? 1u : 0u);
        // Widened before negation, since the magnitude of the lowest 32-bit integer does not fit
        // in 32 bits.
        const std::int64_t magnitude = minimum_ < 0 ? -std::int64_t(minimum_) : minimum_;
        out.WriteVarUInt(std::uint32_t(magnitude));  // 2^31 throws BitStreamX
    }
    if (!alphabetFixed_) out.WriteVarUInt(std::uint32_t(n));
    out.WriteVarUInt(std::uint32_t(codeBits));

    // 6. Statistics.
    if (name && statistics_) {
        // The code bits are still in coded_ at this point, so they are added to the header bits
        // already in the output.
        PrintStats(values_, name, std::int32_t(out.Position() - headerStart) + codeBits);
    }

    // 7. The replaying decoder takes the first bits, as the reader's will.
    replayModel_.Init(n, kShift, kShift);
    // The replay needs the same bit limit as the reader's decoder, set before Start takes the
    // first bits; otherwise the two would consume different amounts.
    replay_.bitsLeft = codeBits;
    replay_.Start(coded_);
    out.Put(coded_.buffer.data, 0, coded_.buffer.position);
    emitted_ = 0;
}

std::int32_t FieldEncoder::EmitWith(BitStream& out, const DynArray<std::int32_t>* bounds,
                                    bool adaptive) {
    if (emitted_ >= values_.Count()) {
        throw ErrorX("FieldEncoder", "more values emitted than encoded", false);
    }
    const std::int32_t start = coded_.buffer.position;
    // The symbol itself serves only to update the replay model; what matters is how far decoding
    // moves the position. A move from 16 to 19 sends three bits to the output, and no move sends
    // none.
    const std::int32_t s =
        bounds ? replay_.DecodeBounded(coded_, replayModel_, (*bounds)[emitted_])
               : replay_.Decode(coded_, replayModel_);
    if (adaptive) replayModel_.Update(s);
    out.Put(coded_.buffer.data, start, coded_.buffer.position - start);
    return ++emitted_;
}

void FieldEncoder::PrintStats(const DynArray<std::int32_t>& values, const char* name,
                              std::int32_t bits) {
    LogLine(std::string("compression field: ") + (name ? name : ""));
    // Sorting works on a copy because the caller's values must keep their writing order.
    DynArray<std::int32_t> sorted(values);
    SortInts(sorted.Data(), sorted.Count());
    DynArray<CountPair> pairs;
    for (std::int32_t i = 0; i < sorted.Count(); ++i) {
        // Each run of equal values opens a pair with count 0, which the increment below then
        // raises: 1, 2, 2, 3, 3, 3 gives counts 1, 2 and 3.
        if (i == 0 || sorted[i] != sorted[i - 1]) {
            pairs.Append(CountPair{sorted[i], 0});
        }
        ++pairs[pairs.Count() - 1].count;
    }
    SortCountPairs(pairs.Data(), pairs.Count());
    const std::int32_t distinct = pairs.Count();
    const std::int32_t n = values.Count();
    STR line;
    line << "alphabet size: " << distinct << "; number of symbols: " << n;
    LogLine(line.Text());
    if (distinct > kPrintedSymbols) {
        line << "printing biggest " << kPrintedSymbols << " symbols";
        LogLine(line.Text());
    }
    // Pairs are in ascending order of count, so the most frequent are at the tail: with 25
    // distinct values printing starts at index 5.
    for (std::int32_t i = std::max(0, distinct - kPrintedSymbols); i < distinct; ++i) {
        line << "symbol: " << pairs[i].symbol << "; prob: " << double(pairs[i].count) / n;
        LogLine(line.Text());
    }
    line << "size of encoded data: " << bits;
    LogLine(line.Text());
    // An empty field has no average, and the division would be by zero.
    if (n > 0) {
        line << "bits per symbol: " << double(bits) / n;
        LogLine(line.Text());
    }
    LogLine("end\n");
}

// ---------------------------------------------------------------------------
// BoundedFieldEncoder

void BoundedFieldEncoder::Encode(BitStream& out, const char* name) {
    EncodeWith(out, name, &bounds_, adaptive_);
}

std::int32_t BoundedFieldEncoder::EmitNext(BitStream& out) {
    return EmitWith(out, &bounds_, adaptive_);
}

// ---------------------------------------------------------------------------
// FieldDecoder

void FieldDecoder::FixMinimum(std::int32_t minimum) {
    minimumFixed_ = true;
    minimum_ = minimum;
}

void FieldDecoder::FixEnd(std::int32_t end) {
    alphabetFixed_ = true;
    end_ = end;
}

// Reads the parts in the order EncodeWith writes them. Range checks are done in 64 bits before
// anything is stored or the model is sized from the header.
void FieldDecoder::Begin(BitStream& in) {
    std::int64_t minimum = minimum_;
    if (!minimumFixed_) minimum = ReadSigned(in);
    std::int64_t end = end_;
    if (!alphabetFixed_) end = minimum + std::int64_t(in.ReadVarUInt());
    const std::int32_t n = AlphabetSize("FieldDecoder", minimum, end);
    // A small alphabet can still end too high: minimum 2147483647 with one symbol ends at
    // 2147483648.
    if (end > std::numeric_limits<std::int32_t>::max()) {
        throw ErrorX("FieldDecoder", "field end beyond 32 bits", false);
    }
    minimum_ = std::int32_t(minimum);
    end_ = std::int32_t(end);
    // A fresh decoder drops the state of an earlier field, so Begin may be called again on the
    // same object.
    decoder_ = ArithDecoder{};
    decoder_.bitsLeft = std::int32_t(in.ReadVarUInt());
    decoder_.Start(in);
    model_.Init(n, kShift, kShift);
}

std::int32_t FieldDecoder::Decode(BitStream& in) {
    const std::int32_t s = decoder_.Decode(in, model_);
    if (adaptive_) model_.Update(s);
    return minimum_ + s;
}

// The bound must equal the one the writer used for this value, since it is not in the stream. A
// bound below 1 would leave no symbol to choose.
std::int32_t FieldDecoder::DecodeBounded(BitStream& in, std::int32_t bound) {
    if (bound < 1) throw ErrorX("FieldDecoder", "bound below 1", false);
    const std::int32_t s = decoder_.DecodeBounded(in, model_, bound);
    if (adaptive_) model_.Update(s);
    return minimum_ + s;
}

}  // namespace zeb
