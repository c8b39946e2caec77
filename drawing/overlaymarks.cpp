// The mark geometry of the photo view's overlay.
#include "drawing/overlaymarks.h"

#include <cmath>

namespace {

// One tenth of a turn.
constexpr double kDiskStep = 0.6283185308;
constexpr int kDiskSides = 10;
// The direction the pin wedge opens in, in degrees from +x (y down).
constexpr double kWedgeDirectionDegrees = 110;

double Radians(double degrees) {
    return degrees * M_PI / 180;
}

}  // namespace

TColor ContrastColor(const TColor& color) {
    // The match is exact: a yellow with blue at 0.001 already gets white.
    if (color == TColor(1, 1, 0)) return TColor(0.25, 0.25, 0.25);
    return TColor(1, 1, 1);
}

double MarkScaleForScreenBox(const TBox2D& screenBox) {
    // A box of 1500 x 2000 has the diagonal 2500 and gives about 1.53; an empty one gives 0.7.
    return 0.7 + screenBox.GetSize().Length() / 3000;
}

std::vector<TVector2D> DiskPath(const TVector2D& center, double radius) {
    std::vector<TVector2D> path;
    path.reserve(kDiskSides + 2);
    path.emplace_back(center.x, center.y + radius);
    double angle = 0;
    // One step more than there are sides closes the outline, up to rounding. Angle 0 is the lowest
    // vertex because the cosine goes to y, which points down.
    for (int k = 0; k <= kDiskSides; ++k) {
        path.emplace_back(center.x + radius * std::sin(angle),
                          center.y + radius * std::cos(angle));
        angle += kDiskStep;
    }
    return path;
}

std::array<TVector2D, 3> PinWedge(const TVector2D& tip, double length,
                                  double openingRadians) {
    // An opening of 25 degrees puts the sides at 97.5 and 122.5 degrees; their sines are
    // subtracted below because y points down.
    const double q1 = Radians(kWedgeDirectionDegrees) - openingRadians / 2;
    const double q2 = Radians(kWedgeDirectionDegrees) + openingRadians / 2;
    return {tip, TVector2D(tip.x + length * std::cos(q1), tip.y - length * std::sin(q1)),
            TVector2D(tip.x + length * std::cos(q2), tip.y - length * std::sin(q2))};
}
