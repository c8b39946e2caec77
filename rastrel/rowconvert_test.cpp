// Tests of the pixel-row conversions.
#include "rastrel/rowconvert.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RowConvert, Unpack1ReadsTheTopBitsOfTheLastByte) {
    const Bytes src = {0b10110010, 0b01000000};
    // Ten pixels take all of the first byte and two bits of the second, whose remaining six bits
    // must be ignored.
    Bytes dst(10);
    rowconv::Unpack1(10, src.data(), dst.data());
    EXPECT_EQ(dst, (Bytes{1, 0, 1, 1, 0, 0, 1, 0, 0, 1}));
}

TEST(RowConvert, Unpack4TakesTheHighNibbleFirst) {
    // Three pixels end on a high nibble, so the final F must not appear in the result.
    const Bytes src = {0xA5, 0x3F};
    Bytes dst(3);
    rowconv::Unpack4(3, src.data(), dst.data());
    EXPECT_EQ(dst, (Bytes{10, 5, 3}));
}

TEST(RowConvert, WideningInPlaceKeepsEveryPixel) {
    // Grey8ToQuad, TripleToQuad and Map8Quad all run backwards so that the
    // source may sit at the start of the destination buffer.
    Bytes buffer = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The buffer has the output's size, 3 x 4 bytes, with the three grey bytes at its start.
    rowconv::Grey8ToQuad(3, buffer.data(), buffer.data());
    EXPECT_EQ(buffer, (Bytes{1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0}));

    Bytes rgb = {10, 20, 30, 40, 50, 60, 0, 0};
    // A forward walk would store pixel 0's zero over byte 3, the 40 that begins pixel 1.
    rowconv::TripleToQuad(2, rgb.data(), rgb.data());
    EXPECT_EQ(rgb, (Bytes{10, 20, 30, 0, 40, 50, 60, 0}));

    Bytes swapped = {10, 20, 30, 40, 50, 60, 0, 0};
    rowconv::TripleToQuadSwapped(2, swapped.data(), swapped.data());
    EXPECT_EQ(swapped, (Bytes{30, 20, 10, 0, 60, 50, 40, 0}));

    // The fourth bytes of the entries, 6 and 4, must come out as 0.
    const Bytes table = {9, 8, 7, 6, 1, 2, 3, 4};
    Bytes idx = {1, 0, 0, 0, 0, 0, 0, 0};
    // Walking forwards, the first pixel would replace the second index with 2, which lies outside
    // this two-entry table.
    rowconv::Map8Quad(2, idx.data(), idx.data(), table.data());
    EXPECT_EQ(idx, (Bytes{1, 2, 3, 0, 9, 8, 7, 0}));
}

TEST(RowConvert, Map8TripleUsesThreeByteEntries) {
    const Bytes table = {9, 8, 7, 1, 2, 3};
    // Index 1 must start at table byte 3; a stride of four would start it at byte 4 and give 2
    // first.
    const Bytes src = {1, 0};
    Bytes dst(8);
    rowconv::Map8Triple(2, src.data(), dst.data(), table.data());
    EXPECT_EQ(dst, (Bytes{1, 2, 3, 0, 9, 8, 7, 0}));
}

TEST(RowConvert, FiveBitChannelsRepeatTheirTopBits) {
    // The word is 0x7FFF: all three fields are 31 and bit 15 is clear.
    const Bytes white = {0xFF, 0x7F};
    Bytes out(3);
    rowconv::Rgb555ToTriple(1, white.data(), out.data());
    EXPECT_EQ(out, (Bytes{255, 255, 255}));
    // A field of 1 gives 1 << 3 = 8, as its top three bits are zero and add nothing.
    const Bytes one = {0x01, 0x00};
    rowconv::Rgb555ToTriple(1, one.data(), out.data());
    EXPECT_EQ(out, (Bytes{8, 0, 0}));

    // The words are 0x8000 and 0x001F, so the top bit and the lowest field are each tested alone
    // and neither may leak into the other.
    const Bytes alpha = {0x00, 0x80, 0x1F, 0x00};
    Bytes quad(8);
    rowconv::Argb1555ToQuad(2, alpha.data(), quad.data());
    EXPECT_EQ(quad, (Bytes{0, 0, 0, 255, 255, 0, 0, 0}));
}

