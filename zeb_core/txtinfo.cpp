// Texture records: picture rules, ownership by a cache, cloning.
#include "zeb_core/txtinfo.h"

#include "zeb_core/txtcache.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zeb {

namespace {

// Keeps a texture's picture, its used size and its tie to a cache in step. The picture may be
// larger than the texture, as its sides can be rounded up to powers of two or made equal, and the
// scales record the share in use. MakePicture and SetPicture therefore install the picture first,
// then call SetSize, then notify the owner. Filling a slot is the cache's work: SetOwner only
// leaves the old one and stores the new pointer.
std::int32_t PowerOfTwoAtLeast(std::int32_t n) {
    return n <= 1 ? 1 : std::int32_t(std::bit_ceil(std::uint32_t(n)));
}

}  // namespace

TxtInfo::~TxtInfo() {
    // Without this the cache's slot would keep pointing at a destroyed record.
    if (owner_) owner_->Detach(this);
}

void TxtInfo::SetSize(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
    const Snap* picture = picture_.Get();
    if (picture && picture->Width() > 0 && picture->Height() > 0) {
        scaleX_ = float(double(width) / picture->Width());
        scaleY_ = float(double(height) / picture->Height());
    } else {
        scaleX_ = scaleY_ = 1.0f;
    }
}

void TxtInfo::MakePicture(std::int32_t width, std::int32_t height,
                          std::int32_t components) {
    std::int32_t w = width, h = height;
    if (powerOfTwo) {
        w = PowerOfTwoAtLeast(w);
        h = PowerOfTwoAtLeast(h);
    }
    // With powerOfTwo, 300 x 200 has become 512 x 256 by now, and square makes it 512 x 512;
    // SetSize then gives the scales 300 / 512 and 200 / 512.
    if (square) w = h = std::max(w, h);
    picture_.Set(new Snap(w, h, 0, components), true);
    SetSize(width, height);
    NotifyOwner();
}

void TxtInfo::SetPicture(Snap* picture, bool owned) {
    if (picture_.Get() != picture) picture_.Reset();
    // Taken before padding, while the given picture still exists, so that the texture keeps its
    // unpadded size.
    const std::int32_t width = picture ? picture->Width() : 0;
    const std::int32_t height = picture ? picture->Height() : 0;
    if (picture && (powerOfTwo || square)) {
        Snap* padded = ToPowerOfTwo(picture, square);
        if (padded != picture) {
            if (owned) delete picture;
            picture = padded;
            owned = true;
        }
    }
    picture_.Set(picture, owned);
    SetSize(width, height);
    NotifyOwner();
}

std::unique_ptr<Snap> TxtInfo::CopyPicture() const {
    const Snap* picture = picture_.Get();
    if (!picture) return nullptr;
    const std::int32_t width = std::min(width_, picture->Width());
    const std::int32_t height = std::min(height_, picture->Height());
    auto copy = std::make_unique<Snap>(width, height, 0, picture->Components());
    picture->CopyInto(*copy);
    return copy;
}

void TxtInfo::SetOwner(TxtCache* cache) {
    if (owner_) owner_->Detach(this);
    owner_ = cache;
}

void TxtInfo::NotifyOwner() {
    if (owner_) owner_->Notify(this);
}

void TxtInfo::ResetParams() {
    owner_ = nullptr;
    width_ = height_ = 0;
    powerOfTwo = true;
    square = false;
    writeId = -1;
    id_ = -1;
    mipmap = minfilt = magfilt = applymode = 0;
    wraps = wrapt = 1;
    quality = 85;
    scaleX_ = scaleY_ = 1.0f;
}

Ref<TxtInfo> TxtInfo::Clone(std::uint32_t flags) {
    Ref<TxtInfo> clone(new TxtInfo(name_.c_str()));
    if (!(flags & kCloneNoPicture) && picture_) {
        clone->picture_.Set(picture_->Clone().release(), true);
    }
    TxtCache* cache = owner_;
    // The clone's id is -1, so Add below takes the last freed id: a source that leaves slot 3 here
    // frees 3, and the clone gets 3.
    if (!(flags & kCloneKeepSource) && cache) cache->Detach(this);
    clone->width_ = width_;
    clone->height_ = height_;
    clone->powerOfTwo = powerOfTwo;
    clone->square = square;
    clone->mipmap = mipmap;
    clone->minfilt = minfilt;
    clone->magfilt = magfilt;
    clone->applymode = applymode;
    clone->wraps = wraps;
    clone->wrapt = wrapt;
    clone->quality = quality;
    // Copied and not recomputed, so a clone without a picture keeps the source's scales.
    clone->scaleX_ = scaleX_;
    clone->scaleY_ = scaleY_;
    if (cache) cache->Add(clone.Get());
    return clone;
}

}  // namespace zeb
