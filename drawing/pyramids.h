// Image pyramids for multi-resolution blending of texture pieces.
//
//   TGaussianPyramid   level 0 = the image, bytes alpha red green blue;
//                      level n + 1 = REDUCE(level n), coverage-weighted
//   TLaplacianPyramid  level n = level n of G - EXPAND(level n + 1 of G),
//                      three signed 16-bit colour differences per pixel;
//                      the top level stays unused (G's top stands for it)
//
// Both filter with one 5 x 5 kernel (weights summing to 121) applied
// directly; all arithmetic is integer. Every level access holds the level
// and releases it afterwards, marked changed only when written. Construction
// throws TMemoryException when a level cannot be had or held.
#pragma once

#include <cstdint>
#include <memory>

#include "drawing/pixels.h"
#include "model/genericpixels.h"

class TLaplacianPyramid;

class TGaussianPyramid : public TGenericPyramid {
  public:
    explicit TGaussianPyramid(const TPixels& image);

    // A new image of level |level|'s size holding its pixels as words.
    std::unique_ptr<TPixels> GetLevelPixels(int level) const;
    // Writes level |level| as words (alpha << 24 | red << 16 | green << 8 |
    // blue) into |image|, which has the level's size.
    void CopyLevelTo(int level, TPixels* image) const;
    // Writes level |level| brought up to level 0's size into |image| (of
    // that size): for level 0 the plain conversion of CopyLevelTo; above it
    // the colours are expanded level by level down to level 0, each pixel
    // keeping the alpha of the level-|level| pixel over it.
    void ExpandLevel(TPixels* image, int level) const;
    // Collapse: from the second-highest level down to level 0, each level's
    // colours become the expansion of the level above plus |laplacian|'s
    // differences, clamped to 0 .. 255. Alphas are kept.
    void PropagateDown(TLaplacianPyramid& laplacian);

    // Level |level|'s bytes while held (4 per pixel: a, r, g, b).
    std::uint8_t* Bytes(int level) const {
        return static_cast<std::uint8_t*>(GetLevel(level));
    }
};

class TLaplacianPyramid : public TGenericPyramid {
  public:
    // The difference levels of |g|; with |masked| pixels whose level alpha
    // is 0 get no difference (0, 0, 0).
    TLaplacianPyramid(const TGaussianPyramid& g, bool masked);

    // Blends the band differences of |piece| into this pyramid wherever
    // |accumulated| is not yet fully covered, weighted by both coverages.
    // All three pyramids have the same size.
    void Blend(const TGaussianPyramid& piece, const TGaussianPyramid& accumulated);
    // A display image of difference level |level|: each channel + 127,
    // clamped to 0 .. 255, alpha 255.
    std::unique_ptr<TPixels> GetLevelPixels(int level) const;

    std::int16_t* Differences(int level) const {
        return static_cast<std::int16_t*>(GetLevel(level));
    }
};

// Holds one level of a pyramid while it lives.
class TLevelHold {
  public:
    // Throws TMemoryException when the level cannot be held.
    TLevelHold(const TGenericPyramid& pyramid, std::uint32_t level, bool dirty);
    ~TLevelHold();
    TLevelHold(const TLevelHold&) = delete;
    TLevelHold& operator=(const TLevelHold&) = delete;

  private:
    TGenericPyramid* pyramid_;
    std::uint32_t level_;
    bool dirty_;
};
