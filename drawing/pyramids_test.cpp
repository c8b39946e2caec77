// The pyramids bit for bit against the numpy reference of
// testdata/pyramids/make_pyramid_fixture.py (REDUCE, EXPAND, the masked
// Laplacian, Blend and the collapse on random odd-sized images with holes),
// plus the level sizes and the REDUCE edge rules.
#include "drawing/pyramids.h"

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/texturefixture_test.h"

namespace {

using texturetest::SetWords;
using texturetest::Words;

// One named array of the fixture, flattened row by row with the channels of a pixel side by side:
// 4 per pixel for images (alpha first), 3 for Laplacian differences.
struct sArray {
    int width = 0, height = 0, channels = 0;
    std::vector<int> values;
};

// The size and level count of one reference run; its arrays are looked up by name, such as "A" or
// "gauss0".
struct sCase {
    int width = 0, height = 0, levels = 0;
    std::map<std::string, sArray> arrays;
};

std::vector<sCase> ReadFixture() {
    std::ifstream in(texturetest::Fixture("pyramids/pyramid_fixture.txt"));
    std::string word;
    int count = 0;
    in >> word >> count;
    // A count that could not be read stays 0, and a negative one is raised to 0, so the conversion
    // to an unsigned size cannot ask for a huge vector.
    std::vector<sCase> cases(std::size_t(std::max(count, 0)));
    for (sCase& c : cases) {
        in >> word >> c.width >> c.height >> c.levels;
        // Two inputs, one gauss array per level, then laplacian and blended without the top level
        // and collapsed with it. For 3 levels that is 2 + 3 + 6 + 1 = 12, the last two terms
        // covering 2 + 2 + 3 arrays.
        const int arrays = 2 + c.levels + 3 * (c.levels - 1) + 1;
        for (int k = 0; k < arrays; ++k) {
            std::string name;
            sArray a;
            in >> name >> a.width >> a.height >> a.channels;
            a.values.resize(std::size_t(a.width) * a.height * a.channels);
            for (int& v : a.values) in >> v;
            c.arrays[name] = a;
        }
    }
    // A failed stream stays failed, so this single check covers every extraction above. It is an
    // EXPECT because the fatal ASSERT form cannot be used in a function that returns a value.
    EXPECT_TRUE(in) << "the fixture reads";
    return cases;
}

TPixels ImageOf(const sArray& a) {
    TPixels pixels(a.width, a.height);
    std::vector<std::uint32_t> words(std::size_t(a.width) * a.height);
    // Packs four values into one pixel word: 255, 16, 32, 48 become 0xFF102030.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = std::uint32_t(a.values[4 * i]) << 24 |
                   std::uint32_t(a.values[4 * i + 1]) << 16 |
                   std::uint32_t(a.values[4 * i + 2]) << 8 |
                   std::uint32_t(a.values[4 * i + 3]);
    SetWords(pixels, words);
    return pixels;
}

std::vector<int> GaussianLevel(const TGaussianPyramid& g, int n) {
    // The hold must outlive the copy: the returned vector is built from the level's bytes before
    // this local is destroyed.
    const TLevelHold hold(g, n, false);
    const std::uint8_t* b = g.Bytes(n);
    return {b, b + std::size_t(g.GetLevelWidth(n)) * g.GetLevelHeight(n) * 4};
}

std::vector<int> LaplacianLevel(const TLaplacianPyramid& l, int n) {
    const TLevelHold hold(l, n, false);
    const std::int16_t* d = l.Differences(n);
    return {d, d + std::size_t(l.GetLevelWidth(n)) * l.GetLevelHeight(n) * 3};
}

TEST(Pyramids, MatchTheNumpyReferenceBitForBit) {
    const std::vector<sCase> cases = ReadFixture();
    // Fatal, since with no cases the loop below would compare nothing and the test would still
    // pass.
    ASSERT_EQ(cases.size(), 3u);
    for (const sCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const TPixels a = ImageOf(c.arrays.at("A"));
        const TPixels p = ImageOf(c.arrays.at("P"));
        // Not const, because the collapse at the end overwrites its colours; its levels therefore
        // have to be compared before that.
        TGaussianPyramid ga(a);
        const TGaussianPyramid gp(p);
        ASSERT_EQ(int(ga.GetLevelCount()), c.levels);
        for (int n = 0; n < c.levels; ++n) {
            const sArray& want = c.arrays.at("gauss" + std::to_string(n));
            EXPECT_EQ(int(ga.GetLevelWidth(n)), want.width);
            EXPECT_EQ(int(ga.GetLevelHeight(n)), want.height);
            EXPECT_EQ(GaussianLevel(ga, n), want.values) << "level " << n;
        }
        TLaplacianPyramid l(ga, true);
        // The top level holds no differences, so the loop stops one level short of it. The
        // comparison has to precede Blend, which changes these differences in place.
        for (int n = 0; n + 1 < c.levels; ++n)
            EXPECT_EQ(LaplacianLevel(l, n),
                      c.arrays.at("laplacian" + std::to_string(n)).values)
                << "level " << n;
        // Here ga serves as the accumulated coverage, still with the levels just checked.
        l.Blend(gp, ga);
        for (int n = 0; n + 1 < c.levels; ++n)
            EXPECT_EQ(LaplacianLevel(l, n),
                      c.arrays.at("blended" + std::to_string(n)).values)
                << "level " << n;
        ga.PropagateDown(l);
        // Runs over all levels, the top included, which the collapse leaves as it was.
        for (int n = 0; n < c.levels; ++n)
            EXPECT_EQ(GaussianLevel(ga, n),
                      c.arrays.at("collapsed" + std::to_string(n)).values)
                << "level " << n;
    }
}

// Each side halves rounding up: 5, 3, 2 across and 3, 2, 1 down.
TEST(Pyramids, FiveByThreeHasThreeLevels) {
    const TPixels image(5, 3);
    const TGaussianPyramid g(image);
    ASSERT_EQ(g.GetLevelCount(), 3u);
    EXPECT_EQ(g.GetLevelWidth(1), 3u);
    EXPECT_EQ(g.GetLevelHeight(1), 2u);
    EXPECT_EQ(g.GetLevelWidth(2), 2u);
    EXPECT_EQ(g.GetLevelHeight(2), 1u);
}

TEST(Pyramids, ReduceOfEmptyBlockIsEmptyAndOneFaintPixelLiftsAlphaToOne) {
    TPixels image(5, 5);
    // White with alpha 0: the colour must not leak into the reduced level, where a block without
    // coverage gives all zeros.
    image.Fill(0x00FFFFFFu);
    {
        const TGaussianPyramid g(image);
        const auto level = GaussianLevel(g, 1);
        EXPECT_EQ((std::vector<int>(level.begin(), level.begin() + 4)),
                  (std::vector<int>{0, 0, 0, 0}));
    }
    // Corner (2 - 2, 2 - 2) = (0, 0) has weight 1 for output pixel (1, 1).
    std::vector<std::uint32_t> words(25, 0x00FFFFFFu);
    // Alpha 1 at weight 1 out of 121 would vanish in a plain integer division, yet the expected
    // alpha is 1. As this is the only covered pixel, its colour must come through undiluted by the
    // surrounding white.
    words[0] = 0x01102030u;
    SetWords(image, words);
    const TGaussianPyramid g(image);
    const auto level = GaussianLevel(g, 1);
    const int w = int(g.GetLevelWidth(1));
    // Level 1 is 3 pixels wide, so pixel (1, 1) starts at byte (3 + 1) * 4 = 16.
    const int i = (1 * w + 1) * 4;
    EXPECT_EQ((std::vector<int>(level.begin() + i, level.begin() + i + 4)),
              (std::vector<int>{1, 0x10, 0x20, 0x30}));
}

TEST(Pyramids, LevelImagesAndTheLaplacianDisplayIsClamped) {
    TPixels image(4, 4);
    std::vector<std::uint32_t> words(16, 0xFF000000u);
    words[5] = 0xFFFFFFFFu;  // a bright dot: differences above 128
    SetWords(image, words);
    const TGaussianPyramid g(image);
    EXPECT_EQ(Words(*g.GetLevelPixels(0)), words);
    TPixels back(4, 4);
    g.ExpandLevel(&back, 0);
    EXPECT_EQ(Words(back), words);
    const TLaplacianPyramid l(g, false);
    const auto display = Words(*l.GetLevelPixels(0));
    // A difference above 128 plus the offset 127 exceeds 255, so each channel has to clamp to 255
    // instead of wrapping round.
    EXPECT_EQ(display[5], 0xFFFFFFFFu);
    for (std::uint32_t word : display) EXPECT_EQ(word >> 24, 0xFFu);
    // A coarser level expanded to full size keeps the image's size.
    TPixels expanded(4, 4);
    // The source is opaque everywhere, so the alpha taken over from level 1 must be 255 as well.
    g.ExpandLevel(&expanded, 1);
    EXPECT_EQ(Words(expanded)[0] >> 24, 0xFFu);
}

}  // namespace
