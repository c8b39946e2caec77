// The framework's byte stack.
#include "platform/talmo/stack.h"

#include <cstring>

#include "platform/talmo/talmoerror.h"

// Keeps pushed bytes in one pool buffer that the stack owns, frees here and replaces when a push
// does not fit. The top lies at the end of the used bytes, so a pop copies out the tail.
CStack::~CStack() {
    CMemPool::Dispose(data_);
}

long CStack::Push(const void* bytes, std::size_t count) {
    // Since depth_ never exceeds capacity_, this subtraction cannot wrap, whereas depth_ + count
    // could.
    if (count > capacity_ - depth_) {
        const std::size_t shortfall = count - (capacity_ - depth_);
        const std::size_t grow = shortfall > growthStep_ ? shortfall : growthStep_;
        auto* bigger =
            static_cast<unsigned char*>(CMemPool::Data()->Allocate(capacity_ + grow));
        if (bigger == nullptr) {
            return SetErr_(kTalmoMemory);
        }
        if (depth_ != 0) {
            std::memcpy(bigger, data_, depth_);
        }
        // The old buffer goes only after its bytes are copied, so a failed allocation leaves the
        // stack intact.
        CMemPool::Dispose(data_);
        data_ = bigger;
        capacity_ += grow;
    }
    if (count != 0) {
        std::memcpy(data_ + depth_, bytes, count);
    }
    depth_ += count;
    return SetErr_(kTalmoNoErr);
}

long CStack::Pop(void* bytes, std::size_t count) {
    if (count > depth_) {
        return SetErr_(kTalmoEndOfFile);
    }
    depth_ -= count;
    if (count != 0) {
        std::memcpy(bytes, data_ + depth_, count);
    }
    return SetErr_(kTalmoNoErr);
}
