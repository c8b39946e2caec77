// 4x4 and 3x3 matrices, the rotation from three angles and its derivatives,
// boxes under a matrix, power-of-two sizes.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "model/box3d.h"
#include "model/matrix3d.h"
#include "model/matrix3x3.h"
#include "model/poweroftwo.h"
#include "testutil/testutil.h"

namespace {

using Block = std::array<std::array<double, 3>, 3>;

Block UpperLeft(const TMatrix3D& m) {
    Block b;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) b[r][c] = m[r][c];
    }
    return b;
}

// The sum accumulates in place, so the block has to start at zero; the other helpers assign each
// element once and need no initial value.
Block Product(const Block& a, const Block& b) {
    Block p{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) p[r][c] += a[r][k] * b[k][c];
        }
    }
    return p;
}

// The elementary turns of the z-x-z convention, written out on their own.
Block TurnZ(double t) {
    return {{{std::cos(t), std::sin(t), 0}, {-std::sin(t), std::cos(t), 0}, {0, 0, 1}}};
}
Block TurnX(double t) {
    return {{{1, 0, 0}, {0, std::cos(t), std::sin(t)}, {0, -std::sin(t), std::cos(t)}}};
}
// Takes the cosine and sine themselves, since its caller has them as lengths and not as an angle.
// Row vector (s, 0, c) times this block is (sc - cs, 0, s*s + c*c) = (0, 0, 1) when c and s belong
// to one angle.
Block TurnY(double c, double s) {
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
Block Transposed(const Block& b) {
    Block t;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) t[r][c] = b[c][r];
    }
    return t;
}

void ExpectBlockNear(const Block& a, const Block& b, double tolerance) {
    for (int r = 0; r < 3; ++r) {
        testutil::ExpectArraysClose(3, a[r].data(), b[r].data(), tolerance);
    }
}

// Row 3 and column 3 as the identity's, except |corner| at (3, 3).
void ExpectIdentityBorder(const TMatrix3D& m) {
    // Exact comparison is right here: the tested functions write these elements as constants and
    // never compute them.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m[i][3], 0.0);
        EXPECT_EQ(m[3][i], 0.0);
    }
    EXPECT_EQ(m[3][3], 1.0);
}

TEST(RotationFromAnglesTest, SpecialAngles) {
    TMatrix3D r;
    RotationMatrixFromAngles(r, TVector3D(0, 0, 0));
    // Exact, because the sine of 0 is 0 and the cosine is 1; a negative zero from the products
    // still compares equal to 0.
    EXPECT_EQ(r, TMatrix3D());
    // With beta and gamma zero the other two turns are identities, which leaves Z(alpha) alone.
    RotationMatrixFromAngles(r, TVector3D(0.7, 0, 0));
    ExpectBlockNear(UpperLeft(r), TurnZ(0.7), testutil::kRounding);
    // (0, 1, 0) * R with beta = pi / 2 is (0, 0, 1).
    RotationMatrixFromAngles(r, TVector3D(0, 1.570796327, 0));
    // Row 1 of R is the image of the row vector (0, 1, 0). The angle is pi / 2 rounded to nine
    // decimals, about 2e-10 off, so its cosine is not quite zero and the tolerance must be wider
    // than plain rounding.
    EXPECT_NEAR(r[1][0], 0, 1e-9);
    EXPECT_NEAR(r[1][1], 0, 1e-9);
    EXPECT_NEAR(r[1][2], 1, 1e-9);
}

// Compares the written-out closed form with a product of three elementary turns. The seed is fixed
// so that a failing case comes back on the next run, and the range of -7 to 7 goes past a full
// turn both ways.
TEST(RotationFromAnglesTest, AgreesWithTheZXZEulerProductOnRandomAngles) {
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> angle(-7, 7);
    for (int i = 0; i < 500; ++i) {
        const TVector3D a(angle(random), angle(random), angle(random));
        TMatrix3D r;
        RotationMatrixFromAngles(r, a);
        // The product runs gamma, beta, alpha from left to right, so a.z comes first and a.x last;
        // a row vector meets the leftmost factor first.
        const Block expected = Product(Product(TurnZ(a.z), TurnX(a.y)), TurnZ(a.x));
        SCOPED_TRACE(testing::Message() << "angles " << a);
        ExpectBlockNear(UpperLeft(r), expected, testutil::kRounding);
        ExpectIdentityBorder(r);
        TMatrix3D withDerivatives, da, db, dg;
        RotationMatrixDerivatives(withDerivatives, da, db, dg, a);
        // Both functions fill R through the same helper from the same sines and cosines, so the
        // matrices must be equal bit for bit and no tolerance is given.
        EXPECT_EQ(withDerivatives, r);
    }
}

