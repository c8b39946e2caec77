// The 2D path renderer beside cairo's image surface on one overlay frame at
// 1280 x 800 in 32-bit pixels: 500 antialiased strokes (the overlay's miter
// joins and butt caps) and 200 filled disks (decagons, as the overlay draws
// them), the same seeded paths for both. BM_SideBySide times both renderers
// in every iteration and reports milliseconds per frame and the ratio
// cairo / ours (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "render/cairopeer.h"
#include "render/renderer2d.h"

namespace {

constexpr int kWidth = 1280, kHeight = 800;

struct Item {
    cairopeer::Path path;
    std::uint32_t colour;
    bool disk;
    float halfWidth;
};

// 500 segments of up to 400 pixels with half widths 0.75..3 and 200 disks
// of radius 3..24, from a fixed seed.
const std::vector<Item>& Frame() {
    static const std::vector<Item> items = [] {
        std::mt19937 rng(2024);
        std::uniform_real_distribution<float> ux(0, kWidth), uy(0, kHeight),
            len(-200, 200);
        std::uniform_real_distribution<float> hw(0.75f, 3.0f), radius(3, 24);
        std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
        std::vector<Item> out;
        for (int i = 0; i < 500; ++i) {
            Item it{{}, colour(rng), false, hw(rng)};
            const float x = ux(rng), y = uy(rng);
            it.path.Move(x, y);
            it.path.Line(x + len(rng), y + len(rng));
            out.push_back(std::move(it));
        }
        for (int i = 0; i < 200; ++i) {
            Item it{{}, colour(rng), true, 0};
            const float x = ux(rng), y = uy(rng), r = radius(rng);
            it.path.Move(x, y + r);
            for (int k = 0; k <= 10; ++k) {
                const float a = 0.6283185308f * k;
                it.path.Line(x + r * std::sin(a), y + r * std::cos(a));
            }
            it.path.Close();
            out.push_back(std::move(it));
        }
        return out;
    }();
    return items;
}

struct Ours {
    cairopeer::Image image{kWidth, kHeight};
    TDrask2DRenderer r;
    Ours() {
        r.SetOutputBitmap(image.info());
        r.SetLineJoin(kDraskJoinMiter);
        r.SetLineCap(kDraskCapButt);
    }
    void Draw() {
        r.Clear();
        for (const Item& it : Frame()) {
            if (it.disk) {
                r.SetFillColorPacked(it.colour);
                r.FillPath(it.path.count(), it.path.xy.data(), it.path.flags.data());
            } else {
                r.SetStrokeColorPacked(it.colour);
                r.SetHalfLineWidth(it.halfWidth);
                r.StrokePath(it.path.count(), it.path.xy.data(), it.path.flags.data());
            }
        }
    }
};

struct Cairo {
    cairopeer::Image image{kWidth, kHeight};
    Cairo() { cairo_set_antialias(image.cr(), CAIRO_ANTIALIAS_DEFAULT); }
    void Draw() {
        cairo_t* cr = image.cr();
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_paint(cr);
        for (const Item& it : Frame()) {
            if (it.disk) {
                cairopeer::Fill(image, it.path, 0, it.colour);
            } else {
                cairopeer::Stroke(image, it.path, it.halfWidth, kDraskJoinMiter,
                                  kDraskCapButt, it.colour);
            }
        }
        image.Flush();
    }
};

void SetFrames(benchmark::State& state) {
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Ours32(benchmark::State& state) {
    Ours ours;
    for (auto _ : state) {
        ours.Draw();
        benchmark::DoNotOptimize(ours.image.pixels().data());
    }
    SetFrames(state);
}
BENCHMARK(BM_Ours32)->Unit(benchmark::kMillisecond);

void BM_CairoImageSurface(benchmark::State& state) {
    Cairo peer;
    for (auto _ : state) {
        peer.Draw();
        benchmark::DoNotOptimize(peer.image.pixels().data());
    }
    SetFrames(state);
}
BENCHMARK(BM_CairoImageSurface)->Unit(benchmark::kMillisecond);

void BM_SideBySide(benchmark::State& state) {
    Ours ours;
    Cairo peer;
    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0, cairoSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours.Draw();
        const auto t1 = Clock::now();
        peer.Draw();
        const auto t2 = Clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        cairoSeconds += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(ours.image.pixels().data());
        benchmark::DoNotOptimize(peer.image.pixels().data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * oursSeconds / n;
    state.counters["cairo_ms"] = 1000 * cairoSeconds / n;
    state.counters["cairo/ours"] = oursSeconds > 0 ? cairoSeconds / oursSeconds : 0;
}
BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond);

}  // namespace
