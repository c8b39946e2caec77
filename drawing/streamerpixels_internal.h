// The bridge between the codecs and TPixels: a sink that decodes into a new
// TPixels held locked for writing, and the wrappers that give every
// streamer's Read and Write their contract (no exception leaves them).
#pragma once

#include <memory>
#include <optional>

#include "drawing/imagecodecs_internal.h"
#include "drawing/pixels.h"
#include "model/exceptions.h"
#include "model/refstring.h"

namespace imagecodecs {

// Decodes into a fresh TPixels; the lock ends when the image is taken or
// the sink goes (which then frees a partly decoded image).
class TPixelsSink : public TPixelSink {
  public:
    // The decoder writes every pixel, so the storage is not cleared first.
    std::uint32_t* Allocate(int width, int height) override {
        pixels_ = std::make_unique<TPixels>();
        pixels_->ResizeForOverwrite(width, height);
        lock_.emplace(pixels_.get(), false);
        return lock_->Words();
    }
    std::unique_ptr<TPixels> Take() {
        lock_.reset();
        return std::move(pixels_);
    }

  private:
    std::unique_ptr<TPixels> pixels_;  // declared first: unlocked before freed
    std::optional<TPixelsLock> lock_;
};

using TDecoder = bool (*)(const char* path, TPixelSink& sink);

// The image |decode| reads from |path|, or null when it fails or memory for
// the image cannot be had.
inline std::unique_ptr<TPixels> ReadPixels(TDecoder decode, const TRefString& path) {
    try {
        TPixelsSink sink;
        if (!decode(path.CharPointer(), sink)) return nullptr;
        return sink.Take();
    } catch (const TReconException&) {
        return nullptr;
    }
}

// Hands |pixels|, locked for reading, to |encode|; false for a null image,
// a failed lock or a failed write.
template <class TEncode>
bool WritePixels(const TPixels* pixels, TEncode encode) {
    if (pixels == nullptr) return false;
    try {
        const TPixelsLock lock(pixels, true);
        return encode(TImageView{pixels->GetWidth(), pixels->GetHeight(), lock.Words()});
    } catch (const TReconException&) {
        return false;
    }
}

}  // namespace imagecodecs
