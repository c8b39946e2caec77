// Trisection order: points on a line in either order, coincident points,
// ties between axes, and every index once on a scattered set.
#include "zeb_core/trisect.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zeb {
namespace {

// Checks the curve order that TrisectOrder3 and TrisectOrder2 give for small point sets with known
// answers and for a larger scattered one. Order3 copies a flat xyz list into the array type the
// ordering takes and returns the result as a vector, so that a test can compare it directly. Entry
// k of the result is the index of the point visited at step k.
std::vector<std::int32_t> Order3(const std::vector<float>& xyz) {
    DynArray<float> points;
    for (float f : xyz) points.Append(f);
    DynArray<std::int32_t> order;
    TrisectOrder3(points, order);
    return std::vector<std::int32_t>(order.begin(), order.end());
}

TEST(TrisectTest, LineInEitherOrder) {
    EXPECT_EQ(Order3({0, 0, 0, 1, 0, 0, 2, 0, 0}), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(Order3({2, 0, 0, 1, 0, 0, 0, 0, 0}), (std::vector<std::int32_t>{2, 1, 0}));
}

TEST(TrisectTest, CoincidentPointsKeepTheirOrder) {
    std::vector<float> same;
    for (int i = 0; i < 100; ++i) same.insert(same.end(), {1.5f, -2, 7});
    const auto order = Order3(same);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(TrisectTest, EqualExtentsSplitAlongTheLowerAxis) {
    DynArray<float> points;
    // Both axes span 1, so only the tie rule decides: a split along x puts point 0 first, while
    // one along y would put point 1 first.
    for (float f : {0.0f, 1.0f, 1.0f, 0.0f}) points.Append(f);  // (0, 1), (1, 0)
    DynArray<std::int32_t> order;
    TrisectOrder2(points, order);
    ASSERT_EQ(order.Count(), 2);
    EXPECT_EQ(order[0], 0);  // x = 0 first
    EXPECT_EQ(order[1], 1);
}

TEST(TrisectTest, ScatteredPointsGiveAPermutation) {
    std::vector<float> xyz;
    std::uint32_t seed = 7;
    for (int i = 0; i < 300; ++i) {
        for (int a = 0; a < 3; ++a) {
            seed = seed * 1664525u + 1013904223u;
            xyz.push_back(float(seed >> 8) / float(1u << 24));
        }
    }
    // Index 5 is the z of point 1, since 5 = 3 * 1 + 2.
    xyz[5] =
        std::numeric_limits<float>::infinity();  // an unbounded coordinate ends its range
    const auto order = Order3(xyz);
    std::vector<int> seen(300, 0);
    // A dropped index would end with a count of 0 and a repeated one with 2.
    for (std::int32_t i : order) ++seen[std::size_t(i)];
    for (int n : seen) EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace zeb
