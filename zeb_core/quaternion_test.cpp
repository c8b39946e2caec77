// Tests of the library's own quaternion convention and the transforms built
// on it: the worked examples, composition laws on seeded random rotations,
// inverses and the trackball.
#include "zeb_core/quaternion.h"

#include <cfloat>
#include <cmath>
#include <ostream>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace zeb {
namespace {

// Checks rotations and transforms mainly by computing a result in two ways and comparing them:
// once through the combined object and once by applying the steps one after another. Hand-worked
// cases fix the signs and the composition order, while the RandomRotations fixture supplies unit
// rotations and points from a fixed seed for the general laws. The ExpectNear overloads do the
// component comparisons, with tolerance 0 where the result must be exact and a looser one where
// roundings add up.
constexpr float kFloatRounding = 1e-5f;

// EXPECT_NEAR does not stop the test, so each differing component is reported, with both whole
// vectors printed for context.
void ExpectNear(const FVector& a, const FVector& b, float tolerance = kFloatRounding) {
    EXPECT_NEAR(a.x, b.x, tolerance) << a << " vs " << b;
    EXPECT_NEAR(a.y, b.y, tolerance) << a << " vs " << b;
    EXPECT_NEAR(a.z, b.z, tolerance) << a << " vs " << b;
}

// Compares components, not rotations: q and -q turn points alike but count as different here, so
// sign changes are caught.
void ExpectNear(const Quaternion& a, const Quaternion& b,
                float tolerance = kFloatRounding) {
    EXPECT_NEAR(a.x, b.x, tolerance) << a << " vs " << b;
    EXPECT_NEAR(a.y, b.y, tolerance) << a << " vs " << b;
    EXPECT_NEAR(a.z, b.z, tolerance) << a << " vs " << b;
    EXPECT_NEAR(a.w, b.w, tolerance) << a << " vs " << b;
}

// GoogleTest builds a new fixture object for each test, so each one starts again from the same
// seed and its values do not depend on which tests ran before.
class RandomRotations : public ::testing::Test {
  protected:
    Quaternion NextRotation() {
        // The four calls may be evaluated in unspecified order, so the components can differ
        // between toolchains; the tests must hold for any rotation, not for particular values.
        Quaternion q(Uniform(), Uniform(), Uniform(), Uniform());
        // Rotate and the conjugate as inverse both need unit length.
        q.Normalize();
        return q;
    }
    FVector NextPoint() { return {Uniform() * 5, Uniform() * 5, Uniform() * 5}; }
    float Uniform() { return std::uniform_real_distribution<float>(-1, 1)(random_); }

