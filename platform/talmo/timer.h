// CTimer, the framework's millisecond clock. It is monotonic (it never goes
// back, whatever happens to the wall clock) and counts from an arbitrary
// origin; callers only take differences, in unsigned arithmetic, so that the
// count may wrap after about 49 days.
//
// A test or a replay can put its own source in place of the system clock;
// everything that reads CTimer::MilliSeconds then runs on that time.
#pragma once

#include <cstdint>
#include <functional>

class CTimer {
  public:
    using Source = std::function<std::uint32_t()>;

    // The current count in milliseconds.
    static std::uint32_t MilliSeconds();
    // Reads |source| from now on; an empty source restores the system clock.
    // Answers the source used before (empty for the system clock).
    static Source SetSource(Source source);
};

// Puts a source in place for the lifetime of the object and restores the
// one before when it goes.
class CTimerSourceScope {
  public:
    explicit CTimerSourceScope(CTimer::Source source)
        : previous_(CTimer::SetSource(std::move(source))) {}
    ~CTimerSourceScope() { CTimer::SetSource(std::move(previous_)); }
    CTimerSourceScope(const CTimerSourceScope&) = delete;
    CTimerSourceScope& operator=(const CTimerSourceScope&) = delete;

  private:
    CTimer::Source previous_;
};
