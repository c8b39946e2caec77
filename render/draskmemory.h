// Engine memory: blocks from the global heap (or the caller's memory hooks)
// with per-task accounting of the bytes held, a peak and an optional budget
// whose purge callback is asked to free memory first; and the engine's own
// zero, fill and copy operations.
//
// Accounting rule: the new total is a signed 32-bit sum; a negative total
// makes bytesInUse 0 (the peak stays), else bytesInUse takes it and the
// peak the larger of itself and the total. Without a task context blocks
// are still served, unaccounted.
#pragma once

#include <cstdint>

// A block of |size| bytes, zero-filled when the low byte of |zeroFill| is
// nonzero; null on failure (nothing accounted).
void* DraskAllocate(std::uint32_t size, std::uint32_t zeroFill);
// Frees |block| (null is ignored).
void DraskFree(void* block);
// Resizes |block| (it may move); null for a null block or on failure, when
// the old block stays valid and accounted.
void* DraskReallocate(void* block, std::uint32_t size, std::uint32_t zeroFill);
// The size the heap (or the hooks) report for |block|.
std::uint32_t DraskBlockSize(void* block);

// Applies the accounting rule to bytesInUse + |count|.
void DraskAccountBytes(std::int32_t count);
// True when |bytes| more fit the budget, or a purge freed enough.
bool DraskEnsureRoom(std::uint32_t bytes);
// True when the purge callback ran, reported success and freed |excess|.
bool DraskPurge(std::uint32_t excess);
bool DraskSetMemoryBudget(bool (*purge)(std::uint32_t excess), std::uint32_t byteBudget);
// bytesInUse - byteBudget, or 0 when that is below 1.
std::uint32_t DraskBytesOverBudget();

void DraskZeroMemory(void* address, std::uint32_t count);
void DraskFillMemory(void* address, std::uint32_t count, std::uint8_t value);
// Copies correctly whatever the overlap.
void DraskCopyMemory(void* destination, const void* source, std::uint32_t count);

// Moveable blocks: a handle, locked to get the address.
void* DraskAllocateHandle(std::uint32_t size, std::uint32_t zeroFill);
void DraskFreeHandle(void* handle);
void* DraskReallocateHandle(void* handle, std::uint32_t size, std::uint32_t zeroFill);
std::uint32_t DraskHandleSize(void* handle);
void* DraskLockHandle(void* handle);
void DraskUnlockHandle(void* handle);
