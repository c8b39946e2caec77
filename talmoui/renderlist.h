// The lists a repaint builds: the rendering list (which element draws which
// part, back to front) and the blitting list (which off-screen image fills
// which part of the canvas), and the rectangle difference the pipeline
// splits areas with.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "platform/talmo/image.h"
#include "platform/talmo/talmogeom.h"
#include "talmoui/talmouiexport.h"

class CElement;

// A growable list of values that keeps its capacity when emptied. Append
// answers 0 (the list unchanged) when memory is short, or once the list
// holds its limit of entries (for tests of full lists).
template <typename T>
class CElList {
  public:
    CElList(std::size_t initial, std::size_t growth) : growth_(growth) {
        entries_.reserve(initial);
    }

    unsigned char Append(const T& value) {
        if (entries_.size() >= limit_) {
            return 0;
        }
        try {
            if (entries_.size() == entries_.capacity()) {
                entries_.reserve(entries_.size() + growth_);
            }
            entries_.push_back(value);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        return 1;
    }
    void Clear() { entries_.clear(); }
    std::size_t Count() const { return entries_.size(); }
    std::size_t Capacity() const { return entries_.capacity(); }
    T& operator[](std::size_t index) { return entries_[index]; }
    const T& operator[](std::size_t index) const { return entries_[index]; }
    void SetLimit(std::size_t limit) { limit_ = limit; }

  private:
    std::size_t growth_;
    std::size_t limit_ = ~std::size_t{0};
    std::vector<T> entries_;
};

// One rendering-list entry: the element, what it must draw (its local
// coordinates, clipped) and the canvas origin in its local coordinates (a
// local point p lies at canvas point p - map).
class TALMOUI_EXPORT CRendEntry {
  public:
    CRendEntry() = default;
    CRendEntry(CElement* element, const CiRect& area, const C2iVector& map)
        : element_(element), area_(area), map_(map) {}

    CElement* Element() const { return element_; }
    const CiRect& Area() const { return area_; }
    const C2iVector& MapVector() const { return map_; }
    void SetElement(CElement* e) { element_ = e; }
    void SetArea(const CiRect& a) { area_ = a; }
    void SetMapVector(const C2iVector& m) { map_ = m; }
    // The area in canvas coordinates.
    CiRect CanvasArea() const { return area_.Offset(-map_); }

  private:
    CElement* element_ = nullptr;
    CiRect area_;
    C2iVector map_;
};

// One blitting-list entry: the image that fills a part of the canvas (null:
// the canvas background), its logical origin and the part it fills, both in
// canvas coordinates.
class TALMOUI_EXPORT CBlitEntry {
  public:
    CBlitEntry() = default;
    // The image as it stands: its logical origin and its active area there.
    explicit CBlitEntry(CImage* image)
        : image_(image),
          origin_(image ? image->LogicalOrigin() : C2iVector()),
          location_(image ? image->LogicalActiveArea() : CiRect()) {}
    CBlitEntry(CImage* image, const C2iVector& origin, const CiRect& location)
        : image_(image), origin_(origin), location_(location) {}

    CImage* BlitIm() const { return image_; }
    const C2iVector& BlitOrg() const { return origin_; }
    const CiRect& BlitLoc() const { return location_; }
    void SetBlitIm(CImage* image) { image_ = image; }
    void SetBlitOrg(const C2iVector& origin) { origin_ = origin; }
    void SetBlitLoc(const CiRect& location) { location_ = location; }

  private:
    CImage* image_ = nullptr;
    C2iVector origin_;
    CiRect location_;
};

using CBlitList = CElList<CBlitEntry>;

// The parts of |a| outside |r|: up to four rectangles (the band above, the
// band below, then the pieces left and right between them) written to
// |parts|; answers how many. |a| itself when they do not overlap.
TALMOUI_EXPORT int RectDifference_(const CiRect& a, const CiRect& r, CiRect parts[4]);
