// The coordinate plug: positions off the quantisation grid come back within
// half a step on each axis (each axis has a step of its own), a flat axis
// gets one bit, the box's maximum corner quantises to the mask.
#include "zeb_core/umfcoordplug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "zeb_core/umffixture_test.h"

namespace zeb {
namespace {

// Bits per axis as the factory gives them for the box at the default
// precision.
void DefaultBits(const FVector& low, const FVector& high, std::int32_t bits[3]) {
    const float extent[3] = {high.x - low.x, high.y - low.y, high.z - low.z};
    const float side = std::max({extent[0], extent[1], extent[2]});
    for (int a = 0; a < 3; ++a) bits[a] = UMFAxisBits(extent[a], side / 1024.0f);
}

// Points spread over the box by a fixed sequence, none of them on the grid
// but by chance.
std::vector<FVector> Spread(const FVector& low, const FVector& high, int n) {
    std::vector<FVector> out;
    std::uint32_t seed = 20261218;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    for (int i = 0; i < n; ++i) {
        out.push_back(FVector{float(low.x + next() * (high.x - low.x)),
                              float(low.y + next() * (high.y - low.y)),
                              float(low.z + next() * (high.z - low.z))});
    }
    return out;
}

TEST(UMFCoordQuantiserTest, OffGridPositionsComeBackWithinHalfTheirAxisStep) {
    struct Box {
        FVector low, high;
    };
    // Sides far apart, so that a tolerance of the largest side's step would
    // pass the small ones whatever they did; an offset box; a long thin one.
    const Box boxes[] = {
        {{0, 0, 0}, {1, 0.37f, 0.052f}},
        {{-310.25f, 17.5f, 1000}, {-12.125f, 80.75f, 1002.5f}},
        {{0, -0.001f, 0}, {0.0003f, 0.001f, 40}},
    };
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.high.x);
        std::int32_t bits[3];
        DefaultBits(box.low, box.high, bits);
        UMFCoordQuantiser q;
        q.Set(box.low, box.high, bits);
        const std::array<double, 3> half = testing::HalfCoordSteps(box.low, box.high);
        std::int32_t worse = 0;
        for (const FVector& p : Spread(box.low, box.high, 2000)) {
            const float axis[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                const float back = q.Dequantise(a, q.Quantise(a, axis[a]));
                if (std::fabs(double(back) - axis[a]) > half[std::size_t(a)] &&
                    ++worse < 4) {
                    ADD_FAILURE() << "axis " << a << ": " << axis[a] << " came back as "
                                  << back << ", half step " << half[std::size_t(a)];
                }
            }
        }
        EXPECT_EQ(worse, 0);
    }
}

TEST(UMFCoordQuantiserTest, FlatAxisHasOneBitAndTheMaximumIsTheMask) {
    const FVector low{0, 0, 5}, high{2, 1, 5};
    std::int32_t bits[3];
    DefaultBits(low, high, bits);
    EXPECT_EQ(bits[0], 11);
    EXPECT_EQ(bits[1], 10);
    EXPECT_EQ(bits[2], 1);
    UMFCoordQuantiser q;
    q.Set(low, high, bits);
    EXPECT_EQ(q.Quantise(0, 2.0f), 2047);
    EXPECT_EQ(q.Quantise(1, 1.0f), 1023);
    EXPECT_EQ(q.Quantise(2, 5.0f), 0);
    EXPECT_EQ(q.Dequantise(2, 0), 5.0f);
    // Outside the box: clamped to its codes.
    EXPECT_EQ(q.Quantise(0, 7.0f), 2047);
    EXPECT_EQ(q.Quantise(0, -1.0f), 0);
}

// A closed torus of |rings| x |sides| vertices, squeezed to sides of
// 1 x 0.37 x 0.052 and moved off the origin.
std::unique_ptr<DuTrans> SqueezedTorus(int rings, int sides) {
    std::vector<testing::Triple> faces;
    const auto at = [rings, sides](int i, int j) {
        return std::int32_t((i % rings) * sides + j % sides);
    };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < sides; ++j) {
            faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return testing::MakeObject(rings * sides, faces, [rings, sides](int v) {
        const double u = 2 * M_PI * (v / sides) / rings,
                     w = 2 * M_PI * (v % sides) / sides;
        const double r = 1 + 0.4 * std::cos(w);
        return FVector{float(0.3 + 0.5 * r / 1.4 * std::cos(u)),
                       float(-2.1 + 0.185 * r / 1.4 * std::sin(u)),
                       float(7.7 + 0.026 * std::sin(w))};
    });
}

TEST(UMFCoordPlugTest, BodyBringsOffGridPositionsBackWithinHalfTheirAxisStep) {
    auto object = SqueezedTorus(24, 9);
    MemBitStream body;
    testing::WriteBody(*object, body);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    testing::ExpectSamePositions(*object, *read, testing::HalfCoordSteps(object->coords));
}

}  // namespace
}  // namespace zeb
