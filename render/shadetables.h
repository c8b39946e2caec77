// The texel-by-light tables of the lit textured fills and the sphere map:
// one table per channel for 32-bit outputs (a five-bit texel channel by an
// eight-bit light, the result already in its place of 0x00RRGGBB) and one
// per channel for 16-bit outputs (by a six-bit light, placed by the
// channel layout they were built for). A light of 0.5 leaves the texel unchanged,
// lower ones darken to black, higher ones add towards white.
#pragma once

#include <cstdint>

#include "render/pixelbufferinfo.h"

struct TDraskShadeTables {
    // Index t * 256 + L: L < 128 gives (L * t) >> 4, else min(255, 2 (L - 128) + 8 t).
    std::uint32_t t32r[32 * 256], t32g[32 * 256], t32b[32 * 256];
    // Index t * 64 + M: M < 32 gives (M * t) >> 5, else min(31, (M - 32) + t).
    std::uint32_t t16r[32 * 64], t16g[32 * 64], t16b[32 * 64];
    bool built = false;
    // The channel shifts the 16-bit tables were built for.
    std::uint32_t redShift = 0, greenShift = 0, blueShift = 0;
};

extern TDraskShadeTables DraskShadeTables;

// Builds all six tables on the first call, the 16-bit ones for |layout|.
// Later calls rebuild the 16-bit tables only when |rebuild16| is set and
// |layout|'s shifts differ from the recorded ones.
void DraskBuildShadeTables(bool rebuild16,
                           const TDraskChannelLayout& layout = kDraskLayout555);

// The eight-bit light column of an 11.21 light value, clamped to 0..255.
inline std::uint32_t DraskLightColumn(std::uint32_t light) {
    const std::int32_t s = static_cast<std::int32_t>(light);
    const std::int32_t clamped = s < 0 ? 0 : s > 0x1FFFFF ? 0x1FFFFF : s;
    return static_cast<std::uint32_t>(clamped) >> 13;
}

// The six-bit light column of an 11.21 light value plus dither, clamped to 0..63.
inline std::uint32_t DraskLightColumn16(std::uint32_t light, std::uint32_t dither) {
    const std::int32_t s = static_cast<std::int32_t>(light);
    if (s < 0) return 0;
    const std::uint32_t m = (static_cast<std::uint32_t>(s) + dither) >> 15;
    return m > 63 ? 63u : m;
}
