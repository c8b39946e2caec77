// TDenseVector: a heap vector of doubles whose size is fixed at
// construction (changed only by assignment). Operations between two vectors
// assume matching sizes and do not check them.
#pragma once

#include <cassert>
#include <cstdint>
#include <iosfwd>

class TDenseMatrix;

class TDenseVector {
  public:
    // Unbound: no values, size 0.
    TDenseVector() : values_(nullptr), n_(0) {}
    // |n| values, all 0.
    explicit TDenseVector(std::uint32_t n);
    // |first|, |first| + 1, |first| + 2, ...
    TDenseVector(std::uint32_t n, double first);
    // The listed values, in order; there must be exactly |n| of them.
    template <typename... TValues>
    requires(sizeof...(TValues) >= 2) TDenseVector(std::uint32_t n, TValues... values)
        : TDenseVector(n) {
        Set(n, values...);
    }
    TDenseVector(const TDenseVector& other);
    TDenseVector(TDenseVector&& other) noexcept;
    TDenseVector& operator=(const TDenseVector& other);
    TDenseVector& operator=(TDenseVector&& other) noexcept;
    ~TDenseVector();

    std::uint32_t GetSize() const { return n_; }
    bool IsBound() const { return values_ != nullptr; }
    // Address of value |i|.
    double* Element(std::uint32_t i) { return values_ + i; }
    const double* Element(std::uint32_t i) const { return values_ + i; }
    double& operator[](std::uint32_t i) { return values_[i]; }
    double operator[](std::uint32_t i) const { return values_[i]; }

    void Fill(double value);
    // Binds an unbound vector to |n| values first, then sets the listed values.
    template <typename... TValues>
    void Set(std::uint32_t n, TValues... values) {
        assert(sizeof...(TValues) == n && "TDenseVector::Set needs n values");
        if (values_ == nullptr) *this = TDenseVector(n);
        const double listed[] = {static_cast<double>(values)...};
        for (std::uint32_t i = 0; i < n && i < n_; ++i) values_[i] = listed[i];
    }

    TDenseVector operator+(const TDenseVector& v) const;
    TDenseVector operator-(const TDenseVector& v) const;
    TDenseVector operator-() const;
    TDenseVector operator*(double s) const;
    TDenseVector operator/(double s) const;
    TDenseVector& operator+=(const TDenseVector& v);
    TDenseVector& operator-=(const TDenseVector& v);
    TDenseVector& operator+=(double s);
    TDenseVector& operator-=(double s);
    TDenseVector& operator*=(double s);
    TDenseVector& operator/=(double s);
    // Elementwise products and quotients.
    TDenseVector& operator*=(const TDenseVector& v);
    TDenseVector& operator/=(const TDenseVector& v);

    double Dot(const TDenseVector& v) const;
    double SquaredNorm() const;
    double Norm() const;
    // Divides by the norm and returns the norm; a zero vector is left
    // unchanged and 0 is returned.
    double Normalize();
    // Scales to norm |l|; a zero vector is left unchanged.
    void SetLength(double l);
    // Divides every value by the last one (which becomes 1; it must not be 0).
    void Dehomogenize();
    // this += s v.
    void AddScaled(const TDenseVector& v, double s);
    // this = t v + (1 - t) this.
    void Lerp(const TDenseVector& v, double t);

    // Compares this vector's values with the first as many of |other|'s; a
    // vector of size 0 equals any vector, a shorter |other| never equals.
    bool operator==(const TDenseVector& other) const;
    bool operator!=(const TDenseVector& other) const { return !(*this == other); }

  private:
    double* values_;
    std::uint32_t n_;
};

TDenseVector operator*(double s, const TDenseVector& v);
// The row vector |v| times |m|.
TDenseVector operator*(const TDenseVector& v, const TDenseMatrix& m);
// t b + (1 - t) a as a new vector.
TDenseVector Lerp(const TDenseVector& a, const TDenseVector& b, double t);

// Prints "[v0, v1, ...]" with all significant digits.
std::ostream& operator<<(std::ostream& out, const TDenseVector& v);
