// Quaternions: axis and angle, products, interpolation, and the round trips
// through rotation matrices and angles.
#include "model/quaternion.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

// Checks the quaternion operations against turns whose result is known in advance, and against the
// matrix functions. AxisAngle builds most inputs, ExpectQuaternionNear compares results by
// component, and Dot4 of a quaternion with itself gives its squared length, which should stay 1.
// The Slerp tests cover its separate branches: midpoint, nearly equal, opposite and general. The
// random tests use fixed seeds, so a given standard library repeats the same cases on each run.
double Dot4(const TQuaternion& a, const TQuaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The sign counts: q and -q are the same turn but do not match here.
void ExpectQuaternionNear(const TQuaternion& a, const TQuaternion& b, double tolerance) {
    const double va[4] = {a.x, a.y, a.z, a.w};
    const double vb[4] = {b.x, b.y, b.z, b.w};
    testutil::ExpectArraysClose(4, va, vb, tolerance);
}

TQuaternion AxisAngle(const TVector3D& axis, double angle) {
    TQuaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

TEST(QuaternionTest, IdentityHasTheZAxisAndNoAngle) {
    TQuaternion q;
    q.SetIdentity();
    // The vector part is zero, so there is no axis to recover and GetAxis falls back to z.
    EXPECT_EQ(q.GetAxis(), TVector3D(0, 0, 1));
    EXPECT_EQ(q.GetAngle(), 0.0);
}

TEST(QuaternionTest, AxisAngleRoundTrip) {
    // The axis has length 5, so it comes back as (0, 0.6, 0.8).
    const TQuaternion q = AxisAngle(TVector3D(0, 3, 4), 1.2);
    EXPECT_NEAR(q.GetAngle(), 1.2, 1e-12);
    const TVector3D axis = q.GetAxis();
    EXPECT_NEAR(axis.x, 0, 1e-12);
    EXPECT_NEAR(axis.y, 0.6, 1e-12);
    EXPECT_NEAR(axis.z, 0.8, 1e-12);
}

TEST(QuaternionTest, ProductComposesTurnsAboutOneAxis) {
    TQuaternion q = AxisAngle(TVector3D(1, 1, 0), 0.5);
    q *= AxisAngle(TVector3D(1, 1, 0), 0.25);
    // About a shared axis the angles add up: 0.5 + 0.25 = 0.75.
    ExpectQuaternionNear(q, AxisAngle(TVector3D(1, 1, 0), 0.75), 1e-12);
    TQuaternion inverse = q;
    inverse.Conjugate();
    // A unit quaternion times its conjugate is the identity.
    q *= inverse;
    ExpectQuaternionNear(q, TQuaternion(0, 0, 0, 1), 1e-12);
    // i * j = k.
    TQuaternion i(1, 0, 0, 0);
    // In the product z = p.x * q.y = 1 * 1, which pins down the order and signs of the Hamilton
    // product.
    i *= TQuaternion(0, 1, 0, 0);
    EXPECT_EQ(i.z, 1.0);
}

TEST(QuaternionSlerpTest, EndsAndMidpoint) {
    const TQuaternion a = AxisAngle(TVector3D(0, 0, 1), 0.2);
    const TQuaternion b = AxisAngle(TVector3D(0, 0, 1), 1.4);
    TQuaternion q;
    q.Slerp(a, b, 0);
    ExpectQuaternionNear(q, a, 1e-12);
    q.Slerp(a, b, 1);
    ExpectQuaternionNear(q, b, 1e-12);
    q.Slerp(a, b, 0.5);
    // Halfway between the turns 0.2 and 1.4 is 0.8. This runs the normalised-sum branch, while
    // 0.25 below runs the sine weights and gives 0.2 + 0.25 * 1.2 = 0.5.
    ExpectQuaternionNear(q, AxisAngle(TVector3D(0, 0, 1), 0.8), 1e-12);
    q.Slerp(a, b, 0.25);
    ExpectQuaternionNear(q, AxisAngle(TVector3D(0, 0, 1), 0.5), 1e-12);
    // The midpoint branch is chosen before the nearly-equal test: the sum is 2a and the norm is 2.
    q.Slerp(a, a, 0.5);
    ExpectQuaternionNear(q, a, 1e-12);
    q.Slerp(a, a, 0.3);  // 1 - dot is 0: linear weights
    ExpectQuaternionNear(q, a, 1e-12);
}

TEST(QuaternionSlerpTest, OppositeQuaternionsTakeThePerpendicularBranch) {
    const TQuaternion q = AxisAngle(TVector3D(1, 2, 3), 0.9);
    const TQuaternion minusQ(-q.x, -q.y, -q.z, -q.w);
    // The same perpendicular quaternion that Slerp builds from its first argument.
    const TQuaternion p(-q.y, q.x, -q.w, q.z);
    // 0.5 is included because the midpoint formula would divide by a norm of about 0 here; Slerp
    // has to skip it for opposite inputs.
    for (double t : {0.3, 0.5}) {
        TQuaternion r;
        r.Slerp(q, minusQ, t);
        SCOPED_TRACE(testing::Message() << "t = " << t << " gives " << r);
        // This must match the nine-decimal constant in quaternion.cpp: the exact pi / 2 differs by
        // about 2e-10, far more than the 1e-15 allowed below.
        const double h = 1.570796327;
        ExpectQuaternionNear(
            r,
            TQuaternion(std::sin((1 - t) * h) * q.x + std::sin(t * h) * p.x,
                        std::sin((1 - t) * h) * q.y + std::sin(t * h) * p.y,
                        std::sin((1 - t) * h) * q.z + std::sin(t * h) * p.z,
                        std::sin((1 - t) * h) * q.w + std::sin(t * h) * p.w),
            1e-15);
        EXPECT_TRUE(std::isfinite(r.w));
        EXPECT_NEAR(Dot4(r, r), 1, 1e-9);
    }
}

TEST(QuaternionSlerpTest, StaysOnTheUnitSphereForRandomPairs) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int i = 0; i < 200; ++i) {
        const TQuaternion a = AxisAngle(
            TVector3D(value(random), value(random), value(random)), 3 * value(random));
        const TQuaternion b = AxisAngle(
            TVector3D(value(random), value(random), value(random)), 3 * value(random));
        // Maps [-1, 1) to [0, 1), so that no case extrapolates.
        const double t = (value(random) + 1) / 2;
        TQuaternion q;
        q.Slerp(a, b, t);
        EXPECT_NEAR(Dot4(q, q), 1, 1e-9) << a << " " << b << " t " << t;
    }
}

