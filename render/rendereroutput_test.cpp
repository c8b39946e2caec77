// The 3D renderer's own output: the offscreen bitmap of CreateOutput, the
// nested lock and device context, presenting, and the lit-sphere image in
// engine memory.
#include <gtest/gtest.h>

#include "platform/win32/win32gdi.h"
#include "render/drask3drenderer.h"
#include "render/drasktask.h"

namespace {

// Runs the output calls on a started engine, with a renderer local to each test so that it is
// destroyed before TearDown shuts the engine down. The depth cases set the display before
// CreateOutput, because a depth of 0 is resolved from the screen inside that call. The other tests
// follow the bitmap fallback, the refusal to present while locked, the device context count and
// the engine's count of bytes in use.
class RendererOutput : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(DraskStartup(nullptr, false)); }
    void TearDown() override {
        // The default display is put back so that a depth set by one case does not reach the next
        // test.
        DraskShutdown();
        win32::SetDisplay(win32::TDisplaySettings{});
    }
};

struct OutputDepthCase {
    const char* name;
    std::uint32_t screenBits;
    std::uint32_t expectedBits;
};

class OwnOutputDepth : public RendererOutput,
                       public testing::WithParamInterface<OutputDepthCase> {};

TEST_P(OwnOutputDepth, TinyOutputBecomesTwoByTwoAtTheRightDepth) {
    win32::TDisplaySettings display;
    display.bitsPerPixel = GetParam().screenBits;
    win32::SetDisplay(display);
    TDrask3DRenderer r;
    ASSERT_TRUE(r.CreateOutput(1, 1, 0, nullptr, false));
    ASSERT_NE(r.GetOffscreenDIB(), nullptr);
    EXPECT_EQ(r.output.width, 2u);
    EXPECT_EQ(r.output.height, 2u);
    EXPECT_EQ(r.output.bitsPerPixel, GetParam().expectedBits);
    EXPECT_FALSE(r.IsUsingDirectDraw());
    // Asked again with the same size and depth nothing changes.
    TDraskDIB* dib = r.GetOffscreenDIB();
    // The stored depth is passed instead of 0: on the 8-bit screen 0 would become 8, which does
    // not match the output's 32.
    EXPECT_TRUE(r.CreateOutput(2, 2, r.output.bitsPerPixel, nullptr, false));
    EXPECT_EQ(r.GetOffscreenDIB(), dib);
}

// Only a depth of 16 asks for the screen's own layout; 8 takes the other branch in CreateOutput
// and ends at 32.
INSTANTIATE_TEST_SUITE_P(Cases, OwnOutputDepth,
                         testing::Values(OutputDepthCase{"SixteenBitScreen", 16, 16},
                                         OutputDepthCase{"TrueColourScreen", 32, 32},
                                         OutputDepthCase{"EightBitScreen", 8, 32}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST_F(RendererOutput, VideoMemoryRequestFallsBackToTheBitmap) {
    TDrask3DRenderer r;
    ASSERT_TRUE(r.CreateOutput(64, 48, 32, nullptr, true));
    EXPECT_NE(r.GetOffscreenDIB(), nullptr);
    EXPECT_FALSE(r.IsUsingDirectDraw());
    ASSERT_TRUE(r.CreateDepthBuffer());
    r.Clear(nullptr);
    EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(r.output.Row(0)), 0xFF4C4C4Cu);
    r.ReleaseOutput();
    EXPECT_EQ(r.GetOffscreenDIB(), nullptr);
    EXPECT_EQ(r.output.valid, 0);
}

TEST_F(RendererOutput, PresentingNeedsAnUnlockedOwnOutput) {
    TDrask3DRenderer r;
    win32::HDC screen = win32::GetDC(nullptr);
    EXPECT_FALSE(r.PresentToDC(screen));  // no own output
    ASSERT_TRUE(r.CreateOutput(32, 32, 32, nullptr, false));
    r.SetViewport(5, 5, 5, 20);
    EXPECT_TRUE(r.PresentToDC(screen));  // empty viewport: nothing to copy
    r.SetViewport(0, 0, 32, 32);
    // The viewport has an area again by now; an empty one would return true despite the lock.
    ASSERT_TRUE(r.LockOutput());
    EXPECT_FALSE(r.PresentToDC(screen));
    r.UnlockOutput();
    EXPECT_TRUE(r.PresentToDC(screen));
    win32::ReleaseDC(nullptr, screen);
}

TEST_F(RendererOutput, DeviceContextIsNested) {
    TDrask3DRenderer r;
    EXPECT_EQ(r.GetOutputDC(), nullptr);
    ASSERT_TRUE(r.CreateOutput(16, 16, 32, nullptr, false));
    win32::HDC dc = r.GetOutputDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(r.GetOutputDC(), dc);
    r.ReleaseOutputDC();
    // Two gets brought the depth to 2, so the first release leaves 1 and keeps the handle; the
    // second clears it.
    EXPECT_EQ(r.outputDC, dc);
    r.ReleaseOutputDC();
    EXPECT_EQ(r.outputDC, nullptr);
    EXPECT_TRUE(r.SetDIBBlitMode(false));
    EXPECT_FALSE(r.GetDIBBlitMode());
}

TEST_F(RendererOutput, LitSphereLivesInEngineMemory) {
    // Read before the renderer exists, so the last check can require that its destruction gives
    // back every byte.
    const std::uint32_t before = DraskGetTaskContext()->bytesInUse;
    {
        TDrask3DRenderer r;
        ASSERT_TRUE(r.PrepareLitSphere());
        ASSERT_NE(r.litSphereImage, nullptr);
        EXPECT_EQ(r.litSphereImage->width, 256u);
        // 256 x 256 pixels of 4 bytes make 262144 bytes, a lower bound that leaves room for other
        // allocations.
        EXPECT_GE(DraskGetTaskContext()->bytesInUse, before + 256u * 256u * 4u);
        EXPECT_EQ(r.sphereMapInterpolator.texture, r.litSphereImage);
        EXPECT_TRUE(r.PrepareLitSphere());  // kept
    }
    EXPECT_EQ(DraskGetTaskContext()->bytesInUse, before);
}

}  // namespace
