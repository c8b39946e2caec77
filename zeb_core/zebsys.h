// The few operating-system services the mesh library needs, on POSIX and the
// C++ runtime: a recursive lock, atomic reference counts, the sink that stands
// in for the debugger output, the text of the last system error, a steady
// clock, the stop-in-the-debugger reporter, and a test hook that makes
// allocations fail on request.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace zeb::sys {

// A lock that the owning thread may enter again (the log is written from
// code that may itself log).
class RecursiveLock {
  public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
};

// Holds |lock| for the lifetime of the object.
class LockHolder {
  public:
    explicit LockHolder(RecursiveLock& lock) : lock_(lock) { lock_.Enter(); }
    ~LockHolder() { lock_.Leave(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

  private:
    RecursiveLock& lock_;
};

// Atomic increment and decrement of a shared count; both return the new value.
inline std::int32_t AtomicIncrement(std::int32_t& count) {
    return std::atomic_ref<std::int32_t>(count).fetch_add(1) + 1;
}
inline std::int32_t AtomicDecrement(std::int32_t& count) {
    return std::atomic_ref<std::int32_t>(count).fetch_sub(1) - 1;
}

// Receives every finished line of the library log, in place of a debugger.
// The line is also written to the standard error stream unless the sink
// says it consumed the line by returning true.
using LogSink = std::function<bool(std::string_view line)>;

// Installs |sink| (an empty function removes it) and returns the previous one.
LogSink SetLogSink(LogSink sink);

// Sends |line| to the sink and, unless the sink consumed it, to standard error.
void EmitLogLine(std::string_view line);

// The system's message text for the calling thread's last error (errno).
std::string LastErrorText();

// Seconds on a steady clock from an arbitrary fixed origin.
double SteadySeconds();

// Writes |message| to standard error and stops the program (the debugger
// break of the library's fatal reporters).
[[noreturn]] void BreakWithMessage(std::string_view message);

// Allocation failure injection for tests: after |successes| further
// successful requests of a non-zero size, the next |failures| requests of the
// library's checked allocators fail as if the heap were exhausted. A negative
// |successes| switches the injection off.
void InjectAllocationFailure(int successes, int failures = 1);

// True when the current allocation request is to fail (consumes one count).
bool AllocationShouldFail();

}  // namespace zeb::sys
