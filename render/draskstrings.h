// String helpers of the engine's platform layer: length-prefixed texts,
// blank stripping outside quotes, case conversion and character and
// substring edits. Texts are zero-terminated bytes; case works on ASCII.
#pragma once

#include <cstdint>

// |text| as a length-prefixed text in |buffer| of |size| bytes (the length
// byte first), truncated to fit and to 255 characters; false for no room.
bool DraskCToPascal(const char* text, std::uint8_t* buffer, std::uint32_t size);
// A length-prefixed text as a zero-terminated one, truncated to |size| - 1.
bool DraskPascalToC(const std::uint8_t* pascal, char* buffer, std::uint32_t size);
// Removes blanks and tabs outside double quotes; inside them the two
// characters backslash and n become a line feed.
void DraskStripBlanks(char* text);
void DraskToUpper(char* text);
void DraskToLower(char* text);
bool DraskStringsEqual(const char* a, const char* b);
// Removes every |c| / replaces every |from| by |to|, in place.
void DraskRemoveChar(char* text, char c);
void DraskReplaceChar(char* text, char from, char to);
// The index of the first |c| in |text|, or -1.
std::int32_t DraskFindChar(const char* text, char c);
// |text| with every |find| replaced by |replacement|, into |out| of |size|
// bytes; false (|out| untouched) when it does not fit or |find| is empty.
bool DraskReplaceSubstring(const char* text, const char* find, const char* replacement,
                           char* out, std::uint32_t size);
