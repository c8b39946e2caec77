// UTF-8 byte lengths, bounded copies and validation.
#include "platform/talmo/intlsupport.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace {

// The byte count of the valid UTF-8 character starting at |s| (with |left|
// bytes available), or 0 when the bytes there do not form one.
std::size_t ValidCharBytes(const unsigned char* s, std::size_t left) {
    const unsigned char c = s[0];
    std::size_t n = 0;
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
    } else {
        return 0;
    }
    // This has to come before the loop below, which reads up to s[n - 1]. Once it and the loop
    // have passed, s[1] is known to exist for the lead bytes tested after them.
    if (n > left) {
        return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Refuse overlong forms, surrogates and values beyond U+10FFFF.
    if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] >= 0xA0) ||
        (c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] >= 0x90)) {
        return 0;
    }
    return n;
}

// Replacement is byte for byte, so the text keeps its length and the strlen taken at the start
// stays right. After a bad byte the scan moves on by one only, so each byte of a broken character
// is judged again as a possible start: E2 82 before a space gives two '?', and the space survives.
std::size_t Sanitize(char* text) {
    if (text == nullptr) {
        return 0;
    }
    auto* s = reinterpret_cast<unsigned char*>(text);
    std::size_t left = std::strlen(text);
    std::size_t replaced = 0;
    while (left > 0) {
        std::size_t n = ValidCharBytes(s, left);
        if (n == 0) {
            *s = '?';
            ++replaced;
            n = 1;
        }
        s += n;
        left -= n;
    }
    return replaced;
}

}  // namespace

std::size_t CIntlSupport::StrByteLen(const char* text) {
    return text == nullptr ? 0 : std::strlen(text);
}

void CIntlSupport::CopyString(char* dst, const char* src) {
    const std::size_t n = StrByteLen(src);
    if (n > 0) {
        std::memcpy(dst, src, n);
    }
    dst[n] = '\0';
}

std::size_t CIntlSupport::CharBoundary(const char* text, std::size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    // Find the start of the last character among the first |length| bytes
    // and drop it when it needs more bytes than are there.
    std::size_t continuation = 0;
    // Walks back over continuation bytes to the nearest lead byte. For 61 62 E2 82 with length 4,
    // 82 is counted as one continuation, then E2 needs 3 bytes but has 2, so the answer is 2.
    for (std::size_t i = length; i > 0 && continuation < 4; --i) {
        const unsigned char c = s[i - 1];
        if ((c & 0xC0) != 0x80) {
            const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return need > continuation + 1 ? i - 1 : length;
        }
        ++continuation;
    }
    // Reached for length 0, or when no lead byte turns up within four bytes; the length is then
    // kept as it is, since no character start was found to cut at.
    return length;
}

std::size_t CIntlSupport::CopyString(char* dst, const char* src, std::size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    std::size_t n = StrByteLen(src);
    // The zero check above keeps capacity - 1 from wrapping; the byte taken off is for the
    // terminator.
    if (n > capacity - 1) {
        n = CharBoundary(src, capacity - 1);
    }
    if (n > 0) {
        std::memcpy(dst, src, n);
    }
    dst[n] = '\0';
    return n;
}

std::size_t CIntlSupport::ConvertToSys(char* text) {
    return Sanitize(text);
}

std::size_t CIntlSupport::ConvertFromSys(char* text) {
    return Sanitize(text);
}

long CIntlSupport::language = 0;

long CIntlSupport::ResolveIme(long flags) {
    (void)flags;
    return 0;
}

std::size_t CIntlSupport::CharWinToMac(char* text) {
    return text != nullptr ? ConvertToSys(text) : 0;
}

namespace {

// Holds the one radix shared by the process; 0 means not read yet, which makes Radix() ask the
// locale.
char& RadixInPlace() {
    static char radix = 0;
    return radix;
}

char LocaleRadix() {
    // A separate locale object built from the environment, so the process's own locale is left
    // unchanged.
    locale_t locale = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return '.';
    }
    const char* point = ::nl_langinfo_l(RADIXCHAR, locale);
    // The byte is copied out before freelocale, because the string belongs to the locale object. A
    // radix of several bytes falls back to '.', as Swap exchanges single bytes in place.
    const char radix =
        point != nullptr && point[0] != '\0' && point[1] == '\0' ? point[0] : '.';
    ::freelocale(locale);
    return radix;
}

void Swap(char* text, char from, char to) {
    if (text == nullptr || from == to) {
        return;
    }
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == from) {
            *p = to;
        }
    }
}

}  // namespace

char CIntlSupport::Radix() {
    if (RadixInPlace() == 0) {
        RadixInPlace() = LocaleRadix();
    }
    return RadixInPlace();
}

void CIntlSupport::SetRadix(char radix) {
    RadixInPlace() = radix;
}

void CIntlSupport::ConvertToIntlRadix(char* text) {
    Swap(text, '.', Radix());
}

void CIntlSupport::ConvertFromIntlRadix(char* text) {
    Swap(text, Radix(), '.');
}
