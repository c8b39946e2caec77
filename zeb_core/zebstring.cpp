// The copy-on-write string.
#include "zeb_core/zebstring.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>

#include "zeb_core/dynarray.h"
#include "zeb_core/zebsys.h"

namespace zeb {
namespace {

// The shared empty representation: a header that marks it unshareable,
// followed by its single NUL.
struct EmptyRep {
    // Count -1 sends copying and assignment into their non-counting branches, so this object's
    // count never changes.
    String::Header header{-1, 0, 0};
    char nul = 0;
};
// header() steps sizeof(Header) bytes back from the characters, so the NUL must follow the header
// without padding.
static_assert(offsetof(EmptyRep, nul) == sizeof(String::Header));
// Its initialisers are constants, so it is ready before constructors of static objects run, and
// static Strings may point at it.
EmptyRep gEmpty;

std::int32_t CLength(const char* text) {
    return text ? static_cast<std::int32_t>(std::strlen(text)) : 0;
}

// strchr would also match the set's own terminating NUL, so a NUL character is ruled out first. A
// null set contains nothing.
bool InSet(const char* set, char c) {
    return set && c != '\0' && std::strchr(set, c) != nullptr;
}

}  // namespace

char* String::EmptyChars() {
    return &gEmpty.nul;
}

bool String::IsEmptyRep() const {
    return chars_ == &gEmpty.nul;
}

// Length says n at once, but the characters in between stay uninitialised, so callers must fill
// them or set a smaller length. For n = 4 the block takes 12 header bytes, 4 characters and 1 byte
// for the NUL, 17 in all.
char* String::AllocBuffer(std::int32_t n) {
    if (n <= 0) return EmptyChars();
    auto* block = static_cast<char*>(
        CheckedMalloc(sizeof(Header) + static_cast<std::size_t>(n) + 1));
    auto* header = new (block) Header{1, n, n};
    char* chars = block + sizeof(Header);
    chars[0] = '\0';
    chars[header->capacity] = '\0';
    return chars;
}

// The empty representation was not allocated and must not reach free. The value returned by the
// decrement decides who frees, so of two threads dropping the last two references just one sees 0.
// An unshareable block goes from -1 to -2, also below 1, and is freed by its single owner.
void String::DropHeader(Header* header) {
    if (reinterpret_cast<char*>(header) == reinterpret_cast<char*>(&gEmpty)) return;
    if (sys::AtomicDecrement(header->count) < 1) {
        header->~Header();
        std::free(header);
    }
}

// Takes over a reference the caller already holds, so the new block's count is not raised here.
void String::Adopt(char* chars) {
    DropHeader(header());
    chars_ = chars;
}

// The block must be private and n at most its capacity. Skipping the empty representation lets
// callers run this unconditionally after AllocBuffer(0).
void String::SetLength(std::int32_t n) {
    if (IsEmptyRep()) return;
    header()->length = n;
    chars_[n] = '\0';
}

String String::Join(const char* a, std::int32_t na, const char* b, std::int32_t nb) {
    String result;
    // The default-constructed result holds the empty representation, which needs no release, so
    // its pointer can simply be replaced.
    result.chars_ = AllocBuffer(na + nb);
    if (na > 0) std::memcpy(result.chars_, a, na);
    if (nb > 0) std::memcpy(result.chars_ + na, b, nb);
    result.SetLength(na + nb);
    return result;
}

// ---- Construction, assignment and release -----------------------------------

String::String() : chars_(EmptyChars()) {}

// Starting from the empty representation gives AssignChars a valid header to read and drop. An
// unshareable source is measured up to its first NUL, since its owner may have written through the
// raw pointer without updating the length.
String::String(const String& other) : chars_(EmptyChars()) {
    if (other.header()->count >= 0) {
        sys::AtomicIncrement(other.header()->count);
        chars_ = other.chars_;
    } else {
        AssignChars(CLength(other.chars_), other.chars_);
    }
}

String::String(const char* text) : chars_(EmptyChars()) {
    AssignChars(CLength(text), text);
}

String::String(char c, std::int32_t count) : chars_(AllocBuffer(count)) {
    if (count > 0) std::memset(chars_, c, count);
    SetLength(std::max(count, 0));
}

String::String(const char* chars, std::int32_t count) : chars_(EmptyChars()) {
    AssignChars(std::max(count, 0), chars);
}

String::~String() {
    DropHeader(header());
}

String& String::operator=(const String& other) {
    if (this == &other) return *this;
    // The empty representation also has count -1, but as a target it may be replaced by a shared
    // block. As a source it counts as unshareable, which keeps its count untouched.
    const bool leftUnshareable = header()->count < 0 && !IsEmptyRep();
    const bool rightUnshareable = other.header()->count < 0;
    if (!leftUnshareable && !rightUnshareable) {
        // This new reference is the one that Adopt takes over.
        sys::AtomicIncrement(other.header()->count);
        Adopt(other.chars_);
    } else {
        AssignChars(other.Length(), other.chars_);
    }
    return *this;
}

String& String::operator=(const char* text) {
    AssignChars(CLength(text), text);
    return *this;
}

String& String::operator=(char c) {
    AssignChars(1, &c);
    return *this;
}

void String::AssignChars(std::int32_t n, const char* chars) {
    if (n < 0) n = 0;
    if (IsShared() || Capacity() < n) {
        // The copy is made before Adopt drops the old block, because chars may point into it.
        char* fresh = AllocBuffer(n);
        if (n > 0) std::memcpy(fresh, chars, n);
        Adopt(fresh);
    } else if (n > 0) {
        // The source may overlap the target when a string is assigned part of its own text, hence
        // memmove.
        std::memmove(chars_, chars, n);
    }
    SetLength(n);
}

void String::Release() {
    Adopt(EmptyChars());
}

void String::Clear() {
    if (Length() == 0) return;
    // Here a negative count can only mean an unshareable block, as the empty representation has
    // length 0 and has already returned.
    if (header()->count < 0) {
        SetLength(0);
    } else {
        Release();
    }
}

// ---- Joining ----------------------------------------------------------------

void String::AppendChars(std::int32_t n, const char* chars) {
    if (n <= 0) return;
    const std::int32_t length = Length();
    // Appending in place needs a private block with room: length 4 and capacity 10 take up to 6
    // more characters.
    if (!IsShared() && !IsEmptyRep() && Capacity() >= length + n) {
        std::memmove(chars_ + length, chars, n);
        SetLength(length + n);
        return;
    }
    // Both parts are copied before the old block is dropped, so a string can be appended to
    // itself.
    char* fresh = AllocBuffer(length + n);
    std::memcpy(fresh, chars_, length);
    std::memcpy(fresh + length, chars, n);
    Adopt(fresh);
    SetLength(length + n);
}

String& String::operator+=(const char* text) {
    AppendChars(CLength(text), text);
    return *this;
}

String& String::operator+=(const String& other) {
    AppendChars(other.Length(), other.chars_);
    return *this;
}

String& String::operator+=(char c) {
    AppendChars(1, &c);
    return *this;
}

String operator+(const String& a, const String& b) {
    return String::Join(a.chars_, a.Length(), b.chars_, b.Length());
}

String operator+(const char* a, const String& b) {
    return String::Join(a, CLength(a), b.chars_, b.Length());
}

String operator+(const String& a, char c) {
    return String::Join(a.chars_, a.Length(), &c, 1);
}

String operator+(char c, const String& b) {
    return String::Join(&c, 1, b.chars_, b.Length());
}

// ---- Direct access ----------------------------------------------------------

void String::Unshare() {
    // The count alone decides: unshareable blocks and the empty representation are left as they
    // are. The private copy has capacity equal to the length, so spare room is not carried over.
    if (!IsShared()) return;
    const std::int32_t length = Length();
    char* fresh = AllocBuffer(length);
    std::memcpy(fresh, chars_, length);
    Adopt(fresh);
}

char* String::PrepareOverwrite(std::int32_t n) {
    // A count below 2 includes unshareable blocks, which are reused when large enough.
    if (header()->count < 2 && Capacity() >= n) return chars_;
    Adopt(AllocBuffer(n));
    return chars_;
}

char* String::OpenBuffer(std::int32_t minimum) {
    if (!IsShared() && Capacity() >= minimum) return chars_;
    const std::int32_t length = Length();
    const std::int32_t capacity = std::max(minimum, length);
    if (capacity <= 0) {
        Release();
        return chars_;
    }
    char* fresh = AllocBuffer(capacity);
    // The extra byte brings the terminating NUL along.
    std::memcpy(fresh, chars_, static_cast<std::size_t>(length) + 1);
    Adopt(fresh);
    // AllocBuffer set the length to the full capacity. With 4 characters and a minimum of 10, the
    // length must go back to 4.
    header()->length = length;
    return chars_;
}

// The length is capped at the capacity, so the closing NUL stays inside the block.
void String::CloseBuffer(std::int32_t newLength) {
    Unshare();
    if (newLength < 0) newLength = CLength(chars_);
    SetLength(std::min(newLength, Capacity()));
}

// When the text grows, the characters behind the old length are not filled in; the caller has to
// write them.
char* String::ResizeBuffer(std::int32_t newLength) {
    newLength = std::max(newLength, 0);
    OpenBuffer(newLength);
    SetLength(newLength);
    return chars_;
}

// A shared block with spare room is left to its other owners, and this string gets an exact
// private copy.
void String::ShrinkToFit() {
    const std::int32_t length = Length();
    if (Capacity() <= length) return;
    char* fresh = AllocBuffer(length);
    std::memcpy(fresh, chars_, length);
    Adopt(fresh);
    SetLength(length);
}

// Unsharing comes first, because marking a block that others still use would destroy their count.
char* String::MakeUnshareable() {
    Unshare();
    if (!IsEmptyRep()) header()->count = -1;
    return chars_;
}

// The count is set, not adjusted, which presumes a single owner, as MakeUnshareable leaves it.
void String::MakeShareable() {
    if (!IsEmptyRep()) header()->count = 1;
}

// Positions outside the text change nothing, though the block is still unshared.
void String::SetChar(std::int32_t position, char c) {
    Unshare();
    if (position >= 0 && position < Length()) chars_[position] = c;
}

// ---- Searching and parts ----------------------------------------------------

std::int32_t String::Find(char c) const {
    const std::size_t at = View().find(c);
    return at == std::string_view::npos ? -1 : static_cast<std::int32_t>(at);
}

std::int32_t String::Find(const char* text) const {
    // A null text is searched as "", which is found at position 0.
    const std::size_t at = View().find(text ? text : "");
    return at == std::string_view::npos ? -1 : static_cast<std::int32_t>(at);
}

std::int32_t String::FindLast(char c) const {
    const std::size_t at = View().rfind(c);
    return at == std::string_view::npos ? -1 : static_cast<std::int32_t>(at);
}

std::int32_t String::FindAnyOf(const char* set) const {
    for (std::int32_t i = 0; i < Length(); ++i) {
        if (InSet(set, chars_[i])) return i;
    }
    return -1;
}

// A negative first is raised to 0 without shortening count: from "abcdef", (-3, 2) gives "ab".
String String::Substring(std::int32_t first, std::int32_t count) const {
    first = std::max(first, 0);
    count = std::max(count, 0);
    if (first >= Length()) return String();
    // Comparing count with what remains avoids forming first + count, which could overflow for a
    // huge count.
    count = std::min(count, Length() - first);
    return String(chars_ + first, count);
}

String String::Substring(std::int32_t first) const {
    return Substring(first, Length() - first);
}

String String::Head(std::int32_t count) const {
    return String(chars_, std::clamp(count, 0, Length()));
}

String String::Tail(std::int32_t count) const {
    count = std::clamp(count, 0, Length());
    return String(chars_ + Length() - count, count);
}

// A NUL inside the text ends the run, since InSet never accepts it. A null set gives an empty
// result.
String String::HeadInSet(const char* set) const {
    std::int32_t n = 0;
    while (n < Length() && InSet(set, chars_[n])) ++n;
    return Head(n);
}

// Embedded NULs are passed over here, and a null set gives the whole text.
String String::HeadNotInSet(const char* set) const {
    std::int32_t n = 0;
    while (n < Length() && !InSet(set, chars_[n])) ++n;
    return Head(n);
}

String PathFileName(const String& path) {
    const std::int32_t slash = path.FindLast('/');
    return slash < 0 ? path : path.Substring(slash + 1);
}

// For "/name" the slash is at 0 and the result is empty.
String PathDirectory(const String& path) {
    const std::int32_t slash = path.FindLast('/');
    return slash < 0 ? path : path.Head(slash);
}

// ---- Changing in place ------------------------------------------------------

void String::ToUpper() {
    Unshare();
    for (std::int32_t i = 0; i < Length(); ++i) {
        // The cast keeps characters above 127 from reaching toupper as negative values, for which
        // its behaviour is undefined.
        chars_[i] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(chars_[i])));
    }
}

