// Plane and quadric depth functions.
#include "model/primitives/depthfunction.h"

#include <algorithm>
#include <cmath>

#include "model/matrix3d.h"
#include "scene/camera/worldcamera.h"

namespace {

// Depths nearer to the eye's plane than this are clamped to it.
constexpr double kEyePlaneDepth = 1e-12;

}  // namespace

bool TPlaneDepthFunction::GetDepth(std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                                   float* depths) {
    // This test comes before the empty-span test, so a face turned away gives false even when x0 >
    // x1.
    if (c_ >= 0) return false;
    if (x0 > x1) return true;
    // Solves the plane equation for depth at column x0; later columns only add the step. With a =
    // 0.5 and c = -2 the step is 0.25.
    double depth = (-a_ * x0 - b_ * y - d_) / c_;
    const double step = -a_ / c_;
    // The 64-bit counter lets the loop end when x1 is the largest 32-bit value, where a 32-bit x
    // would wrap to 0.
    for (std::uint64_t x = x0; x <= x1; ++x) {
        depths[x] = static_cast<float>(depth);
        depth += step;
    }
    return true;
}

TEllipsoidDepthFunction::TEllipsoidDepthFunction(const double (&coefficients)[7],
                                                 TWorldCamera* camera)
    : camera_(camera) {
    SetCoefficients(coefficients);
}

void TEllipsoidDepthFunction::SetCoefficients(const double (&coefficients)[7]) {
    std::copy(coefficients, coefficients + 7, k_);
}

bool TEllipsoidDepthFunction::GetDepth(std::uint32_t y, std::uint32_t x0,
                                       std::uint32_t x1, float* depths) {
    if (camera_ == nullptr || x0 > x1) return true;
    const double a = k_[0], b = k_[1], c = k_[2], d = k_[3], e = k_[4], f = k_[5],
                 g = k_[6];
    const TVector3D o = camera_->GetEye();
    TVector3D origin, u, v;
    camera_->GetImageFrame(origin, u, v);
    const TMatrix3D m = camera_->GetViewMatrix();
    // The constant term of the quadratic along the ray is the same for all
    // pixels: the surface's value at the eye.
    const double qc = (a * o.x + d) * o.x + (b * o.y + e) * o.y + (c * o.z + f) * o.z + g;
    for (std::uint64_t x = x0; x <= x1; ++x) {
        // r is not normalised, so t below counts in lengths of r, with t = 0 at the eye.
        const TVector3D r =
            origin + static_cast<double>(x) * u + static_cast<double>(y) * v - o;
        const double qa = a * r.x * r.x + b * r.y * r.y + c * r.z * r.z;
        const double qb =
            (2 * a * o.x + d) * r.x + (2 * b * o.y + e) * r.y + (2 * c * o.z + f) * r.z;
        const double root = std::sqrt(std::max(0.0, qb * qb - 4 * qa * qc));
        double t;
        // Both signs of qa pick the smaller t, since dividing by a negative qa swaps the two
        // roots. With qa = 1, qb = -6, qc = 8 the root is 2 and t = 2, not 4.
        if (qa > 0) {
            t = (-qb - root) / (2 * qa);
        } else if (qa < 0) {
            t = (root - qb) / (2 * qa);
        } else {
            t = qb != 0 ? -qc / qb : 0.0;
        }
        const TVector3D q = o + t * r;
        const double q2 = m[2][0] * q.x + m[2][1] * q.y + m[2][2] * q.z + m[2][3];
        double q3 = m[3][0] * q.x + m[3][1] * q.y + m[3][2] * q.z + m[3][3];
        // A tiny value of either sign becomes the same small negative one, so the division below
        // never meets zero.
        if (std::fabs(q3) < kEyePlaneDepth) q3 = -kEyePlaneDepth;
        depths[x] = static_cast<float>(q2 / q3);
    }
    return true;
}
