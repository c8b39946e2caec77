// The exports' helpers: the pointer array's capacities and the image
// streamer that writes nothing.
#include "app/document/ptrarray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/document/nullimagestreamer.h"
#include "testutil/testutil.h"

namespace {

// Each case starts from a fresh array, so only the granularity and the wanted count vary. With
// granularity 8, a count of 8 stays 8 while 9 needs a second block and gives 16. Rounding
// 0xFFFFFFFF up would reach 2^32, which 32 bits cannot hold, so 0xFFFFFFF8 is expected.
TEST(PtrArray, CapacitiesAreWholeMultiplesOfTheGranularity) {
    struct sCase {
        std::uint32_t granularity;
        std::uint32_t count;
        std::uint32_t capacity;
    };
    const sCase cases[] = {
        {8, 0, 0},
        {8, 1, 8},
        {8, 8, 8},
        {8, 9, 16},
        {1, 5, 5},
        {0, 3, 3},
        // No wrap past the top: the largest multiple that fits.
        {8, 0xFFFFFFFFu, 0xFFFFFFF8u},
    };
    for (const sCase& c : cases) {
        TPtrArray array;
        array.granularity = c.granularity;
        EXPECT_EQ(array.RoundUpCapacity(c.count), c.capacity)
            << c.granularity << " " << c.count;
    }
}

// With the default granularity of 8, room for 3 elements becomes a capacity of 8. The storage
// comes from malloc because FreeData releases it; the pointed-to integers stay on the stack and
// are not freed.
TEST(PtrArray, ElementsAndTheirStorage) {
    TPtrArray array;
    array.capacity = array.RoundUpCapacity(3);
    array.data = static_cast<void**>(std::malloc(array.capacity * sizeof(void*)));
    ASSERT_NE(array.data, nullptr);
    int values[3] = {};
    for (std::uint32_t i = 0; i < 3; ++i) {
        *array.ElementAddress(i) = &values[i];
    }
    array.count = 3;
    EXPECT_EQ(array.data[2], &values[2]);
    EXPECT_EQ(array.ElementAddress(1), array.data + 1);
    array.FreeData();
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.count, 0u);
    EXPECT_EQ(array.capacity, 0u);
    array.FreeData();  // twice is harmless
}

// The file gets the opening bytes of a JPEG and still is not recognized. The sizes 17 and 23 are
// arbitrary marks: ReadSize answers true yet must leave both as they were.
TEST(NullImageStreamer, KnowsNothingAndWritesNothing) {
    testutil::ScratchDir dir;
    const std::string path = (dir / "texture.jpg").string();
    TNullImageStreamer streamer;
    TPixels pixels(4, 4);
    EXPECT_FALSE(streamer.Write(TRefString(path.c_str()), &pixels));
    EXPECT_FALSE(std::filesystem::exists(path));
    testutil::WriteFileBytes(path, "\xFF\xD8\xFF");
    EXPECT_FALSE(streamer.Recognize(TRefString(path.c_str())));
    EXPECT_EQ(streamer.Read(TRefString(path.c_str())), nullptr);
    int width = 17;
    int height = 23;
    EXPECT_TRUE(streamer.ReadSize(TRefString(path.c_str()), width, height));
    EXPECT_EQ(width, 17);
    EXPECT_EQ(height, 23);
    EXPECT_TRUE(streamer.FormatName().IsEmpty());
}

}  // namespace
