// The framework's blend family and shadows on 1024 x 768 images beside
// pixman compositing the same operations on the same pixels, in one run.
// Each benchmark times both sides per iteration (thread CPU time) and the
// summary prints ours / peer of the medians of the repetitions.
//
// The pairs: colour fill with opacity = OVER of a solid; image with
// opacity = OVER of an opaque (x8r8g8b8) source through a solid mask;
// scaled alpha = OVER of an a8r8g8b8 source through a solid mask; tinted
// scaled alpha = the same with a per-channel solid mask (component alpha);
// tiled = OVER of a repeating 64 x 64 source; compressed shadow = OVER of
// solid black through an a8 mask. MakeShadow's peers do the same work on
// the same pixels: their alpha padded by 2s, the box of 2s + 1 summed twice each way
// (the tent) and scaled to alpha; OpenCV (one thread) sums in 32 bits with
// two unnormalised box filters and scales with a rounding conversion; the
// direct C implementation sums each box from the values themselves and
// scales as ours does (the same bytes, which the benchmark checks). The same
// tent as two normalised 8-bit box blurs, which round between the passes,
// is shown beside them.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef MODEVA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "bench/sidebyside.h"
#include "platform/talmo/image.h"

namespace {

constexpr long kWidth = 1024, kHeight = 768;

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

// Times |ours| and |peer| once each per iteration, recorded as "<name> vs
// <peerName>" and "<name> <peerName>".
template <class OursFn, class PeerFn>
void Compare(benchmark::State& state, const std::string& name, OursFn&& ours,
             const char* peerName, PeerFn&& peer) {
    double oursSec = 0.0, peerSec = 0.0;
    for (auto _ : state) {
        const auto t0 = sidebyside::ThreadClock::now();
        ours();
        oursSec += sidebyside::SecondsSince(t0);
        const auto t1 = sidebyside::ThreadClock::now();
        peer();
        peerSec += sidebyside::SecondsSince(t1);
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = 1e3 * oursSec / n;
    state.counters["peer_ms"] = 1e3 * peerSec / n;
    state.counters["ours/peer"] = oursSec / peerSec;
    sidebyside::Record(name + " vs " + peerName, state, oursSec);
    sidebyside::Record(name + " " + peerName, state, peerSec);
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
        state, "BlendColour", [&] { ours.image->BlendIVs(200, CImVector(0xFF408020u)); },
        "pixman",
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
        state, "BlendOpacity", [&] { ours.image->BlendIVs(128, *source.image); },
        "pixman",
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
        state, "BlendScaledAlpha",
        [&] { ours.image->BlendScaledAlphaIVs(192, *source.image); }, "pixman",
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
        state, "BlendFullAlpha", [&] { ours.image->BlendIVs(*source.image); }, "pixman",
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
        state, "BlendTintedScaledAlpha",
        [&] { ours.image->BlendTintedScaledAlphaIVs(256, *source.image, 0xFFFF8040u); },
        "pixman",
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
        state, "BlendTiled",
        [&] { ours.image->BlendTiledIVs(256, *tile.image, nullptr, 1); }, "pixman",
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
        state, "ApplyShadow", [&] { ours.image->ApplyCompressedShadowIVs(256, *shadow); },
        "pixman",
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, black, mask, theirs.pix, 0, 0, 0, 0,
                                     0, 0, kWidth, kHeight);
        });
    pixman_image_unref(black);
    pixman_image_unref(mask);
    shadow->Release(0, 0);
}

// The mask of the MakeShadow comparisons: an image of seeded random pixels.
struct sShadowMask {
    explicit sShadowMask(CSpoolSys& sys)
        : pair(sys, kWidth, kHeight, 3, PIXMAN_a8r8g8b8) {}
    sPair pair;
};

