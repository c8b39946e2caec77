// TVector2D: a point or direction in a plane (image, texture and editing
// view coordinates) in double precision. Angles of the 2D operations are in
// degrees.
#pragma once

#include <cmath>
#include <iosfwd>

class TVector2D {
  public:
    // Leaves the components unset.
    TVector2D() = default;
    constexpr TVector2D(double xIn, double yIn) : x(xIn), y(yIn) {}

    void Assign(const TVector2D& v) { *this = v; }

    double Length() const { return std::sqrt(x * x + y * y); }
    // Divides by the length and returns the old length; a vector whose
    // squared length is exactly 0 is left unchanged and 0 is returned.
    double Normalize();
    TVector2D Negated() const { return TVector2D(-x, -y); }
    // (1 - t) * this + t * b.
    TVector2D Lerp(const TVector2D& b, double t) const {
        return TVector2D((1 - t) * x + t * b.x, (1 - t) * y + t * b.y);
    }
    // Direction angle in degrees in [0, 360); 0 for the zero vector.
    double GetAngleDegrees() const;
    // Sets the vector from an angle in degrees and a length.
    void SetPolar(double angleDegrees, double length);
    // Turns the vector to |angleDegrees|, keeping its length.
    void SetAngleDegrees(double angleDegrees) { SetPolar(angleDegrees, Length()); }

    TVector2D& operator+=(const TVector2D& b) {
        x += b.x;
        y += b.y;
        return *this;
    }
    TVector2D& operator-=(const TVector2D& b) {
        x -= b.x;
        y -= b.y;
        return *this;
    }
    bool operator==(const TVector2D& b) const { return x == b.x && y == b.y; }
    bool operator!=(const TVector2D& b) const { return !(*this == b); }

    static const TVector2D Zero;
    // (1e30, 1e30): the answer of the 2D line operations for "no intersection".
    static const TVector2D Infinity;

    double x;
    double y;
};

inline constexpr TVector2D TVector2D::Zero(0, 0);
inline constexpr TVector2D TVector2D::Infinity(1e30, 1e30);

inline TVector2D operator+(const TVector2D& a, const TVector2D& b) {
    return TVector2D(a.x + b.x, a.y + b.y);
}
inline TVector2D operator-(const TVector2D& a, const TVector2D& b) {
    return TVector2D(a.x - b.x, a.y - b.y);
}
inline TVector2D operator*(double s, const TVector2D& v) {
    return TVector2D(s * v.x, s * v.y);
}
inline TVector2D operator*(const TVector2D& v, double s) {
    return TVector2D(v.x * s, v.y * s);
}
inline TVector2D operator/(const TVector2D& v, double s) {
    return TVector2D(v.x / s, v.y / s);
}
inline TVector2D MultiplyComponents(const TVector2D& a, const TVector2D& b) {
    return TVector2D(a.x * b.x, a.y * b.y);
}
inline TVector2D DivideComponents(const TVector2D& a, const TVector2D& b) {
    return TVector2D(a.x / b.x, a.y / b.y);
}
inline double Dot(const TVector2D& a, const TVector2D& b) {
    return a.x * b.x + a.y * b.y;
}

// Prints "(x, y)" with all significant digits.
std::ostream& operator<<(std::ostream& out, const TVector2D& v);
