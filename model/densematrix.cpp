// Dense matrices: storage as row arrays, arithmetic, and the solves through
// the decompositions.
#include "model/densematrix.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "model/decompose.h"

// Stores a matrix as separately allocated rows and builds arithmetic, solving and inversion on top
// of that. Each object owns its rows: copies duplicate them, moves hand them over and leave the
// source 0 x 0 without storage. New matrices start at zero, which the product relies on when it
// accumulates. Solves pass through the free decomposition functions and keep the factors in local
// objects, so the matrix being solved stays unchanged. Loops take their bounds from this matrix,
// so the caller must supply operands of fitting size.
TDenseMatrix::TDenseMatrix(std::uint32_t rows, std::uint32_t cols)
    : rows_(nullptr), rowCount_(rows), columnCount_(cols) {
    // The parentheses set every row pointer to null. If a later row allocation throws, Free can
    // then delete all entries, as delete[] on null does nothing. The cleanup is done by hand
    // because the destructor does not run when this constructor fails.
    rows_ = new double*[rows]();
    try {
        for (std::uint32_t i = 0; i < rows; ++i) rows_[i] = new double[cols]();
    } catch (...) {
        Free();
        throw;
    }
}

TDenseMatrix::TDenseMatrix(std::uint32_t rows, std::uint32_t cols, double first)
    : TDenseMatrix(rows, cols) {
    for (std::uint32_t i = 0; i < rows; ++i) {
        for (std::uint32_t j = 0; j < cols; ++j) rows_[i][j] = first + (i * cols + j);
    }
}

TDenseMatrix::TDenseMatrix(const TDenseMatrix& other)
    : TDenseMatrix(other.rowCount_, other.columnCount_) {
    // The delegated constructor allocates a row array even for 0 x 0, so it must be freed for the
    // copy of a matrix without storage to report none as well.
    if (other.rows_ == nullptr) {
        Free();
        return;
    }
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        std::copy(other.rows_[i], other.rows_[i] + columnCount_, rows_[i]);
    }
}

TDenseMatrix::TDenseMatrix(TDenseMatrix&& other) noexcept
    : rows_(std::exchange(other.rows_, nullptr)),
      rowCount_(std::exchange(other.rowCount_, 0)),
      columnCount_(std::exchange(other.columnCount_, 0)) {}

// With equal shapes the values are copied into the existing rows, so row pointers held elsewhere
// stay valid. Otherwise the rows are replaced and such pointers dangle.
TDenseMatrix& TDenseMatrix::operator=(const TDenseMatrix& other) {
    if (this == &other) return *this;
    if (rows_ != nullptr && other.rows_ != nullptr && rowCount_ == other.rowCount_ &&
        columnCount_ == other.columnCount_) {
        for (std::uint32_t i = 0; i < rowCount_; ++i) {
            std::copy(other.rows_[i], other.rows_[i] + columnCount_, rows_[i]);
        }
        return *this;
    }
    // The copy is finished before the old rows are freed, so a failed allocation leaves this
    // matrix unchanged. The temporary selects the move assignment.
    return *this = TDenseMatrix(other);
}

TDenseMatrix& TDenseMatrix::operator=(TDenseMatrix&& other) noexcept {
    // Without this test a self-move would free the rows it is about to take.
    if (this != &other) {
        Free();
        rows_ = std::exchange(other.rows_, nullptr);
        rowCount_ = std::exchange(other.rowCount_, 0);
        columnCount_ = std::exchange(other.columnCount_, 0);
    }
    return *this;
}

TDenseMatrix::~TDenseMatrix() {
    Free();
}

// rowCount_ must still match the allocated row array here. Resetting all three fields makes a
// second call harmless.
void TDenseMatrix::Free() {
    if (rows_ != nullptr) {
        for (std::uint32_t i = 0; i < rowCount_; ++i) delete[] rows_[i];
        delete[] rows_;
    }
    rows_ = nullptr;
    rowCount_ = 0;
    columnCount_ = 0;
}

