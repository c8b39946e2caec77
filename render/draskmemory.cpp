// Accounted engine memory over the global heap or the memory hooks.
#include "render/draskmemory.h"

#include <cstring>

#include "platform/win32/win32memory.h"
#include "render/drasktask.h"

namespace {

// Serves fixed blocks and moveable handles from the task's memory hooks when they are enabled,
// otherwise from the Win32 global heap, and counts their bytes in the task context. The public
// calls pass one of two BlockFamily tables to shared helpers, which look up the context, choose
// the source and adjust bytesInUse by the size the block reports. Fixed blocks may first run the
// purge callback when a request would exceed the budget. Since the source is chosen anew on every
// call, a block must be resized and freed under the same hook state and family that allocated it.
const TDraskMemoryHooks* EnabledHooks(const TDraskTaskContext* context) {
    return context && (context->memoryHooks.enabled & 0xFF) ? &context->memoryHooks
                                                            : nullptr;
}

// bytesInUse - byteBudget + |extra| as a signed 32-bit value.
std::int32_t Excess(const TDraskTaskContext* context, std::uint32_t extra) {
    // The sum may wrap as unsigned; the cast then gives its sign. With 900 bytes in use and a
    // budget of 1000, an extra 50 gives -50, which fits, and an extra 150 gives 50 over.
    return static_cast<std::int32_t>(context->bytesInUse - context->byteBudget + extra);
}

void Account(TDraskTaskContext* context, std::int32_t count) {
    if (!context) return;
    const auto total = static_cast<std::int32_t>(context->bytesInUse +
                                                 static_cast<std::uint32_t>(count));
    // Releasing more than was counted, say 100 bytes with 60 in use, ends at 0 and does not wrap
    // to a huge total. The peak is left as it was.
    if (total < 0) {
        context->bytesInUse = 0;
        return;
    }
    context->bytesInUse = static_cast<std::uint32_t>(total);
    if (context->bytesInUse > context->peakBytes)
        context->peakBytes = context->bytesInUse;
}

std::uint32_t ZeroFlag(std::uint32_t zeroFill) {
    // Only the low byte counts as the flag, so 0x100 does not ask for zeroed memory. The hooks are
    // passed the same masked value.
    return (zeroFill & 0xFF) ? win32::GMEM_ZEROINIT : 0u;
}

std::uint32_t Clamp32(std::size_t size) {
    // Saturates, because plain truncation would turn a size of 0x100000010 into 16.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

// Hands |excess| to the purge callback under the re-entry guard; gives the
// callback's answer (false without one).
bool RunPurge(TDraskTaskContext* context, std::uint32_t excess) {
    // While this is 1, allocations made by the callback do not start another purge and DraskPurge
    // returns false, so the callback cannot recurse into itself.
    context->purging = 1;
    const bool ok = context->purgeCallback && context->purgeCallback(excess);
    context->purging = 0;
    return ok;
}

// Fixed and moveable blocks differ only in their hooks and heap flags.
struct BlockFamily {
    // These are pointers to members of the hook table, so hooks->*f.allocate reads a slot that may
    // be null. The helpers test the slot before calling through it.
    void* (*TDraskMemoryHooks::*allocate)(std::uint32_t, std::uint32_t);
    void (*TDraskMemoryHooks::*free)(void*);
    void* (*TDraskMemoryHooks::*reallocate)(void*, std::uint32_t, std::uint32_t);
    std::uint32_t (*TDraskMemoryHooks::*size)(void*);
    std::uint32_t allocateFlags;
    std::uint32_t reallocateFlags;
    // When set, allocating or growing may purge first. Blocks without it are still counted in
    // bytesInUse.
    bool purges;
};

// The GMEM_MOVEABLE reallocation flag lets GlobalReAlloc move a fixed block that cannot grow in
// place, so callers must take the returned address.
constexpr BlockFamily kFixed{&TDraskMemoryHooks::allocate,
                             &TDraskMemoryHooks::free,
                             &TDraskMemoryHooks::reallocate,
                             &TDraskMemoryHooks::size,
                             win32::GMEM_FIXED,
                             win32::GMEM_MOVEABLE,
                             true};
constexpr BlockFamily kMoveable{&TDraskMemoryHooks::allocateMoveable,
                                &TDraskMemoryHooks::freeMoveable,
                                &TDraskMemoryHooks::reallocateMoveable,
                                &TDraskMemoryHooks::sizeMoveable,
                                win32::GMEM_MOVEABLE,
                                0,
                                false};

std::uint32_t SizeOf(const BlockFamily& f, void* block) {
    if (!block) return 0;
    const TDraskMemoryHooks* hooks = EnabledHooks(DraskGetTaskContext());
    // With hooks enabled but no size hook, every block reports 0, so allocating and freeing it
    // both leave the count unchanged.
    if (hooks) return hooks->*f.size ? (hooks->*f.size)(block) : 0;
    return Clamp32(win32::GlobalSize(block));
}

void* AllocateIn(const BlockFamily& f, std::uint32_t size, std::uint32_t zeroFill) {
    TDraskTaskContext* context = DraskGetTaskContext();
    if (context && f.purges) {
        const std::int32_t excess = Excess(context, size);
        // A budget of 0 means no limit here. The purge result is ignored: the allocation is tried
        // even if nothing was released, so the budget is not a hard cap.
        if (excess > 0 && context->byteBudget != 0 && context->purging != 1)
            RunPurge(context, static_cast<std::uint32_t>(excess));
    }
    const TDraskMemoryHooks* hooks = EnabledHooks(context);
    void* block =
        hooks
            ? (hooks->*f.allocate ? (hooks->*f.allocate)(size, zeroFill & 0xFF) : nullptr)
            : win32::GlobalAlloc(f.allocateFlags | ZeroFlag(zeroFill), size);
    if (!block) return nullptr;
    // The reported size is counted, not the requested one, because FreeIn can only ask the block
    // and must subtract the same figure.
    Account(context, static_cast<std::int32_t>(SizeOf(f, block)));
    return block;
}

void FreeIn(const BlockFamily& f, void* block) {
    if (!block) return;
    TDraskTaskContext* context = DraskGetTaskContext();
    // The size has to be read before the block is released; afterwards it can no longer be
    // queried.
    const std::uint32_t size = SizeOf(f, block);
    const TDraskMemoryHooks* hooks = EnabledHooks(context);
    if (hooks) {
        if (hooks->*f.free) (hooks->*f.free)(block);
    } else {
        win32::GlobalFree(block);
    }
    Account(context, -static_cast<std::int32_t>(size));
}

void* ReallocateIn(const BlockFamily& f, void* block, std::uint32_t size,
                   std::uint32_t zeroFill) {
    // Unlike realloc, a null block does not become a new allocation.
    if (!block) return nullptr;
    TDraskTaskContext* context = DraskGetTaskContext();
    const std::uint32_t oldSize = SizeOf(f, block);
    if (context && f.purges && size > oldSize) {
        // Only the growth is weighed against the budget: going from 100 to 160 bytes asks for 60.
        const std::int32_t excess = Excess(context, size - oldSize);
        // DraskPurge makes the zero budget and re-entry checks itself, so they are not repeated
        // here. Its answer does not stop the reallocation.
        if (excess > 0) DraskPurge(static_cast<std::uint32_t>(excess));
    }
    const TDraskMemoryHooks* hooks = EnabledHooks(context);
    void* moved =
        hooks
            ? (hooks->*f.reallocate ? (hooks->*f.reallocate)(block, size, zeroFill & 0xFF)
                                    : nullptr)
            : win32::GlobalReAlloc(block, size, f.reallocateFlags | ZeroFlag(zeroFill));
    // On failure the count stays as it was, since the old block has not been replaced.
    if (!moved) return nullptr;
    // The unsigned difference becomes a signed change, so shrinking from 160 to 100 bytes accounts
    // -60.
    Account(context, static_cast<std::int32_t>(SizeOf(f, moved) - oldSize));
    return moved;
}

}  // namespace

void* DraskAllocate(std::uint32_t size, std::uint32_t zeroFill) {
    return AllocateIn(kFixed, size, zeroFill);
}
void DraskFree(void* block) {
    FreeIn(kFixed, block);
}
void* DraskReallocate(void* block, std::uint32_t size, std::uint32_t zeroFill) {
    return ReallocateIn(kFixed, block, size, zeroFill);
}
std::uint32_t DraskBlockSize(void* block) {
    return SizeOf(kFixed, block);
}

void* DraskAllocateHandle(std::uint32_t size, std::uint32_t zeroFill) {
    return AllocateIn(kMoveable, size, zeroFill);
}
void DraskFreeHandle(void* handle) {
    FreeIn(kMoveable, handle);
}
void* DraskReallocateHandle(void* handle, std::uint32_t size, std::uint32_t zeroFill) {
    return ReallocateIn(kMoveable, handle, size, zeroFill);
}
std::uint32_t DraskHandleSize(void* handle) {
    return SizeOf(kMoveable, handle);
}

void DraskAccountBytes(std::int32_t count) {
    // A positive count adds and a negative one releases, with the same floor at 0 and peak
    // tracking as for blocks.
    Account(DraskGetTaskContext(), count);
}

bool DraskPurge(std::uint32_t excess) {
    TDraskTaskContext* context = DraskGetTaskContext();
    if (!context || context->byteBudget == 0 || context->purging == 1) return false;
    const std::uint32_t before = context->bytesInUse;
    if (!RunPurge(context, excess)) return false;
    // The callback's own success is not enough: the count must have dropped by at least |excess|.
    // From 1000 with an excess of 200, 800 passes and 801 fails. The 64-bit sum cannot wrap.
    return std::uint64_t(context->bytesInUse) + excess <= before;
}

bool DraskEnsureRoom(std::uint32_t bytes) {
    TDraskTaskContext* context = DraskGetTaskContext();
    if (!context) return false;
    const std::int32_t excess = Excess(context, bytes);
    // An exact fit gives an excess of 0 and counts as room, without any purge.
    if (excess < 1) return true;
    if (context->byteBudget == 0 || context->purging == 1) return false;
    return DraskPurge(static_cast<std::uint32_t>(excess));
}

bool DraskSetMemoryBudget(bool (*purge)(std::uint32_t), std::uint32_t byteBudget) {
    TDraskTaskContext* context = DraskGetTaskContext();
    if (!context) return false;
    // Nothing is purged here, even if usage already exceeds the new budget; the values are next
    // consulted when a later call checks them.
    context->purgeCallback = purge;
    context->byteBudget = byteBudget;
    return true;
}

std::uint32_t DraskBytesOverBudget() {
    const TDraskTaskContext* context = DraskGetTaskContext();
    if (!context) return 0;
    const std::int32_t over = Excess(context, 0);
    return over < 1 ? 0u : static_cast<std::uint32_t>(over);
}

void DraskZeroMemory(void* address, std::uint32_t count) {
    DraskFillMemory(address, count, 0);
}

void DraskFillMemory(void* address, std::uint32_t count, std::uint8_t value) {
    auto* p = static_cast<std::uint8_t*>(address);
    // The multiplication repeats the byte in all four positions, so 0xAB becomes 0xABABABAB and
    // byte order does not matter. A count of 7 takes one word and three single bytes.
    const std::uint32_t word = 0x01010101u * value;
    // Whole words while more than three bytes remain, then single bytes.
    for (; count > 3; count -= 4, p += 4) std::memcpy(p, &word, 4);
    for (; count > 0; --count) *p++ = value;
}

void DraskCopyMemory(void* destination, const void* source, std::uint32_t count) {
    auto* d = static_cast<std::uint8_t*>(destination);
    const auto* s = static_cast<const std::uint8_t*>(source);
    if (d == s || count == 0) return;
    // The addresses are compared as integers because ordering pointers into unrelated blocks is
    // unspecified.
    const auto dAddress = reinterpret_cast<std::uintptr_t>(d);
    const auto sAddress = reinterpret_cast<std::uintptr_t>(s);
    // Only a destination that starts inside the source range needs the backward copy. For 10 bytes
    // from address 100, a destination of 104 would overwrite bytes 104 to 109 before a forward
    // loop read them; 96 or 110 can go forwards.
    if (dAddress < sAddress || dAddress >= sAddress + count) {
        for (std::uint32_t i = 0; i < count; ++i) d[i] = s[i];  // forwards
    } else {
        for (std::uint32_t i = count; i > 0; --i) d[i - 1] = s[i - 1];  // backwards
    }
}

void* DraskLockHandle(void* handle) {
    const TDraskMemoryHooks* hooks = EnabledHooks(DraskGetTaskContext());
    // With hooks enabled a missing lock hook gives null and does not fall back to GlobalLock, as
    // the handle did not come from the global heap.
    if (hooks) return hooks->lockMoveable ? hooks->lockMoveable(handle) : nullptr;
    return win32::GlobalLock(handle);
}

void DraskUnlockHandle(void* handle) {
    const TDraskMemoryHooks* hooks = EnabledHooks(DraskGetTaskContext());
    if (hooks) {
        // A missing unlock hook makes this a no-op; the global heap is not tried while hooks are
        // enabled.
        if (hooks->unlockMoveable) hooks->unlockMoveable(handle);
        return;
    }
    win32::GlobalUnlock(handle);
}
