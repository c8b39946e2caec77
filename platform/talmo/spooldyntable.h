// The framework's spooled dynamic table of values of one type: a growable
// list whose storage is held while scanned (Hold/Release nest and only
// count here: the entries stay resident). Append answers 0 on failure.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "platform/talmo/mempool.h"

template <typename T>
class CSpoolDynTable : public CBaseObject {
  public:
    explicit CSpoolDynTable(std::size_t growthStep = 64) : growthStep_(growthStep) {}

    unsigned char Append(const T& value) {
        try {
            if (entries_.size() == entries_.capacity()) {
                entries_.reserve(entries_.size() + growthStep_);
            }
            entries_.push_back(value);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        return 1;
    }
    std::size_t Count() const { return entries_.size(); }
    T& operator[](std::size_t index) { return entries_[index]; }
    const T& operator[](std::size_t index) const { return entries_[index]; }
    void Hold() const { ++holds_; }
    void Release() const { --holds_; }
    long Holds() const { return holds_; }

  private:
    std::size_t growthStep_;
    std::vector<T> entries_;
    mutable long holds_ = 0;
};
