// International text. Texts are zero-terminated UTF-8 byte strings, and
// lengths are counted in bytes: a character may take several.
#pragma once

#include <cstddef>

class CIntlSupport {
  public:
    // Byte length of |text|; 0 for an empty text and for null.
    static std::size_t StrByteLen(const char* text);
    // Copies |src| with its terminator into |dst|, which must hold it; a
    // null |src| copies the empty text.
    static void CopyString(char* dst, const char* src);
    // Copies as much of |src| as fits into the |capacity| bytes at |dst|,
    // never cutting a character, and terminates it. Answers the bytes copied
    // before the terminator; nothing is written when |capacity| is 0.
    static std::size_t CopyString(char* dst, const char* src, std::size_t capacity);
    // The largest byte count not above |length| at which the first |length|
    // bytes of |text| end on a whole character (only those bytes are read).
    static std::size_t CharBoundary(const char* text, std::size_t length);

    // Converts a resource text in place for the system's use: bytes that do
    // not form valid UTF-8 become '?'. Answers the number replaced.
    static std::size_t ConvertToSys(char* text);
    // Converts a system text in place for storage in resources; the system's
    // encoding is that of resources, so this only checks it like
    // ConvertToSys.
    static std::size_t ConvertFromSys(char* text);
};
