// TPixels, the program's 32-bit image: one word 0xAARRGGBB per pixel, rows
// top to bottom without padding, over the purgeable storage of
// TGenericPixels. Besides the copying, reducing and rescaling constructors
// it offers whole-image operations; every pixel loop runs under a
// TPixelsLock of each image it touches.
#pragma once

#include <cstdint>
#include <memory>

#include "model/box2d.h"
#include "model/genericpixels.h"
#include "model/growarray.h"
#include "model/vector2d.h"

class CImage;
class TMatrix3x3;
class TPixelOperator;
class TSpanProc;

class TPixels : public TGenericPixels {
  public:
    // An empty image, 0 x 0, without storage.
    TPixels();
    // |width| x |height| pixels, all 0. Throws TMemoryException when the
    // storage cannot be had.
    TPixels(int width, int height);
    // A copy of |src|'s size and pixels.
    TPixels(const TPixels& src);
    // |shift| < 0: the reduction of |src| by f = 2^-shift, each side divided
    // by f (or 1 when shorter than f), each pixel the box average of the
    // colours of its f x f source block (clipped to the source), alpha 0.
    // |shift| >= 0: a plain copy.
    TPixels(const TPixels& src, int shift);
    // |width| x |height| pixels: the whole of |src| rescaled, nearest pixel.
    TPixels(const TPixels& src, int width, int height);
    // |width| x |height| pixels: |region| of |src| rescaled, nearest pixel;
    // pixels whose sample falls outside |src| stay 0.
    TPixels(const TPixels& src, const TBox2D& region, int width, int height);
    TPixels& operator=(const TPixels&) = delete;

    // Copies |src|'s pixels into this image, which should have the same size
    // (a larger source gives its top-left part, a smaller one fills only the
    // top-left part of this image). Nothing happens when |src| is this image.
    virtual void CopyPixelsFrom(const TPixels& src);

    // The whole of |src| rescaled onto the whole of this image, by 16.16
    // stepping with nearest or bilinear sampling.
    void ScaleNearestFrom(const TPixels& src);
    void ScaleBilinearFrom(const TPixels& src);
    // |region| of |src| rescaled into the |width| x |height| rectangle of
    // this image whose top-left pixel is (x, y). The parts of the rectangle
    // outside this image, and those whose sample falls outside |src| (a view
    // panned past a photograph), are left as they are.
    void CopyScaledNearestFrom(const TPixels& src, const TBox2D& region, int width,
                               int height, int x, int y);
    void CopyScaledFrom(const TPixels& src, const TBox2D& region, int width, int height,
                        int x, int y);

    void Fill(std::uint32_t value);
    // Swaps row r with row height - 1 - r for r < height / 2.
    void FlipVertical();
    // Keeps every pixel's colours and gives it |alpha|.
    void SetAlpha(std::uint8_t alpha);

    // ---- projective mapping (drawing/mapping.h) ---------------------------
    //
    // A mapping m sends destination pixel centres to source positions:
    // (X, Y, W) = (x + 0.5, y + 0.5, 1) x m, the source position being
    // (X / W, Y / W). Positions outside this image give 0x00FFFFFF
    // (transparent white, "no data" to the texture code).

    // Fills the rows trunc(|ymin|) while below |ymax| and the columns
    // trunc(|xmin|) up to, not including, trunc(|xmax|) of |destination|
    // from this image through |m|. The destination's rows are taken as
    // trunc(xmax) - trunc(xmin) pixels long; callers pass the whole
    // destination. |filtered| picks the 3 x 3 B-spline sampler, otherwise
    // the nearest source pixel is copied. Rows or columns outside the
    // destination are not written.
    void ResampleThroughMapping(const TMatrix3x3& m, double xmin, double ymin,
                                double xmax, double ymax, TPixels* destination,
                                bool filtered) const;
    // Brings the part of this image inside |quad| into |rect| of
    // |destination| (nearest pixel). Nothing happens when |rect| or |quad|
    // is degenerate.
    void ResampleRectFromQuad(const TQuad2D& quad, const TBox2D& rect,
                              TPixels* destination) const;
    // The pixel of this image at the mapped centre of (|x|, |y|), or
    // 0x00FFFFFF outside it.
    std::uint32_t SampleThroughMapping(const TMatrix3x3& m, int x, int y) const;
    // Draws |rect| of this image inside |quad| of |destination|: the quad's
    // pixels are scan-converted and each takes the nearest source pixel.
    // Nothing happens when the mapping cannot be formed.
    void DrawIntoQuad(const TQuad2D& quad, const TBox2D& rect,
                      TPixels* destination) const;

    // ---- neighbourhood operators (drawing/neighbourhood.h) ------------------

    // Writes |op|'s result for every pixel of |region| (rows trunc(min y)
    // while below max y, columns trunc(min x) while below max x, clipped to
    // the image) into this image, the operator reading the pixels as they
    // were before: a window of 2r + 1 row copies, each extended by r pixels
    // on both sides, moves down the region one row at a time. Rows and
    // columns beyond the image follow |borderMode| (eBorderMode; an unknown
    // mode reads zero); a mirror over a region spanning the whole width
    // (or height) with 2 x width - 2 < r (or the height) clamps instead.
    void ApplyNeighbourhoodOperator(TPixelOperator& op, const TBox2D& region,
                                    int borderMode);

    // ---- scan conversion ----------------------------------------------------

    // Hands |proc| the spans of pixels whose centres lie inside |polygon|
    // (image coordinates of this image, any ring, concave allowed), with the
    // top-left rule at the centres, clipped to the image. Fewer than 3
    // vertices give no span. The same polygon always gives the same spans.
    void ScanConvertPolygon(const TGrowArray<TVector2D>& polygon, TSpanProc& proc) const;
    // Gives every pixel inside |polygon| the alpha |alpha|, keeping colours.
    void SetAlphaInPolygon(const TGrowArray<TVector2D>& polygon, std::uint8_t alpha);
};

// A new image that owns |image| (its size taken from it); null, and
// |image| left to the caller, when the object cannot be made.
std::unique_ptr<TPixels> CreatePixels(CImage* image);

// Holds a pixel buffer locked while it lives: Lock on construction, Unlock
// on destruction, telling the storage it was modified unless the lock is
// read-only.
class TPixelsLock {
  public:
    TPixelsLock(const TGenericPixels* pixels, bool readOnly);
    ~TPixelsLock();
    TPixelsLock(const TPixelsLock&) = delete;
    TPixelsLock& operator=(const TPixelsLock&) = delete;

    static TPixelsLock LockForReading(const TGenericPixels* pixels) {
        return {pixels, true};
    }
    static TPixelsLock LockForWriting(TGenericPixels* pixels) { return {pixels, false}; }

    // The first word of the top row (null without storage), valid while the
    // lock lives.
    std::uint32_t* Words() const;

  private:
    TGenericPixels* pixels_;
    bool readOnly_;
};
