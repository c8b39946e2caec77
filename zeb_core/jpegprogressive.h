// The incremental JPEG decoder behind the input "jpeg" plug: bytes are fed
// piece by piece as they arrive; every scan that is complete can be shown
// in the target picture while the rest is still coming.
//
//   Begin(total) -> Feed(bytes) ... Feed(last) -> End()
//                    |  header read, decompression started,
//                    |  input consumed scan by scan (buffered image)
//   Display() (any thread): the best complete scan into the picture
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "zeb_core/snap.h"

namespace zeb {

class JpegProgressive {
  public:
    JpegProgressive();
    // As End(); finishes and destroys the decompression.
    ~JpegProgressive();
    JpegProgressive(const JpegProgressive&) = delete;
    JpegProgressive& operator=(const JpegProgressive&) = delete;

    // Starts a decode of |totalBytes| bytes.
    void Begin(std::int64_t totalBytes);
    // Feeds |count| bytes (cut to those still expected); |last| (or a null
    // |bytes|, or nothing more expected) ends the input. A bad stream
    // throws ErrorX ("JPEG lib" for libjpeg's errors; "JPEG: header is bad",
    // "JPEG: can read only images with 1 or 3 components") and stops the
    // decoder.
    void Feed(const std::uint8_t* bytes, std::int32_t count, bool last);
    // Marks the end of the input.
    void End();

    // The image size once a scan is complete; false before and after a
    // failure.
    bool GetInfo(std::int32_t& width, std::int32_t& height, std::int32_t& components);
    // Shows the newest complete scan in the picture; false when there was
    // nothing new (or it failed, which is dropped).
    bool Display();

    Snap* GetSnap();
    // Hands the picture over; the decoder forgets it.
    Snap* TakeSnap();
    void SetSnap(Snap* picture, bool owned);

    bool IsBegun();
    bool IsActive();
    bool IsStopped();
    std::int32_t CompletedScans();
    std::int32_t ShownScans();

  private:
    struct State;

    void FeedLocked(const std::uint8_t* bytes, std::int32_t count, bool last);
    void EndLocked();
    void DestroyLocked();

    std::mutex lock_;
    HeldPtr<Snap> picture_;
    std::unique_ptr<State> state_;
    bool decompressionBegun_ = false;
    std::int32_t completedScans_ = 0;
    bool stopped_ = false;
    std::int32_t shownScans_ = 0;
    bool headerRead_ = false;
    bool started_ = false;
    bool active_ = false;
    std::int64_t bytesExpected_ = 0;
    bool begun_ = false;
};

}  // namespace zeb
