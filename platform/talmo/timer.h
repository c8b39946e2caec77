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

//
// A CTimer object measures from its start: constructed, its start is 0 (the
// clock's origin); Restart makes it now. Ticks are 1/60 second, derived
// from the milliseconds as ms * 3 / 50 (the product taken in 64 bits).
class CTimer {
  public:
    using Source = std::function<std::uint32_t()>;

    // The current count in milliseconds.
    static std::uint32_t MilliSeconds();
    // The current count in ticks of 1/60 second.
    static std::uint32_t Ticks() { return MsToTicks(MilliSeconds()); }

    // Makes now the start.
    void Restart() {
        startMs_ = MilliSeconds();
        startTicks_ = Ticks();
    }
    // Time since the start (unsigned: right across a wrap of the clock).
    std::uint32_t DeltaMilliSeconds() const { return MilliSeconds() - startMs_; }
    // The ticks of the milliseconds since the start, so that neither a wrap
    // of the clock nor of ms * 3 (every 2^32 / 3 ms) makes it jump.
    std::uint32_t DeltaTicks() const { return MsToTicks(DeltaMilliSeconds()); }
    std::uint32_t StartMilliSeconds() const { return startMs_; }
    std::uint32_t StartTicks() const { return startTicks_; }
    // Reads |source| from now on; an empty source restores the system clock.
    // Answers the source used before (empty for the system clock).
    static Source SetSource(Source source);

  private:
    static std::uint32_t MsToTicks(std::uint32_t ms) {
        return std::uint32_t(std::uint64_t(ms) * 3u / 50u);
    }

    std::uint32_t startMs_ = 0;
    std::uint32_t startTicks_ = 0;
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
