// Overlay mark geometry: the disk 10-gon, the pin wedge, the mark scale and
// the halo colour.
#include "drawing/overlaymarks.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

constexpr double kGeometryTolerance = 1e-6;

TEST(OverlayMarks, DiskIsTenGonWithLowestVertexBelowCentre) {
    const TVector2D c(10, 20);
    const std::vector<TVector2D> path = DiskPath(c, 4);
    ASSERT_EQ(path.size(), 12u);
    EXPECT_EQ(path[0], TVector2D(10, 24));
    EXPECT_NEAR(path[1].x, 10, kGeometryTolerance);
    EXPECT_NEAR(path[1].y, 24, kGeometryTolerance);
    EXPECT_NEAR(path[11].x, 10, kGeometryTolerance);
    EXPECT_NEAR(path[11].y, 24, kGeometryTolerance);
    double lowest = -1e9;
    for (std::size_t k = 1; k < path.size(); ++k) {
        EXPECT_NEAR((path[k] - c).Length(), 4, kGeometryTolerance);
        lowest = std::max(lowest, path[k].y);
        if (k > 1) {
            EXPECT_NEAR((path[k] - path[k - 1]).Length(), 8 * std::sin(M_PI / 10),
                        kGeometryTolerance);
        }
    }
    EXPECT_NEAR(lowest, 24, kGeometryTolerance);
    // Half way round: the top vertex.
    EXPECT_NEAR(path[6].y, 16, kGeometryTolerance);
}

TEST(OverlayMarks, PinWedgeOpensUpwardsLeaningLeft) {
    const double opening = 25 * M_PI / 180;
    const auto wedge = PinWedge(TVector2D(50, 50), 14, opening);
    EXPECT_EQ(wedge[0], TVector2D(50, 50));
    for (int k = 1; k < 3; ++k) {
        EXPECT_NEAR((wedge[k] - wedge[0]).Length(), 14, kGeometryTolerance);
        EXPECT_LT(wedge[k].y, 50);  // above the tip
    }
    // The wedge's axis points 110 degrees from +x: to the left of straight up.
    const TVector2D mid = 0.5 * (wedge[1] + wedge[2]);
    EXPECT_LT(mid.x, 50);
    EXPECT_NEAR(std::atan2(50 - mid.y, mid.x - 50) * 180 / M_PI, 110, 1e-9);
    // The opening angle between the two sides.
    const TVector2D a = wedge[1] - wedge[0], b = wedge[2] - wedge[0];
    EXPECT_NEAR(std::acos((a.x * b.x + a.y * b.y) / (14.0 * 14.0)), opening, 1e-9);
}

TEST(OverlayMarks, MarkScaleGrowsWithThePhotoDiagonal) {
    EXPECT_DOUBLE_EQ(MarkScaleForScreenBox(TBox2D(0, 0, 1500, 2000)),
                     0.7 + 2500.0 / 3000);
    EXPECT_DOUBLE_EQ(MarkScaleForScreenBox(TBox2D()), 0.7);
}

TEST(OverlayMarks, ContrastColorIsGreyOnlyBehindYellow) {
    EXPECT_EQ(ContrastColor(TColor(1, 1, 0)), TColor(0.25, 0.25, 0.25));
    EXPECT_EQ(ContrastColor(TColor(1, 0, 0)), TColor(1, 1, 1));
    EXPECT_EQ(ContrastColor(TColor(0, 1, 1)), TColor(1, 1, 1));
    EXPECT_EQ(ContrastColor(TColor(1, 1, 0.001)), TColor(1, 1, 1));
}

}  // namespace
