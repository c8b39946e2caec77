// The texture pass over a scene of 50 boxes seen by 3 pinned photographs
// (visibility ids, extraction, blending, the JPEG round trip, in seconds,
// with a progress report that moves), and resampling through a projective
// mapping beside OpenCV's warpPerspective (nearest, inverse map, one
// thread) on the same mapping and images.
//
// The photographs' size comes from MODEVA_BENCH_PHOTO ("4000x3000" when
// unset); set a smaller one on a slow machine.
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/sidebyside.h"
#include "drawing/imagestreamer.h"
#include "drawing/mapping.h"
#include "drawing/pixels.h"
#include "drawing/visitor/drawhandler.h"
#include "model/extractionsettings.h"
#include "model/notificationhandler.h"
#include "model/primitives/boxprimitives.h"
#include "model/progressbar.h"
#include "platform/talmo/shellhost.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

namespace fs = std::filesystem;

// Writes the default size first, so an unset variable leaves it alone. sscanf fills just the
// fields it can parse: "800x600" replaces both numbers, while "800" changes the width and keeps a
// height of 3000.
void PhotoSize(int& w, int& h) {
    w = 4000;
    h = 3000;
    if (const char* size = std::getenv("MODEVA_BENCH_PHOTO"))
        std::sscanf(size, "%dx%d", &w, &h);
}

// Red and green swing between 28 and 228 and blue is masked to eight bits, so the three shifted
// parts can't overlap and the top byte stays 0. At (0, 0) the parts are 128, 228 and 0, giving
// 0x80E400.
std::uint32_t Pattern(int x, int y) {
    const std::uint32_t r = std::uint32_t(128 + 100 * std::sin(x * 0.01));
    const std::uint32_t g = std::uint32_t(128 + 100 * std::cos(y * 0.013));
    const std::uint32_t b = std::uint32_t((x ^ y) & 0xFF);
    return r << 16 | g << 8 | b;
}

// ".benchphoto" paths read as a patterned photograph of the bench's size.
class TPatternStreamer : public TImageStreamer {
  public:
    bool Recognize(TRefString) const override { return false; }
    bool Write(TRefString, const TPixels*) const override { return false; }
    // The path is ignored, so the photographs named in the scene need no file on disk and all come
    // out with the same picture.
    std::unique_ptr<TPixels> Read(TRefString) const override {
        int w, h;
        PhotoSize(w, h);
        auto pixels = std::make_unique<TPixels>(w, h);
        const TPixelsLock lock(pixels.get(), false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                lock.Words()[std::size_t(y) * w + x] = Pattern(x, y);
        return pixels;
    }
    // Takes the size from the same place as Read, so the two agree, and answers without filling
    // any pixels.
    bool ReadSize(TRefString, int& width, int& height) const override {
        PhotoSize(width, height);
        return true;
    }
    TRefString FormatName() const override { return "benchphoto"; }
};

// Prints the progress every tenth of the range.
class TPrintingProgress : public TScriptedProgressBar {
  public:
    // The base class steps first, so the value tested is the one after this step. A line is
    // printed when the value enters another tenth: with a range of 250 a tenth is 25, so values 25
    // to 49 share one line.
    void Step() override {
        TScriptedProgressBar::Step();
        const std::int32_t range = GetMaximum() - GetMinimum();
        // A range below 10 would make the tenth 0 and the division below fail; it is held at 1 at
        // the least.
        const std::int32_t tenth = range / 10 > 0 ? range / 10 : 1;
        if (GetValue() / tenth != lastTenth_) {
            lastTenth_ = GetValue() / tenth;
            std::printf("  progress %d / %d\n", GetValue(), GetMaximum());
            // Flushed at once so that the progress shows while a long extraction runs, even when
            // the output goes to a pipe.
            std::fflush(stdout);
        }
    }

  private:
    // No value from zero up has this quotient, so the first step prints too.
    std::int32_t lastTenth_ = -1;
};

// Swallows the scene's notifications and messages, so the run needs no interface to receive them.
class TDocumentHandler : public TNotificationHandler {
  public:
    void Notify(int) override {}
    void ShowMessage(const TUIString&) override {}
    TRefString DocumentName() override { return "bench"; }
};

// Hands out texture ids from 1 upwards without looking at the pixels; the last id is therefore
// also the number of textures, which the benchmark reports.
class TCountingHandler : public TDrawHandler {
  public:
    TTextureId AddTexture(TPixels*) override { return ++count; }
    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }
    TTextureId count = 0;
};

