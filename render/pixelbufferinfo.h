// The description of a block of raw pixel memory owned by somebody else
// (TPixelBufferInfo), with the layout of its 16-bit pixels
// (TDraskChannelLayout) that the 16-bit span loops read from it.
#pragma once

#include <cstdint>
#include <ostream>

// How red, green and blue sit in a 16-bit pixel: red highest, blue lowest.
// The shifts name the lowest bit of each channel's top five bits.
struct TDraskChannelLayout {
    std::uint32_t redShift;
    std::uint32_t greenShift;
    std::uint32_t blueShift;
    std::uint32_t redMask;
    std::uint32_t greenMask;
    std::uint32_t blueMask;
    std::uint32_t redBlueMask;
    // Every bit but the three shifts: masking two pixels with it, shifting
    // each right by one and adding them averages them.
    std::uint32_t halvingMask;

    bool operator==(const TDraskChannelLayout&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TDraskChannelLayout& layout);

// The layout of |red|, |green| and |blue| bit counts (5, 5, 5 when all are 0).
TDraskChannelLayout DraskMakeChannelLayout(std::uint32_t red, std::uint32_t green,
                                           std::uint32_t blue);

// The 5-5-5 layout: the one a 16-bit buffer has unless told otherwise.
inline constexpr TDraskChannelLayout kDraskLayout555 = {10,    5,    0,      0x7C00,
                                                        0x3E0, 0x1F, 0x7C1F, 0xFFFFFBDE};

// Pixel format codes kept in TPixelBufferInfo::formatCode.
inline constexpr std::uint32_t kDraskFormatUnstated = 0;
inline constexpr std::uint32_t kDraskFormatView32 = 4;
inline constexpr std::uint32_t kDraskFormat555 = 9;
inline constexpr std::uint32_t kDraskFormat655 = 10;
inline constexpr std::uint32_t kDraskFormat556 = 11;
inline constexpr std::uint32_t kDraskFormat565 = 12;

// A plain record describing pixels at |base|; it never owns or frees them.
//
//   memory (bottom-up, topDown == 0)        image
//   base + 2 * rowBytes  row 2   <- firstRow  y = 0 (top)
//   base + 1 * rowBytes  row 1                y = 1
//   base                 row 0                y = 2 (bottom)
//
// Row y of the image (0 at the top) starts at firstRow + y * rowStep in
// either orientation. Derived fields are 32-bit wrap-around arithmetic.
struct TPixelBufferInfo {
    std::uint8_t* base = nullptr;
    std::uint32_t rowBytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t depthBits = 0;
    std::uint32_t bytesPerPixel = 0;
    std::uint32_t topDown = 0;
    // Derived by Setup and UpdateDerived.
    std::uint8_t* firstRow = nullptr;
    std::int32_t rowPadding = 0;
    std::uint32_t usedRowBytes = 0;
    std::int32_t rowStep = 0;
    std::int32_t rowEndStep = 0;
    std::uint32_t formatCode = 0;
    std::uint8_t valid = 0;
    // Where the channels of a 16-bit pixel sit; Setup derives it from the
    // format code (DraskLayoutOfFormat), an owner that knows better sets it
    // after Setup.
    TDraskChannelLayout channelLayout = kDraskLayout555;

    // Stores the given fields (|height| as its absolute value, only the low
    // byte of |topDown|), computes the derived ones and marks the record
    // valid. The sign of |height| does not decide the orientation.
    void Setup(std::uint8_t* base, std::uint32_t rowBytes, std::uint32_t width,
               std::int32_t height, std::uint32_t bitsPerPixel, std::uint32_t depthBits,
               std::uint32_t bytesPerPixel, std::uint32_t topDown,
               std::uint32_t formatCode);

    // Recomputes the derived fields from the stored ones after an owner has
    // changed them in place; does nothing while |valid| is 0.
    void UpdateDerived();

    // The address of image row |y| (0 = top).
    std::uint8_t* Row(std::uint32_t y) const {
        return reinterpret_cast<std::uint8_t*>(
            reinterpret_cast<std::uintptr_t>(firstRow) +
            static_cast<std::uintptr_t>(static_cast<std::intptr_t>(rowStep) *
                                        static_cast<std::intptr_t>(y)));
    }
};

std::ostream& operator<<(std::ostream& out, const TPixelBufferInfo& info);

// The layout of a 16-bit format code: 10 gives 6-5-5, 11 gives 5-5-6, 12
// gives 5-6-5 and every other code 5-5-5.
TDraskChannelLayout DraskLayoutOfFormat(std::uint32_t formatCode);
