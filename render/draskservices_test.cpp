// Window, input and utility services of the platform layer.
#include "render/draskservices.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32system.h"
#include "render/drasktask.h"

namespace {

// Checks the platform services by their effects on windows, a cursor count and key states that the
// tests can set and read back. The fixture starts the layer before each of its tests and shuts it
// down afterwards, because the cursor state, path registry and notify callback live in the global
// state and the value slots in the task context. Start-up uses no hooks, no DrawDib and no path
// owner, so a test begins with an empty path registry. The numeric and blit tests use plain TEST
// and run without start-up.
class DraskServices : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(DraskStartup(nullptr, false)); }
    void TearDown() override { DraskShutdown(); }
};

// With a display count of n, the four calls give n-1, n-1, n, n: cursorState is -1 after the first
// hide, which makes the second one do nothing.
TEST_F(DraskServices, HidingTwiceAndShowingOnceLeavesTheCursorVisible) {
    const int start = win32::CursorDisplayCount();
    DraskHideCursor();
    DraskHideCursor();
    EXPECT_EQ(win32::CursorDisplayCount(), start - 1);
    EXPECT_EQ(DraskGetGlobalState()->cursorState, -1);
    DraskShowCursor();
    EXPECT_EQ(win32::CursorDisplayCount(), start);
    DraskShowCursor();  // only undoes the layer's own hide
    EXPECT_EQ(win32::CursorDisplayCount(), start);
}

// The window rectangle becomes client coordinates by subtracting the client origin (110, 50): x
// runs from 100-110 = -10 to 300-110 = 190, y from 20-50 = -30 to 220-50 = 170. The plain client
// area starts at 0, 0 and has the client size.
TEST_F(DraskServices, WindowAreasComeBackOrdered) {
    // Window rectangle stored right-to-left and bottom-to-top.
    win32::TWindow window({300, 220, 100, 20}, {110, 50}, 180, 160);
    win32::RECT area;
    ASSERT_TRUE(DraskGetWindowArea(&window, true, &area));
    EXPECT_EQ(area.left, -10);
    EXPECT_EQ(area.top, -30);
    EXPECT_EQ(area.right, 190);
    EXPECT_EQ(area.bottom, 170);
    ASSERT_TRUE(DraskGetWindowArea(&window, false, &area));
    EXPECT_EQ(area.right, 180);
    EXPECT_EQ(area.bottom, 160);
    EXPECT_FALSE(DraskGetWindowArea(nullptr, false, &area));
    EXPECT_FALSE(DraskGetWindowArea(&window, false, nullptr));

    // Each corner moves by the client origin first, giving (120, 70) and (110, 55); ordering then
    // swaps both pairs.
    win32::RECT r{10, 20, 0, 5};
    DraskClientRectToScreen(&window, &r);
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 55);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.bottom, 70);
    DraskClientRectToScreen(nullptr, &r);  // nothing for a null window
    EXPECT_EQ(r.left, 110);
}

TEST_F(DraskServices, KeysReportWhatThePlatformReports) {
    EXPECT_EQ(DraskShiftDown(), 0u);
    EXPECT_EQ(DraskAltDown(), 0u);
    win32::SetKeyDown(win32::VK_MENU, true);
    EXPECT_NE(DraskAltDown(), 0u);
    // 18 is the numeric value of VK_MENU, the Alt key.
    EXPECT_NE(DraskKeyDown(18), 0u);
    win32::SetKeyDown(win32::VK_MENU, false);
    EXPECT_EQ(DraskAltDown(), 0u);
}

// The limit is on the buffer, not on the name: "eDetachPermission" needs 18 bytes with its zero,
// yet a size of 19 is refused and leaves the buffer alone.
TEST_F(DraskServices, EventNamesNeedTwentyCharacters) {
    char buffer[32] = "unchanged";
    EXPECT_FALSE(DraskEventName(5, buffer, 19));
    EXPECT_STREQ(buffer, "unchanged");
    EXPECT_TRUE(DraskEventName(5, buffer, 20));
    EXPECT_STREQ(buffer, "eDetachPermission");
    EXPECT_TRUE(DraskEventName(26, buffer, 20));
    EXPECT_STREQ(buffer, "eDebugCode");
    std::strcpy(buffer, "kept");
    // 27 is the first number without a name, so the call succeeds and the old text stays.
    EXPECT_TRUE(DraskEventName(27, buffer, 20));
    EXPECT_STREQ(buffer, "kept");
}

