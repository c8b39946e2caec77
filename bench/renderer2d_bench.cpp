// The 2D path renderer beside cairo's image surface on one overlay frame at
// 1280 x 800 in 32-bit pixels: 500 antialiased strokes (the overlay's miter
// joins and butt caps) and 200 filled disks (decagons, as the overlay draws
// them), the same seeded paths for both; and a frame of 300 filled
// axis-aligned rectangles of 4 to 400 pixels a side, at pixel and at
// fractional corners. The side-by-side benchmarks time both renderers in
// every iteration (thread CPU time), which goes first alternating; the
// summary prints ours / cairo of the medians of the repetitions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/sidebyside.h"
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

// 300 rectangles from a fixed seed, their corners on whole pixels or not.
std::vector<Item> MakeRectangles(bool whole) {
    std::mt19937 rng(whole ? 2025 : 2026);
    std::uniform_real_distribution<float> ux(-20, kWidth), uy(-20, kHeight), side(4, 400);
    std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
    std::vector<Item> out;
    for (int i = 0; i < 300; ++i) {
        Item it{{}, colour(rng), true, 0};
        float x = ux(rng), y = uy(rng), w = side(rng), h = side(rng);
        if (whole) {
            x = std::round(x);
            y = std::round(y);
            w = std::round(w);
            h = std::round(h);
        }
        it.path.Move(x, y);
        it.path.Line(x + w, y);
        it.path.Line(x + w, y + h);
        it.path.Line(x, y + h);
        it.path.Close();
        out.push_back(std::move(it));
    }
    return out;
}

const std::vector<Item>& Rectangles(bool whole) {
    static const std::vector<Item> wholeItems = MakeRectangles(true);
    static const std::vector<Item> fractionalItems = MakeRectangles(false);
    return whole ? wholeItems : fractionalItems;
}

// The frame of |state|'s argument: 0 the overlay, 1 rectangles on whole
// pixels, 2 rectangles at fractional corners.
const std::vector<Item>& FrameOf(int kind) {
    return kind == 0 ? Frame() : Rectangles(kind == 1);
}

const char* const kFrameNames[] = {"overlay", "rectangles", "fractional rectangles"};

struct Ours {
    cairopeer::Image image{kWidth, kHeight};
    TDrask2DRenderer r;
    Ours() {
        r.SetOutputBitmap(image.info());
        r.SetLineJoin(kDraskJoinMiter);
        r.SetLineCap(kDraskCapButt);
    }
    void Draw(const std::vector<Item>& items) {
        r.Clear();
        for (const Item& it : items) {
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
    void Draw(const std::vector<Item>& items) {
        cairo_t* cr = image.cr();
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_paint(cr);
        for (const Item& it : items) {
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
        ours.Draw(Frame());
        benchmark::DoNotOptimize(ours.image.pixels().data());
    }
    SetFrames(state);
}
BENCHMARK(BM_Ours32)->Unit(benchmark::kMillisecond);

void BM_CairoImageSurface(benchmark::State& state) {
    Cairo peer;
    for (auto _ : state) {
        peer.Draw(Frame());
        benchmark::DoNotOptimize(peer.image.pixels().data());
    }
    SetFrames(state);
}
BENCHMARK(BM_CairoImageSurface)->Unit(benchmark::kMillisecond);

// Both renderers on the frame |range(0)|, one after the other in every
// iteration.
void BM_SideBySide(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::vector<Item>& items = FrameOf(kind);
    Ours ours;
    Cairo peer;
    double oursSeconds = 0, cairoSeconds = 0;
    bool oursFirst = true;  // which goes first alternates
    for (auto _ : state) {
        const auto drawOurs = [&] {
            const auto t0 = sidebyside::ThreadClock::now();
            ours.Draw(items);
            oursSeconds += sidebyside::SecondsSince(t0);
        };
        const auto drawCairo = [&] {
            const auto t1 = sidebyside::ThreadClock::now();
            peer.Draw(items);
            cairoSeconds += sidebyside::SecondsSince(t1);
        };
        if (oursFirst) {
            drawOurs();
            drawCairo();
        } else {
            drawCairo();
            drawOurs();
        }
        oursFirst = !oursFirst;
        benchmark::DoNotOptimize(ours.image.pixels().data());
        benchmark::DoNotOptimize(peer.image.pixels().data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * oursSeconds / n;
    state.counters["cairo_ms"] = 1000 * cairoSeconds / n;
    state.counters["ours/cairo"] = cairoSeconds > 0 ? oursSeconds / cairoSeconds : 0;
    sidebyside::Record(std::string("ours ") + kFrameNames[kind], state, oursSeconds);
    sidebyside::Record(std::string("cairo ") + kFrameNames[kind], state, cairoSeconds);
}
BENCHMARK(BM_SideBySide)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* name : kFrameNames)
        pairs.emplace_back(std::string("ours ") + name, std::string("cairo ") + name);
    return sidebyside::RunAndPrintRatios(argc, argv, pairs);
}
