// Tests of the 3 x 3 matrix: the worked examples, the cofactor inverse and
// solve, the covariance, and the closed-form symmetric eigen solver against
// numpy's eigh on seeded random matrices (testdata/make_symmetric_eigen.py).
#include "zeb_core/matrix3.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/testutil.h"
#include "zeb_core/testlog_test.h"

namespace zeb {
namespace {

// Reads nine doubles from the first element on, so it relies on the rows of m lying one after
// another without padding.
void ExpectMatrixNear(const Matrix3& a, const Matrix3& b, double tolerance) {
    testutil::ExpectArraysClose(9, &a.m[0][0], &b.m[0][0], tolerance);
}

// Exact comparison: 0 and -0 agree, a NaN never does.
void ExpectVectorEq(const FVector& a, const FVector& b) {
    EXPECT_EQ(a.x, b.x) << a << " vs " << b;
    EXPECT_EQ(a.y, b.y) << a << " vs " << b;
    EXPECT_EQ(a.z, b.z) << a << " vs " << b;
}

// The factors are widened first: a product of two floats is exact in double, so only the sums
// round.
double Dot(const FVector& a, const FVector& b) {
    return double{a.x} * b.x + double{a.y} * b.y + double{a.z} * b.z;
}

// The values stand in ascending order, and vectors[k] is the axis that belongs to values[k].
struct DiagonalCase {
    const char* name;
    double d[3];
    float values[3];
    FVector vectors[3];
    friend void PrintTo(const DiagonalCase& c, std::ostream* os) { *os << c.name; }
};

class DiagonalEigenTest : public ::testing::TestWithParam<DiagonalCase> {};

TEST_P(DiagonalEigenTest, SortsTheDiagonalAndReturnsItsAxes) {
    const DiagonalCase& c = GetParam();
    const Matrix3 m(c.d[0], 0, 0, 0, c.d[1], 0, 0, 0, c.d[2]);
    FVector vectors[3];
    float values[3];
    m.SymmetricEigen(vectors, values);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(values[k], c.values[k]) << k;
        ExpectVectorEq(vectors[k], c.vectors[k]);
    }
    // The values-only call must sort the same way; its smallest and largest results are compared.
    float only[3];
    m.SymmetricEigenvalues(only);
    EXPECT_EQ(only[0], c.values[0]);
    EXPECT_EQ(only[2], c.values[2]);
}

// For the diagonal (3, 1, 2) the smallest value stands in row 1, so the y axis comes first, then z
// for 2 and x for 3. With (2, 2, 1) the z axis leads, and the two equal values keep x before y.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiagonalEigenTest,
    ::testing::Values(
        DiagonalCase{
            "ThreeOneTwo", {3, 1, 2}, {1, 2, 3}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
        DiagonalCase{"Identity", {1, 1, 1}, {1, 1, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        DiagonalCase{"TieKeepsPositions",
                     {2, 2, 1},
                     {1, 2, 2},
                     {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// One line of the data file; vectors[k] belongs to values[k].
struct Reference {
    Matrix3 matrix;
    double values[3];
    double vectors[3][3];
};

// A file that cannot be opened yields an empty list, since getline fails at once; the caller's
// count check catches that.
std::vector<Reference> LoadReferences() {
    std::ifstream in(testutil::SourcePath("zeb_core/testdata/symmetric_eigen.txt"));
    std::vector<Reference> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double u[6];
        // The six numbers are the upper triangle row by row; u[1], u[2] and u[4] are used twice to
        // fill the lower half.
        for (double& v : u) fields >> v;
        Reference r;
        r.matrix = Matrix3(u[0], u[1], u[2], u[1], u[3], u[4], u[2], u[4], u[5]);
        for (double& v : r.values) fields >> v;
        for (auto& vector : r.vectors) {
            for (double& v : vector) fields >> v;
        }
        cases.push_back(r);
    }
    return cases;
}

TEST(SymmetricEigenTest, AgreesWithAnIndependentSolverOnRandomMatrices) {
    const std::vector<Reference> cases = LoadReferences();
    // Without this check a missing data file would leave the loop below nothing to test, and the
    // test would pass.
    ASSERT_EQ(cases.size(), 60u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Reference& r = cases[i];
        FVector vectors[3];
        float values[3];
        r.matrix.SymmetricEigen(vectors, values);
        // The values ascend, so the largest magnitude stands at one end. The floor of 1 keeps the
        // tolerance from vanishing for tiny matrices.
        const double scale =
            std::max({std::fabs(r.values[0]), std::fabs(r.values[2]), 1.0});
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(values[k], r.values[k], 1e-5 * scale) << "value " << k;
            // The vector is only determined up to sign, and only well where
            // its value stands apart from the others.
            double gap = 1e300;
            // Finds the distance to the nearest other value. With scale 10 and gap 0.01 the
            // tolerance below grows to 1e-5 * 10 / 0.01 = 0.01; a repeated value has gap 0 and so
            // an infinite tolerance.
            for (int j = 0; j < 3; ++j) {
                if (j != k) gap = std::min(gap, std::fabs(r.values[j] - r.values[k]));
            }
            const FVector reference{static_cast<float>(r.vectors[k][0]),
                                    static_cast<float>(r.vectors[k][1]),
                                    static_cast<float>(r.vectors[k][2])};
            EXPECT_NEAR(std::fabs(Dot(vectors[k], reference)), 1.0,
                        std::max(1e-5, 1e-5 * scale / gap))
                << "vector " << k << " " << vectors[k];
        }
        // A right-handed orthonormal frame.
        const FVector& a = vectors[0];
        const FVector& b = vectors[1];
        const FVector cross{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z,
                            a.x * b.y - a.y * b.x};
        // The triple product is +1 for a right-handed orthonormal frame and -1 for a mirrored one;
        // unit vectors that are not perpendicular give a smaller magnitude.
        EXPECT_NEAR(Dot(cross, vectors[2]), 1.0, 1e-3);
        float only[3];
        r.matrix.SymmetricEigenvalues(only);
        EXPECT_EQ(only[1], values[1]);
        FVector second;
        // A single vector asked for by index must equal the one from the full solution exactly,
        // not just within a tolerance.
        r.matrix.GetEigenvector(second, 1, nullptr);
        ExpectVectorEq(second, vectors[1]);
    }
}

TEST(SymmetricEigenTest, RepeatedRootLogsAndStillAnswers) {
    zeb::testing::LogCapture log;
    // Nearly 2 I but not diagonal: the off-diagonal square vanishes in the
    // coefficients, so p = 0.
    const Matrix3 m(2, 1e-200, 0, 1e-200, 2, 0, 0, 0, 2);
    float values[3];
    // 1e-200 squared is 1e-400, less than the smallest double, so it rounds to 0.
    m.SymmetricEigenvalues(values);
    // ASSERT rather than EXPECT, because Lines()[0] below must not be read from an empty list.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "q = 0; \n");
    for (const float v : values) EXPECT_FLOAT_EQ(v, 2.0f);
}

TEST(Matrix3Test, InverseAndSolveByCofactors) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-3, 3);
    for (int i = 0; i < 20; ++i) {
        Matrix3 m;
        for (auto& row : m.m) {
            for (double& v : row) v = uniform(random);
        }
        Matrix3 inverse, product;
        m.Inverse(inverse);
        m.Product(product, inverse);
        ExpectMatrixNear(product, Matrix3(1), 1e-9);
        // Solve and Apply hand over float vectors, hence the wider 1e-3 here against 1e-9 for the
        // product in doubles.
        const FVector b{1, -2, 0.5f};
        FVector x, back;
        m.Solve(x, b);
        m.Apply(back, x);
        EXPECT_NEAR(back.x, b.x, 1e-3);
        EXPECT_NEAR(back.y, b.y, 1e-3);
        EXPECT_NEAR(back.z, b.z, 1e-3);
    }
}

TEST(Matrix3Test, SingularMatricesGiveTheLargestValues) {
    const Matrix3 zero;
    Matrix3 inverse;
    zero.Inverse(inverse);
    ExpectMatrixNear(inverse, Matrix3(DBL_MAX), 0);
    FVector x;
    // Row 1 is twice row 0, so the determinant is -6 - 0 + 6 = 0.
    Matrix3(1, 2, 3, 2, 4, 6, 0, 1, 0).Solve(x, {1, 1, 1});
    ExpectVectorEq(x, {FLT_MAX, FLT_MAX, FLT_MAX});
    // A NaN compares unequal to 0, so a plain test for a zero determinant would miss this case.
    Matrix3 nan(NAN);
    nan.Solve(x, {1, 1, 1});
    EXPECT_EQ(x.x, FLT_MAX);
}

TEST(Matrix3Test, DeterminantAndSymmetricAdjugate) {
    const Matrix3 m(4, 1, 2, 1, 3, 0, 2, 0, 5);
    // Expansion along the first row: 60 - 5 - 12 = 43.
    EXPECT_DOUBLE_EQ(m.Determinant(), 4 * 15 - 1 * 5 + 2 * (0 - 6));
    Matrix3 inverse;
    m.Inverse(inverse);
    EXPECT_EQ(inverse.m[0][1], inverse.m[1][0]);
    EXPECT_EQ(inverse.m[0][2], inverse.m[2][0]);
}

TEST(Matrix3Test, CovarianceOfPoints) {
    DynArray<FVector> points;
    EXPECT_EQ(Matrix3::Covariance(points).m[0][0], 0);
    points.Append({1, 2, 3});
    ExpectMatrixNear(Matrix3::Covariance(points), Matrix3(), 0);
    // The sums are divided by the number of points: the squared x deviations 1 + 1 over 2 give 1,
    // where division by n - 1 would give 2.
    points.Append({3, 2, 1});
    // Mean (2, 2, 2); deviations ±(1, 0, -1).
    ExpectMatrixNear(Matrix3::Covariance(points), Matrix3(1, 0, -1, 0, 0, 0, -1, 0, 1),
                     1e-12);
}

TEST(Matrix3Test, DividingByZeroStaysFinite) {
    Matrix3 out;
    Matrix3(1).Divided(out, 0);
    // 1 / DBL_MIN is about 4.5e307, which still fits in a double.
    EXPECT_EQ(out.m[0][0], 1 / DBL_MIN);
    Matrix3 m(2);
    m /= 4;
    EXPECT_DOUBLE_EQ(m.m[1][1], 0.5);
}

TEST(Matrix3Test, PrintAndRead) {
    std::ostringstream out;
    Matrix3::Print(out, Matrix3(1));
    EXPECT_EQ(out.str(), "1 0 0\n0 1 0\n0 0 1");
    std::istringstream in("1 2 3 4 5 6 7 8 9.5");
    Matrix3 m;
    Matrix3::Read(in, m);
    EXPECT_EQ(m.m[2][2], 9.5);
    EXPECT_EQ(m.m[1][0], 4);
}

TEST(Matrix3Test, CrossMatrixAndAxialVector) {
    const FVector v{1, -2, 3};
    const Matrix3 c = Matrix3::CrossMatrix(v);
    FVector p{0.5f, 4, -1}, cross;
    c.Apply(cross, p);
    // The matrix gives p x v, not v x p: here (10, -2.5, -5), which float holds exactly.
    ExpectVectorEq(cross,
                   {p.y * v.z - p.z * v.y, p.z * v.x - p.x * v.z, p.x * v.y - p.y * v.x});
    FVector axial;
    c.AxialVector(axial);
    ExpectVectorEq(axial, v);
    FVector t;
    c.ApplyTransposed(t, p);
    // A cross matrix is antisymmetric, so transposing it only flips the sign of the result.
    ExpectVectorEq(t, {-cross.x, -cross.y, -cross.z});
    const Matrix3 outer = Matrix3::OuterProduct(v, p);
    // Row from the first vector, column from the second: v.y * p.z = 2, where swapped arguments
    // would give p.y * v.z = 12.
    EXPECT_EQ(outer.m[1][2], -2 * -1);
    EXPECT_EQ(Matrix3::OuterSelf(v).m[2][0], 3);
}

TEST(Matrix3Test, QuaternionMatrixRotatesAsTheQuaternion) {
    Quaternion q(0.3f, -0.5f, 0.1f, 0.8f);
    q.Normalize();
    Matrix3 matrix;
    q.ToMatrix(matrix);
    const FVector p{1, 2, 3};
    FVector byMatrix, byQuaternion;
    matrix.Apply(byMatrix, p);
    q.Rotate(byQuaternion, p);
    EXPECT_NEAR(byMatrix.x, byQuaternion.x, 1e-5);
    EXPECT_NEAR(byMatrix.y, byQuaternion.y, 1e-5);
    EXPECT_NEAR(byMatrix.z, byQuaternion.z, 1e-5);
}

TEST(Matrix3Test, VectorFormIsTheRotationByTwiceTheArcTangent) {
    // p = tan(angle / 2) x axis codes a rotation by |angle| about the axis.
    const FVector code{0.2f, -0.4f, 0.1f};
    const double t = std::sqrt(Dot(code, code));
    Matrix3 fromVector, fromQuaternion;
    fromVector.FromVector(code);
    Quaternion q;
    // The length of the code is sqrt(0.21), about 0.458, so the angle is about 0.86 radians. The
    // axis is passed without being normalised.
    q.SetAxisAngle(code, 2 * std::atan(t));
    q.ToMatrix(fromQuaternion);
    ExpectMatrixNear(fromVector, fromQuaternion, 1e-6);
    EXPECT_NEAR(fromVector.Determinant(), 1.0, 1e-12);
}

}  // namespace
}  // namespace zeb
