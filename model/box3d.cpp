// Axis-aligned 3D boxes: containment, growth, intersection and placement.
#include "model/box3d.h"

#include <algorithm>
#include <ostream>
#include <utility>

// Measures, tests and edits a box in space one axis at a time, so a single failing axis decides
// containment. The volume is the plain product of the extents and keeps their signs: one inverted
// axis makes it negative, two make it positive again, so emptiness has to be asked of IsEmpty.
double TBox3D::GetVolume() const {
    const TVector3D s = GetSize();
    return s.x * s.y * s.z;
}

bool TBox3D::Contains(const TVector3D& p) const {
    for (int k = 0; k < 3; ++k) {
        // Written as a negated conjunction so that a NaN coordinate, which fails every comparison,
        // counts as outside.
        if (!(min_[k] <= p[k] && p[k] < max_[k])) return false;
    }
    return true;
}

bool TBox3D::ContainsBox(const TBox3D& b) const {
    for (int k = 0; k < 3; ++k) {
        if (!(min_[k] <= b.min_[k] && b.max_[k] <= max_[k])) {
            return false;
        }
    }
    return true;
}

void TBox3D::Extend(const TVector3D& p) {
    for (int k = 0; k < 3; ++k) {
        if (p[k] < min_[k]) min_[k] = p[k];
        if (p[k] > max_[k]) max_[k] = p[k];
    }
}

void TBox3D::Intersect(const TBox3D& b) {
    if (IsEmpty() || b.IsEmpty()) {
        min_ = max_;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        min_[k] = std::max(min_[k], b.min_[k]);
        max_[k] = std::min(max_[k], b.max_[k]);
    }
}

void TBox3D::Clamp(TVector3D& p) const {
    for (int k = 0; k < 3; ++k) {
        if (p[k] < min_[k]) p[k] = min_[k];
        // Runs after the test against min, so on an inverted axis the coordinate ends on max, not
        // on the midpoint as in TBox2D.
        if (p[k] > max_[k]) p[k] = max_[k];
    }
}

void TBox3D::SetSize(const TVector3D& s) {
    // Taken before either corner moves, since GetSize reads both.
    const TVector3D d = (s - GetSize()) / 2;
    min_ -= d;
    max_ += d;
}

void TBox3D::Translate(const TVector3D& v) {
    min_ += v;
    max_ += v;
}

void TBox3D::Inset(const TVector3D& v) {
    min_ += v;
    max_ -= v;
}

void TBox3D::Normalize() {
    for (int k = 0; k < 3; ++k) {
        if (min_[k] > max_[k]) std::swap(min_[k], max_[k]);
    }
}

std::ostream& operator<<(std::ostream& out, const TBox3D& b) {
    return out << '[' << b.GetMin() << " - " << b.GetMax() << ']';
}
