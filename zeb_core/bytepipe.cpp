// Ring buffers of bytes and the thread-safe pipe.
#include "zeb_core/bytepipe.h"

#include "zeb_core/errorx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zeb {

// ---------------------------------------------------------------------------
// BytePipe

BytePipe::BytePipe(std::int32_t capacity) {
    // A capacity of 0 allocates nothing; data_ stays null until Grow, whose realloc then acts as
    // malloc.
    if (capacity > 0) {
        data_ = static_cast<std::uint8_t*>(std::malloc(std::size_t(capacity)));
        if (!data_) throw MemErrorX("malloc failed", capacity);
        capacity_ = capacity;
    }
}

BytePipe::~BytePipe() {
    FreeBlock();
}

void BytePipe::FreeBlock() {
    if (owned_) std::free(data_);
    data_ = nullptr;
}

// The block later goes through realloc and free, hence the need for malloc'd memory. A full block
// uses all |size| bytes, one more than Write would ever fill.
void BytePipe::Adopt(std::uint8_t* block, std::int32_t size, bool full) {
    FreeBlock();
    data_ = block;
    capacity_ = size;
    owned_ = true;
    read_ = 0;
    write_ = full ? size : 0;
}

std::int32_t BytePipe::UsedBytes() const {
    // Equal positions mean empty, which is why a ring filled by Write keeps one byte free. With
    // capacity 8, read 5 and write 4, the count is 8 - 5 + 4 = 7.
    return read_ <= write_ ? write_ - read_ : capacity_ - read_ + write_;
}

std::int32_t BytePipe::FreeBytes() const {
    // The difference is -1 for a ring of capacity 0 or a block adopted full, so it is raised to 0.
    return std::max(capacity_ - UsedBytes() - 1, 0);
}

void BytePipe::Grow(std::int32_t extra) {
    const std::int64_t growth = std::max<std::int64_t>(std::max(extra, 0), capacity_);
    // The sum is formed in 64 bits so that the limit test sees the true value. At least one byte
    // is added, even to an empty ring.
    const std::int64_t newCapacity = capacity_ + std::max<std::int64_t>(growth, 1);
    if (newCapacity > 0x7fffffff) throw ErrorX("BytePipe", "Not enough memory", false);
    auto* block =
        static_cast<std::uint8_t*>(std::realloc(data_, std::size_t(newCapacity)));
    // A failed realloc leaves the old block valid, and no member has changed yet, so the ring
    // keeps its contents when this throws.
    if (!block) throw ErrorX("BytePipe", "Not enough memory", false);
    const std::int32_t added = std::int32_t(newCapacity - capacity_);
    // With capacity 8, read 5 and write 4, growing to 16 moves bytes 5..7 to 13..15 and read_ to
    // 13; bytes 0..3 stay. Unwrapped contents need no move.
    if (read_ > write_) {
        // Wrapped contents: the run from the read position to the old end
        // moves to the end of the new block.
        std::memmove(block + read_ + added, block + read_,
                     std::size_t(capacity_ - read_));
        read_ += added;
    }
    data_ = block;
    capacity_ = std::int32_t(newCapacity);
}

std::int32_t BytePipe::MakeRoom(std::int32_t n, bool grow) {
    if (n <= 0) return 0;
    const std::int32_t space = capacity_ - UsedBytes() - 1;
    if (n <= space) return n;
    if (!grow) return std::max(space, 0);
    // space may be -1 here, and the missing byte is then part of the growth: 5 bytes into a ring
    // of capacity 0 ask for 6, of which 5 are usable.
    Grow(n - space);
    return n;
}

std::int32_t BytePipe::Write(const std::uint8_t* bytes, std::int32_t n, bool grow) {
    n = MakeRoom(n, grow);
    if (n == 0) return 0;
    // write_ may rest at capacity_ instead of returning to 0. first is then 0 and all the bytes go
    // to the start of the block.
    const std::int32_t first = std::min(n, capacity_ - write_);
    std::memcpy(data_ + write_, bytes, std::size_t(first));
    if (first < n) {
        std::memcpy(data_, bytes + first, std::size_t(n - first));
        write_ = n - first;
    } else {
        write_ += n;
    }
    return n;
}

std::int32_t BytePipe::Unread(const std::uint8_t* bytes, std::int32_t n, bool grow) {
    const std::int32_t total = n;
    n = MakeRoom(n, grow);
    if (n == 0) return 0;
    // When truncated, the bytes nearest the read position are kept, so that
    // what is read stays in order with what follows.
    bytes += total - n;
    // With capacity 8 and read_ 1, putting back three bytes gives before = 1 and atEnd = 2: the
    // first two go to positions 6 and 7, the last to position 0, and read_ becomes 6.
    const std::int32_t before = std::min(n, read_);
    const std::int32_t atEnd = n - before;
    std::memcpy(data_ + capacity_ - atEnd, bytes, std::size_t(atEnd));
    std::memcpy(data_ + read_ - before, bytes + atEnd, std::size_t(before));
    read_ = atEnd > 0 ? capacity_ - atEnd : read_ - before;
    return n;
}

