// Value types of the framework: integer and float 2D vectors, integer and
// float rectangles, the 32-bit colour CImVector, and four-character codes.
//
// Rectangles hold top, left, bottom, right with the bottom and right edges
// exclusive: a rectangle is not empty when top < bottom and left < right.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>

// A four-character code, as 'elem' or 'ixtx', packed big-endian: the one
// helper for resource types, identities, symbols and receiver codes.
constexpr std::uint32_t FourCC_(const char (&code)[5]) {
    return (std::uint32_t(static_cast<unsigned char>(code[0])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(code[1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(code[2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(code[3]));
}

struct C2iVector {
    constexpr C2iVector() = default;
    constexpr C2iVector(long ax, long ay) : x(ax), y(ay) {}
    long x = 0;
    long y = 0;

    constexpr C2iVector operator+(const C2iVector& o) const { return {x + o.x, y + o.y}; }
    constexpr C2iVector operator-(const C2iVector& o) const { return {x - o.x, y - o.y}; }
    constexpr C2iVector operator-() const { return {-x, -y}; }
    C2iVector& operator+=(const C2iVector& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    C2iVector& operator-=(const C2iVector& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr bool operator==(const C2iVector&) const = default;
};

struct C2Vector {
    constexpr C2Vector() = default;
    constexpr C2Vector(float ax, float ay) : x(ax), y(ay) {}
    float x = 0.0f;
    float y = 0.0f;

    constexpr C2Vector operator+(const C2Vector& o) const { return {x + o.x, y + o.y}; }
    constexpr C2Vector operator-(const C2Vector& o) const { return {x - o.x, y - o.y}; }
    constexpr C2Vector operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const C2Vector&) const = default;
};

struct CiRect {
    constexpr CiRect() = default;
    constexpr CiRect(long t, long l, long b, long r)
        : top(t), left(l), bottom(b), right(r) {}
    // The rectangle from |topLeft| spanning |size|.
    static constexpr CiRect FromOrigin(const C2iVector& topLeft, const C2iVector& size) {
        return {topLeft.y, topLeft.x, topLeft.y + size.y, topLeft.x + size.x};
    }
    long top = 0;
    long left = 0;
    long bottom = 0;
    long right = 0;

    constexpr bool NotEmpty() const { return top < bottom && left < right; }
    constexpr bool IsEmpty() const { return !NotEmpty(); }
    constexpr long Width() const { return right - left; }
    constexpr long Height() const { return bottom - top; }
    constexpr C2iVector TopLeft() const { return {left, top}; }
    constexpr C2iVector BottomRight() const { return {right, bottom}; }
    // The size as a vector (width, height).
    constexpr C2iVector Diagonal() const { return {right - left, bottom - top}; }
    // Whether |p| lies inside (edges bottom and right excluded).
    constexpr bool Encloses(const C2iVector& p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Whether |r| lies inside; an empty |r| lies inside every rectangle.
    constexpr bool Encloses(const CiRect& r) const {
        return r.IsEmpty() ||
               (r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom);
    }
    constexpr CiRect Offset(const C2iVector& d) const {
        return {top + d.y, left + d.x, bottom + d.y, right + d.x};
    }
    // The common part; may come out empty (then not normalised).
    constexpr CiRect Intersect(const CiRect& o) const {
        return {std::max(top, o.top), std::max(left, o.left), std::min(bottom, o.bottom),
                std::min(right, o.right)};
    }
    // The smallest rectangle holding both; an empty side does not count.
    constexpr CiRect Union(const CiRect& o) const {
        if (IsEmpty()) {
            return o;
        }
        if (o.IsEmpty()) {
            return *this;
        }
        return {std::min(top, o.top), std::min(left, o.left), std::max(bottom, o.bottom),
                std::max(right, o.right)};
    }
    constexpr bool Overlaps(const CiRect& o) const { return Intersect(o).NotEmpty(); }
    // Whether |p| lies inside (the same as Encloses).
    constexpr bool Contains(const C2iVector& p) const { return Encloses(p); }
    constexpr bool operator==(const CiRect&) const = default;
};

struct CRect {
    constexpr CRect() = default;
    constexpr CRect(float t, float l, float b, float r)
        : top(t), left(l), bottom(b), right(r) {}
    float top = 0.0f;
    float left = 0.0f;
    float bottom = 0.0f;
    float right = 0.0f;
    constexpr bool NotEmpty() const { return top < bottom && left < right; }
    constexpr bool operator==(const CRect&) const = default;
};

// A colour in one 32-bit word: alpha in the top byte, then red, green and
// blue, as the pixels of images.
struct CImVector {
    constexpr CImVector() = default;
    constexpr CImVector(std::uint32_t word)
        : value(word) {}  // NOLINT: a colour is its word
    constexpr CImVector(std::uint32_t a, std::uint32_t r, std::uint32_t g,
                        std::uint32_t b)
        : value((a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF)) {}
    std::uint32_t value = 0;

    constexpr std::uint32_t Alpha() const { return value >> 24; }
    constexpr std::uint32_t Red() const { return (value >> 16) & 0xFF; }
    constexpr std::uint32_t Green() const { return (value >> 8) & 0xFF; }
    constexpr std::uint32_t Blue() const { return value & 0xFF; }
    constexpr operator std::uint32_t() const { return value; }  // NOLINT

    // Scales the three colour channels by |factor| / 256 (truncated; 256
    // keeps them) and sets alpha to 0, as for a half-strength glow colour.
    constexpr CImVector Scale_(std::uint32_t factor) const {
        return CImVector(0, Red() * factor >> 8, Green() * factor >> 8,
                         Blue() * factor >> 8);
    }
    constexpr bool operator==(const CImVector&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const C2iVector& v) {
    return os << "(" << v.x << ", " << v.y << ")";
}
inline std::ostream& operator<<(std::ostream& os, const C2Vector& v) {
    return os << "(" << v.x << ", " << v.y << ")";
}
inline std::ostream& operator<<(std::ostream& os, const CiRect& r) {
    return os << "(t " << r.top << ", l " << r.left << ", b " << r.bottom << ", r "
              << r.right << ")";
}
inline std::ostream& operator<<(std::ostream& os, const CImVector& c) {
    const char* digits = "0123456789ABCDEF";
    os << "0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        os << digits[(c.value >> shift) & 0xF];
    }
    return os;
}
