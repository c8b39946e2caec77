// Speed of the main polygon fills in megapixels per second: 32-bit Gouraud
// colour with the depth test, and the perspective-correct unlit texture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/interpolator.h"
#include "render/pixelbufferinfo.h"
#include "render/textureinterpolator.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

// A 32-bit output with a depth buffer, both owned.
struct Target {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kWidth * kHeight);
    std::vector<std::int32_t> depth = std::vector<std::int32_t>(kWidth * kHeight);
    TPixelBufferInfo info;
    Target() {
        info.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()), kWidth * 4, kWidth,
                   kHeight, 32, 32, 4, 1, 4);
    }
    void Attach(TDraskFlatInterpolator& it) {
        it.output = info;
        it.clipRight = kWidth;
        it.clipBottom = kHeight;
        it.depthBuffer = depth.data();
        it.SelectSpanRoutine();
    }
};

// A quad covering the whole output, receding from the left to the right.
const float kPositions[] = {0,      0,       1.0f,  kWidth, 0,       0.25f,
                            kWidth, kHeight, 0.25f, 0,      kHeight, 1.0f};
const std::uint32_t kIndices[] = {0, 1, 2, 3};

void SetPixels(benchmark::State& state) {
    state.counters["MPix/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
        benchmark::Counter::kIsRate);
}

void BM_GouraudDepthTested32(benchmark::State& state) {
    Target target;
    TDraskGouraudInterpolator it;
    target.Attach(it);
    const float colours[] = {0.1f, 0.2f, 0.9f, 0.9f, 0.1f, 0.3f,
                             0.5f, 0.9f, 0.1f, 0.2f, 0.6f, 0.6f};
    for (auto _ : state) {
        // Every frame draws in front of the last one, as the renderer's
        // per-frame depth bias does.
        it.depthBias += 1 << 20;
        it.DrawShadedFan(kPositions, colours, kIndices, 4);
        benchmark::DoNotOptimize(target.pixels.data());
    }
    SetPixels(state);
}
BENCHMARK(BM_GouraudDepthTested32);

void BM_PerspectiveTextured32(benchmark::State& state) {
    Target target;
    std::vector<std::uint32_t> texels(256 * 256);
    for (std::size_t k = 0; k < texels.size(); ++k) {
        texels[k] = static_cast<std::uint32_t>(k * 2654435761u) & 0xFFFFFF;
    }
    TPixelBufferInfo texture;
    texture.Setup(reinterpret_cast<std::uint8_t*>(texels.data()), 256 * 4, 256, 256, 32,
                  32, 4, 1, 4);
    TDraskTextureInterpolator it;
    it.SetInterpolatorTexture(&texture);
    target.Attach(it);
    const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (auto _ : state) {
        it.depthBias += 1 << 20;
        it.DrawTexturedFan(kPositions, uv, kIndices, nullptr, 4);
        benchmark::DoNotOptimize(target.pixels.data());
    }
    SetPixels(state);
}
BENCHMARK(BM_PerspectiveTextured32);

}  // namespace
