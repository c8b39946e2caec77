// Sparse matrix products against a dense reference, deep copies and the
// layout of the diagnostic dump.
#include "model/sparsematrix.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/trace.h"
#include "testutil/testutil.h"

namespace {

// A rows x dim matrix with about a third of its elements set, and its dense
// copy in row-major order.
TSparseMatrix RandomMatrix(std::mt19937& rng, std::uint32_t rows, std::uint32_t dim,
                           std::vector<double>& dense) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::bernoulli_distribution present(0.35);
    TSparseMatrix m(rows, dim);
    dense.assign(static_cast<size_t>(rows) * dim, 0.0);
    for (std::uint32_t i = 0; i < rows; ++i) {
        for (std::uint32_t j = 0; j < dim; ++j) {
            // A skipped element stays 0.0 in the dense copy, which is also what the matrix returns
            // for a missing one.
            if (!present(rng)) continue;
            double v = value(rng);
            // Entries must arrive in ascending index order, because lookups and merges rely on it;
            // the rising j ensures that.
            m.GetRow(i).Append(v, j);
            dense[static_cast<size_t>(i) * dim + j] = v;
        }
    }
    return m;
}

TEST(SparseMatrixTest, ProductsAgreeWithDenseReference) {
    std::mt19937 rng(4242);
    for (std::uint32_t trial = 0; trial < 20; ++trial) {
        // Rows run from 1 to 7 and dimensions from 3 to 13, so there are both wide and tall
        // shapes; trial 6, for example, is 7 x 9.
        std::uint32_t rows = 1 + trial % 7, dim = 3 + trial % 11;
        std::vector<double> dense;
        TSparseMatrix m = RandomMatrix(rng, rows, dim, dense);
        std::uniform_real_distribution<double> value(-3.0, 3.0);
        std::vector<double> x(dim), u(rows);
        for (double& v : x) v = value(rng);
        for (double& v : u) v = value(rng);
        u[0] = 0.0;  // a zero weight skips its row

        std::vector<double> y(rows), yExpected(rows, 0.0);
        // The 99.0 shows that TransposeMultiply overwrites its output: if it only added to it,
        // each result would be off by 99.
        std::vector<double> z(dim, 99.0), zExpected(dim, 0.0);
        for (std::uint32_t i = 0; i < rows; ++i) {
            for (std::uint32_t j = 0; j < dim; ++j) {
                double a = dense[static_cast<size_t>(i) * dim + j];
                yExpected[i] += a * x[j];
                zExpected[j] += a * u[i];
                // Exact comparison is right here, since the value was stored and read back without
                // arithmetic.
                EXPECT_EQ(m.GetElement(i, j), a);
            }
        }
        // Even trials take the raw-pointer overloads and odd ones the dense-vector overloads,
        // whose results are copied back so that the same checks serve both.
        if (trial % 2 == 0) {
            m.Multiply(x.data(), y.data());
            m.TransposeMultiply(u.data(), z.data());
        } else {
            TDenseVector dx(dim), dy(rows), du(rows), dz(dim);
            for (std::uint32_t j = 0; j < dim; ++j) dx[j] = x[j];
            for (std::uint32_t i = 0; i < rows; ++i) du[i] = u[i];
            m.Multiply(dx, dy);
            m.TransposeMultiply(du, dz);
            for (std::uint32_t i = 0; i < rows; ++i) y[i] = dy[i];
            for (std::uint32_t j = 0; j < dim; ++j) z[j] = dz[j];
        }
        testutil::ExpectArraysClose(rows, y.data(), yExpected.data(),
                                    testutil::kRounding);
        testutil::ExpectArraysClose(dim, z.data(), zExpected.data(), testutil::kRounding);
    }
}

TEST(SparseMatrixTest, AssignmentIsDeepAndRowsAreOwned) {
    std::mt19937 rng(5);
    std::vector<double> dense;
    TSparseMatrix source = RandomMatrix(rng, 4, 6, dense);
    // Deliberately of another shape, so the assignment has to replace the row count and the
    // dimension along with the rows.
    TSparseMatrix copy(1, 1);
    copy = source;
    EXPECT_EQ(copy.GetRowCount(), 4u);
    EXPECT_EQ(copy.GetDim(), 6u);
    // Scaling by zero drops the entries, so the source's rows test as empty below; a copy that
    // shared them would lose its values too.
    source.Scale(0.0);
    source.SetRow(std::make_unique<TSparseVector>(6), 1);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(source.GetRow(i).IsEmpty());
        for (std::uint32_t j = 0; j < 6; ++j)
            EXPECT_EQ(copy.GetElement(i, j), dense[i * 6 + j]);
    }
    copy.Scale(2.0);
    // Doubling is exact in binary floating point, so no tolerance is needed; if the element was
    // not set, both sides are 0.0.
    EXPECT_EQ(copy.GetElement(0, 0), 2.0 * dense[0]);
    copy.ClearRows();
    // A capacity of 0 means that clearing gives the storage back and doesn't just reset the count.
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(copy.GetRow(i).GetCapacity(), 0u);
}

TEST(SparseMatrixTest, ReleasedRowKeepsItsEntriesAndLeavesAnEmptyRowBehind) {
    TSparseMatrix m(2, 5);
    m.GetRow(1).Append(3.0, 4);
    // Taken before the release, so that the address can show the same object was handed over.
    const TSparseVector* stored = &m.GetRow(1);
    std::unique_ptr<TSparseVector> row = m.ReleaseRow(1);
    EXPECT_EQ(row.get(), stored);  // moved, not copied
    EXPECT_EQ(row->GetElement(4), 3.0);
    EXPECT_TRUE(m.GetRow(1).IsEmpty());
    // The replacement row takes the matrix's dimension.
    EXPECT_EQ(m.GetRow(1).GetDeclaredDim(), 5u);
}

// At namespace scope because Collect receives nothing but the text and has no other place to put
// it.
std::string traced;
void Collect(const char* text) {
    // Appends, since Print sends its output in many small pieces.
    traced += text;
}

TEST(SparseMatrixTest, PrintSeparatesColumnsWithCommasButTheLast) {
    TSparseMatrix m(2, 3);
    m.GetRow(0).Append(1.5, 1);
    m.GetRow(1).Append(-2.0, 0);
    m.GetRow(1).Append(0.25, 2);
    traced.clear();
    TTraceSink previous = SetTraceSink(&Collect);
    m.Print("J");
    // Put back before the check, so later trace output doesn't end up in this buffer.
    SetTraceSink(previous);
    // Each cell is seven characters, a separator and a space; the last column's separator is
    // itself a space, hence the two spaces before each row's line break.
    EXPECT_EQ(traced,
              "J = SparseMatrix[2,3] \n"
              "      -,   1.500,       -  \n"
              " -2.000,       -,   0.250  \n"
              "\n");
}

}  // namespace
