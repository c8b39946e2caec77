// The reference-counted string: sharing, comparison, building and searching.
#include "model/refstring.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <ostream>

namespace {

// The one empty text every empty string points at; never written, never freed.
char kEmptyText[1] = {'\0'};

// strcmp and strncmp promise only the sign of their result, so -7 becomes -1 here.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

}  // namespace

// The record of every empty string. It is never freed, and its count is
// never touched, so that empty strings cost no allocation and share nothing
// that changes.
TRefString::sShared TRefString::emptyRecord_{kEmptyText, 1};

TRefString::TRefString() : offset_(0), shared_(&emptyRecord_) {}

// The text must not be null, as strlen reads it at once. An empty text stays on the static record
// and allocates nothing.
TRefString::TRefString(const char* text) : offset_(0), shared_(&emptyRecord_) {
    const std::size_t length = std::strlen(text);
    if (length > 0) {
        char* buffer;
        shared_ = NewRecord(length, &buffer);
        std::memcpy(buffer, text, length);
    }
}

TRefString::TRefString(const TRefString& other)
    : offset_(other.offset_), shared_(other.shared_) {
    Retain(shared_);
}

// Makes a view from the offset to the end of the record's text. Retain keeps the record alive even
// after the string that was searched is gone.
TRefString::TRefString(sShared* shared, std::uint32_t offset)
    : offset_(offset), shared_(shared) {
    Retain(shared_);
}

TRefString::~TRefString() {
    Release();
}

TRefString::sShared* TRefString::NewRecord(std::size_t length, char** buffer) {
    // The record and its characters are one allocation: the text follows the
    // record. The count starts at 1, for the string that takes the record.
    void* block = ::operator new(sizeof(sShared) + length + 1);
    char* text = static_cast<char*>(block) + sizeof(sShared);
    text[length] = '\0';
    *buffer = text;
    // The record lies at the start of the block, so Release can hand its address to operator
    // delete and free the characters with it.
    return new (block) sShared{text, 1};
}

void TRefString::Retain(sShared* shared) {
    if (shared != &emptyRecord_) ++shared->refcount;
}

// Leaves shared_ null, so a second call does nothing. Code that goes on using the string must set
// shared_ again, as operator= and Clear do.
void TRefString::Release() {
    if (shared_ == nullptr) return;
    if (shared_ != &emptyRecord_) {
        // A count of 1 means that this string is the last holder.
        if (shared_->refcount == 1) {
            shared_->~sShared();
            ::operator delete(shared_);
        } else {
            --shared_->refcount;
        }
    }
    shared_ = nullptr;
}

TRefString& TRefString::operator=(const TRefString& other) {
    if (this == &other) return *this;
    Retain(other.shared_);  // before the release: both may share a record
    Release();
    shared_ = other.shared_;
    offset_ = other.offset_;
    return *this;
}

void TRefString::Clear() {
    Release();
    shared_ = &emptyRecord_;
    offset_ = 0;
}

// Counted afresh from this string's own offset at each call, so keep the result instead of calling
// it in a loop.
std::size_t TRefString::GetLength() const {
    return std::strlen(CharPointer());
}

// The caller must fill all the length characters; the terminator is already in place. For length 0
// there is no buffer to write to.
TRefString TRefString::WithBuffer(std::size_t length, char** buffer) {
    TRefString result;
    if (length == 0) {
        *buffer = nullptr;
    } else {
        // No Release is needed before this: result still holds the static record, whose count is
        // not kept. The new record's count of 1 stands for result.
        result.shared_ = NewRecord(length, buffer);
    }
    return result;
}

TRefString TRefString::FromBytes(const char* bytes, std::size_t length) {
    char* buffer;
    TRefString result = WithBuffer(length, &buffer);
    if (length > 0) std::memcpy(buffer, bytes, length);
    return result;
}

bool TRefString::operator==(const TRefString& other) const {
    // The same record at the same offset is the same text, so the bytes need not be read.
    if (shared_ == other.shared_ && offset_ == other.offset_) return true;
    return std::strcmp(CharPointer(), other.CharPointer()) == 0;
}

int TRefString::Compare(const TRefString& other) const {
    if (shared_ == other.shared_ && offset_ == other.offset_) return 0;
    // strcmp compares the bytes as unsigned char.
    return Sign(std::strcmp(CharPointer(), other.CharPointer()));
}

// Looks at no more than n characters and stops earlier at a terminator; n = 0 makes any two
// strings equal.
int TRefString::CompareN(const TRefString& other, std::size_t n) const {
    if (shared_ == other.shared_ && offset_ == other.offset_) return 0;
    return Sign(std::strncmp(CharPointer(), other.CharPointer(), n));
}

TRefString& TRefString::operator+=(const TRefString& other) {
    *this = *this + other;  // a fresh buffer, also when other is this string
    return *this;
}

TRefString operator+(const TRefString& a, const TRefString& b) {
    return a + b.CharPointer();
}

