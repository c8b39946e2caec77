// The host canvas in a real window under Xvfb: an element tree of filled,
// half-transparent, shadowed and text elements, repainted without a
// window, is handed to the window system through the canvas's Present and
// read back from the screen; the screenshot equals the canvas's own
// rasterisation pixel for pixel. Skipped only when Xvfb cannot start.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/xvfb_test.h"
#include "talmoui/elementdraw_test.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/hocanvas.h"
#include "talmoui/txelement.h"

namespace {

constexpr int kShotWidth = 200;
constexpr int kShotHeight = 120;

// Keeps the last frame it was given to show.
class CKeepingBackEnd : public MTalmoBackEnd {
  public:
    bool Poll(sTalmoEvent*) override { return false; }
    void Wait(std::uint32_t) override {}
    void Present(const std::uint32_t* pixels, int width, int height,
                 int rowPixels) override {
        frame.clear();
        for (int y = 0; y < height; ++y) {
            frame.insert(frame.end(), pixels + std::size_t(y) * rowPixels,
                         pixels + std::size_t(y) * rowPixels + width);
        }
        w = width;
        h = height;
    }
    std::vector<std::uint32_t> frame;
    int w = 0;
    int h = 0;
};

CCoElement* AddFill(CElement& parent, const char* name, CiRect at, std::uint32_t colour,
                    long priority) {
    auto* e = new CCoElement(Create(name, at));
    e->SetSolidFill(1, 0);
    e->SetFillColor(CImVector(colour), 0);
    EXPECT_EQ(parent.AddDescendent(e, priority, 0, nullptr, CExSysCreation()), 0);
    return e;
}

TEST(HoCanvasXvfb, TheWindowShowsWhatTheCanvasRasterises) {
    xvfbtest::CXvfb xvfb(kShotWidth + 80, kShotHeight + 80);
    if (!xvfb.Up()) {
        GTEST_SKIP() << "Xvfb cannot start: " << xvfb.Why();
    }
    CTellingAppl appl;
    const CImVector bk(0xFF304050u);
    CHoCanvas canvas(CiRect{0, 0, kShotHeight, kShotWidth}, nullptr, 1,
                     CElCanvas::kStyleDefault, &bk, 0);
    ASSERT_TRUE(canvas.IsValid());
    CHoElement& root = *canvas.HoElement();
    root.EnableBlitter(0);
    AddFill(root, "back", CiRect{10, 10, 70, 110}, 0xFFE03020u, 20);
    CCoElement* veil = AddFill(root, "veil", CiRect{40, 60, 110, 170}, 0xFF20E040u, 30);
    veil->SetOpacity(0.5f, 0);
    CCoElement* raised =
        AddFill(root, "raised", CiRect{20, 130, 50, 190}, 0xFFFFFF00u, 40);
    CShadowData shadow;
    shadow.offset = C2iVector(4, 4);
    shadow.spread = 3;
    shadow.density = 0.6f;
    raised->SetShadowData(shadow, 0);
    raised->SetHasShadow(1, 0);
    auto* caption = new CTxElement(Create("caption", CiRect{80, 5, 115, 195}));
    auto* style = new CFoStyle("$helvetica 16 white");
    ASSERT_TRUE(style->IsValid());
    ASSERT_EQ(caption->SetTxStyle(style, 1, 1, 1, 0), 0);
    caption->SetTxLogicalOrigin(C2Vector(4.0f, 24.0f), 1, 1, 0);
    ASSERT_EQ(caption->SetTxLocalString("Element tree", 0, 1, 1, 1, 0), 0);
    caption->SetTxDestructString(1);
    ASSERT_EQ(root.AddDescendent(caption, 50, 0, nullptr, CExSysCreation()), 0);
    root.SetMustRender(1);
    ASSERT_EQ(canvas.Repaint(nullptr), 1);

    CKeepingBackEnd shown;
    ASSERT_EQ(canvas.Present(&shown), 0);
    ASSERT_EQ(shown.w, kShotWidth);
    ASSERT_EQ(shown.h, kShotHeight);
    std::string rgb;
    ASSERT_EQ(xvfbtest::ShowAndShoot(xvfb, shown.frame, kShotWidth, kShotHeight, rgb),
              "");

    // The canvas's rasterisation, without any window.
    CImage raster(CImCreation(appl.SpoolSys(), kShotWidth, kShotHeight), CImParms());
    ASSERT_EQ(canvas.RasterizeOnto(&raster), 0);
    ASSERT_TRUE(raster.Hold());
    const std::vector<std::uint32_t> want(raster.Pixels(),
                                          raster.Pixels() + kShotWidth * kShotHeight);
    raster.Release(0, 0);
    std::string first;
    EXPECT_EQ(xvfbtest::CountDiffering(rgb, want, kShotWidth, kShotHeight, first), 0)
        << first;
    // The tree is there: the red fill, the half-green veil over it, the
    // background, and the text left of the veil differs from the background.
    const auto at = [&](int x, int y) { return want[std::size_t(y) * kShotWidth + x]; };
    EXPECT_EQ(at(20, 20), 0xFFE03020u);
    EXPECT_NE(at(80, 50), 0xFFE03020u);
    EXPECT_EQ(at(5, 5), 0xFF304050u);
    int textPixels = 0;
    for (int y = 82; y < 113; ++y) {
        for (int x = 5; x < 58; ++x) {
            textPixels += at(x, y) != at(2, 100) && at(x, y) != 0xFF304050u ? 1 : 0;
        }
    }
    EXPECT_GT(textPixels, 20);
}

// --- the host canvas on the application's window --------------------------------

constexpr int kApplWidth = 240;
constexpr int kApplHeight = 160;
constexpr std::uint32_t kStill = 0xFFE03020u;
constexpr std::uint32_t kMover = 0xFF20E040u;
constexpr std::uint32_t kTreeBack = 0xFF304050u;

// Slides the element 3 pixels right on every beat, back to the left edge
// at the right one.
long Slide(CElement* e, const C2iVector&) {
    const CiRect at = e->Location();
    const long dx = at.right + 3 > kApplWidth - 10 ? 10 - at.left : 3;
    return e->SetLocation(at.Offset(C2iVector(dx, 0)), static_cast<unsigned char>(1));
}

// The program: a window with a menu bar, the host canvas below it with a
// still fill and one the heartbeat slides; it reports the window's place
// once shown and runs its main loop until the test asks it to end.
void RunTreeProgram(int report, int quit) {
    CAppl appl;
    appl.MenuBar()->AddMenu(1, "File")->AppendItem("Open");
    appl.MenuBar()->AddMenu(2, "View")->AppendItem("Model");
    if (appl.OpenWindow("element tree", kApplWidth, kApplHeight) != 0) {
        xvfbtest::Report(report, "error " + appl.WindowError());
        return;
    }
    const CImVector bk(kTreeBack);
    CHoCanvas canvas(CiRect{0, 0, 10, 10}, nullptr, 1, CElCanvas::kStyleDefault, &bk, 0);
    CHoElement& root = *canvas.HoElement();
    root.EnableBlitter(0);
    AddFill(root, "still", CiRect{10, 10, 50, 60}, kStill, 20);
    CCoElement* mover = AddFill(root, "mover", CiRect{80, 10, 100, 30}, kMover, 30);
    mover->SetHeartbeat(Slide);
    mover->SetWanted(CElement::kWantsHeartbeat, 1);
    if (canvas.ShowInApplicationWindow() != 0) {
        xvfbtest::Report(report, "error: not in the window");
        return;
    }
    xvfbtest::RunReportingPlace(appl, report, quit);
}

// The left edge of the sliding element on its middle row; -1 when not seen.
int MoverLeft(const std::string& shot) {
    const int row = CMenuBar::kHeight + 90;
    for (int x = 0; x < kApplWidth; ++x) {
        if (xvfbtest::RgbAt(shot, kApplWidth, x, row) == (kMover & 0xFFFFFFu)) {
            return x;
        }
    }
    return -1;
}

TEST(HoCanvasXvfb, TheMenuBarAndTheTreeShowInOneWindowAndTheHeartbeatAnimates) {
    xvfbtest::CXvfb xvfb(kApplWidth + 80, kApplHeight + 80);
    if (!xvfb.Up()) {
        GTEST_SKIP() << "Xvfb cannot start: " << xvfb.Why();
    }
    xvfbtest::CProgramProcess program(xvfb, RunTreeProgram);
    const std::string place = program.Line(20000);
    int x = 0;
    int y = 0;
    ASSERT_EQ(std::sscanf(place.c_str(), "%d %d", &x, &y), 2) << place;
    std::string first;
    std::string second;
    ASSERT_EQ(xvfbtest::Shoot(xvfb, x, y, kApplWidth, kApplHeight, first), "");
    ::usleep(400000);
    ASSERT_EQ(xvfbtest::Shoot(xvfb, x, y, kApplWidth, kApplHeight, second), "");
    EXPECT_EQ(program.Quit(), 0);

    // The bar across the top, its titles in dark text; the tree below it.
    const int bar = CMenuBar::kHeight;
    EXPECT_EQ(xvfbtest::RgbAt(first, kApplWidth, kApplWidth - 5, 4),
              CCanvas::kBarColour & 0xFFFFFFu);
    int dark = 0;
    for (int row = 0; row < bar; ++row) {
        for (int col = 0; col < 60; ++col) {
            dark += xvfbtest::RgbAt(first, kApplWidth, col, row) < 0x606060u ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 10) << "no title text in the bar";
    EXPECT_EQ(xvfbtest::RgbAt(first, kApplWidth, 20, bar + 20), kStill & 0xFFFFFFu);
    EXPECT_EQ(xvfbtest::RgbAt(first, kApplWidth, 5, bar + 60), kTreeBack & 0xFFFFFFu);
    EXPECT_EQ(xvfbtest::RgbAt(first, kApplWidth, 20, bar - 1) >> 16, 0x80u)
        << "the bar's line is missing";
    // The program's own heartbeat moved the element between the shots.
    const int before = MoverLeft(first);
    const int after = MoverLeft(second);
    EXPECT_GE(before, 10);
    EXPECT_GE(after, 10);
    EXPECT_NE(before, after);
}

TEST(HoCanvasPresent, WithoutABackEndNothingIsShown) {
    CTellingAppl appl;
    CHoCanvas canvas(CiRect{0, 0, 10, 10}, nullptr, 1, CElCanvas::kStyleDefault, nullptr,
                     0);
    EXPECT_EQ(canvas.Present(nullptr), 13);
}

}  // namespace
