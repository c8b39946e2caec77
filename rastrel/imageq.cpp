// The image adapter.
#include "rastrel/imageq.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"
#include "rastrel/imlink.h"
#include "rastrel/texts.h"

// --- flat images ------------------------------------------------------------

namespace {

// The fallback is built on the first call and lives until the program exits. NewFlatImage and
// CImageQ::Allocate both take their spool system from here, so flat and tiled images come from the
// same one.
CSpoolSys* AppSpoolSys() {
    static CSpoolSys fallback;  // used when no application object exists
    return CAppl::appl_ != nullptr ? CAppl::appl_->SpoolSys() : &fallback;
}

// Copies the |width| x |rows| pixels at the top-left of |src| to |dst| at
// (x, y) (both held, in bounds).
void CopyRect(const CImage& src, long sx, long sy, CImage& dst, long dx, long dy,
              long width, long rows) {
    for (long r = 0; r < rows; ++r) {
        // Offsets count 32-bit pixels, so rows are taken as packed: row r starts r * Width()
        // pixels in. With a destination 10 wide, dx 2 and dy 3, row r = 1 lands at pixel 4 * 10 +
        // 2 = 42. Only the byte count is multiplied by 4. Nothing is clipped here.
        std::memcpy(dst.Pixels() + (dy + r) * dst.Width() + dx,
                    src.Pixels() + (sy + r) * src.Width() + sx, std::size_t(width) * 4);
    }
}

// Holds |image| for a scope.
class CHoldScope {
  public:
    explicit CHoldScope(const CImage* image)
        : image_(const_cast<CImage*>(image)),
          held_(image_ != nullptr && image_->Hold() != 0) {}
    // Only a successful Hold is undone, so the image's holds stay balanced when the constructor's
    // Hold failed or the pointer was null.
    ~CHoldScope() {
        if (held_) image_->Release(1, 0);
    }
    bool Held() const { return held_; }

  private:
    // Must stay declared before held_, because the initializer of held_ reads image_.
    CImage* image_;
    bool held_;
};

}  // namespace

CImage* NewFlatImage(long width, long height) {
    auto* image = new CImage(CImCreation(AppSpoolSys(), width, height), CImParms());
    // The constructor has no return value, so failure shows only through IsValid. The caller owns
    // the image that is returned.
    if (image != nullptr && !image->IsValid()) {
        delete image;
        SetErr_(kTalmoMemory);
        return nullptr;
    }
    return image;
}

long ResampleImage(const CImage& src, CImage& dst, bool filter) {
    const long sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
    // Must come before the scale factors, which divide by the destination size.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || src.Pixels() == nullptr ||
        dst.Pixels() == nullptr) {
        return 1;
    }
    const std::uint32_t* in = src.Pixels();
    std::uint32_t* out = dst.Pixels();
    const double sx = double(sw) / dw, sy = double(sh) / dh;
    for (long y = 0; y < dh; ++y) {
        for (long x = 0; x < dw; ++x) {
            if (!filter) {
                // Samples at the pixel centre: going from 4 columns to 2, sx is 2, so x = 0 reads
                // column 1 and x = 1 reads column 3. The min keeps a product rounded up to sw
                // inside the row.
                const long px = std::min(sw - 1, long((x + 0.5) * sx));
                const long py = std::min(sh - 1, long((y + 0.5) * sy));
                out[y * dw + x] = in[py * sw + px];
                continue;
            }
            // Bilinear between the four nearest source pixel centres, per
            // channel.
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(sw - 1));
            // The final 0.5 turns a position into an index counted from pixel centres. From 4 rows
            // to 2, y = 0 gives 0.5, halfway between rows 0 and 1. From 2 rows to 4, y = 0 gives
            // -0.25, which the clamp moves to row 0.
            const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(sh - 1));
            const long x0 = long(fx), y0 = long(fy);
            // On the last column or row the second neighbour folds back onto the first, so no read
            // goes past the edge.
            const long x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            const double ax = fx - x0, ay = fy - y0;
            std::uint32_t pixel = 0;
            // Each byte is blended on its own, since arithmetic on the whole word would carry from
            // one channel into the next.
            for (int shift = 0; shift < 32; shift += 8) {
                auto c = [&](long px, long py) {
                    return double((in[py * sw + px] >> shift) & 0xFF);
                };
                const double top = c(x0, y0) + (c(x1, y0) - c(x0, y0)) * ax;
                const double bottom = c(x0, y1) + (c(x1, y1) - c(x0, y1)) * ax;
                const double v = top + (bottom - top) * ay;
                // A blend of values from 0 to 255 stays in that range, so the rounded result fits
                // its byte and cannot spill into its neighbour.
                pixel |= std::uint32_t(std::lround(v)) << shift;
            }
            out[y * dw + x] = pixel;
        }
    }
    return 0;
}

