// TPixels::ApplyNeighbourhoodOperator: a box blur against the mean computed
// directly from the untouched image, for every border mode, two radii, the
// whole image and a part of it; the mirror's fall-back to a clamp.
#include "drawing/neighbourhood.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/pixels.h"
#include "drawing/texturefixture_test.h"

namespace {

using texturetest::Words;

// The mean of each channel over the (2r + 1) x (2r + 1) window.
class TBoxBlur : public TPixelOperator {
  public:
    using TPixelOperator::TPixelOperator;
    void Apply(int x, int, const sPixelWindow& window,
               std::uint32_t* destination) override {
        const int r = Radius();
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            int sum = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    sum += (window.At(x + dx, dy) >> shift) & 0xFF;
            // The division truncates, as does the one behind the expected value in the test below,
            // so the two can be compared exactly: a sum of 26 over nine pixels gives 2.
            out |= std::uint32_t(sum / ((2 * r + 1) * (2 * r + 1))) << shift;
        }
        *destination = out;
    }
};

// Index |i| of a line of |size| pixels under |mode|, as the modes are
// described: mirror -i -> i and (size - 1) + i -> (size - 1) - i; wrap
// -i -> size - i; clamp to the edge; odd reflection 2 x edge - mirrored.
std::uint32_t BorderedReference(int i, int size, int mode,
                                const std::function<std::uint32_t(int)>& at) {
    if (i >= 0 && i < size) return at(i);
    // This folds once only: with size 7, -2 gives 2 and 8 gives 12 - 8 = 4. The result lies inside
    // the line as long as |i| is at most size - 1 pixels beyond it, so the radius must stay below
    // the size.
    const int mirrored = i < 0 ? -i : 2 * (size - 1) - i;
    const int edge = i < 0 ? 0 : size - 1;
    switch (mode) {
        case 1:
            return at(mirrored);
        case 2:
            // With size 7, -1 reads pixel 6 and 8 reads pixel 1.
            return at(i < 0 ? size + i : i - size);
        case 3:
            return at(edge);
        // Each channel is worked out as a signed int because it can leave 0..255: edge 200 and
        // mirrored 100 give 300, held at 255; edge 50 and mirrored 180 give -80, held at 0. Alpha
        // is treated like the colours.
        case 4: {
            std::uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int v = 2 * int((at(edge) >> shift) & 0xFF) -
                              int((at(mirrored) >> shift) & 0xFF);
                out |= std::uint32_t(std::clamp(v, 0, 255)) << shift;
            }
            return out;
        }
        default:
            return 0;
    }
}

TPixels NoiseImage(int w, int h, unsigned seed) {
    TPixels image(w, h);
    // The standard fixes this generator's sequence, so a seed gives the same noise in every run.
    std::mt19937 random(seed);
    const TPixelsLock lock = TPixelsLock::LockForWriting(&image);
    for (int i = 0; i < w * h; ++i) lock.Words()[i] = std::uint32_t(random());
    return image;
}

struct sCase {
    int mode, radius;
    double x0, y0, x1, y1;  // the region
};

class NeighbourhoodTest : public ::testing::TestWithParam<sCase> {};

