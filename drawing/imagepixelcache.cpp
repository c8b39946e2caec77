// TImagePixelCache: the up-to-date test and the rebuild.
#include "drawing/imagepixelcache.h"

#include <cmath>

namespace {

constexpr double kKeyTolerance = 0.0001;

bool Near(double a, double b) {
    return std::fabs(a - b) <= kKeyTolerance;
}

bool Near(const TVector2D& a, const TVector2D& b) {
    return Near(a.x, b.x) && Near(a.y, b.y);
}

bool Near(const TBox2D& a, const TBox2D& b) {
    return Near(a.GetMin(), b.GetMin()) && Near(a.GetMax(), b.GetMax());
}

}  // namespace

TImagePixelCache::~TImagePixelCache() {
    Flush();
}

void TImagePixelCache::Flush() {
    pixels_.reset();
}

bool TImagePixelCache::Update(const TPixels* photo, const TRefString& photoName,
                              TVector2D keyPoint, TBox2D sourceRegion, int width,
                              int height, int allocWidth, int allocHeight) {
    if (photo == nullptr) {
        Flush();
        return false;
    }
    const int bufferWidth = allocWidth != 0 ? allocWidth : width;
    const int bufferHeight = allocHeight != 0 ? allocHeight : height;
    // The output size is compared with the size last asked for, not with the
    // buffer's: a buffer larger than the output would otherwise never match.
    if (pixels_ != nullptr && photoName == photoName_ && Near(keyPoint, keyPoint_) &&
        Near(sourceRegion, sourceRegion_) && rectangle_.GetWidth() == width &&
        rectangle_.GetHeight() == height && pixels_->GetWidth() == bufferWidth &&
        pixels_->GetHeight() == bufferHeight) {
        return false;
    }
    if (pixels_ == nullptr || pixels_->GetWidth() != bufferWidth ||
        pixels_->GetHeight() != bufferHeight) {
        pixels_.reset();
        pixels_ = std::make_unique<TPixels>(bufferWidth, bufferHeight);
    }
    // Each output pixel takes the photograph's pixel under its centre: the
    // copy samples at the left and top edge of every output pixel, and
    // there the 16.16 steps, truncated, fall a little short at every
    // pixel, so that an edge lying on a photograph pixel's edge (a view at
    // a whole scale) slips to the pixel before once in every few dozen.
    // Sampling half an output pixel further in keeps every sample well
    // inside its pixel. CopyScaledNearestFrom clips to the buffer: an
    // output larger than the allocation writes only what the buffer holds.
    if (width > 0 && height > 0) {
        TBox2D centres = sourceRegion;
        centres.Translate(TVector2D(0.5 * sourceRegion.GetWidth() / width,
                                    0.5 * sourceRegion.GetHeight() / height));
        pixels_->CopyScaledNearestFrom(*photo, centres, width, height, 0, 0);
    }
    rectangle_.Set(0, 0, width, height);
    keyPoint_ = keyPoint;
    sourceRegion_ = sourceRegion;
    photoName_ = photoName;
    return true;
}
