// Vector and 4 x 4 matrix helpers of the engine; sums in double, one rounding.
#include "render/draskconstants.h"

#include <algorithm>

namespace {

// Applies small per-component formulas to vectors and builds or multiplies 4 x 4 matrices. The
// scalar operations splat the scalar into a vector and pass through one template, which widens to
// double and rounds each result to float. The matrix functions work on caller-supplied arrays of
// sixteen floats, and the projections clear the whole matrix before setting single elements.
template <typename F>
TFloatVector3D PerComponent(const TFloatVector3D& a, const TFloatVector3D& b, F f) {
    return {static_cast<float>(f(a.x, b.x)), static_cast<float>(f(a.y, b.y)),
            static_cast<float>(f(a.z, b.z))};
}

}  // namespace

TFloatVector3D DraskScalarPlusVector(float s, const TFloatVector3D& v) {
    return PerComponent(DraskSplatVector(s), v, [](double p, double q) { return p + q; });
}

TFloatVector3D DraskScalarMinusVector(float s, const TFloatVector3D& v) {
    return PerComponent(DraskSplatVector(s), v, [](double p, double q) { return p - q; });
}

TFloatVector3D DraskScalarOverVector(float s, const TFloatVector3D& v) {
    return PerComponent(DraskSplatVector(s), v, [](double p, double q) { return p / q; });
}

TFloatVector3D DraskBlendColor(const TFloatVector3D& fog, const TFloatVector3D& colour,
                               float t) {
    // Forwards to the per-channel version, so both overloads round alike.
    return DraskBlendColor(fog, colour, DraskSplatVector(t));
}

TFloatVector3D DraskBlendColor(const TFloatVector3D& fog, const TFloatVector3D& colour,
                               const TFloatVector3D& t) {
    // The difference is rounded to float here, and the blend below is rounded once more.
    const TFloatVector3D delta =
        PerComponent(colour, fog, [](double c, double f) { return c - f; });
    return {static_cast<float>(fog.x + double(delta.x) * t.x),
            static_cast<float>(fog.y + double(delta.y) * t.y),
            static_cast<float>(fog.z + double(delta.z) * t.z)};
}

TFloatVector3D DraskSplatVector(float s) {
    return {s, s, s};
}

void DraskMatrixCopy(const float* source, float* destination) {
    std::copy(source, source + 16, destination);
}

void DraskMatrixMultiply(const float* a, const float* b, float* out) {
    // A local result keeps |a| and |b| intact until the last element is computed, which is what
    // lets |out| alias either.
    float product[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += double(a[4 * k + r]) * b[4 * c + k];
            product[4 * c + r] = static_cast<float>(sum);
        }
    }
    DraskMatrixCopy(product, out);
}

void DraskMatrixZero(float* m) {
    std::fill(m, m + 16, 0.0f);
}

void DraskMatrixIdentity(float* m) {
    DraskMatrixZero(m);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

bool DraskProjectionFromFocal(float focal, float aspect, float distance, float* out) {
    // Written as a negation so that a NaN focal is refused too.
    if (!(focal > 0.0f)) return false;
    DraskMatrixZero(out);
    // Focal 4, aspect 2 and distance 8 give -0.5 and -1 here, and 0.125 in element 11.
    out[0] = -2.0f / focal;
    out[5] = out[0] * aspect;
    if (distance == 0.0f) {
        out[0] = -out[0];
        out[5] = -out[5];
        out[10] = 1.0f;
        out[15] = 1.0f;
    } else {
        out[10] = 1.0f;
        out[14] = -1.0f;
        // Row 3 of column 2: for a column vector, w becomes z / distance, as element 15 stays 0.
        out[11] = 1.0f / distance;
    }
    return true;
}

// |distance| must not be 0, since it is a divisor.
void DraskProjectionFromWindow(float left, float right, float top, float bottom,
                               float distance, float* out) {
    DraskMatrixZero(out);
    out[0] = (right - left) / 2.0f;
    out[5] = out[0] / -distance;
    out[10] = 1.0f;
    out[15] = 1.0f;
    out[12] = (left + right) / 2.0f;
    out[13] = (top + bottom) / 2.0f;
}
