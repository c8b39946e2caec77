// The affine 3 x 4 matrix: products, rotations, inverse and decomposition.
#include "render/draskmatrix.h"

#include <algorithm>
#include <cmath>

namespace {

// The rows of the linear part and the translation, in double precision.
struct Rows {
    // Rows 0 to 2 hold the linear part and row 3 the translation, so r[i][j] always pairs with m[3
    // * i + j].
    double r[4][3];
};

// Widening float to double is exact, so a round trip loses precision only in FromRows.
Rows ToRows(const float* m) {
    Rows rows;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) rows.r[i][j] = m[3 * i + j];
    return rows;
}

void FromRows(const Rows& rows, float* m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) m[3 * i + j] = static_cast<float>(rows.r[i][j]);
}

// a first, then b.
Rows Product(const float* a, const float* b) {
    // The result is built in a local and returned whole. Multiply and MultiplyBefore store it only
    // after both operands have been read, which is what lets their |result| be one of the
    // operands.
    Rows out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            // The cast comes before the multiplication, so the product of two floats is formed in
            // double and not rounded to float first.
            for (int k = 0; k < 3; ++k) sum += double(a[3 * i + k]) * b[3 * k + j];
            // Row 3 acts as a point with a fourth coordinate of 1, so it also picks up b's
            // translation; the axis rows are directions and do not. If a moves x by 1 and b
            // doubles x and then adds 5, the combined x translation is 1 * 2 + 5 = 7.
            out.r[i][j] = i == 3 ? sum + b[9 + j] : sum;
        }
    }
    return out;
}

double Dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Rotates component pair (p, q) of every row by |angle|.
void RotatePair(float* m, int p, int q, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    // Row 3 is included, so the translation turns with the axes. That makes this a rotation
    // applied after the transform.
    for (int row = 0; row < 4; ++row) {
        // Both components are read before either is written, because each new value needs both old
        // ones.
        const double a = m[3 * row + p], b = m[3 * row + q];
        // A positive angle turns axis q towards axis p: at a quarter turn the pair (1, 0) becomes
        // (0, -1) and (0, 1) becomes (1, 0).
        m[3 * row + p] = static_cast<float>(c * a + s * b);
        m[3 * row + q] = static_cast<float>(c * b - s * a);
    }
}

}  // namespace

TDraskMatrix::TDraskMatrix() : m{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0} {}

TDraskMatrix::TDraskMatrix(const float (&values)[12]) {
    std::copy(values, values + 12, m);
}

void TDraskMatrix::Transform(float* v, bool translate) const {
    // The input is copied first because v is overwritten one component at a time while every sum
    // needs all three.
    const double x = v[0], y = v[1], z = v[2];
    for (int j = 0; j < 3; ++j) {
        double r = m[j] * x + m[3 + j] * y + m[6 + j] * z;
        if (translate) r += m[9 + j];
        v[j] = static_cast<float>(r);
    }
}

void TDraskMatrix::TransformPoints(float* destination, unsigned destinationStride,
                                   const float* source, unsigned sourceStride,
                                   unsigned count, bool translate) const {
    for (unsigned i = 0; i < count; ++i) {
        // The index is widened before the multiplication, so on 64-bit targets a large count times
        // stride does not wrap at 32 bits.
        const float* s = source + std::size_t(i) * sourceStride;
        float* d = destination + std::size_t(i) * destinationStride;
        // The source stride alone selects the point format. Either way three floats are written
        // per point, whatever the destination stride is.
        if (sourceStride == 2) {
            const double x = s[0], y = s[1];
            // The implied z of 1 adds m[6] and m[7] as constants, even when |translate| is false.
            double xo = m[0] * x + m[3] * y + m[6];
            double yo = m[1] * x + m[4] * y + m[7];
            if (translate) xo += m[9], yo += m[10];
            d[0] = static_cast<float>(xo);
            d[1] = static_cast<float>(yo);
            d[2] = 1.0f;
        } else {
            // Working on a local copy lets d and s be the same three floats.
            float v[3] = {s[0], s[1], s[2]};
            Transform(v, translate);
            std::copy(v, v + 3, d);
        }
    }
}

void TDraskMatrix::TransformTransposed(float* v) const {
    // Here v is dotted with the rows of the linear part, where Transform uses the columns; the
    // copy is again needed for the in-place result.
    const double x = v[0], y = v[1], z = v[2];
    for (int i = 0; i < 3; ++i)
        v[i] = static_cast<float>(m[3 * i] * x + m[3 * i + 1] * y + m[3 * i + 2] * z);
}

