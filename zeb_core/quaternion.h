// The mesh library's single-precision geometry: the 3-vector `FVector`, the
// 2-vector `FPoint`, the rotation `Quaternion` and the similarity transform
// `CTransform` that every mesh object carries and that files store.
//
// The library's quaternion convention is its own, not Hamilton's, and stored
// transforms depend on it. For q = (x, y, z, w):
//
//           | 2(x²+w²)-1   2(xy+wz)     2(xz-wy)   |
//   M(q) =  | 2(xy-wz)     2(y²+w²)-1   2(yz+wx)   |     Rotate(q, p) = M(q) p
//           | 2(xz+wy)     2(yz-wx)     2(z²+w²)-1 |
//
//   Product(a, b): w = a.w b.w - a.v·b.v,  v = a.w b.v + b.w a.v + b.v × a.v
//
// so a positive z quaternion turns x towards -y, and Product(a, b) applies
// b first, then a: Rotate(Product(a, b), p) = Rotate(a, Rotate(b, p)).
// Components are floats; arithmetic runs in double and is stored as float.
#pragma once

#include <iosfwd>

namespace zeb {

class Matrix3;

struct FVector {
    float x = 0, y = 0, z = 0;

    void Set(float nx, float ny, float nz) {
        x = nx;
        y = ny;
        z = nz;
    }
    // Copies this vector into |out| and returns it.
    FVector& CopyTo(FVector& out) const {
        out = *this;
        return out;
    }
    // Writes |s| times this vector into |out| and returns it.
    FVector& Scaled(FVector& out, float s) const;
    FVector& operator+=(const FVector& w);
    FVector& operator*=(float s);
};

struct FPoint {
    float x = 0, y = 0;
    float Length() const;
};

class Quaternion {
  public:
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quaternion() = default;
    constexpr Quaternion(float nx, float ny, float nz, float nw)
        : x(nx), y(ny), z(nz), w(nw) {}

    void SetIdentity() { *this = Quaternion(); }
    void Set(float nx, float ny, float nz, float nw) {
        *this = Quaternion(nx, ny, nz, nw);
    }
    void Set(const Quaternion& q) { *this = q; }

    // Rotation by |angle| radians about |axis| (a zero axis gives v = 0).
    void SetAxisAngle(const FVector& axis, double angle);
    // Rotation by |degrees| about the current vector part.
    void SetAxisAngleDegrees(float degrees);
    // Unit length; a length below FLT_EPSILON gives the identity.
    void Normalize();

    // |out| = Product(this, |b|), normalised.
    void Product(Quaternion& out, const Quaternion& b) const;
    // this = Product(this, |b|), normalised.
    void Multiply(const Quaternion& b);

    // |out| = M(q) |p| and |out| = M(q)ᵀ |p|; |out| may be |p|.
    void Rotate(FVector& out, const FVector& p) const;
    void InverseRotate(FVector& out, const FVector& p) const;
    // The matrix M(q).
    void ToMatrix(Matrix3& out) const;
    // The columns (images of the unit axes) / the rows of |s| M(q).
    void GetAxes(FVector& outX, FVector& outY, FVector& outZ, float s) const;
    void GetInverseAxes(FVector& outX, FVector& outY, FVector& outZ, float s) const;

    void Conjugate();
    void GetConjugate(Quaternion& out) const;
    // 2 atan2(|v|, w) in radians; the same in degrees.
    double Angle() const;
    float AngleDegrees() const;

    // The rotation coded by a 3-vector: w = (1-|p|²)/(1+|p|²), v = 2p/(1+|p|²).
    void FromVector(const FVector& p);
    // The inverse of FromVector.
    void ToVector(FVector& out) const;

    // The rotation that drags 2D point |p1| to |p2| on a virtual trackball of
    // |radius| (a sphere, flattening into a hyperbolic sheet beyond 0.9 radius).
    static Quaternion FromTrackball(const FPoint& p1, const FPoint& p2, float radius);
};

// The identity rotation (0, 0, 0, 1).
inline constexpr Quaternion kIdentityQuaternion{};

// p' = scale x Rotate(rotation, p) + translation.
class CTransform {
  public:
    float scale = 1;
    Quaternion rotation;
    FVector translation;

    void SetIdentity() { *this = CTransform(); }
    // Exactly scale 1, no translation and a rotation angle below 1e-7 degrees.
    bool IsIdentity() const;

    void Apply(FVector& out, const FVector& p) const;
    void InverseApply(FVector& out, const FVector& p) const;
    void GetInverse(CTransform& out) const;

    // this = this after |other|.
    void Concat(const CTransform& other);
    // this = |other| after this.
    void PreConcat(const CTransform& other);
    void RotateLocal(const Quaternion& q);
    void RotateWorld(const Quaternion& q);
    // Rotates by |q| about the point |centre|.
    void RotateAbout(const Quaternion& q, const FVector& centre);
    void Translate(const FVector& d);
    // Translates by |d| in the object's own frame.
    void TranslateLocal(const FVector& d);
    // Scales the whole transform (scale and translation) by |f|.
    void ScaleBy(float f);
    // Scales only the scale.
    void MulScale(float f);
};

std::ostream& operator<<(std::ostream& out, const FVector& v);
std::ostream& operator<<(std::ostream& out, const FPoint& p);
std::ostream& operator<<(std::ostream& out, const Quaternion& q);
std::ostream& operator<<(std::ostream& out, const CTransform& t);

}  // namespace zeb