void BM_ExtractTextures50Boxes3Photos(benchmark::State& state) {
    // The streamer is registered by address, and this function runs once for each blend mode or
    // more; both statics make the registration happen a single time, with an object that outlives
    // the call.
    static TPatternStreamer streamer;
    static const bool registered =
        TStreamerFactory::RegisterStreamer(".benchphoto\0", &streamer);
    (void)registered;
    int width, height;
    PhotoSize(width, height);
    // The process id keeps the directories of two benches running at once apart.
    const fs::path root = fs::temp_directory_path() /
                          ("modeva-extraction-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    CHeadlessShell shell;
    CShellDocument document;
    document.SetFile(CFileSp((root / "bench.3dv").c_str()));
    shell.SetCurrentDocument(&document);
    TDocumentHandler host;
    TextureExtractionSettings().blendMode = state.range(0);
    TextureExtractionSettings().resolutionExponent = 0;
    TextureExtractionSettings().maxTextureSize = 512;
    double seconds = 0;
    for (auto _ : state) {
        TWorldScene scene;
        scene.SetNotificationHandler(&host);
        // The fourth and fifth values form a grid with steps of 4, eight boxes to a row: b / 8 is
        // an integer division on purpose. Box 49 has remainder 1 and quotient 6, so it gets -10
        // and 12.
        for (int b = 0; b < 50; ++b) {
            auto box =
                std::make_unique<TCubePrimitive>(("Box" + std::to_string(b)).c_str());
            const double values[] = {
                0, 0, 0.1 * b, 4.0 * (b % 8) - 14, 4.0 * (b / 8) - 12,
                0, 2, 2.5,     1.5 + 0.05 * b};
            // The bound must equal the number of entries in the array above.
            for (std::uint32_t i = 0; i < 9; ++i)
                box->GetStateObject()->SetValue(i, values[i]);
            scene.AddPrimitive(std::move(box));
        }
        // Three eyes 120 degrees apart on a circle of radius 40 at height 18, each looking at the
        // origin with z up. The pin refers to its photograph by name, so both must be given the
        // same string.
        for (int p = 0; p < 3; ++p) {
            const std::string name = "view" + std::to_string(p) + ".benchphoto";
            auto image = std::make_unique<TWorldImage>(name.c_str());
            TWorldCamera& camera = image->GetCamera();
            const double a = 2.0 * M_PI * p / 3 + 0.3;
            const TVector3D eye(40 * std::cos(a), 40 * std::sin(a), 18);
            camera.SetEye(eye);
            camera.SetAngles(
                CameraAnglesFromLookAt(eye, TVector3D(0, 0, 0), TVector3D(0, 0, 1)));
            camera.SetFocalLength(30);
            scene.AddImage(std::move(image));
            scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
                1, 1, TVertexName("Box0", 0), TRefString(name.c_str())));
        }
        scene.UpdateWorldObjects(false);
        // Mark-free world objects: the pins above only make the photographs
        // take part; they are taken out of the world objects' corners again.
        for (std::uint32_t c = 0; c < scene.ConstraintCount(); ++c)
            scene.MarkPinnedVertex(*scene.GetConstraint(c), false);
        scene.UpdateWorldObjects(false);
        TCountingHandler handler;
        TPrintingProgress progress;
        // Just the extraction is timed; building the scene and updating its objects stay outside
        // the clock.
        const auto start = sidebyside::ThreadClock::now();
        scene.ExtractTextures(handler, progress, false);
        seconds += sidebyside::SecondsSince(start);
        state.counters["textures"] = double(handler.count);
        state.counters["steps"] = double(progress.GetSteps());
    }
    state.counters["photo_w"] = width;
    state.counters["photo_h"] = height;
    // The framework's own time column includes building the scene; this counter holds the mean for
    // the extraction alone.
    state.counters["seconds"] = seconds / double(state.iterations());
    // Locals are destroyed in reverse order, the document before the shell, so the shell must let
    // go of the document first.
    shell.SetCurrentDocument(nullptr);
    fs::remove_all(root);
}
BENCHMARK(BM_ExtractTextures50Boxes3Photos)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// One source and one mapping for both resamplers: a perspective view of a
// 2048 x 1536 photograph into a 1024 x 1024 texture.
constexpr int kSrcW = 2048, kSrcH = 1536, kDstW = 1024, kDstH = 1024;

