// TGenericPixels, a pixel buffer of the modeling core over a framework image
// in purgeable memory, and TGenericPyramid, a stack of ever halved pixel
// levels, each in a purgeable block. The pixels of either are addressable
// only while held: Lock/Unlock a buffer, HoldLevel/ReleaseLevel a level.
#pragma once

#include <cstdint>

#include "model/box2d.h"

class CImage;
struct CImParms;
class CSubscriber;

class TGenericPixels {
  public:
    // 0 x 0 without storage.
    TGenericPixels() = default;
    TGenericPixels(const TGenericPixels&) = delete;
    TGenericPixels& operator=(const TGenericPixels&) = delete;
    // Purges and deletes the storage.
    virtual ~TGenericPixels();

    std::int32_t GetWidth() const { return width_; }
    std::int32_t GetHeight() const { return height_; }
    // (0, 0) to (width, height).
    TBox2D GetBounds() const { return TBox2D(0, 0, width_, height_); }
    // The storage (null when there is none), still owned by the buffer;
    // |owned| is set to false.
    CImage* GetImage(bool& owned) const;

    // The first pixel (32-bit words, rows top down); null without storage
    // or while not locked.
    virtual void* GetBaseAddress();
    // Holds the storage in memory; throws TMemoryException when the hold
    // fails. Without storage there is nothing to hold.
    virtual void Lock();
    // Releases one hold; |dirty| says the pixels were changed.
    virtual void Unlock(bool dirty);

    // Takes |image| over as the storage (width and height from it), first
    // purging and deleting the old storage when |discardOld| is set.
    void Attach(CImage* image, bool discardOld);
    // Gives the buffer new storage of |w| x |h| pixels in the application's
    // spool system, purging and deleting the old storage first. For a
    // non-positive |w| or |h| the buffer becomes 0 x 0 without storage.
    // Throws TMemoryException when the image cannot be made.
    void Resize(std::int32_t w, std::int32_t h);
    // Resize for a caller that writes every pixel before reading any: the
    // new storage is not cleared, so the first lock finds whatever the
    // memory held.
    void ResizeForOverwrite(std::int32_t w, std::int32_t h);

  protected:
    void DropStorage();

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    CImage* storage_ = nullptr;

  private:
    // Resize with the storage made under |parms|.
    void MakeStorage(std::int32_t w, std::int32_t h, const CImParms& parms);
};

class TGenericPyramid {
  public:
    // Level 0 is |width| x |height|; every further level halves the one
    // above, rounding up, until the level count
    //   max(trunc(log2(width) + 0.5), trunc(log2(height) + 0.5)) + 1
    // is reached (640 x 480 gives 10 levels down to 2 x 1). Each level gets
    // a purgeable block of width x height x |bytesPerPixel| bytes; a block
    // that cannot be made leaves its level null. Throws TMemoryException
    // when the level tables cannot be had.
    TGenericPyramid(std::uint32_t width, std::uint32_t height,
                    std::uint32_t bytesPerPixel);
    TGenericPyramid(const TGenericPyramid&) = delete;
    TGenericPyramid& operator=(const TGenericPyramid&) = delete;
    virtual ~TGenericPyramid();

    // Holds level |i| in memory: 1 on success, 0 when it fails or the
    // level has no block.
    virtual unsigned char HoldLevel(std::uint32_t i);
    // Releases one hold of level |i|; |dirty| says its bytes changed.
    virtual void ReleaseLevel(std::uint32_t i, bool dirty);
    // The bytes of level |i| while held; null otherwise.
    void* GetLevel(std::uint32_t i) const;

    std::uint32_t GetBytesPerPixel() const { return bytesPerPixel_; }
    std::uint32_t GetLevelCount() const { return levelCount_; }
    std::uint32_t GetLevelWidth(std::uint32_t i) const { return levelWidths_[i]; }
    std::uint32_t GetLevelHeight(std::uint32_t i) const { return levelHeights_[i]; }
    // Whether level |i| has its block.
    bool HasLevel(std::uint32_t i) const {
        return i < levelCount_ && levels_[i] != nullptr;
    }

    // The level count of a |width| x |height| pyramid.
    static std::uint32_t LevelCount(std::uint32_t width, std::uint32_t height);

  private:
    std::uint32_t bytesPerPixel_;
    std::uint32_t levelCount_;
    std::uint32_t* levelHeights_ = nullptr;
    std::uint32_t* levelWidths_ = nullptr;
    CSubscriber** levels_ = nullptr;
};
