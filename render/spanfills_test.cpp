// The untextured span fills: depth test, flat and Gouraud colour in 8, 16
// and 32 bits, blends, the ordered dither, ramps, tint bands and gradient
// tables.
#include "render/spanfills.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/interpolator.h"
#include "render/rastertestutil_test.h"

namespace {

using rastertest::Canvas;

using rastertest::Attach;

// A rectangle as a quadrilateral with constant |attribute| triples.
struct Quad {
    // Four x, y, z corners in outline order: top left, top right, bottom right, bottom left.
    float positions[12];
    float attributes[12];
    std::uint32_t indices[4] = {0, 1, 2, 3};
    // Every corner gets the same z and attributes, so all gradients are zero and any pixel inside
    // can stand for the whole fill. With whole-number corners the fill covers x0 to x1 - 1 and y0
    // to y1 - 1: (3, 1, 13, 6) gives 10 columns by 5 rows.
    Quad(float x0, float y0, float x1, float y1, float z, float a0, float a1, float a2)
        : positions{x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z}, attributes{a0, a1, a2,
                                                                            a0, a1, a2,
                                                                            a0, a1, a2,
                                                                            a0, a1, a2} {}
};

// Checks colour only, not coverage: each drawn pixel is compared with an independent barycentric
// evaluation at its centre, while undrawn pixels are passed over. The fixed seed makes every run
// use the same triangles.
TEST(SpanFillTest, GouraudIsWithinOneStepOfAFloatReference) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(0.0f, 64.0f), colour(0.0f, 0.99f);
    int checked = 0;
    for (int trial = 0; trial < 40; ++trial) {
        Canvas<std::uint32_t> canvas(64, 64, 0xFF000000u);
        TDraskGouraudInterpolator it;
        Attach(it, canvas);
        float positions[9], colours[9];
        for (int k = 0; k < 3; ++k) {
            positions[3 * k] = coord(rng);
            positions[3 * k + 1] = coord(rng);
            positions[3 * k + 2] = 0.5f;
            for (int c = 0; c < 3; ++c) colours[3 * k + c] = colour(rng);
        }
        const std::uint32_t indices[] = {0, 1, 2};
        it.DrawShadedPolygon(positions, colours, indices, 3);

        // Barycentric interpolation at pixel centres in double precision.
        const double x0 = positions[0], y0 = positions[1], x1 = positions[3],
                     y1 = positions[4], x2 = positions[6], y2 = positions[7];
        // Twice the signed area. Its sign cancels in w1 and w2, so both windings give the same
        // weights. Triangles under 10 square pixels are skipped, because a tiny divisor goes with
        // steep gradients that magnify rounding.
        const double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
        if (std::abs(area) < 20) continue;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const std::uint32_t p = canvas.At(x, y);
                // A pixel still holding the background was not covered. The 0xFF top byte keeps a
                // drawn black, 0x000000, from being mistaken for it.
                if (p == 0xFF000000u) continue;
                const double px = x + 0.5, py = y + 0.5;
                const double w1 = ((px - x0) * (y2 - y0) - (x2 - x0) * (py - y0)) / area;
                const double w2 = ((x1 - x0) * (py - y0) - (px - x0) * (y1 - y0)) / area;
                const double w0 = 1 - w1 - w2;
                for (int c = 0; c < 3; ++c) {
                    const double v =
                        w0 * colours[c] + w1 * colours[3 + c] + w2 * colours[6 + c];
                    // The upper clamp keeps the result a valid byte: 0.999 * 256 is 255.74, which
                    // floors to 255, whereas 1.0 would give 256.
                    const double expected = std::floor(std::clamp(v, 0.0, 0.999) * 256);
                    // Channel 0 is red at bit 16, channel 1 green at bit 8 and channel 2 blue at
                    // bit 0, matching the order of the attribute triples.
                    const int got = (p >> (16 - 8 * c)) & 0xFF;
                    ASSERT_LE(std::abs(got - expected), 1.0)
                        << "trial " << trial << " pixel " << x << ", " << y << " channel "
                        << c;
                }
                ++checked;
            }
        }
    }
    // Guards against a vacuous pass: if the fills drew nothing, or too many trials were skipped,
    // no assertion above would have run.
    EXPECT_GT(checked, 10000);
}

