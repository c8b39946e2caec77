// The affine 3 x 4 matrix against a homogeneous 4 x 4 reference.
#include "render/draskmatrix.h"

#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

// The matrix as a homogeneous 4 x 4 of doubles for row vectors (x y z 1).
struct Homogeneous {
    // Translation sits in row 3, and the fourth column of an affine matrix is (0, 0, 0, 1).
    double h[4][4];
};

Homogeneous ToHomogeneous(const TDraskMatrix& a) {
    Homogeneous out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) out.h[i][j] = a.m[3 * i + j];
    // This single 1 lets a product carry the left operand's row 3 through the right operand's
    // translation; the zeros above it keep translation out of the axis rows.
    out.h[3][3] = 1.0;
    return out;
}

Homogeneous Times(const Homogeneous& a, const Homogeneous& b) {
    // The value initialisation matters, because the loop below accumulates into the entries.
    Homogeneous out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) out.h[i][j] += a.h[i][k] * b.h[k][j];
    return out;
}

void ExpectMatches(const TDraskMatrix& got, const Homogeneous& expected, double tol) {
    // Only the twelve stored entries are compared. The reference's fourth column has no
    // counterpart in TDraskMatrix.
    double g[12], e[12];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            g[3 * i + j] = got.m[3 * i + j], e[3 * i + j] = expected.h[i][j];
    testutil::ExpectArraysClose(12, g, e, tol);
}

TDraskMatrix RandomMatrix(std::mt19937& rng) {
    // Every entry, translation included, is drawn from this range. The generator is passed by
    // reference, so successive calls continue one sequence and give different matrices.
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    float v[12];
    for (float& f : v) f = value(rng);
    return TDraskMatrix(v);
}

TEST(DraskMatrix, RandomProductsAgreeWithAHomogeneousReference) {
    // The fixed seed makes a failing trial repeatable.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const TDraskMatrix a = RandomMatrix(rng), b = RandomMatrix(rng);
        TDraskMatrix ab, ba;
        // The destination is the first argument, so this is ab = a * b, while the next call gives
        // ba = b * a from the same receiver and argument.
        a.Multiply(ab, b);
        a.MultiplyBefore(ba, b);
        ExpectMatches(ab, Times(ToHomogeneous(a), ToHomogeneous(b)), 1e-6);
        ExpectMatches(ba, Times(ToHomogeneous(b), ToHomogeneous(a)), 1e-6);
        // Applying a and then b to a point equals applying the product.
        float p[3] = {0.5f, -1.0f, 2.0f}, q[3] = {0.5f, -1.0f, 2.0f};
        a.Transform(p, true);
        b.Transform(p, true);
        ab.Transform(q, true);
        // The tolerance is wider than for the products because p is rounded to float after each of
        // two transforms, while q goes through a matrix that was itself rounded.
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(p[j], q[j], 1e-4);
    }
}

TEST(DraskMatrix, MultiplyMayWriteIntoAnOperand) {
    std::mt19937 rng(8);
    const TDraskMatrix a = RandomMatrix(rng), b = RandomMatrix(rng);
    // inPlace begins as a copy of a, so the call below has its left operand as its destination.
    TDraskMatrix expected, inPlace = a;
    a.Multiply(expected, b);
    inPlace.Multiply(inPlace, b);
    // Exact equality is fair here: both calls do the same arithmetic on the same inputs, so a
    // difference would mean an operand was overwritten too early.
    EXPECT_EQ(inPlace, expected);
}

TEST(DraskMatrix, IdentityTimesAnyMatrixIsThatMatrix) {
    std::mt19937 rng(9);
    const TDraskMatrix a = RandomMatrix(rng);
    TDraskMatrix out;
    // Multiply returns a reference to |out|, which allows the direct comparison. Multiplying by 1
    // and adding zeros is exact, so no tolerance is needed.
    EXPECT_EQ(TDraskMatrix().Multiply(out, a), a);
}

TEST(DraskMatrix, TransformAddsTranslationOnlyWhenAsked) {
    TDraskMatrix a;
    const float t[3] = {1.0f, 2.0f, 3.0f};
    a.Translate(t);
    float p[3] = {1.0f, 1.0f, 1.0f};
    // The linear part is still the identity, so p stays (1, 1, 1) and the second call starts from
    // the same point, giving 1 + 1, 1 + 2 and 1 + 3.
    a.Transform(p, false);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[2], 1.0f);
    a.Transform(p, true);
    EXPECT_EQ(p[0], 2.0f);
    EXPECT_EQ(p[1], 3.0f);
    EXPECT_EQ(p[2], 4.0f);
}

