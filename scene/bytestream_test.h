// TByteStream: a read-only document stream over bytes, NUL bytes included,
// for the tests (and harnesses) that hand the reader what no C string holds.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "model/stream.h"

class TByteStream : public TStream {
  public:
    explicit TByteStream(std::string bytes) : bytes_(std::move(bytes)) {}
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

  private:
    std::string bytes_;
    std::size_t at_ = 0;
};
