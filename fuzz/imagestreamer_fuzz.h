// The image streamers' codecs on one file: a decode either fails or fills
// the whole image the size call announced, and where the format is
// lossless, what was read writes back and reads again to the same pixels.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "drawing/imagecodecs_internal.h"
#include "fuzz/fuzzsupport.h"

namespace streamerfuzz {

// Pixel storage that comes zeroed from calloc and is not filled again: a
// large block is mapped fresh, so the pages of an image a decoder stops
// short of are never touched. (A header may claim a large image over a few
// bytes of data.)
class TWords {
  public:
    // |n| zero words in place of the old ones.
    void Reset(std::size_t n) {
        block_.reset(static_cast<std::uint32_t*>(std::calloc(n == 0 ? 1 : n, 4)));
        if (!block_) throw std::bad_alloc();
        size_ = n;
    }
    std::uint32_t* data() { return block_.get(); }
    const std::uint32_t* data() const { return block_.get(); }
    std::size_t size() const { return size_; }
    bool operator==(const TWords& other) const {
        return size_ == other.size_ &&
               (size_ == 0 || std::memcmp(data(), other.data(), 4 * size_) == 0);
    }

  private:
    struct TFree {
        void operator()(std::uint32_t* block) const { std::free(block); }
    };
    std::unique_ptr<std::uint32_t, TFree> block_;
    std::size_t size_ = 0;
};

class TSink : public imagecodecs::TPixelSink {
  public:
    std::uint32_t* Allocate(int w, int h) override {
        ++allocations;
        width = w;
        height = h;
        words.Reset(std::size_t(w) * std::size_t(h));
        return words.data();
    }
    imagecodecs::TImageView View() const { return {width, height, words.data()}; }

    int allocations = 0;
    int width = 0;
    int height = 0;
    TWords words;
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
