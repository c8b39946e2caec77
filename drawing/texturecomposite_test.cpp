// Texture piece operations: compositing cases, the feather ramp, border
// extension and tag selection.
#include "drawing/texturecomposite.h"

#include <vector>

#include <gtest/gtest.h>

#include "drawing/texturefixture_test.h"

namespace {

using texturetest::SetWords;
using texturetest::Words;

// Builds an image one pixel high. In such an image the column pass of the feathering changes
// nothing, since each column touches both borders.
TPixels Row(const std::vector<std::uint32_t>& words) {
    TPixels pixels(int(words.size()), 1);
    SetWords(pixels, words);
    return pixels;
}

// One pixel of target and piece, the word expected in the target afterwards, and the expected
// return value.
struct sCompositeCase {
    const char* name;
    std::uint32_t target, piece, result;
    bool holes;
};

TEST(TexturePieces, CompositeRules) {
    const sCompositeCase cases[] = {
        {"opaque target stays", 0xFF102030u, 0xFFFFFFFFu, 0xFF102030u, false},
        {"empty target takes piece", 0x00000000u, 0x80405060u, 0x80405060u, false},
        {"empty meets empty is a hole", 0x00000000u, 0x00FFFFFFu, 0x00000000u, true},
        // (t * 64 + p * 191) >> 8 per channel, alpha 255.
        {"partial under opaque", 0x40FF0000u, 0xFF0000FFu,
         0xFF000000u | ((255u * 64) >> 8) << 16 | ((255u * 191) >> 8), false},
        {"partial over empty piece is a hole", 0x40102030u, 0x00FFFFFFu, 0x40102030u,
         true},
    };
    for (const auto& c : cases) {
        // Compositing writes into the target, so each case needs a fresh one.
        TPixels target = Row({c.target});
        const TPixels piece = Row({c.piece});
        EXPECT_EQ(CompositeTexturePiece(&piece, &target), c.holes) << c.name;
        EXPECT_EQ(Words(target)[0], c.result) << c.name;
    }
    // Both partial: w = trunc(pa 255 / (ta + pa)), alpha the larger.
    TPixels target = Row({0x40C80000u});
    // Target alpha 64 with red 200 meets piece alpha 128 with blue 100. The distinct channels show
    // which weight went to which image.
    const TPixels piece = Row({0x80000000u | 0x000064u});
    EXPECT_FALSE(CompositeTexturePiece(&piece, &target));
    // This is 170, so red is 200 * 85 >> 8 = 66 and blue 100 * 170 >> 8 = 66, giving 0x80420042.
    const std::uint32_t w = std::uint32_t(128 * 255.0 / (64 + 128));
    EXPECT_EQ(Words(target)[0],
              0x80000000u | ((200 * (255 - w)) >> 8) << 16 | ((100 * w) >> 8));
}

TEST(TexturePieces, FeatherRampFromACutEdge) {
    std::vector<std::uint32_t> words(20, 0xFF123456u);
    // The single empty pixel makes a cut edge at pixel 1. The run 1 .. 19 reaches the right
    // border, so only its start fades.
    words[0] = 0x00FFFFFFu;
    TPixels piece = Row(words);
    EXPECT_TRUE(FeatherPieceEdges(&piece, 8, 4));
    const auto got = Words(piece);
    const std::uint32_t ramp[] = {1, 1, 1, 1, 51, 102, 153, 204};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[1 + i] >> 24, ramp[i]) << i;
    // Pixel 9 is the first beyond the eight ramp entries and keeps its full alpha.
    EXPECT_EQ(got[9] >> 24, 255u);
    EXPECT_EQ(got[19], 0xFF123456u);
    // Feathering must change the alpha byte alone.
    EXPECT_EQ(got[1] & 0xFFFFFF, 0x123456u);
}