// Larger depth values are nearer, and the comparison is strict. The buffer starts at exactly the
// quad's depth, so equality rejects every pixel except (5, 5), whose stored value is one lower.
TEST(SpanFillTest, DepthTestDrawsOnlyNearerPixelsAndStoresTheirDepth) {
    Canvas<std::uint32_t> canvas(16, 16);
    auto depth = rastertest::DepthBuffer(16, 16, 1 << 26);
    depth[5 * 16 + 5] = (1 << 26) - 1;
    TDraskFlatInterpolator it;
    Attach(it, canvas, depth.data());
    Quad q(2, 2, 10, 10, 0.5f, 0, 0, 0);  // 0.5 is exactly 1 << 26
    it.DrawFlatPolygon(q.positions, q.indices, 4, 0x123456);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool drawn = x == 5 && y == 5;
            EXPECT_EQ(canvas.At(x, y), drawn ? 0x123456u : 0u) << x << ", " << y;
        }
    }
    EXPECT_EQ(depth[5 * 16 + 5], 1 << 26);
    // The bias is added before the test and the store.
    it.depthBias = 3;
    // The same quad now has depth (1 << 26) + 3, which beats the stored 1 << 26 even at (5, 5).
    // Without the bias the depths would tie and (2, 2) would stay 0.
    it.DrawFlatPolygon(q.positions, q.indices, 4, 0x654321);
    EXPECT_EQ(canvas.At(2, 2), 0x654321u);
    EXPECT_EQ(depth[2 * 16 + 2], (1 << 26) + 3);
}

// The buffer holds the largest 32-bit signed value, which no depth can exceed, so a depth-tested
// fill would draw nothing. Alpha 100 is ignored as well: blending 0xA7 over 0 would give 65 rather
// than the 0xA7 that the loop demands.
TEST(SpanFillTest, ByteOutputFillsBytesAndIgnoresTheDepthBuffer) {
    Canvas<std::uint8_t> canvas(16, 8);
    auto depth = rastertest::DepthBuffer(16, 8, 0x7FFFFFFF);
    TDraskFlatInterpolator it;
    Attach(it, canvas, depth.data(), 100);
    Quad q(3, 1, 13, 6, 0.5f, 0, 0, 0);
    it.DrawFlatPolygon(q.positions, q.indices, 4, 0x1234A7);
    int drawn = 0;
    for (std::uint8_t p : canvas.pixels) {
        EXPECT_TRUE(p == 0 || p == 0xA7);
        drawn += p == 0xA7;
    }
    EXPECT_EQ(drawn, 10 * 5);
}

// Exercises the tie-break in EdgePair. The x values are equal at the first row, so only the
// slopes, -0.5 and +0.5 pixels per row, tell left from right. Ordered the other way, the left end
// would lie beyond the right one on each later row and nothing would be drawn.
TEST(SpanFillTest, EqualSlopesApexDrawsFromTheSecondRow) {
    // Both edges leave (20, 10.5) at the first row's centre: the one with the
    // smaller slope is the left edge, and the empty first row still advances.
    Canvas<std::uint32_t> canvas(40, 40);
    TDraskFlatInterpolator it;
    Attach(it, canvas);
    const float positions[] = {20, 10.5f, 0.5f, 30, 30.5f, 0.5f, 10, 30.5f, 0.5f};
    const std::uint32_t indices[] = {0, 1, 2};
    it.DrawFlatPolygon(positions, indices, 3, 1);
    int firstRow = -1, count = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (!canvas.At(x, y)) continue;
            if (firstRow < 0) firstRow = y;
            ++count;
        }
    }
    // Row 10 has its centre on the apex and zero width. Row 11 runs from 19.5 to 20.5, which
    // rounds to the single pixel 20.
    EXPECT_EQ(firstRow, 11);
    // Rows 10 to 29 are 0, 1, 2 ... 19 pixels wide, which sums to 190. Row 30, whose centre lies
    // on the bottom edge, is left out.
    EXPECT_EQ(count, 190);
}

