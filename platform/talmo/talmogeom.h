// Integer and float rectangles and vectors of the framework. A rectangle is
// (top, left, bottom, right); it is empty unless top < bottom and left <
// right, and a point lies inside when top <= y < bottom and left <= x < right.
#pragma once

#include <algorithm>
#include <ostream>

struct C2iVector {
    long x = 0;
    long y = 0;
    friend bool operator==(const C2iVector&, const C2iVector&) = default;
    friend C2iVector operator+(C2iVector a, C2iVector b) {
        return {a.x + b.x, a.y + b.y};
    }
    friend C2iVector operator-(C2iVector a, C2iVector b) {
        return {a.x - b.x, a.y - b.y};
    }
    friend std::ostream& operator<<(std::ostream& os, const C2iVector& v) {
        return os << "(" << v.x << ", " << v.y << ")";
    }
};

struct C2Vector {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const C2Vector&, const C2Vector&) = default;
    friend std::ostream& operator<<(std::ostream& os, const C2Vector& v) {
        return os << "(" << v.x << ", " << v.y << ")";
    }
};

struct CiRect {
    long top = 0;
    long left = 0;
    long bottom = 0;
    long right = 0;

    long Width() const { return right - left; }
    long Height() const { return bottom - top; }
    bool IsEmpty() const { return !(top < bottom && left < right); }
    bool Contains(const C2iVector& p) const {
        return top <= p.y && p.y < bottom && left <= p.x && p.x < right;
    }
    // Moves the rectangle by |d|.
    CiRect Offset(const C2iVector& d) const {
        return {top + d.y, left + d.x, bottom + d.y, right + d.x};
    }
    // The common part of both rectangles (possibly empty).
    CiRect Intersect(const CiRect& o) const {
        return {std::max(top, o.top), std::max(left, o.left), std::min(bottom, o.bottom),
                std::min(right, o.right)};
    }
    // The smallest rectangle holding both.
    CiRect Union(const CiRect& o) const {
        return {std::min(top, o.top), std::min(left, o.left), std::max(bottom, o.bottom),
                std::max(right, o.right)};
    }
    // Whether the two rectangles share at least one point.
    bool Overlaps(const CiRect& o) const {
        return std::max(top, o.top) < std::min(bottom, o.bottom) &&
               std::max(left, o.left) < std::min(right, o.right);
    }
    friend bool operator==(const CiRect&, const CiRect&) = default;
    friend std::ostream& operator<<(std::ostream& os, const CiRect& r) {
        return os << "(t " << r.top << ", l " << r.left << ", b " << r.bottom << ", r "
                  << r.right << ")";
    }
};