void TDraskMatrix::TransformBox(float* box) const {
    float low[3], high[3];
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of |corner| choose the maximum of x, y and z. Corner 5, binary 101, is
        // (max x, min y, max z).
        float p[3] = {box[(corner & 1) ? 3 : 0], box[(corner & 2) ? 4 : 1],
                      box[(corner & 4) ? 5 : 2]};
        Transform(p, true);
        for (int j = 0; j < 3; ++j) {
            // Corner 0 seeds both bounds, so low and high need no starting value.
            low[j] = corner == 0 ? p[j] : std::min(low[j], p[j]);
            high[j] = corner == 0 ? p[j] : std::max(high[j], p[j]);
        }
    }
    // The box is written only after the loop, since all eight corners are read from it.
    std::copy(low, low + 3, box);
    std::copy(high, high + 3, box + 3);
}

void TDraskMatrix::Scale(const float* s) {
    for (int row = 0; row < 4; ++row)
        for (int j = 0; j < 3; ++j)
            m[3 * row + j] = static_cast<float>(double(m[3 * row + j]) * s[j]);
}

void TDraskMatrix::Translate(const float* t) {
    // The offset is added in output space and does not pass through the linear part: after a scale
    // by 2, translating by 1 still moves points by 1.
    for (int j = 0; j < 3; ++j) m[9 + j] = static_cast<float>(double(m[9 + j]) + t[j]);
}

void TDraskMatrix::RotateZ(double angle) {
    RotatePair(m, 0, 1, angle);
}
void TDraskMatrix::RotateY(double angle) {
    // The pair order sets the sense: a positive angle turns z towards x, so a quarter turn sends
    // (1, 0, 0) to (0, 0, -1).
    RotatePair(m, 0, 2, angle);
}
void TDraskMatrix::RotateX(double angle) {
    RotatePair(m, 1, 2, angle);
}

TDraskMatrix& TDraskMatrix::Multiply(TDraskMatrix& result,
                                     const TDraskMatrix& other) const {
    FromRows(Product(m, other.m), result.m);
    return result;
}

TDraskMatrix& TDraskMatrix::MultiplyBefore(TDraskMatrix& result,
                                           const TDraskMatrix& other) const {
    FromRows(Product(other.m, m), result.m);
    return result;
}

double TDraskMatrix::Determinant3(const float* v) {
    const double a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6],
                 h = v[7], i = v[8];
    // Expansion along the first row. For rows (2 0 0), (1 3 0), (4 5 6) only the first term is
    // left: 2 * (3 * 6 - 0 * 5) = 36.
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

double TDraskMatrix::Determinant() const {
    return Determinant3(m);
}

TDraskMatrix TDraskMatrix::Adjugate() const {
    const Rows r = ToRows(m);
    // Zero initialisation leaves row 3 at 0, the translation that Adjugate promises.
    Rows adj{};
    // adj[i][j] is the cofactor of element (j, i).
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Taking the other two rows and columns in cyclic order builds the cofactor's sign in,
            // so no separate factor of -1 appears. For i = 0, j = 1 this gives m7 * m2 - m8 * m1,
            // already the negated minor.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3;
            const int c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            adj.r[i][j] = r.r[r0][c0] * r.r[r1][c1] - r.r[r0][c1] * r.r[r1][c0];
        }
    }
    TDraskMatrix out;
    FromRows(adj, out.m);
    return out;
}

TDraskMatrix TDraskMatrix::AffineAdjugate() const {
    TDraskMatrix out = Adjugate();
    // A point p maps to p L + t; undoing it scaled by det is (p - t) adj(L).
    for (int j = 0; j < 3; ++j) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) sum += double(m[9 + k]) * out.m[3 * k + j];
        out.m[9 + j] = static_cast<float>(-sum);
    }
    return out;
}

TDraskMatrix TDraskMatrix::Inverse() const {
    const double det = Determinant();
    // The test is exact, so a tiny but nonzero determinant is still divided by.
    if (det == 0.0) return *this;
    TDraskMatrix out = AffineAdjugate();
    // All twelve values are divided, translation included. For a scale by 2 with translation (4,
    // 0, 0), the adjugate has 4 on its diagonal and x translation -16; dividing by 8 gives 0.5 and
    // -2, which undoes 2x + 4.
    for (float& v : out.m) v = static_cast<float>(v / det);
    return out;
}

