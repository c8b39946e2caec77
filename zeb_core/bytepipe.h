// Byte rings: `BytePipe`, a growable ring buffer for one thread, and
// `ThreadBytePipe`, the same ring shared by one feeding and one reading
// thread, whose reads block until data, end of input, close or abort.
//
//   used = write - read            (read <= write)
//        = capacity - read + write (wrapped)
//   One byte always stays empty: a ring of capacity c holds c - 1 bytes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zeb {

// Receives the bytes of BytePipe::ReadTo, once or, across the wrap, twice.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void Take(const std::uint8_t* bytes, std::int32_t n) = 0;
};

class BytePipe {
  public:
    // A ring of |capacity| bytes; a failed allocation throws MemErrorX.
    explicit BytePipe(std::int32_t capacity);
    virtual ~BytePipe();
    BytePipe(const BytePipe&) = delete;
    BytePipe& operator=(const BytePipe&) = delete;

    // Takes the caller's malloc'd |block| of |size| bytes as storage, full
    // (write position = size) or empty.
    void Adopt(std::uint8_t* block, std::int32_t size, bool full);
    // Appends |n| bytes. With |grow| the ring first grows to take them all;
    // without it at most the free space is written. Returns the count.
    virtual std::int32_t Write(const std::uint8_t* bytes, std::int32_t n, bool grow);
    // Puts |n| bytes back in front of the read position (the first of them
    // is read next); growth and truncation as for Write.
    virtual std::int32_t Unread(const std::uint8_t* bytes, std::int32_t n, bool grow);
    // Takes min(|n|, used) bytes.
    virtual std::int32_t Read(std::uint8_t* buffer, std::int32_t n);
    virtual std::int32_t ReadTo(ByteSink& sink, std::int32_t n);
    void Discard() { read_ = write_; }
    virtual void Rewind() { read_ = write_ = 0; }
    // Capacity grows by max(|extra|, capacity); a failure throws
    // ErrorX("BytePipe", "Not enough memory").
    void Grow(std::int32_t extra);

    virtual std::int32_t Used() const { return UsedBytes(); }
    virtual std::int32_t Free() const { return FreeBytes(); }
    std::int32_t Capacity() const { return capacity_; }

  protected:
    std::int32_t UsedBytes() const;
    std::int32_t FreeBytes() const;
    std::int32_t ReadBytes(std::uint8_t* buffer, std::int32_t n);
    std::int32_t ReadBytesTo(ByteSink& sink, std::int32_t n);

  private:
    // The count a transfer of |n| may move, growing first when allowed.
    std::int32_t MakeRoom(std::int32_t n, bool grow);
    void FreeBlock();

    std::uint8_t* data_ = nullptr;
    std::int32_t capacity_ = 0;
    bool owned_ = true;
    std::int32_t read_ = 0;
    std::int32_t write_ = 0;
};

// A ring between one feeding and one reading thread; every operation takes
// the pipe lock, and a waiting reader never holds it.
class ThreadBytePipe : public BytePipe {
  public:
    explicit ThreadBytePipe(std::int32_t capacity) : BytePipe(capacity) {}

    // Nothing is written into a closed pipe (returns 0).
    std::int32_t Write(const std::uint8_t* bytes, std::int32_t n, bool grow) override;
    std::int32_t Unread(const std::uint8_t* bytes, std::int32_t n, bool grow) override;
    // Blocking reads: wait (unless closed) until |n| bytes are there (or 1
    // when wait-for-full is cleared) or end of input is set; then take
    // min(|n|, used), possibly 0. An aborted pipe returns -1.
    std::int32_t Read(std::uint8_t* buffer, std::int32_t n) override;
    std::int32_t ReadTo(ByteSink& sink, std::int32_t n) override;
    // Waits as a read would; false when the pipe is aborted.
    bool WaitForData(std::int32_t n);

    std::int32_t Used() const override;
    std::int32_t Free() const override;

    void SetEndOfInput(bool flag);
    void SetAborted(bool flag);
    // Refuses further writes and wakes the reader, who gets what is left.
    void Close();
    // Close, dropping the unread bytes.
    void CloseAndDiscard();
    void SetWaitForFull(bool flag);
    // Positions 0 and open again (end of input and aborted stay).
    void Rewind() override;

    bool IsClosed() const;

  private:
    // The wait of a read, with |lock| held; false when aborted.
    bool WaitLocked(std::unique_lock<std::mutex>& lock, std::int32_t n);

    mutable std::mutex mutex_;
    std::condition_variable data_;
    bool endOfInput_ = false;
    bool aborted_ = false;
    bool closed_ = false;
    bool waitForFull_ = true;
};

}  // namespace zeb
