// File and string streams.
#include "model/stream.h"

#include <cstring>

namespace {

// Whether reading |ch| right after |previous| ends a line: every carriage
// return does, and a line feed unless it completes a CR LF pair.
bool EndsLine(int ch, int previous) {
    // In "\r\n" the carriage return counts and the line feed does not; in "\n\r" both count.
    return ch == '\r' || (ch == '\n' && previous != '\r');
}

}  // namespace

TStdIOStream::TStdIOStream(const char* path, int access, int kind, bool open) {
    // Indexed by kind, then access, so kBinary with kAppend gives "ab". The range check below must
    // come before the lookup.
    static const char* const kModes[2][3] = {{"r", "w", "a"}, {"rb", "wb", "ab"}};
    if (!open || path == nullptr || access < 0 || access > 2 || kind < 0 || kind > 1)
        return;
    file_ = std::fopen(path, kModes[kind][access]);
}

TStdIOStream::~TStdIOStream() {
    if (file_ != nullptr) std::fclose(file_);
}

bool TStdIOStream::Close() {
    if (file_ == nullptr) return false;
    // Flushing brings out errors of bytes still buffered; ferror catches a write that failed
    // earlier.
    bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    // fclose stands left of && so that the file is closed even when the flush has already failed.
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    return written;
}

bool TStdIOStream::AtEnd() {
    // feof turns true only after a read has hit the end, so an empty file is not at its end until
    // GetChar has answered -1.
    return file_ == nullptr || std::feof(file_) != 0 || std::ferror(file_) != 0;
}

int TStdIOStream::GetChar() {
    if (file_ == nullptr) return 0;
    int ch = std::fgetc(file_);
    // Returning here leaves last_, beforeLast_ and the line counter describing the last real byte.
    if (ch == EOF) return -1;
    if (EndsLine(ch, last_)) ++line_;
    beforeLast_ = last_;
    last_ = ch;
    return ch;
}

void TStdIOStream::PutChar(int ch) {
    if (file_ == nullptr) return;
    std::fputc(ch, file_);
    if (ch == '\n') {
        // The tabs go straight to the file. A negative indent_, from more closing than opening
        // braces, writes none.
        for (std::int32_t i = 0; i < indent_; ++i) std::fputc('\t', file_);
    } else if (ch == '{') {
        ++indent_;
    } else if (ch == '}') {
        --indent_;
    }
}

bool TStdIOStream::UngetChar(int ch) {
    if (file_ == nullptr || ch == -1) return false;
    if (std::ungetc(ch, file_) == EOF) return false;
    // Tests against the byte before the pushed-back one, as GetChar did: a line feed after a
    // carriage return was not counted, so it is not taken off.
    if (EndsLine(ch, beforeLast_)) --line_;
    last_ = beforeLast_;
    // Only two bytes are remembered, so after a push-back the older one is unknown.
    beforeLast_ = -1;
    return true;
}

// Casting const away lets both modes share one pointer; the writing methods return early in read
// mode.
TStringStream::TStringStream(const char* text)
    : state_{text != nullptr, const_cast<char*>(text),
             text != nullptr ? std::strlen(text) : kInitialCapacity} {
    if (!state_.reading) {
        state_.text = new char[kInitialCapacity + 1];
        state_.text[0] = '\0';
    }
}

TStringStream::~TStringStream() {
    if (!state_.reading) delete[] state_.text;
}

bool TStringStream::AtEnd() {
    const sState& s = state_;
    return s.reading && (s.text == nullptr || s.position >= s.length);
}

int TStringStream::GetChar() {
    sState& s = state_;
    if (!s.reading || s.text == nullptr || s.position >= s.length) return -1;
    // Without the unsigned cast, byte 0xFF could come out as -1 and look like the end.
    return static_cast<unsigned char>(s.text[s.position++]);
}

const char* TStringStream::PeekSpan(std::size_t& count) {
    const sState& s = state_;
    if (!s.reading || s.text == nullptr || s.position >= s.length) {
        count = 0;
        return nullptr;
    }
    count = s.length - s.position;
    return s.text + s.position;
}

void TStringStream::Skip(std::size_t count) {
    sState& s = state_;
    if (!s.reading || s.text == nullptr) return;
    // Comparing with what is left avoids an overflowing sum: at position 1 of 4, a count of 10
    // stops at 4.
    s.position = count < s.length - s.position ? s.position + count : s.length;
}

void TStringStream::PutChar(int ch) {
    sState& s = state_;
    if (s.reading || s.text == nullptr) return;
    // Integer division rounds down: 127 * 5 / 3 is 635 / 3, so 211.
    if (s.position == s.length) Grow(s.length * 5 / 3);
    s.text[s.position++] = static_cast<char>(ch);
    s.text[s.position] = '\0';
}

void TStringStream::Grow(std::size_t capacity) {
    sState& s = state_;
    char* grown = new char[capacity + 1];
    // The extra byte carries the terminator along.
    std::memcpy(grown, s.text, s.position + 1);
    delete[] s.text;
    s.text = grown;
    s.length = capacity;
}

void TStringStream::PutSpan(const char* bytes, std::size_t count) {
    sState& s = state_;
    if (s.reading || s.text == nullptr || count == 0) return;
    // position never exceeds length, so the subtraction cannot wrap. With 100 of 127 used, 200
    // more bytes take the capacity past 211 (111 free) to 351 (251 free).
    if (count > s.length - s.position) {
        // The capacity PutChar reaches byte by byte: grown by 5/3 each time
        // the buffer is full until the bytes fit.
        std::size_t capacity = s.length;
        while (capacity - s.position < count) capacity = capacity * 5 / 3;
        Grow(capacity);
    }
    std::memcpy(s.text + s.position, bytes, count);
    s.position += count;
    s.text[s.position] = '\0';
}

bool TStringStream::UngetChar(int ch) {
    sState& s = state_;
    if (!s.reading || s.text == nullptr || s.position == 0) return false;
    // The caller's text is never written: a pushed-back byte must be the one
    // read there, which is all the readers ever push back.
    --s.position;
    // Both sides are compared as unsigned bytes, so 0xFF from GetChar matches a negative char in
    // the text.
    if (static_cast<unsigned char>(s.text[s.position]) !=
        static_cast<unsigned char>(ch)) {
        ++s.position;
        return false;
    }
    return true;
}

std::unique_ptr<char[]> TStringStream::DetachText() {
    sState& s = state_;
    char* text = s.reading ? nullptr : s.text;
    // With the pointer null the destructor frees nothing, and later reads and writes return early.
    s.text = nullptr;
    return std::unique_ptr<char[]>(text);
}
