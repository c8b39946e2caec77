// The mesh library's small concurrency kit on the C++ standard library: a
// thread wrapper, a completion (manual-reset event with a set flag), an
// auto-reset event, and read-write locks whose resource may be released by
// another thread than the one that took it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zeb {

// One thread at a time; Start runs |function|(|argument|) on a new thread.
class Thread {
  public:
    using Function = std::uint32_t (*)(void* argument);

    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when no thread could be started (or one is still held).
    bool Start(Function function, void* argument);
    // Waits for the held thread, if any, and forgets it.
    void Join();
    // Forgets the held thread without waiting (it runs on by itself).
    void Close();
    void Clear() { Close(); }
    bool IsRunning() const { return thread_.joinable(); }

  private:
    std::thread thread_;
};

// A flag with a manual-reset event: set when new; a user resets it when work
// begins and sets it when the work ends. Destroying an unset completion logs
// "Warning: deleted unset completion".
class Completion {
  public:
    Completion() = default;
    ~Completion();
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    void Wait() const;
    // False when |milliseconds| ran out before the completion was set.
    bool Wait(std::int64_t milliseconds) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = true;
};

// An auto-reset event, created not signalled: a wait takes the signal.
class Event {
  public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Nothing here can fail; Create and Destroy exist for callers that manage
    // the event's life explicitly.
    void Create() {}
    void Destroy() {}
    void Set();
    void Reset();
    void Wait();
    // False when |milliseconds| ran out without a signal.
    bool Wait(std::int64_t milliseconds);

  private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool signal_ = false;
};

// A binary lock that any thread may release (the resource lock of the
// read-write lock: the last reader to leave may be another thread than the
// first one that came).
class HandOverLock {
  public:
    void Lock();
    void Unlock();

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool locked_ = false;
};

// The lock for single-threaded use: locking does nothing, and nothing is
// ever locked.
class ReadWriteLock {
  public:
    virtual ~ReadWriteLock() = default;
    virtual void LockRead() {}
    virtual void LockWrite() {}
    virtual void UnlockRead() {}
    virtual void UnlockWrite() {}
    virtual bool IsWriteLocked() const { return false; }
    virtual bool IsReadLocked() const { return false; }
};

// Readers share the resource, a writer excludes readers and other writers.
// The first reader takes the resource for all readers and the last one
// gives it back, whichever threads they are.
class ThreadReadWriteLock : public ReadWriteLock {
  public:
    void LockRead() override;
    void LockWrite() override;
    void UnlockRead() override;
    void UnlockWrite() override;
    bool IsWriteLocked() const override;
    bool IsReadLocked() const override;

  private:
    std::mutex countLock_;
    // Atomic so that the queries never wait behind a reader that holds the
    // count lock while it waits for the resource.
    std::atomic<std::int32_t> readers_ = 0;
    std::atomic<bool> writer_ = false;
    HandOverLock resource_;
};

}  // namespace zeb