TEST(QuaternionTest, CatmullRomPassesThroughTheInnerKeys) {
    const TQuaternion q0 = AxisAngle(TVector3D(0, 0, 1), 0.0);
    const TQuaternion q1 = AxisAngle(TVector3D(0, 1, 1), 0.4);
    const TQuaternion q2 = AxisAngle(TVector3D(1, 0, 1), 0.9);
    const TQuaternion q3 = AxisAngle(TVector3D(1, 0, 0), 1.3);
    TQuaternion q;
    // At t = 0 and t = 1 the pyramid reduces to the inner keys, though the outer segments are
    // evaluated at their ends.
    q.CatmullRom(q0, q1, q2, q3, 0);
    ExpectQuaternionNear(q, q1, 1e-12);
    q.CatmullRom(q0, q1, q2, q3, 1);
    ExpectQuaternionNear(q, q2, 1e-12);
    // Keys on one great circle at even steps: the spline stays on it.
    const TVector3D z(0, 0, 1);
    q.CatmullRom(AxisAngle(z, 0), AxisAngle(z, 0.5), AxisAngle(z, 1), AxisAngle(z, 1.5),
                 0.5);
    // Halfway between the inner keys 0.5 and 1 lies 0.75.
    ExpectQuaternionNear(q, AxisAngle(z, 0.75), 1e-12);
}

TEST(QuaternionTest, SetFromMatrixSpecialCases) {
    TQuaternion q;
    // A default matrix acts as the identity here: the trace 3 plus 1, times 0.25, gives w = 1
    // exactly.
    q.SetFromMatrix(TMatrix3D());
    EXPECT_EQ(q.x, 0.0);
    EXPECT_EQ(q.y, 0.0);
    EXPECT_EQ(q.z, 0.0);
    EXPECT_EQ(q.w, 1.0);
    TMatrix3D halfTurnZ;
    halfTurnZ[0][0] = -1;
    halfTurnZ[1][1] = -1;
    // The trace is -1, so w2 is 0; x2 and y2 are 0 as well, and the last fallback sets z = 1.
    q.SetFromMatrix(halfTurnZ);
    EXPECT_EQ(q.x, 0.0);
    EXPECT_EQ(q.y, 0.0);
    EXPECT_EQ(q.z, 1.0);
    EXPECT_EQ(q.w, 0.0);
    TMatrix3D halfTurnX;
    halfTurnX[1][1] = -1;
    halfTurnX[2][2] = -1;
    // Here w2 is 0 again but x2 = -0.5 * (-1 - 1) = 1, so the x branch answers.
    q.SetFromMatrix(halfTurnX);
    ExpectQuaternionNear(q, TQuaternion(1, 0, 0, 0), 0);
}

TEST(QuaternionTest, MatrixAndAnglesRoundTripOnRandomAngles) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> inPi(-3.1, 3.1);
    // Beta keeps clear of 0 and pi, where alpha and gamma cannot be told apart. Alpha and gamma
    // stay within (-pi, pi), the range atan2 returns, so the angles can be compared directly.
    std::uniform_real_distribution<double> beta(0.05, 3.09);
    for (int i = 0; i < 300; ++i) {
        const TVector3D angles(inPi(random), beta(random), inPi(random));
        TMatrix3D r;
        RotationMatrixFromAngles(r, angles);
        TQuaternion q;
        q.SetFromMatrix(r);
        TMatrix3D back;
        q.ToMatrix(back);
        SCOPED_TRACE(testing::Message() << "angles " << angles << " quaternion " << q);
        // All four rows are compared, so row 3 and column 3 must match too.
        for (int row = 0; row < 4; ++row)
            testutil::ExpectArraysClose(4, back[row], r[row], 1e-9);
        const TVector3D found = q.ToEulerAngles();
        EXPECT_NEAR(found.x, angles.x, 1e-7);
        EXPECT_NEAR(found.y, angles.y, 1e-7);
        EXPECT_NEAR(found.z, angles.z, 1e-7);
    }
}

TEST(QuaternionTest, ToMatrixTurnsRowVectorsByTheRightHandRule) {
    const TQuaternion q = AxisAngle(TVector3D(0, 0, 1), 1.570796327);
    TMatrix3D m;
    q.ToMatrix(m);
    // (1, 0, 0) * M: a quarter turn about z gives (0, 1, 0).
    EXPECT_NEAR(m[0][0], 0, 1e-9);
    EXPECT_NEAR(m[0][1], 1, 1e-9);
    EXPECT_NEAR(m[0][2], 0, 1e-9);
    // The same turn made by the matrix class must agree, which ties both to one convention.
    TMatrix3D about;
    about.RotateAboutAxis(TVector3D(0, 0, 1), 1.570796327);
    for (int row = 0; row < 4; ++row)
        testutil::ExpectArraysClose(4, m[row], about[row], 1e-12);
}

}  // namespace
