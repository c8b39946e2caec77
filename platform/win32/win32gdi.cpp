// Software device contexts, bitmaps and blits over pixel buffers.
#include "platform/win32/win32gdi.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace win32 {

namespace {

// Imitates Windows GDI drawing in plain memory. A device context leads to a bitmap through
// Surface(), and pixels pass between bitmaps as 0xRRGGBB through ReadRgb and WriteRgb, so blits
// need not know either side's depth. BitBlt, StretchBlt and StretchDIBits all end in one clipped
// nearest-pixel copy. The display settings are shared: they decide the screen's size and depth and
// the format of compatible bitmaps. Each bitmap counts the contexts it is selected into, and it
// can't be deleted until that count is back to zero.
TDisplaySettings gDisplay;
// Null until the screen is first drawn to or read, and again after each SetDisplay.
std::unique_ptr<TBitmap> gScreen;

// Rounds a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, which take 3 words or 12
// bytes. The product is formed in 64 bits so that a large width can't wrap.
std::uint32_t RowBytesFor(std::uint32_t width, std::uint32_t bits) {
    return static_cast<std::uint32_t>((std::uint64_t(width) * bits + 31) / 32 * 4);
}

// Packs the channels with red on top and blue at bit 0. For 5, 6 and 5 bits this gives 0xF800,
// 0x07E0 and 0x001F.
void DisplayMasks(std::uint32_t* masks) {
    const std::uint32_t r = gDisplay.redBits, g = gDisplay.greenBits,
                        b = gDisplay.blueBits;
    masks[0] = ((1u << r) - 1u) << (g + b);
    masks[1] = ((1u << g) - 1u) << b;
    masks[2] = (1u << b) - 1u;
}

TBitmap* Screen() {
    if (!gScreen) {
        std::uint32_t masks[3];
        DisplayMasks(masks);
        gScreen = std::make_unique<TBitmap>(gDisplay.width, gDisplay.height,
                                            gDisplay.bitsPerPixel, true, masks);
    }
    return gScreen.get();
}

// A channel of |bits| bits widened to eight.
std::uint32_t Widen(std::uint32_t value, std::uint32_t bits) {
    // Also keeps the last line from dividing by zero.
    if (bits == 0) return 0;
    if (bits >= 8) return value >> (bits - 8);
    // Scales so that the largest value becomes exactly 255, rounding to nearest. With 5 bits, 16
    // gives (4080 + 15) / 31 = 132 and 31 gives 255.
    return (value * 255u + ((1u << bits) - 1u) / 2) / ((1u << bits) - 1u);
}

}  // namespace

// Drops the old screen's pixels; the next use builds a screen with the new settings. Screen
// contexts that are already open follow along, since they look the screen up on each use and hold
// no pointer to it.
void SetDisplay(const TDisplaySettings& settings) {
    gDisplay = settings;
    gScreen.reset();
}

const TDisplaySettings& Display() {
    return gDisplay;
}

TBitmap::TBitmap(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel,
                 bool topDown, const std::uint32_t* masks)
    : width_(width), height_(height), bitsPerPixel_(bitsPerPixel), topDown_(topDown) {
    if (masks) std::copy(masks, masks + 3, masks_);
    Layout();
    if (bitsPerPixel_ <= 8) {
        const std::uint32_t n = 1u << bitsPerPixel_;
        palette_.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Gives bitmaps with a colour table an even grey ramp from black to white: with 4
            // bits, entry 5 is 5 * 255 / 15 = 85.
            const auto v = static_cast<std::uint8_t>(i * 255u / (n - 1u));
            palette_[i] = {v, v, v, 0};
        }
    }
    // Needs the row size from Layout, so it has to come after it. The pixels start as zero.
    storage_.assign(std::size_t(rowBytes_) * height_, 0);
    bits_ = storage_.data();
}

