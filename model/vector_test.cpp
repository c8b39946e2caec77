// 2D and 3D vectors: normalisation, angles in degrees, cross products.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "model/vector2d.h"
#include "model/vector3d.h"

namespace {

// Checks vector arithmetic on small inputs whose results can be worked out by hand, such as 3-4-5
// triangles. Some comparisons are exact, while others leave room for rounding in quotients and
// trigonometric functions. The angle cases come from a table that also supplies the test names,
// and two further tests pin the conversion factors between degrees and radians.
TEST(Vector3DTest, NormalizeReturnsTheOldLengthAndLeavesZeroAlone) {
    TVector3D zero(0, 0, 0);
    EXPECT_EQ(zero.Normalize(), 0.0);
    EXPECT_EQ(zero, TVector3D::Zero);
    TVector3D v(3, 4, 0);
    EXPECT_EQ(v.Normalize(), 5.0);
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.y, 0.8);
    EXPECT_EQ(v.z, 0.0);
}

TEST(Vector3DTest, SetLengthScalesButLeavesAZeroVector) {
    TVector3D v(0, 3, 4);
    // The old length is 5, so the factor is 10 / 5 = 2 and (3, 4) becomes (6, 8).
    v.SetLength(10);
    EXPECT_DOUBLE_EQ(v.y, 6);
    EXPECT_DOUBLE_EQ(v.z, 8);
    TVector3D zero(0, 0, 0);
    zero.SetLength(2);
    EXPECT_EQ(zero, TVector3D::Zero);
}

TEST(Vector3DTest, CrossFollowsTheRightHandRule) {
    EXPECT_EQ(TVector3D(1, 0, 0).Cross(TVector3D(0, 1, 0)), TVector3D(0, 0, 1));
    EXPECT_EQ(TVector3D(0, 1, 0).Cross(TVector3D(1, 0, 0)), TVector3D(0, 0, -1));
    // By components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
    EXPECT_EQ(TVector3D(1, 2, 3).Cross(TVector3D(4, 5, 6)), TVector3D(-3, 6, -3));
}

TEST(Vector3DTest, ComponentwiseOperators) {
    const TVector3D a(1, 2, 3);
    const TVector3D b(2, 4, 8);
    EXPECT_EQ(a + b, TVector3D(3, 6, 11));
    EXPECT_EQ(b - a, TVector3D(1, 2, 5));
    EXPECT_EQ(MultiplyComponents(a, b), TVector3D(2, 8, 24));
    // 8 / 3 has no exact double, so the expected value is written as the same division.
    EXPECT_EQ(DivideComponents(b, a), TVector3D(2, 2, 8.0 / 3));
    EXPECT_EQ(2.0 * a, a * 2.0);
    EXPECT_EQ(b / 2, TVector3D(1, 2, 4));
    EXPECT_EQ(Dot(a, b), 34.0);
}

TEST(Vector2DTest, NormalizeAndLerp) {
    TVector2D zero(0, 0);
    EXPECT_EQ(zero.Normalize(), 0.0);
    EXPECT_EQ(zero, TVector2D::Zero);
    TVector2D v(-3, 4);
    EXPECT_EQ(v.Normalize(), 5.0);
    // Exact comparison holds because IEEE division rounds -3 / 5 and 4 / 5 to the same doubles as
    // the literals.
    EXPECT_EQ(v, TVector2D(-0.6, 0.8));
    // A quarter of the way from the origin: 0.25 * 4 = 1 and 0.25 * -8 = -2.
    EXPECT_EQ(TVector2D(0, 0).Lerp(TVector2D(4, -8), 0.25), TVector2D(1, -2));
    EXPECT_EQ(TVector2D(1, -2).Negated(), TVector2D(-1, 2));
}

struct AngleCase {
    const char* name;
    TVector2D v;
    double degrees;
};

std::ostream& operator<<(std::ostream& out, const AngleCase& c) {
    return out << c.name;
}

class Vector2DAngleTest : public testing::TestWithParam<AngleCase> {};

TEST_P(Vector2DAngleTest, GivesTheDirectionInDegrees) {
    // The tolerance is needed because the core's degree factor puts 45 degrees about 6e-9 too low.
    EXPECT_NEAR(GetParam().v.GetAngleDegrees(), GetParam().degrees, 1e-7) << GetParam().v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Vector2DAngleTest,
    testing::Values(AngleCase{"Zero", {0, 0}, 0}, AngleCase{"Up", {0, 3}, 90},
                    AngleCase{"Down", {0, -2}, 270}, AngleCase{"Left", {-1, 0}, 180},
                    AngleCase{"Right", {5, 0}, 0}, AngleCase{"FirstQuadrant", {1, 1}, 45},
                    AngleCase{"SecondQuadrant", {-1, 1}, 135},
                    AngleCase{"ThirdQuadrant", {-1, -1}, 225},
                    AngleCase{"FourthQuadrant", {1, -1}, 315}),
    [](const testing::TestParamInfo<AngleCase>& testInfo) {
        return testInfo.param.name;
    });

TEST(Vector2DTest, AnglesUseTheCoreDegreeFactor) {
    // The factor 57.29577950560105 differs from 180 / pi in the tenth digit.
    EXPECT_EQ(TVector2D(1, -1).GetAngleDegrees(),
              std::atan(-1.0) * 57.29577950560105 + 360);
    EXPECT_NE(TVector2D(1, 1).GetAngleDegrees(), 45.0);
}

TEST(Vector2DTest, SetPolarAndSetAngleDegrees) {
    TVector2D v;
    v.SetPolar(90, 2);
    EXPECT_NEAR(v.x, 0, 1e-15);
    EXPECT_DOUBLE_EQ(v.y, 2);
    // The cosine of the rounded angle is tiny but not 0; comparing with the same expression pins
    // the radian factor.
    EXPECT_EQ(v.x, 2 * std::cos(90 * 0.017453292519943295));
    TVector2D w(3, 4);
    // The length 5 is taken before the components are overwritten, which gives (-5, almost 0).
    w.SetAngleDegrees(180);
    EXPECT_DOUBLE_EQ(w.x, -5);
    EXPECT_NEAR(w.y, 0, 1e-14);
}

TEST(VectorPrintingTest, ShowsAllDigits) {
    std::ostringstream out;
    out << TVector3D(0.1, -2, 3) << ' ' << TVector2D(1.0 / 3, 0);
    // Seventeen significant digits tell any two doubles apart, hence the last 1 in 0.1; whole
    // numbers print without a fraction.
    EXPECT_EQ(out.str(), "(0.10000000000000001, -2, 3) (0.33333333333333331, 0)");
}

}  // namespace