// --- image slots ----------------------------------------------------------------

CImageZ::~CImageZ() {
    Release();
}

// The old image is deleted before the new one is stored, so |image| must not be the one already in
// the slot. A null |image| leaves an empty slot that still carries |kind|, which Allocate later
// uses to choose what to make.
void CImageZ::Set(void* image, eImageIs_What kind) {
    Release();
    image_ = image;
    kind_ = kind;
}

CTiImage* CImageZ::Tiled() const {
    // The void pointer has to go back to the exact type it was stored as before it converts to
    // CTiImage.
    if (kind_ == kImageIs_CMrImage) return static_cast<CMrImage*>(image_);
    if (kind_ == kImageIs_CTiImage) return static_cast<CTiImage*>(image_);
    return nullptr;
}

long CImageZ::OpenNavigator() {
    CImage* flat = Flat();
    if (flat == nullptr) {
        return 1;
    }
    // A second open takes no further hold, so a single CloseNavigator balances any number of
    // opens.
    if (open_) {
        return 0;
    }
    // A failed hold empties the slot, so a pointer obtained earlier from Flat() is dangling after
    // this returns kTalmoMemory.
    if (flat->Hold() == 0) {
        Release();
        return kTalmoMemory;
    }
    open_ = true;
    // Read only after Hold has succeeded; the pointer is meant for use until CloseNavigator drops
    // the hold.
    base_ = reinterpret_cast<std::uint8_t*>(flat->Pixels());
    stride_ = flat->RowBytes();
    return 0;
}

void CImageZ::CloseNavigator(bool dirty) {
    if (open_) {
        Flat()->Release(dirty ? 1 : 0, 0);
        open_ = false;
        base_ = nullptr;
        stride_ = 0;
    }
}

void CImageZ::Release() {
    // Comes first because closing the rows still needs the image to release its hold.
    CloseNavigator();
    // Destroying the saver writes the origin and active area back to the tiled image it points at,
    // so that image must still exist here.
    saver_.reset();
    // Deleting through a void pointer would run no destructor, so the kind picks the real type.
    // The kind itself is left unchanged afterwards.
    switch (kind_) {
        case kImageIs_CImage:
            delete static_cast<CImage*>(image_);
            break;
        case kImageIs_CMrImage:
            delete static_cast<CMrImage*>(image_);
            break;
        case kImageIs_CTiImage:
            delete static_cast<CTiImage*>(image_);
            break;
        case kImageIs_FileSpec:
            delete static_cast<CFileSp*>(image_);
            break;
    }
    image_ = nullptr;
}

void* CImageZ::Detach() {
    CloseNavigator();
    saver_.reset();
    void* image = image_;
    image_ = nullptr;
    return image;
}

void CImageZ::ResetActiveArea() {
    if (CTiImage* t = Tiled()) {
        t->ResetActiveArea();
    }
}

void CImageZ::EndUse() {
    if (CTiImage* t = Tiled()) {
        t->Touch(t->TotalArea());
    }
}

long CImageZ::Size(long& width, long& height) const {
    // Callers see 0 x 0 on failure. A file location counts as failure too: it is neither flat nor
    // tiled and ends at the last return.
    width = height = 0;
    if (image_ == nullptr) {
        return 15;
    }
    if (const CImage* f = Flat()) {
        width = f->Width();
        height = f->Height();
        return 0;
    }
    if (const CTiImage* t = Tiled()) {
        width = t->Width();
        height = t->Height();
        return 0;
    }
    return 15;
}

// --- the adapter ----------------------------------------------------------------

CImageQ::CImageQ(void* image, eImageIs_What kind, ImageQCallback first,
                 ImageQCallback second)
    : callbacks_{first, second} {
    main_.Set(image, kind);
}

CImageQ::~CImageQ() {
    main_.EndUse();
    // The work slot goes before the main one because its saver restores the active area of the
    // main slot's tiled image.
    work_.Release();
    main_.Release();
}