// Stops writing after count values; elements beyond them keep what they held.
void TDenseMatrix::FillRowByRow(const double* values, std::uint32_t count) {
    std::uint32_t k = 0;
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        for (std::uint32_t j = 0; j < columnCount_ && k < count; ++j)
            rows_[i][j] = values[k++];
    }
}

void TDenseMatrix::Fill(double value) {
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        std::fill(rows_[i], rows_[i] + columnCount_, value);
    }
}

void TDenseMatrix::SetIdentity() {
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        for (std::uint32_t j = 0; j < columnCount_; ++j) rows_[i][j] = i == j ? 1 : 0;
    }
}

TDenseMatrix TDenseMatrix::operator+(const TDenseMatrix& b) const {
    TDenseMatrix r(*this);
    return r += b;
}

TDenseMatrix TDenseMatrix::operator-(const TDenseMatrix& b) const {
    TDenseMatrix r(*this);
    return r -= b;
}

TDenseMatrix TDenseMatrix::operator-() const {
    return *this * -1.0;
}

TDenseMatrix TDenseMatrix::operator*(double s) const {
    TDenseMatrix r(*this);
    return r *= s;
}

// Needs this column count to equal b's row count. The loop order i, k, j adds multiples of b's
// rows to row i of the result, so both are read along contiguous rows.
TDenseMatrix TDenseMatrix::operator*(const TDenseMatrix& b) const {
    TDenseMatrix p(rowCount_, b.columnCount_);
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        for (std::uint32_t k = 0; k < columnCount_; ++k) {
            const double a = rows_[i][k];
            for (std::uint32_t j = 0; j < b.columnCount_; ++j)
                p.rows_[i][j] += a * b.rows_[k][j];
        }
    }
    return p;
}

TDenseVector TDenseMatrix::operator*(const TDenseVector& v) const {
    TDenseVector r(rowCount_);
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        double sum = 0;
        for (std::uint32_t j = 0; j < columnCount_; ++j) sum += rows_[i][j] * v[j];
        r[i] = sum;
    }
    return r;
}

TDenseMatrix& TDenseMatrix::operator+=(const TDenseMatrix& b) {
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        for (std::uint32_t j = 0; j < columnCount_; ++j) rows_[i][j] += b.rows_[i][j];
    }
    return *this;
}

TDenseMatrix& TDenseMatrix::operator-=(const TDenseMatrix& b) {
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        for (std::uint32_t j = 0; j < columnCount_; ++j) rows_[i][j] -= b.rows_[i][j];
    }
    return *this;
}

TDenseMatrix& TDenseMatrix::operator*=(double s) {
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        for (std::uint32_t j = 0; j < columnCount_; ++j) rows_[i][j] *= s;
    }
    return *this;
}

TDenseMatrix& TDenseMatrix::operator*=(const TDenseMatrix& b) {
    // The product is complete in a temporary before it is moved in, so b may be this same matrix.
    return *this = *this * b;
}

TDenseMatrix TDenseMatrix::Transposed() const {
    TDenseMatrix t(columnCount_, rowCount_);
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        for (std::uint32_t j = 0; j < columnCount_; ++j) t.rows_[j][i] = rows_[i][j];
    }
    return t;
}

// Element (i, j) is the dot product of rows i and j, so the result is symmetric with the row count
// as its size.
TDenseMatrix TDenseMatrix::MultiplyTransposed() const {
    TDenseMatrix p(rowCount_, rowCount_);
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        for (std::uint32_t j = 0; j < rowCount_; ++j) {
            double sum = 0;
            for (std::uint32_t k = 0; k < columnCount_; ++k)
                sum += rows_[i][k] * rows_[j][k];
            p.rows_[i][j] = sum;
        }
    }
    return p;
}

