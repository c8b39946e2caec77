// The framework's status convention. Every call that can fail answers a
// long status, 0 meaning success, and also leaves it in the global err_;
// callers test it and return at the first non-zero code.
#pragma once

#include <cstdint>

extern long err_;

// Status codes the framework answers.
inline constexpr long kTalmoNoErr = 0;
inline constexpr long kTalmoNoResource = 6;      // no such resource or entry
inline constexpr long kTalmoMemory = 9;          // memory could not be had
inline constexpr long kTalmoBadParameter = 13;   // a null or invalid argument
inline constexpr long kTalmoBadContainer = 21;   // malformed resource container
inline constexpr long kTalmoCancelled = 24;      // the user cancelled
inline constexpr long kTalmoEventTaken = 26;     // an element took the event
inline constexpr long kTalmoFileExists = -48;    // the file is already there
inline constexpr long kTalmoFileNotFound = -43;  // no such file or folder
inline constexpr long kTalmoIOError = -36;       // reading or writing failed
inline constexpr long kTalmoEndOfFile = -39;     // fewer bytes than asked for
inline constexpr long kTalmoPermission = -54;    // access refused
inline constexpr long kTalmoNotOpen = -38;       // the file is not open

// Stores |status| in err_ and answers it.
inline long SetErr_(long status) {
    err_ = status;
    return status;
}

// A short English description of |status|, for diagnostics.
const char* TalmoErrorText_(long status);

// The framework's code for the status of a block or a resource environment
// (|status| itself: they share the codes; 0 stays 0).
inline long TalmoError_(long status) {
    return status;
}

// Maps the C library's errno value |error| to a framework status.
long TalmoErrnoError_(int error);
// Maps a Windows system error code (as the platform layers pass them on)
// to a framework status: 0 stays 0, files not found -43, access -54,
// existing files -48, memory 9, the end of a file -39, else -36.
long TalmoWinError_(unsigned long error);
// Whether |status| is one to show the user: not success, and not the
// answers that only say how an event went (taken, cancelled).
unsigned char TalmoReportError_(long status);

// |word| with its four bytes in reverse order.
constexpr std::uint32_t TalmoByteFlip_(std::uint32_t word) {
    return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) |
           (word << 24);
}

// Returns the status of |expr| from the calling function when it is not 0.
#define TALMO_RETURN_IF_ERROR(expr)       \
    do {                                  \
        const long talmoStatus_ = (expr); \
        if (talmoStatus_ != 0) {          \
            return talmoStatus_;          \
        }                                 \
    } while (0)