long CImageQ::OpenFile(long option) {
    (void)option;
    if (!IsFile() || main_.Image() == nullptr) {
        return 1;
    }
    // Copied by value because main_.Set below deletes the CFileSp in the slot; CloseFile rebuilds
    // the slot from this copy.
    fileSpec_ = *static_cast<CFileSp*>(main_.Image());
    CImLink* link = nullptr;
    CFileSp location = fileSpec_;
    // An error here returns with the slot untouched, so the adapter is still of the file kind and
    // OpenFile can be tried again.
    TALMO_RETURN_IF_ERROR(CImLink::Acquire(link, location));
    tempLink_.reset(link);
    // Leaves an empty slot of kind 0, so an Allocate on this adapter makes a flat image.
    main_.Set(nullptr, kImageIs_CImage);
    const long status = CImLink2::LoadImageCommon(link, this, nullptr, nullptr, true);
    fileLoaded_ = status == 0;
    return status;
}

long CImageQ::CloseFile() {
    // A load that failed after the link was acquired still has tempLink_, so it can be undone here
    // as well.
    if (!fileLoaded_ && tempLink_ == nullptr) {
        return 1;
    }
    // Deletes whatever was loaded and puts the file location back, ready for another OpenFile.
    main_.Set(new CFileSp(fileSpec_), kImageIs_FileSpec);
    tempLink_.reset();
    fileLoaded_ = false;
    return 0;
}

long CImageQ::Resolution(float& h, float& v) const {
    if (tempLink_ == nullptr) {
        return 1;
    }
    tempLink_->ImageDPI(h, v);
    return 0;
}

long CImageQ::Duplicate(CImageQ*& out) const {
    out = new CImageQ(nullptr,
                      main_.Kind() == kImageIs_FileSpec ? kImageIs_CImage : main_.Kind());
    if (out == nullptr) {
        return kTalmoMemory;
    }
    // CopyTo finds the new adapter empty and makes a flat image in it, so the duplicate of a tiled
    // image is flat. When the copy fails, |out| ends up null.
    const long status = CopyTo(*out);
    if (status != 0) {
        delete out;
        out = nullptr;
    }
    return status;
}

long CImageQ::Allocate(long width, long height, long tileSide) {
    long w = 0, h = 0;
    // An existing image is never replaced or resized; the call only checks that its size matches.
    if (main_.Image() != nullptr) {
        main_.Size(w, h);
        return (w == width && h == height) ? 0 : 1;
    }
    switch (main_.Kind()) {
        case kImageIs_CImage: {
            CImage* image = NewFlatImage(width, height);
            if (image == nullptr) return kTalmoMemory;
            main_.Set(image, kImageIs_CImage);
            return 0;
        }
        case kImageIs_CMrImage:
        case kImageIs_CTiImage: {
            // Each side of a tiled image must lie between 1 and 1048576.
            if (width <= 0 || height <= 0 || width > (1L << 20) || height > (1L << 20)) {
                return kTalmoMemory;
            }
            const CImCreation creation(AppSpoolSys(), width, height);
            // A request of 0 or less gives 128, 256 stays 256, and 5000 is cut to 4096.
            const long side = tileSide > 0 ? std::min(tileSide, 4096L) : 128;
            if (main_.Kind() == kImageIs_CMrImage) {
                auto tiled = std::make_unique<CMrImage>(creation, side);
                // The unique_ptr deletes an image that is not valid; release() passes a good one
                // to the slot.
                if (!tiled->IsValid()) return kTalmoMemory;
                main_.Set(tiled.release(), kImageIs_CMrImage);
            } else {
                auto tiled = std::make_unique<CTiImage>(creation, side);
                if (!tiled->IsValid()) return kTalmoMemory;
                main_.Set(tiled.release(), kImageIs_CTiImage);
            }
            return 0;
        }
        default:
            return 1;
    }
}

bool CImageQ::IsTiled() const {
    return main_.Kind() == kImageIs_CMrImage || main_.Kind() == kImageIs_CTiImage;
}

