// TBox2D: an axis-aligned rectangle given by (min x, min y) and (max x,
// max y), and TQuad2D, a quadrilateral of four 2D points. A box is empty
// when on either axis its minimum is not below its maximum.
#pragma once

#include <iosfwd>

#include "model/growarray.h"
#include "model/vector2d.h"

class TBox2D {
  public:
    // Both corners at the origin.
    constexpr TBox2D() : minX_(0), minY_(0), maxX_(0), maxY_(0) {}
    constexpr TBox2D(const TVector2D& min, const TVector2D& max)
        : minX_(min.x), minY_(min.y), maxX_(max.x), maxY_(max.y) {}
    constexpr TBox2D(double x0, double y0, double x1, double y1)
        : minX_(x0), minY_(y0), maxX_(x1), maxY_(y1) {}
    // Both corners at |p|.
    explicit constexpr TBox2D(const TVector2D& p) : TBox2D(p, p) {}

    void Set(const TVector2D& min, const TVector2D& max) { *this = TBox2D(min, max); }
    void Set(double x0, double y0, double x1, double y1) {
        *this = TBox2D(x0, y0, x1, y1);
    }

    TVector2D GetMin() const { return TVector2D(minX_, minY_); }
    TVector2D GetMax() const { return TVector2D(maxX_, maxY_); }
    TVector2D GetMinXMaxY() const { return TVector2D(minX_, maxY_); }
    TVector2D GetMaxXMinY() const { return TVector2D(maxX_, minY_); }
    void SetMin(const TVector2D& p) {
        minX_ = p.x;
        minY_ = p.y;
    }
    void SetMax(const TVector2D& p) {
        maxX_ = p.x;
        maxY_ = p.y;
    }
    void SetMinXMaxY(const TVector2D& p) {
        minX_ = p.x;
        maxY_ = p.y;
    }
    void SetMaxXMinY(const TVector2D& p) {
        maxX_ = p.x;
        minY_ = p.y;
    }
    double GetWidth() const { return maxX_ - minX_; }
    double GetHeight() const { return maxY_ - minY_; }
    TVector2D GetSize() const { return TVector2D(GetWidth(), GetHeight()); }
    TVector2D GetCenter() const { return 0.5 * (GetMin() + GetMax()); }

    bool IsEmpty() const { return minX_ >= maxX_ || minY_ >= maxY_; }
    // Half-open: min <= p < max on both axes.
    bool Contains(const TVector2D& p) const {
        return minX_ <= p.x && p.x < maxX_ && minY_ <= p.y && p.y < maxY_;
    }
    // Closed: |b| lies within this box, edges included.
    bool ContainsBox(const TBox2D& b) const {
        return minX_ <= b.minX_ && b.maxX_ <= maxX_ && minY_ <= b.minY_ &&
               b.maxY_ <= maxY_;
    }
    // True when the interiors meet; false when either box is empty (boxes
    // that only touch do not overlap).
    bool Overlaps(const TBox2D& b) const;
    bool HasSameSize(const TBox2D& b) const {
        return GetWidth() == b.GetWidth() && GetHeight() == b.GetHeight();
    }
    // ((1 - u) min x + u max x, (1 - v) min y + v max y).
    TVector2D PointAt(double u, double v) const {
        return TVector2D((1 - u) * minX_ + u * maxX_, (1 - v) * minY_ + v * maxY_);
    }

    // Grows the box to hold |p|.
    void Extend(const TVector2D& p);
    // Grows the box to hold |b|; an empty box becomes |b|, an empty |b|
    // changes nothing.
    void Union(const TBox2D& b);
    // Keeps the common part; when either box is empty the min corner is set
    // to the max corner.
    void Intersect(const TBox2D& b);
    // Moves |p| into the box; on an axis where min > max the coordinate
    // becomes the midpoint.
    void Clamp(TVector2D& p) const;
    void SetSize(const TVector2D& s);
    void SetCenter(const TVector2D& point) { Translate(point - GetCenter()); }
    void Translate(const TVector2D& v);
    // min += v, max -= v.
    void Inset(const TVector2D& v);
    void Normalize();
    // Maps |box| in place from the frame of this box into the frame of
    // |target|: corner c becomes target.min + (c - min) * (target size /
    // this size), componentwise.
    void MapBox(TBox2D& box, const TBox2D& target) const;

    bool operator==(const TBox2D& b) const {
        return minX_ == b.minX_ && minY_ == b.minY_ && maxX_ == b.maxX_ &&
               maxY_ == b.maxY_;
    }
    bool operator!=(const TBox2D& b) const { return !(*this == b); }

    // Both corners at the origin.
    static const TBox2D Zero;
    // From (-1e10, -1e10) to (1e10, 1e10).
    static const TBox2D Large;

  private:
    double minX_;
    double minY_;
    double maxX_;
    double maxY_;
};

inline constexpr TBox2D TBox2D::Zero{};
inline constexpr TBox2D TBox2D::Large(-1e10, -1e10, 1e10, 1e10);

template <>
struct TBoundsOf<TVector2D> {
    using Box = TBox2D;
};

// A quadrilateral: the four x coordinates first, then the four y
// coordinates; vertex i is (x[i], y[i]).
class TQuad2D {
  public:
    TQuad2D() = default;
    TQuad2D(const TVector2D& p0, const TVector2D& p1, const TVector2D& p2,
            const TVector2D& p3)
        : x{p0.x, p1.x, p2.x, p3.x}, y{p0.y, p1.y, p2.y, p3.y} {}

    TVector2D GetVertex(int i) const { return TVector2D(x[i], y[i]); }

    double x[4];
    double y[4];
};

// Prints "[min - max]".
std::ostream& operator<<(std::ostream& out, const TBox2D& b);
// Prints the four vertices in order.
std::ostream& operator<<(std::ostream& out, const TQuad2D& q);
