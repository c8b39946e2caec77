// Dense matrices and vectors, the LU and SVD solves against numpy's answers
// (model/testdata/dense_fixture.txt, made by make_dense_fixture.py), the
// SVD's factors, and the failures of both decompositions.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/decompose.h"
#include "model/densematrix.h"
#include "model/densevector.h"
#include "model/exceptions.h"
#include "testutil/testutil.h"

namespace {

// Runs the dense solvers over a table of stored systems and checks the matrix and vector classes
// on small hand-worked values. The table is read from disk once, on first use, and shared
// read-only by the fixture-driven tests, which pick their cases by kind and name the case in a
// trace. Solver results are compared within a tolerance through the two closeness helpers, while
// small-integer arithmetic is compared exactly. The failure tests check both the exception code
// and its message text. No test depends on another having run first.
struct FixtureCase {
    std::string kind;
    std::uint32_t m = 0;
    std::uint32_t n = 0;
    TDenseMatrix a;
    TDenseVector b;
    // The expected solution, with n entries; b has m.
    TDenseVector x;
    // Holds n zeros unless the kind is "svd", because only those cases list singular values in the
    // file.
    std::vector<double> singularValues;
};

TDenseVector ReadVector(std::istream& in, std::uint32_t n) {
    TDenseVector v(n);
    for (std::uint32_t i = 0; i < n; ++i) in >> v[i];
    return v;
}

// Each case is read as kind, m, n, then the m x n matrix row by row, b, x and, for "svd" only, n
// singular values. The order must match the file exactly, since nothing marks where a field
// begins. If the file can't be opened the loop never runs and the result is empty.
std::vector<FixtureCase> ReadFixture() {
    std::ifstream in(testutil::SourcePath("model/testdata/dense_fixture.txt"));
    // Numbers in the file use a decimal point, so reading must not follow a global locale that
    // expects a comma.
    in.imbue(std::locale::classic());
    std::vector<FixtureCase> cases;
    std::string comment;
    // The first line is a comment; left in place, it would be taken for the first case's kind and
    // sizes.
    std::getline(in, comment);
    FixtureCase c;
    while (in >> c.kind >> c.m >> c.n) {
        c.a = TDenseMatrix(c.m, c.n);
        for (std::uint32_t i = 0; i < c.m; ++i) {
            for (std::uint32_t j = 0; j < c.n; ++j) in >> c.a[i][j];
        }
        c.b = ReadVector(in, c.m);
        c.x = ReadVector(in, c.n);
        c.singularValues.assign(c.n, 0);
        if (c.kind == "svd") {
            for (double& s : c.singularValues) in >> s;
        }
        // Stores a copy, so c can be refilled for the next case.
        cases.push_back(c);
    }
    return cases;
}

const std::vector<FixtureCase>& Fixture() {
    static const std::vector<FixtureCase> cases = ReadFixture();
    return cases;
}

// The size check matters because operator== on vectors accepts a longer right-hand side. ASSERT_EQ
// leaves only this helper on a mismatch, which is enough to keep the element comparison within
// both arrays.
void ExpectVectorsClose(const TDenseVector& a, const TDenseVector& b, double tolerance) {
    ASSERT_EQ(a.GetSize(), b.GetSize());
    testutil::ExpectArraysClose(a.GetSize(), a.Element(0), b.Element(0), tolerance);
}

void ExpectMatricesClose(const TDenseMatrix& a, const TDenseMatrix& b, double tolerance) {
    ASSERT_EQ(a.GetRowCount(), b.GetRowCount());
    ASSERT_EQ(a.GetColumnCount(), b.GetColumnCount());
    for (std::uint32_t i = 0; i < a.GetRowCount(); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        testutil::ExpectArraysClose(a.GetColumnCount(), a[i], b[i], tolerance);
    }
}

TDenseMatrix Identity(std::uint32_t n) {
    TDenseMatrix m(n, n);
    m.SetIdentity();
    return m;
}

// Guards the tests that loop over the fixture: with an empty table their loops would check nothing
// and still pass.
TEST(DenseFixtureTest, HoldsSquareAndLeastSquaresSystemsUpToFifty) {
    const auto& cases = Fixture();
    ASSERT_EQ(cases.size(), 21u);
    std::uint32_t largest = 0;
    for (const FixtureCase& c : cases) largest = std::max(largest, c.n);
    EXPECT_EQ(largest, 50u);
}

TEST(DenseSolveTest, SolveLUAgreesWithNumpy) {
    for (const FixtureCase& c : Fixture()) {
        if (c.kind != "lu") continue;
        SCOPED_TRACE(testing::Message() << "n = " << c.n);
        // Kept to show that SolveLU works on a copy; the comparison below is exact because not
        // even a rounding change is allowed.
        const TDenseMatrix before = c.a;
        ExpectVectorsClose(c.a.SolveLU(c.b), c.x, 1e-9);
        EXPECT_EQ(c.a, before);
    }
}

// Takes the square "lu" cases as well as the "svd" ones, so both solve paths are held to the same
// answers.
TEST(DenseSolveTest, SolveSVDAgreesWithNumpy) {
    for (const FixtureCase& c : Fixture()) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.m << " x " << c.n);
        ExpectVectorsClose(c.a.SolveSVD(c.b), c.x, 1e-9);
    }
}

