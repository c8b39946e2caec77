// Grids of pixels in purgeable spooled memory, their state savers and
// navigators.
//
// A CSpoolGrid is width x height pixels of 1 or 4 bytes, rows top to bottom
// without padding. Besides its pixels it keeps two pieces of state that
// every operation on grids honours:
//
//   logical origin  where grid pixel (0, 0) lies in the caller's (logical)
//                   coordinates; operations between two grids pair the
//                   pixels that lie at the same logical point
//   active area     the rectangle of grid pixels (grid coordinates) that
//                   operations read or write; always inside TotalArea()
//
//      logical space
//      +-------------------------------+
//      |   origin o                    |
//      |     +-------grid------+       |
//      |     |   +--active--+  |       |
//      |     |   |          |  |       |
//      |     |   +----------+  |       |
//      |     +-----------------+       |
//      +-------------------------------+
//
// The pixels are addressable while the grid is held (CSpoolMem::Hold); a
// navigator holds the grid for its lifetime and walks its active area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/talmo/spoolmem.h"
#include "platform/talmo/talmovalues.h"

// The resource type byte grids are spooled under.
inline constexpr std::uint32_t kCSpoolGridResType = FourCC_("grid");

// Creation record of a grid: the spool system, the size in pixels and the
// bytes per pixel (1 or 4).
struct CSgCreation {
    CSgCreation(CSpoolSys* sys, long w, long h, long bytes)
        : spoolSys(sys), width(w), height(h), pixelBytes(bytes) {}
    CSpoolSys* spoolSys;
    long width;
    long height;
    long pixelBytes;
};

// Parameters of a grid; the defaults give a purgeable grid of zero bytes.
struct CSgParms : CSuParms {
    CSgParms()
        : CSuParms(CResRef(kCSpoolGridResType, 0, 1), nullptr,
                   CSpoolSys::kMaxBlockBytes) {}
};

class CSpoolGrid : public CSubscriber {
  public:
    // A grid as |creation| says; not valid (kTalmoBadParameter) for a
    // negative size or a pixel size other than 1 or 4, nor (kTalmoMemory)
    // when the bytes would pass the largest block.
    CSpoolGrid(const CSgCreation& creation, const CSuParms& parms);

    long Width() const { return width_; }
    long Height() const { return height_; }
    long PixelBytes() const { return pixelBytes_; }
    // Bytes from one row to the next.
    std::size_t RowBytes() const {
        return std::size_t(width_) * std::size_t(pixelBytes_);
    }

    // (0, 0) to (width, height).
    CiRect TotalArea() const { return CiRect(0, 0, height_, width_); }
    const CiRect& ActiveArea() const { return active_; }
    // Makes |area| (grid coordinates) active, clipped to the total area; an
    // area that misses the grid leaves an empty active area.
    void SetActiveArea(const CiRect& area);
    void ResetActiveArea() { active_ = TotalArea(); }
    const C2iVector& LogicalOrigin() const { return origin_; }
    void SetLogicalOrigin(const C2iVector& origin) { origin_ = origin; }
    // The active area moved into logical coordinates.
    CiRect LogicalActiveArea() const { return active_.Offset(origin_); }

    // Gives the grid a new size: its pixels start fresh (zero), its active
    // area becomes the whole grid and its logical origin stays. Holds are
    // kept (the pixel address changes). kTalmoBadParameter for a negative
    // size, kTalmoMemory when the pixels cannot be had (nothing changed).
    long Resize(long width, long height);

  protected:
    // Bytes of a width x height grid, or a value past every block for a bad
    // size.
    static std::size_t GridBytes(long width, long height, long pixelBytes);

  private:
    long width_;
    long height_;
    long pixelBytes_;
    C2iVector origin_;
    CiRect active_;
};

// Keeps a grid's logical origin and active area and puts both back when it
// goes away.
class CSgStSaver {
  public:
    explicit CSgStSaver(CSpoolGrid& grid)
        : grid_(grid), origin_(grid.LogicalOrigin()), area_(grid.ActiveArea()) {}
    ~CSgStSaver() {
        grid_.SetLogicalOrigin(origin_);
        grid_.SetActiveArea(area_);
    }
    CSgStSaver(const CSgStSaver&) = delete;
    CSgStSaver& operator=(const CSgStSaver&) = delete;

