// TPixels, the program's 32-bit image: one word 0xAARRGGBB per pixel, rows
// top to bottom without padding, over the purgeable storage of
// TGenericPixels. Besides the copying, reducing and rescaling constructors
// it offers whole-image operations; every pixel loop runs under a
// TPixelsLock of each image it touches.
#pragma once

#include <cstdint>

#include "model/box2d.h"
#include "model/genericpixels.h"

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
};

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