TEST(RowConvert, NarrowingAndReordering) {
    // Eight distinct values make any misplaced byte visible.
    const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes tri(6);
    rowconv::QuadToTriple(2, src.data(), tri.data());
    EXPECT_EQ(tri, (Bytes{1, 2, 3, 5, 6, 7}));
    rowconv::QuadToTripleSwapped(2, src.data(), tri.data());
    EXPECT_EQ(tri, (Bytes{3, 2, 1, 7, 6, 5}));
    Bytes quad(8);
    rowconv::QuadReversed(2, src.data(), quad.data());
    EXPECT_EQ(quad, (Bytes{4, 3, 2, 1, 8, 7, 6, 5}));
    // quad still holds the reversed pixels, so the copy has to replace them to pass.
    rowconv::QuadCopy(2, src.data(), quad.data());
    EXPECT_EQ(quad, src);
    Bytes ch(2);
    rowconv::ExtractChannel(2, src.data(), ch.data(), 2);
    EXPECT_EQ(ch, (Bytes{3, 7}));
}

// The boxes cover pixels 0-2, 3-5 and 6-8, whose first bytes average to 10, 40 and 70; pixel 9 is
// not used. The constant third and fourth bytes must come through unchanged.
TEST(RowConvert, ReduceQuadRowAveragesBoxesOfThree) {
    Bytes row(10 * 4);
    for (int i = 0; i < 10; ++i) {
        row[i * 4 + 0] = std::uint8_t(i * 10);
        row[i * 4 + 1] = std::uint8_t(i);
        row[i * 4 + 2] = 200;
        row[i * 4 + 3] = 255;
    }
    Bytes out(3 * 4);
    rowconv::ReduceQuadRow(3, row.data(), out.data(), 10, 3.0);
    EXPECT_EQ(out, (Bytes{10, 1, 200, 255, 40, 4, 200, 255, 70, 7, 200, 255}));
}

TEST(RowConvert, ReductionAveragesEachChannelWithoutCarries) {
    // Summing the packed words would carry the low bytes' overflow into the
    // next channel; per channel 0xFF and 0x01 average to 0x80.
    const Bytes row = {0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    Bytes out(4);
    // The first bytes sum to 256, more than a byte holds, before the division by 2 gives 0x80.
    rowconv::ReduceQuadRow(1, row.data(), out.data(), 2, 2.0);
    EXPECT_EQ(out, (Bytes{0x80, 0x00, 0x00, 0x00}));
}

TEST(RowConvert, ReductionPullsTheLastBoxInsideTheRow) {
    // Five grey pixels of 0, 30, 60, 90 and 120; the boxes 0-1 and 2-3 average to 15 and 75.
    const Bytes row = {0, 0, 0, 30, 30, 30, 60, 60, 60, 90, 90, 90, 120, 120, 120};
    Bytes out(2 * 3);
    // A step of 2.5: boxes of 2 from 0 and from floor(2.5) = 2, then a third from
    // 5 would pass the end; with two outputs the second box is 2-3.
    rowconv::ReduceTripleRow(2, row.data(), out.data(), 5, 2.5);
    EXPECT_EQ(out, (Bytes{15, 15, 15, 75, 75, 75}));
    Bytes last(3);
    // A step wider than the row shrinks the box to all five pixels: 300 / 5 = 60.
    rowconv::ReduceTripleRow(1, row.data() + 0, last.data(), 5, 6.0);
    EXPECT_EQ(last, (Bytes{60, 60, 60}));
}

}  // namespace
