// Helpers of the mapping, scan conversion, pyramid and texture piece tests:
// pixel words in and out of a TPixels, fixture paths and the raw images the
// fixture scripts write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drawing/pixels.h"
#include "testutil/testutil.h"

namespace texturetest {

inline std::vector<std::uint32_t> Words(const TPixels& pixels) {
    const TPixelsLock lock = TPixelsLock::LockForReading(&pixels);
    const std::uint32_t* words = lock.Words();
    if (words == nullptr) return {};
    return {words, words + std::size_t(pixels.GetWidth()) * pixels.GetHeight()};
}

inline void SetWords(TPixels& pixels, const std::vector<std::uint32_t>& words) {
    const TPixelsLock lock = TPixelsLock::LockForWriting(&pixels);
    std::copy(words.begin(), words.end(), lock.Words());
}

inline std::filesystem::path Fixture(const std::string& name) {
    return testutil::SourcePath("drawing/testdata/" + name);
}

// A raw fixture image (little-endian width, height, then words); an empty
// image when the file cannot be read.
inline std::unique_ptr<TPixels> ReadRawFixture(const std::string& name) {
    std::ifstream in(Fixture(name), std::ios::binary);
    unsigned char header[8];
    if (!in.read(reinterpret_cast<char*>(header), 8)) return std::make_unique<TPixels>();
    auto le = [](const unsigned char* b) {
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
               std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    };
    const int w = int(le(header));
    const int h = int(le(header + 4));
    std::vector<std::uint32_t> words(std::size_t(w) * h);
    for (auto& word : words) {
        unsigned char b[4];
        if (!in.read(reinterpret_cast<char*>(b), 4)) return std::make_unique<TPixels>();
        word = le(b);
    }
    auto pixels = std::make_unique<TPixels>(w, h);
    SetWords(*pixels, words);
    return pixels;
}

}  // namespace texturetest
