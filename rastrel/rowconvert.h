// Pixel-row conversions between the layouts of image files and the library's
// row format: 32-bit pixels whose bytes are, in memory order, blue, green,
// red and a fourth byte (alpha or 0). Byte k of a pixel is its k-th byte in
// memory. The widening conversions run from the end of the row backwards,
// so the source and the destination may be the same buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rastrel/rastrelexport.h"

namespace rowconv {

// |n| bits, most significant first, to one byte 0 or 1 each.
RASTREL_EXPORT void Unpack1(std::size_t n, const std::uint8_t* src, std::uint8_t* dst);
// |n| nibbles, high nibble first, to one byte 0..15 each.
RASTREL_EXPORT void Unpack4(std::size_t n, const std::uint8_t* src, std::uint8_t* dst);
// |n| index bytes through a table of 4-byte entries: entry bytes 0, 1, 2, 0.
RASTREL_EXPORT void Map8Quad(std::size_t n, const std::uint8_t* src, std::uint8_t* dst,
                             const std::uint8_t* table);
// |n| index bytes through a table of 3-byte entries: entry bytes 0, 1, 2, 0.
RASTREL_EXPORT void Map8Triple(std::size_t n, const std::uint8_t* src, std::uint8_t* dst,
                               const std::uint8_t* table);
// |n| grey bytes to g, g, g, 0.
RASTREL_EXPORT void Grey8ToQuad(std::size_t n, const std::uint8_t* src,
                                std::uint8_t* dst);
// |n| little-endian 16-bit 5-5-5 words to 3 bytes (bits 0-4, 5-9, 10-14).
RASTREL_EXPORT void Rgb555ToTriple(std::size_t n, const std::uint8_t* src,
                                   std::uint8_t* dst);
// The same to 4 bytes, the fourth 255 when bit 15 is set, else 0.
RASTREL_EXPORT void Argb1555ToQuad(std::size_t n, const std::uint8_t* src,
                                   std::uint8_t* dst);
// |n| 3-byte pixels to bytes 0, 1, 2, 0.
RASTREL_EXPORT void TripleToQuad(std::size_t n, const std::uint8_t* src,
                                 std::uint8_t* dst);
// |n| 3-byte pixels to bytes 2, 1, 0, 0.
RASTREL_EXPORT void TripleToQuadSwapped(std::size_t n, const std::uint8_t* src,
                                        std::uint8_t* dst);
// |n| 4-byte pixels to bytes 0, 1, 2.
RASTREL_EXPORT void QuadToTriple(std::size_t n, const std::uint8_t* src,
                                 std::uint8_t* dst);
// |n| 4-byte pixels to bytes 2, 1, 0.
RASTREL_EXPORT void QuadToTripleSwapped(std::size_t n, const std::uint8_t* src,
                                        std::uint8_t* dst);
// |n| 4-byte pixels to bytes 3, 2, 1, 0.
RASTREL_EXPORT void QuadReversed(std::size_t n, const std::uint8_t* src,
                                 std::uint8_t* dst);
// |n| 4-byte pixels unchanged (the ranges may overlap).
RASTREL_EXPORT void QuadCopy(std::size_t n, const std::uint8_t* src, std::uint8_t* dst);
// Byte |k| (0..3) of each of |n| 4-byte pixels.
RASTREL_EXPORT void ExtractChannel(std::size_t n, const std::uint8_t* src,
                                   std::uint8_t* dst, unsigned k);

// Box reduction of one row for thumbnails: output pixel i (of |n|) averages
// floor(|step|) source pixels from floor(i x |step|), pulled back so the box
// ends inside the |width|-pixel source row. Every byte is averaged on its own
// (summing whole pixel words would let carries cross channels).
RASTREL_EXPORT void ReduceQuadRow(std::size_t n, const std::uint8_t* src,
                                  std::uint8_t* dst, std::size_t width, double step);
RASTREL_EXPORT void ReduceTripleRow(std::size_t n, const std::uint8_t* src,
                                    std::uint8_t* dst, std::size_t width, double step);

// A 5-bit value widened to 8 bits by repeating its top three bits.
constexpr std::uint8_t Widen5(unsigned v) {
    return static_cast<std::uint8_t>(((v & 31u) << 3) | ((v & 31u) >> 2));
}

}  // namespace rowconv
