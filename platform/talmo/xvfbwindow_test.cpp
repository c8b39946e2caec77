// A real window under Xvfb: the SDL back end's window shows what the canvas
// drew, pixel for pixel the same as the headless rasterisation of the same
// drawing. The screen is read back with ImageMagick's import, apart from
// the program. Skipped only when Xvfb cannot start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/talmo/canvas.h"
#include "platform/talmo/xvfb_test.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 160;

// What both sides draw: a bar with two menus, rectangles, frames and text.
void DrawScene(CCanvas& canvas, CMenuBar& bar) {
    bar.AddMenu(2, "File")->AppendItem("Open");
    bar.AddMenu(3, "Edit")->AppendItem("Copy");
    const CiRect content = canvas.ContentArea();
    canvas.FillRect(content, 0xFF204060u);
    canvas.FillRect(CiRect(40, 10, 90, 110), 0xFFE03020u);
    canvas.FrameRect(CiRect(40, 120, 90, 230), 0xFFFFFF00u, 3);
    canvas.BlendRect(CiRect(70, 60, 130, 170), 0x8000FF00u);
    CFoStyle style("helvetica 16 white");
    ASSERT_TRUE(style.IsValid());
    canvas.DrawText(style, "Modeva 1.0 window", C2Vector(12, 150));
}

TEST(XvfbWindow, ScreenshotEqualsTheHeadlessRasterisation) {
    xvfbtest::CXvfb xvfb(kWidth + 80, kHeight + 80);
    if (!xvfb.Up()) {
        GTEST_SKIP() << "Xvfb cannot start: " << xvfb.Why();
    }
    // The window's side presents through the canvas's frame composition.
    CSpoolSys spoolSys;
    CMenuBar bar;
    CCanvas canvas(&spoolSys, kWidth, kHeight, &bar);
    DrawScene(canvas, bar);
    CImage frame(CImCreation(&spoolSys, kWidth, kHeight), CImParms());
    ASSERT_EQ(canvas.ComposeFrame(frame), 0);
    ASSERT_TRUE(frame.Hold());
    const std::vector<std::uint32_t> pixels(frame.Pixels(),
                                            frame.Pixels() + kWidth * kHeight);
    frame.Release(0, 0);

    std::string rgb;
    const std::string failed = xvfbtest::ShowAndShoot(xvfb, pixels, kWidth, kHeight, rgb);
    ASSERT_EQ(failed, "");
    if (const char* keep = std::getenv("TALMO_XVFB_SHOT")) {
        testutil::WriteFileBytes(keep, rgb);  // to look at: raw RGB, kWidth x kHeight
    }
    std::string first;
    EXPECT_EQ(xvfbtest::CountDiffering(rgb, pixels, kWidth, kHeight, first), 0) << first;
    // The scene is not blank: the bar, the rectangles and the text are there.
    EXPECT_NE(rgb.substr(0, 3), rgb.substr(std::size_t(60 * kWidth + 50) * 3, 3));
}

}  // namespace

// The window back end's present of a changed area converts that rectangle
// alone: after a full frame of one colour, a present of a frame of another
// colour naming one rectangle shows the new colour there and the old one
// everywhere else.
void RunAreaProgram(int report, int quit) {
    CSdlBackEnd window("area", kWidth, kHeight);
    if (!window.Valid()) {
        xvfbtest::Report(report, "error " + window.Error());
        return;
    }
    const std::vector<std::uint32_t> before(std::size_t(kWidth) * kHeight, 0xFF204060u);
    std::vector<std::uint32_t> after(std::size_t(kWidth) * kHeight, 0xFFE03020u);
    window.Present(before.data(), kWidth, kHeight, kWidth);
    for (int i = 0; i < 100; ++i) {  // mapped and exposed by now
        sTalmoEvent e;
        while (window.Poll(&e)) {
        }
        window.Wait(10);
    }
    window.Present(before.data(), kWidth, kHeight, kWidth);
    window.PresentArea(after.data(), kWidth, kHeight, kWidth, 30, 40, 50, 20);
    int x = 0;
    int y = 0;
    window.WindowPosition(&x, &y);
    xvfbtest::Report(report, std::to_string(x) + " " + std::to_string(y));
    while (!xvfbtest::Asked(quit)) {
        window.Wait(10);
    }
}

TEST(XvfbWindow, APresentOfAnAreaShowsThatAreaAlone) {
    xvfbtest::CXvfb xvfb(kWidth + 80, kHeight + 80);
    if (!xvfb.Up()) {
        GTEST_SKIP() << "Xvfb cannot start: " << xvfb.Why();
    }
    xvfbtest::CProgramProcess program(xvfb, RunAreaProgram);
    const std::string place = program.Line(20000);
    int x = 0;
    int y = 0;
    ASSERT_EQ(std::sscanf(place.c_str(), "%d %d", &x, &y), 2) << place;
    std::string rgb;
    ASSERT_EQ(xvfbtest::Shoot(xvfb, x, y, kWidth, kHeight, rgb), "");
    EXPECT_EQ(program.Quit(), 0);
    std::vector<std::uint32_t> want(std::size_t(kWidth) * kHeight, 0xFF204060u);
    for (int row = 40; row < 60; ++row) {
        for (int col = 30; col < 80; ++col) {
            want[std::size_t(row) * kWidth + std::size_t(col)] = 0xFFE03020u;
        }
    }
    std::string first;
    EXPECT_EQ(xvfbtest::CountDiffering(rgb, want, kWidth, kHeight, first), 0) << first;
}
