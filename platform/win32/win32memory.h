// Global memory blocks of the Windows layer: fixed blocks (the handle is
// the address) and moveable ones (locked to get the address), each with the
// size it was given. Sizes are reported as requested.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32 {

using HGLOBAL = void*;

inline constexpr std::uint32_t GMEM_FIXED = 0x0000;
inline constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr std::uint32_t GMEM_ZEROINIT = 0x0040;

// A block of |bytes|; null when it cannot be had. GMEM_ZEROINIT clears it.
HGLOBAL GlobalAlloc(std::uint32_t flags, std::size_t bytes);
// Resizes |block| (it may move); GMEM_ZEROINIT clears the bytes added. Null
// on failure, leaving |block| as it was.
HGLOBAL GlobalReAlloc(HGLOBAL block, std::size_t bytes, std::uint32_t flags);
// Frees |block|; gives null on success, |block| when it is not a block.
HGLOBAL GlobalFree(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block);
// The address of a block's bytes (a fixed block's own address).
void* GlobalLock(HGLOBAL block);
bool GlobalUnlock(HGLOBAL block);

}  // namespace win32
