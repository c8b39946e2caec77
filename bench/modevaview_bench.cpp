// The editing view's frames at 1024 x 768: an edit frame (the photograph
// resampled behind 50 boxes' outlines and their pins) and navigation frames
// of the same boxes rendered in 3D, straight into the view image (a pin in
// the photograph) and blended three quarters over the cached photograph.
// Milliseconds per frame are the benchmark's times.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/document/modevadoc.h"
#include "app/prefs/modevaprefs.h"
#include "app/view/modevaview.h"
#include "bench/scenepeer.h"
#include "drawing/pixels.h"
#include "model/primitives/boxprimitives.h"
#include "model/stateobject.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/image.h"
#include "platform/vantrel/vantrel.h"
#include "render/drasktask.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// Builds a document with one view and times RenderView(0) on it in three states. sViewBench starts
// the platform and the renderer, fills the scene with boxes, a current photograph and, if asked,
// eight pins, and takes everything down again. Each benchmark makes its own sViewBench, locks
// editing where it wants navigation frames, and hands over to Frames, which draws one frame
// untimed, times the rest and then measures how much of the image is covered.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

class TBenchPhoto : public TWorldImage {
  public:
    TBenchPhoto() : TWorldImage(TRefString("front.jpg")), pixels_(2048, 1536) {
        TPixelsLock lock = TPixelsLock::LockForWriting(&pixels_);
        // The product wraps at 32 bits and the shift leaves 24, so the top byte stays 0xFF: i = 1
        // gives 0x9E3779B1, then 0x9E3779, and the word 0xFF9E3779.
        for (int i = 0; i < 2048 * 1536; ++i)
            lock.Words()[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
    }
    // The caller gets a pointer to a member, which this object goes on owning; no file is opened.
    TPixels* OpenPhoto() override { return &pixels_; }
    TVector2D PhotoSize() const override { return TVector2D(2048, 1536); }

  private:
    TPixels pixels_;
};

struct sViewBench {
    CAppl appl;
    CModevaPrefs prefs;
    // Stays empty until the constructor body has started the platform and the renderer.
    std::unique_ptr<CModevaDoc> doc;
    CModevaView* view = nullptr;

    explicit sViewBench(bool pinned) {
        CTalmoVantrel::Initialize();
        DraskStartup(nullptr, false);
        doc = std::make_unique<CModevaDoc>();
        TWorldScene& scene = doc->Scene();
        for (int i = 0; i < 50; ++i) {
            auto box = std::make_unique<TCubePrimitive>(
                TRefString(("Box" + std::to_string(i)).c_str()));
            TStateObject& state = *box->GetStateObject();
            // Slots 3 and 4 lay the boxes out in a grid of 10 by 5. Box 23 gets 6.9 in slot 2, 9 -
            // 13.5 = -4.5 in slot 3, 8 - 8 = 0 in slot 4 and 1.2 in slot 8.
            const double values[] = {
                0, 0, 0.3 * i, 3.0 * (i % 10) - 13.5, 4.0 * (i / 10) - 8,
                0, 2, 2.5,     1 + 0.1 * (i % 7)};
            for (std::uint32_t k = 0; k < 9; ++k) state.SetValue(k, values[k]);
            scene.AddPrimitive(std::move(box));
        }
        scene.UpdateWorldObjects(false);
        auto photo = std::make_unique<TBenchPhoto>();
        // Taken before the move, which leaves photo empty.
        TWorldImage* raw = photo.get();
        scene.AddImage(std::move(photo));
        scene.SetCurrentImage(raw);
        scenepeer::Aim(raw->GetCamera(), TVector3D(4, -30, 18), TVector3D(0, 0, 0), 2048,
                       1536);
        scenepeer::Aim(scene.GetWorldCamera(), TVector3D(4, -30, 18), TVector3D(0, 0, 0),
                       kWidth, kHeight);
        // The pins tie vertices 0 to 7 of Box3 to points from (100, 200) to (450, 340), under the
        // same name, front.jpg, that TBenchPhoto gives itself.
        if (pinned) {
            for (int i = 0; i < 8; ++i)
                scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
                    100 + 50 * i, 200 + 20 * i, TVertexName("Box3", i), "front.jpg"));
        }
        view = new CModevaView(
            CElemCreate(CiRect{0, 0, kHeight, kWidth}, 1, 1, 0, "view"), nullptr);
        view->SetPrefs(&prefs);
        doc->AddView(view);
    }
    ~sViewBench() {
        // The view leaves the document before the document is destroyed, and both go before the
        // renderer and the platform shut down.
        doc->RemoveView(view, 1);
        doc.reset();
        DraskShutdown();
        CTalmoVantrel::Terminate();
    }
};

void Frames(benchmark::State& state, sViewBench& bench) {
    bench.view->RenderView(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.view->RenderView(0));
    }
    // How much of the frame is not the background colour, to show the
    // boxes are in view.
    CImage& image = *bench.view->Image();
    image.Hold();
    // The first pixel stands for the background, and the top byte is ignored. The counter is a
    // fraction: 196,608 differing pixels of 786,432 give 0.25.
    const std::uint32_t background = image.Pixels()[0] & 0xFFFFFF;
    long covered = 0;
    for (long i = 0; i < image.Width() * image.Height(); ++i)
        covered += (image.Pixels()[i] & 0xFFFFFF) != background;
    image.Release(0, 0);
    state.counters["covered"] = double(covered) / double(image.Width() * image.Height());
}

void BM_EditFrame(benchmark::State& state) {
    sViewBench bench(true);
    Frames(state, bench);
}

void BM_NavigationFrame(benchmark::State& state) {
    sViewBench bench(true);
    bench.doc->Scene().SetEditLocked(kNavigationMode);
    Frames(state, bench);
}

void BM_NavigationFrameBlended(benchmark::State& state) {
    sViewBench bench(false);
    // Has to come before the lock, since the untimed first frame in Frames is already a navigation
    // frame.
    bench.view->RenderView(0);  // the edit frame fills the photograph cache
    bench.doc->Scene().SetEditLocked(kNavigationMode);
    Frames(state, bench);
}

}  // namespace

BENCHMARK(BM_EditFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NavigationFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NavigationFrameBlended)->Unit(benchmark::kMillisecond);
