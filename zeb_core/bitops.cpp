// Bit field routines over byte arrays.
#include "zeb_core/bitops.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <functional>

namespace zeb {
namespace {

// The touched bytes of a field of |n| bits starting |shift| bits into its
// first byte (at most five bytes for n <= 32).
int TouchedBytes(int shift, int n) {
    return (shift + n + 7) / 8;
}

// |count| bytes: 1 to 5 for the fields of up to 32 bits that GetBits and
// PutBits move.
std::uint64_t LoadLittle(const std::uint8_t* bytes, int count) {
    std::uint64_t word = 0;
    switch (count) {
        case 5:
            word |= std::uint64_t{bytes[4]} << 32;
            [[fallthrough]];
        case 4:
            word |= std::uint64_t{bytes[3]} << 24;
            [[fallthrough]];
        case 3:
            word |= std::uint64_t{bytes[2]} << 16;
            [[fallthrough]];
        case 2:
            word |= std::uint64_t{bytes[1]} << 8;
            [[fallthrough]];
        case 1:
            word |= bytes[0];
            break;
        default:
            for (int i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
    }
    return word;
}

void StoreLittle(std::uint8_t* bytes, int count, std::uint64_t word) {
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

std::uint64_t LowMask(int n) {
    return (std::uint64_t{1} << n) - 1;
}

}  // namespace

void PutBits(std::uint8_t* bytes, std::size_t p, std::uint32_t value, int n) {
    assert(n >= 0 && n <= 32 && "bit count out of range");
    if (n == 0) return;
    std::uint8_t* first = bytes + p / 8;
    const int shift = static_cast<int>(p % 8);
    const int count = TouchedBytes(shift, n);
    const std::uint64_t mask = LowMask(n) << shift;
    std::uint64_t word = LoadLittle(first, count);
    word = (word & ~mask) | ((std::uint64_t{value} << shift) & mask);
    StoreLittle(first, count, word);
}

std::uint32_t GetBits(const std::uint8_t* bytes, std::size_t p, int n) {
    assert(n >= 0 && n <= 32 && "bit count out of range");
    if (n == 0) return 0;
    const int shift = static_cast<int>(p % 8);
    const std::uint64_t word = LoadLittle(bytes + p / 8, TouchedBytes(shift, n));
    return static_cast<std::uint32_t>((word >> shift) & LowMask(n));
}

void CopyBits(const std::uint8_t* source, std::size_t sourceP, std::uint8_t* dest,
              std::size_t destP, std::size_t n) {
    // Both on byte boundaries: whole bytes, then the remainder.
    if (sourceP % 8 == 0 && destP % 8 == 0) {
        std::memcpy(dest + destP / 8, source + sourceP / 8, n / 8);
        const std::size_t done = n - n % 8;
        PutBits(dest, destP + done, GetBits(source, sourceP + done, n % 8),
                static_cast<int>(n % 8));
        return;
    }
    // Fill the destination up to a byte boundary, so that every later step
    // writes whole destination bytes: 24 bits, then 8, then the rest.
    std::size_t lead = (8 - destP % 8) % 8;
    if (lead > n) lead = n;
    PutBits(dest, destP, GetBits(source, sourceP, static_cast<int>(lead)),
            static_cast<int>(lead));
    sourceP += lead;
    destP += lead;
    n -= lead;
    // While the field covers the eight source bytes from its first on: a
    // word of them, seven bytes of it written.
    if constexpr (std::endian::native == std::endian::little) {
        for (; n >= 64; sourceP += 56, destP += 56, n -= 56) {
            std::uint64_t word;
            std::memcpy(&word, source + sourceP / 8, 8);
            word >>= sourceP % 8;
            std::memcpy(dest + destP / 8, &word, 7);
        }
    }
    for (const int step : {24, 8}) {
        while (n >= static_cast<std::size_t>(step)) {
            PutBits(dest, destP, GetBits(source, sourceP, step), step);
            sourceP += step;
            destP += step;
            n -= step;
        }
    }
    PutBits(dest, destP, GetBits(source, sourceP, static_cast<int>(n)),
            static_cast<int>(n));
}

void MoveBits(const std::uint8_t* source, std::size_t sourceP, std::uint8_t* dest,
              std::size_t destP, std::size_t n) {
    const std::uint8_t* sourceByte = source + sourceP / 8;
    const std::uint8_t* destByte = dest + destP / 8;
    // Forwards when the destination lies at or before the source.
    const bool forwards = std::less<const std::uint8_t*>()(destByte, sourceByte) ||
                          (destByte == sourceByte && destP % 8 <= sourceP % 8);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = forwards ? k : n - 1 - k;
        PutBits(dest, destP + i, GetBits(source, sourceP + i, 1), 1);
    }
}

}  // namespace zeb
