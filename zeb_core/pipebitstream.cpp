// The pipe bit stream's refill and release.
#include "zeb_core/pipebitstream.h"

#include "zeb_core/errorx.h"

#include <string>

namespace zeb {

// Refills a bit buffer from a byte pipe and later hands the pipe back with the unread bytes.
// Buffer positions are in bits while the pipe counts bytes, hence the factors of 8. Underflow
// drops the used bytes, then reads until n bits are available, and throws when the pipe yields
// nothing.
void PipeBitStream::Underflow(std::int32_t n) {
    if (!blocking) throw BitStreamX("underflow in non-blocking code");
    const std::int32_t used = buffer.position / 8;
    consumed_ += used;
    DiscardConsumed(used);
    if (buffer.capacity - buffer.position < n) GrowTo(std::int64_t(buffer.position) + n);
    while (std::int64_t(buffer.end) - buffer.position < n) {
        const std::int32_t want = (buffer.capacity - buffer.end) / 8;
        const std::int32_t got = pipe_->Read(buffer.data + buffer.end / 8, want);
        if (got < 1) {
            LogLine("zeb_core/pipebitstream(27): was trying to read " +
                    std::to_string(want) + " bytes...");
            throw ErrorX("underflow", "end of file reached", false);
        }
        buffer.end += 8 * got;
    }
}

ThreadBytePipe* PipeBitStream::ReleasePipe() {
    if (released_) return pipe_;
    // Null in the middle of a byte, before anything has changed, so a caller can align and ask
    // again.
    if (buffer.position % 8 != 0) return nullptr;
    const std::int32_t used = buffer.position / 8;
    consumed_ += used;
    DiscardConsumed(used);
    if (buffer.end - buffer.position >= 8) {
        pipe_->Unread(buffer.data, buffer.end / 8, true);
    }
    // What went back belongs to the pipe now.
    buffer.end = buffer.position;
    released_ = true;
    return pipe_;
}

}  // namespace zeb
