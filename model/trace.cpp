// The trace channel: a single optional sink, null in the program.
#include "model/trace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {
// Measures each trace text first, then formats it into a buffer that fits and passes it to the one
// process-wide sink.
TTraceSink traceSink = nullptr;
}  // namespace

void DebugPrintf(const char* format, ...) {
    if (traceSink == nullptr) return;
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length >= 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        traceSink(text.data());
    }
    va_end(again);
}

TTraceSink SetTraceSink(TTraceSink sink) {
    TTraceSink previous = traceSink;
    traceSink = sink;
    return previous;
}
