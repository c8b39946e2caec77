// Global memory over the C heap. Every block carries a small prefix with a
// tag and its size; a moveable block's handle points at a record that holds
// the address of its bytes and its lock count.
#include "platform/win32/win32memory.h"

#include <cstdlib>
#include <cstring>

namespace win32 {

namespace {

// The engine counts bytes in 32 bits; larger requests fail.
constexpr std::size_t kMaxBlockBytes = std::size_t(1) << 31;
constexpr std::uint32_t kFixedTag = 0x46495844;     // "FIXD"
constexpr std::uint32_t kMoveableTag = 0x4D4F5645;  // "MOVE"

// The alignment makes the prefix size a multiple of 16, so the bytes behind it are as well aligned
// as the heap block itself, up to 16.
struct alignas(16) Prefix {
    std::uint32_t tag;
    std::uint32_t lockCount;
    std::size_t size;
};

// The bytes are a fixed-tagged block with a prefix of their own, so they can move while the
// record, whose address is the handle, stays put.
struct MoveableRecord {
    void* bytes;
};

// Valid only for addresses handed out by the two functions below; null must be ruled out first.
Prefix* PrefixOf(void* block) {
    return static_cast<Prefix*>(block) - 1;
}

void* AllocateTagged(std::uint32_t tag, std::size_t bytes, bool zero) {
    // Checked before the prefix size is added, so the sum cannot wrap.
    if (bytes > kMaxBlockBytes) return nullptr;
    void* raw = zero ? std::calloc(1, sizeof(Prefix) + bytes)
                     : std::malloc(sizeof(Prefix) + bytes);
    if (!raw) return nullptr;
    auto* prefix = static_cast<Prefix*>(raw);
    prefix->tag = tag;
    prefix->lockCount = 0;
    prefix->size = bytes;
    return prefix + 1;
}

void* ReallocateTagged(void* block, std::size_t bytes, bool zero) {
    if (bytes > kMaxBlockBytes) return nullptr;
    // Read before realloc, which may release the old prefix. The tag and lock count travel with
    // the copied contents.
    const std::size_t old = PrefixOf(block)->size;
    void* raw = std::realloc(PrefixOf(block), sizeof(Prefix) + bytes);
    if (!raw) return nullptr;
    auto* prefix = static_cast<Prefix*>(raw);
    prefix->size = bytes;
    // Growing from 10 to 20 clears bytes 10..19; shrinking clears nothing.
    if (zero && bytes > old)
        std::memset(reinterpret_cast<char*>(prefix + 1) + old, 0, bytes - old);
    return prefix + 1;
}

bool IsMoveable(void* block) {
    return block && PrefixOf(block)->tag == kMoveableTag;
}

}  // namespace

HGLOBAL GlobalAlloc(std::uint32_t flags, std::size_t bytes) {
    const bool zero = flags & GMEM_ZEROINIT;
    if (!(flags & GMEM_MOVEABLE)) return AllocateTagged(kFixedTag, bytes, zero);
    void* handle = AllocateTagged(kMoveableTag, sizeof(MoveableRecord), true);
    if (!handle) return nullptr;
    void* bytesBlock = AllocateTagged(kFixedTag, bytes, zero);
    if (!bytesBlock) {
        // The record is released when its bytes cannot be had, so a failed request leaks nothing.
        std::free(PrefixOf(handle));
        return nullptr;
    }
    static_cast<MoveableRecord*>(handle)->bytes = bytesBlock;
    return handle;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, std::size_t bytes, std::uint32_t flags) {
    if (!block) return nullptr;
    const bool zero = flags & GMEM_ZEROINIT;
    if (IsMoveable(block)) {
        auto* record = static_cast<MoveableRecord*>(block);
        void* moved = ReallocateTagged(record->bytes, bytes, zero);
        if (!moved) return nullptr;
        // The handle stays the same, but an address from an earlier GlobalLock may be stale and
        // must be fetched again.
        record->bytes = moved;
        return block;
    }
    return ReallocateTagged(block, bytes, zero);
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (!block) return nullptr;
    // The bytes go first, because their address is stored in the record freed next.
    if (IsMoveable(block))
        std::free(PrefixOf(static_cast<MoveableRecord*>(block)->bytes));
    std::free(PrefixOf(block));
    return nullptr;
}

std::size_t GlobalSize(HGLOBAL block) {
    if (!block) return 0;
    // The handle's own prefix holds the record's size, so the requested size is read from the
    // prefix of the bytes.
    if (IsMoveable(block))
        return PrefixOf(static_cast<MoveableRecord*>(block)->bytes)->size;
    return PrefixOf(block)->size;
}

void* GlobalLock(HGLOBAL block) {
    if (!block) return nullptr;
    if (!IsMoveable(block)) return block;
    PrefixOf(block)->lockCount++;
    return static_cast<MoveableRecord*>(block)->bytes;
}

bool GlobalUnlock(HGLOBAL block) {
    if (!IsMoveable(block) || PrefixOf(block)->lockCount == 0) return false;
    // True while locks remain: a count of 2 gives true, a count of 1 gives false, the same answer
    // as for a block that was not locked.
    return --PrefixOf(block)->lockCount > 0;
}

}  // namespace win32