// Describes pixels that belong to the caller, without copying them; they must stay valid as long
// as this bitmap is used. The masks or the colour table are read from the memory behind the
// header.
TBitmap::TBitmap(const BITMAPINFO* info, std::uint8_t* bits) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    width_ = static_cast<std::uint32_t>(std::max(h.biWidth, 0));
    const std::uint32_t rawHeight = static_cast<std::uint32_t>(h.biHeight);
    // A negative height marks rows stored from the top down. Negating it as unsigned stays defined
    // even for the lowest 32-bit value, where a signed negation would overflow.
    height_ = h.biHeight < 0 ? 0u - rawHeight : rawHeight;
    topDown_ = h.biHeight < 0;
    bitsPerPixel_ = h.biBitCount;
    const std::uint8_t* tail = BitmapInfoTail(info);
    if (h.biCompression == BI_BITFIELDS) {
        std::memcpy(masks_, tail, sizeof masks_);
    } else if (bitsPerPixel_ == 32 || bitsPerPixel_ == 24) {
        masks_[0] = 0xFF0000, masks_[1] = 0xFF00, masks_[2] = 0xFF;
    }
    if (bitsPerPixel_ <= 8) {
        // A count of 0 stands for the full table of the depth. The cap of 256 bounds both the
        // table and the copy below.
        const std::uint32_t n =
            std::min(h.biClrUsed ? h.biClrUsed : 1u << bitsPerPixel_, 256u);
        palette_.resize(n);
        std::memcpy(palette_.data(), tail, n * sizeof(RGBQUAD));
    }
    Layout();
    bits_ = bits;
}

// Reads the header through the other constructor with no pixels, then allocates its own, zeroed,
// once the row size is known.
TBitmap::TBitmap(const BITMAPINFO* info) : TBitmap(info, nullptr) {
    storage_.assign(std::size_t(rowBytes_) * height_, 0);
    bits_ = storage_.data();
}

void TBitmap::Layout() {
    rowBytes_ = RowBytesFor(width_, bitsPerPixel_);
}

// Callers count y from the top in either layout. In a bottom-up bitmap of height 100, row 0 is the
// last one in memory, number 99.
std::uint8_t* TBitmap::Row(std::uint32_t y) const {
    const std::uint32_t memoryRow = topDown_ ? y : height_ - 1 - y;
    return bits_ + std::size_t(memoryRow) * rowBytes_;
}

std::uint32_t TBitmap::ReadRgb(std::uint32_t x, std::uint32_t y) const {
    // Reading outside the bitmap gives black and touches no memory.
    if (x >= width_ || y >= height_) return 0;
    const std::uint8_t* row = Row(y);
    switch (bitsPerPixel_) {
        case 32:
        case 24: {
            // The bytes lie in memory as blue, green, red, and a fourth byte at 32 bits is
            // ignored.
            const std::uint8_t* p = row + std::size_t(x) * (bitsPerPixel_ / 8);
            return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
        }
        case 16: {
            const std::uint32_t v = row[2 * x] | (std::uint32_t(row[2 * x + 1]) << 8);
            std::uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t m = masks_[c];
                const std::uint32_t bits = std::popcount(m);
                // Isolates the channel and moves it down to bit 0. A channel without a mask reads
                // as 0, which also avoids shifting by the full 32 bits.
                const std::uint32_t channel = m ? (v & m) >> std::countr_zero(m) : 0;
                rgb |= Widen(channel, bits) << (16 - 8 * c);
            }
            return rgb;
        }
        default: {
            if (bitsPerPixel_ == 0 || bitsPerPixel_ > 8) return 0;
            const std::uint32_t bitIndex = x * bitsPerPixel_;
            // The leftmost pixel sits in the highest bits of its byte. With 4 bits, x 0 has shift
            // 4 and x 1 has shift 0; with 1 bit, x 0 has shift 7.
            const std::uint32_t shift = 8 - bitsPerPixel_ - bitIndex % 8;
            const std::uint32_t index =
                (row[bitIndex / 8] >> shift) & ((1u << bitsPerPixel_) - 1u);
            // A table may be shorter than the depth allows, so an index beyond its end reads as
            // black.
            if (index >= palette_.size()) return 0;
            const RGBQUAD& q = palette_[index];
            return (std::uint32_t(q.rgbRed) << 16) | (std::uint32_t(q.rgbGreen) << 8) |
                   q.rgbBlue;
        }
    }
}

