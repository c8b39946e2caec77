// Test helpers for the bit streams and everything on them: patterned
// bytes, the bits of a stream as text, memory streams loaded with bytes,
// a stream that hands out its bits one read at a time, and a watchdog
// that stops a test run that would otherwise hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zeb_core/bitops.h"
#include "zeb_core/bitstream.h"

namespace zeb::testing {

// Aborts the process when the scope outlives |seconds|: threaded tests must
// fail, never hang.
class Watchdog {
  public:
    explicit Watchdog(int seconds = 30) {
        thread_ = std::thread([this, seconds] {
            std::unique_lock lock(mutex_);
            if (!done_cv_.wait_for(lock, std::chrono::seconds(seconds),
                                   [this] { return done_; })) {
                std::fprintf(stderr, "watchdog: test still running after %d s\n",
                             seconds);
                std::abort();
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

// A reading stream whose buffer holds only the bits asked for so far: every
// read beyond them goes through Underflow, as on a stream that fetches its
// data, so that a reader takes its path for bits still to come.
class TrickleBitStream : public BitStream {
  public:
    explicit TrickleBitStream(const BitStream& source) : BitStream(1024) {
        buffer = source.buffer;
        available_ = buffer.end;
        buffer.end = buffer.position = 0;
        mode = kReading;
    }
    void Underflow(std::int32_t n) override {
        if (std::int64_t(buffer.position) + n > available_) BitStream::Underflow(n);
        buffer.end = buffer.position + n;
    }

  private:
    std::int32_t available_;
};

// |n| bytes that differ from member to member (|seed|).
inline std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = std::uint8_t(x >> 16);
    }
    return bytes;
}

// The bytes of a memory stream written so far (whole bytes, the last one
// padded with zero bits).
inline std::vector<std::uint8_t> StreamBytes(const BitStream& stream) {
    const auto* data = stream.buffer.data;
    return std::vector<std::uint8_t>(data, data + (stream.buffer.position + 7) / 8);
}

// The bits |first| .. |first| + |n| - 1 of a stream's buffer as '0'/'1', in
// stream order.
inline std::string BitString(const BitStream& stream, std::int32_t first,
                             std::int32_t n) {
    std::string text;
    for (std::int32_t i = 0; i < n; ++i) {
        text += GetBits(stream.buffer.data, std::size_t(first + i), 1) ? '1' : '0';
    }
    return text;
}

// A memory stream ready to read |bytes|.
inline void LoadStream(MemBitStream& stream, const std::vector<std::uint8_t>& bytes) {
    stream.Reset(BitStream::kWriting);
    stream.Put(bytes.data(), 0, 8 * std::int64_t(bytes.size()));
    stream.Reset(BitStream::kReading);
}

}  // namespace zeb::testing