void TDraskMatrix::ComposeFromParts(const float* scale, const float* shear,
                                    const float* angles, const float* translation) {
    const double ca = std::cos(angles[0]), sa = std::sin(angles[0]);
    const double cb = std::cos(angles[1]), sb = std::sin(angles[1]);
    const double cc = std::cos(angles[2]), sc = std::sin(angles[2]);
    // Rotation about x, then y, then z. For equal values angles[0] and angles[2] turn opposite to
    // RotateX and RotateZ, while angles[1] turns like RotateY.
    Rows r{{{cb * cc, cb * sc, -sb},
            {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb},
            {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb},
            {translation[0], translation[1], translation[2]}}};
    // Row 1 must be sheared before row 2, which then uses the sheared row 1. DecomposeIntoParts
    // relies on this order.
    for (int j = 0; j < 3; ++j) r.r[1][j] += shear[0] * r.r[0][j];
    for (int j = 0; j < 3; ++j) r.r[2][j] += shear[1] * r.r[0][j] + shear[2] * r.r[1][j];
    // Scaling comes last and multiplies whole rows, shears included, so the shears are relative to
    // unscaled axes. Row 3 is left out.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.r[i][j] *= scale[i];
    FromRows(r, m);
}

void TDraskMatrix::DecomposeIntoParts(float* scale, float* shear, float* angles,
                                      float* translation) const {
    Rows r = ToRows(m);
    // A zero row stays as it is and returns 0, which the later divisions test for.
    auto normalise = [](double* v) {
        const double length = std::sqrt(Dot(v, v));
        if (length > 0.0)
            for (int j = 0; j < 3; ++j) v[j] /= length;
        return length;
    };
    // Gram-Schmidt: each row's length is its scale, its projections on the
    // earlier rows its shears.
    const double sx = normalise(r.r[0]);
    // Row 1 still carries its scale here, so xy is shear times scale until it is divided by sy.
    // With scale 0.5 and shear 0.3 it is 0.15, and 0.15 / 0.5 restores 0.3.
    double xy = Dot(r.r[0], r.r[1]);
    for (int j = 0; j < 3; ++j) r.r[1][j] -= xy * r.r[0][j];
    const double sy = normalise(r.r[1]);
    double xz = Dot(r.r[0], r.r[2]);
    double yz = Dot(r.r[1], r.r[2]);
    for (int j = 0; j < 3; ++j) r.r[2][j] -= xz * r.r[0][j] + yz * r.r[1][j];
    const double sz = normalise(r.r[2]);
    if (sy != 0.0) xy /= sy;
    // For scale 3 and shears xy 0.3, xz -0.2, yz 0.4, the projection on row 0 is -0.24. Dividing
    // gives -0.08, and taking off 0.4 * 0.3 restores -0.2.
    if (sz != 0.0) xz /= sz, yz /= sz;
    // The composition adds yz times the already sheared row 1 to row 2.
    xz -= yz * xy;
    scale[0] = float(sx), scale[1] = float(sy), scale[2] = float(sz);
    shear[0] = float(xy), shear[1] = float(xz), shear[2] = float(yz);
    // Rounding can push a unit row's component just past 1, where asin would return NaN. The
    // result lies within a quarter turn of 0, so its cosine is not negative and the two atan2
    // calls keep their quadrants.
    angles[1] = float(std::asin(std::clamp(-r.r[0][2], -1.0, 1.0)));
    angles[0] = float(std::atan2(r.r[1][2], r.r[2][2]));
    angles[2] = float(std::atan2(r.r[0][1], r.r[0][0]));
    for (int j = 0; j < 3; ++j) translation[j] = m[9 + j];
}

bool TDraskMatrix::operator==(const TDraskMatrix& other) const {
    // Exact float comparison with no tolerance: 0 equals -0, and a matrix holding a NaN is not
    // equal to itself.
    return std::equal(m, m + 12, other.m);
}

std::ostream& operator<<(std::ostream& out, const TDraskMatrix& matrix) {
    out << "[";
    // Semicolons separate rows, so the identity prints as [1, 0, 0; 0, 1, 0; 0, 0, 1; 0, 0, 0].
    for (int i = 0; i < 12; ++i) out << (i ? (i % 3 ? ", " : "; ") : "") << matrix.m[i];
    return out << "]";
}
