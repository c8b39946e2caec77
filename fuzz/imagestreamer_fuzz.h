// The image streamers' codecs on one file: a decode either fails or fills
// the whole image the size call announced, and where the format is
// lossless, what was read writes back and reads again to the same pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "drawing/imagecodecs_internal.h"
#include "fuzz/fuzzsupport.h"

namespace streamerfuzz {

class TSink : public imagecodecs::TPixelSink {
  public:
    std::uint32_t* Allocate(int w, int h) override {
        ++allocations;
        width = w;
        height = h;
        words.assign(std::size_t(w) * std::size_t(h), 0);
        return words.data();
    }
    imagecodecs::TImageView View() const { return {width, height, words.data()}; }

    int allocations = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> words;
};

using TRead = bool (*)(const char*, imagecodecs::TPixelSink&);
using TReadSize = bool (*)(const char*, int&, int&);

// Reads |path| with both calls: they agree on whether the file is an image
// and on its size. Answers whether it read.
inline bool ReadAgreeing(const char* path, TRead read, TReadSize readSize, TSink& sink) {
    int width = -1;
    int height = -1;
    const bool sized = readSize(path, width, height);
    const bool decoded = read(path, sink);
    FUZZ_CHECK(sink.allocations <= 1);
    if (decoded) {
        FUZZ_CHECK(sized);
        FUZZ_CHECK(sink.width == width && sink.height == height);
    }
    return decoded;
}

}  // namespace streamerfuzz
