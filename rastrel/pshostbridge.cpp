// The host image bridge and the pixel transfer.
#include "rastrel/pshostbridge.h"

#include <algorithm>
#include <cstdio>

#include "platform/talmo/talmoerror.h"
#include "rastrel/exfile.h"
#include "rastrel/settings.h"
#include "rastrel/texts.h"

namespace {

// The slot is a function-local static handed out by reference, so SetDroppedFilePoster writes the
// same pointer that NextImage reads. It starts null, and then a saved image is announced to
// nobody.
DroppedFilePoster& BridgePoster() {
    static DroppedFilePoster poster = nullptr;
    return poster;
}

// Moves each edge inward independently and does not reorder them. A rectangle wholly outside comes
// back inverted: top 10, bottom 20 in an image 5 high gives bottom 5, so -5 rows, which
// TransferPixels answers with 1.
RsRect BridgeClip(const RsRect& r, long width, long height) {
    RsRect c = r;
    c.top = std::max<std::int32_t>(c.top, 0);
    c.left = std::max<std::int32_t>(c.left, 0);
    c.bottom = static_cast<std::int32_t>(std::min<long>(c.bottom, height));
    c.right = static_cast<std::int32_t>(std::min<long>(c.right, width));
    return c;
}

// The address of image pixel (|x|, |y|) of a side.
std::uint8_t* BridgeAt(const sPixelSide& side, long x, long y) {
    return side.base + (y - side.originY) * side.rowBytes +
           (x - side.originX) * side.colBytes;
}

// Answers the plane index, not a byte offset; the caller multiplies it by planeBytes. -1 means the
// side does not hold the channel.
int BridgeFind(const sPixelSide& side, int channel) {
    for (int i = 0; i < side.channelCount; ++i) {
        if (side.channels[i] == channel) return i;
    }
    return -1;
}

// A grey value of |depth| bits widened to 8 by repeating its bits.
std::uint8_t BridgeWiden(unsigned value, int depth) {
    // The factors map the largest sample to 255 exactly: 15 * 17 = 255 and 3 * 85 = 255.
    switch (depth) {
        case 4:
            return static_cast<std::uint8_t>(value * 17);
        case 2:
            return static_cast<std::uint8_t>(value * 85);
        case 1:
            return value != 0 ? 255 : 0;
        default:
            return static_cast<std::uint8_t>(value);
    }
}

}  // namespace

void SetDroppedFilePoster(DroppedFilePoster poster) {
    BridgePoster() = poster;
}

bool AcceptableImageMode(std::int16_t mode, int depth, int planes) {
    switch (mode) {
        case kRsModeBitmap:
            return depth == 1 && planes == 1;
        case kRsModeGrey:
        case kRsModeIndexed:
            return (depth == 2 || depth == 4 || depth == 8) && planes == 1;
        case kRsModeRGB:
            return depth == 8 && (planes == 3 || planes == 4);
        default:
            return false;
    }
}

