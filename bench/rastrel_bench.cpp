// Loading large images through the image library's load driver, beside
// ImageMagick (the convert program, decoding the same file to raw pixels)
// and libtiff (TIFFReadRGBAImage) on the same files. The files, 6000 x 4000
// pixels, are made once by ImageMagick in a scratch folder; without it the
// benchmarks are skipped. Each case prints ours / peer as "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/talmo/image.h"
#include "rastrel/imlink.h"
#include "rastrel/settings.h"

#if __has_include(<tiffio.h>)
#include <tiffio.h>
#define RASTREL_BENCH_LIBTIFF 1
#endif

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

struct sFiles {
    std::filesystem::path folder;
    bool ok = false;
};

const sFiles& Files() {
    static const sFiles files = [] {
        sFiles f;
        f.folder = std::filesystem::temp_directory_path() / "rastrel_bench";
        std::filesystem::create_directories(f.folder);
        std::error_code error;
        const std::string src = (f.folder / "src.ppm").string();
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        auto run = [](const std::string& cmd) { return std::system(cmd.c_str()) == 0; };
        // The files of an earlier run are used again (the fractal's seed is fixed).
        bool made = true;
        for (const char* name :
             {"src.ppm", "a.jpg", "one.tif", "strips.tif", "a.psd", "a.bmp"}) {
            const auto bytes = std::filesystem::file_size(f.folder / name, error);
            made = made && !error && bytes > 0;
        }
        f.ok =
            made ||
            run("convert -size " + size + " plasma:fractal -seed 1 -depth 8 '" + src +
                "' 2>/dev/null") &&
                run("convert '" + src + "' -quality 90 '" +
                    (f.folder / "a.jpg").string() + "'") &&
                run("convert '" + src +
                    "' -compress LZW -define tiff:predictor=1 "
                    "-define tiff:rows-per-strip=" +
                    std::to_string(kHeight) + " '" + (f.folder / "one.tif").string() +
                    "'") &&
                run("convert '" + src +
                    "' -compress LZW -define tiff:predictor=1 "
                    "-define tiff:rows-per-strip=8 '" +
                    (f.folder / "strips.tif").string() + "'") &&
                run("convert '" + src + "' -compress RLE '" +
                    (f.folder / "a.psd").string() + "'") &&
                run("convert '" + src + "' BMP3:'" + (f.folder / "a.bmp").string() + "'");
        CImLink::Initialize();
        return f;
    }();
    return files;
}

double OursOnce(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const CFileSp file(path.c_str());
    void* image = nullptr;
    const long status =
        CImLink2::LoadImage_IntoType_FromCFileSp(&file, kImageIs_CImage, image);
    std::unique_ptr<CImage> owned(static_cast<CImage*>(image));
    if (status != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
        .count();
}

double ImageMagickOnce(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const std::string cmd =
        "convert '" + path + "[0]' -depth 8 rgba:/dev/null 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
        .count();
}

#ifdef RASTREL_BENCH_LIBTIFF
double LibTiffOnce(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return -1;
    std::unique_ptr<std::uint32_t[]> pixels(
        new std::uint32_t[std::size_t(kWidth) * kHeight]);
    const int ok = TIFFReadRGBAImageOriented(tif, kWidth, kHeight, pixels.get(),
                                             ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (!ok) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
        .count();
}
#endif

void Compare(benchmark::State& state, const char* file,
             double (*peer)(const std::string&), const char* peerName) {
    if (!Files().ok) {
        state.SkipWithError("ImageMagick could not make the files");
        return;
    }
    const std::string path = (Files().folder / file).string();
    double ours = 0, theirs = 0;
    long runs = 0;
    for (auto _ : state) {
        const double a = OursOnce(path);
        const double b = peer(path);
        if (a < 0 || b < 0) {
            state.SkipWithError("a load failed");
            return;
        }
        ours += a;
        theirs += b;
        ++runs;
        state.SetIterationTime(a);
    }
    state.counters["ours_s"] = ours / double(runs);
    state.counters[std::string(peerName) + "_s"] = theirs / double(runs);
    state.counters["ratio"] = ours / theirs;
}

void BM_Jpeg(benchmark::State& s) {
    Compare(s, "a.jpg", ImageMagickOnce, "imagemagick");
}
void BM_TiffLzwOneStrip(benchmark::State& s) {
    Compare(s, "one.tif", ImageMagickOnce, "imagemagick");
}
void BM_TiffLzwEightRowStrips(benchmark::State& s) {
    Compare(s, "strips.tif", ImageMagickOnce, "imagemagick");
}
void BM_PsdRle(benchmark::State& s) {
    Compare(s, "a.psd", ImageMagickOnce, "imagemagick");
}
void BM_Bmp(benchmark::State& s) {
    Compare(s, "a.bmp", ImageMagickOnce, "imagemagick");
}
#ifdef RASTREL_BENCH_LIBTIFF
void BM_TiffLzwOneStripLibTiff(benchmark::State& s) {
    Compare(s, "one.tif", LibTiffOnce, "libtiff");
}
void BM_TiffLzwEightRowStripsLibTiff(benchmark::State& s) {
    Compare(s, "strips.tif", LibTiffOnce, "libtiff");
}
BENCHMARK(BM_TiffLzwOneStripLibTiff)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLzwEightRowStripsLibTiff)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_Jpeg)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLzwOneStrip)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLzwEightRowStrips)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdRle)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
