// Tests of the image adapter.
#include "rastrel/imageq.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "rastrel/testformats_test.h"

namespace {

using rstest::NewTiles;
using rstest::SetTilePixel;
using rstest::TilePixel;

// Checks the image adapter CImageQ over flat and tiled images: copying, resampling, thumbnails,
// access by rows or bands, and handing the image over. Several tests write known values by one
// route, such as tile pixels, open rows or the work band, and read them back by another. Open rows
// are closed again before other work on the image, and bands are stored before they end. The
// helper here reads one flat pixel between Hold and Release, at index y * width + x, so it relies
// on rows without padding.
std::uint32_t At(CImage& image, long x, long y) {
    image.Hold();
    const std::uint32_t v = image.Pixels()[y * image.Width() + x];
    image.Release(0, 0);
    return v;
}

TEST(ImageQ, ATiledImageIsCopiedWholeAcrossTheBandBorders) {
    // Rows across the bands' borders (99/100, 199/200) and the last one.
    CTiImage* tiles = NewTiles(7, 250, 64);
    ASSERT_NE(tiles, nullptr);
    for (long y = 0; y < 250; ++y) SetTilePixel(*tiles, 3, y, std::uint32_t(y));
    // A small active area is set first, so a copy limited to it would miss rows such as 99 and
    // 249. The rectangle's order is top, left, bottom, right, as the full area expected below
    // shows.
    tiles->SetActiveArea(CiRect{5, 1, 9, 4});
    CImageQ source(tiles, kImageIs_CTiImage);
    CImageQ target(nullptr, kImageIs_CImage);
    ASSERT_EQ(source.CopyTo(target), 0);
    EXPECT_EQ(tiles->ActiveArea(), (CiRect{0, 0, 250, 7}));
    auto* flat = static_cast<CImage*>(target.MainImage());
    for (long y : {0L, 99L, 100L, 149L, 199L, 200L, 249L}) {
        EXPECT_EQ(At(*flat, 3, y), std::uint32_t(y)) << y;
        // Column 2 was never set, so a zero here shows that the columns did not shift.
        EXPECT_EQ(At(*flat, 2, y), 0u) << y;
    }
}

TEST(ImageQ, BothTiledKindsAreTheTiledImageLibrarysImages) {
    CImageQ multi(nullptr, kImageIs_CMrImage);
    ASSERT_EQ(multi.Allocate(300, 200, 64), 0);
    auto* levels = static_cast<CMrImage*>(multi.MainImage());
    EXPECT_EQ(multi.TiledImage(), levels);
    EXPECT_EQ(levels->TileSide(), 64);
    EXPECT_EQ(levels->TilesAcross(), 5);
    // Ten levels fit sides halved with rounding up: 300, 150, 75, 38, 19, 10, 5, 3, 2, 1.
    EXPECT_EQ(levels->Levels(), 10);  // 300 x 200 down to 1 x 1
    // Rows stored through the adapter reach the coarser levels.
    ASSERT_EQ(multi.MakeBand(300, 200, false), 0);
    CImage* band = multi.WorkImage();
    ASSERT_NE(band->Hold(), 0);
    for (long i = 0; i < 300 * 200; ++i) band->Pixels()[i] = 0xFF408020u;
    band->Release(1, 0);
    // The rectangle gives rows before columns, while MakeBand takes the width first.
    ASSERT_EQ(multi.StoreBand(CiRect{0, 0, 200, 300}), 0);
    multi.EndBand();
    CTiImage* half = levels->Level(1);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->Width(), 150);
    EXPECT_EQ(TilePixel(*half, 149, 99), 0xFF408020u);

    CImageQ tiled(nullptr, kImageIs_CTiImage);
    ASSERT_EQ(tiled.Allocate(10, 10, 0), 0);
    EXPECT_EQ(tiled.TiledImage(), static_cast<CTiImage*>(tiled.MainImage()));
    // A tile side of 0 passed to Allocate selects 128.
    EXPECT_EQ(tiled.TiledImage()->TileSide(), 128);
    CImageQ flat(nullptr, kImageIs_CImage);
    ASSERT_EQ(flat.Allocate(10, 10, 0), 0);
    EXPECT_EQ(flat.TiledImage(), nullptr);
}

TEST(ImageQ, CopyIntoAnImageOfAnotherSizeCopiesNothing) {
    CImageQ a(nullptr, kImageIs_CImage), b(nullptr, kImageIs_CImage);
    ASSERT_EQ(a.Allocate(4, 3, 0), 0);
    ASSERT_EQ(b.Allocate(3, 4, 0), 0);
    // Both images have 12 pixels, so comparing pixel counts alone would not tell them apart.
    EXPECT_EQ(a.CopyInto(b), 1);
    // Allocating again at another size is refused, at the same size accepted.
    EXPECT_EQ(a.Allocate(5, 5, 0), 1);
    EXPECT_EQ(a.Allocate(4, 3, 0), 0);
}