TEST_F(DraskServices, PathRegistryRegistersRemovesAndMovesUp) {
    EXPECT_TRUE(DraskPathRegistryEmpty());
    EXPECT_FALSE(DraskRegisterPath(0, 25100, "/a"));
    EXPECT_FALSE(DraskRegisterPath(1, 25100, nullptr));
    ASSERT_TRUE(DraskRegisterPath(1, 25100, "/a"));
    ASSERT_TRUE(DraskRegisterPath(2, 25101, "/b"));
    EXPECT_FALSE(DraskRegisterPath(1, 25100, "/again"));
    // A path buffer has 261 bytes, of which the "stored" byte and the closing zero leave 259 for
    // the text.
    EXPECT_FALSE(DraskRegisterPath(3, 25102, std::string(300, 'x').c_str()));
    EXPECT_EQ(DraskFreePathIdentifier(), 25102u);
    EXPECT_STREQ(DraskPathOf(25101), "/b");
    ASSERT_TRUE(DraskRemovePath(25100));
    // Removal closes the gap, so an entry's index is not a lasting handle; the identifier is.
    EXPECT_EQ(DraskGetGlobalState()->paths[0].identifier, 25101u);
    EXPECT_EQ(DraskFreePathIdentifier(), 25100u);
    EXPECT_FALSE(DraskRemovePath(25100));
    ASSERT_TRUE(DraskRemovePath(25101));
    EXPECT_TRUE(DraskPathRegistryEmpty());
    // Path buffers are engine memory charged to the task, so a zero count shows that removal gave
    // both back.
    EXPECT_EQ(DraskGetTaskContext()->bytesInUse, 0u);
}

TEST_F(DraskServices, PathRegistryHoldsAtMost256) {
    for (std::uint32_t i = 0; i < kDraskPathEntries; ++i)
        ASSERT_TRUE(DraskRegisterPath(1, 25100 + i, "/p"));
    // 29000 is an unused identifier and the arguments are valid, so only the full table can cause
    // this refusal.
    EXPECT_FALSE(DraskRegisterPath(1, 29000, "/p"));
    // Shut-down removes only the program's own path; other entries have to be removed by whoever
    // registered them.
    for (std::uint32_t i = 0; i < kDraskPathEntries; ++i) DraskRemovePath(25100 + i);
    EXPECT_TRUE(DraskPathRegistryEmpty());
}

// A slot must be claimed before it takes a value, and a second claim fails until it is released.
// Slots run from 0 to 31, so 32 is the first one out of range. A released slot reads as 0.
TEST_F(DraskServices, ValueSlots) {
    EXPECT_FALSE(DraskClaimSlot(32));
    EXPECT_FALSE(DraskSetSlotValue(3, 9));
    ASSERT_TRUE(DraskClaimSlot(3));
    EXPECT_FALSE(DraskClaimSlot(3));
    EXPECT_TRUE(DraskSetSlotValue(3, 9));
    EXPECT_EQ(DraskGetSlotValue(3), 9u);
    EXPECT_EQ(DraskSlotsInUse(), 1u);
    EXPECT_TRUE(DraskReleaseSlot(3));
    EXPECT_EQ(DraskGetSlotValue(3), 0u);
    EXPECT_EQ(DraskSlotsInUse(), 0u);
}

int gNotifications = 0;
// Calls back into DraskNotify while the outer call is still running; without the busy guard this
// would recurse without end.
void Notify(std::uintptr_t, std::uintptr_t) {
    ++gNotifications;
    EXPECT_FALSE(DraskNotify(0, 0));  // no re-entry
}

TEST_F(DraskServices, NotifyCallbackIsNotReentered) {
    gNotifications = 0;
    // No callback was given at start-up, so there is nothing to call yet.
    EXPECT_FALSE(DraskNotify(1, 2));
    ASSERT_TRUE(DraskSetNotifyCallback(Notify));
    EXPECT_TRUE(DraskNotify(1, 2));
    EXPECT_EQ(gNotifications, 1);
}

// Halving drops the remainder, so 3 takes one step like 2, and 1023 takes nine (511, 255, ... 3,
// 1) where 1024 takes ten.
TEST(DraskNumeric, Log2CountsHalvings) {
    const std::uint32_t cases[][2] = {{0, 0}, {1, 0},    {2, 1},     {3, 1},
                                      {4, 2}, {1023, 9}, {1024, 10}, {0xFFFFFFFFu, 31}};
    for (const auto& c : cases) EXPECT_EQ(DraskLog2(c[0]), c[1]) << c[0];
}

