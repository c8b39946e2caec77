// The image streamers' codecs on one file: a decode either fails or fills
// the whole image the size call announced, and where the format is
// lossless, what was read writes back and reads again to the same pixels.
#pragma once

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>

#include "drawing/imagecodecs_internal.h"
#include "fuzz/fuzzsupport.h"

namespace streamerfuzz {

// Pixel storage that comes zeroed and is not filled again, so that the
// pages of an image a decoder stops short of are never touched. (A header
// may claim a large image over a few bytes of data.)
//
// A block of a megabyte or more is mapped by the harness itself: the
// address sanitizer's heap poisons the whole shadow of a large block when
// it is freed, which for a claimed picture of megabytes costs more than its
// decode. The checks on such a block stay those of the heap: its words end
// where a page no access may touch begins, the bytes before them down to
// another such page are poisoned for the sanitizer, and a released block
// stays mapped without access, its pages handed back, until later releases
// of 256 MiB push it out, as the sanitizer's quarantine keeps freed blocks.
class TWords {
  public:
    TWords() = default;
    TWords(const TWords&) = delete;
    TWords& operator=(const TWords&) = delete;
    ~TWords() { Release(); }

    // |n| zero words in place of the old ones.
    void Reset(std::size_t n) {
        Release();
        const std::size_t bytes = 4 * (n == 0 ? 1 : n);
        if (bytes < kMappedBytes) {
            data_ = static_cast<std::uint32_t*>(std::calloc(bytes, 1));
            if (data_ == nullptr) throw std::bad_alloc();
        } else {
            Map(bytes);
        }
        size_ = n;
    }
    std::uint32_t* data() { return data_; }
    const std::uint32_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool operator==(const TWords& other) const {
        return size_ == other.size_ &&
               (size_ == 0 || std::memcmp(data(), other.data(), 4 * size_) == 0);
    }

  private:
    static constexpr std::size_t kMappedBytes = std::size_t{1} << 20;
    static constexpr std::size_t kQuarantineBytes = std::size_t{256} << 20;

    struct TMapping {
        char* start;
        std::size_t length;
    };

    static std::size_t Page() {
        static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        return page;
    }

    // [no access: a page][poisoned | the words | poisoned][no access: a
    // page], the words at the last address of eight-byte alignment (the
    // sanitizer's grain) that holds them: at most four poisoned bytes
    // after them.
    void Map(std::size_t bytes) {
        const std::size_t page = Page();
        const std::size_t span = (bytes + page - 1) / page * page;
        const std::size_t length = span + 2 * page;
        void* start = mmap(nullptr, length, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (start == MAP_FAILED) throw std::bad_alloc();
        char* usable = static_cast<char*>(start) + page;
        if (mprotect(usable, span, PROT_READ | PROT_WRITE) != 0) {
            munmap(start, length);
            throw std::bad_alloc();
        }
        char* words = usable + ((span - bytes) & ~std::size_t{7});
        ASAN_POISON_MEMORY_REGION(usable, std::size_t(words - usable));
        ASAN_POISON_MEMORY_REGION(words + bytes,
                                  std::size_t(usable + span - (words + bytes)));
        mapping_ = {static_cast<char*>(start), length};
        span_ = span;
        mappedBytes_ = bytes;
        data_ = reinterpret_cast<std::uint32_t*>(words);
    }

    void Release() {
        if (mapping_.start == nullptr) {
            std::free(data_);
        } else {
            // Only the bytes around the words were poisoned: the shadow of
            // the words themselves was never written, and unpoisoning the
            // whole span would fill the shadow of every page a short decode
            // never touched.
            char* usable = mapping_.start + Page();
            char* words = reinterpret_cast<char*>(data_);
            ASAN_UNPOISON_MEMORY_REGION(usable, std::size_t(words - usable));
            ASAN_UNPOISON_MEMORY_REGION(
                words + mappedBytes_,
                std::size_t(usable + span_ - (words + mappedBytes_)));
            // Every page without access and handed back; the range itself
            // waits in the quarantine.
            if (mprotect(mapping_.start, mapping_.length, PROT_NONE) != 0 ||
                madvise(mapping_.start, mapping_.length, MADV_DONTNEED) != 0) {
                fuzzsupport::Fail("release of a mapped block", __FILE__, __LINE__);
            }
            Quarantine(mapping_);
            mapping_ = {nullptr, 0};
        }
        data_ = nullptr;
        size_ = 0;
    }

    // Keeps |released| out of reach, unmapping the oldest ranges beyond
    // kQuarantineBytes.
    static void Quarantine(TMapping released) {
        // Never destroyed: blocks may be released during the exit.
        static auto* held = new std::deque<TMapping>();
        static std::size_t heldBytes = 0;
        held->push_back(released);
        heldBytes += released.length;
        while (heldBytes > kQuarantineBytes && held->size() > 1) {
            munmap(held->front().start, held->front().length);
            heldBytes -= held->front().length;
            held->pop_front();
        }
    }

    std::uint32_t* data_ = nullptr;
    std::size_t size_ = 0;
    TMapping mapping_ = {nullptr, 0};
    std::size_t span_ = 0;         // the pages between the two without access
    std::size_t mappedBytes_ = 0;  // the words' bytes in the span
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
