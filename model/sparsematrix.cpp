// Sparse row table: products with dense vectors and the diagnostic dump.
#include "model/sparsematrix.h"

#include <cassert>

#include "model/trace.h"

// Keeps a matrix as an owned array of pointers to heap-allocated sparse rows. The methods
// dereference the slots without a null test, so each slot must hold a row. Copying and assignment
// go through CopyRowsFrom, which expects a matrix whose rows are already freed. The products walk
// only stored entries, and the dense-vector overloads check sizes before forwarding to the pointer
// versions.
TSparseMatrix::TSparseMatrix(std::uint32_t rows, std::uint32_t dim)
    : rows_(rows), dim_(dim), rowTable_(new TSparseVector*[rows]) {
    for (std::uint32_t i = 0; i < rows_; ++i) rowTable_[i] = new TSparseVector(dim_);
}

TSparseMatrix::TSparseMatrix(const TSparseMatrix& other)
    : rows_(0), dim_(0), rowTable_(nullptr) {
    CopyRowsFrom(other);
}

TSparseMatrix& TSparseMatrix::operator=(const TSparseMatrix& other) {
    // Without this test, self-assignment would free the very rows it is about to copy.
    if (this != &other) {
        // Must come first: CopyRowsFrom overwrites the table pointer without freeing what it held.
        FreeRows();
        CopyRowsFrom(other);
    }
    return *this;
}

TSparseMatrix::~TSparseMatrix() {
    FreeRows();
}

void TSparseMatrix::CopyRowsFrom(const TSparseMatrix& other) {
    rowTable_ = new TSparseVector*[other.rows_];
    rows_ = other.rows_;
    dim_ = other.dim_;
    for (std::uint32_t i = 0; i < rows_; ++i)
        rowTable_[i] = new TSparseVector(*other.rowTable_[i]);
}

void TSparseMatrix::FreeRows() {
    for (std::uint32_t i = 0; i < rows_; ++i) delete rowTable_[i];
    delete[] rowTable_;
    rowTable_ = nullptr;
    rows_ = 0;
}

double TSparseMatrix::GetElement(std::uint32_t row, std::uint32_t column) const {
    return rowTable_[row]->GetElement(column);
}

void TSparseMatrix::SetRow(std::unique_ptr<TSparseVector> row, std::uint32_t i) {
    delete rowTable_[i];
    rowTable_[i] = row.release();
}

std::unique_ptr<TSparseVector> TSparseMatrix::ReleaseRow(std::uint32_t i) {
    std::unique_ptr<TSparseVector> row(rowTable_[i]);
    // Refills the slot, which still points at the row now owned by the caller.
    rowTable_[i] = new TSparseVector(dim_);
    return row;
}

void TSparseMatrix::ClearRows() {
    for (std::uint32_t i = 0; i < rows_; ++i) rowTable_[i]->Clear();
}

void TSparseMatrix::Multiply(const double* x, double* y) const {
    for (std::uint32_t i = 0; i < rows_; ++i) {
        double sum = 0.0;
        for (const TSparseEntry& e : *rowTable_[i]) sum += e.value * x[e.index];
        // Written while later rows still read x, so x and y must not overlap.
        y[i] = sum;
    }
}

void TSparseMatrix::TransposeMultiply(const double* x, double* y) const {
    for (std::uint32_t j = 0; j < dim_; ++j) y[j] = 0.0;
    for (std::uint32_t i = 0; i < rows_; ++i) {
        if (x[i] != 0.0) rowTable_[i]->AddScaledTo(y, x[i]);
    }
}

void TSparseMatrix::Multiply(const TDenseVector& x, TDenseVector& y) const {
    // Larger vectors are accepted; their extra elements are neither read nor written.
    assert(x.GetSize() >= dim_ && y.GetSize() >= rows_ && "dense vector sizes");
    Multiply(x.Element(0), y.Element(0));
}

void TSparseMatrix::TransposeMultiply(const TDenseVector& x, TDenseVector& y) const {
    assert(x.GetSize() >= rows_ && y.GetSize() >= dim_ && "dense vector sizes");
    TransposeMultiply(x.Element(0), y.Element(0));
}

void TSparseMatrix::Scale(double s) {
    // A factor of 0 or NaN empties the rows instead of storing such values.
    for (std::uint32_t i = 0; i < rows_; ++i) rowTable_[i]->Scale(s);
}

void TSparseMatrix::Print(const char* name) const {
    DebugPrintf("%s = SparseMatrix[%u,%u] \n", name, rows_, dim_);
    for (std::uint32_t i = 0; i < rows_; ++i) {
        for (std::uint32_t j = 0; j < dim_; ++j) {
            char separator = j + 1 < dim_ ? ',' : ' ';
            double v = GetElement(i, j);
            if (v == 0.0) {
                // Seven characters wide, like %7.3f below, so the columns stay aligned.
                DebugPrintf("      -%c ", separator);
            } else {
                DebugPrintf("%7.3f%c ", v, separator);
            }
        }
        DebugPrintf("\n");
    }
    DebugPrintf("\n");
}
