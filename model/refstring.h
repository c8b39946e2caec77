// TRefString, the text type of the modeling core: a zero-terminated byte
// string whose copies share one heap buffer by reference count.
//
//   TRefString a ---.
//   TRefString b ----+--> sShared { text --> "Cube12\0", refcount 3 }
//   TRefString v ---'  (v has offset 4: its characters are "12")
//
// A substring is a view: it shares the buffer and starts at an offset, so a
// view always runs to the end of its buffer. Nothing ever changes a buffer
// that another value can see: every operation that yields different
// characters writes a fresh buffer. Empty strings point at one static empty
// text that is never freed. There is no locking: strings live on the
// program's one thread. Names are compared as plain case-sensitive bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

class TRefString {
  public:
    // An empty string.
    TRefString();
    // A copy of the zero-terminated |text|, which must not be null.
    TRefString(const char* text);  // NOLINT: converts implicitly, as names do
    TRefString(const TRefString& other);
    ~TRefString();
    TRefString& operator=(const TRefString& other);

    // Drops this string's characters: it becomes empty.
    void Clear();

    // Address of character |index| of the string; index 0 gives the whole
    // string as a zero-terminated text. Valid while the string lives.
    const char* CharPointer(std::size_t index = 0) const {
        return shared_->text + offset_ + index;
    }
    // Length in bytes (measured by a scan for the terminator).
    std::size_t GetLength() const;
    bool IsEmpty() const { return *CharPointer() == '\0'; }

    // Byte equality; answers without reading a byte when both share one
    // buffer at one offset.
    bool operator==(const TRefString& other) const;
    bool operator!=(const TRefString& other) const { return !(*this == other); }
    // -1, 0 or 1 by the first differing byte, compared unsigned; a proper
    // prefix sorts first.
    int Compare(const TRefString& other) const;
    // As Compare over at most the first |n| bytes; 0 for n = 0.
    int CompareN(const TRefString& other, std::size_t n) const;

    // Appends |other| (a fresh buffer; a += a doubles the text).
    TRefString& operator+=(const TRefString& other);

    // In place, on a private copy of the characters; an empty string is left
    // alone. Return this string.
    TRefString& ToUpper();
    TRefString& ToLower();
    TRefString& Reverse();
    // Copies the characters into a buffer of this string's own (always).
    void MakeUnique();

    // A view from the first match of |pattern| at or after index |start|
    // (which must not exceed the length), or an empty string. An empty
    // pattern matches at |start|.
    TRefString Find(const TRefString& pattern, std::size_t start = 0) const;
    // A view from the first (last) occurrence of |ch|, or an empty string.
    TRefString FindChar(char ch) const;
    TRefString FindLastChar(char ch) const;
    // A view from the first byte that is in |set| (a view of the end when no
    // byte is); the string itself when the first byte is in the set.
    TRefString FindFirstOf(const TRefString& set) const;
    // A view from the first byte not in |set|, or an empty string.
    TRefString StripLeading(const TRefString& set) const;
    // A new string up to and including the last byte not in |set|, or an
    // empty string; StripTrailing("0123456789") cuts a trailing number off.
    TRefString StripTrailing(const TRefString& set) const;
    // A new string of the characters before the last |ch|, or an empty one.
    TRefString UpToLastChar(char ch) const;

  private:
    // One per distinct buffer; text follows the record in its allocation, or
    // is the static empty text.
    struct sShared {
        char* text;
        std::uint32_t refcount;
    };
    static sShared emptyRecord_;

    // A view of |shared| from character |offset|; takes one reference.
    TRefString(sShared* shared, std::uint32_t offset);
    // A new string over a fresh buffer of |length| bytes, filled by the caller
    // through the returned string's buffer before anyone else sees it.
    static TRefString WithBuffer(std::size_t length, char** buffer);
    static TRefString FromBytes(const char* bytes, std::size_t length);
    // A record over a fresh buffer of |length| bytes (one more holds the
    // terminator), with count 1; |buffer| receives its characters.
    static sShared* NewRecord(std::size_t length, char** buffer);
    static void Retain(sShared* shared);
    void Release();

    std::uint32_t offset_;
    sShared* shared_;

    friend TRefString operator+(const TRefString& a, const TRefString& b);
    friend TRefString operator+(const TRefString& a, const char* text);
    friend TRefString operator+(const char* text, const TRefString& a);
};

// Concatenations; when the second part is empty the result shares the first.
TRefString operator+(const TRefString& a, const TRefString& b);
TRefString operator+(const TRefString& a, const char* text);
TRefString operator+(const char* text, const TRefString& a);

// Prints the characters in double quotes.
std::ostream& operator<<(std::ostream& out, const TRefString& s);
