// Accounted engine memory, budgets and purges, and the byte operations.
#include "render/draskmemory.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/drasktask.h"

namespace {

// Starts the layer for each test and checks that every block was freed.
class DraskMemory : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so no test runs on a layer that did not start.
        ASSERT_TRUE(DraskStartup(nullptr, false));
        context_ = DraskGetTaskContext();
    }
    void TearDown() override { DraskShutdown(); }
    // The tests read the accounting fields straight from this context, so it has to be fetched
    // again whenever the layer is restarted, as the hook test does.
    TDraskTaskContext* context_ = nullptr;
};

TEST_F(DraskMemory, AllocationsAreAccountedWithAPeak) {
    void* a = DraskAllocate(100, 1);
    void* b = DraskAllocate(50, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(static_cast<unsigned char*>(a)[99], 0);
    EXPECT_EQ(context_->bytesInUse, 150u);
    DraskFree(a);
    EXPECT_EQ(context_->bytesInUse, 50u);
    EXPECT_EQ(context_->peakBytes, 150u);
    // The block may move, so the result replaces b. The total goes from 50 to 80, which stays
    // under the earlier peak of 150.
    b = DraskReallocate(b, 80, 1);
    ASSERT_NE(b, nullptr);
    // Byte 79 lies in the part the resize added, which must be cleared even though the block was
    // first allocated unfilled.
    EXPECT_EQ(static_cast<unsigned char*>(b)[79], 0);
    EXPECT_EQ(DraskBlockSize(b), 80u);
    EXPECT_EQ(context_->bytesInUse, 80u);
    DraskFree(b);
    DraskFree(nullptr);
    EXPECT_EQ(context_->bytesInUse, 0u);
}

TEST_F(DraskMemory, AccountingNeverGoesNegative) {
    void* block = DraskAllocate(64, 0);
    context_->bytesInUse = 10;  // less than the block's size
    const std::uint32_t peak = context_->peakBytes;
    // Taking 64 bytes from a total of 10 gives -54, so the total is clamped to 0 and the peak is
    // left alone.
    DraskFree(block);
    EXPECT_EQ(context_->bytesInUse, 0u);
    EXPECT_EQ(context_->peakBytes, peak);
    DraskAccountBytes(-5);
    EXPECT_EQ(context_->bytesInUse, 0u);
    // The 5 bytes below zero are not carried as a debt: adding 7 gives 7, not 2.
    DraskAccountBytes(7);
    EXPECT_EQ(context_->bytesInUse, 7u);
}

TEST_F(DraskMemory, ReallocatingNullAllocatesNothing) {
    // Unlike the C library's realloc, a null block is not treated as a request for a new one.
    EXPECT_EQ(DraskReallocate(nullptr, 10, 0), nullptr);
    EXPECT_EQ(context_->bytesInUse, 0u);
}

int gPurgeCalls = 0;
// Blocks the purge callback may free. A test that frees them itself must also clear the list, or a
// later purge would free them twice.
std::vector<void*> gPurgeable;

// Reports success even when the list was empty, which lets a test show that DraskPurge also
// measures the bytes really freed.
bool FreeEverything(std::uint32_t) {
    ++gPurgeCalls;
    for (void* block : gPurgeable) DraskFree(block);
    gPurgeable.clear();
    return true;
}

TEST_F(DraskMemory, WithoutABudgetThePurgeIsNeverAsked) {
    gPurgeCalls = 0;
    DraskSetMemoryBudget(FreeEverything, 0);
    std::vector<void*> blocks;
    for (int i = 0; i < 20; ++i) blocks.push_back(DraskAllocate(1000, 0));
    EXPECT_EQ(gPurgeCalls, 0);
    // With a budget of 0 not even one byte fits, and a purge is refused although the callback
    // would have reported success.
    EXPECT_FALSE(DraskEnsureRoom(1));
    EXPECT_FALSE(DraskPurge(1));
    EXPECT_EQ(DraskBytesOverBudget(), 20000u);
    for (void* b : blocks) DraskFree(b);
}

TEST_F(DraskMemory, PurgeFreesMemoryBeforeTheBudgetIsExceeded) {
    gPurgeCalls = 0;
    DraskSetMemoryBudget(FreeEverything, 1000);
    gPurgeable.push_back(DraskAllocate(600, 0));
    EXPECT_EQ(gPurgeCalls, 0);
    // 600 + 400 equals the budget of 1000 exactly, which still fits.
    EXPECT_TRUE(DraskEnsureRoom(400));
    EXPECT_EQ(DraskBytesOverBudget(), 0u);
    void* big = DraskAllocate(600, 0);  // 1200 > 1000: the purge frees the first
    EXPECT_EQ(gPurgeCalls, 1);
    EXPECT_EQ(context_->bytesInUse, 600u);
    gPurgeable.push_back(DraskAllocate(300, 0));
    EXPECT_EQ(gPurgeCalls, 1);
    EXPECT_TRUE(DraskEnsureRoom(300));  // 1200: the purge frees the 300
    EXPECT_EQ(gPurgeCalls, 2);
    EXPECT_FALSE(DraskPurge(100));  // nothing left to free
    DraskFree(big);
}

bool AllocateInside(std::uint32_t) {
    ++gPurgeCalls;
    // Re-entry: this allocation is over budget too, but skips the purge.
    gPurgeable.push_back(DraskAllocate(500, 0));
    return false;
}

TEST_F(DraskMemory, PurgeIsNotReenteredAndStillAllocates) {
    gPurgeCalls = 0;
    DraskSetMemoryBudget(AllocateInside, 100);
    // 200 exceeds the budget of 100, so the callback runs and adds 500 of its own. Both blocks are
    // served over budget, giving 700.
    void* block = DraskAllocate(200, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(gPurgeCalls, 1);
    ASSERT_EQ(gPurgeable.size(), 1u);
    EXPECT_NE(gPurgeable[0], nullptr);
    // The flag has to drop back to 0, or the direct DraskPurge below would be taken for a re-entry
    // and skip the callback.
    EXPECT_EQ(context_->purging, 0);
    EXPECT_EQ(context_->bytesInUse, 700u);
    // A failed purge is reported as such.
    EXPECT_FALSE(DraskPurge(10));
    EXPECT_EQ(gPurgeCalls, 2);
    DraskFree(block);
    // The direct DraskPurge ran the callback again, so the list now holds two blocks of 500.
    for (void* b : gPurgeable) DraskFree(b);
    gPurgeable.clear();
}

// Hooks that count calls and can be told to fail.
struct HookState {
    int allocations = 0;
    // Makes allocate and reallocate return null, while freeing and size queries keep working.
    bool fail = false;
} gHooks;

// Puts a 16-byte header before the block and keeps the size in its first four bytes, so a request
// for 40 takes 56 from the C heap. Failed attempts are counted too.
void* HookAllocate(std::uint32_t size, std::uint32_t zero) {
    ++gHooks.allocations;
    if (gHooks.fail) return nullptr;
    void* raw = zero ? std::calloc(1, size + 16) : std::malloc(size + 16);
    std::memcpy(raw, &size, 4);
    return static_cast<char*>(raw) + 16;
}
void HookFree(void* block) {
    // The C heap knows the block by its header's address, 16 bytes back.
    std::free(static_cast<char*>(block) - 16);
}
std::uint32_t HookSize(void* block) {
    std::uint32_t size;
    std::memcpy(&size, static_cast<char*>(block) - 16, 4);
    return size;
}
void* HookReallocate(void* block, std::uint32_t size, std::uint32_t) {
    if (gHooks.fail) return nullptr;
    void* raw = std::realloc(static_cast<char*>(block) - 16, size + 16);
    // The header moved along with the contents but still holds the old size, so it is rewritten
    // for HookSize.
    std::memcpy(raw, &size, 4);
    return static_cast<char*>(raw) + 16;
}

TEST_F(DraskMemory, HooksServeEveryBlockAndFailuresAccountNothing) {
    // The fixture has already started the layer without hooks, so that run ends first. TearDown
    // then closes the second one.
    DraskShutdown();
    TDraskMemoryHooks hooks;
    hooks.allocate = HookAllocate;
    hooks.free = HookFree;
    hooks.size = HookSize;
    hooks.reallocate = HookReallocate;
    hooks.enabled = 1;
    gHooks = HookState{};
    ASSERT_TRUE(DraskStartup(&hooks, false));
    context_ = DraskGetTaskContext();
    void* block = DraskAllocate(40, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(gHooks.allocations, 1);
    EXPECT_EQ(context_->bytesInUse, 40u);
    gHooks.fail = true;
    EXPECT_EQ(DraskAllocate(10, 0), nullptr);
    // The result is not stored in block, because the old 40 bytes stay valid and are resized again
    // below.
    EXPECT_EQ(DraskReallocate(block, 100, 0), nullptr);
    EXPECT_EQ(context_->bytesInUse, 40u);
    gHooks.fail = false;
    block = DraskReallocate(block, 100, 0);
    EXPECT_EQ(context_->bytesInUse, 100u);
    DraskFree(block);
    EXPECT_EQ(context_->bytesInUse, 0u);
}

TEST_F(DraskMemory, MoveableBlocksAreAccountedToo) {
    void* handle = DraskAllocateHandle(32, 1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(context_->bytesInUse, 32u);
    auto* bytes = static_cast<unsigned char*>(DraskLockHandle(handle));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[31], 0);
    DraskUnlockHandle(handle);
    handle = DraskReallocateHandle(handle, 64, 1);
    EXPECT_EQ(DraskHandleSize(handle), 64u);
    EXPECT_EQ(context_->bytesInUse, 64u);
    DraskFreeHandle(handle);
    EXPECT_EQ(context_->bytesInUse, 0u);
}

struct FillCase {
    std::uint32_t offset, count;
};

class DraskFill : public testing::TestWithParam<FillCase> {};

TEST_P(DraskFill, WritesExactlyTheRequestedBytes) {
    const FillCase c = GetParam();
    // The fill ends at the block's last byte, so an overrun would be caught.
    std::vector<std::uint8_t> block(c.offset + c.count + 2, 0x11);
    DraskFillMemory(block.data() + c.offset, c.count, 0xA5);
    for (std::uint32_t i = 0; i < block.size(); ++i) {
        // For offset 2 and count 4 the block has 8 bytes: 2 to 5 hold the fill, while 0, 1, 6 and
        // 7 must keep 0x11.
        const bool inside = i >= c.offset && i < c.offset + c.count;
        EXPECT_EQ(block[i], inside ? 0xA5 : 0x11) << i;
    }
    DraskZeroMemory(block.data() + c.offset, c.count);
    for (std::uint32_t i = c.offset; i < c.offset + c.count; ++i) EXPECT_EQ(block[i], 0);
    EXPECT_EQ(block[c.offset + c.count], 0x11);
}

INSTANTIATE_TEST_SUITE_P(Cases, DraskFill,
                         testing::Values(FillCase{0, 7}, FillCase{1, 7}, FillCase{0, 3},
                                         FillCase{3, 3}, FillCase{0, 0}, FillCase{2, 4},
                                         FillCase{1, 33}));

TEST(DraskCopy, OverlappingCopiesEqualMemmove) {
    std::mt19937 rng(5);
    // The furthest byte touched is below 63 + 64 = 127, so copies stay inside the 128-byte
    // vectors.
    std::uniform_int_distribution<int> position(0, 63), length(0, 64);
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<std::uint8_t> ours(128), reference(128);
        // Multiplying by the odd number 7 gives 128 different byte values, so a byte copied from
        // the wrong place shows up.
        for (std::size_t i = 0; i < ours.size(); ++i)
            ours[i] = reference[i] = std::uint8_t(i * 7);
        const int from = position(rng), to = position(rng), count = length(rng);
        DraskCopyMemory(ours.data() + to, ours.data() + from, std::uint32_t(count));
        std::memmove(reference.data() + to, reference.data() + from, std::size_t(count));
        ASSERT_EQ(ours, reference) << from << " -> " << to << " x " << count;
    }
}

}  // namespace