// Stores the closest value the format can hold, so reading it back may give another colour.
// Positions outside the bitmap are ignored.
void TBitmap::WriteRgb(std::uint32_t x, std::uint32_t y, std::uint32_t rgb) {
    if (x >= width_ || y >= height_) return;
    std::uint8_t* row = Row(y);
    const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    switch (bitsPerPixel_) {
        case 32:
        case 24: {
            std::uint8_t* p = row + std::size_t(x) * (bitsPerPixel_ / 8);
            p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(r);
            if (bitsPerPixel_ == 32) p[3] = 0;
            return;
        }
        case 16: {
            const std::uint32_t channels[3] = {r, g, b};
            std::uint32_t v = 0;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t m = masks_[c];
                if (!m) continue;
                const std::uint32_t bits = std::popcount(m);
                // Narrowing drops the low bits while reading scales back up: 200 in 5 bits is
                // stored as 25 and reads back as 206.
                const std::uint32_t value =
                    bits >= 8 ? channels[c] << (bits - 8) : channels[c] >> (8 - bits);
                v |= (value << std::countr_zero(m)) & m;
            }
            row[2 * x] = std::uint8_t(v);
            row[2 * x + 1] = std::uint8_t(v >> 8);
            return;
        }
        default: {
            if (bitsPerPixel_ == 0 || bitsPerPixel_ > 8 || palette_.empty()) return;
            // The nearest colour of the table.
            std::uint32_t best = 0, bestDistance = ~0u;
            for (std::uint32_t i = 0; i < palette_.size(); ++i) {
                const RGBQUAD& q = palette_[i];
                const int dr = int(q.rgbRed) - int(r), dg = int(q.rgbGreen) - int(g),
                          db = int(q.rgbBlue) - int(b);
                const auto d = std::uint32_t(dr * dr + dg * dg + db * db);
                // The strict comparison lets the earliest of several equally near entries win, so
                // duplicates in a table resolve to the lowest index.
                if (d < bestDistance) best = i, bestDistance = d;
            }
            const std::uint32_t bitIndex = x * bitsPerPixel_;
            const std::uint32_t shift = 8 - bitsPerPixel_ - bitIndex % 8;
            const std::uint32_t mask = ((1u << bitsPerPixel_) - 1u) << shift;
            std::uint8_t& byte = row[bitIndex / 8];
            // Replaces only this pixel's bits; its neighbours share the byte and must keep theirs.
            byte = std::uint8_t((byte & ~mask) | ((best << shift) & mask));
            return;
        }
    }
}

// The client pixels are 32 bits deep whatever the display's depth is.
TWindow::TWindow(RECT windowRect_, POINT clientOrigin_, std::uint32_t clientWidth,
                 std::uint32_t clientHeight)
    : windowRect(windowRect_),
      clientOrigin(clientOrigin_),
      client(clientWidth, clientHeight, 32, true) {}

// What a device context handle points to. Its kind decides where drawing goes and which call may
// free it: DeleteDC for memory contexts, ReleaseDC for the others.
class TDeviceContext {
  public:
    enum class Kind { kMemory, kWindow, kScreen };

    explicit TDeviceContext(Kind kind, TWindow* window = nullptr)
        : kind_(kind), window_(window) {
        if (kind_ == Kind::kMemory) {
            // A memory context starts with a 1 by 1 bitmap of its own, so something is selected
            // from the start and SelectObject has a previous bitmap to return.
            stock_ = std::make_unique<TBitmap>(1, 1, 1, true);
            stock_->stock_ = true;
            selected_ = stock_.get();
            selected_->selections_++;
        }
    }
    ~TDeviceContext() {
        // Gives up the selection so that the bitmap can be deleted afterwards. The stock bitmap is
        // still alive here, as members are destroyed after this body.
        if (selected_) selected_->selections_--;
    }

    TBitmap* Surface() const {
        switch (kind_) {
            case Kind::kMemory:
                return selected_;
            case Kind::kWindow:
                return &window_->client;
            case Kind::kScreen:
                return Screen();
        }
        return nullptr;
    }

    Kind kind_;
    TWindow* window_;
    std::unique_ptr<TBitmap> stock_;
    TBitmap* selected_ = nullptr;
};

// No window means the whole screen, which fails when the display is marked unavailable. The caller
// gets a new context and gives it back through ReleaseDC.
HDC GetDC(HWND window) {
    if (!window) {
        if (!gDisplay.available) return nullptr;
        return new TDeviceContext(TDeviceContext::Kind::kScreen);
    }
    return new TDeviceContext(TDeviceContext::Kind::kWindow, window);
}

// The whole-window context draws into the same client pixels: the headless
// layer has no frame to draw.
HDC GetWindowDC(HWND window) {
    return GetDC(window);
}

int ReleaseDC(HWND, HDC dc) {
    if (!dc || dc->kind_ == TDeviceContext::Kind::kMemory) return 0;
    delete dc;
    return 1;
}

HDC CreateCompatibleDC(HDC) {
    return new TDeviceContext(TDeviceContext::Kind::kMemory);
}

bool DeleteDC(HDC dc) {
    if (!dc || dc->kind_ != TDeviceContext::Kind::kMemory) return false;
    delete dc;
    return true;
}