void TDenseMatrix::Invert() {
    assert(rowCount_ == columnCount_ && "TDenseMatrix::Invert needs a square matrix");
    TDenseMatrix lu;
    TDenseVector permutation;
    // An all-zero row throws here, before any element is written, so a failed inversion leaves the
    // matrix as it was. The factors live in lu, which allows the columns below to overwrite this
    // matrix.
    LUDecompose(*this, lu, permutation);
    // Column j of the inverse solves LU x = e_j.
    TDenseVector column(rowCount_);
    for (std::uint32_t j = 0; j < columnCount_; ++j) {
        // The previous solve left its answer in column, so the unit vector is built afresh for
        // each j.
        column.Fill(0);
        column[j] = 1;
        LUBackSubstitute(lu, permutation, column);
        for (std::uint32_t i = 0; i < rowCount_; ++i) rows_[i][j] = column[i];
    }
}

TDenseVector TDenseMatrix::SolveLU(const TDenseVector& b) const {
    assert(rowCount_ == columnCount_ && "TDenseMatrix::SolveLU needs a square matrix");
    TDenseMatrix lu;
    TDenseVector permutation;
    LUDecompose(*this, lu, permutation);
    // Back substitution overwrites its right side with the solution, so it gets a copy of b.
    TDenseVector x(b);
    LUBackSubstitute(lu, permutation, x);
    return x;
}

TDenseVector TDenseMatrix::SolveSVD(const TDenseVector& b) const {
    TDenseMatrix u(rowCount_, columnCount_);
    TDenseMatrix v(columnCount_, columnCount_);
    TDenseVector w(columnCount_);
    ::SingularValueDecompose(*this, u, w, v);

    // Keep tiny singular values at a floor instead of discarding them.
    double wmax = 0;
    for (std::uint32_t j = 0; j < columnCount_; ++j) wmax = std::max(wmax, w[j]);
    // With a largest singular value of 5 the floor is 5e-12, so a value of 1e-15 is raised to it.
    // This limits how strongly rounding noise is magnified by the division below.
    const double floor = wmax * 1e-12;
    for (std::uint32_t j = 0; j < columnCount_; ++j) w[j] = std::max(w[j], floor);

    // x = V diag(1 / w) U^T b; a zero w (only for an all-zero A) adds nothing.
    TDenseVector t(columnCount_);
    for (std::uint32_t j = 0; j < columnCount_; ++j) {
        // t starts at zero, so skipping leaves t[j] at 0 and avoids 0 / 0.
        if (w[j] == 0) continue;
        double sum = 0;
        for (std::uint32_t i = 0; i < rowCount_; ++i) sum += u[i][j] * b[i];
        t[j] = sum / w[j];
    }
    return v * t;
}

// The leading :: is required, because inside the class the member's name hides the free function.
void TDenseMatrix::SingularValueDecompose(TDenseMatrix& u, TDenseVector& w,
                                          TDenseMatrix& v) const {
    ::SingularValueDecompose(*this, u, w, v);
}

// Sizes are compared first so that b's rows are read only within their length. Values are compared
// exactly, and a matrix containing NaN is not equal even to itself.
bool TDenseMatrix::operator==(const TDenseMatrix& b) const {
    if (rowCount_ != b.rowCount_ || columnCount_ != b.columnCount_) return false;
    for (std::uint32_t i = 0; i < rowCount_; ++i) {
        if (!std::equal(rows_[i], rows_[i] + columnCount_, b.rows_[i])) return false;
    }
    return true;
}

TDenseMatrix operator*(double s, const TDenseMatrix& m) {
    return m * s;
}

std::ostream& operator<<(std::ostream& out, const TDenseMatrix& m) {
    out << '[';
    for (std::uint32_t i = 0; i < m.GetRowCount(); ++i) {
        // Each row is copied into a vector to reuse its printing, giving for example [[1, 2] [3,
        // 4]].
        TDenseVector row(m.GetColumnCount());
        for (std::uint32_t j = 0; j < m.GetColumnCount(); ++j) row[j] = m[i][j];
        out << (i > 0 ? " " : "") << row;
    }
    return out << ']';
}