// Filled on the first call and shared by both resamplers, which call it before their clocks start.
const TPixels& Source() {
    static TPixels source = [] {
        TPixels p(kSrcW, kSrcH);
        const TPixelsLock lock(&p, false);
        for (int y = 0; y < kSrcH; ++y)
            for (int x = 0; x < kSrcW; ++x)
                lock.Words()[std::size_t(y) * kSrcW + x] = Pattern(x, y);
        return p;
    }();
    return source;
}

// Goes from the texture's rectangle to a quadrilateral in the photograph, so each destination
// pixel finds its source. The corners reach at most 1900 across and 1450 down, inside the 2048 x
// 1536 source.
TMatrix3x3 Mapping() {
    TMatrix3x3 m;
    ComputeRectToQuadMapping(TQuad2D(TVector2D(150, 90), TVector2D(1900, 260),
                                     TVector2D(1700, 1450), TVector2D(60, 1300)),
                             TBox2D(0, 0, kDstW, kDstH), m);
    return m;
}

void BM_OurResampleNearest(benchmark::State& state) {
    const TPixels& source = Source();
    // Allocated once, outside the timed part, as OpenCV's destination is.
    TPixels destination(kDstW, kDstH);
    const TMatrix3x3 m = Mapping();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = sidebyside::ThreadClock::now();
        source.ResampleThroughMapping(m, 0, 0, kDstW, kDstH, &destination, false);
        seconds += sidebyside::SecondsSince(start);
    }
    sidebyside::Record("resample nearest 1024x1024", state, seconds);
}
BENCHMARK(BM_OurResampleNearest)->Unit(benchmark::kMillisecond);

void BM_OpenCVWarpPerspectiveNearest(benchmark::State& state) {
    // The clock counts the calling thread's time, so work handed to other threads would go missing
    // from OpenCV's figure.
    cv::setNumThreads(1);
    const TPixels& source = Source();
    const TPixelsLock lock(&source, true);
    // Wraps the locked pixels without copying them, so the lock has to last as long as this
    // matrix. No row stride is passed, which relies on rows packed at kSrcW words.
    const cv::Mat src(kSrcH, kSrcW, CV_8UC4, lock.Words());
    cv::Mat dst(kDstH, kDstW, CV_8UC4);
    // Our mapping is for row vectors over pixel centres; OpenCV's is for
    // columns over pixel corners: transpose and shift by half a pixel.
    const TMatrix3x3 m = Mapping();
    cv::Mat h(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) h.at<double>(r, c) = m[c][r];
    cv::Mat in = (cv::Mat_<double>(3, 3) << 1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
    cv::Mat out = (cv::Mat_<double>(3, 3) << 1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
    // Applied from right to left: index 0 moves to its centre 0.5, the mapping finds the source
    // point, and half a pixel comes off again, so a source centre at 10.5 becomes index 10.
    const cv::Mat map = out * h * in;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = sidebyside::ThreadClock::now();
        // The matrix already leads from destination to source; without WARP_INVERSE_MAP OpenCV
        // would invert it first. The destination has the right size and type, so its buffer is
        // reused.
        cv::warpPerspective(src, dst, map, dst.size(),
                            cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                            cv::Scalar(255, 255, 255, 0));
        benchmark::DoNotOptimize(dst.data);
        seconds += sidebyside::SecondsSince(start);
    }
    sidebyside::Record("opencv warpPerspective", state, seconds);
}
BENCHMARK(BM_OpenCVWarpPerspectiveNearest)->Unit(benchmark::kMillisecond);

}  // namespace

// The names must match those passed to Record exactly for the ratio to be found. The extraction
// benchmark has no peer and reports through its counters.
int main(int argc, char** argv) {
    return sidebyside::RunAndPrintRatios(
        argc, argv, {{"resample nearest 1024x1024", "opencv warpPerspective"}});
}
