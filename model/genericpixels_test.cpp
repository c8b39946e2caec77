// Pixel buffers over framework images and pyramids of purgeable levels.
#include "model/genericpixels.h"

#include <gtest/gtest.h>

#include "model/exceptions.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/image.h"

namespace {

TEST(GenericPixelsTest, ResizeGivesStorageOnlyForNonZeroSizes) {
    TGenericPixels pixels;
    EXPECT_EQ(pixels.GetWidth(), 0);
    // Starting from true shows that GetImage really writes the flag, even when it returns null.
    bool owned = true;
    EXPECT_EQ(pixels.GetImage(owned), nullptr);
    EXPECT_FALSE(owned);

    // One zero side is enough to leave the buffer empty, and the other side is not kept: the
    // height reads 0, not 50.
    pixels.Resize(0, 50);
    EXPECT_EQ(pixels.GetImage(owned), nullptr);
    EXPECT_EQ(pixels.GetHeight(), 0);

    pixels.Resize(100, 50);
    ASSERT_NE(pixels.GetImage(owned), nullptr);
    EXPECT_EQ(pixels.GetImage(owned)->Width(), 100);
    EXPECT_EQ(pixels.GetImage(owned)->Height(), 50);
    EXPECT_EQ(pixels.GetBounds().GetMax(), TVector2D(100, 50));

    // Resizing again replaces the old image.
    pixels.Resize(4, 2);
    EXPECT_EQ(pixels.GetImage(owned)->Width(), 4);
}

TEST(GenericPixelsTest, PixelsAreAddressableWhileLocked) {
    TGenericPixels pixels;
    pixels.Resize(2, 2);
    EXPECT_EQ(pixels.GetBaseAddress(), nullptr);
    pixels.Lock();
    auto* words = static_cast<std::uint32_t*>(pixels.GetBaseAddress());
    ASSERT_NE(words, nullptr);
    // Word 3 is row 1, column 1 of the 2 x 2 image (1 * 2 + 1), the last pixel.
    words[3] = 0xFF102030u;
    pixels.Unlock(true);
    EXPECT_EQ(pixels.GetBaseAddress(), nullptr);
    pixels.Lock();
    // The value has to outlast the time without a hold, which is why the first Unlock reported the
    // pixels as changed.
    EXPECT_EQ(static_cast<std::uint32_t*>(pixels.GetBaseAddress())[3], 0xFF102030u);
    pixels.Unlock(false);
}

TEST(GenericPixelsTest, FailedHoldsAndImpossibleSizesThrowMemoryException) {
    // The application object is declared before the buffer and so destroyed after it; the buffer's
    // image lives in its spool system.
    CAppl appl;
    TGenericPixels pixels;
    pixels.Resize(8, 8);
    appl.SpoolSys()->SetHoldsFail(true);
    EXPECT_THROW(pixels.Lock(), TMemoryException);
    // A Lock that throws has taken no hold, so no Unlock follows. Holds work again from here,
    // which leaves the size as the sole cause of the next exception.
    appl.SpoolSys()->SetHoldsFail(false);
    EXPECT_THROW(pixels.Resize(60000, 60000), TMemoryException);
    // The 8 x 8 image was dropped before the large one was tried, so the width is 0 rather than 8.
    EXPECT_EQ(pixels.GetWidth(), 0);
    bool owned = false;
    EXPECT_EQ(pixels.GetImage(owned), nullptr);
}

TEST(GenericPixelsTest, AttachTakesTheImageAndItsSize) {
    // The spool system must outlive the buffer, whose destructor purges an image made in it; the
    // order of declaration sees to that.
    CSpoolSys sys;
    TGenericPixels pixels;
    pixels.Attach(new CImage(CImCreation(&sys, 7, 3), CImParms()), true);
    EXPECT_EQ(pixels.GetWidth(), 7);
    EXPECT_EQ(pixels.GetHeight(), 3);
    // The buffer owns the 7 x 3 image by now, and this call purges and deletes it.
    pixels.Attach(new CImage(CImCreation(&sys, 5, 5), CImParms()), true);
    EXPECT_EQ(pixels.GetWidth(), 5);
}

struct sPyramidCase {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t levels;
    std::uint32_t lastWidth;
    std::uint32_t lastHeight;
};

// GoogleTest finds this by argument lookup and prints a failing case as, say, 640x480 instead of
// raw bytes.
void PrintTo(const sPyramidCase& c, std::ostream* out) {
    *out << c.width << "x" << c.height;
}

class PyramidLevelsTest : public ::testing::TestWithParam<sPyramidCase> {};

TEST_P(PyramidLevelsTest, CountFollowsTheRoundedLogarithmAndSizesHalveRoundingUp) {
    const sPyramidCase& c = GetParam();
    TGenericPyramid pyramid(c.width, c.height, 4);
    // This check is fatal because the size getters below index the tables without a bounds check.
    ASSERT_EQ(pyramid.GetLevelCount(), c.levels);
    EXPECT_EQ(pyramid.GetLevelWidth(0), c.width);
    EXPECT_EQ(pyramid.GetLevelHeight(0), c.height);
    for (std::uint32_t i = 1; i < c.levels; ++i) {
        EXPECT_EQ(pyramid.GetLevelWidth(i), (pyramid.GetLevelWidth(i - 1) + 1) / 2);
        EXPECT_EQ(pyramid.GetLevelHeight(i), (pyramid.GetLevelHeight(i - 1) + 1) / 2);
    }
    EXPECT_EQ(pyramid.GetLevelWidth(c.levels - 1), c.lastWidth);
    EXPECT_EQ(pyramid.GetLevelHeight(c.levels - 1), c.lastHeight);
}

// The last level need not be 1 x 1: width 5 rounds to 2, so there are three levels, 5, 3 and 2.
// Width 3 rounds up to 2 and gives 3, 2 and 1. A 0 x 0 pyramid still has its one level.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PyramidLevelsTest,
    ::testing::Values(sPyramidCase{640, 480, 10, 2, 1}, sPyramidCase{3, 2, 3, 1, 1},
                      sPyramidCase{1, 1, 1, 1, 1}, sPyramidCase{1, 1000, 11, 1, 1},
                      sPyramidCase{5, 1, 3, 2, 1}, sPyramidCase{0, 0, 1, 0, 0}));