// Draws one triangle into a top-down and a bottom-up canvas and compares them by image row, so a
// fill that mishandles the direction of the row step shows up as a flipped or shifted picture.
TEST(SpanFillTest, BottomUpOutputsAreAddressedByImageRow) {
    Canvas<std::uint32_t> down(20, 20), up(20, 20, 0, false);
    for (auto* c : {&down, &up}) {
        TDraskFlatInterpolator it;
        Attach(it, *c);
        const float positions[] = {3, 2, 0.5f, 17, 5, 0.5f, 6, 18, 0.5f};
        const std::uint32_t indices[] = {0, 1, 2};
        it.DrawFlatPolygon(positions, indices, 3, 9);
    }
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) ASSERT_EQ(down.At(x, y), up.At(x, y));
    }
}

TEST(SpanFillTest, AlphaOneTwentyEightHalvesGouraudButBlendsFlat) {
    // Odd channels show the difference: halving drops both low bits, the
    // general blend rounds the difference down.
    Canvas<std::uint32_t> flat(8, 8, 0x010101), gouraud(8, 8, 0x010101);
    // 3.5 / 256 lies in the middle of the step for channel value 3, so small set-up rounding
    // cannot tip it to 2 or 4.
    Quad q(0, 0, 8, 8, 0.5f, 3.5f / 256, 3.5f / 256, 3.5f / 256);
    TDraskFlatInterpolator f;
    Attach(f, flat, nullptr, 128);
    f.DrawFlatPolygon(q.positions, q.indices, 4, 0x030303);
    TDraskGouraudInterpolator g;
    Attach(g, gouraud, nullptr, 128);
    g.DrawShadedPolygon(q.positions, q.attributes, q.indices, 4);
    // The general blend gives 1 + ((3 - 1) * 128 >> 8) = 2 per channel.
    EXPECT_EQ(flat.At(4, 4), 0x020202u);
    // Halving gives (3 >> 1) + (1 >> 1) = 1 per channel, one less than the flat fill at the same
    // alpha.
    EXPECT_EQ(gouraud.At(4, 4), 0x010101u);

    // Random colours: halving is floor(new / 2) + floor(old / 2) per channel.
    std::mt19937 rng(8);
    for (int trial = 0; trial < 50; ++trial) {
        const std::uint32_t old = rng() & 0xFFFFFF;
        Canvas<std::uint32_t> c(4, 4, old);
        const std::uint32_t r = rng() & 0xFF, gr = rng() & 0xFF, b = rng() & 0xFF;
        Quad colourQuad(0, 0, 4, 4, 0.5f, (r + 0.5f) / 256, (gr + 0.5f) / 256,
                        (b + 0.5f) / 256);
        TDraskGouraudInterpolator h;
        Attach(h, c, nullptr, 128);
        h.DrawShadedPolygon(colourQuad.positions, colourQuad.attributes,
                            colourQuad.indices, 4);
        // Each channel is halved on its own, so no low bit may leak into the channel below. For
        // example, new 1 over old 255 gives 0 + 127 = 127.
        const std::uint32_t expected = ((r / 2 + ((old >> 16) & 0xFF) / 2) << 16) |
                                       ((gr / 2 + ((old >> 8) & 0xFF) / 2) << 8) |
                                       (b / 2 + (old & 0xFF) / 2);
        ASSERT_EQ(c.At(1, 1), expected) << std::hex << old;
    }
}

TEST(SpanFillTest, GeneralAlphaBlendsEachChannelTowardsTheColour) {
    Canvas<std::uint32_t> c(8, 8, 0x00102030);
    TDraskFlatInterpolator f;
    Attach(f, c, nullptr, 100);
    Quad q(0, 0, 8, 8, 0.5f, 0, 0, 0);
    f.DrawFlatPolygon(q.positions, q.indices, 4, 0x00F0E0D0);
    // Integer division truncates towards zero while the blend's shift rounds down. The two agree
    // here because the colour exceeds the background in every channel; a darker colour would need
    // a floor. Red gives 16 + 224 * 100 / 256 = 103, green 107 and blue 110.
    auto channel = [](int o, int s) { return o + (s - o) * 100 / 256; };
    EXPECT_EQ(c.At(3, 3), static_cast<std::uint32_t>((channel(0x10, 0xF0) << 16) |
                                                     (channel(0x20, 0xE0) << 8) |
                                                     channel(0x30, 0xD0)));
}

