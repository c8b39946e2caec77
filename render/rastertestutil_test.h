// Test helpers of the rasterizers: owned pixel and depth buffers described
// by TPixelBufferInfo records, interpolators attached to them, and an
// independent point-in-triangle test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/interpolator.h"
#include "render/pixelbufferinfo.h"

namespace rastertest {

// A top-down (or bottom-up) canvas of |Pixel| values that owns its memory.
template <class Pixel>
struct Canvas {
    std::int32_t width, height;
    std::vector<Pixel> pixels;
    TPixelBufferInfo info;
    Canvas(std::int32_t w, std::int32_t h, Pixel fill = 0, bool topDown = true)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {
        const std::uint32_t bits = sizeof(Pixel) * 8;
        info.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()),
                   static_cast<std::uint32_t>(w * sizeof(Pixel)), w, h, bits, bits,
                   sizeof(Pixel), topDown ? 1 : 0, bits == 32 ? 4 : 0);
    }
    // Pixel (x, y) with y = 0 the top row, whatever the orientation.
    Pixel& At(std::int32_t x, std::int32_t y) {
        const std::int32_t memoryRow = info.topDown ? y : height - 1 - y;
        return pixels[static_cast<std::size_t>(memoryRow) * width + x];
    }
};

// Points |it| at |canvas| with the clip rectangle the canvas's size, sets
// |alpha| and the depth buffer, and selects the fill routine.
template <class Pixel>
void Attach(TDraskFlatInterpolator& it, Canvas<Pixel>& canvas,
            std::int32_t* depth = nullptr, std::int32_t alpha = 256) {
    it.output = canvas.info;
    it.clipLeft = 0;
    it.clipTop = 0;
    it.clipRight = canvas.width;
    it.clipBottom = canvas.height;
    it.depthBuffer = depth;
    it.alpha = alpha;
    it.SelectSpanRoutine();
}

// A depth buffer of |w| x |h| values, all |fill| (0: infinitely far).
inline std::vector<std::int32_t> DepthBuffer(std::int32_t w, std::int32_t h,
                                             std::int32_t fill = 0) {
    return std::vector<std::int32_t>(static_cast<std::size_t>(w) * h, fill);
}

// Signed distance-like edge function of point (px, py) against a -> b.
inline double EdgeFunction(double ax, double ay, double bx, double by, double px,
                           double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Whether (px, py) lies inside triangle t (x0, y0, x1, y1, x2, y2), and how
// far (in pixels) it lies from the nearest edge line.
struct Inside {
    bool inside;
    double distance;
};
inline Inside PointInTriangle(const double* t, double px, double py) {
    double e[3], len[3];
    for (int k = 0; k < 3; ++k) {
        const double* a = t + 2 * k;
        const double* b = t + 2 * ((k + 1) % 3);
        e[k] = EdgeFunction(a[0], a[1], b[0], b[1], px, py);
        len[k] = std::hypot(b[0] - a[0], b[1] - a[1]);
    }
    const bool pos = e[0] >= 0 && e[1] >= 0 && e[2] >= 0;
    const bool neg = e[0] <= 0 && e[1] <= 0 && e[2] <= 0;
    double d = 1e30;
    for (int k = 0; k < 3; ++k) d = std::min(d, std::abs(e[k]) / len[k]);
    return {pos || neg, d};
}

}  // namespace rastertest