TEST(GenericPyramidTest, LevelsAreHeldBlocksOfTheirPixelBytes) {
    // The levels are 3 x 2, 2 x 1 and 1 x 1, so 2 is the last valid index.
    TGenericPyramid pyramid(3, 2, 4);
    EXPECT_EQ(pyramid.GetLevel(0), nullptr);
    ASSERT_EQ(pyramid.HoldLevel(1), 1);
    auto* bytes = static_cast<unsigned char*>(pyramid.GetLevel(1));
    ASSERT_NE(bytes, nullptr);
    bytes[2 * 1 * 4 - 1] = 9;  // the last byte of the 2 x 1 level
    pyramid.ReleaseLevel(1, true);
    EXPECT_EQ(pyramid.GetLevel(1), nullptr);
    EXPECT_EQ(pyramid.HoldLevel(3), 0);  // no such level
    // Releasing a level that does not exist must simply do nothing.
    pyramid.ReleaseLevel(3, false);
}

TEST(GenericPyramidTest, OversizedLevelsAreLeftNull) {
    // Level 0 would need 6,400,000,000 bytes. The constructor does not throw for it; the level
    // just stays without a block.
    TGenericPyramid pyramid(40000, 40000, 4);
    EXPECT_FALSE(pyramid.HasLevel(0));
    EXPECT_EQ(pyramid.HoldLevel(0), 0);
    EXPECT_FALSE(pyramid.HasLevel(1));  // 20000 x 20000 x 4 bytes still do not fit
    // 10000 x 10000 x 4 is 400,000,000 bytes, which is within the block limit.
    EXPECT_TRUE(pyramid.HasLevel(2));
}

}  // namespace
