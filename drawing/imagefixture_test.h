// Helpers of the image codec and streamer tests: fixture paths, a sink that
// collects decoded words, pictures to encode, ImageMagick as the independent
// reader, and a file size limit that makes writes fail part-way.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "drawing/imagecodecs_internal.h"
#include "testutil/testutil.h"

namespace imagetest {

inline std::filesystem::path Fixture(const std::string& name) {
    return testutil::SourcePath("drawing/testdata/streamers/" + name);
}

// Collects a decoded image; counts the calls so that refusals can be shown
// to have allocated nothing.
class TVectorSink : public imagecodecs::TPixelSink {
  public:
    std::uint32_t* Allocate(int w, int h) override {
        ++allocations;
        width = w;
        height = h;
        words.assign(std::size_t(w) * std::size_t(h), 0xDEADBEEFu);
        return words.data();
    }
    imagecodecs::TImageView View() const { return {width, height, words.data()}; }

    int allocations = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> words;
};

// An asymmetric picture: no two rows or columns alike, smooth enough for
// lossy coding, every channel used. Alpha is the given byte.
inline std::vector<std::uint32_t> SmoothPicture(int width, int height,
                                                std::uint32_t alpha) {
    std::vector<std::uint32_t> words;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t r = (x * 255) / std::max(1, width - 1);
            const std::uint32_t g = (y * 255) / std::max(1, height - 1);
            const std::uint32_t b = ((x + 2 * y) * 127) / std::max(1, width + 2 * height);
            words.push_back((alpha << 24) | (r << 16) | (g << 8) | b);
        }
    }
    return words;
}

// Seeded noise in every byte, alpha included.
inline std::vector<std::uint32_t> NoisePicture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> words(std::size_t(width) * std::size_t(height));
    for (auto& w : words) w = static_cast<std::uint32_t>(random());
    return words;
}

// Words 0xAARRGGBB from 8-bit R, G, B, A bytes; alpha 0 unless |keepAlpha|.
inline std::vector<std::uint32_t> WordsFromRgba(const std::string& bytes,
                                                bool keepAlpha) {
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        auto b = [&](std::size_t k) {
            return std::uint32_t(static_cast<unsigned char>(bytes[i + k]));
        };
        words.push_back(((keepAlpha ? b(3) : 0) << 24) | (b(0) << 16) | (b(1) << 8) |
                        b(2));
    }
    return words;
}

// ImageMagick, the reader we check our files against.
inline const char* kConvert = "/usr/bin/convert";

// Decodes |image| with ImageMagick into 8-bit bytes of |format| ("rgba",
// "rgb", "gray"); empty when ImageMagick fails.
inline std::string DecodeElsewhere(const std::filesystem::path& image,
                                   const std::string& format,
                                   const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / ("decoded." + format);
    const std::string command = std::string(kConvert) + " '" + image.string() +
                                "' -depth 8 " + format + ":'" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    return testutil::ReadFileBytes(out);
}

// A decoder of the codecs: path and sink in, success out.
using TDecoder = bool (*)(const char*, imagecodecs::TPixelSink&);

// Expects |read| to refuse the fixture |name| cut at every length short of
// the whole file, without crashing.
inline void ExpectEveryTruncationRefused(const char* name, TDecoder read) {
    testutil::ScratchDir dir;
    const std::string cut = (dir / "cut").string();
    const std::string whole = testutil::ReadFileBytes(Fixture(name));
    for (std::size_t length = 0; length < whole.size(); ++length) {
        testutil::WriteFileBytes(cut, whole.substr(0, length));
        TVectorSink sink;
        EXPECT_FALSE(read(cut.c_str(), sink)) << name << " cut at " << length;
    }
}

// Hands |read| |trials| copies of the fixture |name| with |hits| random bytes
// past |keep| overwritten (seeded by |seed|), expects every accepted copy to
// deliver a whole image, and answers how many were refused.
inline int RefusedDamagedCopies(const char* name, TDecoder read, int trials, int hits,
                                std::size_t keep, unsigned seed) {
    testutil::ScratchDir dir;
    const std::string bad = (dir / "bad").string();
    const std::string whole = testutil::ReadFileBytes(Fixture(name));
    std::mt19937 random(seed);
    int refused = 0;
    for (int trial = 0; trial < trials; ++trial) {
        std::string damaged = whole;
        for (int k = 0; k < hits; ++k) {
            damaged[keep + random() % (damaged.size() - keep)] =
                static_cast<char>(random());
        }
        testutil::WriteFileBytes(bad, damaged);
        TVectorSink sink;
        if (!read(bad.c_str(), sink)) {
            ++refused;
        } else {
            EXPECT_EQ(sink.words.size(), std::size_t(sink.width) * sink.height);
        }
    }
    return refused;
}

// Limits the size of every file this process writes while it lives; writes
// past the limit fail with EFBIG instead of raising SIGXFSZ.
class TFileSizeLimit {
  public:
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

  private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// The names in |folder|, sorted.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace imagetest
