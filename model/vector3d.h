// TVector3D: a point or direction in space in double precision.
#pragma once

#include <cmath>
#include <iosfwd>

class TMatrix3x3;

class TVector3D {
  public:
    // Leaves the components unset.
    TVector3D() = default;
    constexpr TVector3D(double xIn, double yIn, double zIn) : x(xIn), y(yIn), z(zIn) {}

    double Length() const { return std::sqrt(x * x + y * y + z * z); }
    // Divides by the length and returns the old length; a vector whose
    // squared length is exactly 0 is left unchanged and 0 is returned.
    double Normalize();
    // Scales the vector to length |l|; a vector of length 0 is unchanged.
    void SetLength(double l);
    // this x b.
    TVector3D Cross(const TVector3D& b) const {
        return TVector3D(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
    }

    // The vector as a homogeneous 2D point (x, y, w) times |m| as a row
    // vector: component j = x m[0][j] + y m[1][j] + w m[2][j].
    TVector3D MultiplyMatrix3x3(const TMatrix3x3& m) const;

    // Component |k|: 0 = x, 1 = y, 2 = z.
    double operator[](int k) const { return k == 0 ? x : (k == 1 ? y : z); }
    double& operator[](int k) { return k == 0 ? x : (k == 1 ? y : z); }

    TVector3D operator-() const { return TVector3D(-x, -y, -z); }
    TVector3D& operator+=(const TVector3D& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    TVector3D& operator-=(const TVector3D& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    bool operator==(const TVector3D& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const TVector3D& b) const { return !(*this == b); }

    static const TVector3D Zero;

    double x;
    double y;
    double z;
};

inline constexpr TVector3D TVector3D::Zero(0, 0, 0);

inline TVector3D operator+(const TVector3D& a, const TVector3D& b) {
    return TVector3D(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline TVector3D operator-(const TVector3D& a, const TVector3D& b) {
    return TVector3D(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline TVector3D operator*(double s, const TVector3D& v) {
    return TVector3D(s * v.x, s * v.y, s * v.z);
}
inline TVector3D operator*(const TVector3D& v, double s) {
    return TVector3D(v.x * s, v.y * s, v.z * s);
}
inline TVector3D operator/(const TVector3D& v, double s) {
    return TVector3D(v.x / s, v.y / s, v.z / s);
}
inline TVector3D MultiplyComponents(const TVector3D& a, const TVector3D& b) {
    return TVector3D(a.x * b.x, a.y * b.y, a.z * b.z);
}
inline TVector3D DivideComponents(const TVector3D& a, const TVector3D& b) {
    return TVector3D(a.x / b.x, a.y / b.y, a.z / b.z);
}
inline double Dot(const TVector3D& a, const TVector3D& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Prints "(x, y, z)" with all significant digits.
std::ostream& operator<<(std::ostream& out, const TVector3D& v);
