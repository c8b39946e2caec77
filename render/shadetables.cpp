// Building the texel-by-light tables.
#include "render/shadetables.h"

#include <algorithm>

#include "render/pixelbufferinfo.h"

// Precomputes the lit value of a texel channel under a light in one shared global, each result
// already shifted so that three channels can be ORed together. The 32-bit tables are built once,
// while the 16-bit ones are overwritten in place when a caller asks for another channel layout.
TDraskShadeTables DraskShadeTables;

namespace {

void Build16(TDraskShadeTables& s, const TDraskChannelLayout& layout) {
    for (std::uint32_t t = 0; t < 32; ++t) {
        for (std::uint32_t m = 0; m < 64; ++m) {
            // Channel 20 at light 16 gives (16 x 20) >> 5 = 10, at light 32 stays 20, and at light
            // 48 would be 36 and is held at 31.
            const std::uint32_t v = m < 32 ? (m * t) >> 5 : std::min(31u, (m - 32) + t);
            s.t16r[t * 64 + m] = v << layout.redShift;
            s.t16g[t * 64 + m] = v << layout.greenShift;
            s.t16b[t * 64 + m] = v << layout.blueShift;
        }
    }
    s.redShift = layout.redShift;
    s.greenShift = layout.greenShift;
    s.blueShift = layout.blueShift;
}

}  // namespace

void DraskBuildShadeTables(bool rebuild16, const TDraskChannelLayout& layout) {
    TDraskShadeTables& s = DraskShadeTables;
    if (!s.built) {
        for (std::uint32_t t = 0; t < 32; ++t) {
            for (std::uint32_t l = 0; l < 256; ++l) {
                // Channel 20 at light 128 gives 8 x 20 = 160, its eight-bit size; light 64 halves
                // that to 80, and light 200 would reach 304 and is held at 255.
                const std::uint32_t v =
                    l < 128 ? (l * t) >> 4 : std::min(255u, 2 * (l - 128) + 8 * t);
                s.t32r[t * 256 + l] = v << 16;
                s.t32g[t * 256 + l] = v << 8;
                s.t32b[t * 256 + l] = v;
            }
        }
        Build16(s, layout);
        s.built = true;
        return;
    }
    if (rebuild16 &&
        (s.redShift != layout.redShift || s.greenShift != layout.greenShift ||
         s.blueShift != layout.blueShift)) {
        Build16(s, layout);
    }
}