TEST(DenseSvdTest, RebuildsAWithOrthonormalFactors) {
    for (const FixtureCase& c : Fixture()) {
        if (c.kind != "svd") continue;
        SCOPED_TRACE(testing::Message() << c.m << " x " << c.n);
        TDenseMatrix u, v;
        TDenseVector w;
        c.a.SingularValueDecompose(u, w, v);
        ASSERT_EQ(u.GetRowCount(), c.m);
        ASSERT_EQ(u.GetColumnCount(), c.n);
        ASSERT_EQ(v.GetRowCount(), c.n);
        ASSERT_EQ(w.GetSize(), c.n);
        // U is m x n, so only its columns are orthonormal: U^T U is the n x n identity, while U
        // U^T is not an identity when m > n.
        ExpectMatricesClose(u.Transposed() * u, Identity(c.n), 1e-12);
        ExpectMatricesClose(v.Transposed() * v, Identity(c.n), 1e-12);
        // Scaling column j of U by w[j] forms U diag(w) without building a diagonal matrix.
        TDenseMatrix scaled = u;
        for (std::uint32_t i = 0; i < c.m; ++i) {
            for (std::uint32_t j = 0; j < c.n; ++j) scaled[i][j] *= w[j];
        }
        ExpectMatricesClose(scaled * v.Transposed(), c.a, 1e-12);
        // The decomposition promises no order for w, so a copy is sorted largest first to line up
        // with the stored values. w itself must keep its order, as w[j] belongs to column j of U
        // and V.
        std::vector<double> sorted(w.Element(0), w.Element(0) + c.n);
        EXPECT_TRUE(
            std::all_of(sorted.begin(), sorted.end(), [](double s) { return s >= 0; }));
        std::sort(sorted.begin(), sorted.end(), std::greater<double>());
        testutil::ExpectArraysClose(c.n, sorted.data(), c.singularValues.data(), 1e-12);
    }
}

// 2x + y = 3 and x + 3y = 5 have determinant 5, so x = (9 - 5) / 5 = 0.8 and y = (10 - 3) / 5 =
// 1.4.
TEST(DenseSolveTest, SmallSquareSystem) {
    const TDenseMatrix a(2, 2, 2, 1, 1, 3);
    const TDenseVector x = a.SolveLU(TDenseVector(2, 3, 5));
    EXPECT_NEAR(x[0], 0.8, 1e-15);
    EXPECT_NEAR(x[1], 1.4, 1e-15);
    // The solve needs a row exchange when the first pivot is small.
    const TDenseMatrix p(3, 3, 0, 1, 1, 2, 0, 1, 1, 1, 0);
    // Element (0, 0) is 0, so elimination can't start from row 0. The answer (1, 2, 3) gives 2 + 3
    // = 5, 2 + 3 = 5 and 1 + 2 = 3.
    const TDenseVector y = p.SolveLU(TDenseVector(3, 5, 5, 3));
    ExpectVectorsClose(y, TDenseVector(3, 1, 2, 3), 1e-15);
}

TEST(DenseSolveTest, AllZeroRowThrowsSingularMatrix) {
    const TDenseMatrix a(3, 3, 1, 2, 3, 0, 0, 0, 4, 5, 6);
    try {
        a.SolveLU(TDenseVector(3, 1.0));
        FAIL() << "no exception";
    } catch (const TNumericsException& e) {
        EXPECT_EQ(e.GetCode(), 1);
        EXPECT_STREQ(e.GetMessage(), "$$$ Singular matrix in LU decomp");
    }
    // Invert works in place, so it needs a copy that is not const.
    TDenseMatrix inverse = a;
    EXPECT_THROW(inverse.Invert(), TNumericsException);
}