TEST(DraskMatrix, TwoDimensionalPointsGetAThirdCoordinateOfOne) {
    std::mt19937 rng(10);
    const TDraskMatrix a = RandomMatrix(rng);
    const float source[4] = {1.0f, 2.0f, -3.0f, 0.5f};
    float out[6] = {};
    // Source stride 2 selects the two-dimensional format. The destination stride of 3 leaves room
    // for the added third coordinate.
    a.TransformPoints(out, 3, source, 2, 2, true);
    for (int i = 0; i < 2; ++i) {
        const double x = source[2 * i], y = source[2 * i + 1];
        // m[6] enters without a factor because z is taken as 1.
        EXPECT_FLOAT_EQ(out[3 * i], float(a.m[0] * x + a.m[3] * y + a.m[6] + a.m[9]));
        EXPECT_FLOAT_EQ(out[3 * i + 1],
                        float(a.m[1] * x + a.m[4] * y + a.m[7] + a.m[10]));
        EXPECT_EQ(out[3 * i + 2], 1.0f);
    }
    float untouched[3] = {7.0f, 7.0f, 7.0f};
    // A count of 0 must leave the destination alone.
    a.TransformPoints(untouched, 3, source, 3, 0, true);
    EXPECT_EQ(untouched[0], 7.0f);
}

TEST(DraskMatrix, TransformPointsWithStridesMatchesTransform) {
    std::mt19937 rng(11);
    const TDraskMatrix a = RandomMatrix(rng);
    // The 99s fill the fourth float of each stride and show whether anything is written past a
    // point's three components.
    float points[8] = {1, 2, 3, 99, 4, 5, 6, 99};  // stride 4
    float expected[3] = {4, 5, 6};
    a.Transform(expected, true);
    a.TransformPoints(points, 4, points, 4, 2, true);  // in place
    // The match is exact because points with three coordinates are handed to Transform itself.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(points[4 + j], expected[j]);
    EXPECT_EQ(points[7], 99.0f);
}

TEST(DraskMatrix, RotateZQuarterTurnOfIdentity) {
    TDraskMatrix a;
    a.RotateZ(std::numbers::pi / 2);
    // The first row is the image of the x axis, so x goes to -y. The tolerance is needed because
    // the cosine of the rounded pi / 2 is not exactly 0.
    const float expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], expected[i], 1e-7) << i;
    float p[3] = {1, 0, 0};
    a.Transform(p, true);
    EXPECT_NEAR(p[0], 0.0f, 1e-7);
    EXPECT_NEAR(p[1], -1.0f, 1e-7);
}

TEST(DraskMatrix, RotationsAndScaleApplyAfterTheTransform) {
    std::mt19937 rng(12);
    const TDraskMatrix a = RandomMatrix(rng);
    const double angle = 0.7, c = std::cos(angle), s = std::sin(angle);
    // RotateX, RotateY and RotateZ equal multiplying by these rotations.
    const float rx[12] = {1, 0,        0,        0, float(c), float(-s),
                          0, float(s), float(c), 0, 0,        0};
    const float ry[12] = {float(c), 0, float(-s), 0, 1, 0,
                          float(s), 0, float(c),  0, 0, 0};
    const float rz[12] = {float(c), float(-s), 0, float(s), float(c), 0,
                          0,        0,         1, 0,        0,        0};
    // |expected| is scratch space: each Multiply below overwrites it, and ToHomogeneous copies it
    // before the next call.
    TDraskMatrix x = a, y = a, z = a, expected;
    x.RotateX(angle);
    y.RotateY(angle);
    z.RotateZ(angle);
    // The translation row is compared as well, so a rotation that turned only the axes would fail.
    ExpectMatches(x, ToHomogeneous(a.Multiply(expected, TDraskMatrix(rx))), 1e-6);
    ExpectMatches(y, ToHomogeneous(a.Multiply(expected, TDraskMatrix(ry))), 1e-6);
    ExpectMatches(z, ToHomogeneous(a.Multiply(expected, TDraskMatrix(rz))), 1e-6);
    const float factors[3] = {2.0f, 3.0f, 0.5f};
    // The factors sit on the diagonal with zero translation, so multiplying by this matrix scales
    // the columns just as Scale does.
    const float sm[12] = {2, 0, 0, 0, 3, 0, 0, 0, 0.5f, 0, 0, 0};
    TDraskMatrix scaled = a;
    scaled.Scale(factors);
    ExpectMatches(scaled, ToHomogeneous(a.Multiply(expected, TDraskMatrix(sm))), 1e-6);
}

