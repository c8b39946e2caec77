// Cursors by number. Numbers below kFirstResourceCursor are the system's
// own shapes; from kFirstResourceCursor on, a number names a 'curs' record
// of the application's resource environment holding the image:
//
//   width    u16   1..kMaxCursorSide
//   height   u16   1..kMaxCursorSide
//   hotX     u16   below width
//   hotY     u16   below height
//   pixels   width*height u32, rows top to bottom, A<<24|R<<16|G<<8|B
//
// all big-endian, nothing after the pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/talmo/spoolmem.h"

inline constexpr std::uint32_t kCursorResType = FourCC_("curs");

inline constexpr long kCursorArrow = 0;  // the system pointer
inline constexpr long kCursorIBeam = 1;
inline constexpr long kCursorWait = 2;  // the busy pointer
inline constexpr long kCursorCross = 3;
inline constexpr long kCursorHand = 4;
inline constexpr long kCursorSizeAll = 5;
inline constexpr long kCursorSizeWE = 6;
inline constexpr long kCursorSizeNS = 7;
inline constexpr long kCursorNo = 8;
inline constexpr long kFirstResourceCursor = 128;
inline constexpr int kMaxCursorSide = 256;

struct sCursorImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<std::uint32_t> pixels;
};

// Reads a 'curs' record's data; 0, or kTalmoBadContainer with the reason in
// |why| (the image is then left empty).
long ReadCursorImage(const std::string& data, sCursorImage* image, std::string* why);
// The record data of |image|, which must be well formed.
std::string WriteCursorImage(const sCursorImage& image);
