// The scene text tokenizer. Numbers are converted with the "C" locale's
// rules through locale-independent calls, so a process locale with a comma
// as decimal separator changes nothing.
#include "model/persisttext.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kKeywords[kPersistKeywordCount] = {
    "",          "state",    "primitive", "image",       "camera",  "{",
    "}",         "vertices", "faces",     "object",      "center",  "constraints",
    "functions", "controls", "selection", "calibration", "version", "animation",
    "textures"};

// What the tokenizer looks for in a byte, by byte value: a blank ends an
// unquoted token; a blank, a double quote or a byte no token holds (NUL, a
// line break) stops the plain copy of a token's characters.
enum eByteClass : std::uint8_t { kPlainByte = 0, kSpecialByte = 1, kBlankByte = 3 };

struct sByteClasses {
    std::uint8_t of[256] = {};
    constexpr sByteClasses() {
        of[static_cast<unsigned char>('"')] = kSpecialByte;
        of[0] = kSpecialByte;
        for (const char blank : {' ', '\t', '\n', '\r'}) {
            of[static_cast<unsigned char>(blank)] = kBlankByte;
        }
    }
};

constexpr sByteClasses kByteClasses;

// |ch| is a byte value 0..255 (a stream's -1 is never blank).
bool IsBlank(int ch) {
    return ch >= 0 && kByteClasses.of[static_cast<unsigned char>(ch)] == kBlankByte;
}

void Throw(MPersistent::EError code) {
    throw code;
}

// The "C" locale, made once and kept for the life of the process.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

void ReadNumberToken(TStream& stream, char (&token)[kPersistTokenSize]) {
    PersistReadToken(stream, token, sizeof token);
}

// Converts |text| the way "%f" scans it: leading blanks skipped, trailing
// characters ignored; false when no number starts there.
bool ParseFloat(const char* text, float& out) {
    char* end = nullptr;
    out = strtof_l(text, &end, CLocale());
    return end != text;
}

// Writes the number |r| ended in |buffer| and the space after it at once.
void PutNumberText(TStream& stream, char* buffer, std::to_chars_result r) {
    *r.ptr = ' ';
    stream.PutSpan(buffer, static_cast<std::size_t>(r.ptr - buffer) + 1);
}

template <typename T>
void PutNumber(TStream& stream, T value) {
    char buffer[33];
    PutNumberText(stream, buffer, std::to_chars(buffer, buffer + 32, value));
}

// The scans below run over a stream's span without counting bytes: the
// span ends in a NUL (see TStream::PeekSpan), which is neither a blank nor
// a plain byte, so every scan stops there at the latest.

// PersistSkipBlanks over the unread bytes of a stream in memory: answers how
// many of |text|'s |count| bytes the blanks and comments take.
std::size_t SkipBlanksInSpan(const char* text, std::size_t count) {
    std::size_t i = 0;
    for (;;) {
        while (kByteClasses.of[static_cast<unsigned char>(text[i])] == kBlankByte) ++i;
        if (text[i] != '#') return i;  // the span's end, its NUL, is no '#'
        // A comment: skip through the end of its line, then look again.
        const void* end = std::memchr(text + i, '\n', count - i);
        if (end == nullptr) return count;
        i = static_cast<std::size_t>(static_cast<const char*>(end) - text) + 1;
    }
}

// How many plain bytes |text| starts with. Every byte that is not plain
// lies below '#', so most bytes take one comparison.
std::size_t PlainRun(const char* text) {
    std::size_t k = 0;
    for (;; ++k) {
        const unsigned char ch = static_cast<unsigned char>(text[k]);
        if (ch <= '"' && kByteClasses.of[ch] != kPlainByte) return k;
    }
}