// Row 1 is twice row 0, so elimination leaves an exact zero pivot, which becomes 1e-20. The right
// side (1, 1) contradicts the rows, leaving a remainder of size 0.5 or 1 depending on the pivot
// row; divided by 1e-20 that is at least 5e19, far above the limit checked.
TEST(DenseSolveTest, SingularWithoutZeroRowUsesTheTinyPivot) {
    const TDenseMatrix a(2, 2, 1, 2, 2, 4);
    TDenseVector x;
    EXPECT_NO_THROW(x = a.SolveLU(TDenseVector(2, 1, 1)));
    EXPECT_TRUE(!std::isfinite(x[0]) || std::fabs(x[0]) > 1e15) << x;
}

TEST(DenseSolveTest, SolveSVDLeastSquaresAndDegenerateSystems) {
    // The third equation is the sum of the first two, and 1 + 2 = 3, so the least-squares answer
    // fits exactly.
    const TDenseMatrix a(3, 2, 1, 0, 0, 1, 1, 1);
    ExpectVectorsClose(a.SolveSVD(TDenseVector(3, 1, 2, 3)), TDenseVector(2, 1, 2),
                       1e-12);
    // Two equal columns: finite, and it still fits b in the range of A.
    const TDenseMatrix twins(3, 2, 1, 1, 2, 2, 3, 3);
    const TDenseVector b(3, 1, 2, 3);
    // Only x[0] + x[1] = 1 is fixed by the data, so the product is checked rather than the
    // separate values.
    const TDenseVector x = twins.SolveSVD(b);
    EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1])) << x;
    ExpectVectorsClose(twins * x, b, 1e-3);
    TDenseMatrix zero(4, 3);
    zero.Fill(0);
    // With every singular value 0 the floor is 0 too; each term is skipped and x stays zero.
    EXPECT_EQ(zero.SolveSVD(TDenseVector(4, 1.0)), TDenseVector(3, 0, 0, 0));
}

TEST(DenseSvdTest, NonFiniteInputDoesNotConvergeAndThrowsTooManyIterations) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf}) {
        const TDenseMatrix a(3, 2, 1, 2, bad, 4, 5, 6);
        try {
            a.SolveSVD(TDenseVector(3, 1.0));
            FAIL() << "no exception for " << bad;
        } catch (const TNumericsException& e) {
            EXPECT_EQ(e.GetCode(), 0);
            EXPECT_STREQ(e.GetMessage(), "$$$ Too many iterations");
        }
    }
}

TEST(DenseMatrixTest, InvertAgreesWithTheSolves) {
    std::mt19937 random(5);
    std::normal_distribution<double> value;
    const std::uint32_t n = 12;
    TDenseMatrix a(n, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Adding 4 to the diagonal makes a nearly singular draw unlikely, which the tight
        // tolerance below relies on.
        for (std::uint32_t j = 0; j < n; ++j) a[i][j] = value(random) + (i == j ? 4 : 0);
    }
    TDenseMatrix inverse = a;
    inverse.Invert();
    ExpectMatricesClose(a * inverse, Identity(n), 1e-12);
}

TEST(DenseMatrixTest, ConstructionFillsRowByRow) {
    const TDenseMatrix counted(2, 3, 1.0);
    EXPECT_EQ(counted, TDenseMatrix(2, 3, 1, 2, 3, 4, 5, 6));
    // Element (1, 0) follows the three values of row 0, so it is 1 + 3 = 4.
    EXPECT_EQ(*counted.Element(1, 0), 4.0);
    TDenseMatrix empty;
    EXPECT_FALSE(empty.HasStorage());
    empty.Set(2, 2, 9, 8, 7, 6);
    EXPECT_EQ(empty[1][0], 7.0);
    TDenseMatrix assigned;
    assigned = counted;
    EXPECT_EQ(assigned, counted);
    // Self-assignment must keep the size and the values.
    assigned = assigned;
    EXPECT_EQ(assigned.GetRowCount(), 2u);
    TDenseMatrix moved = std::move(assigned);
    EXPECT_FALSE(assigned.HasStorage());  // NOLINT: the moved-from state is specified
    EXPECT_EQ(assigned.GetRowCount(), 0u);
    EXPECT_EQ(moved, counted);
}