TEST(SpanFillTest, SixteenBitBlendWorksOnFiveBitChannels) {
    Canvas<std::uint16_t> c(8, 8, (4 << 10) | (8 << 5) | 12);
    TDraskFlatInterpolator f;
    Attach(f, c, nullptr, 128);  // five-bit weight 16
    Quad q(0, 0, 8, 8, 0.5f, 0, 0, 0);
    // A flat colour for 16-bit output is already a pixel in the output's layout, not 0x00RRGGBB.
    // With weight 128 >> 3 = 16, half of each difference is added: red 4 + 12, green 8 + 8 and
    // blue 12 + 4 all reach 16.
    f.DrawFlatPolygon(q.positions, q.indices, 4, (28 << 10) | (24 << 5) | 20);
    EXPECT_EQ(c.At(2, 2), (16 << 10) | (16 << 5) | 16);
}

// 0.5 is exactly 16 of 32 steps, so a dither offset smaller than one step can never carry it to
// 17, and all pixels must agree.
TEST(SpanFillTest, DitheredHalfGivesSixteenIn565) {
    Canvas<std::uint16_t> c(8, 8);
    c.info.channelLayout = DraskMakeChannelLayout(5, 6, 5);
    TDraskGouraudInterpolator g;
    Attach(g, c);
    Quad q(0, 0, 8, 8, 0.5f, 0.5f, 0.5f, 0.5f);
    g.DrawShadedPolygon(q.positions, q.attributes, q.indices, 4);
    for (std::uint16_t p : c.pixels) {
        EXPECT_EQ(p >> 11, 16);
        // Green has six bits starting at bit 5. Shifting by 6 drops its lowest bit and leaves the
        // five that the dither works on.
        EXPECT_EQ((p >> 6) & 31, 16);
        EXPECT_EQ(p & 31, 16);
    }
}

TEST(SpanFillTest, DitherAveragesToTheChannelValueOverFourByFourBlocks) {
    for (int step = 0; step < 60; ++step) {
        // Runs from 0.013 to about 0.963, or 30.8 steps. Staying below 31 leaves room for the
        // dither to round up without reaching the channel's maximum, which would pull the average
        // down.
        const float value = 0.013f + step * 0.0161f;
        Canvas<std::uint16_t> c(8, 8);
        TDraskGouraudInterpolator g;
        Attach(g, c);
        Quad q(0, 0, 8, 8, 0.5f, value, value, value);
        g.DrawShadedPolygon(q.positions, q.attributes, q.indices, 4);
        // The offsets repeat every four pixels both ways, so each block uses all sixteen once. The
        // average therefore moves in sixteenths of a step, 0.0625, which the tolerance of 0.1 has
        // to cover.
        for (int by = 0; by < 8; by += 4) {
            for (int bx = 0; bx < 8; bx += 4) {
                double sums[3] = {0, 0, 0};
                for (int y = by; y < by + 4; ++y) {
                    for (int x = bx; x < bx + 4; ++x) {
                        const std::uint16_t p = c.At(x, y);
                        sums[0] += p >> 10;
                        sums[1] += (p >> 5) & 31;
                        sums[2] += p & 31;
                    }
                }
                // Sixteen offsets spread over one step; the odd 0x5200
                // entry shifts one of them by 0.07 of a step.
                for (double s : sums) ASSERT_NEAR(s / 16, value * 32, 0.1) << value;
            }
        }
    }
}

