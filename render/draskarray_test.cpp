// The growable array and the geometry buffers built on it.
#include "render/draskarray.h"

#include <gtest/gtest.h>

#include "render/drasktask.h"
#include "render/geometrybuffers.h"

namespace {

// Checks how the array sizes, owns and refuses memory, then how the geometry buffers behave on top
// of it. Each test runs between engine startup and shutdown, and the teardown expects the task's
// byte counter back at zero. A test that takes engine memory therefore has to give it back before
// it ends, usually through Free.
class DraskArrayTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(DraskStartup(nullptr, false)); }
    // The test body's locals are destroyed by now, so what their destructors free is already off
    // the counter. The counter is read before shutdown, while the engine is still up.
    void TearDown() override {
        EXPECT_EQ(DraskGetTaskContext()->bytesInUse, 0u) << "memory left held";
        DraskShutdown();
    }
};

TEST_F(DraskArrayTest, GrowsToMultiplesOfTheGranularity) {
    TDraskArray<std::uint32_t> a;
    ASSERT_TRUE(a.Init(0, 0, 32, true));
    EXPECT_EQ(a.data, nullptr);
    // (33 + 31) / 32 * 32 = 64, so element 32 lies in new memory.
    ASSERT_TRUE(a.SetCount(33));
    EXPECT_EQ(a.capacity, 64u);
    EXPECT_EQ(a[32], 0u);  // zero-filled
    ASSERT_TRUE(a.SetCount(10));
    EXPECT_EQ(a.capacity, 64u);
    // SetCapacity ignores the granularity: exactly 5 elements of 4 bytes remain, the 20 bytes
    // expected below, and the count drops from 10.
    ASSERT_TRUE(a.SetCapacity(5));
    EXPECT_EQ(a.count, 5u);
    EXPECT_EQ(DraskGetTaskContext()->bytesInUse, 20u);
    ASSERT_TRUE(a.SetCapacity(0));
    EXPECT_EQ(a.data, nullptr);
    // The block is already gone, but the owning bit is still set, so Free clears the header.
    a.Free();
    EXPECT_EQ(a.flags, 0u);
}

TEST_F(DraskArrayTest, GranularityZeroDoubles) {
    TDraskArray<std::uint8_t> a;
    ASSERT_TRUE(a.Init(0, 0, 0, false));
    ASSERT_TRUE(a.SetCount(5));
    EXPECT_EQ(a.capacity, 5u);  // from nothing: the count itself
    ASSERT_TRUE(a.SetCount(11));
    // Doubling starts at the old capacity: 5, 10, 20.
    EXPECT_EQ(a.capacity, 20u);
    a.Free();
}

TEST_F(DraskArrayTest, InitRefusesCountAboveCapacity) {
    TDraskArray<std::uint32_t> a;
    EXPECT_FALSE(a.Init(4, 2, 8, false));
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.data, nullptr);
    // Init drops the old header without freeing, which is fine here because the refused call took
    // no block.
    ASSERT_TRUE(a.Init(2, 4, 8, false));
    EXPECT_EQ(a.capacity, 4u);
    a.Free();
}

TEST_F(DraskArrayTest, ForeignBlocksNeverGrowNorAreFreed) {
    std::uint32_t storage[4] = {1, 2, 3, 4};
    TDraskArray<std::uint32_t> a;
    a.InitForeign(storage, 2, 4);
    EXPECT_TRUE(a.SetCount(4));
    EXPECT_FALSE(a.SetCount(5));
    EXPECT_EQ(a.count, 4u);
    EXPECT_FALSE(a.SetCapacity(8));
    // Lowering a foreign capacity only edits the header, and the count follows it from 4 to 3.
    EXPECT_TRUE(a.SetCapacity(3));
    EXPECT_EQ(a.count, 3u);
    a.Free();
    EXPECT_EQ(storage[3], 4u);
    EXPECT_EQ(a.data, nullptr);
}

TEST_F(DraskArrayTest, ArrayWithoutOwnershipIsLeftAlone) {
    TDraskArray<std::uint32_t> a;
    // The flags are 0, so Free returns before touching the header.
    a.count = 3;
    a.Free();
    EXPECT_EQ(a.count, 3u);
}

TEST_F(DraskArrayTest, HugeCountsFailWithoutChangingTheArray) {
    TDraskArray<TFloatVector3D> a;
    ASSERT_TRUE(a.Init(0, 0, 32, false));
    ASSERT_TRUE(a.SetCount(3));
    TFloatVector3D* before = a.data;
    // Rounding 0xFFFFFFF0 up to a multiple of 32 gives 2^32, which is refused before any
    // reallocation.
    EXPECT_FALSE(a.SetCount(0xFFFFFFF0u));
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(a.data, before);
    a.Free();
}

TEST_F(DraskArrayTest, GeometryReserveOfNothingMakesEmptyHeaders) {
    TDraskGeometryBuffers g;
    ASSERT_TRUE(g.Reserve(0, 0, 0));
    for (const auto* a :
         {&g.cameraPositions->count, &g.screenPositions->count, &g.vertexColors->count,
          &g.scaledTexCoords->count, &g.sphereCoords->count, &g.vertexMarks->count})
        EXPECT_EQ(*a, 0u);
    EXPECT_EQ(g.cameraPositions->data, nullptr);
    EXPECT_EQ(g.vertexMarks->data, nullptr);
    EXPECT_EQ(g.cameraPositions->granularity(), 32u);
}

TEST_F(DraskArrayTest, GeometryReserveGrowsByThirtyTwo) {
    TDraskGeometryBuffers g;
    ASSERT_TRUE(g.Reserve(33, 1, 0));
    EXPECT_EQ(g.cameraPositions->capacity, 64u);
    EXPECT_EQ(g.cameraPositions->count, 33u);
    EXPECT_EQ(g.vertexMarks->count, 33u);
    EXPECT_EQ(g.sphereCoords->count, 1u);
    EXPECT_EQ(g.sphereCoords->capacity, 32u);
    EXPECT_EQ(g.scaledTexCoords->count, 0u);
    ASSERT_TRUE(g.Reserve(2, 40, 0));
    // The marks follow the larger of the first two counts: 33 before, 40 now.
    EXPECT_EQ(g.vertexMarks->count, 40u);
    ASSERT_TRUE(g.Compact());
    EXPECT_EQ(g.cameraPositions->capacity, 2u);
    EXPECT_EQ(g.scaledTexCoords->data, nullptr);
}

TEST_F(DraskArrayTest, SnapshotSharesArraysUntilTheSourceIsReset) {
    TDraskGeometryBuffers* source = TDraskGeometryBuffers().Create();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->Reserve(5, 5, 5));
    source->rasterMode = 3;
    source->texScaleU = 0.5f;
    TDraskGeometryBuffers copy;
    copy.CopyFrom(*source);
    EXPECT_EQ(copy.cameraPositions, source->cameraPositions);
    EXPECT_EQ(copy.rasterMode, 3);
    source->Reset();
    EXPECT_EQ(source->cameraPositions, nullptr);
    EXPECT_EQ(source->rasterMode, 3);  // Reset keeps the other fields
    delete source;                     // frees nothing it no longer refers to
    // The arrays outlive their source, so the copy has to free them.
    EXPECT_NE(DraskGetTaskContext()->bytesInUse, 0u);
    copy.FreeArrays();
    EXPECT_EQ(copy.vertexMarks, nullptr);
}

}  // namespace
