// Device contexts, bitmaps, windows and blits of the Windows layer, as
// software over pixel buffers. Headless: the "display" is a configurable
// record (depth, 16-bit layout, size, whether a screen context can be had)
// and windows are rectangles with a client surface tests can read back.
//
// Bitmaps of 1, 4 and 8 bits use a colour table; 16-bit bitmaps use three
// channel masks; 24- and 32-bit ones store blue, green, red (and a fourth
// byte) per pixel. Blits convert through 8-bit red, green and blue.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/win32types.h"

namespace win32 {

// What the headless display reports.
struct TDisplaySettings {
    std::uint32_t bitsPerPixel = 32;
    // The 16-bit layout (red, green, blue bit counts) when bitsPerPixel is 16.
    std::uint32_t redBits = 5;
    std::uint32_t greenBits = 6;
    std::uint32_t blueBits = 5;
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    // False: no screen device context can be had (GetDC(nullptr) fails).
    bool available = true;
};

// Replaces the display (and clears the screen's pixels).
void SetDisplay(const TDisplaySettings& settings);
const TDisplaySettings& Display();

class TBitmap;
class TWindow;
class TDeviceContext;

using HBITMAP = TBitmap*;
using HGDIOBJ = TBitmap*;
using HWND = TWindow*;
using HDC = TDeviceContext*;

// A bitmap: pixels it owns or pixels of a DIB section's caller.
class TBitmap {
  public:
    // Owned, zeroed pixels; 16-bit bitmaps take |masks| (red, green, blue),
    // palettised ones a grey ramp.
    TBitmap(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel,
            bool topDown, const std::uint32_t* masks = nullptr);
    // A view over |bits| laid out as |info| says (not owned).
    TBitmap(const BITMAPINFO* info, std::uint8_t* bits);
    // Owned, zeroed pixels laid out as |info| says (a DIB section).
    explicit TBitmap(const BITMAPINFO* info);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t bitsPerPixel() const { return bitsPerPixel_; }
    std::uint32_t rowBytes() const { return rowBytes_; }
    bool topDown() const { return topDown_; }
    std::uint8_t* bits() const { return bits_; }
    // The address of row |y| counted from the top.
    std::uint8_t* Row(std::uint32_t y) const;

    // Pixel (x, y) from the top as 0x00RRGGBB; 0 outside the bitmap.
    std::uint32_t ReadRgb(std::uint32_t x, std::uint32_t y) const;
    // Stores 0x00RRGGBB at (x, y) as the format holds it; ignored outside.
    void WriteRgb(std::uint32_t x, std::uint32_t y, std::uint32_t rgb);

  private:
    friend class TDeviceContext;
    friend HGDIOBJ SelectObject(HDC, HGDIOBJ);
    friend bool DeleteObject(TBitmap*);
    void Layout();

    bool stock_ = false;            // a context's own initial bitmap
    std::uint32_t selections_ = 0;  // contexts it is selected into

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t bitsPerPixel_ = 0;
    std::uint32_t rowBytes_ = 0;
    bool topDown_ = true;
    std::uint32_t masks_[3] = {0x7C00, 0x3E0, 0x1F};
    std::vector<RGBQUAD> palette_;
    std::vector<std::uint8_t> storage_;
    std::uint8_t* bits_ = nullptr;
};

// A window: its rectangle on the screen (as stored, in any corner order),
// its client area's origin on the screen and its client pixels (32-bit).
class TWindow {
  public:
    TWindow(RECT windowRect, POINT clientOrigin, std::uint32_t clientWidth,
            std::uint32_t clientHeight);
    RECT windowRect;
    POINT clientOrigin;
    TBitmap client;
};

// Device contexts of windows (client or whole window) and of the screen
// (|window| null); ReleaseDC gives them back.
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// A memory context compatible with |dc| (or the screen); it starts with a
// 1 x 1 bitmap of its own selected.
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
// A bitmap of the depth (and 16-bit layout) of the display.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap laid out as |info| says, its zeroed pixels stored in |*bits|.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, std::uint32_t usage,
                         void** bits);
// Selects |bitmap| into memory context |dc|; gives the previous one.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ bitmap);
bool DeleteObject(HGDIOBJ object);
int GetDeviceCaps(HDC dc, int index);
// The bounds of the surface |dc| draws into.
int GetClipBox(HDC dc, RECT* rect);

// Pixels: the colour as stored (CLR_INVALID outside the surface).
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);

// Block transfers with the copy raster operation (other operations fail),
// nearest-pixel stretching, clipped to both surfaces.
bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sx,
            int sy, std::uint32_t rop);
bool StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sx,
                int sy, int sourceWidth, int sourceHeight, std::uint32_t rop);
// From device-independent pixels; the source's y counts from the image's
// bottom row. Gives the number of rows drawn, or 0 on failure.
int StretchDIBits(HDC destination, int x, int y, int width, int height, int sx, int sy,
                  int sourceWidth, int sourceHeight, const void* bits,
                  const BITMAPINFO* info, std::uint32_t usage, std::uint32_t rop);
// Copies rows |start| .. |start| + |lines| (from the bottom) of |bitmap| into
// |bits| laid out as |info| says; gives the rows copied or 0.
int GetDIBits(HDC dc, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines,
              void* bits, const BITMAPINFO* info, std::uint32_t usage);

// Windows.
bool GetClientRect(HWND window, RECT* rect);
bool GetWindowRect(HWND window, RECT* rect);
bool ClientToScreen(HWND window, POINT* point);
bool ScreenToClient(HWND window, POINT* point);

}  // namespace win32
