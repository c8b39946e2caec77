// Software device contexts and blits.
#include "platform/win32/win32gdi.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace win32 {
namespace {

// Draws coloured pixels through contexts and reads them back, either with GetPixel or from the raw
// bytes, to pin down layouts, clipping and row order. The display settings are shared by the whole
// process, so the fixture restores the defaults after each test, and a test that needs another
// display sets it before asking for a context. The blit tests build their surfaces with a helper
// whose pixel values encode their own coordinates, so a wrong offset or flipped row shows up as a
// wrong colour.
class Win32Gdi : public testing::Test {
  protected:
    void TearDown() override { SetDisplay(TDisplaySettings{}); }
};

TEST_F(Win32Gdi, SixteenBitDisplayKeepsOnlyTheLayoutsTopBits) {
    TDisplaySettings display;
    display.bitsPerPixel = 16;  // 5-6-5
    SetDisplay(display);
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
    // The previous bitmap is kept because the new one can only be deleted once something else is
    // selected in its place.
    HGDIOBJ previous = SelectObject(dc, bitmap);
    // Red keeps five bits: 1.5 * 2^3 = 12 survives, 6 does not.
    SetPixel(dc, 0, 0, RGB(12, 0, 0));
    EXPECT_NE(GetPixel(dc, 0, 0), 0u);
    SetPixel(dc, 0, 0, RGB(6, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 0), 0u);
    // Green keeps six: 6 survives, 3 does not.
    SetPixel(dc, 0, 0, RGB(0, 6, 0));
    EXPECT_NE(GetPixel(dc, 0, 0), 0u);
    SetPixel(dc, 0, 0, RGB(0, 3, 0));
    EXPECT_EQ(GetPixel(dc, 0, 0), 0u);
    // White fills every bit of the three fields and expands back to 255, so the stored colour
    // returned equals the one asked for.
    EXPECT_EQ(SetPixel(dc, 0, 0, RGB(255, 255, 255)), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 40, 0), CLR_INVALID);
    EXPECT_FALSE(DeleteObject(bitmap));  // still selected
    SelectObject(dc, previous);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST_F(Win32Gdi, UnavailableDisplayGivesNoScreenContext) {
    TDisplaySettings display;
    display.available = false;
    SetDisplay(display);
    EXPECT_EQ(GetDC(nullptr), nullptr);
}

// A 32-bit DIB section of |w| x |h|, top-down or not, with pixel value x + 16 y.
struct Section {
    Section(int w, int h, bool topDown) {
        info.bmiHeader.biWidth = w;
        // A negative height marks a top-down image in a DIB header; a positive one puts the bottom
        // row first in memory.
        info.bmiHeader.biHeight = topDown ? -h : h;
        info.bmiHeader.biBitCount = 32;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
        dc = CreateCompatibleDC(nullptr);
        previous = SelectObject(dc, bitmap);
        // SetPixel counts y from the top in both layouts, so the picture is the same and only the
        // memory order differs. Pixel (1, 2) holds 1 + 32 = 33.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetPixel(dc, x, y, RGB(x + 16 * y, 0, 0));
    }
    ~Section() {
        // The bitmap must leave the context first, since DeleteObject refuses one that is still
        // selected.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    BITMAPINFO info;
    void* bits = nullptr;
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
};

TEST_F(Win32Gdi, BottomUpSectionStoresTheTopRowLast) {
    Section s(2, 3, false);
    const auto* bytes = static_cast<const std::uint8_t*>(s.bits);
    EXPECT_EQ(bytes[2], 2 * 16);         // memory row 0 is image row 2, red byte
    // Two 8-byte rows, one 4-byte pixel and the offset of red give byte 22.
    EXPECT_EQ(bytes[2 * 8 + 4 + 2], 1);  // memory row 2, pixel 1: image (1, 0)
}

TEST_F(Win32Gdi, BitBltCopiesAndClipsRectangles) {
    Section source(4, 4, true), target(4, 4, false);
    // Only columns 2..3 and rows 1..3 of the target lie inside it, and target (x, y) takes source
    // (x - 1, y - 1). Target (3, 3) thus gets source (2, 2), which is 34.
    ASSERT_TRUE(BitBlt(target.dc, 2, 1, 4, 4, source.dc, 1, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(target.dc, 2, 1), RGB(1, 0, 0));
    EXPECT_EQ(GetPixel(target.dc, 3, 3), RGB(2 + 32, 0, 0));
    EXPECT_EQ(GetPixel(target.dc, 1, 1), RGB(1 + 16, 0, 0));  // untouched
    EXPECT_FALSE(BitBlt(target.dc, 0, 0, 1, 1, source.dc, 0, 0, 0));
}

TEST_F(Win32Gdi, StretchBltTakesTheNearestSourcePixel) {
    Section source(2, 2, true), target(4, 4, true);
    ASSERT_TRUE(StretchBlt(target.dc, 0, 0, 4, 4, source.dc, 0, 0, 2, 2, SRCCOPY));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetPixel(target.dc, x, y), RGB(x / 2 + 16 * (y / 2), 0, 0));
}

TEST_F(Win32Gdi, StretchDIBitsCountsSourceRowsFromTheBottom) {
    Section source(2, 4, false), target(2, 2, true);
    // Source rows 1..2 from the bottom are image rows 2..1 from the top.
    EXPECT_EQ(StretchDIBits(target.dc, 0, 0, 2, 2, 0, 1, 2, 2, source.bits, &source.info,
                            DIB_RGB_COLORS, SRCCOPY),
              2);
    // The upper target row takes image row 1 (value 16) and the lower one image row 2, so the
    // picture is not flipped.
    EXPECT_EQ(GetPixel(target.dc, 0, 0), RGB(16, 0, 0));
    EXPECT_EQ(GetPixel(target.dc, 1, 1), RGB(1 + 32, 0, 0));
}

TEST_F(Win32Gdi, GetDIBitsReadsABitmapIntoTheCallersLayout) {
    Section source(3, 2, true);
    BITMAPINFO info;
    info.bmiHeader.biWidth = 3;
    info.bmiHeader.biHeight = 2;  // bottom-up, 24-bit rows of 12 bytes
    info.bmiHeader.biBitCount = 24;
    // Three pixels take 9 bytes, padded to 12 per row. The 0xAA fill differs from both expected
    // values, so bytes left unwritten would fail the checks.
    std::vector<std::uint8_t> bits(24, 0xAA);
    EXPECT_EQ(
        GetDIBits(source.dc, source.bitmap, 0, 2, bits.data(), &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(bits[2], 16);      // bottom row first
    EXPECT_EQ(bits[12 + 5], 1);  // top row, pixel 1
}

TEST_F(Win32Gdi, WindowContextsDrawIntoTheClientPixels) {
    TWindow window({100, 50, 10, 20}, {12, 24}, 8, 6);
    HDC dc = GetDC(&window);
    SetPixel(dc, 3, 2, RGB(1, 2, 3));
    // A COLORREF keeps red in its low byte while ReadRgb puts red on top, so the channels change
    // places here.
    EXPECT_EQ(window.client.ReadRgb(3, 2), 0x010203u);
    EXPECT_EQ(ReleaseDC(&window, dc), 1);
    RECT client;
    ASSERT_TRUE(GetClientRect(&window, &client));
    EXPECT_EQ(client.right, 8);
    EXPECT_EQ(client.bottom, 6);
    POINT p{1, 1};
    ClientToScreen(&window, &p);
    // The client origin (12, 24) is added, so 1 becomes 13 and 25.
    EXPECT_EQ(p.x, 13);
    EXPECT_EQ(p.y, 25);
    ScreenToClient(&window, &p);
    EXPECT_EQ(p.x, 1);
}

TEST_F(Win32Gdi, PalettisedBitmapsMapToTheNearestGrey) {
    TBitmap grey(5, 1, 8, true);
    grey.WriteRgb(0, 0, 0x808080);
    EXPECT_EQ(grey.ReadRgb(0, 0), 0x808080u);
    EXPECT_EQ(grey.bits()[0], 0x80);
    TBitmap mono(9, 1, 1, true);
    mono.WriteRgb(8, 0, 0xFFFFFF);
    mono.WriteRgb(0, 0, 0x101010);
    EXPECT_EQ(mono.ReadRgb(8, 0), 0xFFFFFFu);
    EXPECT_EQ(mono.ReadRgb(0, 0), 0u);
    // Nine one-bit pixels need a second byte; pixel 8 is its highest bit.
    EXPECT_EQ(mono.bits()[1], 0x80);
}

}  // namespace
}  // namespace win32
