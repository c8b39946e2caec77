// TPixels over TGenericPixels: each operation locks the images it touches
// and runs the loops of pixelops_internal.h on their words.
#include "drawing/pixels.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "drawing/pixelops_internal.h"

namespace {

// The view borrows the words, so it must not outlive |lock|. Callers test Words() for null first,
// as the loops index the pointer without checking.
pixelops::TConstView ConstView(const TPixels& pixels, const TPixelsLock& lock) {
    return {lock.Words(), pixels.GetWidth(), pixels.GetHeight()};
}

// Writable although |pixels| is const, because the words come from the lock; pass one that was
// taken with readOnly false.
pixelops::TView View(const TPixels& pixels, const TPixelsLock& lock) {
    return {lock.Words(), pixels.GetWidth(), pixels.GetHeight()};
}

}  // namespace

TPixelsLock::TPixelsLock(const TGenericPixels* pixels, bool readOnly)
    : pixels_(const_cast<TGenericPixels*>(pixels)), readOnly_(readOnly) {
    // A read-only lock changes nothing the caller can see; holding the
    // storage is bookkeeping of the buffer, hence the const_cast.
    pixels_->Lock();
}

// Unlock receives true only from a writing lock, so code that changes words has to construct its
// lock with readOnly false.
TPixelsLock::~TPixelsLock() {
    pixels_->Unlock(!readOnly_);
}

// Null when the buffer has no storage, which is why the operations below test it before touching
// pixels.
std::uint32_t* TPixelsLock::Words() const {
    return static_cast<std::uint32_t*>(pixels_->GetBaseAddress());
}

TPixels::TPixels() = default;

TPixels::TPixels(int width, int height) {
    // Cleared here, once.
    ResizeForOverwrite(width, height);
    const TPixelsLock lock(this, false);
    if (lock.Words() != nullptr) {
        // Widening the first factor makes the whole product std::size_t: 30000 x 30000 x 4 is 3.6
        // billion bytes, more than an int holds.
        std::memset(lock.Words(), 0, std::size_t(GetWidth()) * GetHeight() * 4);
    }
}

TPixels::TPixels(const TPixels& src) : TGenericPixels() {
    if (&src == this) return;
    // The size has to be set before the copy, since CopyPixelsFrom covers only the part both
    // images share and never resizes.
    ResizeForOverwrite(src.GetWidth(), src.GetHeight());
    CopyPixelsFrom(src);
}

// Only a negative |shift| reduces; zero or more gives a plain copy at full size. With shift -3 a 5
// x 20 source becomes 1 x 2.
TPixels::TPixels(const TPixels& src, int shift) : TGenericPixels() {
    if (shift >= 0) {
        ResizeForOverwrite(src.GetWidth(), src.GetHeight());
        CopyPixelsFrom(src);
        return;
    }
    Resize(pixelops::ReducedSide(src.GetWidth(), shift),
           pixelops::ReducedSide(src.GetHeight(), shift));
    // Locks follow the resize, so that the words and the dimensions put into the view belong to
    // the same storage.
    const TPixelsLock in(&src, true);
    const TPixelsLock out(this, false);
    if (in.Words() == nullptr || out.Words() == nullptr) return;
    pixelops::Reduce(ConstView(src, in), shift, View(*this, out));
}

// The delegated constructor clears the image first, so it stays all zeros if |src| has no pixels
// to sample.
TPixels::TPixels(const TPixels& src, int width, int height) : TPixels(width, height) {
    ScaleNearestFrom(src);
}

// Pixels whose sample falls outside |src| are skipped by the resampling and keep the zeros of the
// delegated constructor.
TPixels::TPixels(const TPixels& src, const TBox2D& region, int width, int height)
    : TPixels(width, height) {
    CopyScaledNearestFrom(src, region, width, height, 0, 0);
}

void TPixels::CopyPixelsFrom(const TPixels& src) {
    if (&src == this) return;
    const TPixelsLock in(&src, true);
    const TPixelsLock out(this, false);
    if (in.Words() == nullptr || out.Words() == nullptr) return;
    // Row by row over the common part, in case the sizes differ.
    const int width = std::min(GetWidth(), src.GetWidth());
    const int height = std::min(GetHeight(), src.GetHeight());
    for (int y = 0; y < height; ++y) {
        // Each side advances by its own width. Copying a 3-wide image into a 5-wide one, row 2
        // goes from word 6 to word 10 and moves 12 bytes; the last two columns keep their content.
        std::memcpy(out.Words() + std::size_t(y) * GetWidth(),
                    in.Words() + std::size_t(y) * src.GetWidth(), std::size_t(width) * 4);
    }
}

namespace {

// Rescales |region| of |src| (or all of it) into a rectangle of |dst|.
void Rescale(const TPixels& src, TPixels& dst, const TBox2D* region, int width,
             int height, int x, int y, pixelops::eSampling sampling) {
    const TPixelsLock in(&src, true);
    const TPixelsLock out(&dst, false);
    // The size test comes before the stepping is computed, which divides by |width| and |height|.
    // Returning here still releases both locks through their destructors.
    if (width < 1 || height < 1 || in.Words() == nullptr || out.Words() == nullptr)
        return;
    // A null |region| means the whole source, starting at (0, 0); otherwise sampling starts at the
    // region's corner, which may lie outside the source.
    const pixelops::TStepping stepping =
        region != nullptr ? pixelops::RegionStepping(*region, width, height)
                          : pixelops::WholeImageStepping(src.GetWidth(), src.GetHeight(),
                                                         width, height);
    pixelops::Resample(ConstView(src, in), stepping, sampling, View(dst, out), x, y,
                       width, height);
}

}  // namespace

void TPixels::ScaleNearestFrom(const TPixels& src) {
    Rescale(src, *this, nullptr, GetWidth(), GetHeight(), 0, 0,
            pixelops::eSampling::kNearest);
}

void TPixels::ScaleBilinearFrom(const TPixels& src) {
    Rescale(src, *this, nullptr, GetWidth(), GetHeight(), 0, 0,
            pixelops::eSampling::kBilinear);
}

// The rectangle may reach past this image or the region past |src|; Resample skips such pixels, so
// what was there before remains.
void TPixels::CopyScaledNearestFrom(const TPixels& src, const TBox2D& region, int width,
                                    int height, int x, int y) {
    Rescale(src, *this, &region, width, height, x, y, pixelops::eSampling::kNearest);
}

void TPixels::CopyScaledFrom(const TPixels& src, const TBox2D& region, int width,
                             int height, int x, int y) {
    Rescale(src, *this, &region, width, height, x, y, pixelops::eSampling::kBilinear);
}

void TPixels::Fill(std::uint32_t value) {
    const TPixelsLock lock(this, false);
    if (lock.Words() != nullptr) pixelops::Fill(View(*this, lock), value);
}

void TPixels::FlipVertical() {
    const TPixelsLock lock(this, false);
    if (lock.Words() != nullptr) pixelops::FlipVertical(View(*this, lock));
}

void TPixels::SetAlpha(std::uint8_t alpha) {
    const TPixelsLock lock(this, false);
    if (lock.Words() != nullptr) pixelops::SetAlpha(View(*this, lock), alpha);
}

std::unique_ptr<TPixels> CreatePixels(CImage* image) {
    // The nothrow form yields null if the object itself cannot be allocated, so callers must test
    // the result before using it.
    std::unique_ptr<TPixels> pixels(new (std::nothrow) TPixels());
    if (pixels) pixels->Attach(image, true);
    return pixels;
}
