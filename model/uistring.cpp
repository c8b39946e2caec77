// Interface strings: deep copies of international texts, concatenation,
// and formatting with string arguments into a bounded buffer.
#include "model/uistring.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "model/trace.h"
#include "platform/talmo/intlsupport.h"

// Keeps each non-empty text in a heap buffer of its own and leaves text_ null for an empty one.
// Assign is the shared allocation step of construction and copying; it overwrites text_ without
// freeing it, so an old buffer must be released first. Both Format overloads run through
// FormatWith, which lets IsStringFormat check the format before snprintf reads it and builds the
// result on the stack.
TUIString::TUIString(const char* text) {
    Assign(text, CIntlSupport::StrByteLen(text));
}

TUIString::TUIString(const TUIString& other) {
    if (!other.IsEmpty()) {
        Assign(other.text_, CIntlSupport::StrByteLen(other.text_));
    }
}

// The source is left with null, so its destructor does not free the buffer that has moved here.
TUIString::TUIString(TUIString&& other) noexcept
    : text_(std::exchange(other.text_, nullptr)) {}

TUIString& TUIString::operator=(const TUIString& other) {
    // Without this test a self-assignment would free the text it is about to copy.
    if (this != &other) {
        delete[] text_;
        // Null is already the right state for an empty source, and it leaves no dangling pointer
        // should the allocation in Assign throw.
        text_ = nullptr;
        if (!other.IsEmpty()) {
            Assign(other.text_, CIntlSupport::StrByteLen(other.text_));
        }
    }
    return *this;
}

TUIString& TUIString::operator=(TUIString&& other) noexcept {
    if (this != &other) {
        delete[] text_;
        text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
}

TUIString::~TUIString() {
    delete[] text_;
}

void TUIString::Assign(const char* text, std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    // b + 2 bytes: the text, its terminator and one spare byte for the
    // second byte of a double-byte terminator.
    text_ = new char[bytes + 2];
    std::memcpy(text_, text, bytes);
    text_[bytes] = '\0';
    text_[bytes + 1] = '\0';
}

bool TUIString::IsEmpty() const {
    return CIntlSupport::StrByteLen(text_) == 0;
}

TUIString TUIString::operator+(const TUIString& other) const {
    const std::size_t own = CIntlSupport::StrByteLen(text_);
    const std::size_t added = CIntlSupport::StrByteLen(other.text_);
    TUIString sum;
    // Returns before allocating, so that an empty sum keeps its null pointer.
    if (own + added == 0) {
        return sum;
    }
    sum.text_ = new char[own + added + 2];
    if (own > 0) {
        std::memcpy(sum.text_, text_, own);
    }
    if (added > 0) {
        std::memcpy(sum.text_ + own, other.text_, added);
    }
    sum.text_[own + added] = '\0';
    sum.text_[own + added + 1] = '\0';
    return sum;
}

bool TUIString::IsStringFormat(const char* format, int strings) {
    int used = 0;
    for (const char* p = format; p != nullptr && *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        // A trailing "%" puts p on the terminator; the test for 's' below then returns false
        // before the loop can step past the end.
        ++p;
        if (*p == '%') {
            continue;
        }
        while (*p == '-') {
            ++p;
        }
        while (*p >= '0' && *p <= '9') {
            ++p;
        }
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') {
                ++p;
            }
        }
        // In "%2$s" the digits are skipped and '$' is refused here, as are '*' and 'd'. Only an
        // 's' raises the count.
        if (*p != 's' || ++used > strings) {
            return false;
        }
    }
    return true;
}

TUIString TUIString::FormatWith(int count, const char* first, const char* second) const {
    if (IsEmpty()) {
        return TUIString();
    }
    if (!IsStringFormat(text_, count)) {
        DebugPrintf("$$$ TUIString::Format: \"%s\" is no format for %d string(s)", text_,
                    count);
        return *this;
    }
    char buffer[kFormatBytes];
    const char* a = first != nullptr ? first : "";
    const char* b = second != nullptr ? second : "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int written = std::snprintf(buffer, sizeof buffer, text_, a, b);
#pragma GCC diagnostic pop
    if (written < 0) {
        return TUIString();
    }
    // snprintf answers the length of the uncut text; 2047 bytes fit beside the terminator, so 2048
    // or more means a cut.
    if (static_cast<std::size_t>(written) >= sizeof buffer) {
        // Cut: do not leave half a character at the end.
        buffer[CIntlSupport::CharBoundary(buffer, sizeof buffer - 1)] = '\0';
    }
    return TUIString(buffer);
}

TUIString TUIString::Format(const TUIString& arg) const {
    return FormatWith(1, arg.text_, nullptr);
}

TUIString TUIString::Format(const TUIString& first, const TUIString& second) const {
    return FormatWith(2, first.text_, second.text_);
}
