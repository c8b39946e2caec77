// The framework's blend family and shadows on 1024 x 768 images beside
// pixman compositing the same operations on the same pixels, in one run.
// Each benchmark times both sides per iteration and reports their
// milliseconds and the ratio pixman / ours (above 1: ours is faster).
//
// The pairs: colour fill with opacity = OVER of a solid; image with
// opacity = OVER of an opaque (x8r8g8b8) source through a solid mask;
// scaled alpha = OVER of an a8r8g8b8 source through a solid mask; tinted
// scaled alpha = the same with a per-channel solid mask (component alpha);
// tiled = OVER of a repeating 64 x 64 source; compressed shadow = OVER of
// solid black through an a8 mask; MakeShadow = an a8 mask blurred by
// pixman's separable convolution (a linear (tent) sample kernel about as
// wide).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/talmo/image.h"

namespace {

constexpr long kWidth = 1024, kHeight = 768;

using Clock = std::chrono::steady_clock;

// A held image of seeded random pixels, with a pixman image over the same
// memory.
struct sPair {
    sPair(CSpoolSys& sys, long w, long h, unsigned seed, pixman_format_code_t format)
        : image(std::make_unique<CImage>(CImCreation(&sys, w, h), CImParms())) {
        image->Hold();
        std::mt19937 random(seed);
        for (long i = 0; i < w * h; ++i) {
            image->Pixels()[i] = std::uint32_t(random());
        }
        pix = pixman_image_create_bits(format, int(w), int(h), image->Pixels(),
                                       int(image->RowBytes()));
    }
    ~sPair() {
        pixman_image_unref(pix);
        image->Release(0, 0);
    }
    std::unique_ptr<CImage> image;
    pixman_image_t* pix;
};

template <class OursFn, class PixmanFn>
void Compare(benchmark::State& state, OursFn&& ours, PixmanFn&& pixman) {
    double oursSec = 0.0, pixmanSec = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        pixman();
        const auto t2 = Clock::now();
        oursSec += std::chrono::duration<double>(t1 - t0).count();
        pixmanSec += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = 1e3 * oursSec / n;
    state.counters["pixman_ms"] = 1e3 * pixmanSec / n;
    state.counters["pixman/ours"] = pixmanSec / oursSec;
}

pixman_image_t* Solid(std::uint16_t a, std::uint16_t r, std::uint16_t g,
                      std::uint16_t b) {
    const pixman_color_t c{r, g, b, a};
    return pixman_image_create_solid_fill(&c);
}

void BlendColour(benchmark::State& state) {
    CSpoolSys sys;
    sPair ours(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair theirs(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    pixman_image_t* solid = Solid(0xC8C8, 0x4040, 0x8080, 0x2020);
    Compare(
        state, [&] { ours.image->BlendIVs(200, CImVector(0xFF408020u)); },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, theirs.pix, 0, 0, 0,
                                     0, 0, 0, kWidth, kHeight);
        });
    pixman_image_unref(solid);
}

void BlendOpacity(benchmark::State& state) {
    CSpoolSys sys;
    sPair ours(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair theirs(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair source(sys, kWidth, kHeight, 2, PIXMAN_x8r8g8b8);
    pixman_image_t* mask = Solid(0x8080, 0, 0, 0);
    Compare(
        state, [&] { ours.image->BlendIVs(128, *source.image); },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, source.pix, mask, theirs.pix, 0, 0,
                                     0, 0, 0, 0, kWidth, kHeight);
        });
    pixman_image_unref(mask);
}

void BlendScaledAlpha(benchmark::State& state) {
    CSpoolSys sys;
    sPair ours(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair theirs(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair source(sys, kWidth, kHeight, 2, PIXMAN_a8r8g8b8);
    pixman_image_t* mask = Solid(0xC0C0, 0, 0, 0);
    Compare(
        state, [&] { ours.image->BlendScaledAlphaIVs(192, *source.image); },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, source.pix, mask, theirs.pix, 0, 0,
                                     0, 0, 0, 0, kWidth, kHeight);
        });
    pixman_image_unref(mask);
}

void BlendFullAlpha(benchmark::State& state) {
    CSpoolSys sys;
    sPair ours(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair theirs(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair source(sys, kWidth, kHeight, 2, PIXMAN_a8r8g8b8);
    Compare(
        state, [&] { ours.image->BlendIVs(*source.image); },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, source.pix, nullptr, theirs.pix, 0,
                                     0, 0, 0, 0, 0, kWidth, kHeight);
        });
}

void BlendTintedScaledAlpha(benchmark::State& state) {
    CSpoolSys sys;
    sPair ours(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair theirs(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair source(sys, kWidth, kHeight, 2, PIXMAN_a8r8g8b8);
    pixman_image_t* mask = Solid(0xFFFF, 0xFFFF, 0x8080, 0x4040);
    pixman_image_set_component_alpha(mask, 1);
    Compare(
        state,
        [&] { ours.image->BlendTintedScaledAlphaIVs(256, *source.image, 0xFFFF8040u); },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, source.pix, mask, theirs.pix, 0, 0,
                                     0, 0, 0, 0, kWidth, kHeight);
        });
    pixman_image_unref(mask);
}

void BlendTiled(benchmark::State& state) {
    CSpoolSys sys;
    sPair ours(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair theirs(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair tile(sys, 64, 64, 2, PIXMAN_a8r8g8b8);
    pixman_image_set_repeat(tile.pix, PIXMAN_REPEAT_NORMAL);
    Compare(
        state, [&] { ours.image->BlendTiledIVs(256, *tile.image, nullptr, 1); },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, tile.pix, nullptr, theirs.pix, 0, 0,
                                     0, 0, 0, 0, kWidth, kHeight);
        });
}

// A compressed shadow of a rectangle nearly the image's size, and the same
// alpha values as a pixman a8 mask.
void ApplyShadow(benchmark::State& state) {
    CSpoolSys sys;
    sPair ours(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    sPair theirs(sys, kWidth, kHeight, 1, PIXMAN_a8r8g8b8);
    CImage shape(CImCreation(&sys, kWidth - 64, kHeight - 64), CImParms());
    shape.SetIVs(0xFF000000u);
    CShadowData data;
    data.offset = C2iVector(0, 0);
    std::unique_ptr<CImage> shadow(
        shape.MakeShadow(CImCreation(&sys, 0, 0), CImParms(), data));
    shadow->Hold();
    pixman_image_t* mask = pixman_image_create_bits(
        PIXMAN_a8, int(4 * shadow->Width()), int(shadow->Height()), shadow->Pixels(),
        int(shadow->RowBytes()));
    pixman_image_t* black = Solid(0xFFFF, 0, 0, 0);
    Compare(
        state, [&] { ours.image->ApplyCompressedShadowIVs(256, *shadow); },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, black, mask, theirs.pix, 0, 0, 0, 0,
                                     0, 0, kWidth, kHeight);
        });
    pixman_image_unref(black);
    pixman_image_unref(mask);
    shadow->Release(0, 0);
}