TRefString operator+(const TRefString& a, const char* text) {
    const std::size_t lengthB = std::strlen(text);
    // Nothing to append: the result shares the record of a instead of copying it.
    if (lengthB == 0) return a;
    const std::size_t lengthA = a.GetLength();
    char* buffer;
    TRefString result = TRefString::WithBuffer(lengthA + lengthB, &buffer);
    std::memcpy(buffer, a.CharPointer(), lengthA);
    std::memcpy(buffer + lengthA, text, lengthB);
    return result;
}

TRefString operator+(const char* text, const TRefString& a) {
    const std::size_t lengthT = std::strlen(text);
    if (lengthT == 0) return a;
    const std::size_t lengthA = a.GetLength();
    char* buffer;
    TRefString result = TRefString::WithBuffer(lengthT + lengthA, &buffer);
    std::memcpy(buffer, text, lengthT);
    std::memcpy(buffer + lengthT, a.CharPointer(), lengthA);
    return result;
}

// Copies the visible text into a record of its own, even if the old one was not shared. The count
// goes from 1 to 2 in the assignment and back to 1 when the temporary dies. The offset becomes 0,
// which the callers rely on when they start at shared_->text.
void TRefString::MakeUnique() {
    *this = FromBytes(CharPointer(), GetLength());
}

TRefString& TRefString::ToUpper() {
    if (IsEmpty()) return *this;
    MakeUnique();
    // Writing in place is allowed because MakeUnique has just made this string the only holder.
    for (char* p = shared_->text; *p != '\0'; ++p) {
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return *this;
}

TRefString& TRefString::ToLower() {
    if (IsEmpty()) return *this;
    MakeUnique();
    for (char* p = shared_->text; *p != '\0'; ++p) {
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return *this;
}

TRefString& TRefString::Reverse() {
    if (IsEmpty()) return *this;
    MakeUnique();
    // The range ends before the terminator, which must stay last.
    std::reverse(shared_->text, shared_->text + GetLength());
    return *this;
}

// Returns the rest of the text from the first match on, as a view without a copy. No match gives
// an empty string, and an empty pattern matches right at start.
TRefString TRefString::Find(const TRefString& pattern, std::size_t start) const {
    const char* from = CharPointer(start);
    const char* hit = std::strstr(from, pattern.CharPointer());
    if (hit == nullptr) return TRefString();
    // Offsets count from the record's text, not from this string. If this string is "b=c" at
    // offset 2 of "a=b=c", finding "c" gives 4.
    return TRefString(shared_, static_cast<std::uint32_t>(hit - shared_->text));
}

TRefString TRefString::FindChar(char ch) const {
    const char* s = CharPointer();
    // The searched length leaves out the terminator, so '\0' is not found.
    const void* hit = std::memchr(s, ch, std::strlen(s));
    if (hit == nullptr) return TRefString();
    return TRefString(shared_, static_cast<std::uint32_t>(static_cast<const char*>(hit) -
                                                          shared_->text));
}

TRefString TRefString::FindLastChar(char ch) const {
    // strrchr would find the terminator itself, so '\0' is turned away first.
    if (ch == '\0') return TRefString();
    const char* hit = std::strrchr(CharPointer(), ch);
    if (hit == nullptr) return TRefString();
    return TRefString(shared_, static_cast<std::uint32_t>(hit - shared_->text));
}

TRefString TRefString::FindFirstOf(const TRefString& set) const {
    // Without a hit k is the whole length, and the result is a view of the terminator, an empty
    // text.
    const std::size_t k = std::strcspn(CharPointer(), set.CharPointer());
    if (k == 0) return *this;
    return TRefString(shared_, offset_ + static_cast<std::uint32_t>(k));
}

TRefString TRefString::StripLeading(const TRefString& set) const {
    const std::size_t k = std::strspn(CharPointer(), set.CharPointer());
    // Only characters of the set were there, so the result is a plain empty string that does not
    // hold on to the record.
    if (*CharPointer(k) == '\0') return TRefString();
    return TRefString(shared_, offset_ + static_cast<std::uint32_t>(k));
}

// Unlike StripLeading this has to copy: a view always runs to the record's terminator, so it
// cannot end earlier.
TRefString TRefString::StripTrailing(const TRefString& set) const {
    const char* s = CharPointer();
    std::size_t keep = GetLength();
    while (keep > 0 && std::strchr(set.CharPointer(), s[keep - 1]) != nullptr) --keep;
    return FromBytes(s, keep);
}

// The text before the last ch: "a/b/c" with '/' gives "a/b". Without any ch the result is empty,
// not the whole text.
TRefString TRefString::UpToLastChar(char ch) const {
    if (ch == '\0') return TRefString();
    const char* s = CharPointer();
    const char* hit = std::strrchr(s, ch);
    if (hit == nullptr) return TRefString();
    return FromBytes(s, static_cast<std::size_t>(hit - s));
}

// The quotes make an empty string and blanks at the ends visible in the output.
std::ostream& operator<<(std::ostream& out, const TRefString& s) {
    return out << '"' << s.CharPointer() << '"';
}
