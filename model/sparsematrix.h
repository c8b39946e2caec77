// A table of sparse rows over the solver's state vector: the Jacobian of the
// solver and its working system. Each row is a TSparseVector owned by the
// matrix; a missing element reads as 0.0.
#pragma once

#include <cstdint>
#include <memory>

#include "model/densevector.h"
#include "model/sparsevector.h"

class TSparseMatrix {
  public:
    // |rows| empty rows, each of declared dimension |dim|.
    TSparseMatrix(std::uint32_t rows, std::uint32_t dim);
    TSparseMatrix(const TSparseMatrix& other);
    // Deep copy: row count, dimension and every row.
    TSparseMatrix& operator=(const TSparseMatrix& other);
    ~TSparseMatrix();

    std::uint32_t GetRowCount() const { return rows_; }
    std::uint32_t GetDim() const { return dim_; }
    TSparseVector& GetRow(std::uint32_t i) { return *rowTable_[i]; }
    const TSparseVector& GetRow(std::uint32_t i) const { return *rowTable_[i]; }
    // Element (row, column); 0.0 when not stored.
    double GetElement(std::uint32_t row, std::uint32_t column) const;

    // Replaces row |i| by |row|, which the matrix owns from now on.
    void SetRow(std::unique_ptr<TSparseVector> row, std::uint32_t i);
    // Hands row |i| to the caller without copying it and puts a new empty
    // row of the matrix's dimension in its place.
    std::unique_ptr<TSparseVector> ReleaseRow(std::uint32_t i);
    // Clears every row.
    void ClearRows();
    // y[i] = row i . x for every row; |x| holds GetDim() values, |y|
    // GetRowCount() values.
    void Multiply(const double* x, double* y) const;
    // y = transpose(this) x: |y| (GetDim() values) is zeroed, then every row
    // i with a nonzero x[i] adds x[i] times its entries.
    void TransposeMultiply(const double* x, double* y) const;
    // The same over dense vectors: |x| of GetDim() values, |y| of
    // GetRowCount() values for Multiply; the other way round for
    // TransposeMultiply.
    void Multiply(const TDenseVector& x, TDenseVector& y) const;
    void TransposeMultiply(const TDenseVector& x, TDenseVector& y) const;
    // Scales every row by |s|.
    void Scale(double s);

    // Diagnostic dump to the trace channel.
    void Print(const char* name) const;

  private:
    void CopyRowsFrom(const TSparseMatrix& other);
    void FreeRows();

    std::uint32_t rows_;
    std::uint32_t dim_;
    TSparseVector** rowTable_;
};
