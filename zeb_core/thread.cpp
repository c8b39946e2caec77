// Threads, completions, events and read-write locks.
#include "zeb_core/thread.h"

#include "zeb_core/errorx.h"

#include <system_error>

namespace zeb {

// ---------------------------------------------------------------------------
// Thread

Thread::~Thread() {
    // A thread still held belongs to nobody now; let it finish on its own.
    Close();
}

// False means either that a thread is still held or that the system could not create one. The
// first test matters because assigning to a joinable std::thread ends the program. The pointer is
// copied into the new thread, but whatever it points at must outlive its use there.
bool Thread::Start(Function function, void* argument) {
    if (thread_.joinable()) return false;
    try {
        thread_ = std::thread([function, argument] { function(argument); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Thread::Join() {
    if (thread_.joinable()) thread_.join();
}

// Gives up the thread without waiting. A later Join returns at once, and Start may be used again.
void Thread::Close() {
    if (thread_.joinable()) thread_.detach();
}

// ---------------------------------------------------------------------------
// Completion

Completion::~Completion() {
    if (!set_) LogLine("Warning: deleted unset completion");
}

void Completion::Set() {
    {
        std::lock_guard lock(mutex_);
        // Changed under the mutex, so a waiter cannot test the flag, miss the notification and
        // then sleep on. The flag stays set, which lets every present and later waiter through
        // until Reset.
        set_ = true;
    }
    changed_.notify_all();
}

void Completion::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Completion::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

void Completion::Wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
}

bool Completion::Wait(std::int64_t milliseconds) const {
    std::unique_lock lock(mutex_);
    // Returns the flag's state at the end, so false means the time ran out with it still unset. A
    // time of zero just tests the flag.
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return set_; });
}

// ---------------------------------------------------------------------------
// Event

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        signal_ = true;
    }
    // One wake-up is enough, as the waiter that gets through consumes the signal. Several calls
    // before a wait count as one.
    signalled_.notify_one();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signal_ = false;
}

void Event::Wait() {
    std::unique_lock lock(mutex_);
    signalled_.wait(lock, [this] { return signal_; });
    // Cleared under the same lock that saw it set, so no two waiters can take one signal.
    signal_ = false;
}

bool Event::Wait(std::int64_t milliseconds) {
    std::unique_lock lock(mutex_);
    if (!signalled_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return signal_; })) {
        return false;
    }
    signal_ = false;
    return true;
}

// ---------------------------------------------------------------------------
// Locks

void HandOverLock::Lock() {
    std::unique_lock lock(mutex_);
    // The mutex guards only the flag and is not held while the lock is owned. That lets another
    // thread unlock, which the read lock relies on: the last reader out need not be the first one
    // in. Locking twice from one thread blocks.
    released_.wait(lock, [this] { return !locked_; });
    locked_ = true;
}

void HandOverLock::Unlock() {
    {
        std::lock_guard lock(mutex_);
        locked_ = false;
    }
    released_.notify_one();
}

void ThreadReadWriteLock::LockRead() {
    // A reader may wait for the resource while holding the count lock;
    // writers never take the count lock, so no cycle of waits arises.
    std::lock_guard lock(countLock_);
    // Only the first reader takes the resource, on behalf of all. While it waits no reader is
    // inside, so nobody needs the count lock to leave.
    if (readers_ == 0) resource_.Lock();
    ++readers_;
}

void ThreadReadWriteLock::UnlockRead() {
    std::lock_guard lock(countLock_);
    if (--readers_ == 0) resource_.Unlock();
}

void ThreadReadWriteLock::LockWrite() {
    resource_.Lock();
    writer_ = true;
}

void ThreadReadWriteLock::UnlockWrite() {
    // Cleared before the release; afterwards it could overwrite the mark of the next writer.
    writer_ = false;
    resource_.Unlock();
}

bool ThreadReadWriteLock::IsWriteLocked() const {
    return writer_;
}

bool ThreadReadWriteLock::IsReadLocked() const {
    return readers_ > 0;
}

}  // namespace zeb
