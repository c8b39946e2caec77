// POSIX and C++ runtime implementations of the mesh library's system services.
#include "zeb_core/zebsys.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zeb::sys {
namespace {

struct SinkState {
    std::mutex mutex;
    LogSink sink;
};

// Leaked on purpose: lines may still be logged while other statics are
// destroyed at exit.
SinkState& Sink() {
    static SinkState* state = new SinkState;
    return *state;
}

std::atomic<int> gSuccessesLeft{-1};
std::atomic<int> gFailuresLeft{0};

}  // namespace

LogSink SetLogSink(LogSink sink) {
    SinkState& state = Sink();
    std::lock_guard<std::mutex> hold(state.mutex);
    LogSink previous = std::move(state.sink);
    state.sink = std::move(sink);
    return previous;
}

void EmitLogLine(std::string_view line) {
    bool consumed = false;
    {
        SinkState& state = Sink();
        std::lock_guard<std::mutex> hold(state.mutex);
        if (state.sink) consumed = state.sink(line);
    }
    if (!consumed && !line.empty()) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
}

std::string LastErrorText() {
    const int code = errno;
    char buffer[256];
    // The GNU form returns the text, which may or may not be |buffer|.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("unknown error");
}

double SteadySeconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void BreakWithMessage(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    std::abort();
}

void InjectAllocationFailure(int successes, int failures) {
    gFailuresLeft.store(successes < 0 ? 0 : failures);
    gSuccessesLeft.store(successes);
}

bool AllocationShouldFail() {
    if (gSuccessesLeft.load(std::memory_order_relaxed) < 0) return false;
    if (gSuccessesLeft.load() > 0) {
        --gSuccessesLeft;
        return false;
    }
    if (gFailuresLeft.load() > 0) {
        if (--gFailuresLeft == 0) gSuccessesLeft.store(-1);
        return true;
    }
    gSuccessesLeft.store(-1);
    return false;
}

}  // namespace zeb::sys
