// JPEG decode and encode of a 2048 x 1536 photograph through the streamer
// beside TurboJPEG on the same file, in one run. Files live in a RAM-backed
// folder where one exists, so that the streamer's fsync costs nothing; the
// TurboJPEG side reads and writes its file the same way (fread, fwrite and
// fsync), quality 90, 4:2:0, baseline, as the streamer's defaults.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include "bench/sidebyside.h"
#include "drawing/jpegstreamer.h"
#include "drawing/pixels.h"

namespace {

// Times one picture through TJpegImageStreamer and through the TurboJPEG C API, each library alone
// and then both inside one loop. The helpers time a single decode or encode with
// sidebyside::ThreadClock and return seconds; the benchmark functions add these up and give the
// total to sidebyside::Record under a label. At the end main names the labels in pairs, so a label
// has to be spelled alike in both places. The picture and the scratch folder belong to one static
// sFiles, which is built at the first call of Files() and deletes the folder when the program
// exits.
constexpr int kWidth = 2048, kHeight = 1536;

// The process id keeps runs at the same time apart: process 4242 uses
// /dev/shm/modeva_jpeg_bench_4242 and deletes only that folder.
std::string Folder() {
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    return (base / ("modeva_jpeg_bench_" + std::to_string(getpid()))).string();
}

// A photograph-like picture: shading, edges and fine texture.
std::unique_ptr<TPixels> Photograph() {
    auto pixels = std::make_unique<TPixels>(kWidth, kHeight);
    const TPixelsLock lock(pixels.get(), false);
    // The fixed seed gives the same noise, and so the same picture, in every run.
    std::mt19937 random(3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double u = double(x) / kWidth, v = double(y) / kHeight;
            // One offset from -12 to 11 is shared by the three channels, so the grain is grey. The
            // cast comes before the subtraction because the remainder is unsigned, and 5 - 12
            // would wrap round.
            const int n = static_cast<int>(random() % 24) - 12;
            // Red can come to about 120 + 100 + 11 + 40 = 271. Without the limit of 255 it would
            // not fit its eight bits, and in green or blue an excess would spill into the next
            // channel.
            auto clamp = [](double c) {
                return static_cast<std::uint32_t>(std::min(255.0, std::max(0.0, c)));
            };
            // Cells of 256 x 192 pixels, every third diagonal of them tinted: at x = 300, y = 400
            // the cell is 1 + 2 = 3, which divides by 3, so the pixel is in a box.
            const bool box = (x / 256 + y / 192) % 3 == 0;
            const std::uint32_t r =
                clamp(120 + 100 * std::sin(6 * u) + n + (box ? 40 : 0));
            const std::uint32_t g = clamp(110 + 90 * std::cos(5 * v) + n);
            const std::uint32_t b =
                clamp(100 + 80 * std::sin(9 * (u + v)) + n - (box ? 30 : 0));
            // The word is 0x00RRGGBB, which lies in little-endian memory as B, G, R, 0. That is
            // the TJPF_BGRX order the TurboJPEG calls name. Rows follow each other with no
            // padding.
            lock.Words()[std::size_t(y) * kWidth + x] = (r << 16) | (g << 8) | b;
        }
    }
    return pixels;
}

struct sFiles {
    // Members are initialised in this order, and photo is built from folder, so folder has to stay
    // first. The constructor body then makes the folder before it writes into it.
    std::string folder = Folder();
    std::string photo = folder + "/photo.jpg";
    std::unique_ptr<TPixels> pixels = Photograph();
    sFiles() {
        std::filesystem::create_directories(folder);
        TJpegImageStreamer().Write(photo.c_str(), pixels.get());
    }
    ~sFiles() { std::filesystem::remove_all(folder); }
};
// The benchmarks call this before their timed loops, so drawing the picture and writing the first
// file are not measured.
sFiles& Files() {
    static sFiles files;
    return files;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::vector<unsigned char> bytes(std::filesystem::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // Keeps only the bytes that fread delivered, should they be fewer than the size asked for.
    bytes.resize(read);
    return bytes;
}

// One decode through the streamer, timed.
double StreamerDecodeSeconds(const TJpegImageStreamer& streamer,
                             const std::string& path) {
    const auto start = sidebyside::ThreadClock::now();
    std::unique_ptr<TPixels> pixels = streamer.Read(path.c_str());
    benchmark::DoNotOptimize(pixels.get());
    // Freed before the clock is read, so that releasing the picture counts here as it does for
    // TurboJPEG's output buffer.
    pixels.reset();
    return sidebyside::SecondsSince(start);
}

// One decode by TurboJPEG of the file read whole, timed.
double TurboDecodeSeconds(tjhandle handle, const std::string& path) {
    const auto start = sidebyside::ThreadClock::now();
    std::vector<unsigned char> bytes = ReadFile(path);
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // The size has to be known before the output can be allocated: 2048 x 1536 at 4 bytes a pixel
    // is 12,582,912 bytes.
    tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling,
                        &colorspace);
    // A plain new[] leaves the bytes unset; a vector would fill them with zeros inside the timed
    // stretch.
    std::unique_ptr<unsigned char[]> out(
        new unsigned char[std::size_t(width) * height * 4]);
    tjDecompress2(handle, bytes.data(), bytes.size(), out.get(), width, width * 4, height,
                  TJPF_BGRX, 0);
    benchmark::DoNotOptimize(out.get());
    out.reset();
    return sidebyside::SecondsSince(start);
}

void BM_StreamerDecode(benchmark::State& state) {
    const std::string path = Files().photo;
    const TJpegImageStreamer streamer;
    double seconds = 0.0;
    for (auto _ : state) seconds += StreamerDecodeSeconds(streamer, path);
    sidebyside::Record("streamer decode", state, seconds);
}
BENCHMARK(BM_StreamerDecode)->Unit(benchmark::kMillisecond);

