// `zeb::String`, the mesh library's copy-on-write text of 8-bit characters.
//
// The object holds one pointer, to its first character. In front of the
// characters, in the same heap block, stands a header:
//
//     [ count | length | capacity ][ c0 c1 ... c(length-1) NUL ... ]
//                                    ^ the String points here
//
// count is the number of Strings sharing the block, or -1 for a block that
// is never shared (unshareable). Copies share the block and bump the count
// atomically; a String takes a private copy before any change. Every empty
// String without a block of its own points at one static empty
// representation (count -1, length 0, capacity 0), which is never freed and
// never written. Growth allocates exactly what is needed.
//
// Positions and counts are signed 32-bit; searches return -1 for "not found";
// a null C string counts as empty.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace zeb {

class String {
  public:
    struct Header {
        std::int32_t count;
        std::int32_t length;
        std::int32_t capacity;
    };

    String();
    String(const String& other);
    String(const char* text);  // NOLINT: converts C text on purpose
    String(char c, std::int32_t count);
    // The first |count| characters of |chars| (need not be NUL-terminated).
    String(const char* chars, std::int32_t count);
    ~String();

    String& operator=(const String& other);
    String& operator=(const char* text);
    String& operator=(char c);
    // Copies |n| characters, reallocating when shared or too small.
    void AssignChars(std::int32_t n, const char* chars);
    // Drops the block and becomes the empty representation.
    void Release();
    // Empties the text; an unshareable string keeps its block.
    void Clear();
    // Drops one reference of the block behind |header|, freeing it at zero.
    static void DropHeader(Header* header);

    // Joining.
    void AppendChars(std::int32_t n, const char* chars);
    String& operator+=(const char* text);
    String& operator+=(const String& other);
    String& operator+=(char c);

    // Reading.
    const char* Chars() const { return chars_; }
    std::int32_t Length() const { return header()->length; }
    std::int32_t Capacity() const { return header()->capacity; }
    // The sharing count of the block (-1 unshareable or the empty representation).
    std::int32_t ShareCount() const { return header()->count; }
    bool IsEmpty() const { return Length() == 0; }
    // True when the string points at the shared empty representation.
    bool IsEmptyRep() const;
    std::string_view View() const { return {chars_, static_cast<std::size_t>(Length())}; }
    char operator[](std::int32_t i) const { return chars_[i]; }

    // Direct access to the characters.
    void Unshare();
    // A private block of capacity >= |n| whose old contents may be lost;
    // length becomes |n| when a new block is made.
    char* PrepareOverwrite(std::int32_t n);
    // The characters for writing, from a private block of capacity >= |minimum|.
    char* OpenBuffer(std::int32_t minimum);
    // Ends writing through OpenBuffer: length := |newLength| (the C-string
    // length of the characters for -1) and a NUL there.
    void CloseBuffer(std::int32_t newLength = -1);
    char* ResizeBuffer(std::int32_t newLength);
    void ShrinkToFit();
    char* MakeUnshareable();
    void MakeShareable();
    void SetChar(std::int32_t position, char c);

    // Searching and parts.
    std::int32_t Find(char c) const;
    std::int32_t Find(const char* text) const;
    std::int32_t FindLast(char c) const;
    std::int32_t FindAnyOf(const char* set) const;
    String Substring(std::int32_t first, std::int32_t count) const;
    String Substring(std::int32_t first) const;
    String Head(std::int32_t count) const;
    String Tail(std::int32_t count) const;
    String HeadInSet(const char* set) const;
    String HeadNotInSet(const char* set) const;

    // Changing in place.
    void ToUpper();
    void ToLower();
    void Reverse();
    void TrimEnd();
    void TrimStart();
    void RemoveAnyOf(const char* set);
    // Replaces the text by the printf-style formatting of the arguments.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatArgs(const char* format, va_list args);

  private:
    Header* header() const { return reinterpret_cast<Header*>(chars_ - sizeof(Header)); }
    bool IsShared() const { return header()->count > 1; }
    // A fresh block of |n| characters (count 1, length = capacity = n), or the
    // empty representation for 0.
    static char* AllocBuffer(std::int32_t n);
    static char* EmptyChars();
    static String Join(const char* a, std::int32_t na, const char* b, std::int32_t nb);
    // Points at |chars| after dropping the old block.
    void Adopt(char* chars);
    void SetLength(std::int32_t n);

    char* chars_;

    friend String operator+(const String& a, const String& b);
    friend String operator+(const char* a, const String& b);
    friend String operator+(const String& a, char c);
    friend String operator+(char c, const String& b);
};

String operator+(const String& a, const String& b);
String operator+(const char* a, const String& b);
String operator+(const String& a, char c);
String operator+(char c, const String& b);

// The part of |path| behind its last '/'; the whole path when it has none.
String PathFileName(const String& path);
// The part of |path| before its last '/'; the whole path when it has none.
String PathDirectory(const String& path);

// Writes exactly the string's characters.
std::ostream& operator<<(std::ostream& out, const String& text);
// Reads one word: characters up to (not including) the next white space,
// which stays in the stream; leading white space is not skipped.
std::istream& operator>>(std::istream& in, String& text);

}  // namespace zeb
