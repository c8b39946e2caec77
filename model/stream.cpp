// File and string streams.
#include "model/stream.h"

#include <cstring>

namespace {

// Whether reading |ch| right after |previous| ends a line: every carriage
// return does, and a line feed unless it completes a CR LF pair.
bool EndsLine(int ch, int previous) {
    return ch == '\r' || (ch == '\n' && previous != '\r');
}

}  // namespace

TStdIOStream::TStdIOStream(const char* path, int access, int kind, bool open) {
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
    bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    return written;
}

bool TStdIOStream::AtEnd() {
    return file_ == nullptr || std::feof(file_) != 0 || std::ferror(file_) != 0;
}

int TStdIOStream::GetChar() {
    if (file_ == nullptr) return 0;
    int ch = std::fgetc(file_);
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
    if (EndsLine(ch, beforeLast_)) --line_;
    last_ = beforeLast_;
    beforeLast_ = -1;
    return true;
}

TStringStream::TStringStream(const char* text)
    : reading_(text != nullptr),
      text_(const_cast<char*>(text)),
      length_(text != nullptr ? std::strlen(text) : kInitialCapacity) {
    if (!reading_) {
        text_ = new char[kInitialCapacity + 1];
        text_[0] = '\0';
    }
}

TStringStream::~TStringStream() {
    if (!reading_) delete[] text_;
}

bool TStringStream::AtEnd() {
    return reading_ && (text_ == nullptr || position_ >= length_);
}

int TStringStream::GetChar() {
    if (!reading_ || text_ == nullptr || position_ >= length_) return -1;
    return static_cast<unsigned char>(text_[position_++]);
}

const char* TStringStream::PeekSpan(std::size_t& count) {
    if (!reading_ || text_ == nullptr || position_ >= length_) {
        count = 0;
        return nullptr;
    }
    count = length_ - position_;
    return text_ + position_;
}

void TStringStream::Skip(std::size_t count) {
    if (!reading_ || text_ == nullptr) return;
    position_ = count < length_ - position_ ? position_ + count : length_;
}

void TStringStream::PutChar(int ch) {
    if (reading_ || text_ == nullptr) return;
    if (position_ == length_) {
        std::size_t capacity = length_ * 5 / 3;
        char* grown = new char[capacity + 1];
        std::memcpy(grown, text_, position_ + 1);
        delete[] text_;
        text_ = grown;
        length_ = capacity;
    }
    text_[position_++] = static_cast<char>(ch);
    text_[position_] = '\0';
}

bool TStringStream::UngetChar(int ch) {
    if (!reading_ || text_ == nullptr || position_ == 0) return false;
    // The caller's text is never written: a pushed-back byte must be the one
    // read there, which is all the readers ever push back.
    --position_;
    if (static_cast<unsigned char>(text_[position_]) != static_cast<unsigned char>(ch)) {
        ++position_;
        return false;
    }
    return true;
}

std::unique_ptr<char[]> TStringStream::DetachText() {
    char* text = reading_ ? nullptr : text_;
    text_ = nullptr;
    return std::unique_ptr<char[]>(text);
}