long CImageQ::CopyInto(CImageQ& target) const {
    long w = 0, h = 0, tw = 0, th = 0;
    if (main_.Size(w, h) != 0 || target.main_.Size(tw, th) != 0) return 15;
    CImage* dst = target.main_.Flat();
    if (dst == nullptr) return 1;
    if (w != tw || h != th) return 1;
    CHoldScope holdDst(dst);
    if (!holdDst.Held()) return kTalmoMemory;
    if (const CImage* src = main_.Flat()) {
        CHoldScope holdSrc(src);
        if (!holdSrc.Held()) return kTalmoMemory;
        CopyRect(*src, 0, 0, *dst, 0, 0, w, h);
        return 0;
    }
    CTiImage* tiled = main_.Tiled();
    if (tiled == nullptr) return 1;
    // Tiled images go through a work image in bands of kCopyBandRows rows.
    std::unique_ptr<CImage> band(NewFlatImage(w, std::min(h, kCopyBandRows)));
    if (band == nullptr) return kTalmoMemory;
    CHoldScope holdBand(band.get());
    if (!holdBand.Held()) return kTalmoMemory;
    long status = 0;
    // A height of 250 gives bands at 0, 100 and 200 with 100, 100 and 50 rows. The first failed
    // copy ends the loop.
    for (long top = 0; top < h && status == 0; top += kCopyBandRows) {
        const long rows = std::min(kCopyBandRows, h - top);
        tiled->SetActiveArea(CiRect{top, 0, top + rows, w});
        status = tiled->CopyIVsTo(*band);
        // Copies |rows| rather than the band's full height, since a short last band still has rows
        // of the previous one below it.
        if (status == 0) CopyRect(*band, 0, 0, *dst, 0, top, w, rows);
    }
    // Runs after a failure too. It selects the whole image, not the area that was active before
    // the call, so a caller that needs its own area must set it again.
    tiled->SetActiveArea(CiRect{0, 0, h, w});
    return status;
}

long CImageQ::CopyTo(CImageQ& target) const {
    long w = 0, h = 0;
    TALMO_RETURN_IF_ERROR(main_.Size(w, h));
    if (target.main_.Image() == nullptr) {
        // Whatever kind the empty target had, it becomes flat, because CopyInto writes only to
        // flat images.
        target.main_.Set(nullptr, kImageIs_CImage);
        TALMO_RETURN_IF_ERROR(target.Allocate(w, h, 0));
    }
    return CopyInto(target);
}

long CImageQ::Resample(long width, long height) {
    CImage* old = main_.Flat();
    if (old == nullptr) return 1;
    if (old->Width() == width && old->Height() == height) return 0;
    std::unique_ptr<CImage> fresh(NewFlatImage(width, height));
    if (fresh == nullptr) return 1;
    long status = 1;
    {
        // The inner scope ends both holds before main_.Set deletes the old image. On failure the
        // old image stays in place.
        CHoldScope a(old), b(fresh.get());
        if (a.Held() && b.Held()) status = ResampleImage(*old, *fresh, true);
    }
    if (status != 0) return 1;
    main_.Set(fresh.release(), kImageIs_CImage);
    return 0;
}

long CImageQ::MakeBand(long width, long rows, bool keep) {
    // Also destroys the earlier band's saver, which puts the active area back before a new saver
    // records it.
    work_.Release();
    CImage* band = NewFlatImage(width, rows);
    if (band == nullptr) return kTalmoMemory;
    work_.Set(band, kImageIs_CImage);
    // Only kind 1 gets a saver; for kind 6 the active area stays where the last band copy left it.
    if (main_.Kind() == kImageIs_CMrImage) {
        work_.saver_ = std::make_unique<CRsActiveAreaSaver>(main_.Tiled());
    }
    return keep ? work_.OpenNavigator() : 0;
}

long CImageQ::EndBand() {
    // Cleared so that a later CloseRows does not work on a slot that has been emptied.
    if (openSlot_ == &work_) openSlot_ = nullptr;
    work_.Release();
    return 0;
}

long CImageQ::OpenRows(long top, long left, long bottom, long right, std::uint8_t*& base,
                       std::size_t& stride) {
    base = nullptr;
    stride = 0;
    long w = 0, h = 0;
    // The bounds are half-open, and an empty rectangle such as top == bottom is accepted.
    if (main_.Size(w, h) != 0 || top < 0 || left < 0 || bottom > h || right > w ||
        top > bottom || left > right) {
        return 1;
    }
    if (main_.Flat() != nullptr) {
        if (main_.OpenNavigator() != 0) return 1;
        openSlot_ = &main_;
        stride = main_.RowStride();
        // With a stride of 40 bytes, top 2 and left 3 start at byte 2 * 40 + 3 * 4 = 92. The
        // stride is that of the full image, so callers must step by it and not by the rectangle's
        // width.
        base = main_.RowBase() + std::size_t(top) * stride + std::size_t(left) * 4;
        return 0;
    }
    CTiImage* tiled = main_.Tiled();
    CImage* band = work_.Flat();
    // MakeBand must have run first with a band at least as large as the rectangle; a larger one
    // will do.
    if (tiled == nullptr || band == nullptr || band->Width() < right - left ||
        band->Height() < bottom - top || work_.OpenNavigator() != 0) {
        return 1;
    }
    tiled->SetActiveArea(CiRect{top, left, bottom, right});
    if (tiled->CopyIVsTo(*band) != 0) return 1;
    openSlot_ = &work_;
    // The rectangle's first pixel is taken to be at the start of the band. Changes made there
    // reach the tiled image only through StoreBand, as CloseRows copies nothing back.
    base = work_.RowBase();
    stride = work_.RowStride();
    return 0;
}

