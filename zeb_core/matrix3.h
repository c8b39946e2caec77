// `zeb::Matrix3`, the mesh library's 3 x 3 matrix of doubles: arithmetic,
// products with float and double vectors, inverse and solve by cofactors,
// the covariance of a point set and a closed-form (non-iterative) eigen
// decomposition of symmetric matrices for principal axes.
//
// Elements are row-major, m[i][j] at row i, column j; M v is the column
// product (M v)_i = m[i][0] v.x + m[i][1] v.y + m[i][2] v.z.
#pragma once

#include <iosfwd>

#include "zeb_core/dynarray.h"
#include "zeb_core/quaternion.h"

namespace zeb {

class Matrix3 {
  public:
    double m[3][3] = {};

    // The zero matrix.
    Matrix3() = default;
    Matrix3(double m00, double m01, double m02, double m10, double m11, double m12,
            double m20, double m21, double m22);
    // |s| on the diagonal, 0 elsewhere.
    explicit Matrix3(double s) { SetDiagonal(s); }
    int SetDiagonal(double s);

    void Transpose();
    void Transposed(Matrix3& out) const;
    Matrix3 operator+(const Matrix3& b) const;
    Matrix3 operator-(const Matrix3& b) const;
    void Negated(Matrix3& out) const;
    void Scaled(Matrix3& out, double s) const;
    Matrix3& operator*=(double s);
    // Multiply by 1 / (s + copysign(DBL_MIN, s)): dividing by 0 stays finite.
    void Divided(Matrix3& out, double s) const;
    Matrix3& operator/=(double s);
    Matrix3& operator+=(const Matrix3& b);
    Matrix3& operator-=(const Matrix3& b);
    // |out| = this x |b|; |out| may be either factor.
    void Product(Matrix3& out, const Matrix3& b) const;

    // |out| = M |v| and |out| = Mᵀ |v|, float (computed in double) and double
    // forms; |out| may be |v|.
    void Apply(FVector& out, const FVector& v) const;
    void Apply(double out[3], const double v[3]) const;
    void ApplyTransposed(FVector& out, const FVector& v) const;
    void ApplyTransposed(double out[3], const double v[3]) const;

    // The matrix with M p = p x |v|.
    static Matrix3 CrossMatrix(const FVector& v);
    // The inverse of CrossMatrix: half the differences of mirrored entries.
    void AxialVector(FVector& out) const;
    // m[i][j] = a_i b_j.
    static Matrix3 OuterProduct(const FVector& a, const FVector& b);
    static Matrix3 OuterSelf(const FVector& v);
    static Matrix3 OuterSelf(const double v[3]);
    // The rotation matrix coded by a 3-vector (as Quaternion::FromVector).
    void FromVector(const FVector& p);

    double Determinant() const;
    // Inverse by cofactors; a singular matrix gives DBL_MAX on the diagonal.
    void Inverse(Matrix3& out) const;
    // Solves M x = |b|; a singular matrix gives three FLT_MAX.
    void Solve(FVector& out, const FVector& b) const;

    // The covariance of |points| about their mean (zero for fewer than 2).
    static Matrix3 Covariance(const DynArray<FVector>& points);

    // Eigenvalues of the symmetric matrix (upper triangle read) in ascending
    // order, |vectors|[k] belonging to |values|[k] (|values| may be null).
    // Off the diagonal the vectors form a right-handed frame.
    void SymmetricEigen(FVector vectors[3], float* values) const;
    void SymmetricEigenvalues(float values[3]) const;
    void GetEigenvector(FVector& out, int k, float* values) const;

    // Three rows of three numbers separated by blanks, rows on their own
    // lines, no newline after the last.
    static std::ostream& Print(std::ostream& out, const Matrix3& matrix);
    // Nine numbers in row order.
    static std::istream& Read(std::istream& in, Matrix3& matrix);
};

std::ostream& operator<<(std::ostream& out, const Matrix3& matrix);

}  // namespace zeb
