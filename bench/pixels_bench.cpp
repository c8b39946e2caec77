// Speed of the pixel loops behind TPixels: rescaling by 16.16 stepping with
// nearest and bilinear sampling, and power-of-two reduction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "drawing/pixelops_internal.h"

namespace {

// Times pixelops::Resample and pixelops::Reduce on random words from a fixed seed, with the
// buffers made before the timed loop so that only the pixel work is measured.
std::vector<std::uint32_t> Noise(std::size_t n) {
    std::mt19937 random(1);
    std::vector<std::uint32_t> words(n);
    for (auto& w : words) w = static_cast<std::uint32_t>(random());
    return words;
}

void BM_Rescale(benchmark::State& state, pixelops::eSampling sampling) {
    const int sw = 1600, sh = 1200, w = 1024, h = 768;
    const auto src = Noise(std::size_t(sw) * sh);
    std::vector<std::uint32_t> dst(std::size_t(w) * h);
    // Both axes shrink by the same step, 1600 / 1024 = 1200 / 768 = 1.5625, which 16.16 holds
    // exactly as 102400.
    const auto stepping = pixelops::WholeImageStepping(sw, sh, w, h);
    for (auto _ : state) {
        pixelops::Resample({src.data(), sw, sh}, stepping, sampling, {dst.data(), w, h},
                           0, 0, w, h);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK_CAPTURE(BM_Rescale, Nearest, pixelops::eSampling::kNearest);
BENCHMARK_CAPTURE(BM_Rescale, Bilinear, pixelops::eSampling::kBilinear);

void BM_ReduceByFour(benchmark::State& state) {
    const int sw = 1600, sh = 1200;
    const auto src = Noise(std::size_t(sw) * sh);
    std::vector<std::uint32_t> dst(std::size_t(sw / 4) * (sh / 4));
    for (auto _ : state) {
        // The -2 is a power of two, a quarter of each side, so it has to agree with the 400 x 300
        // target.
        pixelops::Reduce({src.data(), sw, sh}, -2, {dst.data(), sw / 4, sh / 4});
        benchmark::DoNotOptimize(dst.data());
    }
    // Counts source pixels, whereas BM_Rescale counts target pixels, so the two rates do not
    // compare directly.
    state.SetItemsProcessed(state.iterations() * sw * sh);
}
BENCHMARK(BM_ReduceByFour);

}  // namespace
