// Pools, records, blocks and tables, including their out-of-memory paths.
#include "platform/talmo/mempool.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/talmo/talmoerror.h"

namespace {

// Restores the pools' limits whatever a test does.
class MemPoolTest : public ::testing::Test {
  protected:
    // The pools are shared by the whole process, so a limit left behind would make later tests
    // fail.
    void TearDown() override {
        CMemPool::Data()->ClearLimit();
        CMemPool::Objects()->ClearLimit();
    }
};

struct sCounted : CBaseRecord {
    char payload[64];
};

TEST_F(MemPoolTest, AllocationsAreCountedUntilDisposed) {
    CMemPool* pool = CMemPool::Data();
    // Other code may already hold blocks of the shared pool, so the counts are compared with this
    // starting value.
    const std::size_t before = pool->BytesInUse();
    void* a = pool->Allocate(100);
    void* b = pool->Allocate(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The block of size 0 adds nothing, and headers are not counted.
    EXPECT_EQ(pool->BytesInUse(), before + 100);
    CMemPool::SetMemory_(a, 100, 0xAB);
    EXPECT_EQ(static_cast<unsigned char*>(a)[99], 0xAB);
    CMemPool::Dispose(a);
    CMemPool::Dispose(b);
    CMemPool::Dispose(nullptr);
    CMemPool::SetMemory_(nullptr, 10, 0);
    EXPECT_EQ(pool->BytesInUse(), before);
}

TEST_F(MemPoolTest, AllocationBeyondTheLimitAnswersNullAndSetsErr) {
    CMemPool* pool = CMemPool::Data();
    // The limit is set relative to present use, leaving room for exactly 50 bytes: 51 is refused
    // and 50 fits.
    pool->SetLimit(pool->BytesInUse() + 50);
    err_ = 0;
    EXPECT_EQ(pool->Allocate(51), nullptr);
    EXPECT_EQ(err_, kTalmoMemory);
    void* fits = pool->Allocate(50);
    EXPECT_NE(fits, nullptr);
    CMemPool::Dispose(fits);
    EXPECT_EQ(pool->Allocate(~std::size_t{0}), nullptr);
}

TEST_F(MemPoolTest, RecordNewAnswersNullWhenObjectsRunOut) {
    // With the limit equal to the bytes in use, any request above 0 bytes fails.
    CMemPool::Objects()->SetLimit(CMemPool::Objects()->BytesInUse());
    sCounted* record = new sCounted;
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(err_, kTalmoMemory);
    CMemPool::Objects()->ClearLimit();
    record = new sCounted;
    ASSERT_NE(record, nullptr);
    delete record;
}

TEST_F(MemPoolTest, MemBlockResizeKeepsContentsAndZeroFillsTheRest) {
    CMemBlock block(4);
    ASSERT_TRUE(block.IsValid());
    std::memcpy(block.Ptr(), "abcd", 4);
    ASSERT_EQ(block.Resize(8), kTalmoNoErr);
    EXPECT_EQ(std::memcmp(block.Ptr(), "abcd\0\0\0\0", 8), 0);
    ASSERT_EQ(block.Resize(2), kTalmoNoErr);
    EXPECT_EQ(block.Size(), 2u);
    EXPECT_EQ(std::memcmp(block.Ptr(), "ab", 2), 0);

    // Resize needs room for the new block while the old one is still held, so it fails here and
    // must leave the two bytes as they were.
    CMemPool::Data()->SetLimit(CMemPool::Data()->BytesInUse());
    EXPECT_EQ(block.Resize(100), kTalmoMemory);
    EXPECT_EQ(block.Size(), 2u);
    EXPECT_EQ(std::memcmp(block.Ptr(), "ab", 2), 0);
    // The constructor still completes when its allocation fails; the failure shows only in the
    // status.
    CMemBlock starved(10);
    EXPECT_FALSE(starved.IsValid());
}

TEST_F(MemPoolTest, DynTableAppendsRemovesAndFailsWithoutChange) {
    CDynTable table(sizeof(int));
    // Twenty entries make the table grow from 8 to 16 to 32, so the contents must survive two
    // moves.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(table.Append(&i), 1);
    }
    table.Remove(0);
    // Index 100 is beyond the table and must change nothing, which leaves the values 1 to 19.
    table.Remove(100);
    ASSERT_EQ(table.Count(), 19u);
    EXPECT_EQ(*static_cast<const int*>(table.Entry(0)), 1);
    EXPECT_EQ(*static_cast<const int*>(table.Entry(18)), 19);

    // 19 entries sit in a capacity of 32; fill it, then the next growth fails.
    for (int i = 0; i < 13; ++i) {
        ASSERT_EQ(table.Append(&i), 1);
    }
    // The table is full at 32 entries, so the next append has to ask for 64 and is refused.
    CMemPool::Data()->SetLimit(CMemPool::Data()->BytesInUse());
    const int extra = 99;
    EXPECT_EQ(table.Append(&extra), 0);
    EXPECT_EQ(table.Count(), 32u);
    // The second loop put its values 0 to 12 at indexes 19 to 31.
    EXPECT_EQ(*static_cast<const int*>(table.Entry(31)), 12);
}

}  // namespace