// PersistReadToken over the unread bytes of a stream in memory, blanks and
// comments before the token included: it takes what the per-byte reading
// would have read, refusals included, and tells the stream to skip it.
// Runs of plain bytes are copied at once.
void ReadTokenInSpan(TStream& stream, const char* text, std::size_t count, char* buffer,
                     std::size_t size) {
    std::size_t n = 0;
    std::size_t i = SkipBlanksInSpan(text, count);
    bool quoted = false;
    const auto refuse = [&](MPersistent::EError code) {
        stream.Skip(i + 1);  // the byte refused was read
        Throw(code);
    };
    for (;;) {
        const std::size_t run = PlainRun(text + i);
        const std::size_t room = size - 1 - n;
        if (run > room) {
            i += room;  // the first plain byte with no room left
            refuse(MPersistent::kErrTokenTooLong);
        }
        std::memcpy(buffer + n, text + i, run);
        n += run;
        i += run;
        if (i >= count) break;  // the span's end
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == '"') {
            ++i;
            if (quoted) break;
            quoted = true;
            continue;
        }
        if (!quoted && kByteClasses.of[ch] == kBlankByte)
            break;  // the blank stays unread
        if (ch == '\0' || ch == '\n' || ch == '\r') refuse(MPersistent::kErrStructure);
        if (n + 1 >= size) refuse(MPersistent::kErrTokenTooLong);
        buffer[n++] = static_cast<char>(ch);  // a quoted space or tab
        ++i;
    }
    stream.Skip(i);
    buffer[n] = '\0';
}

}  // namespace

void PersistSkipBlanks(TStream& stream) {
    std::size_t count = 0;
    if (const char* text = stream.PeekSpan(count)) {
        stream.Skip(SkipBlanksInSpan(text, count));
        return;
    }
    for (;;) {
        int ch = -1;
        while (!stream.AtEnd()) {
            ch = stream.GetChar();
            if (!IsBlank(ch)) break;
        }
        if (ch < 0 || IsBlank(ch)) return;  // the stream ended
        if (ch != '#') {
            stream.UngetChar(ch);
            return;
        }
        // A comment: skip through the end of its line, then look again.
        do {
            ch = stream.AtEnd() ? -1 : stream.GetChar();
        } while (ch >= 0 && ch != '\n');
        if (ch < 0) return;
    }
}

void PersistReadToken(TStream& stream, char* buffer, std::size_t size) {
    std::size_t count = 0;
    if (const char* text = stream.PeekSpan(count)) {
        ReadTokenInSpan(stream, text, count, buffer, size);
        return;
    }
    PersistSkipBlanks(stream);
    std::size_t n = 0;
    bool quoted = false;
    while (!stream.AtEnd()) {
        int ch = stream.GetChar();
        if (ch < 0) break;
        // Most bytes are a token's plain characters: one look-up decides.
        if (kByteClasses.of[static_cast<unsigned char>(ch)] == kPlainByte) {
            if (n + 1 >= size) Throw(MPersistent::kErrTokenTooLong);
            buffer[n++] = static_cast<char>(ch);
            continue;
        }
        if (ch == '"') {
            if (quoted) break;
            quoted = true;
            continue;
        }
        if (!quoted && IsBlank(ch)) {
            stream.UngetChar(ch);
            break;
        }
        // What the writer cannot put in a token is refused here too: a line
        // break inside quotes, and a NUL, which would cut the text short.
        if (ch == '\0' || ch == '\n' || ch == '\r') Throw(MPersistent::kErrStructure);
        if (n + 1 >= size) Throw(MPersistent::kErrTokenTooLong);
        buffer[n++] = static_cast<char>(ch);
    }
    buffer[n] = '\0';
}

int PersistReadKeyword(TStream& stream) {
    char token[kPersistTokenSize];
    PersistReadToken(stream, token, sizeof token);
    return PersistLookupKeyword(token);
}

int PersistLookupKeyword(const char* text) {
    if (text == nullptr || *text == '\0') return kPersistNoKeyword;
    for (int i = 1; i < kPersistKeywordCount; ++i) {
        // The first byte rules out most keywords without a string compare.
        if (kKeywords[i][0] == text[0] && std::strcmp(text, kKeywords[i]) == 0) return i;
    }
    return kPersistNoKeyword;
}

