// International text. Texts are zero-terminated UTF-8 byte strings, and
// lengths are counted in bytes: a character may take several.
#pragma once

#include <cstddef>

class CIntlSupport {
  public:
    // The interface language: 0, or 1 for Japanese (texts are then read
    // from the Japanese resources). Set once at start-up.
    static long language;

    // Settles a pending input-method composition (|flags| reserved): the
    // window system hands composed text over as key events, so nothing is
    // ever pending here. Answers 0.
    static long ResolveIme(long flags);
    // Converts a text typed on this system to resource text, in place: both
    // are UTF-8, so only invalid bytes change (to '?'). Answers the number
    // replaced.
    static std::size_t CharWinToMac(char* text);

    // Numbers in texts: the program writes and reads them with '.' ("C");
    // the user sees them with the radix of the user's locale (LC_NUMERIC,
    // else LC_ALL or LANG), one byte, '.' when the locale's is longer.
    // ConvertToIntlRadix turns every '.' of |text| into that radix,
    // ConvertFromIntlRadix the radix back into '.'; both in place.
    static void ConvertToIntlRadix(char* text);
    static void ConvertFromIntlRadix(char* text);
    static char Radix();
    // Puts |radix| in place of the locale's (0 reads the locale again).
    static void SetRadix(char radix);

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
