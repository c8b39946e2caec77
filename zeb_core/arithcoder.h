// The adaptive arithmetic coder of 16-bit precision under the field coders:
// the frequency model `FreqModel`, the encoder and decoder states, and the
// static 13-bit table of the read side.
//
// Model of n symbols: cumulatives are suffix sums, so symbol s owns the
// half-open slice [cum[s+1], cum[s]) of the total T = cum[0]:
//
//   symbol:      0        1        2     ...   n-1    (sentinel n)
//   cum:        T=c0+..  c1+..    c2+..  ...   c(n-1)     0
//
// The coder is exact only while T stays at most 16385 when a symbol is
// coded; models refuse alphabets larger than kMaxSymbols, which keeps T
// within that bound through every adaptation and rescaling.
#pragma once

#include <cstdint>

#include "zeb_core/bitstream.h"
#include "zeb_core/dynarray.h"

namespace zeb {

class FreqModel {
  public:
    struct Entry {
        std::uint32_t count = 0;
        std::uint32_t cumulative = 0;
    };

    // The largest alphabet: after a rescale T is at most n + 129, which must
    // not exceed 16385, the narrowest interval renormalisation leaves.
    static constexpr std::int32_t kMaxSymbols = 16256;
    // Alphabets up to this size (the mesh fields' flags and small counts)
    // keep their entries in the model itself, so that starting a field
    // allocates nothing; larger ones on the heap.
    static constexpr std::int32_t kInlineSymbols = 15;

    FreqModel() = default;
    FreqModel(const FreqModel& other) { *this = other; }
    FreqModel& operator=(const FreqModel& other);

    // |n| symbols of count 1. An alphabet below 1 or above kMaxSymbols
    // throws ErrorX("FreqModel", ...) naming the size.
    void Init(std::int32_t n, std::int32_t incrementShift, std::int32_t rescaleShift);
    // Adapts after symbol |s|: its count grows by T / 2^increment shift + 1;
    // a total above 16383 divides every count by 2^rescale shift, rounding,
    // no count below 1.
    void Update(std::int32_t s);
    // The symbol s with cum[s] > |t| >= cum[s+1] (0 for n <= 1).
    std::int32_t FindSymbol(std::uint32_t t) const;

    // -1 before the first Init.
    std::int32_t Symbols() const { return symbols_; }
    std::uint32_t Total() const { return entries_[0].cumulative; }
    std::uint32_t Count(std::int32_t s) const { return entries_[s].count; }
    std::uint32_t Cumulative(std::int32_t i) const { return entries_[i].cumulative; }

  private:
    // The n + 1 entries: |inline_| or |heap_|'s storage.
    Entry* entries_ = inline_;
    std::int32_t symbols_ = -1;
    Entry inline_[kInlineSymbols + 1];
    DynArray<Entry> heap_;
    std::int32_t incrementShift_ = 7;
    std::int32_t rescaleShift_ = 7;
};

// Read side only: n + 1 cumulatives of 13-bit precision, 8192 down to 0.
class StaticFreqTable {
  public:
    // table[i] = (counts[i] + .. + counts[n-1]) x 8192 / total. Throws
    // ErrorX when n is below 1 or the total is 0.
    void Init(std::int32_t n, const std::uint32_t* counts);
    std::int32_t FindSymbol(std::uint32_t t) const;
    std::uint32_t operator[](std::int32_t i) const { return table_[i]; }
    std::int32_t Symbols() const { return table_.Count() - 1; }

  private:
    DynArray<std::uint32_t> table_;
};

// Encoder state: the interval low .. low + range (inclusive) and the count
// of deferred opposite bits. Used for one symbol stream, then finished.
struct ArithEncoder {
    std::uint32_t low = 0;
    std::uint32_t range = 65535;
    std::int32_t pending = 0;

    // Codes |s| (0 <= s < n) with |model|; the model is not updated.
    void Encode(BitStream& stream, const FreqModel& model, std::int32_t s);
    // Codes |s| (s < min(bound, n)) among the symbols below the bound only.
    void EncodeBounded(BitStream& stream, const FreqModel& model, std::int32_t s,
                       std::int32_t bound);
    // Termination: bit 14 of low, then pending + 1 opposite bits.
    void Finish(BitStream& stream);

  private:
    void Narrow(std::uint32_t top, std::uint32_t bottom, std::uint32_t total);
    void Shift(BitStream& stream);
    void WriteWithPending(BitStream& stream, std::uint32_t bit);
};

// Decoder state. |bitsLeft| is the number of code bits still in the stream;
// beyond them the decoder shifts in 0 bits without reading.
struct ArithDecoder {
    std::uint32_t low = 0;
    std::uint32_t range = 65535;
    std::uint32_t value = 0;
    std::int32_t bitsLeft = -1;

    // Loads the first 16 code bits (the caller set bitsLeft before).
    void Start(BitStream& stream);
    // Symbol under the value; the caller updates the model when adaptive.
    std::int32_t Decode(BitStream& stream, const FreqModel& model);
    std::int32_t DecodeBounded(BitStream& stream, const FreqModel& model,
                               std::int32_t bound);
    std::int32_t DecodeStatic13(BitStream& stream, const StaticFreqTable& table);
    // A uniform value of |k| bits (1 <= k <= 15).
    std::uint32_t DecodeBits(BitStream& stream, int k);

  private:
    std::uint32_t NextBit(BitStream& stream);
    void Narrow(std::uint32_t top, std::uint32_t bottom, std::uint32_t total);
    void Shift(BitStream& stream);
};

}  // namespace zeb