TEST(DraskMatrix, InverseUndoesTheTransform) {
    std::mt19937 rng(13);
    for (int trial = 0; trial < 50; ++trial) {
        const TDraskMatrix a = RandomMatrix(rng);
        // Dividing by a small determinant magnifies the rounding error beyond the tolerance, so
        // nearly singular matrices are skipped.
        if (std::abs(a.Determinant()) < 0.1) continue;
        TDraskMatrix product;
        a.Multiply(product, a.Inverse());
        ExpectMatches(product, ToHomogeneous(TDraskMatrix()), 1e-5);
        // The adjugate times the matrix is the determinant times the identity.
        a.Adjugate().Multiply(product, a);
        // Indices 0, 4 and 8, the multiples of 4, are the diagonal. The translation is not
        // checked: Adjugate's is 0, so the product simply carries a's own.
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(product.m[i], i % 4 == 0 ? a.Determinant() : 0.0, 1e-4);
    }
}

TEST(DraskMatrix, SingularMatrixIsItsOwnInverse) {
    // Row 1 is twice row 0, and with small integers the terms cancel exactly: -2 + -4 + 6 = 0. The
    // exact zero test in Inverse therefore applies.
    const float v[12] = {1, 2, 3, 2, 4, 6, 0, 1, 1, 5, 6, 7};
    const TDraskMatrix a(v);
    EXPECT_EQ(a.Determinant(), 0.0);
    EXPECT_EQ(a.Inverse(), a);
}

TEST(DraskMatrix, DeterminantAndTransposedTransform) {
    // The linear part is lower triangular, so its determinant is the diagonal product 2 * 3 * 6 =
    // 36. Transposed, (1, 1, 1) gives the row sums 2, 1 + 3 = 4 and 4 + 5 + 6 = 15; the
    // translation of 9s must not show.
    const float v[12] = {2, 0, 0, 1, 3, 0, 4, 5, 6, 9, 9, 9};
    const TDraskMatrix a(v);
    EXPECT_EQ(a.Determinant(), 36.0);
    float p[3] = {1, 1, 1};
    a.TransformTransposed(p);
    EXPECT_EQ(p[0], 2.0f);
    EXPECT_EQ(p[1], 4.0f);
    EXPECT_EQ(p[2], 15.0f);
}

TEST(DraskMatrix, TransformBoxBoundsTheMappedCorners) {
    TDraskMatrix a;
    a.RotateZ(std::numbers::pi / 4);
    const float t[3] = {1, 0, 0};
    // Translating after the rotation shifts the result by 1 along the output x axis, not along a
    // rotated one.
    a.Translate(t);
    float box[6] = {0, 0, 0, 1, 1, 2};
    a.TransformBox(box);
    const double r = std::sqrt(0.5);
    // Corner (1, 1) maps to (sqrt 2, 0); (1, 0) to (r, -r); (0, 1) to (r, r).
    EXPECT_NEAR(box[0], 1.0, 1e-6);
    // 2 * r is sqrt 2, the distance of corner (1, 1) from the origin, and the translation adds 1.
    EXPECT_NEAR(box[3], 1.0 + 2 * r, 1e-6);
    EXPECT_NEAR(box[1], -r, 1e-6);
    EXPECT_NEAR(box[4], r, 1e-6);
    EXPECT_EQ(box[2], 0.0f);
    EXPECT_EQ(box[5], 2.0f);
}

TEST(DraskMatrix, DecomposeInvertsCompose) {
    // The scales are positive and the y angle is within a quarter turn of 0, so the decomposition
    // returns these same parts and not an equivalent set.
    const float scale[3] = {2.0f, 0.5f, 3.0f}, shear[3] = {0.3f, -0.2f, 0.4f},
                angles[3] = {0.3f, -0.5f, 1.1f}, translation[3] = {4, 5, 6};
    TDraskMatrix a;
    a.ComposeFromParts(scale, shear, angles, translation);
    float s[3], sh[3], an[3], tr[3];
    a.DecomposeIntoParts(s, sh, an, tr);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(s[j], scale[j], 1e-5);
        EXPECT_NEAR(sh[j], shear[j], 1e-5);
        EXPECT_NEAR(an[j], angles[j], 1e-5);
        // The translation is copied through without arithmetic, so it must match exactly.
        EXPECT_EQ(tr[j], translation[j]);
    }
    // Pure rotation about z by c: the first row is (cos c, sin c, 0).
    const float unit[3] = {1, 1, 1}, none[3] = {0, 0, 0}, zOnly[3] = {0, 0, 0.5f};
    a.ComposeFromParts(unit, none, zOnly, none);
    EXPECT_NEAR(a.m[0], std::cos(0.5), 1e-7);
    EXPECT_NEAR(a.m[1], std::sin(0.5), 1e-7);
}

}  // namespace