void String::ToLower() {
    Unshare();
    for (std::int32_t i = 0; i < Length(); ++i) {
        chars_[i] =
            static_cast<char>(std::tolower(static_cast<unsigned char>(chars_[i])));
    }
}

void String::Reverse() {
    Unshare();
    std::reverse(chars_, chars_ + Length());
}

void String::TrimEnd() {
    Unshare();
    std::int32_t n = Length();
    while (n > 0 && std::isspace(static_cast<unsigned char>(chars_[n - 1]))) --n;
    SetLength(n);
}

void String::TrimStart() {
    Unshare();
    std::int32_t skip = 0;
    while (skip < Length() && std::isspace(static_cast<unsigned char>(chars_[skip]))) {
        ++skip;
    }
    if (skip == 0) return;
    const std::int32_t rest = Length() - skip;
    // The ranges overlap, hence memmove; the extra byte moves the NUL too.
    std::memmove(chars_, chars_ + skip, static_cast<std::size_t>(rest) + 1);
    SetLength(rest);
}

void String::RemoveAnyOf(const char* set) {
    Unshare();
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < Length(); ++i) {
        // kept never exceeds i, so writing there cannot overwrite a character not yet examined.
        if (!InSet(set, chars_[i])) chars_[kept++] = chars_[i];
    }
    SetLength(kept);
}

