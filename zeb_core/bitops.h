// Bit fields over byte arrays, in the bit order every format of the mesh
// library inherits: bit p of an array is bit (p mod 8) of byte p / 8, bit 0
// being the least significant bit of a byte. A value of n bits written at p
// puts its bit 0 at p, its bit 1 at p + 1, and so on:
//
//     PutBits(bytes, 3, 0b101, 3)       byte 0:  0 0 1 0 1 0 0 0  = 0x28
//                                       bit:     7 6 5 4 3 2 1 0
//
// so a 32-bit value written at a byte boundary is stored little-endian, and a
// value that starts inside a byte fills that byte from its free high bits up.
// The routines touch only the bytes that hold the field's bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb {

// Writes the |n| (0 to 32) low bits of |value| at bit |p|; the other bits of
// the touched bytes keep their values.
void PutBits(std::uint8_t* bytes, std::size_t p, std::uint32_t value, int n);
// Returns the |n| (0 to 32) bits at bit |p|; n = 0 gives 0.
std::uint32_t GetBits(const std::uint8_t* bytes, std::size_t p, int n);

// Fixed widths; the 5- and 4-bit writers expect a value that fits.
inline void PutBits32(std::uint8_t* b, std::size_t p, std::uint32_t v) {
    PutBits(b, p, v, 32);
}
inline void PutBits16(std::uint8_t* b, std::size_t p, std::uint32_t v) {
    PutBits(b, p, v, 16);
}
inline void PutBits8(std::uint8_t* b, std::size_t p, std::uint32_t v) {
    PutBits(b, p, v, 8);
}
inline void PutBits5(std::uint8_t* b, std::size_t p, std::uint32_t v) {
    PutBits(b, p, v, 5);
}
inline void PutBits4(std::uint8_t* b, std::size_t p, std::uint32_t v) {
    PutBits(b, p, v, 4);
}
inline std::uint32_t GetBits32(const std::uint8_t* b, std::size_t p) {
    return GetBits(b, p, 32);
}
inline std::uint32_t GetBits16(const std::uint8_t* b, std::size_t p) {
    return GetBits(b, p, 16);
}
inline std::uint32_t GetBits8(const std::uint8_t* b, std::size_t p) {
    return GetBits(b, p, 8);
}
inline std::uint32_t GetBits5(const std::uint8_t* b, std::size_t p) {
    return GetBits(b, p, 5);
}
inline std::uint32_t GetBits4(const std::uint8_t* b, std::size_t p) {
    return GetBits(b, p, 4);
}

// Copies |n| bits from |source| at |sourceP| to |dest| at |destP|; the ranges
// must not overlap; the destination's other bits keep their values.
void CopyBits(const std::uint8_t* source, std::size_t sourceP, std::uint8_t* dest,
              std::size_t destP, std::size_t n);

// As CopyBits, but the ranges may overlap (one bit at a time).
void MoveBits(const std::uint8_t* source, std::size_t sourceP, std::uint8_t* dest,
              std::size_t destP, std::size_t n);

}  // namespace zeb
