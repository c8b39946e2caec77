// Axis-aligned 2D boxes: overlap, growth, intersection, clamping, mapping.
#include "model/box2d.h"

#include <algorithm>
#include <ostream>
#include <utility>

// Tests whether two rectangles meet and edits them in place. Overlaps, Union and Intersect ask
// IsEmpty first, because comparing corners alone would let a box of zero width take part. The
// members that move or resize a box compute both new corners before storing them through Set, and
// only Normalize puts corners in order, so too large an inset leaves an inverted box, which counts
// as empty.
bool TBox2D::Overlaps(const TBox2D& b) const {
    if (IsEmpty() || b.IsEmpty()) return false;
    return minX_ < b.maxX_ && maxX_ > b.minX_ && minY_ < b.maxY_ && maxY_ > b.minY_;
}

// Emptiness is not asked here: a default box extended by (3, 4) spans (0, 0) to (3, 4).
void TBox2D::Extend(const TVector2D& p) {
    if (p.x < minX_) minX_ = p.x;
    if (p.x > maxX_) maxX_ = p.x;
    if (p.y < minY_) minY_ = p.y;
    if (p.y > maxY_) maxY_ = p.y;
}

void TBox2D::Union(const TBox2D& b) {
    if (IsEmpty()) {
        *this = b;
        return;
    }
    // Without this return an empty box at (7, 7) would stretch the result to that point.
    if (b.IsEmpty()) return;
    minX_ = std::min(minX_, b.minX_);
    minY_ = std::min(minY_, b.minY_);
    maxX_ = std::max(maxX_, b.maxX_);
    maxY_ = std::max(maxY_, b.maxY_);
}

void TBox2D::Intersect(const TBox2D& b) {
    if (IsEmpty() || b.IsEmpty()) {
        minX_ = maxX_;
        minY_ = maxY_;
        return;
    }
    // Disjoint boxes come out inverted, not collapsed: x ranges 0..1 and 5..6 give min 5 and max
    // 1, still empty.
    minX_ = std::max(minX_, b.minX_);
    minY_ = std::max(minY_, b.minY_);
    maxX_ = std::min(maxX_, b.maxX_);
    maxY_ = std::min(maxY_, b.maxY_);
}

namespace {

// One axis of TBox2D::Clamp.
double ClampAxis(double v, double lo, double hi) {
    // Must come first: an inverted range such as 4..2 gives 3 whatever v is.
    if (lo > hi) return (lo + hi) / 2;
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

}  // namespace

void TBox2D::Clamp(TVector2D& p) const {
    p.x = ClampAxis(p.x, minX_, maxX_);
    p.y = ClampAxis(p.y, minY_, maxY_);
}

void TBox2D::SetSize(const TVector2D& s) {
    // Each side takes half the difference, so the centre stays put; a smaller size makes d
    // negative.
    const TVector2D d = (s - GetSize()) / 2;
    Set(GetMin() - d, GetMax() + d);
}

void TBox2D::Translate(const TVector2D& v) {
    Set(GetMin() + v, GetMax() + v);
}

void TBox2D::Inset(const TVector2D& v) {
    Set(GetMin() + v, GetMax() - v);
}

void TBox2D::Normalize() {
    if (minX_ > maxX_) std::swap(minX_, maxX_);
    if (minY_ > maxY_) std::swap(minY_, maxY_);
}

void TBox2D::MapBox(TBox2D& box, const TBox2D& target) const {
    const TVector2D scale = DivideComponents(target.GetSize(), GetSize());
    box.Set(target.GetMin() + MultiplyComponents(box.GetMin() - GetMin(), scale),
            target.GetMin() + MultiplyComponents(box.GetMax() - GetMin(), scale));
}

std::ostream& operator<<(std::ostream& out, const TBox2D& b) {
    return out << '[' << b.GetMin() << " - " << b.GetMax() << ']';
}

std::ostream& operator<<(std::ostream& out, const TQuad2D& q) {
    out << '{';
    for (int i = 0; i < 4; ++i) out << (i > 0 ? " " : "") << q.GetVertex(i);
    return out << '}';
}
