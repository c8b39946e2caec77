// Spooled memory over the data pool. Contents stay resident until purged;
// the spool system only counts them and can refuse holds.
#include "platform/talmo/spoolmem.h"

#include "platform/talmo/talmoerror.h"

// Allocates a block's contents on the first hold, keeps them after release, and frees them on a
// purge or on destruction. Hold, ChangeByteSize and Discard keep the spool system's resident count
// equal to the bytes allocated, so data_, size_ and that count must change together. Contents can
// exist only after a successful Hold, which requires a valid block and thus a spool system; that
// is why Discard may use the pointer unchecked.
CSpoolMem::CSpoolMem(CSpoolSys* spoolSys, std::size_t size, const CSuParms& parms)
    : spoolSys_(spoolSys),
      size_(size),
      maxSize_(parms.maxSize),
      storage_(parms.storage != nullptr ? parms.storage : &CSpoolMem::StorageP) {
    if (spoolSys == nullptr) {
        SetStatus(kTalmoBadParameter);
    } else if (size > parms.maxSize || size > CSpoolSys::kMaxBlockBytes) {
        SetStatus(kTalmoMemory);
    }
}

CSpoolMem::~CSpoolMem() {
    // Discard rather than Purge, so a block withdrawn from purging is freed too.
    Discard();
}

unsigned char CSpoolMem::Hold() {
    if (!IsValid() || spoolSys_->holdsFail_) {
        SetErr_(kTalmoMemory);
        return 0;
    }
    if (data_ == nullptr) {
        void* fresh = CMemPool::Data()->Allocate(size_);
        if (fresh == nullptr) {
            return 0;
        }
        // On failure data_ stays null, so a later Hold starts afresh.
        if (storage_(*this, fresh, size_) != kTalmoNoErr) {
            CMemPool::Dispose(fresh);
            return 0;
        }
        data_ = fresh;
        dirty_ = false;
        spoolSys_->residentBytes_ += size_;
    }
    ++holds_;
    return 1;
}

void CSpoolMem::Release(unsigned char dirty, long /*flags*/) {
    // A purge drops the holds, so a Release that arrives afterwards must not push the count below
    // zero.
    if (holds_ == 0) {
        return;
    }
    --holds_;
    // A later clean release does not clear the mark; it lasts until the contents are discarded.
    if (dirty) {
        dirty_ = true;
    }
}

void CSpoolMem::Purge() {
    if (purgeable_) {
        Discard();
    }
}

void CSpoolMem::Discard() {
    if (data_ != nullptr) {
        CMemPool::Dispose(data_);
        data_ = nullptr;
        spoolSys_->residentBytes_ -= size_;
    }
    holds_ = 0;
    dirty_ = false;
}

long CSpoolMem::ChangeByteSize(std::size_t size) {
    if (!IsValid() || size > maxSize_ || size > CSpoolSys::kMaxBlockBytes) {
        return SetErr_(kTalmoMemory);
    }
    // With nothing resident, the next Hold allocates the new size.
    if (data_ == nullptr) {
        size_ = size;
        return kTalmoNoErr;
    }
    void* fresh = CMemPool::Data()->Allocate(size);
    if (fresh == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    const std::size_t oldSize = size_;
    // Set before the storage procedure runs, so that ByteSize already matches the new contents;
    // restored if the procedure fails.
    size_ = size;
    if (storage_(*this, fresh, size) != kTalmoNoErr) {
        size_ = oldSize;
        CMemPool::Dispose(fresh);
        return SetErr_(kTalmoMemory);
    }
    // The old contents go only once the new ones are complete, so both briefly exist together and
    // a failure loses nothing.
    CMemPool::Dispose(data_);
    data_ = fresh;
    spoolSys_->residentBytes_ += size;
    spoolSys_->residentBytes_ -= oldSize;
    return kTalmoNoErr;
}

long CSpoolMem::StorageP(CSpoolMem& /*block*/, void* data, std::size_t size) {
    CMemPool::SetMemory_(data, size, 0);
    return kTalmoNoErr;
}

CSubscriber::CSubscriber(const CSuCreation& creation, const CSuParms& parms)
    : CSpoolMem(creation.spoolSys, creation.size, parms) {}
