// Fixed-point formats of the rasterizers.
// Every conversion rounds to the nearest step with ties to even; values out
// of range wrap.
#pragma once

#include <cstdint>

#include "render/draskconstants.h"

namespace drask {

// The named formats of the interpolators and line loops, on the engine's
// add-a-magic-number conversion (draskconstants.h).
inline std::int32_t ToInt(double v) {
    return static_cast<std::int32_t>(
        DraskFixedBits(v, 1.5 * 4503599627370496.0));  // 2^52
}
inline std::int32_t To20_12(double v) {
    return static_cast<std::int32_t>(DraskFixedBits(v, 1.5 * 1099511627776.0));  // 2^40
}
inline std::int32_t To16_16(double v) {
    return DraskToFixed16(v);
}
inline std::int32_t To11_21(double v) {
    return DraskToFixed21(v);
}
inline std::int32_t To5_27(double v) {
    return DraskToFixed27(v);
}

}  // namespace drask