bool PersistCompareKeyword(const char* text, int index) {
    return index >= 0 && index < kPersistKeywordCount &&
           std::strcmp(text, kKeywords[index]) == 0;
}

const char* PersistKeywordText(int index) {
    return index >= 0 && index < kPersistKeywordCount ? kKeywords[index] : "";
}

void PersistCheck(bool condition) {
    if (!condition) Throw(MPersistent::kErrStructure);
}

void PersistParseDouble(const char* text, double& out) {
    float value;
    if (!ParseFloat(text, value)) Throw(MPersistent::kErrBadReal);
    if (!(value >= -kPersistRealLimit && value <= kPersistRealLimit)) {
        Throw(MPersistent::kErrRealRange);
    }
    out = value;
}

void PersistReadFloat(TStream& stream, float& out) {
    double value;
    PersistReadDouble(stream, value);
    out = static_cast<float>(value);  // exact: the value came from a float
}

void PersistReadDouble(TStream& stream, double& out) {
    char token[kPersistTokenSize];
    ReadNumberToken(stream, token);
    PersistParseDouble(token, out);
}

void PersistReadLong(TStream& stream, std::int32_t& out) {
    char token[kPersistTokenSize];
    ReadNumberToken(stream, token);
    char* end = nullptr;
    long value = strtol_l(token, &end, 10, CLocale());
    if (end == token) Throw(MPersistent::kErrBadSigned);
    if (value < -kPersistSignedLimit || value > kPersistSignedLimit) {
        Throw(MPersistent::kErrSignedRange);
    }
    out = static_cast<std::int32_t>(value);
}

void PersistReadUnsigned(TStream& stream, std::uint32_t& out) {
    char token[kPersistTokenSize];
    ReadNumberToken(stream, token);
    char* end = nullptr;
    unsigned long value = strtoul_l(token, &end, 10, CLocale());
    if (end == token) Throw(MPersistent::kErrBadUnsigned);
    if (value > kPersistUnsignedLimit) Throw(MPersistent::kErrUnsignedRange);
    out = static_cast<std::uint32_t>(value);
}

void PersistWriteToken(TStream& stream, const char* text, bool trailingSpace) {
    std::size_t length = std::strlen(text);
    if (std::strpbrk(text, "\"\n\r") != nullptr) Throw(MPersistent::kErrStructure);
    // A token that begins with '#' would read back as a comment.
    bool quote = std::strpbrk(text, " \t") != nullptr || text[0] == '#';
    if (quote) stream.PutChar('"');
    stream.PutSpan(text, length);
    if (quote) stream.PutChar('"');
    if (trailingSpace) stream.PutChar(' ');
}

void PersistWriteToken(TStream& stream, const TRefString& text, bool trailingSpace) {
    PersistWriteToken(stream, text.CharPointer(), trailingSpace);
}

void PersistWriteKeyword(TStream& stream, int index) {
    PersistWriteToken(stream, PersistKeywordText(index), true);
}

void PersistWriteDouble(TStream& stream, double value) {
    if (!(value >= -kPersistRealLimit && value <= kPersistRealLimit)) {
        Throw(MPersistent::kErrRealRange);
    }
    char buffer[33];
    PutNumberText(stream, buffer,
                  std::to_chars(buffer, buffer + 32, value, std::chars_format::fixed, 5));
}

void PersistWriteLong(TStream& stream, long value) {
    if (value < -kPersistSignedLimit || value > kPersistSignedLimit) {
        Throw(MPersistent::kErrSignedRange);
    }
    PutNumber(stream, value);
}

void PersistWriteUnsigned(TStream& stream, unsigned long value) {
    if (value > kPersistUnsignedLimit) Throw(MPersistent::kErrUnsignedRange);
    PutNumber(stream, value);
}
