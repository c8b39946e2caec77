// Value types and constants of the Windows layer: rectangles, points,
// colours and the in-memory bitmap header records. The headers are plain
// in-memory records; files and resources are parsed field by field by
// their readers, never copied into these structs.
#pragma once

#include <cstdint>

namespace win32 {

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// 0x00BBGGRR, as the system's colour references are.
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
constexpr std::uint32_t GetRValue(COLORREF c) {
    return c & 0xFF;
}
constexpr std::uint32_t GetGValue(COLORREF c) {
    return (c >> 8) & 0xFF;
}
constexpr std::uint32_t GetBValue(COLORREF c) {
    return (c >> 16) & 0xFF;
}

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Compression kinds of a bitmap header.
inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_RLE8 = 1;
inline constexpr std::uint32_t BI_RLE4 = 2;
inline constexpr std::uint32_t BI_BITFIELDS = 3;

inline constexpr std::uint32_t DIB_RGB_COLORS = 0;
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr int GDI_ERROR = -1;

// Device capabilities.
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;

// The in-memory bitmap header (40 bytes). The colour table (RGBQUAD
// entries) or, for BI_BITFIELDS, three 32-bit masks follow it in memory.
struct BITMAPINFOHEADER {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // negative for a top-down bitmap
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = BI_RGB;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
};

// A header with whatever follows it in the same block.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
};

// The colour table or masks right behind |info|'s header.
inline std::uint8_t* BitmapInfoTail(BITMAPINFO* info) {
    return reinterpret_cast<std::uint8_t*>(info) + info->bmiHeader.biSize;
}
inline const std::uint8_t* BitmapInfoTail(const BITMAPINFO* info) {
    return reinterpret_cast<const std::uint8_t*>(info) + info->bmiHeader.biSize;
}

// Virtual key codes the engine asks about.
inline constexpr int VK_SHIFT = 16;
inline constexpr int VK_CONTROL = 17;
inline constexpr int VK_MENU = 18;

}  // namespace win32
