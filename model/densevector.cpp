// Dense vectors: storage, elementwise arithmetic and norms.
#include "model/densevector.h"

#include <algorithm>
#include <cmath>
#include <ios>
#include <ostream>
#include <utility>

#include "model/densematrix.h"

// Keeps an owned array of doubles with its length and does elementwise arithmetic, norms and
// blending on it. A length of zero is held as a null array, which the loops and the destructor
// accept. Binary operators copy the left operand and then apply the compound form, so the
// arithmetic is written once. Operations on two vectors run over this vector's length: the other
// must be at least as long, and its extra entries are ignored.
TDenseVector::TDenseVector(std::uint32_t n) : values_(nullptr), n_(n) {
    if (n > 0) values_ = new double[n]();
}

TDenseVector::TDenseVector(std::uint32_t n, double first) : TDenseVector(n) {
    for (std::uint32_t i = 0; i < n; ++i) values_[i] = first + i;
}

// For an empty source both pointers are null and the copied range is empty.
TDenseVector::TDenseVector(const TDenseVector& other) : TDenseVector(other.n_) {
    std::copy(other.values_, other.values_ + n_, values_);
}

TDenseVector::TDenseVector(TDenseVector&& other) noexcept
    : values_(std::exchange(other.values_, nullptr)), n_(std::exchange(other.n_, 0)) {}

TDenseVector& TDenseVector::operator=(const TDenseVector& other) {
    if (this == &other) return *this;
    // Storage is replaced only when the length differs or there is none. The copy is made first,
    // so a failed allocation changes nothing, and after the swaps its destructor frees the old
    // array. With equal lengths the array is reused and pointers into it stay valid.
    if (values_ == nullptr || n_ != other.n_) {
        TDenseVector copy(other);
        std::swap(values_, copy.values_);
        std::swap(n_, copy.n_);
    } else {
        std::copy(other.values_, other.values_ + n_, values_);
    }
    return *this;
}

TDenseVector& TDenseVector::operator=(TDenseVector&& other) noexcept {
    // A self-move would otherwise delete the array and then keep the dangling pointer.
    if (this != &other) {
        delete[] values_;
        values_ = std::exchange(other.values_, nullptr);
        n_ = std::exchange(other.n_, 0);
    }
    return *this;
}

TDenseVector::~TDenseVector() {
    delete[] values_;
}

void TDenseVector::Fill(double value) {
    std::fill(values_, values_ + n_, value);
}

TDenseVector TDenseVector::operator+(const TDenseVector& v) const {
    TDenseVector r(*this);
    return r += v;
}

TDenseVector TDenseVector::operator-(const TDenseVector& v) const {
    TDenseVector r(*this);
    return r -= v;
}

TDenseVector TDenseVector::operator-() const {
    return *this * -1.0;
}

TDenseVector TDenseVector::operator*(double s) const {
    TDenseVector r(*this);
    return r *= s;
}

TDenseVector TDenseVector::operator/(double s) const {
    TDenseVector r(*this);
    return r /= s;
}

TDenseVector& TDenseVector::operator+=(const TDenseVector& v) {
    for (std::uint32_t i = 0; i < n_; ++i) values_[i] += v.values_[i];
    return *this;
}

TDenseVector& TDenseVector::operator-=(const TDenseVector& v) {
    for (std::uint32_t i = 0; i < n_; ++i) values_[i] -= v.values_[i];
    return *this;
}

TDenseVector& TDenseVector::operator+=(double s) {
    for (std::uint32_t i = 0; i < n_; ++i) values_[i] += s;
    return *this;
}

TDenseVector& TDenseVector::operator-=(double s) {
    for (std::uint32_t i = 0; i < n_; ++i) values_[i] -= s;
    return *this;
}

TDenseVector& TDenseVector::operator*=(double s) {
    for (std::uint32_t i = 0; i < n_; ++i) values_[i] *= s;
    return *this;
}

