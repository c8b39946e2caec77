// Offscreen bitmaps: creation, the 16-bit probe, loading from resources,
// copying from device contexts, blits and pixel access.
#include "render/draskdib.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "render/draskmemory.h"
#include "render/drasktask.h"

namespace {

// Builds bitmaps either as one engine block holding header, colour table or masks, and pixels, or
// as a smaller header block plus a GDI section that holds the pixels. The constructors follow one
// pattern: Clear, then a fill through Create, LoadFromResource or CopyFromDC, then UpdateInfo and
// IsValid, or Destroy on failure, which leaves an empty object with IsValid 0. Create settles the
// sizes and pointers the other methods read. UpdateInfo has to follow it, because pixel access
// goes through pixelBuffer_. Drawing into a bitmap needs a section, since GetDC hands out a
// context only for one.
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kFileHeaderBytes = 14;
// Images whose pixel bytes do not fit a signed 32-bit count are refused.
constexpr std::uint64_t kMaxImageBytes = 0x7FFFFFFFu;

bool SupportedDepth(std::uint32_t depth) {
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 ||
           depth == 32;
}

std::uint64_t RowBytes(std::uint32_t width, std::uint32_t depth) {
    // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32
    // * 4 = 16 bytes. The product is 64 bits wide so that a large width cannot wrap it.
    return (std::uint64_t(width) * depth + 31) / 32 * 4;
}

std::uint32_t ColorEntries(std::uint32_t depth) {
    // 2, 16 or 256 entries for depths 1, 4 and 8; deeper pixels hold their colour directly and get
    // no table.
    return depth <= 8 ? 1u << depth : 0u;
}

std::uint16_t Read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Read32(const std::uint8_t* p) {
    // Built byte by byte, so |p| needs no alignment. Each byte is widened to unsigned first, as
    // shifting a promoted int by 24 could reach the sign bit.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
           (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// The fields of a bitmap info header the loader needs, read one by one
// (little-endian, each with its own size) and checked against |size|.
struct ResourceBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool topDown = false;
    std::uint32_t depth = 0;
    const std::uint8_t* pixels = nullptr;
    std::uint64_t rowBytes = 0;
};

bool ParseInfoHeader(const std::uint8_t* data, std::uint64_t size, ResourceBitmap* out) {
    // This check covers all the fixed reads below, the last of which ends at byte 36.
    if (size < kInfoHeaderBytes) return false;
    const std::uint32_t headerSize = Read32(data + 0);
    const auto width = static_cast<std::int32_t>(Read32(data + 4));
    const auto height = static_cast<std::int32_t>(Read32(data + 8));
    const std::uint16_t planes = Read16(data + 12);
    const std::uint16_t bitCount = Read16(data + 14);
    const std::uint32_t compression = Read32(data + 16);
    const std::uint32_t colorsUsed = Read32(data + 32);
    if (headerSize < kInfoHeaderBytes || headerSize > size) return false;
    if (planes != 1 || compression != win32::BI_RGB) return false;
    if (!SupportedDepth(bitCount)) return false;
    // INT32_MIN is refused because negating it for a top-down height would overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN) return false;
    if (bitCount <= 8 && colorsUsed > ColorEntries(bitCount)) return false;
    // A count of 0 means a full table. An 8-bit image with a 40-byte header then has its pixels at
    // 40 + 256 * 4 = 1064.
    const std::uint64_t colors = colorsUsed ? colorsUsed : ColorEntries(bitCount);
    out->width = std::uint32_t(width);
    out->height = std::uint32_t(height < 0 ? -height : height);
    out->topDown = height < 0;
    out->depth = bitCount;
    out->rowBytes = RowBytes(out->width, out->depth);
    // The pixels follow the header and the colour table, and must all be there.
    const std::uint64_t pixelStart = std::uint64_t(headerSize) + colors * 4;
    const std::uint64_t imageBytes = out->rowBytes * out->height;
    // |pixelStart| is compared with |size| before the subtraction, which is unsigned and would
    // otherwise wrap to a huge remainder.
    if (imageBytes > kMaxImageBytes || pixelStart > size ||
        size - pixelStart < imageBytes)
        return false;
    out->pixels = data + pixelStart;
    return true;
}

// The red, green and blue bit counts of a 16-bit display, found by writing
// ever smaller values of each channel into a compatible bitmap until one
// reads back as 0. A display without a context or bitmap is taken as 5-5-5.
void ProbeLayout(std::uint32_t* bits) {
    // Set before anything can fail, so both early returns leave 5-5-5.
    bits[0] = bits[1] = bits[2] = 5;
    win32::HDC dc = win32::CreateCompatibleDC(nullptr);
    if (!dc) return;
    win32::HBITMAP bitmap = win32::CreateCompatibleBitmap(dc, 32, 32);
    if (!bitmap) {
        win32::DeleteDC(dc);
        return;
    }
    win32::HGDIOBJ previous = win32::SelectObject(dc, bitmap);
    for (int channel = 0; channel < 3; ++channel) {
        int i = 7;
        for (; i >= 0; --i) {
            // The values run 192, 96, 48, 24, 12, 6, 3, 1. If a channel keeps only its top 5 bits,
            // 12 still reads back nonzero and 6 is the first to give 0, at i = 2, so the count is
            // 7 - 2 = 5. A channel that never reads 0 ends with i = -1 and counts 8 bits.
            const std::uint32_t value = (3u << i) >> 1;             // 1.5 * 2^i
            const win32::COLORREF colour = value << (8 * channel);  // red lowest
            win32::SetPixel(dc, 0, 0, colour);
            if (win32::GetPixel(dc, 0, 0) == 0) break;
        }
        bits[channel] = std::uint32_t(7 - i);
    }
    // The bitmap must be deselected first, because GDI does not delete a bitmap that is selected
    // into a context.
    win32::SelectObject(dc, previous);
    win32::DeleteObject(bitmap);
    win32::DeleteDC(dc);
}

std::uint32_t ProbedFormatCode(const std::uint32_t* b) {
    if (b[0] == 5 && b[1] == 5 && b[2] == 5) return kDraskFormat555;
    if (b[0] == 6 && b[1] == 5 && b[2] == 5) return kDraskFormat655;
    if (b[0] == 5 && b[1] == 5 && b[2] == 6) return kDraskFormat556;
    if (b[0] == 5 && b[1] == 6 && b[2] == 5) return kDraskFormat565;
    // 0 stands for a layout without a code; Create then falls back to 5-5-5 for both code and
    // masks.
    return 0;
}

}  // namespace

TDraskDIB::TDraskDIB(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                     bool topDown, bool section) {
    Clear();
    if (Create(width, height, depth, topDown, section)) {
        UpdateInfo();
        IsValid = 1;
    } else {
        Destroy();
    }
}

TDraskDIB::TDraskDIB(win32::HMODULE module, std::uint32_t number, std::int32_t depth,
                     std::int32_t topDown, bool section, bool fdib) {
    Clear();
    // For |depth| and |topDown|, -1 keeps what the resource itself has.
    if (LoadFromResource(module, number, depth, topDown, section, fdib)) {
        UpdateInfo();
        IsValid = 1;
    } else {
        Destroy();
    }
}

TDraskDIB::TDraskDIB(win32::HWND window, const win32::RECT& rect, std::uint32_t depth,
                     bool topDown, bool section, bool wholeWindow) {
    Clear();
    if (!window) return;
    win32::HDC dc = wholeWindow ? win32::GetWindowDC(window) : win32::GetDC(window);
    if (!dc) return;
    const bool ok = CopyFromDC(dc, rect, depth, topDown, section);
    // Released before the result is looked at, so the window gets its context back on failure too.
    win32::ReleaseDC(window, dc);
    if (ok) {
        UpdateInfo();
        IsValid = 1;
    } else {
        Destroy();
    }
}

TDraskDIB::TDraskDIB(win32::HDC dc, const win32::RECT& rect, std::uint32_t depth,
                     bool topDown, bool section) {
    Clear();
    if (dc && CopyFromDC(dc, rect, depth, topDown, section)) {
        UpdateInfo();
        IsValid = 1;
    } else {
        Destroy();
    }
}

TDraskDIB::TDraskDIB(const TDraskDIB& other) {
    Clear();
    // The new bitmap takes over size, depth, row order and the use of a section. The pixels then
    // travel by a blit from |other| into this bitmap's own context, which requires a section.
    if (!other.IsValid || !Create(other.width_, other.height_, other.depth_,
                                  other.topDown_, other.section_ != nullptr)) {
        Destroy();
        return;
    }
    UpdateInfo();
    win32::HDC dc = GetDC();
    const win32::RECT bounds = GetBounds();
    const bool ok = dc && const_cast<TDraskDIB&>(other).Blit(dc, bounds, bounds);
    if (dc) ReleaseDC();
    if (ok) {
        // Set only after the blit. GetDC does not look at IsValid, so the bitmap can be drawn into
        // before it counts as valid.
        IsValid = 1;
    } else {
        Destroy();
    }
}

TDraskDIB::~TDraskDIB() {
    Destroy();
}

// Only resets fields and releases nothing, so an object that holds resources must go through
// Destroy. The constructors call it first because Destroy, their failure path, reads these fields.
void TDraskDIB::Clear() {
    IsValid = 0;
    blitMode_ = kDraskBlitGdi;
    pixelBuffer_ = TPixelBufferInfo{};
    formatCode_ = 0;
    dcNesting_ = 0;
    memoryDC_ = nullptr;
    previousBitmap_ = nullptr;
    headerBlock_ = nullptr;
    header_ = nullptr;
    colorTable_ = nullptr;
    bits_ = bitsCopy_ = nullptr;
    section_ = nullptr;
    width_ = height_ = depth_ = rowBytes_ = rowPadding_ = bytesPerPixel_ = 0;
    topDown_ = false;
    sectionBytes_ = 0;
}

// On failure, fields, accounted bytes or the header block may already be set, so a caller must
// follow a false return with Destroy, as the constructors do.
bool TDraskDIB::Create(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                       bool topDown, bool section) {
    // Depth 0: the screen's, with the layout of a 16-bit screen probed.
    bool probed = false;
    std::uint32_t channelBits[3] = {5, 5, 5};
    if (depth == 0) {
        depth = DraskScreenDepth();
        if (depth == 16) {
            ProbeLayout(channelBits);
            probed = true;
        }
    }
    if (!SupportedDepth(depth) || width == 0 || height == 0 || height > 0x7FFFFFFFu ||
        width > 0x7FFFFFFFu)
        return false;
    const std::uint64_t rowBytes = RowBytes(width, depth);
    const std::uint64_t imageBytes = rowBytes * height;
    // From here on the image size fits a signed 32-bit count, which the narrowing casts below and
    // the later rowBytes_ * height_ products rely on.
    if (imageBytes > kMaxImageBytes) return false;

    width_ = width;
    height_ = height;
    depth_ = depth;
    rowBytes_ = std::uint32_t(rowBytes);
    // For 5 pixels of 24 bits, 16 row bytes less 15 pixel bytes leave 1 byte of padding.
    rowPadding_ = rowBytes_ - std::uint32_t((std::uint64_t(width) * depth) / 8);
    bytesPerPixel_ = depth / 8;
    topDown_ = topDown;

    // The header block: header, colour table (one entry per colour of the
    // depth) or the three masks, and the pixels when there is no section.
    const std::uint32_t tailBytes = probed ? 12u : 4u * ColorEntries(depth);
    std::uint64_t blockBytes = kInfoHeaderBytes + tailBytes;
    if (section) {
        DraskEnsureRoom(std::uint32_t(imageBytes));
        DraskAccountBytes(std::int32_t(imageBytes));
        // Recorded together with the accounting, so that Destroy can take the bytes back even if a
        // later step here fails.
        sectionBytes_ = std::uint32_t(imageBytes);
    } else {
        blockBytes += imageBytes;
    }
    // Checked again because header and table can push an image that just fitted over the limit.
    if (blockBytes > kMaxImageBytes) return false;
    headerBlock_ = DraskAllocate(std::uint32_t(blockBytes), 1);
    if (!headerBlock_) return false;

    header_ = new (headerBlock_) win32::BITMAPINFO;
    win32::BITMAPINFOHEADER& h = header_->bmiHeader;
    h.biSize = kInfoHeaderBytes;
    h.biWidth = std::int32_t(width);
    h.biHeight = topDown ? -std::int32_t(height) : std::int32_t(height);
    h.biPlanes = 1;
    h.biBitCount = std::uint16_t(depth);
    h.biCompression = win32::BI_RGB;
    if (probed) {
        formatCode_ = ProbedFormatCode(channelBits);
        // Code and masks are replaced together, so that the header and the pixel buffer describe
        // the same layout.
        if (formatCode_ == 0) {
            formatCode_ = kDraskFormat555;
            channelBits[0] = channelBits[1] = channelBits[2] = 5;
        }
        const TDraskChannelLayout layout =
            DraskMakeChannelLayout(channelBits[0], channelBits[1], channelBits[2]);
        const std::uint32_t masks[3] = {layout.redMask, layout.greenMask,
                                        layout.blueMask};
        h.biCompression = win32::BI_BITFIELDS;
        // The masks sit where a colour table would start, and must be in place before
        // CreateDIBSection reads the header.
        std::memcpy(win32::BitmapInfoTail(header_), masks, sizeof masks);
    }
    // This points bits_ just behind the table or masks. With a section, bits_ is redirected to the
    // section's memory below.
    SetHeaderPointers(probed);

    if (section) {
        void* sectionBits = nullptr;
        section_ = win32::CreateDIBSection(nullptr, header_, win32::DIB_RGB_COLORS,
                                           &sectionBits);
        if (!section_) return false;
        if (depth == 1) {
            colorTable_[0] = {0, 0, 0, 0};
            colorTable_[1] = {255, 255, 255, 0};
        }
        bits_ = static_cast<std::uint8_t*>(sectionBits);
        // A bitmap without a section needs no such step, as its pixels were zeroed with the header
        // block.
        DraskZeroMemory(bits_, std::uint32_t(imageBytes));
    }
    bitsCopy_ = bits_;
    return true;
}

void TDraskDIB::SetHeaderPointers(bool probed) {
    win32::BITMAPINFOHEADER& h = header_->bmiHeader;
    std::uint8_t* tail = win32::BitmapInfoTail(header_);
    colorTable_ = reinterpret_cast<win32::RGBQUAD*>(tail);
    // A 16-bit or deeper bitmap gets 0 entries, so the ramp loop does not run and no byte behind
    // the header is overwritten.
    if (h.biClrUsed == 0) h.biClrUsed = ColorEntries(h.biBitCount);
    // A descending grey ramp.
    for (std::uint32_t i = 0; i < h.biClrUsed; ++i) {
        // 256 entries run from 255 down to 0, and 16 entries from 15 down to 0.
        const auto v = std::uint8_t(h.biClrUsed - 1 - i);
        colorTable_[i] = {v, v, v, 0};
    }
    if (h.biSizeImage == 0) h.biSizeImage = rowBytes_ * height_;
    bits_ = probed ? tail + 12 : tail + 4 * h.biClrUsed;
}

void TDraskDIB::UpdateInfo() {
    const win32::BITMAPINFOHEADER& h = header_->bmiHeader;
    // Takes the row order from the sign of biHeight, so the header decides it and pixelBuffer_ and
    // topDown_ follow. Call this again after changing the header, as SetOrientation does.
    pixelBuffer_.Setup(bits_, rowBytes_, width_, std::int32_t(height_), depth_, depth_,
                       depth_ / 8, h.biHeight < 1 ? 1u : 0u, formatCode_);
    topDown_ = h.biHeight < 1;
    rowPadding_ = rowBytes_ - std::uint32_t((std::uint64_t(width_) * depth_) / 8);
    bytesPerPixel_ = depth_ / 8;
}

bool TDraskDIB::LoadFromResource(win32::HMODULE module, std::uint32_t number,
                                 std::int32_t depth, std::int32_t topDown, bool section,
                                 bool fdib) {
    win32::HRSRC found =
        win32::FindResource(module, number, fdib ? "FDIB" : win32::RT_BITMAP);
    if (!found) return false;
    win32::HGLOBALRESOURCE loaded = win32::LoadResource(module, found);
    const auto* data = static_cast<const std::uint8_t*>(win32::LockResource(loaded));
    std::uint64_t size = win32::SizeofResource(module, found);
    // Resource data belongs to the loaded module, so none of the exits here has to free it.
    if (!data) return false;
    if (fdib) {
        // A whole file: its 14-byte file header must start with "BM".
        if (size < kFileHeaderBytes || data[0] != 'B' || data[1] != 'M') return false;
        // Pointer and size move together, so the bounds checks in ParseInfoHeader stay relative to
        // the info header.
        data += kFileHeaderBytes;
        size -= kFileHeaderBytes;
    }
    ResourceBitmap source;
    if (!ParseInfoHeader(data, size, &source)) return false;

    const std::uint32_t targetDepth = depth == -1 ? source.depth : std::uint32_t(depth);
    const bool targetTopDown = topDown == -1 ? source.topDown : topDown != 0;
    if (!Create(source.width, source.height, targetDepth, targetTopDown, section))
        return false;

    // Compares depth_ rather than |targetDepth|, which may be 0 for the screen's depth and is
    // resolved by Create. Equal depths mean equal row sizes, so one copy moves the whole image.
    if (depth_ == source.depth) {
        DraskCopyMemory(bits_, source.pixels, rowBytes_ * height_);
    } else if ((depth_ == 32 && source.depth == 24) ||
               (depth_ == 24 && source.depth == 32)) {
        // Three bytes of every pixel; a 32-bit target keeps 255 in the fourth.
        if (depth_ == 32) DraskFillMemory(bits_, rowBytes_ * height_, 0xFF);
        const std::uint32_t from = source.depth / 8, to = depth_ / 8;
        // Each side steps by its own row size: 5 pixels take 16 bytes a row at 24 bits but 20 at
        // 32 bits.
        for (std::uint32_t row = 0; row < height_; ++row) {
            const std::uint8_t* s = source.pixels + row * source.rowBytes;
            std::uint8_t* d = bits_ + std::size_t(row) * rowBytes_;
            for (std::uint32_t x = 0; x < width_; ++x)
                DraskCopyMemory(d + x * to, s + x * from, 3);
        }
    } else {
        return false;
    }
    // The rows were copied in the source's order while the header already has the target's, so
    // they are reversed only when the two differ.
    return targetTopDown == source.topDown || FlipRows();
}

bool TDraskDIB::CopyFromDC(win32::HDC dc, const win32::RECT& rect, std::uint32_t depth,
                           bool topDown, bool section) {
    const std::int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    // An empty or inverted rectangle is refused before its sides are converted to unsigned, where
    // a negative one would become huge.
    if (w <= 0 || h <= 0) return false;
    if (!Create(std::uint32_t(w), std::uint32_t(h), depth, topDown, section))
        return false;
    if (section) {
        win32::HDC memory = GetDC();
        const bool ok = memory && win32::BitBlt(memory, 0, 0, w, h, dc, rect.left,
                                                rect.top, win32::SRCCOPY);
        // Harmless if GetDC failed, because the nesting count is then 0 and ReleaseDC returns at
        // once.
        ReleaseDC();
        return ok;
    }
    win32::HDC memory = win32::CreateCompatibleDC(dc);
    win32::HBITMAP bitmap = win32::CreateCompatibleBitmap(dc, w, h);
    bool ok = memory && bitmap;
    if (ok) {
        win32::HGDIOBJ previous = win32::SelectObject(memory, bitmap);
        ok = win32::BitBlt(memory, 0, 0, w, h, dc, rect.left, rect.top, win32::SRCCOPY);
        // GetDIBits requires that the bitmap is not selected into a context, so it is deselected
        // before its pixels are read.
        win32::SelectObject(memory, previous);
        // Rows arrive in the order that the sign of biHeight in header_ asks for. Fewer than |h|
        // copied rows count as a failure.
        ok = ok && win32::GetDIBits(memory, bitmap, 0, std::uint32_t(h), bits_, header_,
                                    win32::DIB_RGB_COLORS) == h;
    }
    if (bitmap) win32::DeleteObject(bitmap);
    if (memory) win32::DeleteDC(memory);
    return ok;
}

bool TDraskDIB::FlipRows() {
    // Swaps rows i and height - 1 - i through a spare row of engine memory.
    void* temporary = DraskAllocate(rowBytes_, 0);
    if (!temporary) return false;
    auto* spare = static_cast<std::uint8_t*>(temporary);
    // Stopping at half the height leaves the middle row of an odd image in place: with 5 rows, 0
    // swaps with 4 and 1 with 3.
    for (std::uint32_t i = 0; i < height_ / 2; ++i) {
        std::uint8_t* a = bits_ + std::size_t(i) * rowBytes_;
        std::uint8_t* b = bits_ + std::size_t(height_ - 1 - i) * rowBytes_;
        DraskCopyMemory(spare, a, rowBytes_);
        DraskCopyMemory(a, b, rowBytes_);
        DraskCopyMemory(b, spare, rowBytes_);
    }
    DraskFree(temporary);
    return true;
}

// Contexts go first, since the section cannot be deleted while selected into one. Deleting the
// section also releases its pixels, and the header block goes last. The closing Clear makes a
// second call harmless, such as the destructor's after a failed constructor.
void TDraskDIB::Destroy() {
    while (dcNesting_ > 0) ReleaseDC();
    if (section_) {
        win32::DeleteObject(section_);
        section_ = nullptr;
    }
    if (sectionBytes_) DraskAccountBytes(-std::int32_t(sectionBytes_));
    if (headerBlock_) DraskFree(headerBlock_);
    Clear();
}

std::uint32_t TDraskDIB::Blit(win32::HDC dc, const win32::RECT& d, const win32::RECT& s) {
    if (!IsValid || !dc) return 0;
    const std::int32_t dw = d.right - d.left, dh = d.bottom - d.top;
    const std::int32_t sw = s.right - s.left, sh = s.bottom - s.top;
    if (blitMode_ == kDraskBlitGdi && !section_) {
        const int rows =
            win32::StretchDIBits(dc, d.left, d.top, dw, dh, s.left, s.top, sw, sh, bits_,
                                 header_, win32::DIB_RGB_COLORS, win32::SRCCOPY);
        // StretchDIBits returns a row count, and both 0 and GDI_ERROR are taken as failure.
        return rows != 0 && rows != win32::GDI_ERROR ? 1u : 0u;
    }
    if (blitMode_ == kDraskBlitGdi) {
        // Pixels in a section are drawn from a memory context, held just for this one blit.
        win32::HDC memory = GetDC();
        const bool ok =
            memory && win32::StretchBlt(dc, d.left, d.top, dw, dh, memory, s.left, s.top,
                                        sw, sh, win32::SRCCOPY);
        ReleaseDC();
        return ok ? 1u : 0u;
    }
    // DrawDib: only with a handle and a bottom-up bitmap; the layer has none.
    return 0;
}

std::uint32_t TDraskDIB::BlitAll(win32::HDC dc, const win32::RECT& destination) {
    return Blit(dc, destination, GetBounds());
}

std::uint32_t TDraskDIB::BlitAnchored(win32::HDC dc, win32::POINT point,
                                      std::uint32_t anchor) {
    const auto w = std::int32_t(width_), h = std::int32_t(height_);
    win32::POINT origin{0, 0};
    if (anchor <= kDraskAnchorBottomRight) {
        // Anchors are numbered row by row in threes. Anchor 4 is column 1, row 1, so a 10 x 6
        // bitmap at point (50, 40) starts at (45, 37). A number beyond the last anchor ignores the
        // point and draws at (0, 0).
        const std::uint32_t column = anchor % 3, row = anchor / 3;
        origin.x = point.x - (column == 0 ? 0 : column == 1 ? w >> 1 : w);
        origin.y = point.y - (row == 0 ? 0 : row == 1 ? h >> 1 : h);
    }
    return Blit(dc, {origin.x, origin.y, origin.x + w, origin.y + h}, GetBounds());
}

std::uint32_t TDraskDIB::DrawInto(TDraskDIB& other) {
    return DrawInto(other, {0, 0}, kDraskAnchorTopLeft);
}

std::uint32_t TDraskDIB::DrawInto(TDraskDIB& other, win32::POINT point,
                                  std::uint32_t anchor) {
    // |other| needs a section to provide a context; without one the result is 0 and nothing is
    // drawn.
    win32::HDC dc = other.GetDC();
    if (!dc) return 0;
    const std::uint32_t result = BlitAnchored(dc, point, anchor);
    other.ReleaseDC();
    return result;
}

bool TDraskDIB::SetBlitMode(std::uint32_t mode) {
    if (mode == kDraskBlitDrawDib) {
        const TDraskGlobalState* state = DraskGetGlobalState();
        // DrawDib mode is refused without an engine handle or for a top-down bitmap, and the old
        // mode then stays.
        if (!state || !state->drawDib || topDown_) return false;
    }
    blitMode_ = mode;
    return true;
}

win32::HDC TDraskDIB::GetDC() {
    if (!section_) return nullptr;
    // Only the outermost call creates the context and selects the section; nested calls get the
    // same one. Each successful call needs its own ReleaseDC.
    if (dcNesting_ == 0) {
        memoryDC_ = win32::CreateCompatibleDC(nullptr);
        if (!memoryDC_) return nullptr;
        previousBitmap_ = win32::SelectObject(memoryDC_, section_);
    }
    ++dcNesting_;
    return memoryDC_;
}

void TDraskDIB::ReleaseDC() {
    if (dcNesting_ == 0) return;
    if (--dcNesting_ > 0) return;
    // Reached only when the last user lets go. The previous bitmap is put back first, so the
    // section is free to be deleted later.
    win32::SelectObject(memoryDC_, previousBitmap_);
    win32::DeleteDC(memoryDC_);
    memoryDC_ = nullptr;
    previousBitmap_ = nullptr;
}

win32::RECT TDraskDIB::GetBounds() const {
    return {0, 0, std::int32_t(width_), std::int32_t(height_)};
}

bool TDraskDIB::GetPixel(std::uint32_t x, std::uint32_t y, std::uint8_t* bytes) const {
    // Depths 1 and 4 have 0 whole bytes per pixel and are refused, as are coordinates outside the
    // image.
    if (!IsValid || x >= width_ || y >= height_ || bytesPerPixel_ == 0) return false;
    const std::uint8_t* p = pixelBuffer_.Row(y) + std::size_t(x) * bytesPerPixel_;
    // Bytes are returned as stored, without a colour lookup: an 8-bit pixel gives its index, 0, 0
    // and 255, and a 24-bit pixel its three bytes and 255.
    for (std::uint32_t i = 0; i < 3; ++i) bytes[i] = i < bytesPerPixel_ ? p[i] : 0;
    bytes[3] = bytesPerPixel_ >= 4 ? p[3] : 255;
    return true;
}

bool TDraskDIB::SetPixel(std::uint32_t x, std::uint32_t y, const std::uint8_t* bytes) {
    if (!IsValid || x >= width_ || y >= height_ || bytesPerPixel_ == 0) return false;
    std::uint8_t* p = pixelBuffer_.Row(y) + std::size_t(x) * bytesPerPixel_;
    // Writes only as many bytes as a pixel has, so a 24-bit pixel ignores bytes[3] and its
    // neighbour stays untouched.
    for (std::uint32_t i = 0; i < std::min(bytesPerPixel_, 4u); ++i) p[i] = bytes[i];
    return true;
}

bool TDraskDIB::GetPixelClamped(std::int32_t x, std::int32_t y,
                                std::uint8_t* bytes) const {
    // A valid bitmap is at least 1 x 1. An empty one would give std::clamp an upper bound of -1,
    // below its lower bound, which is undefined.
    if (!IsValid) return false;
    return GetPixel(std::uint32_t(std::clamp(x, 0, std::int32_t(width_) - 1)),
                    std::uint32_t(std::clamp(y, 0, std::int32_t(height_) - 1)), bytes);
}

bool TDraskDIB::SetPixelClamped(std::int32_t x, std::int32_t y,
                                const std::uint8_t* bytes) {
    if (!IsValid) return false;
    return SetPixel(std::uint32_t(std::clamp(x, 0, std::int32_t(width_) - 1)),
                    std::uint32_t(std::clamp(y, 0, std::int32_t(height_) - 1)), bytes);
}

bool TDraskDIB::SetOrientation(bool topDown) {
    // Also false when the bitmap already has the wanted order, so false does not always mean that
    // something failed.
    if (!IsValid || section_ || topDown == topDown_) return false;
    if (!FlipRows()) return false;
    // Rows and sign change together, so the picture stays the same and only its storage order
    // turns. If FlipRows finds no memory, neither has changed.
    header_->bmiHeader.biHeight = -header_->bmiHeader.biHeight;
    UpdateInfo();
    return true;
}

// Being noexcept, a null return makes the new expression yield null without running a constructor,
// so callers have to test the pointer.
void* TDraskDIB::operator new(std::size_t bytes) noexcept {
    return DraskAllocate(static_cast<std::uint32_t>(bytes), 1);
}

void TDraskDIB::operator delete(void* block) {
    // Pairs with operator new above: the block came from engine memory and has to go back there.
    DraskFree(block);
}