// MakeShadow of a full-size mask at spread |range(0)| beside pixman's
// separable convolution of the same mask with a tent about 4s + 2 wide.
void MakeShadow(benchmark::State& state) {
    const long spread = state.range(0);
    CSpoolSys sys;
    sPair mask(sys, kWidth, kHeight, 3, PIXMAN_a8r8g8b8);
    const long pad = 4 * spread;
    std::vector<std::uint8_t> a8(std::size_t(kWidth) * kHeight);
    for (long i = 0; i < kWidth * kHeight; ++i) {
        a8[std::size_t(i)] = std::uint8_t(mask.image->Pixels()[i] >> 24);
    }
    pixman_image_t* src = pixman_image_create_bits(
        PIXMAN_a8, int(kWidth), int(kHeight), reinterpret_cast<std::uint32_t*>(a8.data()),
        int(kWidth));
    int nParams = 0;
    const pixman_fixed_t scale = pixman_int_to_fixed(int(2 * spread + 1));
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &nParams, scale, scale, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
        PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_LINEAR, 0, 0);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, nParams);
    free(params);
    const long ow = (kWidth + pad + 3) & ~3L;
    std::vector<std::uint8_t> out(std::size_t(ow) * std::size_t(kHeight + pad));
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8, int(ow), int(kHeight + pad),
                                 reinterpret_cast<std::uint32_t*>(out.data()), int(ow));
    CShadowData data;
    data.spread = spread;
    Compare(
        state,
        [&] {
            std::unique_ptr<CImage> shadow(
                mask.image->MakeShadow(CImCreation(&sys, 0, 0), CImParms(), data));
            benchmark::DoNotOptimize(shadow.get());
        },
        [&] {
            pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, int(-2 * spread),
                                     int(-2 * spread), 0, 0, 0, 0, int(kWidth + pad),
                                     int(kHeight + pad));
        });
    pixman_image_unref(dst);
    pixman_image_unref(src);
}

BENCHMARK(BlendColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BlendOpacity)->Unit(benchmark::kMillisecond);
BENCHMARK(BlendScaledAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BlendFullAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BlendTintedScaledAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BlendTiled)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyShadow)->Unit(benchmark::kMillisecond);
BENCHMARK(MakeShadow)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
