// Vertex normals: a flat square under both weightings, sliver faces, the
// arctangent approximation and the quantised normal table.
#include "zeb_core/vertnormals.h"

#include "zeb_core/meshtest.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>

namespace zeb {
namespace {

// Small hand-computable meshes check the normal sums, a sweep of the circle checks the arctangent
// against the standard one, and three lookups check when table entries are shared.
constexpr float kAngleTolerance = 1e-3f;

DynArray<FVector> Coords(std::initializer_list<FVector> points) {
    DynArray<FVector> coords;
    for (const FVector& p : points) coords.Append(p);
    return coords;
}

TEST(VertNormalsTest, FlatSquareHasUpNormalsUnderBothWeightings) {
    DuTriang t(0, 0, 1000);
    // Both faces run counterclockwise seen from above, so their normals point up. Vertices 0 and 2
    // lie on both faces and the others on one, a difference that normalising removes.
    testing::BuildTriang(t, 4, {{0, 1, 2}, {0, 2, 3}});
    const auto coords = Coords({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    for (std::uint32_t flags : {0u, kNormalsAngleWeighted}) {
        DynArray<FVector> normals, faces;
        ComputeVertNormals(t, coords, normals, &faces, flags);
        ASSERT_EQ(normals.Count(), 4);
        for (const FVector& n : normals) {
            EXPECT_NEAR(n.z, 1.0f, 1e-6f);
            EXPECT_NEAR(n.x, 0.0f, 1e-6f);
        }
        ASSERT_EQ(faces.Count(), 2);
        EXPECT_FLOAT_EQ(faces[0].z, 1.0f);  // twice the area
    }
}

TEST(VertNormalsTest, SliverAddsNothingWithAngleWeighting) {
    DuTriang t(0, 0, 1000);
    testing::BuildTriang(t, 3, {{0, 1, 2}});
    // The end angles are about 2e-9, far below the minimum of 1e-5, so angle weighting drops the
    // face. Its cross product is still 1000 x 0.000001 = 0.001, which area weighting keeps.
    const auto coords = Coords({{0, 0, 0}, {1000, 0, 0}, {500, 0.000001f, 0}});
    DynArray<FVector> angle, area;
    ComputeVertNormals(t, coords, angle, nullptr,
                       kNormalsAngleWeighted | kNormalsUnnormalised);
    ComputeVertNormals(t, coords, area, nullptr, kNormalsUnnormalised);
    EXPECT_EQ(angle[0].z, 0.0f);
    EXPECT_GT(area[0].z, 0.0f);
}

TEST(VertNormalsTest, ArctangentStaysWithinAThousandth) {
    EXPECT_NEAR(ApproxAtan2(1, 0), 3.1415927f / 2, kAngleTolerance);
    EXPECT_FLOAT_EQ(ApproxAtan2(0, -1), 3.1415927f);
    for (int i = 0; i < 360; ++i) {
        // Steps from -179.5 to 179.5 degrees avoid 180, where the result jumps between pi and -pi.
        const double a = (i - 179.5) * 3.141592653589793 / 180;
        const float y = float(std::sin(a)), x = float(std::cos(a));
        EXPECT_NEAR(ApproxAtan2(y, x), std::atan2(y, x), kAngleTolerance) << i;
    }
}

TEST(NormalTableTest, EqualQuantisedNormalsShareTheFirstEntry) {
    DynArray<FVector> normals;
    NormalTable table;
    table.Init(&normals);
    EXPECT_EQ(table.FindOrAdd({0, 0, 1}), 0);
    // (0.0001 + 1) x 511.5 truncates to 511, just as for x = 0, so the keys match.
    EXPECT_EQ(table.FindOrAdd({0.0001f, 0, 1}), 0);
    EXPECT_EQ(table.FindOrAdd({0, 1, 0}), 1);
    ASSERT_EQ(normals.Count(), 2);
    // The shared entry still holds the first normal, not the later near-equal one.
    EXPECT_EQ(normals[0].x, 0.0f);
}

}  // namespace
}  // namespace zeb
