// Tiled and multi-resolution images.
//
// A CTiImage is a large image cut into square tiles of |side| pixels, each
// tile a purgeable framework image (CImage) of its own, so that only the
// tiles in use need memory. Tiles on the right and bottom edges are cut to
// the image:
//
//   +------+------+----+
//   | 0,0  | 1,0  |2,0 |   side x side tiles, edge tiles smaller
//   +------+------+----+
//   | 0,1  | 1,1  |2,1 |
//   +------+------+----+
//
// Like a framework grid it has a logical origin and an active area (grid
// coordinates, clipped to the image); the copies move pixels between its
// active area and a flat image's active area. Pixels are the framework's
// 32-bit A<<24 | R<<16 | G<<8 | B words.
//
// A CMrImage adds coarser levels below its full-size level (itself): level
// k is ceil(w / 2^k) x ceil(h / 2^k), down to 1 x 1. Each coarser pixel
// averages the 2 x 2 block of the finer level channel by channel, rounded
// ((sum + n / 2) / n over the n pixels the block holds at an odd edge).
// Levels are rebuilt on demand after writes.
#pragma once

#include <memory>
#include <vector>

#include "platform/talmo/image.h"

class CTiImage : public CBaseObject {
  public:
    // A width x height image of tiles of |tileSide| pixels (128 when 0) in
    // |creation|'s spool system; not valid for a bad size or when a tile
    // cannot be made.
    CTiImage(const CImCreation& creation, long tileSide);
    ~CTiImage() override;

    long Width() const { return width_; }
    long Height() const { return height_; }
    long TileSide() const { return side_; }
    long TilesAcross() const { return across_; }
    long TilesDown() const { return down_; }

    CiRect TotalArea() const { return CiRect(0, 0, height_, width_); }
    const CiRect& ActiveArea() const { return active_; }
    void SetActiveArea(const CiRect& area);
    void ResetActiveArea() { active_ = TotalArea(); }
    const C2iVector& LogicalOrigin() const { return origin_; }
    void SetLogicalOrigin(const C2iVector& origin) { origin_ = origin; }

    // Copies this image's active area into |destination|'s active area,
    // top-left to top-left, as much as both hold. Answers 0, kTalmoMemory
    // when pixels cannot be held.
    long CopyIVsTo(CImage& destination);
    // The reverse: |source|'s active area into this image's active area.
    long CopyIVsFrom(CImage& source);
    // Says that the pixels of |area| were used (and changed) through other
    // means: the tiles they lie in are marked changed.
    long Touch(const CiRect& area);

  protected:
    // Called after pixels of |area| changed.
    virtual void Changed(const CiRect& area);

  private:
    template <class CopyFn>
    long CopyRows(CImage& flat, bool intoFlat, CopyFn&& copy);

    long width_ = 0;
    long height_ = 0;
    long side_ = 128;
    long across_ = 0;
    long down_ = 0;
    C2iVector origin_;
    CiRect active_;
    std::vector<std::unique_ptr<CImage>> tiles_;
};

class CMrImage : public CTiImage {
  public:
    CMrImage(const CImCreation& creation, long tileSide);
    ~CMrImage() override;

    // The number of levels, the full size included.
    long Levels() const { return long(levels_.size()) + 1; }
    // Level |k| (0 is this image), rebuilt first when stale; null beyond
    // the levels or when a rebuild fails.
    CTiImage* Level(long k);

    // Resamples this image's active area onto |destination|'s active area
    // (CImage::Resample with |filter|), reading from the coarsest level
    // that still holds at least the destination's size.
    long ResampleIVsTo(CImage& destination, long filter);

  protected:
    void Changed(const CiRect& area) override;

  private:
    long Rebuild(long k);
    CSpoolSys* spoolSys_;
    std::vector<std::unique_ptr<CTiImage>> levels_;  // levels 1, 2, ...
    long freshUpTo_ = 0;                             // levels up to this one are current
};

// Keeps a multi-resolution image's logical origin and active area and puts
// them back when it goes away.
class CMrImageStSaver {
  public:
    explicit CMrImageStSaver(CMrImage& image)
        : image_(image), origin_(image.LogicalOrigin()), area_(image.ActiveArea()) {}
    ~CMrImageStSaver() {
        image_.SetLogicalOrigin(origin_);
        image_.SetActiveArea(area_);
    }
    CMrImageStSaver(const CMrImageStSaver&) = delete;
    CMrImageStSaver& operator=(const CMrImageStSaver&) = delete;

  private:
    CMrImage& image_;
    C2iVector origin_;
    CiRect area_;
};
