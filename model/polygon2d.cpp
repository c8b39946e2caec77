// Outlines in the plane: signed area and orientation.
#include "model/polygon2d.h"

#include <ostream>

// Sums one term per edge of the closed ring, and the sign of the sum gives the orientation. For
// (0, 0), (1, 0), (0, 1) the area is 0.5, while IsClockwise sums to 1 and answers false.
double TPolygon2D::GetSignedArea() const {
    const std::uint32_t count = GetCount();
    if (count < 3) return 0;
    double sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const TVector2D& prev = (*this)[i == 0 ? count - 1 : i - 1];
        const TVector2D& cur = (*this)[i];
        sum += prev.x * cur.y - cur.x * prev.y;
    }
    return sum / 2;
}

bool TPolygon2D::IsClockwise() const {
    const std::uint32_t count = GetCount();
    double sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const TVector2D& cur = (*this)[i];
        // The modulo closes the ring; an empty ring never gets here, so count is not 0.
        const TVector2D& next = (*this)[(i + 1) % count];
        sum += (cur.x - next.x) * (cur.y + next.y);
    }
    return sum <= 0;
}

std::ostream& operator<<(std::ostream& out, const TPolygon2D& polygon) {
    out << '{';
    for (std::uint32_t i = 0; i < polygon.GetCount(); ++i) {
        out << (i > 0 ? " " : "") << polygon[i];
    }
    return out << '}';
}