TEST_P(NeighbourhoodTest, ABoxBlurMatchesTheMeanOfTheBorderedImage) {
    const sCase c = GetParam();
    const int w = 7, h = 5;
    TPixels image = NoiseImage(w, h, 17u + unsigned(c.mode) * 5u + unsigned(c.radius));
    // The operator rewrites the image in place, so the expected values need the pixels from before
    // the call.
    const std::vector<std::uint32_t> before = Words(image);
    TBoxBlur blur(c.radius);
    image.ApplyNeighbourhoodOperator(blur, TBox2D(c.x0, c.y0, c.x1, c.y1), c.mode);
    const std::vector<std::uint32_t> after = Words(image);

    // Columns are bordered first, then rows over those results. The order matters in the corners
    // under mode 4, where the row reflection works on column values that are already clamped.
    const auto pixel = [&](int x, int y) {
        return BorderedReference(y, h, c.mode, [&](int yy) {
            return BorderedReference(x, w, c.mode,
                                     [&](int xx) { return before[yy * w + xx]; });
        });
    };
    const int r = c.radius;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A pixel that the region touches only in part counts as inside: 1.5 to 5.2 covers
            // columns 1 to 5, and 0.2 to 4 covers rows 0 to 3.
            const bool inside = x >= int(c.x0) && x < c.x1 && y >= int(c.y0) && y < c.y1;
            // Pixels outside the region must keep their value, though windows inside it still read
            // them.
            std::uint32_t want = before[y * w + x];
            if (inside) {
                want = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    int sum = 0;
                    for (int dy = -r; dy <= r; ++dy)
                        for (int dx = -r; dx <= r; ++dx)
                            sum += (pixel(x + dx, y + dy) >> shift) & 0xFF;
                    want |= std::uint32_t(sum / ((2 * r + 1) * (2 * r + 1))) << shift;
                }
            }
            EXPECT_EQ(after[y * w + x], want) << "pixel " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    BorderModes, NeighbourhoodTest,
    ::testing::Values(sCase{0, 1, 0, 0, 7, 5}, sCase{1, 1, 0, 0, 7, 5},
                      sCase{2, 1, 0, 0, 7, 5}, sCase{3, 1, 0, 0, 7, 5},
                      sCase{4, 1, 0, 0, 7, 5}, sCase{0, 2, 1.5, 0.2, 5.2, 4},
                      sCase{1, 2, 1.5, 0.2, 5.2, 4}, sCase{2, 2, 1.5, 0.2, 5.2, 4},
                      sCase{3, 2, 1.5, 0.2, 5.2, 4}, sCase{4, 2, 1.5, 0.2, 5.2, 4},
                      sCase{4, 3, 0, 0, 7, 5}),
    [](const auto& caseInfo) {
        // gtest needs a distinct name for each case; mode, radius and extent together give one,
        // such as Mode4Radius3Whole.
        return "Mode" + std::to_string(caseInfo.param.mode) + "Radius" +
               std::to_string(caseInfo.param.radius) +
               (caseInfo.param.x0 == 0 ? "Whole" : "Part");
    });

// Two columns cannot be mirrored three pixels out without folding twice:
// over the whole image the mirror clamps instead.
TEST(Neighbourhood, AMirrorThatWouldFoldTwiceOverTheWholeImageClamps) {
    TPixels mirrored = NoiseImage(2, 6, 5);
    // Taken before the first call, so that both runs start from the same noise. Six rows alone
    // could be mirrored three pixels out, so equality also requires the rows to clamp.
    TPixels clamped(mirrored);
    TBoxBlur blur(3);
    mirrored.ApplyNeighbourhoodOperator(blur, TBox2D(0, 0, 2, 6), kBorderMirror);
    clamped.ApplyNeighbourhoodOperator(blur, TBox2D(0, 0, 2, 6), kBorderClamp);
    EXPECT_EQ(Words(mirrored), Words(clamped));
}

TEST(Neighbourhood, AnEmptyRegionOrOneOutsideTheImageChangesNothing) {
    TPixels image = NoiseImage(4, 4, 9);
    const std::vector<std::uint32_t> before = Words(image);
    TBoxBlur blur(1);
    // The three regions are one of zero width inside the image, one starting past the right edge
    // and one wholly at negative coordinates.
    image.ApplyNeighbourhoodOperator(blur, TBox2D(2, 2, 2, 3), kBorderZero);
    image.ApplyNeighbourhoodOperator(blur, TBox2D(5, 0, 9, 4), kBorderZero);
    image.ApplyNeighbourhoodOperator(blur, TBox2D(-5, -5, -1, -1), kBorderZero);
    EXPECT_EQ(Words(image), before);
}

}  // namespace