TEST(DraskNumeric, InverseSquareRootIsAccurateToFloatPrecision) {
    // The factor 1.37 is no power of two, so the samples vary in mantissa as well as exponent. The
    // reference root is taken in double, which keeps its own rounding out of the 3e-7 tolerance.
    for (float x = 1e-6f; x < 1e7f; x *= 1.37f) {
        EXPECT_NEAR(DraskInverseSqrt(x) * std::sqrt(double(x)), 1.0, 3e-7) << x;
        EXPECT_NEAR(DraskSqrt(x) / std::sqrt(double(x)), 1.0, 3e-7) << x;
    }
    EXPECT_EQ(DraskSqrt(0.0f), 0.0f);
    EXPECT_EQ(DraskSqrt(-4.0f), 0.0f);
}

TEST(DraskBlit, PixelBufferReachesTheWindowClippedAndRightWayUp) {
    // A bottom-up 32-bit buffer of 4 x 3 whose pixel holds x + 16 * y (y from the top).
    std::vector<std::uint32_t> pixels(12);
    TPixelBufferInfo info;
    info.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()), 16, 4, 3, 32, 32, 4, 0, 0);
    // Row counts from the top whatever the storage order. Each value names its place, for example
    // 18 at x 2, y 1, so a flipped or shifted copy shows up.
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            reinterpret_cast<std::uint32_t*>(info.Row(y))[x] = x + 16 * y;
    // The window is 3 pixels wide and the destination 4. If only the destination were cut, four
    // source columns would be squeezed into three and the values would no longer match.
    win32::TWindow window({0, 0, 3, 3}, {0, 0}, 3, 3);
    win32::HDC dc = win32::GetDC(&window);
    // Destination runs one pixel past the window on the right: the source is cut too.
    const win32::RECT destination{0, 0, 4, 3}, source{0, 0, 4, 3};
    EXPECT_TRUE(DraskBlitPixelBuffer(dc, &info, &destination, &source));
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(window.client.ReadRgb(x, y), x + 16 * y) << x << "," << y;
    const win32::RECT outside{10, 10, 12, 12};
    EXPECT_TRUE(DraskBlitPixelBuffer(dc, &info, &outside, &source));  // nothing to draw
    EXPECT_FALSE(DraskBlitPixelBuffer(dc, nullptr, &destination, &source));
    win32::ReleaseDC(&window, dc);
}

// The masks matter because a 16-bit DIB without them is read as 5-5-5, where 0xF800 would give a
// red of 30 out of 31 instead of full red.
TEST(DraskBlit, SixteenBitBuffersUseTheirFormatsMasks) {
    std::vector<std::uint16_t> pixels = {0xF800, 0x07E0};  // 5-6-5 red, green
    TPixelBufferInfo info;
    info.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()), 4, 2, 1, 16, 16, 2, 1,
               kDraskFormat565);
    win32::TWindow window({0, 0, 2, 1}, {0, 0}, 2, 1);
    win32::HDC dc = win32::GetDC(&window);
    const win32::RECT r{0, 0, 2, 1};
    EXPECT_TRUE(DraskBlitPixelBuffer(dc, &info, &r, &r));
    EXPECT_EQ(window.client.ReadRgb(0, 0), 0xFF0000u);
    EXPECT_EQ(window.client.ReadRgb(1, 0), 0x00FF00u);
    win32::ReleaseDC(&window, dc);
}

// Doubling the size turns each source pixel into a 2 x 2 block: source (1, 1) covers destination 2
// to 3 on both axes, while destination (1, 1) still comes from the black source (0, 0).
TEST(DraskBlit, StretchBlitCopiesBetweenContexts) {
    win32::TWindow from({0, 0, 2, 2}, {0, 0}, 2, 2), to({0, 0, 4, 4}, {0, 0}, 4, 4);
    from.client.WriteRgb(1, 1, 0x123456);
    win32::HDC a = win32::GetDC(&from), b = win32::GetDC(&to);
    const win32::RECT d{0, 0, 4, 4}, s{0, 0, 2, 2};
    EXPECT_TRUE(DraskStretchBlit(b, a, &d, &s));
    EXPECT_EQ(to.client.ReadRgb(3, 3), 0x123456u);
    EXPECT_EQ(to.client.ReadRgb(1, 1), 0u);
    win32::ReleaseDC(&from, a);
    win32::ReleaseDC(&to, b);
}

}  // namespace