void BM_TurboDecode(benchmark::State& state) {
    const std::string path = Files().photo;
    // One handle serves all iterations, so making and destroying it stays out of the sum.
    tjhandle handle = tjInitDecompress();
    double seconds = 0.0;
    for (auto _ : state) seconds += TurboDecodeSeconds(handle, path);
    tjDestroy(handle);
    sidebyside::Record("turbojpeg decode", state, seconds);
}
BENCHMARK(BM_TurboDecode)->Unit(benchmark::kMillisecond);

// Both decodes in turns, each going first every other time, so that a load
// that comes and goes on a shared machine falls on both alike.
void BM_AlternatingDecode(benchmark::State& state) {
    const std::string path = Files().photo;
    const TJpegImageStreamer streamer;
    tjhandle handle = tjInitDecompress();
    double ours = 0.0, peer = 0.0;
    bool oursFirst = true;
    // Two iterations run ours, peer, peer, ours. Each library has its own sum, because the time
    // the benchmark itself shows for an iteration covers both decodes.
    for (auto _ : state) {
        if (oursFirst) ours += StreamerDecodeSeconds(streamer, path);
        peer += TurboDecodeSeconds(handle, path);
        if (!oursFirst) ours += StreamerDecodeSeconds(streamer, path);
        oursFirst = !oursFirst;
    }
    tjDestroy(handle);
    sidebyside::Record("streamer decode, in turns", state, ours);
    sidebyside::Record("turbojpeg decode, in turns", state, peer);
}
BENCHMARK(BM_AlternatingDecode)->Unit(benchmark::kMillisecond);

// One encode through the streamer, timed (the file written and synced).
double StreamerEncodeSeconds(const TJpegImageStreamer& streamer, const std::string& path,
                             const TPixels& pixels) {
    const auto start = sidebyside::ThreadClock::now();
    benchmark::DoNotOptimize(streamer.Write(path.c_str(), &pixels));
    return sidebyside::SecondsSince(start);
}

// One encode by TurboJPEG, written and synced the same way, timed.
double TurboEncodeSeconds(tjhandle handle, const std::string& path,
                          const std::uint32_t* words) {
    const auto start = sidebyside::ThreadClock::now();
    // With a null pointer, and no flag against reallocation, tjCompress2 allocates the output
    // itself. It has to be given back with tjFree, and both steps are part of the timed work.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, reinterpret_cast<const unsigned char*>(words), kWidth, kWidth * 4,
                kHeight, TJPF_BGRX, &jpeg, &size, TJSAMP_420, 90, 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(jpeg, 1, size, f);
    // fsync reaches only what the kernel already holds, so stdio's own buffer has to be flushed
    // first.
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
    tjFree(jpeg);
    return sidebyside::SecondsSince(start);
}

void BM_StreamerEncode(benchmark::State& state) {
    // The encodes write to names of their own, so photo.jpg, the input of the decodes, is never
    // replaced.
    const std::string path = Files().folder + "/ours.jpg";
    const TPixels& pixels = *Files().pixels;
    const TJpegImageStreamer streamer;
    double seconds = 0.0;
    for (auto _ : state) seconds += StreamerEncodeSeconds(streamer, path, pixels);
    sidebyside::Record("streamer encode", state, seconds);
}
BENCHMARK(BM_StreamerEncode)->Unit(benchmark::kMillisecond);

void BM_TurboEncode(benchmark::State& state) {
    const std::string path = Files().folder + "/turbo.jpg";
    const TPixels& pixels = *Files().pixels;
    // Held over the whole loop because the encoder reads straight from lock.Words().
    const TPixelsLock lock(&pixels, true);
    tjhandle handle = tjInitCompress();
    double seconds = 0.0;
    for (auto _ : state) seconds += TurboEncodeSeconds(handle, path, lock.Words());
    tjDestroy(handle);
    sidebyside::Record("turbojpeg encode", state, seconds);
}
BENCHMARK(BM_TurboEncode)->Unit(benchmark::kMillisecond);

// Both encodes in turns, as the decodes above.
void BM_AlternatingEncode(benchmark::State& state) {
    const std::string ourPath = Files().folder + "/ours.jpg";
    const std::string peerPath = Files().folder + "/turbo.jpg";
    const TPixels& pixels = *Files().pixels;
    const TJpegImageStreamer streamer;
    tjhandle handle = tjInitCompress();
    double ours = 0.0, peer = 0.0;
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) ours += StreamerEncodeSeconds(streamer, ourPath, pixels);
        {
            // The block ends the lock before a streamer encode that follows in the same iteration.
            // It is taken before TurboEncodeSeconds starts its clock, so locking is not timed.
            const TPixelsLock lock(&pixels, true);
            peer += TurboEncodeSeconds(handle, peerPath, lock.Words());
        }
        if (!oursFirst) ours += StreamerEncodeSeconds(streamer, ourPath, pixels);
        oursFirst = !oursFirst;
    }
    tjDestroy(handle);
    sidebyside::Record("streamer encode, in turns", state, ours);
    sidebyside::Record("turbojpeg encode, in turns", state, peer);
}
BENCHMARK(BM_AlternatingEncode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return sidebyside::RunAndPrintRatios(
        argc, argv,
        {{"streamer decode", "turbojpeg decode"},
         {"streamer decode, in turns", "turbojpeg decode, in turns"},
         {"streamer encode", "turbojpeg encode"},
         {"streamer encode, in turns", "turbojpeg encode, in turns"}});
}
