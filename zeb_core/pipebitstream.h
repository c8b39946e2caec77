// A bit stream that reads from a `ThreadBytePipe` filled by another thread:
// running out of buffered bits blocks until the pipe delivers more.
#pragma once

#include <cstdint>

#include "zeb_core/bitstream.h"
#include "zeb_core/bytepipe.h"

namespace zeb {

class PipeBitStream : public BitStream {
  public:
    // A buffer of |sizeBytes| (at least 8) over |pipe| (not owned).
    PipeBitStream(std::int32_t sizeBytes, ThreadBytePipe* pipe)
        : BitStream(sizeBytes), pipe_(pipe) {}

    // Refills the buffer from the pipe until |n| bits are there. A pipe that
    // yields nothing more logs the request and throws
    // ErrorX("underflow", "end of file reached"); a non-blocking stream
    // throws BitStreamX("underflow in non-blocking code").
    void Underflow(std::int32_t n) override;
    void Reset(std::int32_t newMode) override { BitStream::Reset(newMode); }

    // Once: hands the unread whole bytes back to the front of the pipe and
    // returns it. Null while the position is not on a byte boundary.
    ThreadBytePipe* ReleasePipe();

    // Bytes dropped from the front of the buffer so far.
    std::int32_t Consumed() const { return consumed_; }

  private:
    ThreadBytePipe* pipe_;
    std::int32_t consumed_ = 0;
    bool released_ = false;
};

}  // namespace zeb
