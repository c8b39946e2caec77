// The scoped window device context.
#include "render/windowdc.h"

#include <gtest/gtest.h>

#include "render/drasktask.h"

namespace {

// Draws through a scoped context and reads the pixel back, then checks that a heap instance is
// counted in engine memory and fully returned.
TEST(DraskWindowDC, HoldsAContextAndLivesInEngineMemory) {
    ASSERT_TRUE(DraskStartup(nullptr, false));
    win32::TWindow window({0, 0, 4, 4}, {0, 0}, 4, 4);
    {
        TDraskWindowDC scoped(&window);
        ASSERT_NE(scoped.dc(), nullptr);
        win32::SetPixel(scoped.dc(), 1, 1, win32::RGB(9, 8, 7));
    }
    // RGB keeps red in the lowest byte, 0x070809, while ReadRgb has it on top.
    EXPECT_EQ(window.client.ReadRgb(1, 1), 0x090807u);
    auto* heap = new TDraskWindowDC(&window);
    EXPECT_GE(DraskGetTaskContext()->bytesInUse, sizeof(TDraskWindowDC));
    delete heap;
    EXPECT_EQ(DraskGetTaskContext()->bytesInUse, 0u);
    TDraskWindowDC none(nullptr);
    EXPECT_EQ(none.dc(), nullptr);
    DraskShutdown();
}

}  // namespace
