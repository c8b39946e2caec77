// Grids and images: active areas, logical origins, savers, navigators,
// fills, copies and resizing.
#include "platform/talmo/spoolgrid.h"

#include <gtest/gtest.h>

#include "platform/talmo/image.h"
#include "platform/talmo/talmoerror.h"

namespace {

// Checks grids and images against hand-computed rectangles, pixel indices and byte counts.
// Rectangles are given as top, left, bottom, right with the last two exclusive, while origins are
// x, y; mixing them up is the easiest mistake here. Each test creates its spool system before its
// grids, so the system outlives the blocks that update its resident count when destroyed. Pixels
// are read while a hold or a navigator is open.
TEST(SpoolGridTest, ActiveAreasAreClippedToTheGrid) {
    CSpoolSys sys;
    CSpoolGrid grid(CSgCreation(&sys, 8, 5, 1), CSgParms());
    ASSERT_TRUE(grid.IsValid());
    EXPECT_EQ(grid.ActiveArea(), grid.TotalArea());
    // The grid is 8 wide and 5 high: top -3 is raised to 0 and right 20 drops to 8, while left 2
    // and bottom 4 already fit.
    grid.SetActiveArea(CiRect(-3, 2, 4, 20));
    EXPECT_EQ(grid.ActiveArea(), CiRect(0, 2, 4, 8));
    grid.SetActiveArea(CiRect(10, 10, 12, 12));
    EXPECT_TRUE(grid.ActiveArea().IsEmpty());
    grid.SetLogicalOrigin(C2iVector(-5, 7));
    grid.ResetActiveArea();
    // Origin x -5 moves the columns 0..8 to -5..3, and y 7 moves the rows 0..5 to 7..12.
    EXPECT_EQ(grid.LogicalActiveArea(), CiRect(7, -5, 12, 3));
}

TEST(SpoolGridTest, BadSizesGiveGridsThatAreNotValid) {
    CSpoolSys sys;
    EXPECT_FALSE(CSpoolGrid(CSgCreation(&sys, -1, 5, 1), CSgParms()).IsValid());
    EXPECT_FALSE(CSpoolGrid(CSgCreation(&sys, 5, 5, 3), CSgParms()).IsValid());
    // These pixels would need 2^42 bytes, far beyond the largest block.
    EXPECT_FALSE(
        CSpoolGrid(CSgCreation(&sys, 1 << 20, 1 << 20, 4), CSgParms()).IsValid());
    // The size is fine here; the block refuses because it has no spool system.
    EXPECT_FALSE(CSpoolGrid(CSgCreation(nullptr, 5, 5, 1), CSgParms()).IsValid());
}

TEST(SpoolGridTest, SaversPutOriginAndAreaBack) {
    CSpoolSys sys;
    CImage image(CImCreation(&sys, 10, 10), CImParms());
    image.SetActiveArea(CiRect(1, 1, 9, 9));
    image.SetLogicalOrigin(C2iVector(3, 4));
    {
        CSgStSaver keep(image);
        image.SetLogicalOrigin(C2iVector(0, 0));
        image.ResetActiveArea();
        // Savers unwind in reverse order: narrow first restores the full area it found, then keep
        // restores (1, 1, 9, 9) and the origin. Declared the other way round, they would leave the
        // full area active.
        CSgAcSaver narrow(image, CiRect(5, 5, 20, 20));
        EXPECT_EQ(image.ActiveArea(), CiRect(5, 5, 10, 10));
    }
    EXPECT_EQ(image.ActiveArea(), CiRect(1, 1, 9, 9));
    EXPECT_EQ(image.LogicalOrigin(), C2iVector(3, 4));
}

TEST(SpoolGridTest, NavigatorsWalkTheActiveArea) {
    CSpoolSys sys;
    CImage image(CImCreation(&sys, 6, 4), CImParms());
    // Rows 1 and 2, columns 2 to 4: three pixels wide and two high.
    image.SetActiveArea(CiRect(1, 2, 3, 5));
    {
        CImNavigator nav(image, 1);
        ASSERT_TRUE(nav.IsValid());
        ASSERT_TRUE(nav.IsHeld());
        EXPECT_EQ(nav.Width(), 3);
        EXPECT_EQ(nav.Height(), 2);
        EXPECT_EQ(nav.LastColumn(), 2);
        EXPECT_EQ(nav.LastRow(), 1);
        // The stride is that of the whole grid, 6 pixels of 4 bytes, not of the 3 active columns.
        EXPECT_EQ(nav.RowBytes(), 24);
        // The fast navigator copies the base address and takes no hold of its own, so it must not
        // be used after nav is gone.
        CImFastNavigator fast(nav);
        fast.At(nav.LastColumn(), nav.LastRow()) = 0xABCDEF01u;
    }
    // Leaving the block destroyed nav, which released its hold and, being opened for writing,
    // marked the image changed.
    EXPECT_FALSE(image.IsHeld());
    EXPECT_TRUE(image.WasChanged());
    ASSERT_EQ(image.Hold(), 1);
    // Navigator pixel (2, 1) plus the area's left 2 and top 1 is grid column 4, row 2.
    EXPECT_EQ(image.Pixels()[2 * 6 + 4], 0xABCDEF01u);
    image.Release(0, 0);

    CSgNavigatorT<unsigned char> wrongSize(image, 0);
    EXPECT_FALSE(wrongSize.IsValid());
    // Holds are refused even though the contents are still resident. Validity depends on the grid
    // and pixel size alone, so callers must test IsHeld as well.
    sys.SetHoldsFail(true);
    CImNavigator unheld(image, 0);
    EXPECT_TRUE(unheld.IsValid());
    EXPECT_FALSE(unheld.IsHeld());
}

TEST(SpoolGridTest, FillByteGridFillsOnlyTheActiveArea) {
    CSpoolSys sys;
    CSpoolGrid mask(CSgCreation(&sys, 5, 3, 1), CSgParms());
    mask.SetActiveArea(CiRect(1, 1, 2, 4));
    EXPECT_EQ(FillByteGrid(mask, 200), 1);
    // An empty area counts as success and leaves the earlier fill alone.
    mask.SetActiveArea(CiRect(0, 0, 0, 0));
    EXPECT_EQ(FillByteGrid(mask, 9), 1);
    mask.ResetActiveArea();
    CSgNavigatorT<unsigned char> nav(mask, 0);
    ASSERT_TRUE(nav.IsHeld());
    for (long y = 0; y < 3; ++y) {
        for (long x = 0; x < 5; ++x) {
            // Pixels outside the filled area are 0 because fresh contents start zero-filled.
            EXPECT_EQ(nav.Row(y)[x], (y == 1 && x >= 1 && x < 4) ? 200 : 0)
                << x << "," << y;
        }
    }
    CImage image(CImCreation(&sys, 2, 2), CImParms());
    // The area is not empty, so the 4-byte pixels make the byte navigator invalid and the fill
    // answers 0.
    EXPECT_EQ(FillByteGrid(image, 1), 0);
}

TEST(ImageTest, FillsSetColourAlphaOrBoth) {
    CSpoolSys sys;
    CImage image(CImCreation(&sys, 3, 1), CImParms());
    ASSERT_EQ(image.SetIVs(0x11223344u), 0);
    image.SetActiveArea(CiRect(0, 1, 1, 3));
    // The colour fill replaces the low three bytes and keeps the top byte, 0x11, which the alpha
    // fill then sets to 0xFF in the last column alone.
    ASSERT_EQ(image.SetIVsRGB(0x00AABBCCu), 0);
    image.SetActiveArea(CiRect(0, 2, 1, 3));
    ASSERT_EQ(image.SetIVsA(255), 0);
    ASSERT_EQ(image.Hold(), 1);
    EXPECT_EQ(image.Pixels()[0], 0x11223344u);
    EXPECT_EQ(image.Pixels()[1], 0x11AABBCCu);
    EXPECT_EQ(image.Pixels()[2], 0xFFAABBCCu);
    image.Release(0, 0);
}

TEST(ImageTest, CopiesPairPixelsAtTheSameLogicalPoint) {
    CSpoolSys sys;
    CImage big(CImCreation(&sys, 6, 6), CImParms());
    CImage small(CImCreation(&sys, 2, 2), CImParms());
    ASSERT_EQ(small.SetIVs(0xFF0000FFu), 0);
    small.SetLogicalOrigin(C2iVector(4, 1));  // over columns 4..5, rows 1..2
    ASSERT_EQ(big.CopyIVs(small), 0);
    CImage back(CImCreation(&sys, 3, 3), CImParms());
    back.SetLogicalOrigin(C2iVector(3, 0));
    // CopyIVs reads from its argument, whereas Blit writes into it.
    ASSERT_EQ(big.Blit(back), 0);
    ASSERT_EQ(big.Hold(), 1);
    ASSERT_EQ(back.Hold(), 1);
    for (long y = 0; y < 6; ++y) {
        for (long x = 0; x < 6; ++x) {
            const bool in = x >= 4 && y >= 1 && y <= 2;
            EXPECT_EQ(big.Pixels()[y * 6 + x], in ? 0xFF0000FFu : 0u) << x << "," << y;
        }
    }
    // Pixel (1, 1) of back lies at logical (4, 1), the first pixel small covered; its left
    // neighbour lies at (3, 1), just outside.
    EXPECT_EQ(back.Pixels()[1 * 3 + 1], 0xFF0000FFu);
    EXPECT_EQ(back.Pixels()[1 * 3 + 0], 0u);
    big.Release(0, 0);
    back.Release(0, 0);
}

TEST(ImageTest, ResizeGivesFreshPixelsAndKeepsTheOrigin) {
    CSpoolSys sys;
    CImage image(CImCreation(&sys, 2, 2), CImParms());
    // Held across the resize, so the resident pixels are really replaced and the hold has to
    // survive.
    ASSERT_EQ(image.Hold(), 1);
    image.Pixels()[0] = 7;
    image.SetLogicalOrigin(C2iVector(5, 5));
    image.SetActiveArea(CiRect(0, 0, 1, 1));
    ASSERT_EQ(image.Resize(5, 3), 0);
    EXPECT_EQ(image.Width(), 5);
    EXPECT_EQ(image.RowBytes(), 20u);
    EXPECT_EQ(image.ActiveArea(), CiRect(0, 0, 3, 5));
    EXPECT_EQ(image.LogicalOrigin(), C2iVector(5, 5));
    EXPECT_TRUE(image.IsHeld());
    // The address is fetched again, since the one from before the resize is gone.
    EXPECT_EQ(image.Pixels()[0], 0u);
    // Three rows of 20 bytes; the old 16 bytes are no longer counted.
    EXPECT_EQ(sys.ResidentBytes(), 60u);
    EXPECT_EQ(image.Resize(-1, 3), kTalmoBadParameter);
    image.Release(0, 0);
}

TEST(ImageTest, ResamplingToTheSameSizeKeepsThePixels) {
    CSpoolSys sys;
    CImage source(CImCreation(&sys, 5, 4), CImParms());
    CImage copy(CImCreation(&sys, 5, 4), CImParms());
    ASSERT_EQ(source.Hold(), 1);
    for (long i = 0; i < 20; ++i) {
        // The multiplication wraps in 32 bits but still gives 20 different values, so a shifted or
        // swapped pixel would show.
        source.Pixels()[i] = 0x01020304u * std::uint32_t(i * 13 + 1);
    }
    for (long filter : {0L, 1L}) {
        ASSERT_EQ(copy.Resample(source, filter), 0);
        ASSERT_EQ(copy.Hold(), 1);
        for (long i = 0; i < 20; ++i) {
            EXPECT_EQ(copy.Pixels()[i], source.Pixels()[i]) << "filter " << filter;
        }
        copy.Release(0, 0);
    }
    source.Release(0, 0);
}

TEST(ImageTest, ResamplingAnActiveAreaFillsTheTargetArea) {
    CSpoolSys sys;
    CImage source(CImCreation(&sys, 4, 4), CImParms());
    ASSERT_EQ(source.SetIVs(0xFF000000u), 0);
    // Columns 2 and 3 of rows 0 and 1 become white, with black pixels directly to the left and
    // below.
    source.SetActiveArea(CiRect(0, 2, 2, 4));
    ASSERT_EQ(source.SetIVs(0xFFFFFFFFu), 0);
    CImage target(CImCreation(&sys, 6, 6), CImParms());
    target.SetActiveArea(CiRect(1, 1, 5, 5));
    ASSERT_EQ(target.Resample(source, 1), 0);
    ASSERT_EQ(target.Hold(), 1);
    EXPECT_EQ(target.Pixels()[0], 0u);  // outside the active area
    // This corner and the opposite one are scaled from source pixels bordering on black; pure
    // white shows that nothing outside the source's active area was mixed in.
    EXPECT_EQ(target.Pixels()[1 * 6 + 1], 0xFFFFFFFFu);
    EXPECT_EQ(target.Pixels()[4 * 6 + 4], 0xFFFFFFFFu);
    target.Release(0, 0);
}

}  // namespace
