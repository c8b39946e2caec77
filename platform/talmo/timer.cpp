// The millisecond clock over the system's monotonic clock.
#include "platform/talmo/timer.h"

#include <chrono>
#include <utility>

namespace {

CTimer::Source& CurrentSource() {
    static CTimer::Source source;
    return source;
}

}  // namespace

std::uint32_t CTimer::MilliSeconds() {
    if (const Source& source = CurrentSource()) return source();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // The low 32 bits: differences stay right across a wrap.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

CTimer::Source CTimer::SetSource(Source source) {
    return std::exchange(CurrentSource(), std::move(source));
}
