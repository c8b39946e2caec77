// Pixel buffers and pyramids in the framework's spooled memory.
#include "model/genericpixels.h"

#include <cmath>

#include "model/exceptions.h"
#include "model/hostservices.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/image.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/talmomath.h"

namespace {

// The application's spool system; tools and tests without an application
// object share one of their own.
CSpoolSys* SpoolSystem() {
    // The fallback is built on the first call, whether or not an application object exists, and
    // lasts until the program ends. The application pointer is read anew on each call, so storage
    // made before an application object appears comes from a different system than storage made
    // after.
    static CSpoolSys fallback;
    return CAppl::appl_ != nullptr ? CAppl::appl_->SpoolSys() : &fallback;
}

// trunc(log2(size) + 0.5), taking sizes below 1 as 1.
std::uint32_t RoundedLog2(std::uint32_t size) {
    // Size 0 must stop here as well: its logarithm is minus infinity, which has no valid
    // conversion to an unsigned integer.
    if (size <= 1) {
        return 0;
    }
    // The rounding happens on the logarithm, not on the size: 5 gives trunc(2.32 + 0.5) = 2, while
    // 6 gives trunc(2.58 + 0.5) = 3.
    return static_cast<std::uint32_t>(std::trunc(CMath::log2_(double(size)) + 0.5));
}

// The storage procedure of a buffer that its owner overwrites whole: the
// fresh memory is left as it is.
long LeaveContents(CSpoolMem& /*block*/, void* /*data*/, std::size_t /*size*/) {
    return kTalmoNoErr;
}

}  // namespace

TGenericPixels::~TGenericPixels() {
    DropStorage();
}

void TGenericPixels::DropStorage() {
    // Width and height are left as they were, so a caller that goes on using the buffer must set
    // them itself. Clearing the pointer makes a second call do nothing.
    if (storage_ != nullptr) {
        storage_->Purge();
        delete storage_;
        storage_ = nullptr;
    }
}

CImage* TGenericPixels::GetImage(bool& owned) const {
    owned = false;
    return storage_;
}

void* TGenericPixels::GetBaseAddress() {
    return storage_ != nullptr ? storage_->Pixels() : nullptr;
}

void TGenericPixels::Lock() {
    // A missing storage passes without an exception, so a caller that got through Lock must still
    // expect a null base address.
    if (storage_ != nullptr && storage_->Hold() != 1) {
        throw TMemoryException();
    }
}

void TGenericPixels::Unlock(bool dirty) {
    if (storage_ != nullptr) {
        storage_->Release(dirty ? 1 : 0, 0);
    }
}

void TGenericPixels::Attach(CImage* image, bool discardOld) {
    // Without |discardOld| the old pointer is simply overwritten, so the caller must already have
    // taken charge of that image. With it, |image| must not be the present storage, which would be
    // deleted before its size is read.
    if (discardOld) {
        DropStorage();
    }
    storage_ = image;
    width_ = image != nullptr ? static_cast<std::int32_t>(image->Width()) : 0;
    height_ = image != nullptr ? static_cast<std::int32_t>(image->Height()) : 0;
}

void TGenericPixels::Resize(std::int32_t w, std::int32_t h) {
    MakeStorage(w, h, CImParms());
}

void TGenericPixels::ResizeForOverwrite(std::int32_t w, std::int32_t h) {
    CImParms parms;
    parms.storage = &LeaveContents;
    MakeStorage(w, h, parms);
}

void TGenericPixels::MakeStorage(std::int32_t w, std::int32_t h, const CImParms& parms) {
    // The old image goes before the new one is made, so the two never take up memory together. A
    // failed resize therefore leaves an empty buffer of 0 x 0, not the previous pixels.
    DropStorage();
    width_ = 0;
    height_ = 0;
    if (w <= 0 || h <= 0) {
        return;
    }
    auto* image = new CImage(CImCreation(SpoolSystem(), w, h), parms);
    if (image == nullptr) {
        throw TMemoryException();
    }
    // The constructor's failure shows only through IsValid. The buffer does not own the image yet,
    // so it has to be deleted here before throwing.
    if (!image->IsValid()) {
        delete image;
        throw TMemoryException();
    }
    storage_ = image;
    width_ = w;
    height_ = h;
}

