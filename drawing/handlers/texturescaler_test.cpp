// TTextureScalerDrawHandler: the fit of a 2 x 1 face in and out of the xy
// plane, the target sizes, the picked face only, and the no-face case.
#include "drawing/handlers/texturescaler.h"

#include <cmath>

#include <gtest/gtest.h>

#include "drawing/pixels.h"

namespace {

// Draws a hand-built face into a scaler made for face 7, then checks either the fitted mapping or
// what resampling does to an image. WideFace supplies the polygon and texture corners; a Draw call
// has to come first, since the fit is taken from the drawn face and the resample calls work from
// it. Both resample calls take the address of the image pointer, so each test reads and deletes
// whatever that pointer holds afterwards.
constexpr double kFitTolerance = 1e-9;

struct sFace {
    TPolygon3D polygon;
    TGrowArray<TVector2D> texture{0};
};

// The 2 x 1 rectangle with the unit texture square; |tilted| stands it in
// the xz plane instead of the xy plane.
sFace WideFace(bool tilted) {
    // Corner k of the polygon belongs to texture point k, so both lists are filled in the same
    // pass.
    sFace face;
    const double xy[4][2] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        face.polygon.Append(tilted ? TVector3D(xy[k][0], 0, xy[k][1])
                                   : TVector3D(xy[k][0], xy[k][1], 0));
        face.texture.Append(TVector2D(uv[k][0], uv[k][1]));
    }
    // Has to follow the loop, because the normal is derived from the corners.
    face.polygon.ComputeNormal();
    return face;
}

class TextureScalerFitTest : public ::testing::TestWithParam<bool> {};

// Texture u from 0 to 1 spans 2 units of the face and v spans 1, hence 2 and 1 on the diagonal and
// 0 elsewhere. Only magnitudes are compared there, so either direction of the plane's axes passes.
TEST_P(TextureScalerFitTest, WideQuadGivesTwoByOneMapping) {
    sFace face = WideFace(GetParam());
    TTextureScalerDrawHandler scaler(7);
    scaler.DrawPolygon(7, &face.polygon, &face.texture, 0);
    ASSERT_TRUE(scaler.HasMapping());
    EXPECT_NEAR(std::fabs(scaler.M00()), 2, kFitTolerance);
    EXPECT_NEAR(scaler.M10(), 0, kFitTolerance);
    EXPECT_NEAR(scaler.M01(), 0, kFitTolerance);
    EXPECT_NEAR(std::fabs(scaler.M11()), 1, kFitTolerance);
}

INSTANTIATE_TEST_SUITE_P(Planes, TextureScalerFitTest, ::testing::Values(false, true),
                         [](const auto& caseInfo) {
                             return caseInfo.param ? "XZ" : "XY";
                         });

// In the xy plane the signs count too: both diagonal entries must be positive. This also takes the
// fit through DrawConcavePolygon.
TEST(TextureScaler, FlatFaceMapsExactly) {
    sFace face = WideFace(false);
    TTextureScalerDrawHandler scaler(7);
    scaler.DrawConcavePolygon(7, &face.polygon, &face.texture, 0);
    EXPECT_NEAR(scaler.M00(), 2, kFitTolerance);
    EXPECT_NEAR(scaler.M11(), 1, kFitTolerance);
}

TEST(TextureScaler, InverseWidensTextureAndForwardKeepsFaceShape) {
    sFace face = WideFace(false);
    TTextureScalerDrawHandler scaler(7);
    scaler.DrawPolygon(7, &face.polygon, &face.texture, 0);
    TPixels* image = new TPixels(512, 512);
    image->Fill(0xFF804020u);
    scaler.ResampleInverse(&image, 1024);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 1024);
    EXPECT_EQ(image->GetHeight(), 512);
    {
        const TPixelsLock lock = TPixelsLock::LockForReading(image);
        // Word 262444 is row 256, column 300, well inside the image; a uniform fill must come
        // through filtering unchanged.
        EXPECT_EQ(lock.Words()[512 * 1024 / 2 + 300], 0xFF804020u);
    }
    delete image;
    // Already 2:1 like the face, so the size must stay although 1500 is above the width. The
    // pixels are left unfilled because only the size is checked.
    image = new TPixels(1024, 512);
    scaler.ResampleForward(&image, 1500);
    EXPECT_EQ(image->GetWidth(), 1024);
    EXPECT_EQ(image->GetHeight(), 512);
    delete image;
}

// The scaler samples through the filtered sampler: across a black-to-white
// step the widened image passes through greys, which the nearest sampler
// (copying source words) never gives.
TEST(TextureScaler, ResamplingFiltersAcrossAnEdge) {
    sFace face = WideFace(false);
    TTextureScalerDrawHandler scaler(7);
    scaler.DrawPolygon(7, &face.polygon, &face.texture, 0);
    TPixels* image = new TPixels(64, 64);
    {
        const TPixelsLock lock = TPixelsLock::LockForWriting(image);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                lock.Words()[y * 64 + x] = x < 32 ? 0xFF000000u : 0xFFFFFFFFu;
    }
    scaler.ResampleInverse(&image, 1024);
    // Stops the test on another width, since the row arithmetic below relies on 128 words a row.
    ASSERT_EQ(image->GetWidth(), 128);
    int greys = 0, blacks = 0, whites = 0;
    {
        const TPixelsLock lock = TPixelsLock::LockForReading(image);
        const std::uint32_t* row = lock.Words() + 32 * 128;
        for (int x = 0; x < 128; ++x) {
            const std::uint32_t red = (row[x] >> 16) & 0xFF;
            greys += red > 0 && red < 255;
            blacks += red == 0;
            whites += red == 255;
            // The step's blur keeps the channels equal and the alpha.
            EXPECT_EQ(row[x] & 0xFF, red);
            EXPECT_EQ(row[x] >> 24, 0xFFu);
        }
    }
    // The three counts add up to 128. With at least 51 blacks and 51 whites, at most 26 columns
    // can be grey, so the blur has to stay near the step.
    EXPECT_GE(greys, 2);
    EXPECT_GT(blacks, 50);
    EXPECT_GT(whites, 50);
    delete image;
}

TEST(TextureScaler, OtherFacesAndNoFaceLeaveEverythingAlone) {
    sFace face = WideFace(false);
    TTextureScalerDrawHandler scaler(7);
    scaler.DrawPolygon(8, &face.polygon, &face.texture, 0);
    scaler.DrawConcavePolygon(9, &face.polygon, &face.texture, 0);
    EXPECT_FALSE(scaler.HasMapping());
    TPixels* image = new TPixels(16, 8);
    // Comparing pointers shows that the image object itself was kept, which equal sizes alone
    // would not.
    TPixels* const given = image;
    scaler.ResampleInverse(&image, 1024);
    scaler.ResampleForward(&image, 1024);
    EXPECT_EQ(image, given);
    EXPECT_EQ(image->GetWidth(), 16);
    delete image;
}

}  // namespace
