// TDraskDIB: the engine's offscreen device-independent bitmap. A bitmap
// header, its colour table (or, for a probed 16-bit layout, its three
// channel masks) and the pixels, drawn into through a TPixelBufferInfo and
// presented in a window by a blit.
//
//   header block (engine memory)
//   +------------------+---------------------------+-----------------------+
//   | 40-byte header   | colour table or 3 masks   | pixels (no section)   |
//   +------------------+---------------------------+-----------------------+
//
// With a section the pixels live in the section instead. A bitmap can be
// made new, loaded from a resource ("FDIB" holding a whole .bmp file, or a
// bitmap resource starting at the info header), copied from a window or a
// device context, or copied from another bitmap. Construction reports
// failure only through IsValid = 0; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32gdi.h"
#include "platform/win32/win32resource.h"
#include "render/pixelbufferinfo.h"

inline constexpr std::uint32_t kDraskBlitGdi = 0;
inline constexpr std::uint32_t kDraskBlitDrawDib = 1;

// Anchors of BlitAnchored: where the point sits on the bitmap.
enum eDraskAnchor : std::uint32_t {
    kDraskAnchorTopLeft,
    kDraskAnchorTopCentre,
    kDraskAnchorTopRight,
    kDraskAnchorMiddleLeft,
    kDraskAnchorCentre,
    kDraskAnchorMiddleRight,
    kDraskAnchorBottomLeft,
    kDraskAnchorBottomCentre,
    kDraskAnchorBottomRight,
};

class TDraskDIB {
  public:
    // A new zeroed bitmap; |depth| 0 means the screen's depth (a 16-bit
    // screen is probed for its layout).
    TDraskDIB(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
              bool topDown, bool section);
    // From resource |number| of |module|: of type "FDIB" with |fdib|, else a
    // bitmap resource. |depth| -1 keeps the resource's depth, |topDown| -1
    // its orientation. Short, inconsistent or compressed resources fail.
    TDraskDIB(win32::HMODULE module, std::uint32_t number, std::int32_t depth,
              std::int32_t topDown, bool section, bool fdib);
    // A copy of |rect| of a window's client area (or whole window).
    TDraskDIB(win32::HWND window, const win32::RECT& rect, std::uint32_t depth,
              bool topDown, bool section, bool wholeWindow);
    // A copy of |rect| of a device context.
    TDraskDIB(win32::HDC dc, const win32::RECT& rect, std::uint32_t depth, bool topDown,
              bool section);
    // Same size, depth and orientation; |other| then blits itself 1:1 into
    // the copy's device context, so a copy of a bitmap without a section
    // stays invalid.
    TDraskDIB(const TDraskDIB& other);
    TDraskDIB& operator=(const TDraskDIB&) = delete;
    virtual ~TDraskDIB();

    // Made with new, a bitmap object lives in engine memory; the expression
    // gives null when that is exhausted.
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block);

    std::uint32_t IsValid = 0;

    // Presents |source| of the bitmap into |destination| of |dc|; nonzero
    // on success.
    std::uint32_t Blit(win32::HDC dc, const win32::RECT& destination,
                       const win32::RECT& source);
    std::uint32_t BlitAll(win32::HDC dc, const win32::RECT& destination);
    // The whole bitmap placed so that |point| is at |anchor| of it (other
    // anchors put the top-left at 0, 0).
    std::uint32_t BlitAnchored(win32::HDC dc, win32::POINT point, std::uint32_t anchor);
    // Blits into |other|'s device context (|other| needs a section).
    std::uint32_t DrawInto(TDraskDIB& other);
    std::uint32_t DrawInto(TDraskDIB& other, win32::POINT point, std::uint32_t anchor);

    // Mode 1 (DrawDib) only while the layer holds a DrawDib handle and the
    // bitmap is bottom-up; other values are stored as given.
    bool SetBlitMode(std::uint32_t mode);
    std::uint32_t blitMode() const { return blitMode_; }

    // Nested access to a memory device context with the section selected;
    // null without a section.
    win32::HDC GetDC();
    void ReleaseDC();

    win32::RECT GetBounds() const;

    // The pixel at (|x|, |y|) from the top row: the first three bytes in
    // memory order (as far as the pixel has them, else 0) and the fourth
    // byte, or 255 when pixels have fewer than four bytes. False outside
    // the bitmap and for pixels of less than a byte.
    bool GetPixel(std::uint32_t x, std::uint32_t y, std::uint8_t* bytes) const;
    bool SetPixel(std::uint32_t x, std::uint32_t y, const std::uint8_t* bytes);
    // The same with |x| and |y| clamped into the bitmap.
    bool GetPixelClamped(std::int32_t x, std::int32_t y, std::uint8_t* bytes) const;
    bool SetPixelClamped(std::int32_t x, std::int32_t y, const std::uint8_t* bytes);

    // Flips the rows in place to |topDown| (a valid bitmap without a section
    // whose orientation differs); gives whether it flipped.
    bool SetOrientation(bool topDown);

    const TPixelBufferInfo& pixelBuffer() const { return pixelBuffer_; }
    std::uint32_t formatCode() const { return formatCode_; }
    const win32::BITMAPINFO* header() const { return header_; }
    const win32::RGBQUAD* colorTable() const { return colorTable_; }
    std::uint8_t* bits() const { return bits_; }
    win32::HBITMAP section() const { return section_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t depth() const { return depth_; }
    std::uint32_t rowBytes() const { return rowBytes_; }
    std::uint32_t rowPadding() const { return rowPadding_; }
    std::uint32_t bytesPerPixel() const { return bytesPerPixel_; }
    bool topDown() const { return topDown_; }

  private:
    void Clear();
    bool Create(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                bool topDown, bool section);
    void SetHeaderPointers(bool probed);
    void UpdateInfo();
    bool LoadFromResource(win32::HMODULE module, std::uint32_t number, std::int32_t depth,
                          std::int32_t topDown, bool section, bool fdib);
    bool CopyFromDC(win32::HDC dc, const win32::RECT& rect, std::uint32_t depth,
                    bool topDown, bool section);
    bool FlipRows();
    void Destroy();

    std::uint32_t blitMode_ = kDraskBlitGdi;
    TPixelBufferInfo pixelBuffer_;
    std::uint32_t formatCode_ = 0;
    std::uint32_t dcNesting_ = 0;
    win32::HDC memoryDC_ = nullptr;
    win32::HGDIOBJ previousBitmap_ = nullptr;
    void* headerBlock_ = nullptr;
    win32::BITMAPINFO* header_ = nullptr;
    win32::RGBQUAD* colorTable_ = nullptr;
    std::uint8_t* bits_ = nullptr;
    win32::HBITMAP section_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint8_t* bitsCopy_ = nullptr;
    std::uint32_t depth_ = 0;
    std::uint32_t rowBytes_ = 0;
    std::uint32_t rowPadding_ = 0;
    std::uint32_t bytesPerPixel_ = 0;
    bool topDown_ = false;
    std::uint32_t sectionBytes_ = 0;  // image bytes accounted for the section
};
