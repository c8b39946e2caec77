// The raw pixel dump of texture pieces and its streamer: width and height as
// signed 32-bit little-endian words, then every pixel word little-endian
// (bytes blue, green, red, alpha), rows top to bottom.
#include "drawing/rawstreamer.h"

#include "drawing/imagecodecs_internal.h"
#include "drawing/streamerpixels_internal.h"

#include <algorithm>
#include <cstdio>

namespace imagecodecs {
namespace {

constexpr long kHeaderBytes = 8;
// Pixels converted per block between memory words and file bytes.
constexpr std::size_t kBlockWords = 4096;

std::uint32_t LoadLittle32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

void StoreLittle32(std::uint32_t value, unsigned char* bytes) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

std::int32_t AsSigned(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

// Reads the header and checks it against the bytes that follow it: the
// sizes must be acceptable and every pixel present. One side 0 and the other
// not is no image a pixel buffer can hold (it would come back 0 x 0): both
// the size and the read refuse it; 0 x 0 is the empty image.
bool ReadHeader(TInputFile& file, int& width, int& height) {
    unsigned char header[kHeaderBytes];
    if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
        return false;
    }
    const std::int64_t w = AsSigned(LoadLittle32(header));
    const std::int64_t h = AsSigned(LoadLittle32(header + 4));
    if (!IsAcceptableSize(w, h) || (w == 0) != (h == 0)) return false;
    if (file.BytesLeft() < w * h * 4) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace

bool ReadRawSize(const char* path, int& width, int& height) {
    TInputFile file(path);
    return ReadHeader(file, width, height);
}

bool ReadRaw(const char* path, TPixelSink& sink) {
    TInputFile file(path);
    int width = 0;
    int height = 0;
    if (!ReadHeader(file, width, height)) return false;
    std::uint32_t* words = sink.Allocate(width, height);
    const std::size_t count = std::size_t(width) * std::size_t(height);
    unsigned char block[kBlockWords * 4];
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kBlockWords, count - done);
        if (std::fread(block, 4, n, file.get()) != n) return false;
        for (std::size_t i = 0; i < n; ++i) words[done + i] = LoadLittle32(block + 4 * i);
        done += n;
    }
    return true;
}

bool WriteRaw(const char* path, const TImageView& image) {
    TReplacingFile file(path);
    if (!file) return false;
    unsigned char block[kBlockWords * 4];
    StoreLittle32(static_cast<std::uint32_t>(image.width), block);
    StoreLittle32(static_cast<std::uint32_t>(image.height), block + 4);
    if (std::fwrite(block, 1, kHeaderBytes, file.get()) != kHeaderBytes) return false;
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kBlockWords, count - done);
        for (std::size_t i = 0; i < n; ++i)
            StoreLittle32(image.words[done + i], block + 4 * i);
        if (std::fwrite(block, 4, n, file.get()) != n) return false;
        done += n;
    }
    return file.Commit();
}

}  // namespace imagecodecs

bool TRawImageStreamer::Recognize(TRefString /*path*/) const {
    return false;
}

bool TRawImageStreamer::Write(TRefString path, const TPixels* pixels) const {
    return imagecodecs::WritePixels(pixels, [&](const imagecodecs::TImageView& image) {
        return imagecodecs::WriteRaw(path.CharPointer(), image);
    });
}

std::unique_ptr<TPixels> TRawImageStreamer::Read(TRefString path) const {
    return imagecodecs::ReadPixels(imagecodecs::ReadRaw, path);
}

bool TRawImageStreamer::ReadSize(TRefString path, int& width, int& height) const {
    return imagecodecs::ReadRawSize(path.CharPointer(), width, height);
}