// Both ramps hold their own index in each entry, so the pixel read back is the entry that was
// chosen. Inside the unit range that is the intensity times 512 rounded down: 0.25 gives 128 and
// 0.999 gives 511.
TEST(SpanFillTest, RampIntensitiesOutsideTheUnitRangeAreClamped) {
    std::vector<std::uint32_t> ramp32(512);
    std::vector<std::uint16_t> ramp16(512);
    for (int k = 0; k < 512; ++k) {
        ramp32[k] = static_cast<std::uint32_t>(k);
        ramp16[k] = static_cast<std::uint16_t>(k);
    }
    struct Case {
        float intensity;
        std::uint32_t entry;
    };
    // The last three cases would index outside the 512 entries if they were not clamped, 40.0 far
    // beyond the end and -0.3 before the start.
    for (const Case& cs : {Case{0.25f, 128}, Case{0.999f, 511}, Case{1.5f, 511},
                           Case{-0.3f, 0}, Case{40.0f, 511}}) {
        Canvas<std::uint32_t> c32(8, 8);
        Canvas<std::uint16_t> c16(8, 8);
        const float positions[] = {0, 0, 0.5f, 8, 0, 0.5f, 8, 8, 0.5f, 0, 8, 0.5f};
        const float intensity[] = {cs.intensity, cs.intensity, cs.intensity,
                                   cs.intensity};
        const std::uint32_t indices[] = {0, 1, 2, 3};
        TDraskRampInterpolator r;
        r.ramp32 = ramp32.data();
        r.ramp16 = ramp16.data();
        Attach(r, c32);
        r.DrawShadedPolygon(positions, intensity, indices, 4);
        Attach(r, c16);
        r.DrawShadedPolygon(positions, intensity, indices, 4);
        EXPECT_EQ(c32.At(3, 3), cs.entry) << cs.intensity;
        EXPECT_EQ(c16.At(3, 3), cs.entry) << cs.intensity;
    }
}

// One intensity is sampled in each of the four bands. This fixes their order, with the three tints
// first and white on top, but not the exact limits between them.
TEST(SpanFillTest, TintBandsByIntensity) {
    struct Case {
        float intensity;
        std::uint32_t expected32, expected16;
    };
    for (const Case& cs : {Case{0.1f, 0x111111, 0x1111}, Case{0.3f, 0x222222, 0x2222},
                           Case{0.6f, 0x333333, 0x3333}, Case{0.9f, 0xFFFFFF, 0x7FFF}}) {
        const float positions[] = {0, 0, 0.5f, 8, 0, 0.5f, 8, 8, 0.5f, 0, 8, 0.5f};
        const float intensity[] = {cs.intensity, cs.intensity, cs.intensity,
                                   cs.intensity};
        const std::uint32_t indices[] = {0, 1, 2, 3};
        Canvas<std::uint32_t> c32(8, 8);
        Canvas<std::uint16_t> c16(8, 8);
        auto depth = rastertest::DepthBuffer(8, 8);
        TDraskTintInterpolator t;
        t.tint[0] = 0x111111;
        t.tint[1] = 0x222222;
        t.tint[2] = 0x333333;
        Attach(t, c32, depth.data());
        t.DrawShadedPolygon(positions, intensity, indices, 4);
        // Tints are written as raw pixels, so they must be set again in the 16-bit format when the
        // output changes. White needs no tint: it is 0xFFFFFF in 32 bits and 0x7FFF in the 5-5-5
        // layout.
        t.tint[0] = 0x1111;
        t.tint[1] = 0x2222;
        t.tint[2] = 0x3333;
        // The second quad has the same depth as the first. Against the depth stored by the first
        // draw, the strict test would reject it, so the buffer is cleared between them.
        depth.assign(depth.size(), 0);
        Attach(t, c16, depth.data());
        t.DrawShadedPolygon(positions, intensity, indices, 4);
        EXPECT_EQ(c32.At(4, 4), cs.expected32) << cs.intensity;
        EXPECT_EQ(c16.At(4, 4), cs.expected16) << cs.intensity;
        // Without a depth buffer the tint fill draws nothing.
        Canvas<std::uint32_t> none(8, 8);
        Attach(t, none);
        t.DrawShadedPolygon(positions, intensity, indices, 4);
        EXPECT_EQ(none.At(4, 4), 0u);
    }
}

