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
        : state_{std::move(bytes), 0, spans} {}
    bool AtEnd() override {
        const sState& s = state_;
        return s.at >= s.bytes.size();
    }
    int GetChar() override {
        sState& s = state_;
        return s.at < s.bytes.size() ? static_cast<unsigned char>(s.bytes[s.at++]) : -1;
    }
    void PutChar(int) override {}
    bool UngetChar(int) override {
        sState& s = state_;
        if (s.at == 0) return false;
        --s.at;
        return true;
    }
    const char* PeekSpan(std::size_t& count) override {
        const sState& s = state_;
        count = s.spans && s.at < s.bytes.size() ? s.bytes.size() - s.at : 0;
        return count != 0 ? s.bytes.data() + s.at : nullptr;
    }
    void Skip(std::size_t count) override {
        sState& s = state_;
        s.at = count < s.bytes.size() - s.at ? s.at + count : s.bytes.size();
    }
    std::size_t GetPosition() const { return state_.at; }

  private:
    // One plain record, so that a checked build tests the stream's dynamic
    // type once a call, not at every field.
    struct sState {
        std::string bytes;
        std::size_t at;
        bool spans;
    };

    sState state_;
};
