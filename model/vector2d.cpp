// 2D vector normalisation, angles in degrees and printing.
#include "model/vector2d.h"

#include <ostream>

#include "model/printing_internal.h"

namespace {

// Degrees per radian and radians per degree as the modeling core writes them
// (the first is not the double nearest to 180 / pi).
constexpr double kDegreesPerRadian = 57.29577950560105;
constexpr double kRadiansPerDegree = 0.017453292519943295;

}  // namespace

double TVector2D::Normalize() {
    const double squared = x * x + y * y;
    if (squared == 0) return 0;
    const double length = std::sqrt(squared);
    x /= length;
    y /= length;
    return length;
}

double TVector2D::GetAngleDegrees() const {
    if (x == 0) {
        if (y == 0) return 0;
        return y > 0 ? 90 : 270;
    }
    const double a = std::atan(y / x) * kDegreesPerRadian;
    if (x > 0 && y < 0) return a + 360;
    if (x < 0) return a + 180;
    return a;
}

void TVector2D::SetPolar(double angleDegrees, double length) {
    x = length * std::cos(angleDegrees * kRadiansPerDegree);
    y = length * std::sin(angleDegrees * kRadiansPerDegree);
}

std::ostream& operator<<(std::ostream& out, const TVector2D& v) {
    return printing::PrintTuple(out, {v.x, v.y});
}
