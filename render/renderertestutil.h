// Test helpers of the 3D renderer: a renderer drawing into an owned 32-bit
// output of 640 x 480 with its own depth buffer, as the program sets it up.
#pragma once

#include <cstdint>
#include <vector>

#include "render/drask3drenderer.h"
#include "render/draskconstants.h"

namespace rendertest {

struct Frame {
    static constexpr std::int32_t kWidth = 640, kHeight = 480;
    std::vector<std::uint32_t> pixels =
        std::vector<std::uint32_t>(static_cast<std::size_t>(kWidth) * kHeight);
    TPixelBufferInfo info;
    TDrask3DRenderer r;

    Frame() {
        info.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()), kWidth * 4, kWidth,
                   kHeight, 32, 32, 4, 1, kDraskFormatView32);
        r.SetOutputBitmap(&info);
        r.CreateDepthBuffer();
        r.LockOutput();
    }
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * kWidth + x];
    }
    std::uint32_t CountDrawn() const {
        std::uint32_t n = 0;
        for (std::uint32_t p : pixels) n += p != 0;
        return n;
    }
    // The identity transform without perspective, unit scale, no offset.
    void TransformIdentity() {
        float m[16];
        DraskMatrixIdentity(m);
        const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
        r.TransformVertices(m, one, zero);
    }
};

}  // namespace rendertest
