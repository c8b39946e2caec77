// RenderScene3D as the 3D view redraws on every drag slice: a scene of 50
// textured boxes (a 10 x 5 grid, every face with a 256 x 256 display
// texture of its own, or all faces sharing one) seen from above and in
// front at 1024 x 768, cleared, rendered and left in the output, in ms per
// frame, beside OSMesa's llvmpipe (one rasterizer thread) drawing the same
// 300 faces with the same textures through the same projection
// (bench/scenepeer.h). Both are
// timed by the process's CPU time, the median of interleaved repetitions;
// pin the run to one core (taskset -c N) so that both sides have one.
// The view's drag slice is 150 ms; the printed note gives the share of it
// one frame takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/scenepeer.h"
#include "bench/sidebyside.h"
#include "drawing/handlers/drask3ddrawhandler.h"
#include "drawing/pixels.h"
#include "drawing/scenedraw/renderscene3d.h"
#include "model/primitives/boxprimitives.h"
#include "model/stateobject.h"
#include "render/drask3drenderer.h"
#include "render/draskconstants.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldscene.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr double kSliceMs = 150;

std::unique_ptr<TPixels> Texture(std::uint32_t seed) {
    auto t = std::make_unique<TPixels>(256, 256);
    const TPixelsLock lock = TPixelsLock::LockForWriting(t.get());
    for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x) {
            const bool check = ((x >> 4) ^ (y >> 4)) & 1;
            lock.Words()[y * 256 + x] =
                0xFF000000u | (check ? 0xE0C080u : 0x406080u + ((x ^ y ^ seed) & 0x3F));
        }
    }
    return t;
}

struct sScene {
    TWorldScene scene;
    TWorldCamera camera;
    // Every face its own copy of the texture, or one shared by all.
    TDrask3DDrawHandler ownStore;
    scenepeer::SharedTextureStore sharedStore;
    TDrask3DDrawHandler& store;
    std::vector<TPrimitive*> boxes;
    explicit sScene(bool shared) : store(shared ? sharedStore : ownStore) {
        for (int i = 0; i < 50; ++i) {
            auto box = std::make_unique<TCubePrimitive>(
                TRefString(("Box" + std::to_string(i)).c_str()));
            TStateObject& state = *box->GetStateObject();
            const double values[] = {
                0, 0, 0.3 * i, 3.0 * (i % 10) - 13.5, 4.0 * (i / 10) - 8,
                0, 2, 2.5,     1 + 0.1 * (i % 7)};
            for (std::uint32_t k = 0; k < 9; ++k) state.SetValue(k, values[k]);
            boxes.push_back(box.get());
            scene.AddPrimitive(std::move(box));
        }
        scenepeer::AttachToEveryFace(boxes, store, Texture(7).get());
        scenepeer::Aim(camera, TVector3D(4, -30, 18), TVector3D(0, 0, 0), kWidth,
                       kHeight);
    }
    ~sScene() { scenepeer::AttachToEveryFace(boxes, store, nullptr); }
};

// The view's output: 32-bit pixels with a depth buffer, locked.
struct sView {
    std::vector<std::uint32_t> pixels =
        std::vector<std::uint32_t>(static_cast<std::size_t>(kWidth) * kHeight);
    TPixelBufferInfo info;
    TDrask3DRenderer r;
    sView() {
        info.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()), kWidth * 4, kWidth,
                   kHeight, 32, 32, 4, 1, kDraskFormatView32);
        r.SetOutputBitmap(&info);
        r.CreateDepthBuffer();
        r.LockOutput();
    }
    ~sView() { r.UnlockOutput(); }
};

std::string TextureName(const benchmark::State& state) {
    return state.range(0) ? "/one texture" : "/own textures";
}

void BM_RenderScene3D(benchmark::State& state) {
    sScene s(state.range(0) != 0);
    sView view;
    scenepeer::TimeRenderScene(state, view.r, s.scene, s.camera,
                               "RenderScene3D" + TextureName(state));
    state.counters["covered"] =
        static_cast<double>(scenepeer::Covered(view.pixels)) / (kWidth * kHeight);
}
BENCHMARK(BM_RenderScene3D)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_OSMesa(benchmark::State& state) {
    sScene s(state.range(0) != 0);
    // The pixels the renderer covers, for the peer's choice of winding.
    sView view;
    view.r.Clear(nullptr);
    RenderScene3D(view.r, s.scene, s.camera, false);
    scenepeer::TimePeer(state, s.scene, s.camera, scenepeer::Covered(view.pixels), kWidth,
                        kHeight, "OSMesa" + TextureName(state));
}
BENCHMARK(BM_OSMesa)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = scenepeer::DefaultArguments(argc, argv, 15);
    args.push_back(nullptr);
    const int status = sidebyside::RunAndPrintRatios(
        static_cast<int>(args.size()) - 1, args.data(),
        {{"RenderScene3D/own textures", "OSMesa/own textures"},
         {"RenderScene3D/one texture", "OSMesa/one texture"}});
    for (const char* textures : {"/own textures", "/one texture"}) {
        const auto ours =
            sidebyside::Times().find(std::string("RenderScene3D") + textures);
        if (ours == sidebyside::Times().end()) continue;
        const double ms = 1e3 * sidebyside::Median(ours->second);
        std::printf(
            "RenderScene3D, 50 textured boxes (%s) at %d x %d: %.2f ms per frame "
            "(process CPU time), %.1f%% of the %.0f ms drag slice\n",
            textures + 1, kWidth, kHeight, ms, 100 * ms / kSliceMs, kSliceMs);
    }
    return status;
}
