// Vectors, quaternions and transforms of the mesh library.
#include "zeb_core/quaternion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ostream>

namespace zeb {
namespace {

// Carries out the arithmetic of vectors, rotations and scaled transforms, widening float inputs to
// double and rounding back when a result is stored. Turning a point goes through HalfEntries and
// then ApplyHalf, which serves both directions by reading the same entries straight or transposed.
// Combining rotations goes through RawProduct and a normalisation, which keeps rounding from
// building up in a quaternion that the matrix formulas expect to have unit length. The transform
// methods rest on these two paths and keep to one order: rotate, scale, then translate.
struct D3 {
    double x, y, z;
};

D3 ToD3(const FVector& v) {
    return {v.x, v.y, v.z};
}
FVector ToF(const D3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
D3 Cross(const D3& a, const D3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const D3& a, const D3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Product(a, b) before normalisation, in the library's convention.
Quaternion RawProduct(const Quaternion& a, const Quaternion& b) {
    const D3 av{a.x, a.y, a.z};
    const D3 bv{b.x, b.y, b.z};
    // The operands are b then a, which fixes the composition order; swapping them flips the sign
    // of this term. For a = (0, 0, 1, 0) and b = (1, 0, 0, 0) it is (0, -1, 0), and w is 0.
    const D3 c = Cross(bv, av);
    const double aw = a.w;
    const double bw = b.w;
    return Quaternion(static_cast<float>(aw * bv.x + bw * av.x + c.x),
                      static_cast<float>(aw * bv.y + bw * av.y + c.y),
                      static_cast<float>(aw * bv.z + bw * av.z + c.z),
                      static_cast<float>(aw * bw - Dot(av, bv)));
}

// The entries of M(q) as the rotation formulas combine them: products
// rounded to float, sums in double.
struct Entries {
    double m[3][3];  // m[i][j] / 2 for the off-diagonal, (m[i][i] + 1) / 2 on it
};

// Needs a unit quaternion, because the diagonal form 2(x² + w²) - 1 holds only then. For the
// quarter turn (0, 0, 0.7071, 0.7071), m[0][0], m[0][1] and m[1][1] are 0.5, m[1][0] is -0.5,
// m[2][2] is 1 and the rest are 0.
Entries HalfEntries(const Quaternion& q) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    Entries e;
    e.m[0][0] = double{xx} + ww;
    e.m[0][1] = double{xy} + wz;
    e.m[0][2] = double{xz} - wy;
    e.m[1][0] = double{xy} - wz;
    e.m[1][1] = double{yy} + ww;
    e.m[1][2] = double{yz} + wx;
    e.m[2][0] = double{xz} + wy;
    e.m[2][1] = double{yz} - wx;
    e.m[2][2] = double{zz} + ww;
    return e;
}

// out = M p (transposed when |transpose|), each component as
// sum of half entries times doubled coordinates, minus the coordinate.
void ApplyHalf(const Entries& e, bool transpose, FVector& out, const FVector& p) {
    const float p2[3] = {2 * p.x, 2 * p.y, 2 * p.z};
    const float pc[3] = {p.x, p.y, p.z};
    float r[3];
    for (int i = 0; i < 3; ++i) {
        // Starting from minus the coordinate supplies the -1 of the diagonal. For that quarter
        // turn and p = (1, 0, 0), the first sum is -1 + 0.5 x 2 = 0 and the second is -0.5 x 2 =
        // -1, giving (0, -1, 0).
        double sum = -double{pc[i]};
        for (int j = 0; j < 3; ++j) sum += (transpose ? e.m[j][i] : e.m[i][j]) * p2[j];
        r[i] = static_cast<float>(sum);
    }
    // Written only after p has been read in full, so that out may be p.
    out.Set(r[0], r[1], r[2]);
}

// copysign(FLT_MIN, v): keeps divisions by a vanishing value finite.
double TinyLike(double v) {
    // Taking the sign of v makes the added term push a divisor away from zero, not across it.
    // Beside ordinary values it is lost in rounding; for v = 0 the reciprocal is about 8.5e37,
    // which still fits a float.
    return std::copysign(double{FLT_MIN}, v);
}

}  // namespace

// ---- Vectors ----------------------------------------------------------------

FVector& FVector::Scaled(FVector& out, float s) const {
    // Set takes its arguments by value, so the products are finished before out changes;
    // operator*= relies on this when it passes the vector itself.
    out.Set(static_cast<float>(double{s} * x), static_cast<float>(double{s} * y),
            static_cast<float>(double{s} * z));
    return out;
}

FVector& FVector::operator+=(const FVector& v) {
    Set(static_cast<float>(double{x} + v.x), static_cast<float>(double{y} + v.y),
        static_cast<float>(double{z} + v.z));
    return *this;
}

FVector& FVector::operator*=(float s) {
    return Scaled(*this, s);
}

float FPoint::Length() const {
    return static_cast<float>(std::sqrt(double{x} * x + double{y} * y));
}

// ---- Quaternion -------------------------------------------------------------

void Quaternion::SetAxisAngle(const FVector& axis, double angle) {
    const D3 a = ToD3(axis);
    // FLT_MIN under the root keeps f finite for a zero axis, which then yields (0, 0, 0, cos(angle
    // / 2)). The axis need not have unit length: (0, 0, 2) and (0, 0, 1) give the same rotation.
    const double f = std::sin(angle / 2) / std::sqrt(Dot(a, a) + FLT_MIN);
    Set(static_cast<float>(a.x * f), static_cast<float>(a.y * f),
        static_cast<float>(a.z * f), static_cast<float>(std::cos(angle / 2)));
}

void Quaternion::SetAxisAngleDegrees(float degrees) {
    // The last factor is 1/360, so this is the half angle in radians: 90 degrees gives about
    // 0.7854.
    const double half = double{3.1415927f} * degrees * double{0.0027777778f};
    // The old vector part serves as the axis and must be read before Set replaces it; the old w
    // has no influence.
    const D3 v{x, y, z};
    const double f = std::sin(half) / std::sqrt(Dot(v, v) + FLT_MIN);
    Set(static_cast<float>(v.x * f), static_cast<float>(v.y * f),
        static_cast<float>(v.z * f), static_cast<float>(std::cos(half)));
}

void Quaternion::Normalize() {
    const double length =
        std::sqrt(double{x} * x + double{y} * y + double{z} * z + double{w} * w);
    // Dividing by a length this small would magnify rounding noise or divide by zero, so no
    // direction is taken from it.
    if (length < FLT_EPSILON) {
        SetIdentity();
        return;
    }
    const double f = 1.0 / length;
    Set(static_cast<float>(x * f), static_cast<float>(y * f), static_cast<float>(z * f),
        static_cast<float>(w * f));
}

void Quaternion::Product(Quaternion& out, const Quaternion& b) const {
    // The product is complete before it is assigned, so out may be either factor; Multiply depends
    // on that.
    out = RawProduct(*this, b);
    out.Normalize();
}

void Quaternion::Multiply(const Quaternion& b) {
    Product(*this, b);
}

void Quaternion::Rotate(FVector& out, const FVector& p) const {
    ApplyHalf(HalfEntries(*this), false, out, p);
}

void Quaternion::InverseRotate(FVector& out, const FVector& p) const {
    ApplyHalf(HalfEntries(*this), true, out, p);
}

namespace {
// The images of the three unit axes under |turn|, scaled by |s|.
void ScaledAxes(const Quaternion& q,
                void (Quaternion::*turn)(FVector&, const FVector&) const, FVector* out[3],
                float s) {
    const FVector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        (q.*turn)(*out[i], axes[i]);
        *out[i] *= s;
    }
}
}  // namespace

void Quaternion::GetAxes(FVector& outX, FVector& outY, FVector& outZ, float s) const {
    FVector* out[3] = {&outX, &outY, &outZ};
    ScaledAxes(*this, &Quaternion::Rotate, out, s);
}

void Quaternion::GetInverseAxes(FVector& outX, FVector& outY, FVector& outZ,
                                float s) const {
    FVector* out[3] = {&outX, &outY, &outZ};
    ScaledAxes(*this, &Quaternion::InverseRotate, out, s);
}

void Quaternion::Conjugate() {
    GetConjugate(*this);
}

void Quaternion::GetConjugate(Quaternion& out) const {
    // For a unit quaternion this is the inverse rotation. The negated values are passed by value,
    // so out may be this object.
    out.Set(-x, -y, -z, w);
}

double Quaternion::Angle() const {
    const D3 v{x, y, z};
    // The root is not negative, so the result lies between 0 and 2π and is not folded to the
    // shorter way round. (0, 0, 0, -1) gives 2π although it moves no point.
    return 2 * std::atan2(std::sqrt(Dot(v, v)), double{w});
}

float Quaternion::AngleDegrees() const {
    const D3 v{x, y, z};
    // The factor 360 rather than 180 includes the doubling of the half angle: π/4 x 360 / π = 90.
    return static_cast<float>(std::atan2(std::sqrt(Dot(v, v)), double{w}) *
                              double{360.0f} / double{3.1415927f});
}

void Quaternion::FromVector(const FVector& p) {
    const D3 v = ToD3(p);
    // Equal to (1 - |p|²) / (1 + |p|²), so f below is 2 / (1 + |p|²) and the result has unit
    // length. A zero p gives the identity; |p| = 1 gives w = 0, a half turn.
    const double nw = 2 / (Dot(v, v) + 1) - 1;
    const double f = nw + 1;
    Set(static_cast<float>(v.x * f), static_cast<float>(v.y * f),
        static_cast<float>(v.z * f), static_cast<float>(nw));
}

void Quaternion::ToVector(FVector& out) const {
    const double d = double{w} + 1;
    // Computes v / (1 + w). At w = -1 with a zero vector part, the tiny term turns 0 / 0 into a
    // zero result.
    const double f = 1 / (d + TinyLike(d));
    out = ToF({x * f, y * f, z * f});
}

Quaternion Quaternion::FromTrackball(const FPoint& p1, const FPoint& p2, float radius) {
    // Returns the exact identity, with no rounding from the steps below.
    if (p1.x == p2.x && p1.y == p2.y) return Quaternion();
    const double r = radius;
    // Lift onto the sphere near the centre and onto the hyperbolic sheet
    // z = sqrt(0.19) 0.9 r² / d beyond 0.9 r, which meets the sphere there.
    const auto lift = [r](const FPoint& p) {
        const double d = p.Length();
        // Both branches give sqrt(0.19) r at d = 0.9 r, about 0.872 for r = 2. The limit also
        // keeps the first root's argument well above zero.
        const double z =
            d < 0.9 * r ? std::sqrt(r * r - d * d) : std::sqrt(0.19) * 0.9 * r * r / d;
        return D3{p.x, p.y, z};
    };
    const D3 a = lift(p1);
    const D3 b = lift(p2);
    const double lengths = std::sqrt(Dot(a, a)) * std::sqrt(Dot(b, b));
    // Limited to [-1, 1]: rounding must not push the half-angle roots below 0.
    const double c = std::clamp(Dot(a, b) / (lengths + TinyLike(lengths)), -1.0, 1.0);
    // End before start, to suit this library's turning sense: dragging (1, 0, 0) to (0, -1, 0)
    // gives the axis (0, 0, 1), and positive z turns x towards -y.
    const D3 axis = Cross(b, a);
    const double norm = std::sqrt(Dot(axis, axis) + FLT_MIN);
    // The half-angle identities replace trigonometric calls: with c the cosine of the full angle,
    // c = 0 gives 0.7071 for both sine and cosine. Dividing by norm also removes the length of the
    // axis.
    const double s = std::sqrt((1 - c) / 2) / norm;
    return Quaternion(static_cast<float>(axis.x * s), static_cast<float>(axis.y * s),
                      static_cast<float>(axis.z * s),
                      static_cast<float>(std::sqrt((1 + c) / 2)));
}

// ---- CTransform -------------------------------------------------------------

bool CTransform::IsIdentity() const {
    // (0, 0, 0, -1) fails here, since its angle is reported as 360 degrees.
    return scale == 1.0f && std::fabs(double{rotation.AngleDegrees()}) < 1e-7 &&
           translation.x == 0 && translation.y == 0 && translation.z == 0;
}

void CTransform::Apply(FVector& out, const FVector& p) const {
    FVector r;
    rotation.Rotate(r, p);
    r *= scale;
    r += translation;
    out = r;
}

void CTransform::InverseApply(FVector& out, const FVector& p) const {
    // The steps of Apply are undone in reverse: shift, rotation, scale. With scale 2 and
    // translation (2, 0, 0), x = 4 goes to 2 and then to 1.
    const FVector moved = ToF({double{p.x} - translation.x, double{p.y} - translation.y,
                               double{p.z} - translation.z});
    FVector r;
    rotation.InverseRotate(r, moved);
    r *= static_cast<float>(1 / (double{scale} + TinyLike(scale)));
    out = r;
}

void CTransform::GetInverse(CTransform& out) const {
    CTransform inverse;
    rotation.GetConjugate(inverse.rotation);
    inverse.scale = static_cast<float>(1 / (double{scale} + TinyLike(scale)));
    // Solving p' = s R p + t for p gives the translation -R⁻¹t / s. Scale 2 with translation (2,
    // 0, 0) gives scale 0.5 and translation (-1, 0, 0).
    inverse.rotation.Rotate(inverse.translation,
                            FVector{-translation.x, -translation.y, -translation.z});
    if (inverse.scale != 1.0f) inverse.translation *= inverse.scale;
    out = inverse;
}

void CTransform::Concat(const CTransform& other) {
    FVector moved;
    // The other translation has to pass through this rotation and scale while they still hold
    // their old values, so both are updated afterwards.
    rotation.Rotate(moved, other.translation);
    if (scale != 1.0f) moved *= scale;
    translation += moved;
    rotation.Multiply(other.rotation);
    scale = static_cast<float>(double{scale} * other.scale);
}

void CTransform::PreConcat(const CTransform& other) {
    FVector moved;
    other.rotation.Rotate(moved, translation);
    moved *= other.scale;
    moved += other.translation;
    translation = moved;
    Quaternion r;
    // This rotation is the right factor here, so Multiply, which keeps its own object on the left,
    // would give the wrong order.
    other.rotation.Product(r, rotation);
    rotation = r;
    scale = static_cast<float>(double{other.scale} * scale);
}

void CTransform::RotateLocal(const Quaternion& q) {
    // As the right factor, q acts on points before the existing rotation, and the translation
    // stays as it is.
    rotation.Multiply(q);
}

void CTransform::RotateWorld(const Quaternion& q) {
    // The position is turned too, so the object swings around the origin instead of spinning in
    // place.
    q.Rotate(translation, translation);
    Quaternion r;
    q.Product(r, rotation);
    rotation = r;
}

void CTransform::RotateAbout(const Quaternion& q, const FVector& centre) {
    Quaternion r;
    q.Product(r, rotation);
    rotation = r;
    FVector offset =
        ToF({double{translation.x} - centre.x, double{translation.y} - centre.y,
             double{translation.z} - centre.z});
    q.Rotate(offset, offset);
    // The centre is read before translation is written, so a caller may pass this transform's own
    // translation; the offset is then zero and the position stays put.
    offset += centre;
    translation = offset;
}

void CTransform::Translate(const FVector& d) {
    translation += d;
}

void CTransform::TranslateLocal(const FVector& d) {
    FVector moved;
    // Same effect on translation as Concat with a pure shift: d is turned and scaled first.
    rotation.Rotate(moved, d);
    if (scale != 1.0f) moved *= scale;
    translation += moved;
}

void CTransform::ScaleBy(float f) {
    scale = static_cast<float>(double{f} * scale);
    // Scaling the translation as well makes this a scaling about the outer origin, like PreConcat
    // with a pure scale.
    translation *= f;
}

void CTransform::MulScale(float f) {
    // The translation is left alone, so the object grows about its own origin.
    scale = static_cast<float>(double{f} * scale);
}

// ---- Printing ---------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const FVector& v) {
    // Digits follow the stream's precision, so the text may not reproduce the exact floats.
    return out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

std::ostream& operator<<(std::ostream& out, const FPoint& p) {
    return out << "(" << p.x << ", " << p.y << ")";
}

std::ostream& operator<<(std::ostream& out, const Quaternion& q) {
    return out << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}

std::ostream& operator<<(std::ostream& out, const CTransform& t) {
    return out << "{" << t.scale << "; " << t.rotation << "; " << t.translation << "}";
}

}  // namespace zeb
