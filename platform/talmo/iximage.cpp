// Indexed image lists.
#include "platform/talmo/iximage.h"

#include "platform/talmo/talmoerror.h"

namespace {

// Turns an image list record into image objects whose pixels StorageP decodes from the record's
// bytes. Load walks the record once, checks each image against the bytes left and creates an entry
// that remembers the record and its pixel offset. The record must therefore stay in place as long
// as the images live. The list owns the entries and hands out plain pointers. IxImageWord checks
// no bounds itself: its callers make sure that four bytes exist from the given offset.
std::uint32_t IxImageWord(const std::string& d, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(d[at])) << 24 |
           std::uint32_t(static_cast<unsigned char>(d[at + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(d[at + 2])) << 8 |
           std::uint32_t(static_cast<unsigned char>(d[at + 3]));
}

// One image of a list: its pixels come from the list's record, at |at|.
class CIxImageEntry : public CImage {
  public:
    CIxImageEntry(CSpoolSys* sys, const sResRecord& record, std::size_t at, long w,
                  long h)
        : CImage(CImCreation(sys, w, h), Parms()), record_(&record), at_(at) {}

    static long StorageP(CSpoolMem& block, void* data, std::size_t size) {
        // The downcast holds because StorageP is installed through Parms, which just this class's
        // constructor uses.
        const auto& self = static_cast<CIxImageEntry&>(block);
        auto* pixels = static_cast<std::uint32_t*>(data);
        // The size is in bytes, four to a pixel: 8 bytes take the two words at at_ and at_ + 4.
        for (std::size_t i = 0; i < size / 4; ++i) {
            pixels[i] = IxImageWord(self.record_->data, self.at_ + 4 * i);
        }
        return 0;
    }

  private:
    // Static because it runs while the CImage base is being built, before this object's own
    // members exist.
    static CImParms Parms() {
        CImParms parms;
        parms.storage = &CIxImageEntry::StorageP;
        return parms;
    }

    const sResRecord* record_;
    std::size_t at_;
};

}  // namespace

CIxImage::CIxImage(CSpoolSys* sys, const CResourceEnv& env, const char* name,
                   unsigned long index) {
    Load(sys, name != nullptr ? env.Find(kIxImageResType, name) : nullptr, index);
}

CIxImage::CIxImage(CSpoolSys* sys, const CResourceEnv& env, long id,
                   unsigned long index) {
    Load(sys, env.Find(kIxImageResType, id), index);
}

CIxImage::~CIxImage() {
    // This also frees entries made before a later image failed to load. Pointers handed out by
    // Image end here.
    for (CImage* image : images_) {
        delete image;
    }
}

void CIxImage::Load(CSpoolSys* sys, const sResRecord* record, unsigned long index) {
    if (sys == nullptr) {
        SetStatus(kTalmoBadParameter);
        return;
    }
    if (record == nullptr) {
        SetStatus(kTalmoNoResource);
        return;
    }
    const std::string& d = record->data;
    if (d.size() < 4) {
        SetStatus(kTalmoBadContainer);
        return;
    }
    const std::uint32_t count = IxImageWord(d, 0);
    std::size_t at = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The offset never passes the end, since each advance below was checked first, so the
        // subtraction cannot wrap.
        if (d.size() - at < 8) {
            SetStatus(kTalmoBadContainer);
            return;
        }
        const std::uint32_t w = IxImageWord(d, at);
        const std::uint32_t h = IxImageWord(d, at + 4);
        const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
        // The sides are limited as well as the product, because huge sides could wrap it. Within
        // the limit it is at most 16384 x 16384 x 4 = 2^30 bytes.
        if (w > std::uint32_t(kIxImageMaxSide) || h > std::uint32_t(kIxImageMaxSide) ||
            d.size() - at - 8 < bytes) {
            SetStatus(kTalmoBadContainer);
            return;
        }
        auto* image = new CIxImageEntry(sys, *record, at + 8, long(w), long(h));
        // This entry is not in images_ yet, so the destructor would not reach it.
        if (image == nullptr || !image->IsValid()) {
            delete image;
            SetStatus(kTalmoMemory);
            return;
        }
        images_.push_back(image);
        // A 2 x 1 image at offset 4 has 8 bytes of sides and 8 of pixels, so the next one starts
        // at 20.
        at += 8 + bytes;
    }
    if (at != d.size()) {
        SetStatus(kTalmoBadContainer);
        return;
    }
    // Set last, so a list refused halfway keeps entries_ 0 and index_ -1.
    entries_ = count;
    index_ = index < entries_ ? long(index) : -1;
}

CImage* CIxImage::Image(unsigned long n, unsigned char& shared) const {
    shared = 1;
    return n < images_.size() ? images_[n] : nullptr;
}

CImage* CIxImage::Image(unsigned char& shared) const {
    shared = 1;
    return index_ >= 0 ? images_[std::size_t(index_)] : nullptr;
}

long CIxImage::SetIndex(unsigned long n) {
    if (n >= entries_) {
        return SetErr_(kTalmoNoResource);
    }
    index_ = long(n);
    return kTalmoNoErr;
}

bool CIxImage::Holds(const CImage* image) const {
    for (const CImage* own : images_) {
        if (own == image) {
            return true;
        }
    }
    return false;
}

std::string CIxImage::Write(const std::vector<sEntry>& images) {
    std::string out;
    auto put = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(char((v >> shift) & 0xFF));
        }
    };
    put(std::uint32_t(images.size()));
    for (const sEntry& e : images) {
        put(std::uint32_t(e.width));
        put(std::uint32_t(e.height));
        // The pixel count is not stored: Load derives it from the sides, so pixels must hold
        // exactly width x height values.
        for (std::uint32_t p : e.pixels) {
            put(p);
        }
    }
    return out;
}
