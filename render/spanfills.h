// Pixel arithmetic shared by the span fills and the line drawer: the 4 x 4
// ordered dither of 16-bit output and the blends of 32-bit and 16-bit pixels
// that treat two channels per 32-bit operation.
#pragma once

#include <cstdint>

#include "render/pixelbufferinfo.h"

// Offsets added to 11.21 channel values before they are cut to five bits,
// indexed [y & 3][x & 3]. The entry at row 1, column 3 is 0x5200 on purpose.
extern const std::int32_t DraskDitherOffsets[4][4];

// Blends |src| over |old| by |a|/256 (0..255), two byte pairs at once; the
// top byte is blended like a channel.
inline std::uint32_t DraskBlend32(std::uint32_t old, std::uint32_t src, std::uint32_t a) {
    const std::uint32_t o0 = old & 0x00FF00FFu, s0 = src & 0x00FF00FFu;
    const std::uint32_t o1 = (old >> 8) & 0x00FF00FFu, s1 = (src >> 8) & 0x00FF00FFu;
    const std::uint32_t p0 = (o0 + (((s0 - o0) * a) >> 8)) & 0x00FF00FFu;
    const std::uint32_t p1 = (o1 + (((s1 - o1) * a) >> 8)) & 0x00FF00FFu;
    return p0 | (p1 << 8);
}

// Blends the 16-bit pixel |src| over |old| by the five-bit weight |w|
// (0..31): red-and-blue and green in parallel, split by |redBlueMask|.
inline std::uint16_t DraskBlend16(std::uint32_t old, std::uint32_t src, std::uint32_t w,
                                  std::uint32_t redBlueMask) {
    const std::uint32_t m = redBlueMask;
    const std::uint32_t gm = ~m >> 5;
    const std::uint32_t og = (old >> 5) & gm, sg = (src >> 5) & gm;
    const std::uint32_t orb = old & m, srb = src & m;
    const std::uint32_t g = ((((sg - og) * w) >> 5) + og) << 5;
    const std::uint32_t rb = (((srb - orb) * w) >> 5) + orb;
    return static_cast<std::uint16_t>((g & ~m) | (rb & m));
}

// The exact average of two 32-bit pixels.
inline std::uint32_t DraskHalve32(std::uint32_t a, std::uint32_t b) {
    return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu);
}

// The average of two 16-bit pixels through the layout's halving mask.
inline std::uint16_t DraskHalve16(std::uint32_t a, std::uint32_t b,
                                  std::uint32_t halvingMask) {
    const std::uint32_t h = halvingMask >> 1;
    return static_cast<std::uint16_t>(((a >> 1) & h) + ((b >> 1) & h));
}

// 0x00RRGGBB to a 16-bit pixel of |layout| (the top five bits of each).
inline std::uint16_t DraskPack16(std::uint32_t c, const TDraskChannelLayout& layout) {
    return static_cast<std::uint16_t>((((c >> 19) & 31u) << layout.redShift) |
                                      (((c >> 11) & 31u) << layout.greenShift) |
                                      ((c >> 3) & 31u));
}