// Takes the depth and masks from the display and ignores the context, so the result is the same
// whatever that context has selected.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    std::uint32_t masks[3];
    DisplayMasks(masks);
    return new TBitmap(std::uint32_t(width), std::uint32_t(height), gDisplay.bitsPerPixel,
                       true, masks);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, std::uint32_t, void** bits) {
    if (!info) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const std::uint32_t depth = h.biBitCount;
    // Negative heights are allowed and mean top-down rows. Channel masks are accepted from 16 bits
    // up, since below that the memory behind the header is read as a colour table.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 ||
        !(depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 ||
          depth == 32) ||
        !(h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && depth >= 16)))
        return nullptr;
    const std::uint32_t height =
        h.biHeight < 0 ? 0u - std::uint32_t(h.biHeight) : std::uint32_t(h.biHeight);
    // Counted in 64 bits, so the 2 GiB limit is tested against the true size and not a wrapped
    // one.
    const std::uint64_t bytes =
        std::uint64_t(RowBytesFor(std::uint32_t(h.biWidth), depth)) * height;
    if (bytes > (std::uint64_t(1) << 31)) return nullptr;
    auto* section = new TBitmap(info);
    // The pointer leads into the bitmap's own storage and is valid until the bitmap is deleted.
    if (bits) *bits = section->bits();
    return section;
}

// Returns the bitmap that was selected before. Callers put it back when done, because the new one
// can't be deleted while it is selected here. Selecting the same bitmap again leaves its count
// unchanged.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ bitmap) {
    if (!dc || !bitmap || dc->kind_ != TDeviceContext::Kind::kMemory) return nullptr;
    TBitmap* previous = dc->selected_;
    previous->selections_--;
    dc->selected_ = bitmap;
    bitmap->selections_++;
    return previous;
}

bool DeleteObject(HGDIOBJ object) {
    if (!object || object->selections_ > 0) return false;
    // A stock bitmap belongs to its context, so the call reports success but leaves it alone.
    if (!object->stock_) delete object;
    return true;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!dc) return 0;
    if (index == PLANES) return 1;
    if (index != BITSPIXEL) return 0;
    // A memory context answers with the display's depth even if its selected bitmap has another; a
    // window's context answers 32.
    return int(dc->kind_ == TDeviceContext::Kind::kMemory
                   ? gDisplay.bitsPerPixel
                   : dc->Surface()->bitsPerPixel());
}

int GetClipBox(HDC dc, RECT* rect) {
    TBitmap* surface = dc ? dc->Surface() : nullptr;
    if (!surface || !rect) return 0;
    *rect = {0, 0, std::int32_t(surface->width()), std::int32_t(surface->height())};
    return 2;  // a simple rectangle
}

namespace {

// A COLORREF holds red in its lowest byte, while bitmaps here work with red in the highest of
// three. Pure red is 0x0000FF on one side and 0xFF0000 on the other.
std::uint32_t FromColorRef(COLORREF c) {
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

COLORREF ToColorRef(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

bool Inside(const TBitmap* b, int x, int y) {
    // The sign tests come first, as a negative value cast to unsigned would turn into a huge one.
    return b && x >= 0 && y >= 0 && std::uint32_t(x) < b->width() &&
           std::uint32_t(y) < b->height();
}

// Nearest-pixel copy of the source rectangle onto the destination one,
// clipped to both bitmaps.
bool Stretch(TBitmap* destination, int x, int y, int width, int height,
             const TBitmap* source, int sx, int sy, int sourceWidth, int sourceHeight) {
    if (!destination || !source) return false;
    // Negative sizes, which would mean mirroring, are refused. An empty rectangle counts as
    // success with nothing drawn, and the zero test also protects the divisions below.
    if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0) return false;
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0) return true;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 =
        int(std::min<std::int64_t>(std::int64_t(x) + width, destination->width()));
    const int y1 =
        int(std::min<std::int64_t>(std::int64_t(y) + height, destination->height()));
    for (int dy = y0; dy < y1; ++dy) {
        // Measured from the unclipped y, so cutting off the top does not shift the picture.
        // Stretching 2 rows to 4 reads rows 0, 0, 1, 1; shrinking 4 to 2 reads rows 0 and 2.
        const std::int64_t py = sy + (std::int64_t(dy - y) * sourceHeight) / height;
        // Where the source has no pixel, the destination keeps what it had.
        if (py < 0 || py >= std::int64_t(source->height())) continue;
        for (int dx = x0; dx < x1; ++dx) {
            const std::int64_t px = sx + (std::int64_t(dx - x) * sourceWidth) / width;
            if (px < 0 || px >= std::int64_t(source->width())) continue;
            destination->WriteRgb(std::uint32_t(dx), std::uint32_t(dy),
                                  source->ReadRgb(std::uint32_t(px), std::uint32_t(py)));
        }
    }
    return true;
}

}  // namespace

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    TBitmap* surface = dc ? dc->Surface() : nullptr;
    if (!Inside(surface, x, y)) return CLR_INVALID;
    surface->WriteRgb(std::uint32_t(x), std::uint32_t(y), FromColorRef(colour));
    // Answers the colour as stored, which may differ from the one asked for at low depths.
    return ToColorRef(surface->ReadRgb(std::uint32_t(x), std::uint32_t(y)));
}

