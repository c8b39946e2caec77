// The stages of face texture extraction on their own: the texture sides,
// the photograph ranking's tie rule and its sort, the valid pixel count and
// the largest scales of an affine mapping.
#include "model/primitives/faceextraction.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(FaceExtraction, TextureSidesFromScales) {
    struct sCase {
        double scale;
        std::int32_t shift, max, side;
    };
    const sCase cases[] = {
        {700, 0, 512, 512}, {90, 0, 512, 128}, {90, 1, 512, 64},     {700, 1, 512, 512},
        {90, 20, 512, 2},   {0.5, 0, 512, 2},  {1e300, 0, 512, 512}, {NAN, 0, 512, 2},
    };
    for (const sCase& c : cases)
        EXPECT_EQ(TextureSide(c.scale, c.shift, c.max), c.side)
            << c.scale << " >> " << c.shift;
}

TEST(FaceExtraction, CloseScoresRankByTheLargerArea) {
    sPhotoRank a, b;
    a.score = 0.50, a.area = 100;
    b.score = 0.54, b.area = 300;
    EXPECT_FALSE(RanksBefore(a, b));  // within a tenth of a's score: b's area wins
    EXPECT_TRUE(RanksBefore(b, a));
    sPhotoRank c;
    c.score = 0.9, c.area = 1;
    EXPECT_TRUE(RanksBefore(c, b));  // clearly higher score
}

TEST(FaceExtraction, ValidPixelsCountOnlyTheFacesId) {
    TPixels photo(4, 2);
    {
        const TPixelsLock lock(&photo, false);
        const std::uint32_t words[] = {0x03000000u, 0x03FFFFFFu, 0x04000000u,
                                       0x83000000u, 0x03000000u, 0x00000000u,
                                       0x03000000u, 0x03000000u};
        std::copy(std::begin(words), std::end(words), lock.Words());
    }
    const TPixelsLock lock(&photo, true);
    TCountValidPixelsSpanProc proc(lock.Words(), 4, 3);
    TPolygon2D all;
    for (const TVector2D& p :
         {TVector2D(0, 0), TVector2D(4, 0), TVector2D(4, 2), TVector2D(0, 2)})
        all.Append(p);
    photo.ScanConvertPolygon(all, proc);
    EXPECT_EQ(proc.GetCount(), 5u);
}

TEST(FaceExtraction, AffineMappingScalesAreItsColumnLengths) {
    // u runs 40 pixels to the right and 30 down, v 10 to the right.
    const TMatrix3x3 m(TVector3D(40, 30, 0), TVector3D(10, 0, 0), TVector3D(5, 5, 1));
    TPixels photo(64, 64);
    TPolygon2D outline;
    for (const TVector2D& p :
         {TVector2D(5, 5), TVector2D(45, 35), TVector2D(55, 35), TVector2D(15, 5)})
        outline.Append(p);
    double su = 0, sv = 0;
    MeasureMaxScales(m, outline, photo, su, sv);
    EXPECT_NEAR(su, 50.0, 1e-9);
    EXPECT_NEAR(sv, 10.0, 1e-9);
}

}  // namespace
