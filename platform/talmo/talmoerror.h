// The framework's status convention. Every call that can fail answers a
// long status, 0 meaning success, and also leaves it in the global err_;
// callers test it and return at the first non-zero code.
#pragma once

extern long err_;

// Status codes the framework answers.
inline constexpr long kTalmoNoErr = 0;
inline constexpr long kTalmoNoResource = 6;      // no such resource or entry
inline constexpr long kTalmoMemory = 9;          // memory could not be had
inline constexpr long kTalmoBadParameter = 13;   // a null or invalid argument
inline constexpr long kTalmoBadContainer = 21;   // malformed resource container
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

// Returns the status of |expr| from the calling function when it is not 0.
#define TALMO_RETURN_IF_ERROR(expr)       \
    do {                                  \
        const long talmoStatus_ = (expr); \
        if (talmoStatus_ != 0) {          \
            return talmoStatus_;          \
        }                                 \
    } while (0)