COLORREF GetPixel(HDC dc, int x, int y) {
    TBitmap* surface = dc ? dc->Surface() : nullptr;
    if (!Inside(surface, x, y)) return CLR_INVALID;
    return ToColorRef(surface->ReadRgb(std::uint32_t(x), std::uint32_t(y)));
}

bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sx,
            int sy, std::uint32_t rop) {
    return StretchBlt(destination, x, y, width, height, source, sx, sy, width, height,
                      rop);
}

bool StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sx,
                int sy, int sourceWidth, int sourceHeight, std::uint32_t rop) {
    if (!destination || !source || rop != SRCCOPY) return false;
    return Stretch(destination->Surface(), x, y, width, height, source->Surface(), sx, sy,
                   sourceWidth, sourceHeight);
}

int StretchDIBits(HDC destination, int x, int y, int width, int height, int sx, int sy,
                  int sourceWidth, int sourceHeight, const void* bits,
                  const BITMAPINFO* info, std::uint32_t, std::uint32_t rop) {
    if (!destination || !bits || !info || rop != SRCCOPY) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return 0;
    if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return 0;
    // Wraps the caller's pixels without copying. The const is cast away because the class holds a
    // writable pointer, but this view is only read.
    const TBitmap view(info, static_cast<std::uint8_t*>(const_cast<void*>(bits)));
    // The source's y counts from the bottom of the image, whereas Stretch counts from the top.
    // With height 100, sy 10 and 20 rows, the copy starts at row 70.
    const int top = int(view.height()) - sy - sourceHeight;
    if (!Stretch(destination->Surface(), x, y, width, height, &view, sx, top, sourceWidth,
                 sourceHeight))
        return 0;
    return height;
}

int GetDIBits(HDC dc, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines,
              void* bits, const BITMAPINFO* info, std::uint32_t) {
    if (!dc || !bitmap || !bits || !info) return 0;
    // The caller's header decides the format written. At 8 bits or less its colour table is read
    // too, and each pixel gets the nearest entry.
    TBitmap view(info, static_cast<std::uint8_t*>(bits));
    const std::uint32_t height = std::min(view.height(), bitmap->height());
    const std::uint32_t width = std::min(view.width(), bitmap->width());
    std::uint32_t copied = 0;
    for (std::uint32_t line = start; line < start + lines && line < height; ++line) {
        const std::uint32_t y = height - 1 - line;  // lines count from the bottom
        for (std::uint32_t x = 0; x < width; ++x)
            view.WriteRgb(x, y, bitmap->ReadRgb(x, y));
        ++copied;
    }
    // The number of lines actually written, which is 0 when start lies at or beyond the shared
    // height.
    return int(copied);
}

bool GetClientRect(HWND window, RECT* rect) {
    if (!window || !rect) return false;
    *rect = {0, 0, std::int32_t(window->client.width()),
             std::int32_t(window->client.height())};
    return true;
}

bool GetWindowRect(HWND window, RECT* rect) {
    if (!window || !rect) return false;
    *rect = window->windowRect;
    return true;
}

// Adds the client area's origin on the screen: with an origin of (40, 30), the client point (5, 5)
// becomes (45, 35). ScreenToClient undoes exactly this.
bool ClientToScreen(HWND window, POINT* point) {
    if (!window || !point) return false;
    point->x += window->clientOrigin.x;
    point->y += window->clientOrigin.y;
    return true;
}

bool ScreenToClient(HWND window, POINT* point) {
    if (!window || !point) return false;
    point->x -= window->clientOrigin.x;
    point->y -= window->clientOrigin.y;
    return true;
}

}  // namespace win32
