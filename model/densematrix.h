// TDenseMatrix: a heap matrix of doubles whose size is fixed at
// construction (changed only by assignment), kept as an array of row
// pointers, each row a separate array:
//
//   rows --> [ r0 ] --> [ a00 a01 ... ]
//            [ r1 ] --> [ a10 a11 ... ]
//
// Element (i, j) is entry j of row i. Operations between two matrices assume
// matching sizes and do not check them. The square solve goes through a
// Crout LU decomposition, the least-squares solve through a Golub-Reinsch
// singular value decomposition (model/decompose.h); both throw
// TNumericsException when they fail.
#pragma once

#include <cassert>
#include <cstdint>
#include <iosfwd>

#include "model/densevector.h"

class TDenseMatrix {
  public:
    // No storage: rows null, size 0 x 0.
    TDenseMatrix() : rows_(nullptr), rowCount_(0), columnCount_(0) {}
    // |rows| x |cols| values, all 0.
    TDenseMatrix(std::uint32_t rows, std::uint32_t cols);
    // Row by row |first|, |first| + 1, |first| + 2, ...
    TDenseMatrix(std::uint32_t rows, std::uint32_t cols, double first);
    // Row by row from the listed values; there must be rows x cols of them.
    template <typename... TValues>
    requires(sizeof...(TValues) >= 2)
        TDenseMatrix(std::uint32_t rows, std::uint32_t cols, TValues... values)
        : TDenseMatrix(rows, cols) {
        Set(rows, cols, values...);
    }
    TDenseMatrix(const TDenseMatrix& other);
    TDenseMatrix(TDenseMatrix&& other) noexcept;
    TDenseMatrix& operator=(const TDenseMatrix& other);
    TDenseMatrix& operator=(TDenseMatrix&& other) noexcept;
    ~TDenseMatrix();

    std::uint32_t GetRowCount() const { return rowCount_; }
    std::uint32_t GetColumnCount() const { return columnCount_; }
    bool HasStorage() const { return rows_ != nullptr; }
    // Address of element (|i|, |j|).
    double* Element(std::uint32_t i, std::uint32_t j) { return rows_[i] + j; }
    const double* Element(std::uint32_t i, std::uint32_t j) const { return rows_[i] + j; }
    // Row |i|: m[i][j] is element (i, j).
    double* operator[](std::uint32_t i) { return rows_[i]; }
    const double* operator[](std::uint32_t i) const { return rows_[i]; }

    // Allocates |rows| x |cols| when there is no storage, then fills row by
    // row from the listed values.
    template <typename... TValues>
    void Set(std::uint32_t rows, std::uint32_t cols, TValues... values) {
        assert(sizeof...(TValues) == rows * cols &&
               "TDenseMatrix::Set needs rows x cols");
        if (rows_ == nullptr) *this = TDenseMatrix(rows, cols);
        const double listed[] = {static_cast<double>(values)...};
        FillRowByRow(listed, sizeof...(TValues));
    }
    void Fill(double value);
    // 1 on the diagonal, 0 elsewhere.
    void SetIdentity();

    TDenseMatrix operator+(const TDenseMatrix& b) const;
    TDenseMatrix operator-(const TDenseMatrix& b) const;
    TDenseMatrix operator-() const;
    TDenseMatrix operator*(double s) const;
    // The ordinary product: rows of this times columns of |b|.
    TDenseMatrix operator*(const TDenseMatrix& b) const;
    // This times the column vector |v|.
    TDenseVector operator*(const TDenseVector& v) const;
    TDenseMatrix& operator+=(const TDenseMatrix& b);
    TDenseMatrix& operator-=(const TDenseMatrix& b);
    TDenseMatrix& operator*=(double s);
    TDenseMatrix& operator*=(const TDenseMatrix& b);

    TDenseMatrix Transposed() const;
    // A * A^T.
    TDenseMatrix MultiplyTransposed() const;
    // Inverts a square matrix in place through its LU decomposition; throws
    // TNumericsException code 1 when a row is all zero.
    void Invert();
    // x with A x = |b| for a square A, through the LU decomposition of a copy
    // (this matrix is not changed); throws TNumericsException code 1 when a
    // row is all zero. Other singular matrices give very large or non-finite
    // values.
    TDenseVector SolveLU(const TDenseVector& b) const;
    // The least-squares x for A x = |b| (rows >= columns) through the SVD of
    // a copy; singular values below 1e-12 times the largest are raised to
    // that floor. Throws TNumericsException code 0 when the SVD does not
    // converge.
    TDenseVector SolveSVD(const TDenseVector& b) const;
    // A = U diag(w) V^T; see SingularValueDecompose in model/decompose.h.
    void SingularValueDecompose(TDenseMatrix& u, TDenseVector& w, TDenseMatrix& v) const;

    bool operator==(const TDenseMatrix& b) const;
    bool operator!=(const TDenseMatrix& b) const { return !(*this == b); }

  private:
    void FillRowByRow(const double* values, std::uint32_t count);
    void Free();

    double** rows_;
    std::uint32_t rowCount_;
    std::uint32_t columnCount_;
};

TDenseMatrix operator*(double s, const TDenseMatrix& m);

// Prints the rows, one "[...]" each.
std::ostream& operator<<(std::ostream& out, const TDenseMatrix& m);