TEST(DenseMatrixTest, Arithmetic) {
    const TDenseMatrix a(2, 3, 1.0);  // 1 2 3 / 4 5 6
    const TDenseMatrix b(3, 2, 1, 0, 0, 1, 1, 1);
    EXPECT_EQ(a * b, TDenseMatrix(2, 2, 4, 5, 10, 11));
    EXPECT_EQ(a + a, 2.0 * a);
    EXPECT_EQ(a - a, TDenseMatrix(2, 3, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(-a, a * -1.0);
    EXPECT_EQ(a.Transposed(), TDenseMatrix(3, 2, 1, 4, 2, 5, 3, 6));
    EXPECT_EQ(a.MultiplyTransposed(), TDenseMatrix(2, 2, 14, 32, 32, 77));
    EXPECT_EQ(a * TDenseVector(3, 1, 0, -1), TDenseVector(2, -2, -2));
    EXPECT_EQ(TDenseVector(2, 1, 1) * a, TDenseVector(3, 5, 7, 9));
    TDenseMatrix c = a;
    // The product changes the shape of c from 2 x 3 to 2 x 2.
    c *= b;
    EXPECT_EQ(c, a * b);
    // Adding c to itself doubles it, so taking a * b away once gives a * b again.
    c += c;
    c -= a * b;
    EXPECT_EQ(c, a * b);
}

TEST(DenseVectorTest, ConstructionAndNorms) {
    const TDenseVector counted(3, 1.0);
    EXPECT_EQ(counted, TDenseVector(3, 1, 2, 3));
    EXPECT_EQ(counted.Dot(counted), 14.0);
    EXPECT_EQ(counted.SquaredNorm(), 14.0);
    TDenseVector v(2, 3, 4);
    EXPECT_EQ(v.Norm(), 5.0);
    // Normalize returns the length before scaling, here 5.
    EXPECT_EQ(v.Normalize(), 5.0);
    EXPECT_EQ(v, TDenseVector(2, 0.6, 0.8));
    v.SetLength(10);
    ExpectVectorsClose(v, TDenseVector(2, 6, 8), 1e-15);
    TDenseVector zero(3);
    // A zero vector has no direction, so it is left as it was and 0 is returned.
    EXPECT_EQ(zero.Normalize(), 0.0);
    EXPECT_EQ(zero, TDenseVector(3, 0, 0, 0));
    TDenseVector h(3, 2, 4, 2);
    h.Dehomogenize();
    EXPECT_EQ(h, TDenseVector(3, 1, 2, 1));
    TDenseVector unbound;
    EXPECT_FALSE(unbound.IsBound());
    unbound.Set(2, 5, 6);
    EXPECT_EQ(unbound, TDenseVector(2, 5, 6));
}

TEST(DenseVectorTest, ArithmeticAndComparison) {
    const TDenseVector a(3, 1, 2, 3);
    const TDenseVector b(3, 4, 4, 6);
    EXPECT_EQ(a + b, TDenseVector(3, 5, 6, 9));
    EXPECT_EQ(b - a, TDenseVector(3, 3, 2, 3));
    EXPECT_EQ(-a, TDenseVector(3, -1, -2, -3));
    EXPECT_EQ(2.0 * a, a * 2.0);
    EXPECT_EQ(b / 2, TDenseVector(3, 2, 2, 3));
    TDenseVector c = a;
    c *= b;
    EXPECT_EQ(c, TDenseVector(3, 4, 8, 18));
    c /= b;
    EXPECT_EQ(c, a);
    c.AddScaled(b, 0.5);
    EXPECT_EQ(c, TDenseVector(3, 3, 4, 6));
    EXPECT_EQ(Lerp(a, b, 0.5), TDenseVector(3, 2.5, 3, 4.5));
    c = a;
    // At t = 1 the old values get weight 0, so the result is exactly b.
    c.Lerp(b, 1);
    EXPECT_EQ(c, b);
    // Only this vector's values are compared: an empty vector equals any,
    // a shorter other vector never does.
    EXPECT_TRUE(TDenseVector(2, 1, 2) == a);
    EXPECT_TRUE(TDenseVector() == a);
    EXPECT_FALSE(a == TDenseVector(2, 1, 2));
    TDenseVector moved = std::move(c);
    EXPECT_FALSE(c.IsBound());  // NOLINT: the moved-from state is specified
    EXPECT_EQ(moved, b);
}

}  // namespace