// Checks each analytic derivative against (R(a + h) - R(a - h)) / 2h. With h = 1e-6 the truncation
// error is of the order of h squared, about 1e-12, and rounding adds around 1e-10, so both stay
// well under the tolerance of 1e-8. A much smaller h would let rounding dominate.
TEST(RotationFromAnglesTest, DerivativesMatchCentralDifferences) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    const double h = 1e-6;
    for (int i = 0; i < 200; ++i) {
        const TVector3D a(angle(random), angle(random), angle(random));
        TMatrix3D r, d[3];
        // The order of the outputs matters: d[0], d[1], d[2] are by alpha, beta and gamma, the
        // same order as components 0, 1, 2 of the angles, so index k below serves both.
        RotationMatrixDerivatives(r, d[0], d[1], d[2], a);
        for (int k = 0; k < 3; ++k) {
            TVector3D plus = a;
            TVector3D minus = a;
            plus[k] += h;
            minus[k] -= h;
            TMatrix3D rPlus, rMinus;
            RotationMatrixFromAngles(rPlus, plus);
            RotationMatrixFromAngles(rMinus, minus);
            Block difference;
            for (int row = 0; row < 3; ++row) {
                for (int c = 0; c < 3; ++c) {
                    difference[row][c] = (rPlus[row][c] - rMinus[row][c]) / (2 * h);
                }
            }
            SCOPED_TRACE(testing::Message() << "angles " << a << " derivative " << k);
            ExpectBlockNear(UpperLeft(d[k]), difference, 1e-8);
            // The derivative matrices have 1 at (3, 3) as well, although the derivative of that
            // constant element would be 0. Only the upper-left block is a derivative.
            ExpectIdentityBorder(d[k]);
        }
    }
}

// Row 2 of R is (sin b sin a, -sin b cos a, cos b) with a = alpha and b = beta, so gamma does not
// appear and the derivative by beta can be written out directly.
TEST(RotationFromAnglesTest, BetaDerivativeRowTwo) {
    const TVector3D a(0.3, 1.1, -0.4);
    TMatrix3D r, da, db, dg;
    RotationMatrixDerivatives(r, da, db, dg, a);
    EXPECT_DOUBLE_EQ(db[2][0], std::cos(a.y) * std::sin(a.x));
    EXPECT_DOUBLE_EQ(db[2][1], -std::cos(a.y) * std::cos(a.x));
    EXPECT_DOUBLE_EQ(db[2][2], -std::sin(a.y));
}

TEST(Matrix3DTest, RotateAboutXAxisAndScaledAxis) {
    const double a = 0.6;
    TMatrix3D m;
    m.RotateAboutAxis(TVector3D(1, 0, 0), a);
    const Block expected = {
        {{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}};
    ExpectBlockNear(UpperLeft(m), expected, testutil::kRounding);
    TMatrix3D scaled;
    // Only the direction of the axis counts, as RotateAboutAxis normalizes its own copy: length 3
    // must give the very same matrix as length 1.
    scaled.RotateAboutAxis(TVector3D(3, 0, 0), a);
    EXPECT_EQ(scaled, m);
}

// Rebuilds the rotation the long way, by turning the axis onto +z, rotating about z and turning
// back, and compares it with the closed form.
TEST(Matrix3DTest, RotateAboutAxisAgreesWithTheCompositionOnRandomAxes) {
    std::mt19937 random(99);
    std::uniform_real_distribution<double> value(-2, 2);
    for (int i = 0; i < 200; ++i) {
        TVector3D u(value(random), value(random), value(random));
        const double angle = value(random) * 3;
        TMatrix3D m;
        m.RotateAboutAxis(u, angle);
        // Normalized only after the call, so that RotateAboutAxis gets axes of arbitrary length
        // while the check below works with the unit vector.
        u.Normalize();
        // A (about x) and B (about y) bring the axis onto +z.
        const double r = std::sqrt(u.y * u.y + u.z * u.z);
        // Here r is the length of the axis's y-z part, so the division needs an axis that is not
        // along x; that direction has its own test above. A turns (x, y, z) into (x, 0, r).
        const Block a = {{{1, 0, 0}, {0, u.z / r, u.y / r}, {0, -u.y / r, u.z / r}}};
        // The axis is now (u.x, 0, r), a unit vector in the x-z plane, so r and u.x serve as the
        // cosine and sine that bring it to (0, 0, 1).
        const Block b = TurnY(r, u.x);
        const Block ab = Product(a, b);
        // For a rotation the transpose is the inverse, so the last factor undoes A and B.
        const Block expected = Product(Product(ab, TurnZ(angle)), Transposed(ab));
        SCOPED_TRACE(testing::Message() << "axis " << u << " angle " << angle);
        ExpectBlockNear(UpperLeft(m), expected, 1e-12);
        ExpectIdentityBorder(m);
        // The axis itself stays put (row vector times the matrix).
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(u.x * m[0][c] + u.y * m[1][c] + u.z * m[2][c], u[c], 1e-12);
        }
    }
}

