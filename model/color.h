// TColor: an RGB colour of three doubles in 0..1, with the named colours of
// the overlay drawing.
#pragma once

#include <iosfwd>

class TColor {
  public:
    // Black.
    constexpr TColor() : r(0), g(0), b(0) {}
    constexpr TColor(double red, double green, double blue) : r(red), g(green), b(blue) {}
    virtual ~TColor() = default;
    TColor(const TColor&) = default;
    TColor& operator=(const TColor&) = default;

    bool operator==(const TColor& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const TColor& o) const { return !(*this == o); }

    static const TColor Red;
    static const TColor Yellow;
    static const TColor Cyan;
    static const TColor Green;
    static const TColor Blue;
    static const TColor Magenta;
    static const TColor Gray;
    static const TColor LightGray;
    static const TColor DarkGray;
    static const TColor Black;
    static const TColor White;

    double r;
    double g;
    double b;
};

// Prints "rgb(r, g, b)".
std::ostream& operator<<(std::ostream& out, const TColor& c);
