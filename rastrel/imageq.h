// The image adapter. Readers, writers and the drivers never touch the
// application's image classes: they see any image kind through a CImageQ as
// rows of 32-bit pixels (bytes blue, green, red, alpha in memory).
//
//   kind 0  CImage          flat: rows are addressed in place
//   kind 1  multi-resolution \ tiled: reached through a work band, a flat
//   kind 6  tiled            / CImage that rows are copied into and out of
//   kind 3  a file location, loaded on demand
//
// The tiled kinds are the tiled-image library's: kind 1 a CMrImage, kind 6
// a CTiImage (platform/lumari); the adapter uses their active area and the
// copies between it and a flat image, and makes one of the kind when a
// reader allocates a tiled kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/lumari/tiimage.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/image.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/talmovalues.h"
#include "rastrel/rastrelexport.h"

class CImLink;

enum eImageIs_What {
    kImageIs_CImage = 0,
    kImageIs_CMrImage = 1,
    kImageIs_FileSpec = 3,
    kImageIs_CTiImage = 6,
};

// Keeps a tiled image's logical origin and active area and puts them back
// when it goes away (a band's copies move the active area).
class CRsActiveAreaSaver {
  public:
    explicit CRsActiveAreaSaver(CTiImage* image)
        : image_(image),
          origin_(image != nullptr ? image->LogicalOrigin() : C2iVector()),
          area_(image != nullptr ? image->ActiveArea() : CiRect{}) {}
    ~CRsActiveAreaSaver() {
        if (image_ != nullptr) {
            image_->SetLogicalOrigin(origin_);
            image_->SetActiveArea(area_);
        }
    }
    CRsActiveAreaSaver(const CRsActiveAreaSaver&) = delete;
    CRsActiveAreaSaver& operator=(const CRsActiveAreaSaver&) = delete;

  private:
    CTiImage* image_;
    C2iVector origin_;
    CiRect area_;
};

// One image slot of an adapter: an owned image of a kind, and its rows while
// they are open (the flat image held).
class RASTREL_EXPORT CImageZ : public CBaseObject {
  public:
    ~CImageZ() override;
    bool HasNavigator() const { return open_; }
    // Takes |image| of |kind| (owned from now on).
    void Set(void* image, eImageIs_What kind);
    void* Image() const { return image_; }
    eImageIs_What Kind() const { return kind_; }
    std::uint8_t* RowBase() const { return base_; }
    std::size_t RowStride() const { return stride_; }
    CImage* Flat() const {
        return kind_ == kImageIs_CImage ? static_cast<CImage*>(image_) : nullptr;
    }
    // The tiled image of kinds 1 and 6; null for the other kinds.
    CTiImage* Tiled() const;
    // Holds the flat image and takes its rows; 9 (and the image deleted)
    // when it cannot be held, 1 for a kind without rows.
    long OpenNavigator();
    void CloseNavigator(bool dirty = true);
    // Deletes the image according to its kind.
    void Release();
    // Gives the image up without deleting it.
    void* Detach();
    void ResetActiveArea();
    void EndUse();
    // 15 when there is no image.
    long Size(long& width, long& height) const;

  private:
    void* image_ = nullptr;
    eImageIs_What kind_ = kImageIs_CImage;
    bool open_ = false;
    std::uint8_t* base_ = nullptr;
    std::size_t stride_ = 0;
    std::unique_ptr<CRsActiveAreaSaver> saver_;
    friend class CImageQ;
};

using ImageQCallback = long (*)(void*);

class RASTREL_EXPORT CImageQ : public CBaseObject {
  public:
    // An adapter around |image| of |kind|, taking it over (null: made on
    // allocation).
    CImageQ(void* image, eImageIs_What kind, ImageQCallback first = nullptr,
            ImageQCallback second = nullptr);
    ~CImageQ() override;

    bool IsFile() const { return main_.Kind() == kImageIs_FileSpec; }
    // Kind 3: loads the file into this adapter; CloseFile undoes it.
    long OpenFile(long option);
    long CloseFile();
    long Resolution(float& h, float& v) const;
    CImLink* TempLink() const { return tempLink_.get(); }
    long Duplicate(CImageQ*& out) const;
    // Makes the main image at |width| x |height| (tiled kinds with square
    // tiles of |tileSide|, 128 for 0); with an image already there, 0 when
    // it has that size and 1 otherwise.
    long Allocate(long width, long height, long tileSide);
    // Copies the main image into |target|'s flat image of the same size; 1
    // when the sizes differ. Tiled kinds go in bands of kCopyBandRows.
    long CopyInto(CImageQ& target) const;
    long CopyTo(CImageQ& target) const;
    // Kind 0 only: replaces the image by one of |width| x |height|.
    long Resample(long width, long height);
    bool IsTiled() const;
    // The work band of |width| x |rows| through which tiled kinds are read
    // and written; with |keep| its rows are opened at once.
    long MakeBand(long width, long rows, bool keep);
    long EndBand();
    // The rows of |rect|: kind 0 in place; tiled kinds copied into the work
    // band first. 1 on failure.
    long OpenRows(long top, long left, long bottom, long right, std::uint8_t*& base,
                  std::size_t& stride);
    long CloseRows();
    // Writes the work band into (reads it from) the main image at |rect|.
    long StoreBand(const CiRect& rect);
    long LoadBand(const CiRect& rect);
    // Empties the main slot without deleting the image; answers it.
    void* Detach();
    // A thumbnail of the main image fitted into |width| x |height| into
    // |target| (kind 0).
    long MakeThumbnail(long width, long height, CImageQ& target) const;

    eImageIs_What Kind() const { return main_.Kind(); }
    void* MainImage() const { return main_.Image(); }
    // The main image when it is of a tiled kind, else null.
    CTiImage* TiledImage() const { return main_.Tiled(); }
    long Size(long& width, long& height) const { return main_.Size(width, height); }
    CImage* WorkImage() const { return work_.Flat(); }
    bool FileLoaded() const { return fileLoaded_; }

    static constexpr long kCopyBandRows = 100;

  private:
    // Copies the work band into (|store|) or out of the main image at |rect|.
    long MoveBand(const CiRect& rect, bool store);
    CImageZ main_;
    CImageZ work_;
    CImageZ* openSlot_ = nullptr;
    bool fileLoaded_ = false;
    std::unique_ptr<CImLink> tempLink_;
    CFileSp fileSpec_;
    ImageQCallback callbacks_[2];
};

// Scales |src| into |dst| (both held): bilinear when |filter|, else the
// nearest pixel. Answers 1 for an empty image.
RASTREL_EXPORT long ResampleImage(const CImage& src, CImage& dst, bool filter);
// A new flat image of |width| x |height| in the application's spool
// system; null (err_ set) when it cannot be made.
RASTREL_EXPORT CImage* NewFlatImage(long width, long height);

class RASTREL_EXPORT CImageQ_External : public CBaseObject {
  public:
    // 0, or 1 (and |adapter| null) when it could not be made.
    static long Construct_CImageQ(CImageQ*& adapter, void* image, eImageIs_What kind,
                                  ImageQCallback first, ImageQCallback second);
    // Ends row access and gives the main image to the caller.
    static void* HandOverMainImage_CImageQ(CImageQ* adapter);
    static void Destruct_CImageQ(CImageQ*& adapter);
};