  private:
    std::mt19937 random_{20261216};
};

TEST(QuaternionTest, PositiveZTurnsXTowardsMinusY) {
    // Sine and cosine of 45 degrees, the half angle, so q is a quarter turn.
    const float h = std::sqrt(0.5f);
    const Quaternion q(0, 0, h, h);
    FVector out;
    q.Rotate(out, {1, 0, 0});
    ExpectNear(out, {0, -1, 0});
    // The opposite sign here would expose a matrix that was transposed by mistake.
    q.InverseRotate(out, {1, 0, 0});
    ExpectNear(out, {0, 1, 0});
}

TEST(QuaternionTest, ProductCrossTermHasTheLibrarySign) {
    Quaternion out;
    Quaternion(0, 0, 1, 0).Product(out, Quaternion(1, 0, 0, 0));
    // Hamilton's product of the same factors would give +1 in y. With inputs of only 0 and 1 the
    // result is exact, hence tolerance 0.
    ExpectNear(out, {0, -1, 0, 0}, 0);
}

TEST_F(RandomRotations, ProductAppliesTheRightFactorFirst) {
    for (int i = 0; i < 50; ++i) {
        const Quaternion a = NextRotation();
        const Quaternion b = NextRotation();
        const FVector p = NextPoint();
        Quaternion ab;
        a.Product(ab, b);
        FVector direct, viaB, twice;
        ab.Rotate(direct, p);
        b.Rotate(viaB, p);
        a.Rotate(twice, viaB);
        // Looser than the default because points can be up to about 8.7 long and the errors of
        // several float roundings add up.
        ExpectNear(direct, twice, 1e-4f);
    }
}

TEST_F(RandomRotations, InverseRotateUndoesRotate) {
    for (int i = 0; i < 50; ++i) {
        const Quaternion q = NextRotation();
        const FVector p = NextPoint();
        FVector r, back;
        q.Rotate(r, p);
        q.InverseRotate(back, r);
        ExpectNear(back, p, 1e-4f);
        // The axes scaled by 2 are the columns of 2 M(q), the inverse axes
        // its rows: combining them with p gives 2 M p and 2 Mᵀ p.
        const auto combine = [&p](const FVector& a, const FVector& b, const FVector& c) {
            // Multiplies a matrix given by its columns a, b and c with p.
            return FVector{a.x * p.x + b.x * p.y + c.x * p.z,
                           a.y * p.x + b.y * p.y + c.y * p.z,
                           a.z * p.x + b.z * p.y + c.z * p.z};
        };
        FVector axisX, axisY, axisZ;
        q.GetAxes(axisX, axisY, axisZ, 2);
        FVector twice = r;
        twice *= 2;
        ExpectNear(combine(axisX, axisY, axisZ), twice, 1e-4f);
        q.GetInverseAxes(axisX, axisY, axisZ, 2);
        // Reuses the variable for the transposed rotation of the original p, not of r, to match
        // what the inverse axes combine to.
        q.InverseRotate(twice, p);
        twice *= 2;
        ExpectNear(combine(axisX, axisY, axisZ), twice, 1e-4f);
    }
}

TEST(QuaternionTest, NormalizeOfZeroIsTheIdentity) {
    Quaternion q(0, 0, 0, 0);
    q.Normalize();
    ExpectNear(q, kIdentityQuaternion, 0);
    // Length 5, so the expected parts are 3/5 and 4/5.
    Quaternion r(0, 3, 0, 4);
    r.Normalize();
    ExpectNear(r, {0, 0.6f, 0, 0.8f});
}

TEST(QuaternionTest, AxisAngleForms) {
    Quaternion q;
    q.SetAxisAngle({0, 0, 0}, 1.0);
    // A zero axis leaves the vector part at zero, but w still follows the angle; the result is not
    // replaced by the identity.
    ExpectNear(q, {0, 0, 0, static_cast<float>(std::cos(0.5))}, 0);
    // The axis has length 2 to show that its length cancels out.
    q.SetAxisAngle({0, 0, 2}, M_PI / 2);
    const float h = std::sqrt(0.5f);
    ExpectNear(q, {0, 0, h, h});
    // Here the vector part is the axis, again not of unit length, and w = 0 is overwritten.
    Quaternion d(0, 0, 5, 0);
    d.SetAxisAngleDegrees(90);
    ExpectNear(d, {0, 0, h, h});
    EXPECT_NEAR(d.AngleDegrees(), 90.0f, 1e-4f);
    EXPECT_NEAR(d.Angle(), M_PI / 2, 1e-6);
    Quaternion c;
    d.GetConjugate(c);
    ExpectNear(c, {0, 0, -h, h});
}

TEST(QuaternionTest, VectorFormRoundTrips) {
    const FVector p{0.3f, -0.2f, 0.5f};
    Quaternion q;
    q.FromVector(p);
    // |p|² is 0.38, so w is 0.62 / 1.38, about 0.449, and the vector part is p times about 1.449;
    // the squares must add up to 1.
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    EXPECT_NEAR(n, 1.0f, kFloatRounding);
    FVector back;
    q.ToVector(back);
    ExpectNear(back, p);
}

TEST(TrackballTest, SamePointIsTheIdentity) {
    const FPoint p{0.2f, 0.3f};
    // Tolerance 0 holds because equal points return early, before any rounding.
    ExpectNear(Quaternion::FromTrackball(p, p, 1), kIdentityQuaternion, 0);
}

TEST(TrackballTest, RotationDragsTheLiftedStartOntoTheLiftedEnd) {
    // Inside 0.9 r both points sit on the sphere of the radius.
    const FPoint p1{0.1f, 0.2f};
    // The points lie about 0.22 and 0.39 from the centre, well within the limit of 0.9.
    const FPoint p2{-0.3f, 0.25f};
    const Quaternion q = Quaternion::FromTrackball(p1, p2, 1);
    // Repeats the lift onto the unit sphere by hand. Both lifted points have length 1, so a pure
    // rotation can carry one exactly onto the other.
    const FVector a{p1.x, p1.y, std::sqrt(1 - p1.x * p1.x - p1.y * p1.y)};
    const FVector b{p2.x, p2.y, std::sqrt(1 - p2.x * p2.x - p2.y * p2.y)};
    FVector r;
    q.Rotate(r, a);
    ExpectNear(r, b, 1e-5f);
}

TEST(TrackballTest, LiftIsContinuousAtNineTenthsOfTheRadius) {
    const FPoint start{0, 0};
    // With radius 2 the lift changes formula at 1.8. The two end points sit just either side of
    // it, so a jump in height there would make the rotations differ.
    const Quaternion inside = Quaternion::FromTrackball(start, {1.8f - 1e-5f, 0}, 2);
    const Quaternion outside = Quaternion::FromTrackball(start, {1.8f + 1e-5f, 0}, 2);
    ExpectNear(inside, outside, 1e-4f);
}

struct IdentityCase {
    const char* name;
    CTransform transform;
    bool identity;
    // GoogleTest finds this function by argument lookup and prints the case name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }
};

// Stores the rotation as given, without normalising, which lets the identity cases hold slightly
// off-unit values. An empty brace pair stands for the identity rotation or a zero shift.
CTransform With(float s, Quaternion r, FVector t) {
    CTransform x;
    x.scale = s;
    x.rotation = r;
    x.translation = t;
    return x;
}

class IsIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IsIdentityTest, NeedsExactScaleNoTurnAndNoShift) {
    EXPECT_EQ(GetParam().transform.IsIdentity(), GetParam().identity);
}

