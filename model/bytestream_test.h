// TByteStream: a read-only document stream over bytes, NUL bytes included,
// for the tests (and harnesses) that hand the reader what no C string holds.
// It hands the tokenizer its unread bytes as one span, or, made with |spans|
// false, none, so that they come one call at a time as from a file.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "model/stream.h"

class TByteStream : public TStream {
  public:
    explicit TByteStream(std::string bytes, bool spans = true)
        : bytes_(std::move(bytes)), spans_(spans) {}
    bool AtEnd() override { return at_ >= bytes_.size(); }
    int GetChar() override {
        return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : -1;
    }
    void PutChar(int) override {}
    bool UngetChar(int) override {
        if (at_ == 0) return false;
        --at_;
        return true;
    }
    const char* PeekSpan(std::size_t& count) override {
        count = spans_ && at_ < bytes_.size() ? bytes_.size() - at_ : 0;
        return count != 0 ? bytes_.data() + at_ : nullptr;
    }
    void Skip(std::size_t count) override {
        at_ = count < bytes_.size() - at_ ? at_ + count : bytes_.size();
    }
    std::size_t GetPosition() const { return at_; }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
    bool spans_;
};
