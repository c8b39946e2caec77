// String helpers; the substring replacement builds its result in engine memory.
#include "render/draskstrings.h"

#include <cstring>

#include "render/draskmemory.h"

// Converts between zero-terminated and length-prefixed texts and edits texts byte by byte. The
// removing edits work in place with a read pointer that never falls behind the write pointer, so
// the result cannot outgrow the caller's buffer. Substring replacement can lengthen a text, so it
// measures first, builds the result in a scratch block and copies it out last. Null texts are
// refused or ignored.
bool DraskCToPascal(const char* text, std::uint8_t* buffer, std::uint32_t size) {
    if (!text || !buffer || size == 0) return false;
    std::size_t length = std::strlen(text);
    // One byte is kept for the length prefix; size is at least 1 here, so the subtraction cannot
    // wrap.
    if (length > size - 1) length = size - 1;
    if (length > 255) length = 255;
    buffer[0] = static_cast<std::uint8_t>(length);
    std::memcpy(buffer + 1, text, length);
    return true;
}

bool DraskPascalToC(const std::uint8_t* pascal, char* buffer, std::uint32_t size) {
    if (!pascal || !buffer || size == 0) return false;
    std::uint32_t length = pascal[0];
    // Here the spare byte is for the closing zero.
    if (length > size - 1) length = size - 1;
    std::memcpy(buffer, pascal + 1, length);
    buffer[length] = 0;
    return true;
}

void DraskStripBlanks(char* text) {
    if (!text) return;
    char* out = text;
    bool quoted = false;
    for (const char* p = text; *p; ++p) {
        // The state flips before the blank test, and the quote itself is copied to the output.
        if (*p == '"') quoted = !quoted;
        if (!quoted && (*p == ' ' || *p == '\t')) continue;
        if (quoted && p[0] == '\\' && p[1] == 'n') {
            *out++ = '\n';
            // Steps over the n; the loop's own increment steps past the backslash.
            ++p;
            continue;
        }
        *out++ = *p;
    }
    *out = 0;
}

void DraskToUpper(char* text) {
    for (; text && *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

void DraskToLower(char* text) {
    for (; text && *text; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = char(*text - 'A' + 'a');
}

bool DraskStringsEqual(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

void DraskRemoveChar(char* text, char c) {
    if (!text) return;
    char* out = text;
    for (const char* p = text; *p; ++p)
        if (*p != c) *out++ = *p;
    *out = 0;
}

void DraskReplaceChar(char* text, char from, char to) {
    for (; text && *text; ++text)
        if (*text == from) *text = to;
}

std::int32_t DraskFindChar(const char* text, char c) {
    if (!text) return -1;
    const char* found = std::strchr(text, c);
    // strchr finds the closing zero when asked for 0, so the test of c turns that case into -1.
    return found && c ? std::int32_t(found - text) : -1;
}

bool DraskReplaceSubstring(const char* text, const char* find, const char* replacement,
                           char* out, std::uint32_t size) {
    if (!text || !find || !*find || !replacement || !out || size == 0) return false;
    const std::size_t findLength = std::strlen(find);
    const std::size_t replacementLength = std::strlen(replacement);
    // First the length, so the scratch block is allocated once.
    std::size_t length = 0;
    // Matches are taken from left to right without overlap; the second pass must step in the same
    // way, or the block would have the wrong size.
    for (const char* p = text; *p;) {
        if (std::strncmp(p, find, findLength) == 0) {
            length += replacementLength;
            p += findLength;
        } else {
            ++length, ++p;
        }
    }
    // Nothing has been written to out yet, which is what keeps it untouched on failure.
    if (length + 1 > size) return false;
    auto* scratch = static_cast<char*>(DraskAllocate(std::uint32_t(length + 1), 0));
    if (!scratch) return false;
    char* w = scratch;
    for (const char* p = text; *p;) {
        if (std::strncmp(p, find, findLength) == 0) {
            std::memcpy(w, replacement, replacementLength);
            w += replacementLength;
            p += findLength;
        } else {
            *w++ = *p++;
        }
    }
    *w = 0;
    // By now text and replacement have been read to the end, so out may be the same buffer as
    // either.
    std::memcpy(out, scratch, length + 1);
    DraskFree(scratch);
    return true;
}
