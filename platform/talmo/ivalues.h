// Integer values of the framework: the rectangle CiRect (top, left, bottom,
// right; a point lies inside when top <= y < bottom and left <= x < right)
// and the point or size C2iVector (x, y).
#pragma once

struct C2iVector {
    long x = 0;
    long y = 0;
    friend bool operator==(const C2iVector&, const C2iVector&) = default;
};

struct CiRect {
    long top = 0;
    long left = 0;
    long bottom = 0;
    long right = 0;
    // Not empty when top < bottom and left < right.
    bool IsEmpty() const { return !(top < bottom && left < right); }
    long Width() const { return right - left; }
    long Height() const { return bottom - top; }
    friend bool operator==(const CiRect&, const CiRect&) = default;
};