TEST(TexturePieces, FeatherShortMiddleRunAndVerticalPassOnlyLowers) {
    std::vector<std::uint32_t> words(11, 0x00FFFFFFu);
    // This run is cut at both ends, so the fade stops at half its length: (7 - 3) >> 1 = 2. Just
    // ramp entries 0 .. 2 are used, and those are all solid.
    for (int x = 3; x <= 7; ++x) words[x] = 0xFF000000u;
    TPixels piece = Row(words);
    EXPECT_TRUE(FeatherPieceEdges(&piece, 8, 4));
    const auto got = Words(piece);
    for (int x = 3; x <= 7; ++x) EXPECT_EQ(got[x] >> 24, 1u) << x;

    // A column cut at the top: rows fade, the horizontal fade stays.
    TPixels square(3, 12);
    std::vector<std::uint32_t> grid(36, 0xFF000000u);
    // The top row is empty and the others span the full width, so the row pass fades nothing and
    // the cut shows in the columns.
    for (int x = 0; x < 3; ++x) grid[x] = 0x00FFFFFFu;
    SetWords(square, grid);
    EXPECT_TRUE(FeatherPieceEdges(&square, 8, 4));
    const auto g = Words(square);
    // The column run starts at row 1, so row 5 uses ramp entry 4, which is 51. Row 11 lies past
    // the ramp and touches the border.
    EXPECT_EQ(g[3 * 5 + 1] >> 24, 51u);
    EXPECT_EQ(g[3 * 11 + 1] >> 24, 255u);

    // A new image counts as uncovered here, so the answer is false.
    TPixels empty(4, 4);
    EXPECT_FALSE(FeatherPieceEdges(&empty, 8, 4));
}

TEST(TexturePieces, ExtendBorderFillsOuterColumnsThenRows) {
    // 5 wide: column 1 takes column 2, then column 0 the filled column 1;
    // the same from the right; then the rows: everything is filled.
    TPixels piece(5, 3);
    std::vector<std::uint32_t> words(15, 0);
    words[5 + 2] = 0xFF00AA00u;
    SetWords(piece, words);
    ExtendTextureBorder(&piece);
    EXPECT_EQ(Words(piece), std::vector<std::uint32_t>(15, 0xFF00AA00u));

    // 7 wide: the columns next to the middle one are not border columns.
    TPixels wide(7, 3);
    std::vector<std::uint32_t> row(21, 0);
    // The pixel is in column 3, but columns 1 and 5 copy from columns 2 and 4, which are empty.
    // Nothing spreads sideways; the row step alone carries the pixel up and down.
    row[7 + 3] = 0xFF00AA00u;
    SetWords(wide, row);
    ExtendTextureBorder(&wide);
    std::vector<std::uint32_t> want(21, 0);
    want[3] = want[7 + 3] = want[14 + 3] = 0xFF00AA00u;
    EXPECT_EQ(Words(wide), want);

    // Two pixels wide: only the first and last rows change.
    TPixels narrow(2, 3);
    // Below width 3 the column step is skipped, so the middle row is the source for both others.
    SetWords(narrow, {0, 0, 0xFF000001u, 0xFF000002u, 0, 0});
    ExtendTextureBorder(&narrow);
    EXPECT_EQ(Words(narrow),
              (std::vector<std::uint32_t>{0xFF000001u, 0xFF000002u, 0xFF000001u,
                                          0xFF000002u, 0xFF000001u, 0xFF000002u}));
}

TEST(TexturePieces, SelectAlphaTagKeepsTaggedPixels) {
    // Two tagged pixels of different colours surround one with another tag, so keeping the colour
    // and clearing the rest are both checked.
    TPixels piece = Row({0x05112233u, 0x06112233u, 0x05445566u});
    SelectAlphaTag(&piece, 5, 255);
    EXPECT_EQ(Words(piece),
              (std::vector<std::uint32_t>{0xFF112233u, 0x00FFFFFFu, 0xFF445566u}));
    // The value replaces the whole word, so the alpha of 255 set above becomes 0.
    FillPixels(&piece, 7);
    EXPECT_EQ(Words(piece), (std::vector<std::uint32_t>(3, 7)));
}

TEST(TexturePieces, HsvSectors) {
    std::uint8_t r, g, b;
    HSVToRGB(0, 0, 77, r, g, b);
    // Widened to int so that a failure prints numbers rather than characters.
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{77, 77, 77}));
    // Full saturation at the very start of sector 0 brings both other channels down to 0.
    HSVToRGB(0, 255, 200, r, g, b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{200, 0, 0}));
    // Just past the start of its sector, this hue is almost pure green; the unchecked blue comes
    // out as 3.
    HSVToRGB(86, 255, 255, r, g, b);  // sector 2
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
}

}  // namespace