// The negative cases each break one condition: a full turn reports 360 degrees, the scale is one
// float step below 1, the shift is tiny but not zero, and the small turn is about 1.1e-4 degrees,
// above the 1e-7 limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsIdentityTest,
    ::testing::Values(IdentityCase{"Default", CTransform(), true},
                      IdentityCase{"FullTurn", With(1, {0, 0, 0, -1}, {}), false},
                      IdentityCase{"ScaleJustBelowOne",
                                   With(std::nextafter(1.0f, 0.0f), {}, {}), false},
                      IdentityCase{"TinyShift", With(1, {}, {0, 0, 1e-30f}), false},
                      IdentityCase{"SmallTurn", With(1, {0, 1e-6f, 0, 1}, {}), false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CTransformTest, InverseOfScaledShift) {
    const CTransform t = With(2, {}, {2, 0, 0});
    CTransform inverse;
    t.GetInverse(inverse);
    // The transform maps x to 2x + 2, so the inverse is x / 2 - 1. These values are exact in
    // binary, which allows exact comparison.
    EXPECT_EQ(inverse.scale, 0.5f);
    ExpectNear(inverse.rotation, kIdentityQuaternion, 0);
    ExpectNear(inverse.translation, {-1, 0, 0}, 0);
}

TEST_F(RandomRotations, ConcatWithInverseIsTheIdentity) {
    for (int i = 0; i < 30; ++i) {
        // The scale runs from about 1.1 to 1.9, so it stays clear of zero, where no inverse
        // exists.
        const CTransform t =
            With(0.5f + Uniform() * 0.4f + 1, NextRotation(), NextPoint());
        CTransform inverse;
        t.GetInverse(inverse);
        CTransform both = t;
        both.Concat(inverse);
        EXPECT_NEAR(both.scale, 1.0f, kFloatRounding);
        // A rotation times its conjugate has w near +1, so the angle comes out near 0 and not near
        // 360.
        EXPECT_LT(std::fabs(both.rotation.AngleDegrees()), 0.05f);
        ExpectNear(both.translation, {0, 0, 0}, 1e-4f);
        const FVector p = NextPoint();
        FVector applied, back;
        t.Apply(applied, p);
        t.InverseApply(back, applied);
        ExpectNear(back, p, 1e-4f);
    }
}

TEST_F(RandomRotations, ConcatAppliesTheOtherFirst) {
    for (int i = 0; i < 30; ++i) {
        const CTransform a = With(1.5f, NextRotation(), NextPoint());
        const CTransform b = With(0.75f, NextRotation(), NextPoint());
        const FVector p = NextPoint();
        FVector viaB, twice, viaA, otherOrder;
        b.Apply(viaB, p);
        a.Apply(twice, viaB);
        CTransform ab = a;
        // Concat changes its object, so it works on a copy and a stays usable for the PreConcat
        // check.
        ab.Concat(b);
        FVector direct;
        ab.Apply(direct, p);
        ExpectNear(direct, twice, 1e-4f);
        // PreConcat puts the other after this.
        a.Apply(viaA, p);
        // The same two transforms in the opposite order; with random rotations and shifts the two
        // orders generally differ, so a swap would be noticed.
        b.Apply(otherOrder, viaA);
        CTransform ba = a;
        ba.PreConcat(b);
        ba.Apply(direct, p);
        ExpectNear(direct, otherOrder, 1e-4f);
    }
}

TEST_F(RandomRotations, LocalWorldAndAboutRotations) {
    // A scale other than 1 and a nonzero shift are needed to tell the three kinds of rotation
    // apart.
    const CTransform t = With(2, NextRotation(), {1, 2, 3});
    const Quaternion q = NextRotation();
    const FVector p = NextPoint();
    const FVector centre{-1, 0.5f, 2};
    FVector before, rotated, expected;

    CTransform local = t;
    local.RotateLocal(q);
    // Local: the point is turned by q first and then goes through t.
    q.Rotate(rotated, p);
    t.Apply(expected, rotated);
    // In all three parts, before receives the result under test.
    local.Apply(before, p);
    ExpectNear(before, expected, 1e-4f);

    CTransform world = t;
    world.RotateWorld(q);
    t.Apply(rotated, p);
    // World: q acts last, on the point already placed by t.
    q.Rotate(expected, rotated);
    world.Apply(before, p);
    ExpectNear(before, expected, 1e-4f);

    CTransform about = t;
    about.RotateAbout(q, centre);
    t.Apply(rotated, p);
    // About a centre: the placed point is taken relative to the centre, turned, and moved back.
    FVector offset{rotated.x - centre.x, rotated.y - centre.y, rotated.z - centre.z};
    q.Rotate(expected, offset);
    expected += centre;
    about.Apply(before, p);
    ExpectNear(before, expected, 1e-4f);
}

TEST(CTransformTest, TranslationsAndScales) {
    const float h = std::sqrt(0.5f);
    CTransform t = With(2, {0, 0, h, h}, {1, 1, 1});
    // The quarter turn makes (1, 0, 0) into (0, -1, 0) and scale 2 into (0, -2, 0), so y goes from
    // 1 to -1.
    t.TranslateLocal({1, 0, 0});  // local x is world -y, doubled
    ExpectNear(t.translation, {1, -1, 1});
    // Unlike the local shift, this one is added as it is, neither turned nor scaled.
    t.Translate({0, 1, 0});
    ExpectNear(t.translation, {1, 0, 1});
    // Scale and translation both triple, whereas MulScale below halves the scale and must leave
    // the translation alone.
    t.ScaleBy(3);
    EXPECT_EQ(t.scale, 6.0f);
    ExpectNear(t.translation, {3, 0, 3});
    t.MulScale(0.5f);
    EXPECT_EQ(t.scale, 3.0f);
    ExpectNear(t.translation, {3, 0, 3});
}

TEST(FVectorTest, SmallOperations) {
    FVector v;
    v.Set(1, 2, 3);
    FVector out;
    // Comparing addresses shows that the returned reference is the caller's own object and not a
    // copy.
    EXPECT_EQ(&v.Scaled(out, 2), &out);
    ExpectNear(out, {2, 4, 6}, 0);
    v += out;
    ExpectNear(v, {3, 6, 9}, 0);
    FVector copy;
    EXPECT_EQ(&v.CopyTo(copy), &copy);
    ExpectNear(copy, v, 0);
    EXPECT_EQ((FPoint{3, 4}.Length()), 5.0f);
}

}  // namespace
}  // namespace zeb
