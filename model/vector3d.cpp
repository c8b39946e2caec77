// 3D vector normalisation and printing.
#include "model/vector3d.h"

#include <ostream>

#include "model/printing_internal.h"

// Scales vectors in place and prints them; a zero length leaves the components alone, since
// dividing by it would spoil them.
double TVector3D::Normalize() {
    const double squared = x * x + y * y + z * z;
    if (squared == 0) return 0;
    const double length = std::sqrt(squared);
    x /= length;
    y /= length;
    z /= length;
    return length;
}

void TVector3D::SetLength(double l) {
    const double length = Length();
    // Written as a negation so that a NaN length returns too.
    if (!(length > 0)) return;
    const double f = l / length;
    x *= f;
    y *= f;
    z *= f;
}

std::ostream& operator<<(std::ostream& out, const TVector3D& v) {
    return printing::PrintTuple(out, {v.x, v.y, v.z});
}
