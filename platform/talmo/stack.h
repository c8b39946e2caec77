// The framework's byte stack: a growable last-in-first-out buffer that
// values are pushed onto and popped from as raw bytes. A push grows the
// buffer by at least the shortfall and at least the growth step.
#pragma once

#include <cstddef>

#include "platform/talmo/mempool.h"

class CStack : public CBaseObject {
  public:
    explicit CStack(std::size_t growthStep = 256) : growthStep_(growthStep) {}
    ~CStack() override;

    // Pushes the |count| bytes at |bytes|; kTalmoMemory when the buffer
    // cannot grow (the stack is then unchanged).
    long Push(const void* bytes, std::size_t count);
    // Pops the top |count| bytes into |bytes|; kTalmoEndOfFile when fewer
    // are on the stack (nothing is popped then).
    long Pop(void* bytes, std::size_t count);

    std::size_t Depth() const { return depth_; }
    std::size_t Capacity() const { return capacity_; }
    const unsigned char* Bytes() const { return data_; }

  private:
    std::size_t growthStep_;
    std::size_t depth_ = 0;
    std::size_t capacity_ = 0;
    unsigned char* data_ = nullptr;
};