  private:
    CSpoolGrid& grid_;
    C2iVector origin_;
    CiRect area_;
};

// Keeps a grid's active area, optionally restricts it to |area| (grid
// coordinates, intersected with the area active before), and puts the
// old area back when it goes away.
class CSgAcSaver {
  public:
    explicit CSgAcSaver(CSpoolGrid& grid) : grid_(grid), area_(grid.ActiveArea()) {}
    CSgAcSaver(CSpoolGrid& grid, const CiRect& area) : CSgAcSaver(grid) {
        grid.SetActiveArea(area_.Intersect(area));
    }
    ~CSgAcSaver() { grid_.SetActiveArea(area_); }
    CSgAcSaver(const CSgAcSaver&) = delete;
    CSgAcSaver& operator=(const CSgAcSaver&) = delete;

  private:
    CSpoolGrid& grid_;
    CiRect area_;
};

// Walks the active area of a grid of T-sized pixels. The navigator holds
// the grid while it lives and releases it (marked changed when opened for
// writing) when it goes away. It is not valid for a grid of another pixel
// size or a grid that is not valid; it is valid but not held when the
// pixels could not be had. Pixel (0, 0) of the navigator is the top-left
// pixel of the active area.
template <class T>
class CSgNavigatorT {
  public:
    CSgNavigatorT(CSpoolGrid& grid, unsigned char write)
        : grid_(grid),
          write_(write),
          valid_(grid.IsValid() && grid.PixelBytes() == long(sizeof(T))) {
        if (valid_ && grid.Hold() != 0) {
            held_ = true;
            const CiRect& a = grid.ActiveArea();
            width_ = a.Width() > 0 ? a.Width() : 0;
            height_ = a.Height() > 0 ? a.Height() : 0;
            rowBytes_ = long(grid.RowBytes());
            base_ = reinterpret_cast<T*>(static_cast<unsigned char*>(grid.Address()) +
                                         a.top * rowBytes_ + a.left * long(sizeof(T)));
        }
    }
    ~CSgNavigatorT() {
        if (held_) {
            grid_.Release(write_, 0);
        }
    }
    CSgNavigatorT(const CSgNavigatorT&) = delete;
    CSgNavigatorT& operator=(const CSgNavigatorT&) = delete;

    bool IsValid() const { return valid_; }
    bool IsHeld() const { return held_; }
    // The first pixel of the active area; null when not held.
    T* Base() const { return base_; }
    // Bytes from one row to the next.
    long RowBytes() const { return rowBytes_; }
    long Width() const { return width_; }
    long Height() const { return height_; }
    long LastColumn() const { return width_ - 1; }
    long LastRow() const { return height_ - 1; }
    T* Row(long y) const {
        return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(base_) +
                                    y * rowBytes_);
    }

  private:
    CSpoolGrid& grid_;
    unsigned char write_;
    bool valid_;
    bool held_ = false;
    T* base_ = nullptr;
    long rowBytes_ = 0;
    long width_ = 0;
    long height_ = 0;
};

// Direct pixel access over an open navigator, for per-pixel reads in hot
// paths: the address of pixel (x, y) is the row start plus x pixels, rows
// following the grid's own stride. No bounds are checked; callers keep x in
// 0..LastColumn and y in 0..LastRow of the navigator.
template <class T>
class CSgFastNavigatorT {
  public:
    explicit CSgFastNavigatorT(const CSgNavigatorT<T>& nav)
        : base_(reinterpret_cast<unsigned char*>(nav.Base())),
          rowBytes_(nav.RowBytes()) {}
    T* Row(long y) const { return reinterpret_cast<T*>(base_ + y * rowBytes_); }
    T& At(long x, long y) const { return Row(y)[x]; }

  private:
    unsigned char* base_;
    long rowBytes_;
};

// Fills the active area of the byte grid |grid| with |value|: 1 on success
// (also for an empty area, which writes nothing), 0 when the grid is not a
// byte grid or cannot be held.
unsigned char FillByteGrid(CSpoolGrid& grid, unsigned char value);