// The tent's box sums of the alpha of |mask|'s pixels padded by 2s, straight from the
// values (each sum from its 2s + 1 values), twice across and twice down in
// 64 bits, scaled as MakeShadow scales, into |out| (w x h bytes).
void DirectShadow(const std::uint32_t* mask, long s, long density,
                  std::vector<std::uint64_t>& a, std::vector<std::uint64_t>& b,
                  std::vector<std::uint8_t>& out) {
    const long w = kWidth + 4 * s, h = kHeight + 4 * s;
    a.assign(std::size_t(w) * h, 0);
    b.assign(std::size_t(w) * h, 0);
    for (long y = 0; y < kHeight; ++y) {
        for (long x = 0; x < kWidth; ++x)
            a[std::size_t(y + 2 * s) * w + x + 2 * s] =
                mask[std::size_t(y) * kWidth + x] >> 24;
    }
    const auto across = [&](const std::vector<std::uint64_t>& in,
                            std::vector<std::uint64_t>& to) {
        for (long y = 0; y < h; ++y) {
            const std::uint64_t* row = &in[std::size_t(y) * w];
            std::uint64_t* o = &to[std::size_t(y) * w];
            for (long x = 0; x < w; ++x) {
                std::uint64_t sum = 0;
                for (long d = std::max(0L, x - s); d <= std::min(w - 1, x + s); ++d)
                    sum += row[d];
                o[x] = sum;
            }
        }
    };
    const auto down = [&](const std::vector<std::uint64_t>& in,
                          std::vector<std::uint64_t>& to) {
        for (long y = 0; y < h; ++y) {
            std::uint64_t* o = &to[std::size_t(y) * w];
            std::fill(o, o + w, 0);
            for (long d = std::max(0L, y - s); d <= std::min(h - 1, y + s); ++d) {
                const std::uint64_t* row = &in[std::size_t(d) * w];
                for (long x = 0; x < w; ++x) o[x] += row[x];
            }
        }
    };
    across(a, b);
    across(b, a);
    down(a, b);
    down(b, a);
    const std::uint64_t n =
        std::uint64_t(2 * s + 1) * (2 * s + 1) * (2 * s + 1) * (2 * s + 1);
    out.resize(std::size_t(w) * h);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint64_t v = (a[i] * std::uint64_t(density) + 128 * n) / (256 * n);
        out[i] = std::uint8_t(std::min<std::uint64_t>(255, v));
    }
}

// The shadow's bytes, row by row, without the stored row's slack.
std::vector<std::uint8_t> ShadowBytes(CImage& shadow, long w, long h) {
    shadow.Hold();
    std::vector<std::uint8_t> bytes(std::size_t(w) * h);
    const auto* base = reinterpret_cast<const std::uint8_t*>(shadow.Pixels());
    for (long y = 0; y < h; ++y)
        std::copy_n(base + std::size_t(y) * shadow.RowBytes(), w,
                    &bytes[std::size_t(y) * w]);
    shadow.Release(0, 0);
    return bytes;
}

std::string ShadowName(long spread) {
    return "MakeShadow " + std::to_string(spread);
}

std::unique_ptr<CImage> OurShadow(CSpoolSys& sys, sShadowMask& mask, long spread) {
    CShadowData data;
    data.spread = spread;
    return std::unique_ptr<CImage>(
        mask.pair.image->MakeShadow(CImCreation(&sys, 0, 0), CImParms(), data));
}

// Times MakeShadow of |mask| at the state's spread beside |peer|.
template <class PeerFn>
void CompareShadow(benchmark::State& state, CSpoolSys& sys, sShadowMask& mask,
                   const char* peerName, PeerFn&& peer) {
    const long spread = state.range(0);
    Compare(
        state, ShadowName(spread),
        [&] {
            std::unique_ptr<CImage> shadow = OurShadow(sys, mask, spread);
            benchmark::DoNotOptimize(shadow.get());
        },
        peerName, peer);
}

constexpr long kShadowDensity = 256;  // the default density 1.0

// MakeShadow beside the direct C implementation of the same sums.
void MakeShadowDirect(benchmark::State& state) {
    const long spread = state.range(0);
    CSpoolSys sys;
    sShadowMask mask(sys);
    std::vector<std::uint64_t> a, b;
    std::vector<std::uint8_t> direct;
    const long w = kWidth + 4 * spread, h = kHeight + 4 * spread;
    {
        // The same bytes on both sides, or the comparison is void.
        std::unique_ptr<CImage> shadow = OurShadow(sys, mask, spread);
        DirectShadow(mask.pair.image->Pixels(), spread, kShadowDensity, a, b, direct);
        if (ShadowBytes(*shadow, w, h) != direct) {
            std::fprintf(stderr,
                         "imageblend_bench: MakeShadow differs from the direct sums\n");
            std::abort();
        }
    }
    CompareShadow(state, sys, mask, "direct C", [&] {
        DirectShadow(mask.pair.image->Pixels(), spread, kShadowDensity, a, b, direct);
    });
}

