// Bilinear and nearest rescaling of a 1600 x 1200 picture to 1024 x 768:
// our pixel loop beside pixman's scaling of the same words with the same
// filter, in one run.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <pixman.h>

#include "bench/sidebyside.h"
#include "drawing/pixelops_internal.h"

namespace {

// Both benchmarks build identical source pixels, sum the thread CPU time of the rescaling calls
// alone, and record it under a name that carries the filter. main then looks those names up in
// pairs to print ours / pixman. The recorded strings and the pairs in main must match exactly,
// since a pair with a name that was not recorded is skipped without a message.
constexpr int kSrcWidth = 1600, kSrcHeight = 1200, kWidth = 1024, kHeight = 768;

// A photograph-like source: smooth shading with a little noise.
std::vector<std::uint32_t> Source() {
    // The fixed seed gives both sides, and each repetition, the same words.
    std::mt19937 random(7);
    std::vector<std::uint32_t> words(std::size_t(kSrcWidth) * kSrcHeight);
    for (int y = 0; y < kSrcHeight; ++y) {
        for (int x = 0; x < kSrcWidth; ++x) {
            // One noise value serves all three channels of a pixel. The masks below keep each sum
            // in its byte by wrapping: at x = 1599 red is 254 + n, so n = 15 gives 269, stored as
            // 13.
            const std::uint32_t n = random() & 15u;
            const std::uint32_t r = (x * 255 / kSrcWidth + n) & 255u;
            const std::uint32_t g = (y * 255 / kSrcHeight + n) & 255u;
            const std::uint32_t b = ((x + y) * 127 / kSrcHeight + n) & 255u;
            words[std::size_t(y) * kSrcWidth + x] = (r << 16) | (g << 8) | b;
        }
    }
    return words;
}

// The filter of a benchmark's argument: 0 bilinear, 1 nearest.
const char* const kFilterNames[] = {"bilinear", "nearest"};

void BM_OurResample(benchmark::State& state) {
    const int filter = static_cast<int>(state.range(0));
    const auto src = Source();
    std::vector<std::uint32_t> dst(std::size_t(kWidth) * kHeight);
    // Worked out once, so its cost stays outside the timed loop.
    const auto stepping =
        pixelops::WholeImageStepping(kSrcWidth, kSrcHeight, kWidth, kHeight);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = sidebyside::ThreadClock::now();
        pixelops::Resample(
            {src.data(), kSrcWidth, kSrcHeight}, stepping,
            filter == 0 ? pixelops::eSampling::kBilinear : pixelops::eSampling::kNearest,
            {dst.data(), kWidth, kHeight}, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(dst.data());
        seconds += sidebyside::SecondsSince(start);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    sidebyside::Record(std::string(kFilterNames[filter]) + " 1600x1200>1024x768", state,
                       seconds);
}
BENCHMARK(BM_OurResample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PixmanResample(benchmark::State& state) {
    const int filter = static_cast<int>(state.range(0));
    auto src = Source();
    std::vector<std::uint32_t> dst(std::size_t(kWidth) * kHeight);
    // The image borrows the vector's memory, so src and dst must outlive in and out. The stride is
    // in bytes: 1600 * 4 = 6400.
    pixman_image_t* in = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSrcWidth, kSrcHeight,
                                                  src.data(), kSrcWidth * 4);
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight,
                                                   dst.data(), kWidth * 4);
    pixman_transform_t transform;
    // pixman's transform maps destination to source, hence source over destination: 1600 / 1024 =
    // 1200 / 768 = 1.5625, which 16.16 fixed point holds exactly.
    pixman_transform_init_scale(&transform,
                                pixman_double_to_fixed(double(kSrcWidth) / kWidth),
                                pixman_double_to_fixed(double(kSrcHeight) / kHeight));
    pixman_image_set_transform(in, &transform);
    pixman_image_set_filter(
        in, filter == 0 ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    // A sample beyond the border takes the nearest edge pixel instead of pixman's default,
    // transparent black.
    pixman_image_set_repeat(in, PIXMAN_REPEAT_PAD);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = sidebyside::ThreadClock::now();
        // SRC without a mask overwrites the destination, so no blending is timed.
        pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, out, 0, 0, 0, 0, 0, 0,
                                 kWidth, kHeight);
        benchmark::DoNotOptimize(dst.data());
        seconds += sidebyside::SecondsSince(start);
    }
    pixman_image_unref(in);
    pixman_image_unref(out);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    sidebyside::Record(std::string("pixman ") + kFilterNames[filter], state, seconds);
}
BENCHMARK(BM_PixmanResample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A ratio below 1 means our loop took less time than pixman.
    return sidebyside::RunAndPrintRatios(
        argc, argv,
        {{"bilinear 1600x1200>1024x768", "pixman bilinear"},
         {"nearest 1600x1200>1024x768", "pixman nearest"}});
}