// The expected entries fit these rules, scaled by 512 and clamped to 0..511: kind 0 uses c0 alone,
// kind 1 the larger magnitude of c0 and c1, and kind 2 the sum of their squares. For example, kind
// 2 with 0.5 and 0.5 gives 0.5 * 512 = 256, and kind 1 with -0.25 and 0.125 gives 128.
TEST(SpanFillTest, GradientTablesIndexByKind) {
    std::vector<std::uint32_t> table(512);
    for (int k = 0; k < 512; ++k) table[k] = static_cast<std::uint32_t>(k);
    // The largest 11.21 value below one. Its exact square times 512 would floor to 511, so the 510
    // expected for kind 2 pins the result of the fill's own fixed-point arithmetic.
    const float top = 1.0f - 1.0f / (1 << 21);
    struct Case {
        std::uint32_t kind;
        float c0, c1;
        std::uint32_t entry;
    };
    for (const Case& cs :
         {Case{2, 0, 0, 0}, Case{2, top, 0, 510}, Case{2, 0.5f, 0.5f, 256},
          Case{2, -3.0f, 3.0f, 511}, Case{1, -0.25f, 0.125f, 128},
          Case{1, 0.1f, 2.0f, 511}, Case{0, 0.5f, 0.9f, 256}, Case{0, -0.5f, 0, 0},
          Case{0, 1.5f, 0, 511}}) {
        // The background lies outside the table's values 0..511, so a drawn entry 0 cannot be
        // confused with an untouched pixel.
        Canvas<std::uint32_t> c(8, 8, 0xDEAD);
        TDraskGouraudInterpolator g;
        g.colourTable = table.data();
        // With a colour table set, the colour field selects the gradient kind instead of holding a
        // colour.
        g.colour = cs.kind;
        Attach(g, c);
        Quad q(0, 0, 8, 8, 0.5f, cs.c0, cs.c1, 0);
        g.DrawShadedPolygon(q.positions, q.attributes, q.indices, 4);
        EXPECT_EQ(c.At(3, 3), cs.entry)
            << "kind " << cs.kind << " " << cs.c0 << ", " << cs.c1;
    }
}

TEST(SpanFillTest, GradientTablesOnSixteenAndEightBitOutputs) {
    // All entries are equal, so the checks depend on how an entry is converted to the output
    // format and not on which one is picked.
    std::vector<std::uint32_t> table(512, 0x00FF8000);
    Canvas<std::uint16_t> c16(8, 8);
    Canvas<std::uint8_t> c8(8, 8, 0x55);
    TDraskGouraudInterpolator g;
    g.colourTable = table.data();
    g.colour = 1;
    Quad q(0, 0, 8, 8, 0.5f, 0.3f, 0.2f, 0);
    Attach(g, c16);
    g.DrawShadedPolygon(q.positions, q.attributes, q.indices, 4);
    // 255 -> 31 and 128 -> 16 whatever the dither; blue 0 stays 0.
    EXPECT_EQ(c16.At(0, 0), (31 << 10) | (16 << 5));
    // Pixel (3, 1) falls on the irregular 0x5200 dither entry. 255 is 31.875 five-bit steps, so an
    // offset must not carry it past 31, while 128 is exactly 16 and has a whole step of room.
    EXPECT_EQ(c16.At(3, 1), (31 << 10) | (16 << 5));
    Attach(g, c8);
    g.DrawShadedPolygon(q.positions, q.attributes, q.indices, 4);
    // The entry's low byte is 0, so 0xFF cannot come from cutting the colour to its low byte as
    // the flat byte fill does.
    EXPECT_EQ(c8.At(2, 2), 0xFF);
    // Linear gradients write nothing to bytes.
    g.colour = 0;
    // A fresh canvas is needed because the previous draw has already replaced the 0x55 that shows
    // an untouched byte.
    Canvas<std::uint8_t> linear(8, 8, 0x55);
    Attach(g, linear);
    g.DrawShadedPolygon(q.positions, q.attributes, q.indices, 4);
    EXPECT_EQ(linear.At(2, 2), 0x55);
}

}  // namespace
