// Rectangle-quadrilateral mappings against OpenCV's getPerspectiveTransform
// and resampling against its warpPerspective (fixtures of
// testdata/mapping/make_warp_fixture.py), the filtered sampler's border and
// flat-image rules, and drawing into a quadrilateral.
#include "drawing/mapping.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "drawing/pixels.h"
#include "drawing/texturefixture_test.h"
#include "platform/talmo/image.h"

namespace {

using texturetest::ReadRawFixture;
using texturetest::SetWords;
using texturetest::Words;

// One fixture case: a rectangle, the quadrilateral it maps to, and the nine expected matrix
// entries row by row. Entry i stands against m[i / 3][i % 3], so with row vectors the translation
// sits in entries 6 and 7.
struct sWarpCase {
    TBox2D rect;
    TQuad2D quad;
    double matrix[9];
};

// Reads the numbers in the fixture's fixed order: the box, four x y corner pairs, then the matrix.
// A failed extraction makes the later ones fail too, so the single check at the end catches a
// missing, short or malformed file. It doesn't stop the test, and the case is still returned.
sWarpCase ReadCase(int k) {
    std::ifstream in(
        texturetest::Fixture("mapping/warp_case" + std::to_string(k) + ".txt"));
    sWarpCase c{};
    double r[4];
    for (double& v : r) in >> v;
    c.rect = TBox2D(r[0], r[1], r[2], r[3]);
    for (int i = 0; i < 4; ++i) in >> c.quad.x[i] >> c.quad.y[i];
    for (double& v : c.matrix) in >> v;
    EXPECT_TRUE(in) << "fixture case " << k;
    return c;
}

TEST(Mapping, RectOntoShiftedRectIsATranslation) {
    TMatrix3x3 m;
    const TQuad2D quad(TVector2D(10, 20), TVector2D(110, 20), TVector2D(110, 70),
                       TVector2D(10, 70));
    // The quad is a parallelogram, so the affine branch runs. Its rows (100, 0, 0) and (0, 50, 0)
    // are divided by the width 100 and height 50, which is exact and allows comparison without a
    // tolerance.
    ASSERT_TRUE(ComputeRectToQuadMapping(quad, TBox2D(0, 0, 100, 50), m));
    EXPECT_EQ(m,
              TMatrix3x3(TVector3D(1, 0, 0), TVector3D(0, 1, 0), TVector3D(10, 20, 1)));
}

TEST(Mapping, DegenerateRectOrQuadFailsAndLeavesTheMatrix) {
    const TMatrix3x3 before(TVector3D(1, 2, 3), TVector3D(4, 5, 6), TVector3D(7, 8, 9));
    TMatrix3x3 m = before;
    const TQuad2D square(TVector2D(0, 0), TVector2D(1, 0), TVector2D(1, 1),
                         TVector2D(0, 1));
    // A height of 0 fails the size check before any corner is looked at.
    EXPECT_FALSE(ComputeRectToQuadMapping(square, TBox2D(0, 0, 10, 0), m));
    EXPECT_EQ(m, before);
    // q1, q2, q3 on one line: no projective mapping of the unit square.
    const TQuad2D flat(TVector2D(0, 5), TVector2D(1, 0), TVector2D(2, 0),
                       TVector2D(3, 0));
    // Here the second differences are -2 and 5, so the projective branch is taken; both edges at
    // q2 are horizontal, which makes its determinant 0.
    EXPECT_FALSE(ComputeRectToQuadMapping(flat, TBox2D(0, 0, 1, 1), m));
    EXPECT_EQ(m, before);
    // The inverse mapping stops at its forward step, and it assigns the result only after the
    // inversion has succeeded.
    EXPECT_FALSE(ComputeQuadToRectMapping(flat, TBox2D(0, 0, 1, 1), m));
    EXPECT_EQ(m, before);
}

TEST(Mapping, MatchesOpenCVPerspectiveTransform) {
    for (int k = 0; k < 3; ++k) {
        const sWarpCase c = ReadCase(k);
        TMatrix3x3 m;
        ASSERT_TRUE(ComputeRectToQuadMapping(c.quad, c.rect, m));
        for (int i = 0; i < 9; ++i) {
            const double ours = m[i / 3][i % 3];
            // The tolerance is absolute for small entries and relative for large ones: 1e-6 at 0,
            // about 1e-4 at 100.
            EXPECT_NEAR(ours, c.matrix[i], 1e-6 * (1 + std::fabs(c.matrix[i])))
                << "case " << k << " entry " << i;
        }
        // The corners land on the quad, and the inverse brings them back.
        TMatrix3x3 back;
        ASSERT_TRUE(ComputeQuadToRectMapping(c.quad, c.rect, back));
        // The order must be that of q0 to q3, since corner i is compared with quad corner i.
        const TVector2D corners[4] = {c.rect.GetMin(), c.rect.GetMaxXMinY(),
                                      c.rect.GetMax(), c.rect.GetMinXMaxY()};
        for (int i = 0; i < 4; ++i) {
            const TVector3D p =
                TVector3D(corners[i].x, corners[i].y, 1).MultiplyMatrix3x3(m);
            // The mapping rounds the quad's corners to single precision, so this bound is looser
            // than the one for the way back.
            EXPECT_NEAR(p.x / p.z, c.quad.x[i], 1e-4);
            EXPECT_NEAR(p.y / p.z, c.quad.y[i], 1e-4);
            // The point goes back undivided: its scale factor passes through the linear product
            // and cancels in q.x / q.z.
            const TVector3D q = p.MultiplyMatrix3x3(back);
            EXPECT_NEAR(q.x / q.z, corners[i].x, 1e-6);
            EXPECT_NEAR(q.y / q.z, corners[i].y, 1e-6);
        }
    }
}

TEST(Mapping, NearestResamplingAgreesWithOpenCVWarp) {
    const auto source = ReadRawFixture("mapping/warp_source.raw");
    ASSERT_EQ(source->GetWidth(), 64);
    for (int k = 0; k < 3; ++k) {
        const sWarpCase c = ReadCase(k);
        const auto expected =
            ReadRawFixture("mapping/warp_case" + std::to_string(k) + ".raw");
        ASSERT_GT(expected->GetWidth(), 0);
        TMatrix3x3 m;
        ASSERT_TRUE(ComputeRectToQuadMapping(c.quad, c.rect, m));
        TPixels out(expected->GetWidth(), expected->GetHeight());
        source->ResampleThroughMapping(m, 0, 0, out.GetWidth(), out.GetHeight(), &out,
                                       false);
        const auto a = Words(out);
        const auto b = Words(*expected);
        std::size_t same = 0;
        for (std::size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
        // A position close to a pixel edge may truncate to either neighbour after a tiny rounding
        // difference, so one word in 200 may differ.
        EXPECT_GE(double(same) / a.size(), 0.995)
            << "case " << k << ": " << same << " of " << a.size();
        // The rectangle form resamples the same.
        TPixels viaQuad(out.GetWidth(), out.GetHeight());
        // This form takes its start and row length from the rectangle, so the words line up with
        // the first result when the rectangle begins at the origin and has the output's size.
        source->ResampleRectFromQuad(c.quad, c.rect, &viaQuad);
        EXPECT_EQ(Words(viaQuad), a);
    }
}

TEST(Mapping, OutsideTheSourceIsTransparentWhite) {
    TPixels source(4, 4);
    source.Fill(0x12345678);
    TMatrix3x3 shift;
    // The matrix takes destination points to source points: pixel 0 has its centre at 0.5 and
    // lands at x = 10.5, beyond the width of 4.
    shift.SetTranslation(TVector2D(10, 0));
    EXPECT_EQ(source.SampleThroughMapping(shift, 0, 0), 0x00FFFFFFu);
    // The centre of the last pixel, 3.5, is still below the size 4 and so counts as inside.
    EXPECT_EQ(source.SampleThroughMapping(TMatrix3x3(), 3, 3), 0x12345678u);
    // Both values are needed because the nearest and filtered loops each make their own inside
    // test.
    for (bool filtered : {false, true}) {
        TPixels out(3, 2);
        source.ResampleThroughMapping(shift, 0, 0, 3, 2, &out, filtered);
        EXPECT_EQ(Words(out), std::vector<std::uint32_t>(6, 0x00FFFFFFu));
    }
}

TEST(Mapping, FilteredSamplerKeepsFlatImagesAndBorderWords) {
    // A flat image stays flat inside (the weights are normalised); the
    // border rows and columns are plain nearest words.
    const int w = 12, h = 10;
    TPixels source(w, h);
    std::vector<std::uint32_t> words(w * h, 0x7F406080u);
    // The top row gets a different word per column, so a copied border word shows which column it
    // came from.
    for (int x = 0; x < w; ++x) words[x] = 0x01000000u | std::uint32_t(x);
    SetWords(source, words);
    TMatrix3x3 m;  // a slight shrink, so the filter is used
    m.SetScale(TVector2D(0.9, 0.9));
    TPixels out(w, h);
    source.ResampleThroughMapping(m, 0, 0, w, h, &out, true);
    const auto got = Words(out);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // This repeats the sampler's own step: the pixel centre is mapped, then truncated to a
            // source index.
            const double sy = (y + 0.5) * 0.9, sx = (x + 0.5) * 0.9;
            const int iy = int(sy), ix = int(sx);
            // Source row 1 goes unchecked because its 3 x 3 window reaches into the marked top
            // row; y = 1 maps to 1.35 and falls there. Rows from 2 on see only the flat word,
            // whose top byte is taken from the centre pixel rather than filtered.
            if (iy == 0) {
                EXPECT_EQ(got[y * w + x], words[ix]) << x << "," << y;
            } else if (iy >= 2 && ix >= 1 && ix < w - 1 && iy < h - 1) {
                EXPECT_EQ(got[y * w + x], 0x7F406080u) << x << "," << y;
            }
        }
    }
}

