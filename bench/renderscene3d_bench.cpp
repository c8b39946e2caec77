// RenderScene3D as the 3D view redraws on every drag slice: a scene of 50
// textured boxes (a 10 x 5 grid, every face with a 256 x 256 display
// texture) seen from above and in front at 1024 x 768, cleared, rendered
// and left in the output, in ms per frame. The view's drag slice is 150 ms;
// the printed note gives the share of it one frame takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
    TDrask3DDrawHandler store;
    std::vector<TPrimitive*> boxes;
    sScene() {
        const std::unique_ptr<TPixels> texture = Texture(7);
        for (int i = 0; i < 50; ++i) {
            auto box = std::make_unique<TCubePrimitive>(
                TRefString(("Box" + std::to_string(i)).c_str()));
            TStateObject& state = *box->GetStateObject();
            const double values[] = {
                0, 0, 0.3 * i, 3.0 * (i % 10) - 13.5, 4.0 * (i / 10) - 8,
                0, 2, 2.5,     1 + 0.1 * (i % 7)};
            for (std::uint32_t k = 0; k < 9; ++k) state.SetValue(k, values[k]);
            TPrimitive* raw = box.get();
            scene.AddPrimitive(std::move(box));
            for (std::uint32_t f = 0; f < raw->GetFaceCount(); ++f)
                raw->SetFaceAttachment(store, f, texture.get());
            boxes.push_back(raw);
        }
        const TVector3D eye(4, -30, 18);
        camera.SetEye(eye);
        camera.SetAngles(
            CameraAnglesFromLookAt(eye, TVector3D(0, 0, 0), TVector3D(0, 0, 1)));
        camera.SetFocalLength(35);
        camera.SetScreenFromBox(TBox2D(0, 0, kWidth, kHeight));
    }
    ~sScene() {
        for (TPrimitive* box : boxes)
            for (std::uint32_t f = 0; f < box->GetFaceCount(); ++f)
                box->SetFaceAttachment(store, f, nullptr);
    }
};

void BM_RenderScene3D(benchmark::State& state) {
    sScene s;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    TPixelBufferInfo info;
    info.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()), kWidth * 4, kWidth,
               kHeight, 32, 32, 4, 1, kDraskFormatView32);
    TDrask3DRenderer r;
    r.SetOutputBitmap(&info);
    r.CreateDepthBuffer();
    r.LockOutput();
    for (auto _ : state) {
        r.Clear(nullptr);
        RenderScene3D(r, s.scene, s.camera, false);
        benchmark::DoNotOptimize(pixels.data());
    }
    r.UnlockOutput();
    const std::uint32_t background = pixels[0];
    double covered = 0;
    for (std::uint32_t p : pixels) covered += p != background;
    state.counters["covered"] = covered / (kWidth * kHeight);
}
BENCHMARK(BM_RenderScene3D)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

class SliceReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration)
                ms = run.cpu_accumulated_time * 1e3 / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double ms = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SliceReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.ms > 0) {
        std::printf(
            "RenderScene3D, 50 textured boxes at %d x %d: %.2f ms per frame (process CPU "
            "time), %.1f%% of the %.0f ms drag slice\n",
            kWidth, kHeight, reporter.ms, 100 * reporter.ms / kSliceMs, kSliceMs);
    }
    benchmark::Shutdown();
    return 0;
}
