// Neighbourhood operators over a TPixels image (TPixels::ApplyNeighbourhoodOperator):
// an operator computes one pixel from the (2r + 1) x (2r + 1) pixels around
// it. The image keeps a window of 2r + 1 row copies, each extended by r
// pixels on both sides, so that the operator reads the rows as they were
// before any of them was written, and rows and columns beyond the image
// come from the border mode:
//
//   window row k = image row y - r + k, columns -r .. width + r - 1
//   mode 0 zero | 1 mirror (edge not repeated) | 2 wrap | 3 clamp
//   mode 4 odd reflection: per channel 2 x edge - mirrored, clamped to 0..255
#pragma once

#include <cstdint>

// The rows an operator sees for one pixel.
struct sPixelWindow {
    // rows[r + dy] is row y + dy of the image (a copy), addressed from its
    // column 0; columns -r .. width + r - 1 are valid.
    const std::uint32_t* const* rows;
    int radius;

    // The pixel at column |x| of the row |dy| away from the current one.
    std::uint32_t At(int x, int dy) const { return rows[radius + dy][x]; }
};

class TPixelOperator {
  public:
    // |radius| below 0 is taken as 0.
    explicit TPixelOperator(int radius) : radius_(radius < 0 ? 0 : radius) {}
    virtual ~TPixelOperator() = default;

    // Computes the pixel (|x|, |y|) from |window| into |destination|.
    virtual void Apply(int x, int y, const sPixelWindow& window,
                       std::uint32_t* destination) = 0;
    int Radius() const { return radius_; }

  private:
    int radius_;
};

// How rows and columns beyond the image are filled.
enum eBorderMode : int {
    kBorderZero = 0,
    kBorderMirror = 1,
    kBorderWrap = 2,
    kBorderClamp = 3,
    kBorderOddReflection = 4,
};