TEST(Mapping, FilteredSamplerSmoothsAStep) {
    // A vertical step from 0 to 200: the filter gives values in between
    // next to it and the plain values away from it.
    const int w = 16, h = 8;
    TPixels source(w, h);
    std::vector<std::uint32_t> words(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) words[y * w + x] = x < 8 ? 0u : 0x00C8C8C8u;
    SetWords(source, words);
    TMatrix3x3 m;
    m.SetScale(TVector2D(0.5, 0.5));
    TPixels out(w * 2, h * 2);
    source.ResampleThroughMapping(m, 0, 0, w * 2, h * 2, &out, true);
    const auto got = Words(out);
    // Destination row 8 maps to y = 4.25, away from the border rows, where the filter would give
    // way to nearest words.
    const int row = 8 * w * 2;
    // Column 4 maps to 2.25 and its window covers source columns 1 to 3, all 0; column 24 maps to
    // 12.25 and sees only 200.
    EXPECT_EQ(got[row + 4] & 0xFF, 0u);
    EXPECT_EQ(got[row + 24] & 0xFF, 200u);
    // Column 15 maps to 7.75, so the window covers columns 6 to 8 and only the last holds 200. Its
    // normalised weight is about 0.26, which gives 51.
    const std::uint32_t mid = got[row + 15] & 0xFF;
    EXPECT_GT(mid, 0u);
    EXPECT_LT(mid, 200u);
}

