// Texture records: `TxtInfo`, a reference-counted texture with its name,
// picture, used area, drawing parameters and JPEG quality, kept by number
// in a texture cache (txtcache.h) while readers share it.
#pragma once

#include <cstdint>
#include <string>

#include "zeb_core/refobj.h"
#include "zeb_core/snap.h"

namespace zeb {

class TxtCache;

// The holder of one reference to a shared record of any kind.
using RefPtr = Ref<refobj>;

class TxtInfo : public refobj {
  public:
    // Clone flags.
    static constexpr std::uint32_t kCloneNoPicture = 1;   // share no copy of the picture
    static constexpr std::uint32_t kCloneKeepSource = 2;  // leave the source in its cache

    TxtInfo() = default;
    explicit TxtInfo(const char* name) { SetName(name); }
    // Tells the owner, deletes an owned picture.
    ~TxtInfo() override;

    const std::string& Name() const { return name_; }
    void SetName(const char* name) { name_ = name ? name : ""; }

    // The size of the texture inside the picture; the scales become
    // width / picture width and height / picture height (1.0 without one).
    void SetSize(std::int32_t width, std::int32_t height);
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    float ScaleX() const { return scaleX_; }
    float ScaleY() const { return scaleY_; }

    Snap* Picture() const { return picture_.Get(); }
    bool OwnsPicture() const { return picture_.Owned(); }
    // A new owned picture of the sides rounded up by the power-of-two and
    // square rules; the texture size stays |width| x |height|. The owner is
    // notified.
    void MakePicture(std::int32_t width, std::int32_t height, std::int32_t components);
    // Takes |picture| (owned or not); with power-of-two or square set it
    // is padded first, and a padded copy is owned (the given picture is
    // deleted when |owned|). The texture size is the given picture's.
    void SetPicture(Snap* picture, bool owned);
    // A new picture of the used area (bottom-left width x height); none
    // without a picture.
    std::unique_ptr<Snap> CopyPicture() const;

    TxtCache* Owner() const { return owner_; }
    // Detaches from the old owner first.
    void SetOwner(TxtCache* cache);
    // Tells the owner that the picture changed (TxtCache::Notify).
    void NotifyOwner();
    // Everything but the name and the picture back to the defaults; the
    // owner is forgotten without being told.
    void ResetParams();
    // A new record with the same name, size, parameters and quality; a copy
    // of the picture unless kCloneNoPicture; the source leaves its cache
    // unless kCloneKeepSource, and the clone joins that cache.
    Ref<TxtInfo> Clone(std::uint32_t flags);

    std::int32_t Id() const { return id_; }
    void SetId(std::int32_t id) { id_ = id; }

    // Picture rules and the number given when a file is written.
    bool powerOfTwo = true;
    bool square = false;
    std::int32_t writeId = -1;
    // Drawing parameters; the texture plugs store each as one bit.
    std::int32_t mipmap = 0;
    std::int32_t minfilt = 0;
    std::int32_t magfilt = 0;
    std::int32_t applymode = 0;
    std::int32_t wraps = 1;
    std::int32_t wrapt = 1;
    std::int32_t quality = 85;

  private:
    std::string name_;
    TxtCache* owner_ = nullptr;
    HeldPtr<Snap> picture_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t id_ = -1;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
};

}  // namespace zeb
