// TImagePixelCache, the photo view's scaled copy of the part of a photograph
// it shows: the image is rebuilt only when the photograph, the region, the
// key point or the output size changed since the last rebuild.
#pragma once

#include <memory>

#include "drawing/pixels.h"
#include "model/box2d.h"
#include "model/refstring.h"
#include "model/vector2d.h"

class TImagePixelCache {
  public:
    TImagePixelCache() = default;
    virtual ~TImagePixelCache();
    TImagePixelCache(const TImagePixelCache&) = delete;
    TImagePixelCache& operator=(const TImagePixelCache&) = delete;

    // Drops the cached image.
    virtual void Flush();

    // Brings the cache up to date with |sourceRegion| of |photo| (the
    // photograph named |photoName|, null when it has no pixels) scaled to
    // |width| x |height| by nearest-neighbour sampling. The buffer kept is
    // |allocWidth| x |allocHeight| (0 meaning |width| or |height|), and only
    // its top-left |width| x |height| part holds the region; what falls
    // outside the buffer is not copied. Returns true when it rebuilt, false
    // when the cache already held this region at this size (within 0.0001 for
    // the key point and the region) or when |photo| is null (the cache is
    // then emptied).
    virtual bool Update(const TPixels* photo, const TRefString& photoName,
                        TVector2D keyPoint, TBox2D sourceRegion, int width, int height,
                        int allocWidth, int allocHeight);

    // The part of Pixels() that holds the region: (0, 0)-(width, height).
    virtual const TBox2D* Rectangle() const { return &rectangle_; }
    // The cached image, owned by the cache; null when there is none.
    virtual TPixels* Pixels() const { return pixels_.get(); }
    virtual TVector2D KeyPoint() const { return keyPoint_; }

  private:
    std::unique_ptr<TPixels> pixels_;
    TBox2D rectangle_;
    TVector2D keyPoint_;
    TBox2D sourceRegion_;
    TRefString photoName_;
};
