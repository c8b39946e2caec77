// Small numeric helpers of the framework.
#pragma once

#include <cmath>
#include <cstdint>

class CMath {
  public:
    // Base-2 logarithm of |x| (-infinity for 0, NaN below 0).
    static double log2_(double x) { return std::log2(x); }
    // |v| as an integer coordinate, towards zero: NaN gives 0 and
    // magnitudes past kCoordLimit give the limit, where the bare conversion
    // would be undefined.
    static constexpr double kCoordLimit = 1073741824.0;  // 2^30
    static long ToCoord_(double v) {
        if (!(v == v)) {
            return 0;
        }
        return static_cast<long>(v < -kCoordLimit  ? -kCoordLimit
                                 : v > kCoordLimit ? kCoordLimit
                                                   : v);
    }
    // The integer square root: the largest r with r * r <= |x|.
    static std::uint64_t isqrt_(std::uint64_t x) {
        std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(x)));
        // The double's rounding can miss by one either way near 2^64.
        while (r > 0 && (r > 0xFFFFFFFFu || r * r > x)) {
            --r;
        }
        while (r < 0xFFFFFFFFu && (r + 1) * (r + 1) <= x) {
            ++r;
        }
        return r;
    }
};
