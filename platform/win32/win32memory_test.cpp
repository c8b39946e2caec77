// Global memory blocks: sizes, zero-filling growth, moveable handles.
#include "platform/win32/win32memory.h"

#include <cstring>

#include <gtest/gtest.h>

namespace win32 {
namespace {

// Checks both kinds of block through allocation, resizing, locking and release, including requests
// over the size limit. Fixed blocks are used directly as addresses, while moveable ones are locked
// first and locked again after a resize.
TEST(Win32Memory, FixedBlocksKeepTheirSizeAndGrowZeroed) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 10u);
    EXPECT_EQ(GlobalLock(block), block);
    std::memset(block, 7, 10);
    // The moveable flag does not change the kind of an existing block, so the result is still a
    // plain address.
    block = GlobalReAlloc(block, 20, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(block, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(block);
    EXPECT_EQ(bytes[9], 7);
    EXPECT_EQ(bytes[10], 0);
    EXPECT_EQ(bytes[19], 0);
    EXPECT_EQ(GlobalSize(block), 20u);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(Win32Memory, MoveableBlocksAreLockedForTheirAddress) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
    ASSERT_NE(handle, nullptr);
    void* bytes = GlobalLock(handle);
    ASSERT_NE(bytes, nullptr);
    EXPECT_NE(bytes, handle);
    EXPECT_FALSE(GlobalUnlock(handle));  // count back to 0
    EXPECT_FALSE(GlobalUnlock(handle));  // not locked
    ASSERT_EQ(GlobalReAlloc(handle, 100, GMEM_ZEROINIT), handle);
    EXPECT_EQ(GlobalSize(handle), 100u);
    // Byte 99 lies in the part added by growing from 8 to 100.
    EXPECT_EQ(static_cast<unsigned char*>(GlobalLock(handle))[99], 0);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

TEST(Win32Memory, ImpossibleRequestsFailCleanly) {
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, std::size_t(1) << 33), nullptr);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, 4);
    EXPECT_EQ(GlobalReAlloc(block, std::size_t(1) << 33, 0), nullptr);
    // The oversized request is refused before the block is touched, so its size stays 4.
    EXPECT_EQ(GlobalSize(block), 4u);
    GlobalFree(block);
    EXPECT_EQ(GlobalReAlloc(nullptr, 4, 0), nullptr);
}

}  // namespace
}  // namespace win32