std::uint32_t TGenericPyramid::LevelCount(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t w = RoundedLog2(width);
    const std::uint32_t h = RoundedLog2(height);
    // The longer side decides. In a 1 x 1000 pyramid the height gives 10, hence 11 levels, and the
    // width just stays at 1 all the way down.
    return (w > h ? w : h) + 1;
}

TGenericPyramid::TGenericPyramid(std::uint32_t width, std::uint32_t height,
                                 std::uint32_t bytesPerPixel)
    : bytesPerPixel_(bytesPerPixel), levelCount_(LevelCount(width, height)) {
    // The tables come from the data pool; free what was had if one fails.
    try {
        levelHeights_ = static_cast<std::uint32_t*>(
            PoolAllocate(levelCount_ * sizeof(std::uint32_t)));
        levelWidths_ = static_cast<std::uint32_t*>(
            PoolAllocate(levelCount_ * sizeof(std::uint32_t)));
        levels_ =
            static_cast<CSubscriber**>(PoolAllocate(levelCount_ * sizeof(CSubscriber*)));
    } catch (const TMemoryException&) {
        // A constructor that throws gets no destructor call, so the tables are freed here. Their
        // pointers start out null, which marks those not reached; the level table is allocated
        // last and so is never held at this point.
        PoolFree(levelHeights_);
        PoolFree(levelWidths_);
        throw;
    }
    std::uint32_t w = width;
    std::uint32_t h = height;
    for (std::uint32_t i = 0; i < levelCount_; ++i) {
        levelWidths_[i] = w;
        levelHeights_[i] = h;
        // The product is formed in 64 bits because 40000 x 40000 x 4 is 6,400,000,000, which would
        // wrap in 32 bits to a size that looks much smaller.
        const std::uint64_t bytes = std::uint64_t(w) * h * bytesPerPixel;
        CSubscriber* block = nullptr;
        // A level over the limit keeps its recorded size but gets no block, and the loop goes on,
        // since the smaller levels below may still fit.
        if (bytes <= CSpoolSys::kMaxBlockBytes) {
            block = new CSubscriber(
                CSuCreation(SpoolSystem(), std::size_t(bytes), 0),
                CSuParms(CResRef(), &CSpoolMem::StorageP, CSpoolSys::kMaxBlockBytes));
            if (block != nullptr && !block->IsValid()) {
                delete block;
                block = nullptr;
            }
        }
        // Null is stored too: HasLevel and the destructor read every entry of the table.
        levels_[i] = block;
        // An odd size gives the larger half.
        w = (w + 1) / 2;
        // Rounding up takes 5 to 3, 2 and then 1, where it stays; a size of 0 stays 0.
        h = (h + 1) / 2;
    }
}

TGenericPyramid::~TGenericPyramid() {
    for (std::uint32_t i = 0; i < levelCount_; ++i) {
        if (levels_[i] != nullptr) {
            levels_[i]->Purge();
            delete levels_[i];
        }
    }
    // The tables go last, because the loop above still reads the block pointers from them.
    PoolFree(levels_);
    PoolFree(levelWidths_);
    PoolFree(levelHeights_);
}

unsigned char TGenericPyramid::HoldLevel(std::uint32_t i) {
    // HasLevel checks the index before it reads the table, so an index past the last level yields
    // 0 like a level without a block.
    return HasLevel(i) ? levels_[i]->Hold() : 0;
}

void TGenericPyramid::ReleaseLevel(std::uint32_t i, bool dirty) {
    if (HasLevel(i)) {
        levels_[i]->Release(dirty ? 1 : 0, 0);
    }
}

void* TGenericPyramid::GetLevel(std::uint32_t i) const {
    return HasLevel(i) ? levels_[i]->Address() : nullptr;
}