TEST(Matrix3DTest, RotateAboutAZeroAxisGivesTheIdentity) {
    // Starts from a matrix that is not the identity, to show that the old contents are reset even
    // when there is no axis to turn about.
    TMatrix3D m(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1);
    m.RotateAboutAxis(TVector3D(0, 0, 0), 1.0);
    EXPECT_EQ(m, TMatrix3D());
}

TEST(Matrix3DTest, InvertGivesTheInverseOrLeavesASingularMatrix) {
    TMatrix3D m(2, 1, 0, 3, 0, 1, 4, -1, 1, 0, 1, 2, 0.5, 2, 0, 1);
    const TMatrix3D original = m;
    const double det = m.Invert();
    EXPECT_NEAR(det, 12, 1e-12);
    // Uses the copy taken before Invert, which overwrites m in place.
    const TMatrix3D product = original.Multiply(m);
    const TMatrix3D identity;
    for (int r = 0; r < 4; ++r) {
        testutil::ExpectArraysClose(4, product[r], identity[r], 1e-12);
    }

    TMatrix3D tiny;
    // This matrix does have an inverse, but its determinant of 1e-10 is below the limit of 1e-9.
    // The determinant is returned all the same, and the elements must stay exactly as they were.
    tiny.SetScale(TVector3D(1e-10, 1, 1));
    const TMatrix3D before = tiny;
    EXPECT_DOUBLE_EQ(tiny.Invert(), 1e-10);
    EXPECT_EQ(tiny, before);
}

TEST(Matrix3DTest, TransformPointTakesAColumnWithTranslationInColumnThree) {
    const TMatrix3D m(0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 2, 30, 9, 9, 9, 9);
    // Row 0 gives -2 + 10 = 8, row 1 gives 1 + 20 = 21 and row 2 gives 6 + 30 = 36. The nines in
    // row 3 must have no effect.
    EXPECT_EQ(m.TransformPoint(TVector3D(1, 2, 3)), TVector3D(8, 21, 36));
    // A fourth component of 0 drops the translation, leaving (-2, 1, 6), and here row 3 does
    // count: 9 + 18 + 27 = 54.
    const std::array<double, 4> v = m.MultiplyVector4({1, 2, 3, 0});
    EXPECT_EQ(v, (std::array<double, 4>{-2, 1, 6, 54}));
    TMatrix3D row;
    row.SetTranslationRow(TVector3D(4, 5, 6));
    EXPECT_EQ(row[3][1], 5.0);
    // Moves the translation from row 3 to column 3, where TransformPoint looks for it; the origin
    // then maps to (4, 5, 6).
    row.Transpose();
    EXPECT_EQ(row.TransformPoint(TVector3D(0, 0, 0)), TVector3D(4, 5, 6));
    TMatrix3D product = m;
    product *= row;
    EXPECT_EQ(product, m.Multiply(row));
}

struct BoxTransformCase {
    const char* name;
    TMatrix3D m;
    TBox3D expected;
};

// Lets a failing case be reported by its name.
std::ostream& operator<<(std::ostream& out, const BoxTransformCase& c) {
    return out << c.name;
}

class BoxTransformTest : public testing::TestWithParam<BoxTransformCase> {};

