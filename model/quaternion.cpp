// Quaternions: axis and angle, products, interpolation and the conversions
// to and from rotation matrices and angles.
#include "model/quaternion.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "model/printing_internal.h"

namespace {

// pi / 2 as the modeling core writes it (nine decimals).
constexpr double kHalfPi = 1.570796327;

// acos of a value that rounding may have carried just outside [-1, 1].
double SafeAcos(double v) {
    // Without the clamp, a w a hair above 1 would make acos return NaN.
    return std::acos(std::clamp(v, -1.0, 1.0));
}

// Nothing is normalised here: the result has unit length only if the weights provide for it.
TQuaternion WeightedSum(double a, const TQuaternion& p, double b, const TQuaternion& q) {
    return TQuaternion(a * p.x + b * q.x, a * p.y + b * q.y, a * p.z + b * q.z,
                       a * p.w + b * q.w);
}

}  // namespace

void TQuaternion::SetAxisAngle(const TVector3D& axis, double angle) {
    TVector3D u = axis;
    u.Normalize();
    const double s = std::sin(angle / 2);
    x = u.x * s;
    y = u.y * s;
    z = u.z * s;
    w = std::cos(angle / 2);
}

// For a unit quaternion the result lies in [0, 2 pi]: w = 0 gives pi, and w = -1 gives 2 pi rather
// than 0.
double TQuaternion::GetAngle() const {
    return 2 * SafeAcos(w);
}

TVector3D TQuaternion::GetAxis() const {
    // With w = cos(a/2) this is sin(a/2), the length of the vector part, so the division below
    // yields a unit axis.
    const double s = std::sin(SafeAcos(w));
    if (std::fabs(s) < 1e-8) return TVector3D(0, 0, 1);
    return TVector3D(x, y, z) / s;
}

// For a unit quaternion this gives the inverse turn.
void TQuaternion::Conjugate() {
    x = -x;
    y = -y;
    z = -z;
}

TQuaternion& TQuaternion::operator*=(const TQuaternion& q) {
    const TQuaternion p = *this;
    w = p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z;
    x = p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y;
    y = p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z;
    z = p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x;
    return *this;
}

void TQuaternion::Slerp(const TQuaternion& q1, const TQuaternion& q2, double t) {
    const double dot = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    const bool opposite = 1 + dot <= 1e-6;
    // The midpoint is the normalised sum, except between opposite
    // quaternions, whose sum vanishes: they take the perpendicular path.
    if (t == 0.5 && !opposite) {
        *this = WeightedSum(1, q1, 1, q2);
        // For unit inputs the sum has squared length 1 + 1 + 2 dot; two equal quaternions give a
        // norm of 2.
        const double norm = std::sqrt(2 * (1 + dot));
        x /= norm;
        y /= norm;
        z /= norm;
        w /= norm;
        return;
    }
    if (opposite) {
        // p is q1 with its components swapped in pairs and one sign changed in each, so the
        // products in q1 . p cancel and p is as long as q1. The two sine weights act as cosine and
        // sine of one angle, which keeps the length at 1.
        const TQuaternion p(-q1.y, q1.x, -q1.w, q1.z);
        *this = WeightedSum(std::sin((1 - t) * kHalfPi), q1, std::sin(t * kHalfPi), p);
        return;
    }
    double a = 1 - t;
    double b = t;
    // For nearly equal inputs sin(theta) is close to 0 and unfit as a divisor, so the linear
    // weights stay. This also keeps a dot rounded above 1 away from acos.
    if (1 - dot > 1e-6) {
        const double theta = std::acos(dot);
        const double s = std::sin(theta);
        a = std::sin((1 - t) * theta) / s;
        b = std::sin(t * theta) / s;
    }
    *this = WeightedSum(a, q1, b, q2);
}

void TQuaternion::CatmullRom(const TQuaternion& q0, const TQuaternion& q1,
                             const TQuaternion& q2, const TQuaternion& q3, double t) {
    TQuaternion l01, l12, l23, l012, l123;
    // The keys q0 to q3 sit at parameters -1, 0, 1 and 2, and each segment gets t relative to its
    // own start. At t = 0 both l01 and l12 equal q1, so l012 does too.
    l01.Slerp(q0, q1, t + 1);
    l12.Slerp(q1, q2, t);
    l23.Slerp(q2, q3, t - 1);
    l012.Slerp(l01, l12, (t + 1) / 2);
    l123.Slerp(l12, l23, t / 2);
    // The keys are no longer read here, so this object may itself be one of them.
    Slerp(l012, l123, t);
}

void TQuaternion::ToMatrix(TMatrix3D& m) const {
    // Sets row 3 and column 3, which the lines below leave alone.
    m.SetIdentity();
    m[0][0] = 1 - 2 * y * y - 2 * z * z;
    m[0][1] = 2 * x * y + 2 * w * z;
    m[0][2] = 2 * x * z - 2 * w * y;
    m[1][0] = 2 * x * y - 2 * w * z;
    m[1][1] = 1 - 2 * x * x - 2 * z * z;
    m[1][2] = 2 * y * z + 2 * w * x;
    m[2][0] = 2 * x * z + 2 * w * y;
    m[2][1] = 2 * y * z - 2 * w * x;
    m[2][2] = 1 - 2 * x * x - 2 * y * y;
}

void TQuaternion::SetFromMatrix(const TMatrix3D& m) {
    // From the trace while w is not small; otherwise w = 0 and the vector
    // part comes from the diagonal, x first, then y, then z.
    const double w2 = (m[0][0] + m[1][1] + m[2][2] + 1) * 0.25;
    if (w2 > 1e-6) {
        w = std::sqrt(w2);
        // The symmetric parts cancel in this difference and leave 4wx; the next two lines leave
        // 4wy and 4wz.
        x = (m[1][2] - m[2][1]) / (4 * w);
        y = (m[2][0] - m[0][2]) / (4 * w);
        z = (m[0][1] - m[1][0]) / (4 * w);
        return;
    }
    w = 0;
    // With w = 0 the two diagonal entries add up to -2 x^2. A half turn about x has -1 and -1
    // there, giving x2 = 1.
    const double x2 = -0.5 * (m[1][1] + m[2][2]);
    if (x2 > 1e-6) {
        x = std::sqrt(x2);
        y = m[0][1] / (2 * x);
        z = m[0][2] / (2 * x);
        return;
    }
    x = 0;
    const double y2 = 0.5 * (1 - m[2][2]);
    if (y2 > 1e-6) {
        y = std::sqrt(y2);
        z = m[1][2] / (2 * y);
        return;
    }
    y = 0;
    // Only z is left for the unit length. Its sign is free, as q and -q describe the same turn.
    z = 1;
}

TVector3D TQuaternion::ToEulerAngles() const {
    TMatrix3D m;
    ToMatrix(m);
    const double beta = SafeAcos(m[2][2]);
    // At beta near 0 or pi the entries used below vanish and only one combined turn about z can be
    // read off, so alpha takes all of it and gamma is 0.
    if (std::fabs(std::sin(beta)) < 1e-15) {
        return TVector3D(std::atan2(m[0][1], m[1][1]), beta, 0);
    }
    return TVector3D(std::atan2(m[2][0], -m[2][1]), beta, std::atan2(m[0][2], m[1][2]));
}

std::ostream& operator<<(std::ostream& out, const TQuaternion& q) {
    return printing::PrintTuple(out, {q.x, q.y, q.z, q.w});
}