long CImageQ::CloseRows() {
    if (openSlot_ != nullptr) {
        openSlot_->CloseNavigator();
        openSlot_ = nullptr;
    }
    return 0;
}

long CImageQ::MoveBand(const CiRect& rect, bool store) {
    CImage* band = work_.Flat();
    if (band == nullptr) return 1;
    CHoldScope hold(band);
    if (!hold.Held()) return kTalmoMemory;
    if (CImage* flat = main_.Flat()) {
        CHoldScope holdMain(flat);
        if (!holdMain.Held()) return kTalmoMemory;
        // CopyRect does no clipping, so the rectangle is checked against the flat image here, and
        // an empty one is refused.
        if (rect.top < 0 || rect.left < 0 || rect.bottom > flat->Height() ||
            rect.right > flat->Width() || rect.IsEmpty()) {
            return 1;
        }
        if (store) {
            CopyRect(*band, 0, 0, *flat, rect.left, rect.top, rect.Width(),
                     rect.Height());
        } else {
            CopyRect(*flat, rect.left, rect.top, *band, 0, 0, rect.Width(),
                     rect.Height());
        }
        return 0;
    }
    CTiImage* tiled = main_.Tiled();
    if (tiled == nullptr) return 1;
    // The active area tells the tiled image which part the next copy moves, so it has to be set
    // before either direction.
    tiled->SetActiveArea(rect);
    const long status = store ? tiled->CopyIVsFrom(*band) : tiled->CopyIVsTo(*band);
    return status == 0 ? 0 : kTalmoMemory;
}

long CImageQ::StoreBand(const CiRect& rect) {
    return MoveBand(rect, true);
}

long CImageQ::LoadBand(const CiRect& rect) {
    return MoveBand(rect, false);
}

void* CImageQ::Detach() {
    // main_.Detach closes the rows itself, so the slot only has to be forgotten here.
    if (openSlot_ == &main_) openSlot_ = nullptr;
    return main_.Detach();
}

long CImageQ::MakeThumbnail(long width, long height, CImageQ& target) const {
    long w = 0, h = 0;
    if (main_.Size(w, h) != 0 || target.main_.Kind() != kImageIs_CImage) return 1;
    long tw = 0, th = 0;
    FitSize(w, h, width, height, tw, th);
    // ResampleImage refuses an empty image, so each side is raised to at least 1.
    tw = std::max(tw, 1L);
    th = std::max(th, 1L);
    // Filtering only when both images are at least 5 pixels each way.
    const bool filter = w >= 5 && h >= 5 && tw >= 5 && th >= 5;
    std::unique_ptr<CImage> thumb(NewFlatImage(tw, th));
    if (thumb == nullptr) return kTalmoMemory;
    std::unique_ptr<CImage> flatCopy;
    const CImage* src = main_.Flat();
    // Resampling needs flat pixels, so a tiled image is first copied whole into a temporary flat
    // one.
    if (src == nullptr) {
        CImageQ copy(nullptr, kImageIs_CImage);
        TALMO_RETURN_IF_ERROR(CopyTo(copy));
        // Detach takes the image out of |copy|, whose destructor would otherwise delete it at the
        // end of this block.
        flatCopy.reset(static_cast<CImage*>(copy.Detach()));
        src = flatCopy.get();
    }
    long status = 1;
    {
        CHoldScope a(src), b(thumb.get());
        if (a.Held() && b.Held()) status = ResampleImage(*src, *thumb, filter);
    }
    if (status != 0) return 1;
    target.main_.Set(thumb.release(), kImageIs_CImage);
    return 0;
}

long CImageQ_External::Construct_CImageQ(CImageQ*& adapter, void* image,
                                         eImageIs_What kind, ImageQCallback first,
                                         ImageQCallback second) {
    adapter = new CImageQ(image, kind, first, second);
    return adapter == nullptr ? 1 : 0;
}

void* CImageQ_External::HandOverMainImage_CImageQ(CImageQ* adapter) {
    if (adapter == nullptr) return nullptr;
    // The adapter itself survives the hand-over and still has to go to Destruct_CImageQ.
    adapter->CloseRows();
    return adapter->Detach();
}

void CImageQ_External::Destruct_CImageQ(CImageQ*& adapter) {
    // A null adapter is accepted, and the caller's pointer is nulled so that a repeated call does
    // nothing.
    delete adapter;
    adapter = nullptr;
}