#ifdef MODEVA_BENCH_OPENCV
// MakeShadow beside OpenCV on one thread: the mask padded, two unnormalised
// box filters summing in 32 bits, a conversion to bytes scaling by D / 256 N
// (rounding to nearest; the largest difference from ours is counted).
void MakeShadowOpenCV(benchmark::State& state) {
    const long spread = state.range(0);
    cv::setNumThreads(1);
    CSpoolSys sys;
    sShadowMask mask(sys);
    const cv::Mat src(int(kHeight), int(kWidth), CV_8UC4, mask.pair.image->Pixels());
    const int p = int(2 * spread), k = int(2 * spread + 1);
    const double n = double(k) * k * k * k;
    cv::Mat alpha, padded, once, twice, out;
    const auto peer = [&] {
        cv::extractChannel(src, alpha, 3);
        cv::copyMakeBorder(alpha, padded, p, p, p, p, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::boxFilter(padded, once, CV_32S, cv::Size(k, k), cv::Point(-1, -1), false,
                      cv::BORDER_CONSTANT);
        cv::boxFilter(once, twice, CV_32S, cv::Size(k, k), cv::Point(-1, -1), false,
                      cv::BORDER_CONSTANT);
        twice.convertTo(out, CV_8U, double(kShadowDensity) / (256.0 * n));
    };
    peer();
    {
        std::unique_ptr<CImage> shadow = OurShadow(sys, mask, spread);
        const long w = kWidth + 4 * spread, h = kHeight + 4 * spread;
        const std::vector<std::uint8_t> ours = ShadowBytes(*shadow, w, h);
        int most = 0;
        for (long y = 0; y < h; ++y) {
            for (long x = 0; x < w; ++x)
                most =
                    std::max(most, std::abs(int(ours[std::size_t(y) * w + x]) -
                                            int(out.at<std::uint8_t>(int(y), int(x)))));
        }
        state.counters["most_difference"] = most;
    }
    CompareShadow(state, sys, mask, "opencv", peer);
}

// The same tent as two normalised 8-bit box blurs (rounded between the
// passes, so less work than the exact sums), one thread.
void MakeShadowOpenCVBlur(benchmark::State& state) {
    const long spread = state.range(0);
    cv::setNumThreads(1);
    CSpoolSys sys;
    sShadowMask mask(sys);
    const cv::Mat src(int(kHeight), int(kWidth), CV_8UC4, mask.pair.image->Pixels());
    const int p = int(2 * spread), k = int(2 * spread + 1);
    cv::Mat alpha, padded, once, twice;
    CompareShadow(state, sys, mask, "opencv 8-bit blurs", [&] {
        cv::extractChannel(src, alpha, 3);
        cv::copyMakeBorder(alpha, padded, p, p, p, p, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::blur(padded, once, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_CONSTANT);
        cv::blur(once, twice, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    });
}
#endif

BENCHMARK(BlendColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BlendOpacity)->Unit(benchmark::kMillisecond);
BENCHMARK(BlendScaledAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BlendFullAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BlendTintedScaledAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BlendTiled)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyShadow)->Unit(benchmark::kMillisecond);
BENCHMARK(MakeShadowDirect)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
#ifdef MODEVA_BENCH_OPENCV
BENCHMARK(MakeShadowOpenCV)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(MakeShadowOpenCVBlur)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* name :
         {"BlendColour", "BlendOpacity", "BlendScaledAlpha", "BlendFullAlpha",
          "BlendTintedScaledAlpha", "BlendTiled", "ApplyShadow"})
        pairs.emplace_back(std::string(name) + " vs pixman",
                           std::string(name) + " pixman");
    for (const long spread : {2L, 4L}) {
        for (const char* peer : {"direct C", "opencv", "opencv 8-bit blurs"})
            pairs.emplace_back(ShadowName(spread) + " vs " + peer,
                               ShadowName(spread) + " " + peer);
    }
    return sidebyside::RunAndPrintRatios(argc, argv, pairs);
}