void String::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatArgs(format, args);
    va_end(args);
}

void String::FormatArgs(const char* format, va_list args) {
    // The formatter itself says how long the text will be, so the block is
    // always large enough (a fixed guess per conversion is not: "%f" of a
    // huge number runs to hundreds of digits).
    va_list sizing;
    // Formatting uses up a va_list, so the sizing pass works on a copy and args stays fresh for
    // the real pass.
    va_copy(sizing, args);
    const int needed = std::vsnprintf(nullptr, 0, format ? format : "", sizing);
    va_end(sizing);
    // Zero means an empty result and a negative value a formatting error; both leave the text
    // empty.
    if (needed <= 0) {
        Clear();
        return;
    }
    if (IsShared() || Capacity() < needed) {
        // The old block stays alive while formatting: the arguments may
        // point into it.
        char* fresh = AllocBuffer(std::max(needed, Length()));
        std::vsnprintf(fresh, static_cast<std::size_t>(needed) + 1, format, args);
        Adopt(fresh);
    } else {
        std::vsnprintf(chars_, static_cast<std::size_t>(needed) + 1, format, args);
    }
    // Measured up to the first NUL, so a "%c" given 0 ends the text there.
    SetLength(CLength(chars_));
}

// ---- Streams ----------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const String& text) {
    if (text.Length() > 0) out.write(text.Chars(), text.Length());
    return out;
}

// The text is emptied even when nothing can be read. Peeking before taking each character is what
// leaves the white space in the stream.
std::istream& operator>>(std::istream& in, String& text) {
    text.Clear();
    bool any = false;
    while (in.good()) {
        const int c = in.peek();
        if (c == std::char_traits<char>::eof()) break;
        if (std::isspace(c)) break;
        in.get();
        text += static_cast<char>(c);
        any = true;
    }
    // Failure is reported only when the input ended before the first character; stopping at once
    // on a blank yields an empty word without an error.
    if (!any && in.eof()) in.setstate(std::ios::failbit);
    return in;
}

}  // namespace zeb