long TransferPixels(const sPixelSide& src, const RsRect& srcRect, const sPixelSide& dst,
                    const RsRect& dstRect, int loPlane, int hiPlane) {
    if (dst.mode != kRsModeRGB) return 1;
    const RsRect s = BridgeClip(srcRect, src.width, src.height);
    const RsRect d = BridgeClip(dstRect, dst.width, dst.height);
    const long rows = std::min<long>(s.bottom - s.top, d.bottom - d.top);
    const long cols = std::min<long>(s.right - s.left, d.right - d.left);
    // A negative extent is an error, but an empty one is a success. The null check on the pixels
    // comes afterwards, so an empty block may arrive without data.
    if (rows < 0 || cols < 0) return 1;
    if (rows == 0 || cols == 0) return 0;
    if (src.base == nullptr || dst.base == nullptr) return 1;

    if (src.mode == kRsModeRGB && src.depth == 8) {
        for (int plane = loPlane; plane <= hiPlane; ++plane) {
            // Planes are matched by channel number, not by position. With the library's order 2,
            // 1, 0, 3, channel 0 is found at index 2, so red lands in byte 2 of the pixel.
            const int si = BridgeFind(src, plane);
            const int di = BridgeFind(dst, plane);
            // A channel that either side lacks ends the transfer with success; the planes copied
            // before it stay written and the later ones are not tried.
            if (si < 0 || di < 0) return 0;
            for (long y = 0; y < rows; ++y) {
                for (long x = 0; x < cols; ++x) {
                    BridgeAt(dst, d.left + x, d.top + y)[di * dst.planeBytes] =
                        BridgeAt(src, s.left + x, s.top + y)[si * src.planeBytes];
                }
            }
        }
        return 0;
    }

    // From here on blue, green and red are written to bytes 0 to 2 directly, without the channel
    // table, so the destination pixel must be 3 or 4 bytes wide.
    if (dst.colBytes != 3 && dst.colBytes != 4) return 1;
    // One-bit data counts as a bitmap whatever its mode says, so it needs just the first colour
    // table.
    const bool bitmap = src.mode == kRsModeBitmap || src.depth == 1;
    const int depth = bitmap ? 1 : src.depth;
    if (depth != 8 && depth != 4 && depth != 2 && depth != 1) return 1;
    if (!bitmap && src.mode != kRsModeIndexed && src.mode != kRsModeGrey) return 1;
    if ((bitmap || src.mode == kRsModeIndexed) && src.lut[0] == nullptr) return 1;
    if (src.mode == kRsModeIndexed && !bitmap &&
        (src.lut[1] == nullptr || src.lut[2] == nullptr)) {
        return 1;
    }
    // Bitmaps: entry 1 for a set bit, entry 0 for a clear one; two equal
    // entries would hide the picture, so entry 0 becomes its complement.
    std::uint8_t clear = 0, set = 0;
    if (bitmap) {
        clear = src.lut[0][0];
        set = src.lut[0][1];
        if (clear == set) clear = static_cast<std::uint8_t>(~clear);
    }
    const unsigned mask = (1u << depth) - 1;
    for (long y = 0; y < rows; ++y) {
        const std::uint8_t* row = src.base + (s.top + y - src.originY) * src.rowBytes;
        for (long x = 0; x < cols; ++x) {
            const long bit = (s.left + x - src.originX) * depth;
            // Samples are packed from the high bit down. At depth 4 the fourth pixel starts at bit
            // 12: byte 1, remainder 4, shift 8 - 4 - 4 = 0, so the low half of that byte is taken.
            const unsigned value = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
            std::uint8_t r, g, b;
            if (bitmap) {
                r = g = b = value != 0 ? set : clear;
            } else if (src.mode == kRsModeIndexed) {
                r = src.lut[0][value];
                g = src.lut[1][value];
                b = src.lut[2][value];
            } else {
                r = g = b = BridgeWiden(value, depth);
            }
            std::uint8_t* out = BridgeAt(dst, d.left + x, d.top + y);
            out[0] = b;
            out[1] = g;
            out[2] = r;
            if (dst.colBytes == 4) out[3] = 0;
        }
    }
    return 0;
}

// --- the bridge ----------------------------------------------------------------------

void sImageInfo::Reset() {
    moreFollow = true;
    received = -1;
    owned = false;
    current_.reset();
}

long sImageInfo::Prepare() {
    current_.reset();
    return 0;
}

// A filter works straight in the caller's image, so no image is made here and |owned| stays as it
// was. In the other setups a fresh image replaces current_, and a failed allocation leaves
// current_ null, which Transfer and HandOver refuse.
long sImageInfo::Allocate() {
    if (width < 1 || height < 1) return 1;
    if (setup == kFilter) {
        CImageQ* out = target != nullptr ? target : source;
        if (out == nullptr) return 1;
        return out->Allocate(width, height, 0);
    }
    current_ = std::make_unique<CImageQ>(nullptr, kImageIs_CImage);
    const long status = current_->Allocate(width, height, 0);
    if (status != 0) current_.reset();
    owned = status == 0;
    return status;
}

long sImageInfo::Transfer() {
    CImageQ* image =
        setup == kFilter ? (target != nullptr ? target : source) : current_.get();
    if (image == nullptr || data == nullptr) return 1;
    long w = 0, h = 0;
    if (image->Size(w, h) != 0) return 1;
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    if (image->OpenRows(0, 0, h, w, base, stride) != 0) return 1;
    // The library pixel: byte 0 holds channel 2 (blue) and so on.
    static constexpr int kLibraryChannels[4] = {2, 1, 0, 3};
    sPixelSide dst;
    dst.base = base;
    dst.mode = kRsModeRGB;
    dst.width = w;
    dst.height = h;
    dst.colBytes = 4;
    dst.rowBytes = static_cast<long>(stride);
    dst.planeBytes = 1;
    dst.channels = kLibraryChannels;
    dst.channelCount = 4;
    int planeChannels[16];
    // The count is held to 16 so that the loop stays inside planeChannels; an inverted plane range
    // gives 0 planes.
    const int count = std::clamp(hiPlane - loPlane + 1, 0, 16);
    for (int i = 0; i < count; ++i) {
        planeChannels[i] = planeList != nullptr ? planeList[i] : loPlane + i;
    }
    sPixelSide src;
    // sPixelSide has one pointer type for both directions; the cast is tolerable because
    // TransferPixels just reads from its source side.
    src.base = static_cast<std::uint8_t*>(const_cast<void*>(data));
    // The module's data begins at the corner of |rect|, while the rectangle is in image
    // coordinates. With rect.top 100, image row 100 is therefore row 0 of the block.
    src.originX = rect.left;
    src.originY = rect.top;
    src.mode = mode;
    src.width = w;
    src.height = h;
    src.lut[0] = lut[0];
    src.lut[1] = lut[1];
    src.lut[2] = lut[2];
    src.depth = depth;
    src.colBytes = colBytes;
    src.rowBytes = rowBytes;
    src.planeBytes = planeBytes;
    src.channels = planeChannels;
    src.channelCount = count;
    const long status = TransferPixels(src, rect, dst, rect, loPlane, hiPlane);
    // Rows opened above are closed whatever the transfer answered.
    image->CloseRows();
    return status;
}

