// The framework pools over the C heap. Every block carries a small header
// that records its size and its pool, so that Dispose needs no pool and a
// pool knows how much it has handed out.
#include "platform/talmo/mempool.h"

#include <cstdlib>
#include <cstring>

#include "platform/talmo/talmoerror.h"

namespace {

struct sBlockHeader {
    CMemPool* pool;
    std::size_t size;
};

// The header is padded so that the block after it keeps the strictest
// alignment.
constexpr std::size_t kHeaderBytes =
    (sizeof(sBlockHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

// Allocate hands out the address kHeaderBytes past the start of the raw block, so stepping back
// the same distance finds the header. Works only for pointers that came from Allocate.
sBlockHeader* HeaderOf(void* block) {
    return reinterpret_cast<sBlockHeader*>(static_cast<unsigned char*>(block) -
                                           kHeaderBytes);
}

}  // namespace

CMemPool* CMemPool::Data() {
    static CMemPool pool;
    return &pool;
}

CMemPool* CMemPool::Objects() {
    static CMemPool pool;
    return &pool;
}

// The requested size alone counts towards inUse_ and the limit; the header bytes do not.
void* CMemPool::Allocate(std::size_t size) {
    // The subtraction wraps when a limit was set below what is already in use: with limit_ 50 and
    // inUse_ 100 it gives a huge number, and the last test refuses the request. The middle test
    // keeps kHeaderBytes + size from wrapping to a small malloc.
    if (size > limit_ - inUse_ || size > ~std::size_t{0} - kHeaderBytes ||
        (limit_ != kNoLimit && inUse_ > limit_)) {
        SetErr_(kTalmoMemory);
        return nullptr;
    }
    void* raw = std::malloc(kHeaderBytes + size);
    if (raw == nullptr) {
        SetErr_(kTalmoMemory);
        return nullptr;
    }
    auto* header = static_cast<sBlockHeader*>(raw);
    header->pool = this;
    header->size = size;
    inUse_ += size;
    return static_cast<unsigned char*>(raw) + kHeaderBytes;
}

void CMemPool::Dispose(void* block) {
    if (block == nullptr) {
        return;
    }
    sBlockHeader* header = HeaderOf(block);
    header->pool->inUse_ -= header->size;
    std::free(header);
}

void CMemPool::SetMemory_(void* block, std::size_t count, unsigned char value) {
    if (block != nullptr && count > 0) {
        std::memset(block, value, count);
    }
}

// Being noexcept, a null answer makes the new expression skip the constructor and yield null.
void* CBaseRecord::operator new(std::size_t size) noexcept {
    return CMemPool::Objects()->Allocate(size);
}

void CBaseRecord::operator delete(void* block) noexcept {
    CMemPool::Dispose(block);
}

CBaseObject::~CBaseObject() = default;

long CBaseObject::SetStatus(long status) {
    status_ = status;
    return SetErr_(status);
}

CMemBlock::CMemBlock(std::size_t size) {
    if (Resize(size) != kTalmoNoErr) {
        SetStatus(kTalmoMemory);
    }
}

CMemBlock::~CMemBlock() {
    CMemPool::Dispose(data_);
}

long CMemBlock::Resize(std::size_t size) {
    // The new block is taken before the old one is released, even when shrinking, so both must fit
    // in the pool for a moment. In return a failure leaves data_ and size_ untouched.
    void* fresh = CMemPool::Data()->Allocate(size);
    if (fresh == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    // From 4 to 8 bytes, 4 are copied and 4 zeroed; from 8 to 2, 2 are copied and none zeroed. On
    // the first call size_ is 0, so the null data_ is never read.
    const std::size_t kept = size < size_ ? size : size_;
    if (kept > 0) {
        std::memcpy(fresh, data_, kept);
    }
    CMemPool::SetMemory_(static_cast<unsigned char*>(fresh) + kept, size - kept, 0);
    CMemPool::Dispose(data_);
    data_ = fresh;
    size_ = size;
    return kTalmoNoErr;
}

CDynTable::CDynTable(std::size_t entrySize) : entrySize_(entrySize) {
    if (entrySize == 0) {
        SetStatus(kTalmoBadParameter);
    }
}

CDynTable::~CDynTable() {
    CMemPool::Dispose(entries_);
}

unsigned char CDynTable::Append(const void* entry) {
    // The test for a zero entry size also protects the division below.
    if (entrySize_ == 0 || entry == nullptr) {
        return 0;
    }
    if (count_ == capacity_) {
        // Capacity runs 8, 16, 32 and so on; the division checks that grown * entrySize_ cannot
        // overflow.
        const std::size_t grown = capacity_ == 0 ? 8 : capacity_ * 2;
        if (grown > ~std::size_t{0} / entrySize_) {
            SetErr_(kTalmoMemory);
            return 0;
        }
        auto* fresh =
            static_cast<unsigned char*>(CMemPool::Data()->Allocate(grown * entrySize_));
        if (fresh == nullptr) {
            return 0;
        }
        if (count_ > 0) {
            std::memcpy(fresh, entries_, count_ * entrySize_);
        }
        CMemPool::Dispose(entries_);
        entries_ = fresh;
        capacity_ = grown;
    }
    std::memcpy(entries_ + count_ * entrySize_, entry, entrySize_);
    ++count_;
    return 1;
}

void CDynTable::Remove(std::size_t index) {
    if (index >= count_) {
        return;
    }
    // The ranges overlap, hence memmove. For the last entry the length is 0.
    std::memmove(entries_ + index * entrySize_, entries_ + (index + 1) * entrySize_,
                 (count_ - index - 1) * entrySize_);
    --count_;
}

void CDynTable::Clear() {
    // The storage and capacity_ stay, so later appends reuse them.
    count_ = 0;
}

void* CDynTable::Entry(std::size_t index) {
    return entries_ + index * entrySize_;
}

const void* CDynTable::Entry(std::size_t index) const {
    return entries_ + index * entrySize_;
}
