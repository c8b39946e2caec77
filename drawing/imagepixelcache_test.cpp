// TImagePixelCache: hits within the tolerance, rebuilds on each kind of
// change, allocation sizes larger and smaller than the output.
#include "drawing/imagepixelcache.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

std::uint32_t PixelAt(const TPixels& pixels, int x, int y) {
    const TPixelsLock lock = TPixelsLock::LockForReading(&pixels);
    return lock.Words()[std::size_t(y) * pixels.GetWidth() + x];
}

class ImagePixelCacheTest : public ::testing::Test {
  protected:
    ImagePixelCacheTest() : photo_(8, 8) { photo_.Fill(0xFF112233u); }

    bool Update(const TBox2D& region, int w, int h, int aw = 0, int ah = 0) {
        return cache_.Update(&photo_, "photo", TVector2D(1, 2), region, w, h, aw, ah);
    }

    TPixels photo_;
    TImagePixelCache cache_;
    const TBox2D region_{0, 0, 8, 8};
};

TEST_F(ImagePixelCacheTest, SecondUpdateWithSameKeyKeepsPixels) {
    EXPECT_TRUE(Update(region_, 4, 4));
    TPixels* first = cache_.Pixels();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PixelAt(*first, 3, 3), 0xFF112233u);
    EXPECT_FALSE(Update(TBox2D(0, 0, 8.00005, 8), 4, 4));
    EXPECT_EQ(cache_.Pixels(), first);
    EXPECT_EQ(cache_.Rectangle()->GetWidth(), 4);
    EXPECT_EQ(cache_.KeyPoint(), TVector2D(1, 2));
}

TEST_F(ImagePixelCacheTest, EachKindOfChangeRebuilds) {
    ASSERT_TRUE(Update(region_, 4, 4));
    EXPECT_TRUE(Update(TBox2D(0, 0, 8.001, 8), 4, 4));
    EXPECT_TRUE(Update(TBox2D(0, 0, 8.001, 8), 5, 4));
    EXPECT_TRUE(cache_.Update(&photo_, "other", TVector2D(1, 2), TBox2D(0, 0, 8.001, 8),
                              5, 4, 0, 0));
    EXPECT_TRUE(cache_.Update(&photo_, "other", TVector2D(1.001, 2),
                              TBox2D(0, 0, 8.001, 8), 5, 4, 0, 0));
}

TEST_F(ImagePixelCacheTest, LargerAllocationIsReusedAndHits) {
    ASSERT_TRUE(Update(region_, 4, 3, 16, 16));
    TPixels* buffer = cache_.Pixels();
    EXPECT_EQ(buffer->GetWidth(), 16);
    EXPECT_EQ(buffer->GetHeight(), 16);
    EXPECT_EQ(PixelAt(*buffer, 3, 2), 0xFF112233u);
    EXPECT_EQ(PixelAt(*buffer, 4, 2), 0u);
    EXPECT_EQ(PixelAt(*buffer, 3, 3), 0u);
    EXPECT_EQ(cache_.Rectangle()->GetMax(), TVector2D(4, 3));
    // Same request: a hit, although the buffer is larger than the output.
    EXPECT_FALSE(Update(region_, 4, 3, 16, 16));
    // A new region reuses the buffer.
    EXPECT_TRUE(Update(TBox2D(1, 1, 8, 8), 4, 3, 16, 16));
    EXPECT_EQ(cache_.Pixels(), buffer);
}

TEST_F(ImagePixelCacheTest, OutputLargerThanAllocationStaysInTheBuffer) {
    ASSERT_TRUE(Update(region_, 64, 64, 8, 4));
    EXPECT_EQ(cache_.Pixels()->GetWidth(), 8);
    EXPECT_EQ(PixelAt(*cache_.Pixels(), 7, 3), 0xFF112233u);
}

TEST_F(ImagePixelCacheTest, PhotoWithoutPixelsEmptiesTheCache) {
    ASSERT_TRUE(Update(region_, 4, 4));
    EXPECT_FALSE(cache_.Update(nullptr, "photo", TVector2D(1, 2), region_, 4, 4, 0, 0));
    EXPECT_EQ(cache_.Pixels(), nullptr);
    EXPECT_TRUE(Update(region_, 4, 4));
}

// Over a whole view at a whole scale, every output pixel shows the
// photograph's pixel under its centre (either neighbour where the centre
// lies on an edge between two), to the last column: sampling at the output
// pixels' left edges let the truncated 16.16 steps slip one photograph
// pixel back, out of the output pixel, every few dozen columns.
TEST(ImagePixelCacheSampling, EveryOutputPixelShowsThePixelUnderItsCentre) {
    // The regions as the view asks for them: the visible part nudged by a
    // few thousandths into the photograph.
    const struct {
        const char* label;
        TBox2D region;
    } cases[] = {
        {"halved", TBox2D(0.002, 0.002, 2048, 4)},
        {"same size", TBox2D(0.001, 0.001, 1024.001, 4)},
        {"zoomed in", TBox2D(10.0005, 0.0005, 266.0005, 4)},
    };
    constexpr int kWidth = 1024;
    TPixels photo(2048, 4);
    {
        const TPixelsLock lock = TPixelsLock::LockForWriting(&photo);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 2048; ++x) lock.Words()[y * 2048 + x] = std::uint32_t(x);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TImagePixelCache cache;
        ASSERT_TRUE(
            cache.Update(&photo, "photo", TVector2D(0, 0), c.region, kWidth, 2, 0, 0));
        const TPixelsLock lock = TPixelsLock::LockForReading(cache.Pixels());
        const double step = c.region.GetWidth() / kWidth;
        int wrong = 0;
        for (int x = 0; x < kWidth; ++x) {
            const double centre = c.region.GetMin().x + (x + 0.5) * step;
            const auto low = std::uint32_t(centre - 0.01);
            const auto high = std::uint32_t(centre + 0.01);
            for (int row = 0; row < 2; ++row) {
                const std::uint32_t got = lock.Words()[row * kWidth + x];
                wrong += got != low && got != high;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