TEST_P(BoxTransformTest, GivesTheBoxOfTheTransformedCorners) {
    TBox3D box(TVector3D(0, 0, 0), TVector3D(1, 2, 3));
    // Each new bound starts at the translation in row 3 and adds the smaller or larger of the two
    // products. In HalfTurn the x range 0 to 1 times -1 gives 0 and -1, so min and max trade
    // places; in TranslationRow x becomes 10 + 0 to 10 + 1.
    box.Transform(GetParam().m);
    EXPECT_EQ(box, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxTransformTest,
    testing::Values(
        BoxTransformCase{"SwapXY",
                         TMatrix3D(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
                         TBox3D(TVector3D(0, 0, 0), TVector3D(2, 1, 3))},
        BoxTransformCase{"HalfTurn",
                         TMatrix3D(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
                         TBox3D(TVector3D(-1, -2, 0), TVector3D(0, 0, 3))},
        BoxTransformCase{"TranslationRow",
                         TMatrix3D(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1),
                         TBox3D(TVector3D(10, 20, 30), TVector3D(11, 22, 33))}),
    [](const testing::TestParamInfo<BoxTransformCase>& testInfo) {
        // The name becomes part of the test's name, so it must be unique and made of letters,
        // digits or underscores, without spaces.
        return testInfo.param.name;
    });

TEST(Matrix3x3Test, RotationTurnsRowVectorsCounterClockwise) {
    TMatrix3x3 m;
    m.SetRotation(1.570796327);
    // (1, 0, 1) picks row 0 plus row 2, that is (cos, sin, 1), close to (0, 1, 1) for a quarter
    // turn.
    const TVector3D p = TVector3D(1, 0, 1).MultiplyMatrix3x3(m);
    EXPECT_NEAR(p.x, 0, 1e-9);
    EXPECT_NEAR(p.y, 1, 1e-9);
    EXPECT_EQ(p.z, 1.0);
    TMatrix3x3 t;
    t.SetTranslation(TVector2D(5, -2));
    EXPECT_EQ(TVector3D(1, 1, 1).MultiplyMatrix3x3(t), TVector3D(6, -1, 1));
    TMatrix3x3 s;
    s.SetScale(TVector2D(2, 3));
    // With row vectors the left factor acts first: scaling gives (2, 3, 1), then the translation
    // gives (7, 1, 1). The other order would give (12, -3, 1).
    EXPECT_EQ(TVector3D(1, 1, 1).MultiplyMatrix3x3(s.Multiply(t)), TVector3D(7, 1, 1));
}

TEST(Matrix3x3Test, TransformPointAndMultiplyVectorTakeColumns) {
    const TMatrix3x3 m(TVector3D(1, 2, 3), TVector3D(4, 5, 6), TVector3D(7, 8, 10));
    // 1 + 2 + 3 = 6 and 4 + 5 + 6 = 15; row 2 would give 25, but there is no division by it.
    EXPECT_EQ(m.TransformPoint(TVector2D(1, 1)), TVector2D(6, 15));
    EXPECT_EQ(m.MultiplyVector(TVector3D(1, 0, -1)), TVector3D(-2, -2, -3));
    EXPECT_EQ(m.Determinant(), -3.0);
    TMatrix3x3 t = m;
    t.Transpose();
    EXPECT_EQ(t[0], TVector3D(1, 4, 7));
}

TEST(Matrix3x3Test, InvertByCofactorsOrLeaveSingular) {
    const TMatrix3x3 m(TVector3D(1, 2, 3), TVector3D(4, 5, 6), TVector3D(7, 8, 10));
    TMatrix3x3 inverse = m;
    EXPECT_DOUBLE_EQ(inverse.Invert(), -3.0);
    const TMatrix3x3 product = m.Multiply(inverse);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(product[r][c], r == c ? 1 : 0, 1e-12);
    }
    // Row 1 is twice row 0. With these small integers the determinant comes out as exactly 0, so
    // it can be compared without a tolerance.
    TMatrix3x3 singular(TVector3D(1, 2, 3), TVector3D(2, 4, 6), TVector3D(0, 0, 1));
    const TMatrix3x3 before = singular;
    EXPECT_EQ(singular.Invert(), 0.0);
    EXPECT_EQ(singular, before);
}

struct PowerCase {
    long a;
    long b;
    long expected;
};

TEST(PowerOfTwoForSizeTest, SmallestPowerNotBelowTheSmallerSize) {
    // The smaller of the two sizes decides and is rounded up: 300 of (300, 500) gives 512, while
    // 256 is a power already and stays. A smaller size of zero or below gives 1, as in (0, 100)
    // and (-5, 4).
    const PowerCase cases[] = {{300, 500, 512}, {256, 1000, 256}, {1, 7, 1},
                               {512, 512, 512}, {513, 600, 1024}, {2, 3, 2},
                               {3, 3, 4},       {0, 100, 1},      {-5, 4, 1}};
    for (const PowerCase& c : cases) {
        EXPECT_EQ(PowerOfTwoForSize(c.a, c.b), c.expected) << c.a << ", " << c.b;
    }
}

}  // namespace
