// Span procedures: what TPixels::ScanConvertPolygon does with each
// horizontal run of pixels inside a polygon. A span covers the columns
// x0 .. x1 of row y, both inclusive, already clipped to the image; the
// scanner never hands out an empty span.
//
//   polygon --ScanConvertPolygon--> Span(y, x0, x1) per row and run
//
// Span procedures are plain stack objects that live for one scan; the
// buffers they write belong to the caller and stay locked meanwhile.
#pragma once

#include <cstdint>

#include "model/matrix3x3.h"

class TSpanProc {
  public:
    virtual ~TSpanProc() = default;
    virtual void Span(int y, int x0, int x1) = 0;
};

// Sets the alpha byte of every spanned pixel, keeping the colour.
class TSetAlphaSpanProc : public TSpanProc {
  public:
    // |base| is the first word of a locked image |width| pixels wide.
    TSetAlphaSpanProc(std::uint32_t* base, int width, std::uint8_t alpha)
        : base_(base),
          width_(width),
          alphaBits_(std::uint32_t(alpha) << 24),
          keepMask_(0x00FFFFFFu) {}
    void Span(int y, int x0, int x1) override;

  private:
    std::uint32_t* base_;
    int width_;
    std::uint32_t alphaBits_;
    std::uint32_t keepMask_;
};

// Fills every spanned pixel of a destination with the nearest source pixel
// through a mapping from destination pixel centres to source positions, as
// the fast row sampler of TPixels::ResampleThroughMapping does (0x00FFFFFF
// where the position falls outside the source).
class TMapRectToQuadSpanProc : public TSpanProc {
  public:
    // Both images are locked by the caller; |destination| is
    // |destinationWidth| pixels wide, |source| |sourceWidth| x |sourceHeight|.
    TMapRectToQuadSpanProc(const TMatrix3x3& mapping, std::uint32_t* destination,
                           int destinationWidth, const std::uint32_t* source,
                           int sourceWidth, int sourceHeight)
        : mapping_(mapping),
          destination_(destination),
          destinationWidth_(destinationWidth),
          source_(source),
          sourceWidth_(sourceWidth),
          sourceHeight_(sourceHeight) {}
    void Span(int y, int x0, int x1) override;

  private:
    TMatrix3x3 mapping_;
    std::uint32_t* destination_;
    int destinationWidth_;
    const std::uint32_t* source_;
    int sourceWidth_;
    int sourceHeight_;
};