TEST(ImageQ, ResampleToTheCurrentSizeKeepsTheImage) {
    CImageQ a(nullptr, kImageIs_CImage);
    ASSERT_EQ(a.Allocate(8, 6, 0), 0);
    void* before = a.MainImage();
    EXPECT_EQ(a.Resample(8, 6), 0);
    EXPECT_EQ(a.MainImage(), before);
    EXPECT_EQ(a.Resample(4, 3), 0);
    long w = 0, h = 0;
    a.Size(w, h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
}

TEST(ImageQ, AThumbnailOfAThinImageIsOnePixelWide) {
    CImageQ source(nullptr, kImageIs_CImage);
    ASSERT_EQ(source.Allocate(3, 400, 0), 0);
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    ASSERT_EQ(source.OpenRows(0, 0, 400, 3, base, stride), 0);
    for (long y = 0; y < 400; ++y) {
        // The stride counts bytes, so it is added before the cast to pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(base + y * stride);
        row[0] = row[1] = row[2] = std::uint32_t(y);
    }
    source.CloseRows();
    CImageQ thumb(nullptr, kImageIs_CImage);
    ASSERT_EQ(source.MakeThumbnail(100, 100, thumb), 0);
    long w = 0, h = 0;
    thumb.Size(w, h);
    // Fitting 400 rows into 100 scales the width to 3 / 4 = 0.75, which must not become 0.
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 100);
    // Unfiltered: nearest rows, 4 apart.
    EXPECT_EQ(At(*static_cast<CImage*>(thumb.MainImage()), 0, 10), 42u);
}

TEST(ImageQ, RowsOfATiledImageGoThroughTheWorkBand) {
    CImageQ tiled(nullptr, kImageIs_CMrImage);
    ASSERT_EQ(tiled.Allocate(300, 200, 128), 0);
    ASSERT_TRUE(tiled.IsTiled());
    ASSERT_EQ(tiled.MakeBand(300, 32, false), 0);
    CImage* band = tiled.WorkImage();
    band->Hold();
    for (long i = 0; i < 300 * 32; ++i)
        band->Pixels()[i] = 0xFF000000u | std::uint32_t(i);
    band->Release(1, 0);
    // Band rows 0 to 31 land in image rows 100 to 131 and so cross the tile border at 128.
    ASSERT_EQ(tiled.StoreBand(CiRect{100, 0, 132, 300}), 0);
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    ASSERT_EQ(tiled.OpenRows(131, 0, 132, 300, base, stride), 0);
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(base)[299],
              0xFF000000u | (31 * 300 + 299));
    tiled.CloseRows();
    // The band copied back from the tiles at another place.
    ASSERT_EQ(tiled.LoadBand(CiRect{0, 0, 32, 300}), 0);
    // Image row 5 was never written, while the band held a non-zero value here before LoadBand
    // replaced it.
    EXPECT_EQ(At(*tiled.WorkImage(), 5, 5), 0u);
    tiled.EndBand();
    EXPECT_EQ(tiled.WorkImage(), nullptr);
}

TEST(ImageQ, HandOverGivesTheImageToTheCaller) {
    CImageQ* adapter = nullptr;
    ASSERT_EQ(CImageQ_External::Construct_CImageQ(adapter, nullptr, kImageIs_CImage,
                                                  nullptr, nullptr),
              0);
    ASSERT_EQ(adapter->Allocate(2, 2, 0), 0);
    std::unique_ptr<CImage> image(
        static_cast<CImage*>(CImageQ_External::HandOverMainImage_CImageQ(adapter)));
    // The image is used after the adapter is gone, so destroying the adapter must leave a
    // handed-over image alone.
    CImageQ_External::Destruct_CImageQ(adapter);
    EXPECT_EQ(adapter, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 2);
}

TEST(ImageQ, RowsOutsideTheImageAreRefused) {
    CImageQ a(nullptr, kImageIs_CImage);
    ASSERT_EQ(a.Allocate(4, 4, 0), 0);
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    EXPECT_EQ(a.OpenRows(0, 0, 5, 4, base, stride), 1);
    EXPECT_EQ(a.StoreBand(CiRect{0, 0, 1, 1}), 1);  // no work band
    CImageQ empty(nullptr, kImageIs_CImage);
    long w, h;
    EXPECT_EQ(empty.Size(w, h), 15);
}

}  // namespace