long sImageInfo::Finish(long result) {
    // The counter starts at -1, so the first image that succeeds makes it 0. A failed image is
    // dropped in the kIntoImage setup so that no half-filled picture can be handed over.
    if (result == 0 && (current_ != nullptr || setup == kFilter)) ++received;
    if (result != 0 && setup == kIntoImage) current_.reset();
    return result;
}

// Needs a filled current_ and consumes it once the save has been tried, even if that save fails.
// The caller then finds Current() null and knows there is nothing to hand over.
long sImageInfo::NextImage() {
    if (current_ == nullptr) return 1;
    sRastrelSettings& settings = LibrarySettings();
    CFileSp folder;
    if (ResolveSettingsFolder(folder) != 0 || !rsutil::IsFolder(folder.Path()))
        return -120;
    char base[64];
    ReadLibraryText(base, 152, 6, sizeof base, "Image");
    sSaveImageParams params = settings.importParams;
    if (params.extension[0] == '\0')
        rsutil::StrCopy(params.extension, ".jpg", sizeof params.extension);
    char name[128];
    // The number is fixed, giving for example "Image 001.jpg"; telling files apart is left to
    // UniquePath.
    std::snprintf(name, sizeof name, "%s %.3d%s", base, 1, params.extension);
    const std::string path = rsutil::UniquePath(rsutil::JoinPath(folder.Path(), name));
    sLocationRecord& record = settings.Record(3);
    record = sLocationRecord{};
    if (rsutil::StrCopy(record.live.path, path.c_str(), FSSpec::kPathBytes)) return 19;
    record.valid = true;
    params.image = current_.get();
    // The save parameters point into the settings record, not at a local, so the record must be
    // filled before the save starts.
    params.file = &record.live;
    params.showDialog = 0;
    // The parameters are a copy of the stored import settings; clearing both hooks keeps this save
    // from running callbacks left in them.
    params.beforeSave = params.afterSave = nullptr;
    params.hdpi = hRes > 0 ? float(hRes) / 65536.0f : 72.0f;
    params.vdpi = vRes > 0 ? float(vRes) / 65536.0f : 72.0f;
    const long status = CRastrel_SaveImage::SaveImageNoDialog(&params);
    current_.reset();
    if (status != 0) return status;
    // The callback receives a local copy, so changing its argument does not alter the settings
    // record. A callback takes precedence over the poster, and its answer becomes the result.
    FSSpec saved = record.live;
    if (perImage != nullptr) return perImage(&saved, userData);
    if (BridgePoster() != nullptr) BridgePoster()(saved.path);
    return 0;
}

long sImageInfo::HandOver() {
    if (current_ == nullptr || target == nullptr) return 1;
    long w = 0, h = 0;
    current_->Size(w, h);
    long tw = 0, th = 0;
    if (target->Size(tw, th) == 0 && (tw != w || th != h)) {
        // The caller's image is replaced by one of the size that came in.
        const eImageIs_What kind = target->Kind();
        // The kind has to be read before Detach, because the detached pointer is untyped and must
        // be deleted as the class it was created as.
        void* old = target->Detach();
        if (kind == kImageIs_CImage) {
            delete static_cast<CImage*>(old);
        } else if (kind == kImageIs_CMrImage) {
            delete static_cast<CMrImage*>(old);
        } else if (kind == kImageIs_CTiImage) {
            delete static_cast<CTiImage*>(old);
        }
    }
    long status = target->Allocate(w, h, 0);
    if (status == 0) status = current_->CopyInto(*target);
    // The received image is released even when the allocation or the copy failed, so HandOver
    // cannot be repeated.
    current_.reset();
    return status;
}

void sImageInfo::Abort() {
    current_.reset();
}
