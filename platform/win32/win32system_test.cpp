// Resources, cursor, keys and the absent presentation libraries.
#include "platform/win32/win32system.h"
#include "platform/win32/win32resource.h"

#include <gtest/gtest.h>

namespace win32 {
namespace {

// The tests drive the layer through its public functions, with an in-memory module for resources
// and SetKeyDown for the keyboard. Since the program module, cursor count and key states are
// shared by the process, a test that changes them puts them back.
TEST(Win32Resource, FindsResourcesByTypeAndNumber) {
    TMemoryResourceModule module;
    module.Add("FDIB", 7, {1, 2, 3});
    HRSRC found = FindResource(&module, 7, "FDIB");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(&module, found), 3u);
    const auto* bytes =
        static_cast<const std::uint8_t*>(LockResource(LoadResource(&module, found)));
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(FindResource(&module, 7, RT_BITMAP), nullptr);
    EXPECT_EQ(FindResource(&module, 8, "FDIB"), nullptr);
    EXPECT_EQ(FindResource(nullptr, 7, "FDIB"), nullptr);
    SetProgramModule(&module);
    EXPECT_EQ(GetModuleHandle(nullptr), &module);
    // The global would otherwise keep the address of a local module past its lifetime.
    SetProgramModule(nullptr);
}

TEST(Win32System, CursorCountAndKeys) {
    // Counts are compared with the starting value, not with 0, so earlier changes don't matter.
    const int start = CursorDisplayCount();
    EXPECT_EQ(ShowCursor(false), start - 1);
    EXPECT_EQ(ShowCursor(true), start);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    SetKeyDown(VK_SHIFT, true);
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    SetKeyDown(VK_SHIFT, false);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_EQ(GetAsyncKeyState(1000), 0);
}

TEST(Win32System, PresentationLibrariesAreUnavailable) {
    EXPECT_EQ(DrawDibOpen(), nullptr);
    // Starts non-null, so the null check below proves that the call wrote it.
    void* directDraw = &directDraw;
    EXPECT_NE(DirectDrawCreate(&directDraw), 0);
    EXPECT_EQ(directDraw, nullptr);
}

TEST(Win32System, ReportsTheNtFamilyAndTheProgramPath) {
    EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
    EXPECT_GE(ProcessorCount(), 1u);
    char path[512];
    EXPECT_GT(GetModuleFileName(path, sizeof path), 0u);
    EXPECT_EQ(path[0], '/');
}

}  // namespace
}  // namespace win32
