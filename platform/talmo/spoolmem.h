// Purgeable spooled memory. A spool system keeps blocks whose contents are
// only guaranteed while a block is held: Hold makes the contents resident
// and locks them, Release unlocks them (saying whether they were changed),
// Purge discards them. Contents that were purged come back zero-filled, or
// refilled by the block's storage procedure, on the next Hold.
//
//   construct ──► (no contents) ──Hold──► held ──Release──► resident
//                       ▲                   ▲                  │
//                       └──────Purge────────┴──────Hold────────┘
//
// Blocks are framework objects: test IsValid after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/talmo/mempool.h"

// A four-character code, as 'elem' or 'ixtx', packed big-endian.
constexpr std::uint32_t FourCC_(const char (&code)[5]) {
    return (std::uint32_t(static_cast<unsigned char>(code[0])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(code[1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(code[2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(code[3]));
}

// Names a resource: its four-character type and an id, or a name when the
// name is not empty.
struct CResRef {
    CResRef() = default;
    CResRef(std::uint32_t resType, long resId, long resCount = 1)
        : type(resType), id(resId), count(resCount) {}
    CResRef(std::uint32_t resType, const char* resName)
        : type(resType), name(resName ? resName : "") {}

    std::uint32_t type = 0;
    long id = 0;
    long count = 1;
    std::string name;
};

class CSpoolMem;

// Fills the |size| bytes of |block|'s contents at |data| when they are made
// resident after construction or a purge; answers a status.
using CStorageProc = long (*)(CSpoolMem& block, void* data, std::size_t size);

// The spool system blocks are created in. It counts what it holds and can be
// told to refuse every hold, for tests of out-of-memory paths.
class CSpoolSys {
  public:
    CSpoolSys() = default;
    CSpoolSys(const CSpoolSys&) = delete;
    CSpoolSys& operator=(const CSpoolSys&) = delete;

    // The largest block the system gives (bytes).
    static constexpr std::size_t kMaxBlockBytes = 0x3fffffff;

    std::size_t ResidentBytes() const { return residentBytes_; }
    void SetHoldsFail(bool fail) { holdsFail_ = fail; }
    bool HoldsFail() const { return holdsFail_; }

  private:
    friend class CSpoolMem;
    std::size_t residentBytes_ = 0;
    bool holdsFail_ = false;
};

// Creation record of a block: the spool system, the byte size and flags.
struct CSuCreation {
    CSuCreation(CSpoolSys* sys, std::size_t bytes, long creationFlags = 0)
        : spoolSys(sys), size(bytes), flags(creationFlags) {}
    CSpoolSys* spoolSys;
    std::size_t size;
    long flags;
};

// Parameters of a block: the resource it stands for, its storage procedure
// (null: contents start zero-filled) and the largest size it may take.
struct CSuParms {
    CSuParms() = default;
    CSuParms(const CResRef& resource, CStorageProc proc, std::size_t limit)
        : res(resource), storage(proc), maxSize(limit) {}
    CResRef res;
    CStorageProc storage = nullptr;
    std::size_t maxSize = CSpoolSys::kMaxBlockBytes;
};

// A purgeable block of a fixed byte size.
class CSpoolMem : public CBaseObject {
  public:
    ~CSpoolMem() override;

    // Makes the contents resident and locks them; holds nest. Answers 1 on
    // success, 0 when memory cannot be had.
    unsigned char Hold();
    // Undoes one Hold. |dirty| says the contents were changed; |flags| is
    // reserved and passed 0.
    void Release(unsigned char dirty, long flags);
    // Discards the contents (and any holds): addresses taken while held are
    // no longer valid. A block withdrawn from purging keeps them.
    void Purge();
    bool IsPurgeable() const { return purgeable_; }

    bool IsHeld() const { return holds_ > 0; }
    bool IsResident() const { return data_ != nullptr; }
    bool WasChanged() const { return dirty_; }
    std::size_t ByteSize() const { return size_; }
    // The contents while held; null otherwise.
    void* Address() const { return holds_ > 0 ? data_ : nullptr; }

    // The default storage procedure: zero-fills.
    static long StorageP(CSpoolMem& block, void* data, std::size_t size);

  protected:
    // A block of |size| bytes in |creation|'s spool system; not valid (and
    // err_ kTalmoBadParameter or kTalmoMemory) without a spool system or
    // when the size passes |parms|.maxSize.
    CSpoolMem(CSpoolSys* spoolSys, std::size_t size, const CSuParms& parms);

    // Gives the block |size| bytes (at most |maxSize| of its parameters):
    // resident contents are replaced by fresh ones from the storage
    // procedure, holds are kept. kTalmoMemory (nothing changed) when the size
    // is refused or memory is short.
    long ChangeByteSize(std::size_t size);

  private:
    CSpoolSys* spoolSys_;
    std::size_t size_;
    std::size_t maxSize_;
    CStorageProc storage_;
    void* data_ = nullptr;
    long holds_ = 0;
    bool dirty_ = false;
    bool purgeable_ = true;

    friend class CSubscriber;
    void Discard();
};

// A purgeable memory block of a given byte size: images and grids are
// subscribers too.
class CSubscriber : public CSpoolMem {
  public:
    CSubscriber(const CSuCreation& creation, const CSuParms& parms);

    // Withdraws the block from purging: its contents stay resident from
    // now on (a window's back image, drawn on every repaint).
    void Unsubscribe() { purgeable_ = false; }

  protected:
    CSubscriber(CSpoolSys* spoolSys, std::size_t size, const CSuParms& parms)
        : CSpoolMem(spoolSys, size, parms) {}
};
