// The pixel loops behind TPixels, on plain arrays of 0xAARRGGBB words (rows
// top to bottom, no padding): power-of-two reduction, rescaling by 16.16
// fixed-point stepping with nearest or bilinear sampling, fill, flip and
// alpha. TPixels locks its buffers around these; tests call them directly.
#pragma once

#include <cstdint>

class TBox2D;

namespace pixelops {

struct TConstView {
    const std::uint32_t* words;
    int width;
    int height;
    std::uint32_t At(int x, int y) const { return words[std::int64_t{y} * width + x]; }
};

struct TView {
    std::uint32_t* words;
    int width;
    int height;
};

// The side of the reduction of a side |side| by 2^-|shift| (|shift| < 0):
// side / f when side >= f, else 1.
int ReducedSide(int side, int shift);

// Writes into |dst|, of the reduced size, the box averages of |src|: output
// pixel (c, r) averages the min(f, width) x min(f, height) source pixels from
// (c f, r f), red, green and blue each summed and divided by the box's pixel
// count (integer division). Alpha of every output pixel is 0.
void Reduce(const TConstView& src, int shift, const TView& dst);

// Source positions in 16.16 fixed point (held in 64 bits so that sources of
// any accepted size fit): output pixel (c, r) of a rescale samples the
// source at (startX + c stepX, startY + r stepY).
struct TStepping {
    std::int64_t startX = 0;
    std::int64_t startY = 0;
    std::int64_t stepX = 0;
    std::int64_t stepY = 0;
};

// Truncation toward zero of |value| x 65536, kept within +-2^60.
std::int64_t ToFixed(double value);

// The whole of a |srcWidth| x |srcHeight| source onto |width| x |height|
// (both at least 1): start (0, 0), steps trunc(source / output x 65536).
TStepping WholeImageStepping(int srcWidth, int srcHeight, int width, int height);
// |region| of the source onto |width| x |height| (both at least 1): start at
// the region's min corner, steps trunc(region size / output x 65536).
TStepping RegionStepping(const TBox2D& region, int width, int height);

enum class eSampling { kNearest, kBilinear };

// Writes the |width| x |height| rectangle of |dst| whose top-left pixel is
// (x, y) from |src| sampled along |stepping|, rows left to right, top to
// bottom. Only pixels inside |dst| whose sample position lies inside |src|
// are written: a region reaching past the source leaves the rest of the
// rectangle as it was.
void Resample(const TConstView& src, const TStepping& stepping, eSampling sampling,
              const TView& dst, int x, int y, int width, int height);

// The source word at (px >> 16, py >> 16), which must lie inside |src|.
inline std::uint32_t SampleNearest(const TConstView& src, std::int64_t px,
                                   std::int64_t py) {
    return src.At(static_cast<int>(px >> 16), static_cast<int>(py >> 16));
}

// Interpolates words |a| and |b| by |t| / 256 (t in 0..255), two 8-bit
// channels per multiply: red with blue, alpha with green.
inline std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t t) {
    const std::uint32_t rb =
        (((((b & 0x00FF00FFu) - (a & 0x00FF00FFu)) * t) >> 8) + (a & 0x00FF00FFu)) &
        0x00FF00FFu;
    const std::uint32_t ag =
        ((((b & 0xFF00FF00u) >> 8) - ((a & 0xFF00FF00u) >> 8)) * t + (a & 0xFF00FF00u)) &
        0xFF00FF00u;
    return rb | ag;
}

// Bilinear sample at 16.16 position (px, py), whose integer part must lie
// inside |src|. The right neighbours are used only when ix + 2 < width and
// the lower ones only when iy + 2 < height; otherwise the pixel at (ix, iy)
// stands in for them.
std::uint32_t SampleBilinear(const TConstView& src, std::int64_t px, std::int64_t py);

void Fill(const TView& image, std::uint32_t value);
// Swaps row r with row height - 1 - r for r < height / 2.
void FlipVertical(const TView& image);
// Keeps red, green and blue of every pixel and sets its alpha.
void SetAlpha(const TView& image, std::uint8_t alpha);

// When any pixel has alpha above 127, replaces every alpha a by 255 - a
// (colours kept), so that mostly opaque images arrive with alpha near 0;
// otherwise changes nothing.
void NormalizeAlpha(const TView& image);

}  // namespace pixelops