std::int32_t BytePipe::ReadBytes(std::uint8_t* buffer, std::int32_t n) {
    // A negative request counts as 0, and the limit to the used bytes keeps the copy from running
    // past write_.
    n = std::min(std::max(n, 0), UsedBytes());
    if (n == 0) return 0;
    const std::int32_t first = std::min(n, capacity_ - read_);
    std::memcpy(buffer, data_ + read_, std::size_t(first));
    if (first < n) {
        std::memcpy(buffer + first, data_, std::size_t(n - first));
        read_ = n - first;
    } else {
        read_ += n;
    }
    return n;
}

std::int32_t BytePipe::ReadBytesTo(ByteSink& sink, std::int32_t n) {
    n = std::min(std::max(n, 0), UsedBytes());
    if (n == 0) return 0;
    const std::int32_t first = std::min(n, capacity_ - read_);
    // The sink gets pointers straight into the ring, without a copy. read_ moves only after Take
    // returns, so a sink that throws leaves the bytes unread.
    sink.Take(data_ + read_, first);
    if (first < n) {
        sink.Take(data_, n - first);
        read_ = n - first;
    } else {
        read_ += n;
    }
    return n;
}

std::int32_t BytePipe::Read(std::uint8_t* buffer, std::int32_t n) {
    // The work sits in the non-virtual ReadBytes so that ThreadBytePipe can run it with its lock
    // already held.
    return ReadBytes(buffer, n);
}

std::int32_t BytePipe::ReadTo(ByteSink& sink, std::int32_t n) {
    return ReadBytesTo(sink, n);
}

// ---------------------------------------------------------------------------
// ThreadBytePipe

std::int32_t ThreadBytePipe::Write(const std::uint8_t* bytes, std::int32_t n, bool grow) {
    std::int32_t written = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return 0;
        // The base code counts with UsedBytes, not the virtual Used, which would lock the same
        // non-recursive mutex again.
        written = BytePipe::Write(bytes, n, grow);
    }
    // Here data_ is the condition variable, not the base's buffer. Notifying after the lock is
    // released lets the woken reader take the mutex at once.
    data_.notify_all();
    return written;
}

std::int32_t ThreadBytePipe::Unread(const std::uint8_t* bytes, std::int32_t n,
                                    bool grow) {
    std::lock_guard lock(mutex_);
    // Unlike Write, this also works on a closed pipe, and it wakes no one.
    return BytePipe::Unread(bytes, n, grow);
}

bool ThreadBytePipe::WaitLocked(std::unique_lock<std::mutex>& lock, std::int32_t n) {
    // Abort wins over buffered data: the read fails even if enough bytes are there.
    if (aborted_) return false;
    // The loop tests again after each wakeup, as wakeups can be spurious or bring too few bytes.
    // With waitForFull_ set, a request above capacity - 1 is met only if the writer lets the ring
    // grow; otherwise it waits for close, end of input or abort.
    while (!closed_ && !endOfInput_ && UsedBytes() < (waitForFull_ ? n : 1)) {
        data_.wait(lock);
        if (aborted_) return false;
    }
    return true;
}

bool ThreadBytePipe::WaitForData(std::int32_t n) {
    std::unique_lock lock(mutex_);
    return WaitLocked(lock, n);
}

std::int32_t ThreadBytePipe::Read(std::uint8_t* buffer, std::int32_t n) {
    std::unique_lock lock(mutex_);
    if (!WaitLocked(lock, n)) return -1;
    return ReadBytes(buffer, n);
}

std::int32_t ThreadBytePipe::ReadTo(ByteSink& sink, std::int32_t n) {
    std::unique_lock lock(mutex_);
    if (!WaitLocked(lock, n)) return -1;
    return ReadBytesTo(sink, n);
}

std::int32_t ThreadBytePipe::Used() const {
    std::lock_guard lock(mutex_);
    return UsedBytes();
}

std::int32_t ThreadBytePipe::Free() const {
    std::lock_guard lock(mutex_);
    return FreeBytes();
}

void ThreadBytePipe::SetEndOfInput(bool flag) {
    {
        std::lock_guard lock(mutex_);
        endOfInput_ = flag;
    }
    // Clearing the flag cannot end a wait, so only setting it notifies.
    if (flag) data_.notify_all();
}

void ThreadBytePipe::SetAborted(bool flag) {
    {
        std::lock_guard lock(mutex_);
        aborted_ = flag;
    }
    if (flag) data_.notify_all();
}

void ThreadBytePipe::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    data_.notify_all();
}

void ThreadBytePipe::CloseAndDiscard() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Dropping the bytes under the same lock as closing means the woken reader finds an empty
        // pipe and gets 0.
        Discard();
    }
    data_.notify_all();
}

void ThreadBytePipe::SetWaitForFull(bool flag) {
    {
        std::lock_guard lock(mutex_);
        waitForFull_ = flag;
    }
    // Clearing the flag lowers the threshold to one byte, which may satisfy a reader already
    // waiting; setting it cannot.
    if (!flag) data_.notify_all();
}

void ThreadBytePipe::Rewind() {
    std::lock_guard lock(mutex_);
    // The qualified call matters: an unqualified Rewind would call this override again and lock
    // the mutex twice.
    BytePipe::Rewind();
    closed_ = false;
}

bool ThreadBytePipe::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace zeb
