// The modeling core's diagnostic trace. Print operations and texts that begin
// with "$$$ " go here; in the program the trace writes nothing. A test may
// install a sink to look at what would have been traced.
#pragma once

// Formats like printf and hands the text to the installed sink; without a
// sink nothing is formatted and nothing is written.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives each formatted trace text (zero-terminated, owned by the caller).
using TTraceSink = void (*)(const char* text);

// Installs |sink| (null: trace nowhere) and answers the sink it replaces.
TTraceSink SetTraceSink(TTraceSink sink);
