// The closed forms of the outline conics, evaluated once for values and
// derivatives together: every quantity is a jet (value plus its gradient over
// the differentiated inputs), so each partial is exact to rounding.
#include "model/conicoutline.h"

#include <array>
#include <bit>
#include <cmath>

namespace {

// A value with its gradient over N inputs (forward-mode differentiation).
template <std::size_t N>
struct TJet {
    double v = 0.0;
    std::array<double, N> d{};

    static TJet Input(double value, std::size_t i) {
        TJet j;
        j.v = value;
        j.d[i] = 1.0;
        return j;
    }
    static TJet Constant(double value) {
        TJet j;
        j.v = value;
        return j;
    }
};

template <std::size_t N>
TJet<N> operator+(const TJet<N>& a, const TJet<N>& b) {
    TJet<N> r;
    r.v = a.v + b.v;
    for (std::size_t i = 0; i < N; ++i) r.d[i] = a.d[i] + b.d[i];
    return r;
}

template <std::size_t N>
TJet<N> operator-(const TJet<N>& a, const TJet<N>& b) {
    TJet<N> r;
    r.v = a.v - b.v;
    for (std::size_t i = 0; i < N; ++i) r.d[i] = a.d[i] - b.d[i];
    return r;
}

template <std::size_t N>
TJet<N> operator*(const TJet<N>& a, const TJet<N>& b) {
    TJet<N> r;
    r.v = a.v * b.v;
    for (std::size_t i = 0; i < N; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
    return r;
}

template <std::size_t N>
TJet<N> operator*(double s, const TJet<N>& a) {
    TJet<N> r;
    r.v = s * a.v;
    for (std::size_t i = 0; i < N; ++i) r.d[i] = s * a.d[i];
    return r;
}

// Writes a jet's value at out[k] and its partials at out[6 (i + 1) + k].
template <std::size_t N>
void Store(const TJet<N>& j, std::size_t k, std::span<double> out) {
    out[k] = j.v;
    for (std::size_t i = 0; i < N; ++i) out[kConicCoefficients * (i + 1) + k] = j.d[i];
}

// Anything non-finite (NaN input, overflow) becomes all zeros: a dead conic.
void ZeroUnlessFinite(std::span<double> out) {
    for (double x : out) {
        if (!std::isfinite(x)) {
            for (double& y : out) y = 0.0;
            return;
        }
    }
}

using TJet10 = TJet<kFivePointInputs>;
using TJet22 = TJet<kOutlineBlocks>;

}  // namespace

void ConicThroughFivePoints(double x1, double y1, double x2, double y2, double x3,
                            double y3, double x4, double y4, double x5, double y5,
                            std::span<double, kFivePointOutputs> out) {
    const double xs[5] = {x1, x2, x3, x4, x5};
    const double ys[5] = {y1, y2, y3, y4, y5};

    // The five point rows (x^2, x y, y^2, x, y, 1).
    std::array<std::array<TJet10, 6>, 5> rows;
    for (std::size_t p = 0; p < 5; ++p) {
        const TJet10 x = TJet10::Input(xs[p], 2 * p);
        const TJet10 y = TJet10::Input(ys[p], 2 * p + 1);
        rows[p] = {x * x, x * y, y * y, x, y, TJet10::Constant(1.0)};
    }

    // Minors by Laplace expansion from the bottom up: minor[mask] is the
    // determinant of the last popcount(mask) point rows restricted to the
    // columns in mask (in increasing order), expanded along its top row.
    // No division anywhere, so degenerate points cannot produce a NaN.
    std::array<TJet10, 64> minor;
    minor[0] = TJet10::Constant(1.0);
    for (unsigned mask = 1; mask < 63; ++mask) {
        const int k = std::popcount(mask);
        const std::size_t row = static_cast<std::size_t>(5 - k);
        TJet10 sum;
        int position = 0;
        for (unsigned c = 0; c < 6; ++c) {
            if (!(mask & (1u << c))) continue;
            const TJet10 term = rows[row][c] * minor[mask & ~(1u << c)];
            sum = (position % 2 == 0) ? sum + term : sum - term;
            ++position;
        }
        minor[mask] = sum;
    }

    // c_m = (-1)^(m+1) det N_m.
    for (unsigned m = 0; m < 6; ++m) {
        const TJet10& det = minor[63u & ~(1u << m)];
        Store(m % 2 == 0 ? -1.0 * det : det, m, out);
    }
    ZeroUnlessFinite(out);
}

namespace {

// The outline conic for either plain values (T = double) or jets. With
// g = H F d = g0 + u gu + v gv (homogeneous, so D(g) = (H F)^2 D(d)), the
// coefficients are those of D(g) / H^2 as a polynomial in u and v; writing
// L(g) = g.(2 A e + b) and M(p, q) = p.(A q):
//   D(g) = L(g)^2 - 4 K M(g, g),   K = e.(A e) + b.e + c.
template <typename T>
void OutlineConic(const std::array<T, 3>& r0, const std::array<T, 3>& r1,
                  const std::array<T, 3>& r2, const std::array<T, 3>& e, const T& cx,
                  const T& cy, const T& f, double w, double h, const std::array<T, 3>& a,
                  const std::array<T, 3>& b, const T& c, std::array<T, 6>& q) {
    const T hc = T(h);
    const T halfW = T(0.5 * w);
    const T halfH = T(0.5 * h);
    std::array<T, 3> g0, gu, gv, ae;
    for (std::size_t i = 0; i < 3; ++i) {
        g0[i] = (halfW + hc * cx) * r0[i] - (halfH + hc * cy) * r1[i] + hc * f * r2[i];
        gu[i] = T(0.0) - r0[i];
        gv[i] = r1[i];
        ae[i] = a[i] * e[i];
    }
    const auto dot = [](const std::array<T, 3>& p, const std::array<T, 3>& s) {
        return p[0] * s[0] + p[1] * s[1] + p[2] * s[2];
    };
    const auto bilinear = [&a](const std::array<T, 3>& p, const std::array<T, 3>& s) {
        return a[0] * p[0] * s[0] + a[1] * p[1] * s[1] + a[2] * p[2] * s[2];
    };
    std::array<T, 3> wv;
    for (std::size_t i = 0; i < 3; ++i) wv[i] = T(2.0) * ae[i] + b[i];
    const T k = dot(e, ae) + dot(b, e) + c;
    const T l0 = dot(g0, wv), lu = dot(gu, wv), lv = dot(gv, wv);
    const T k4 = T(4.0) * k, k8 = T(8.0) * k;

    // H = 0 leaves no photograph to draw in: the conic is dead, not infinite.
    const T s = T(h != 0.0 ? 1.0 / (h * h) : 0.0);
    q[kConicXX] = s * (lu * lu - k4 * bilinear(gu, gu));
    q[kConicXY] = s * (T(2.0) * lu * lv - k8 * bilinear(gu, gv));
    q[kConicYY] = s * (lv * lv - k4 * bilinear(gv, gv));
    q[kConicX] = s * (T(2.0) * l0 * lu - k8 * bilinear(g0, gu));
    q[kConicY] = s * (T(2.0) * l0 * lv - k8 * bilinear(g0, gv));
    q[kConic1] = s * (l0 * l0 - k4 * bilinear(g0, g0));
}

// A scalar type usable in OutlineConic: double, or a jet built from a double.
struct TJet22Value : TJet22 {
    TJet22Value() = default;
    TJet22Value(const TJet22& j) : TJet22(j) {}
    explicit TJet22Value(double x) : TJet22(TJet22::Constant(x)) {}
};
TJet22Value operator+(const TJet22Value& a, const TJet22Value& b) {
    return static_cast<const TJet22&>(a) + static_cast<const TJet22&>(b);
}
TJet22Value operator-(const TJet22Value& a, const TJet22Value& b) {
    return static_cast<const TJet22&>(a) - static_cast<const TJet22&>(b);
}
TJet22Value operator*(const TJet22Value& a, const TJet22Value& b) {
    return static_cast<const TJet22&>(a) * static_cast<const TJet22&>(b);
}

template <typename T, typename Make>
void RunOutline(std::span<const double, kOutlineInputs> in, Make make,
                std::array<T, 6>& q) {
    std::array<T, 3> r0, r1, r2, e, a, b;
    for (std::size_t i = 0; i < 3; ++i) {
        r0[i] = make(in[kOutlineR0 + i], kOutlineBlockR0 + i);
        r1[i] = make(in[kOutlineR1 + i], kOutlineBlockR1 + i);
        r2[i] = make(in[kOutlineR2 + i], kOutlineBlockR2 + i);
        e[i] = make(in[kOutlineEye + i], kOutlineBlockEye + i);
        a[i] = make(in[kOutlineA11 + i], kOutlineBlockQuadric + i);
        b[i] = make(in[kOutlineB1 + i], kOutlineBlockQuadric + 3 + i);
    }
    OutlineConic<T>(r0, r1, r2, e, make(in[kOutlineCX], kOutlineBlockCX),
                    make(in[kOutlineCY], kOutlineBlockCY),
                    make(in[kOutlineF], kOutlineBlockF), in[kOutlineW], in[kOutlineH], a,
                    b, make(in[kOutlineC], kOutlineBlockQuadric + 6), q);
}

}  // namespace

void ProjectQuadricOutline(std::span<const double, kOutlineInputs> in,
                           std::span<double, kConicCoefficients> out) {
    std::array<double, 6> q;
    RunOutline<double>(
        in, [](double x, std::size_t) { return x; }, q);
    for (std::size_t k = 0; k < 6; ++k) out[k] = q[k];
    ZeroUnlessFinite(out);
}

void ProjectQuadricOutlineWithDerivatives(std::span<const double, kOutlineInputs> in,
                                          std::span<double, kOutlineOutputs> out) {
    std::array<TJet22Value, 6> q;
    RunOutline<TJet22Value>(
        in, [](double x, std::size_t i) { return TJet22Value(TJet22::Input(x, i)); }, q);
    for (std::size_t k = 0; k < 6; ++k) Store<kOutlineBlocks>(q[k], k, out);
    ZeroUnlessFinite(out);
}

void ApplyConicSign(std::span<double> values) {
    if (values.empty() || values[kConicXX] >= 0.0) return;
    for (double& x : values) x = -x;
}

double EvaluateConic(std::span<const double, kConicCoefficients> c, double x, double y) {
    return c[kConicXX] * x * x + c[kConicXY] * x * y + c[kConicYY] * y * y +
           c[kConicX] * x + c[kConicY] * y + c[kConic1];
}