TDenseVector& TDenseVector::operator/=(double s) {
    for (std::uint32_t i = 0; i < n_; ++i) values_[i] /= s;
    return *this;
}

// Multiplies entry by entry; Dot gives the scalar product.
TDenseVector& TDenseVector::operator*=(const TDenseVector& v) {
    for (std::uint32_t i = 0; i < n_; ++i) values_[i] *= v.values_[i];
    return *this;
}

// Divides entry by entry without testing for zero, so a zero divisor gives an infinity or NaN
// under IEEE arithmetic.
TDenseVector& TDenseVector::operator/=(const TDenseVector& v) {
    for (std::uint32_t i = 0; i < n_; ++i) values_[i] /= v.values_[i];
    return *this;
}

double TDenseVector::Dot(const TDenseVector& v) const {
    double sum = 0;
    for (std::uint32_t i = 0; i < n_; ++i) sum += values_[i] * v.values_[i];
    return sum;
}

double TDenseVector::SquaredNorm() const {
    return Dot(*this);
}

double TDenseVector::Norm() const {
    return std::sqrt(SquaredNorm());
}

double TDenseVector::Normalize() {
    const double norm = Norm();
    // The test is false for a zero and for a NaN norm, so in both cases the values stay as they
    // are and the norm is still returned.
    if (norm > 0) *this /= norm;
    return norm;
}

void TDenseVector::SetLength(double l) {
    const double norm = Norm();
    // Scales by the ratio of lengths: (3, 4) with l = 10 is multiplied by 10 / 5 = 2 and becomes
    // (6, 8). A negative l also reverses the direction.
    if (norm > 0) *this *= l / norm;
}

// Divides by the last entry so that it becomes 1, which needs that entry to be finite and not
// zero.
void TDenseVector::Dehomogenize() {
    if (n_ == 0) return;
    const double last = values_[n_ - 1];
    *this /= last;
}

void TDenseVector::AddScaled(const TDenseVector& v, double s) {
    for (std::uint32_t i = 0; i < n_; ++i) values_[i] += s * v.values_[i];
}

// t is the weight of v and is not clamped: 4 blended towards 8 with t = 0.25 gives 2 + 3 = 5, and
// t outside 0 to 1 extrapolates.
void TDenseVector::Lerp(const TDenseVector& v, double t) {
    for (std::uint32_t i = 0; i < n_; ++i)
        values_[i] = t * v.values_[i] + (1 - t) * values_[i];
}

bool TDenseVector::operator==(const TDenseVector& other) const {
    // Keeps the comparison inside the other array. Because a longer other vector passes, the
    // result can change when the operands are swapped.
    if (other.n_ < n_) return false;
    return std::equal(values_, values_ + n_, other.values_);
}

TDenseVector operator*(double s, const TDenseVector& v) {
    return v * s;
}

// Treats v as a row vector with one entry per row of m. Row i of m, times v[i], is added to a
// result that starts at zero.
TDenseVector operator*(const TDenseVector& v, const TDenseMatrix& m) {
    TDenseVector r(m.GetColumnCount());
    for (std::uint32_t i = 0; i < m.GetRowCount(); ++i) {
        for (std::uint32_t j = 0; j < m.GetColumnCount(); ++j) r[j] += v[i] * m[i][j];
    }
    return r;
}

TDenseVector Lerp(const TDenseVector& a, const TDenseVector& b, double t) {
    TDenseVector r(a);
    r.Lerp(b, t);
    return r;
}

std::ostream& operator<<(std::ostream& out, const TDenseVector& v) {
    // 17 significant digits are enough to read back the same double. The stream's earlier
    // precision is restored at the end, so the caller's formatting is kept.
    const std::streamsize precision = out.precision(17);
    out << '[';
    for (std::uint32_t i = 0; i < v.GetSize(); ++i) out << (i > 0 ? ", " : "") << v[i];
    out << ']';
    out.precision(precision);
    return out;
}
