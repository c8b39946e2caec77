// TBox3D: an axis-aligned box in space, given by its min and max corners.
// A box is empty when on any axis its minimum is not below its maximum (so
// a box whose corners coincide is empty). Nothing reorders the corners
// except Normalize.
#pragma once

#include <iosfwd>

#include "model/growarray.h"
#include "model/vector3d.h"

class TMatrix3D;

class TBox3D {
  public:
    // Both corners at the origin.
    constexpr TBox3D() : min_(0, 0, 0), max_(0, 0, 0) {}
    constexpr TBox3D(const TVector3D& min, const TVector3D& max) : min_(min), max_(max) {}

    const TVector3D& GetMin() const { return min_; }
    const TVector3D& GetMax() const { return max_; }
    void SetMin(const TVector3D& p) { min_ = p; }
    void SetMax(const TVector3D& p) { max_ = p; }
    TVector3D GetCenter() const { return 0.5 * (min_ + max_); }
    TVector3D GetSize() const { return max_ - min_; }
    double GetVolume() const;

    bool IsEmpty() const {
        return min_.x >= max_.x || min_.y >= max_.y || min_.z >= max_.z;
    }
    // Half-open: min <= p < max on every axis.
    bool Contains(const TVector3D& p) const;
    // Closed: |b| lies within this box, faces included.
    bool ContainsBox(const TBox3D& b) const;
    bool HasSameSize(const TBox3D& b) const { return GetSize() == b.GetSize(); }

    // Grows the box to hold |p|.
    void Extend(const TVector3D& p);
    // Keeps the common part; when either box is empty the min corner is set
    // to the max corner (the result is empty).
    void Intersect(const TBox3D& b);
    // Moves |p| into the box, axis by axis.
    void Clamp(TVector3D& p) const;
    // Sets the size around the unchanged centre.
    void SetSize(const TVector3D& s);
    void SetCenter(const TVector3D& point) { Translate(point - GetCenter()); }
    void Translate(const TVector3D& v);
    // min += v, max -= v.
    void Inset(const TVector3D& v);
    // Swaps min and max on the axes where min > max.
    void Normalize();
    // Replaces the box by the box around it under |m|: the linear part taken
    // row by row as TMatrix3D::TransformPoint takes it, the translation from
    // row 3 (for the rotations, whose row 3 is (0, 0, 0, 1), the box of the
    // corners turned as TransformPoint turns them).
    void Transform(const TMatrix3D& m);

    bool operator==(const TBox3D& b) const { return min_ == b.min_ && max_ == b.max_; }
    bool operator!=(const TBox3D& b) const { return !(*this == b); }

    // Both corners at the origin: the box of an empty point set.
    static const TBox3D Zero;
    // From (-1e30, -1e30, -1e30) to (1e30, 1e30, 1e30).
    static const TBox3D Infinite;

  private:
    TVector3D min_;
    TVector3D max_;
};

inline constexpr TBox3D TBox3D::Zero{};
inline constexpr TBox3D TBox3D::Infinite(TVector3D(-1e30, -1e30, -1e30),
                                         TVector3D(1e30, 1e30, 1e30));

template <>
struct TBoundsOf<TVector3D> {
    using Box = TBox3D;
};

// Prints "[min - max]".
std::ostream& operator<<(std::ostream& out, const TBox3D& b);