TEST(Mapping, DrawIntoQuadFillsOnlyTheQuad) {
    TPixels source(8, 8);
    std::vector<std::uint32_t> words(64);
    // Each word carries its own index, so a shifted or swapped pixel can't pass unnoticed.
    for (int i = 0; i < 64; ++i) words[i] = 0xFF000000u | std::uint32_t(i);
    SetWords(source, words);
    TPixels target(16, 16);
    target.Fill(0xAAAAAAAAu);
    const TQuad2D quad(TVector2D(4, 4), TVector2D(12, 4), TVector2D(12, 12),
                       TVector2D(4, 12));
    source.DrawIntoQuad(quad, TBox2D(0, 0, 8, 8), &target);
    const auto got = Words(target);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The bounds are half-open, as pixels are judged by their centres: column 4 maps from
            // 4.5 to 0.5, source column 0, and column 11 from 11.5 to 7.5, the last one.
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            const std::uint32_t want =
                inside ? words[(y - 4) * 8 + (x - 4)] : 0xAAAAAAAAu;
            EXPECT_EQ(got[y * 16 + x], want) << x << "," << y;
        }
    }
}

TEST(Pixels, CreatePixelsOwnsTheImageItIsGiven) {
    // Being static, the spool outlives both the image and the pixel buffer built on it.
    static CSpoolSys spool;
    auto* image = new CImage(CImCreation(&spool, 5, 3), CImParms());
    const auto pixels = CreatePixels(image);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->GetWidth(), 5);
    EXPECT_EQ(pixels->GetHeight(), 3);
    bool owned = true;
    // The same pointer comes back, so the buffer wraps the image and doesn't copy it. The test
    // itself never deletes the image.
    EXPECT_EQ(pixels->GetImage(owned), image);
    // A null image gives an empty buffer.
    const auto empty = CreatePixels(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetWidth(), 0);
}

}  // namespace
