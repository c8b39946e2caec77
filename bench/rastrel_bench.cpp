// Loading large images through the image library's load driver, beside
// ImageMagick (the convert program, decoding the same file to raw pixels)
// and libtiff (TIFFReadRGBAImage, in this process) on the same files, and a
// JPEG's thumbnail beside PIL's draft mode. The files, 6000 x 4000
// pixels, are made once by ImageMagick in a scratch folder; without it the
// benchmarks are skipped. Each case prints ours / peer as "ratio".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/image.h"
#include "rastrel/imageq.h"
#include "rastrel/imfile.h"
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
            (run("convert -size " + size + " plasma:fractal -seed 1 -depth 8 '" + src +
                 "' 2>/dev/null") &&
             run("convert '" + src + "' -quality 90 '" + (f.folder / "a.jpg").string() +
                 "'") &&
             run("convert '" + src +
                 "' -compress LZW -define tiff:predictor=1 "
                 "-define tiff:rows-per-strip=" +
                 std::to_string(kHeight) + " '" + (f.folder / "one.tif").string() +
                 "'") &&
             run("convert '" + src +
                 "' -compress LZW -define tiff:predictor=1 "
                 "-define tiff:rows-per-strip=8 '" +
                 (f.folder / "strips.tif").string() + "'") &&
             run("convert '" + src + "' -compress RLE '" + (f.folder / "a.psd").string() +
                 "'") &&
             run("convert '" + src + "' BMP3:'" + (f.folder / "a.bmp").string() + "'"));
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

// A thumbnail fitted into 160 x 160 pixels through the load driver, as the
// thumbnail cache makes its previews (no cache involved).
constexpr long kThumbSide = 160;

double OursThumbnailOnce(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    CImImageFile driver;
    sLoadSource source;
    source.location = CFileSp(path.c_str());
    if (driver.OpenDefault(source, 0, false) != 0) return -1;
    CImageQ thumb(nullptr, kImageIs_CImage);
    if (driver.ReadThumbnail(&thumb, kThumbSide) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
        .count();
}

// PIL in draft mode: the decoder's own scaling to the smallest size that
// covers the thumbnail, then its thumbnail resampling. PIL runs in a python3
// process of its own, which times only the open, draft, load and thumbnail
// calls (the interpreter's start and the import are left out) and prints
// the seconds.
double PilDraftThumbnailOnce(const std::string& path) {
    const std::string side = std::to_string(kThumbSide);
    const std::string cmd =
        "/usr/bin/python3 -c \"import sys, time\nfrom PIL import Image\n"
        "t = time.perf_counter()\nim = Image.open(sys.argv[1])\n"
        "im.draft('RGB', (" +
        side + ", " + side +
        "))\nim.load()\n"
        "im.thumbnail((" +
        side + ", " + side +
        "))\n"
        "print(time.perf_counter() - t)\" '" +
        path + "' 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    if (::pclose(pipe) != 0) return -1;
    return seconds;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Ours and the peer one after the other in every iteration; the counters
// are the medians and their ratio, ours / peer.
void Compare(benchmark::State& state, const char* file,
             double (*peer)(const std::string&), const char* peerName,
             double (*oursOnce)(const std::string&) = OursOnce) {
    if (!Files().ok) {
        state.SkipWithError("ImageMagick could not make the files");
        return;
    }
    const std::string path = (Files().folder / file).string();
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const double a = oursOnce(path);
        const double b = peer(path);
        if (a < 0 || b < 0) {
            state.SkipWithError("a load failed");
            return;
        }
        ours.push_back(a);
        theirs.push_back(b);
        state.SetIterationTime(a);
    }
    state.counters["ours_s"] = Median(ours);
    state.counters[std::string(peerName) + "_s"] = Median(theirs);
    state.counters["ratio"] = Median(ours) / Median(theirs);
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
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLzwEightRowStripsLibTiff)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_Jpeg)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
void BM_JpegThumbnailPilDraft(benchmark::State& s) {
    Compare(s, "a.jpg", PilDraftThumbnailOnce, "pil_draft", OursThumbnailOnce);
}
BENCHMARK(BM_JpegThumbnailPilDraft)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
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
