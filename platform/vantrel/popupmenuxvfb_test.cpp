// A popup menu in a real window under Xvfb, driven with real clicks
// (xdotool): a plain click opens it at the pointer and a second click on
// the second item chooses that item. Skipped only when Xvfb cannot start.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/xvfb_test.h"
#include "platform/vantrel/popupmenu.h"
#include "talmoui/coelement.h"
#include "talmoui/hocanvas.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 200;

// The program: a window whose host canvas opens a menu of three items on
// every press, and reports each answer.
class CMenuProgram : public CAppl {
  public:
    explicit CMenuProgram(int report) : report_(report) {}
    std::unique_ptr<CHoCanvas> canvas;

  protected:
    void Dispatch(const sTalmoEvent& event) override {
        if (event.kind != eTalmoEvent::kButtonDown || canvas == nullptr) {
            return;
        }
        CPopupMenu menu(0);
        menu.AppendItem("Loop", 1, 0);
        menu.AppendItem("Once", 1, 0);
        menu.AppendItem("Bounce", 1, 0);
        CPopupMenu::SetLayer(canvas->HoElement());
        const long answer = menu.Run();
        CPopupMenu::SetLayer(nullptr);
        xvfbtest::Report(report_, "chose " + std::to_string(answer));
    }

  private:
    int report_;
};

void RunMenuProgram(int report, int quit) {
    CMenuProgram appl(report);
    if (appl.OpenWindow("popup", kWidth, kHeight) != 0) {
        xvfbtest::Report(report, "error " + appl.WindowError());
        return;
    }
    const CImVector bk(0xFF406080u);
    appl.canvas = std::make_unique<CHoCanvas>(CiRect{0, 0, 10, 10}, nullptr, 1,
                                              CElCanvas::kStyleDefault, &bk, 0);
    appl.canvas->HoElement()->EnableBlitter(0);
    if (appl.canvas->ShowInApplicationWindow() != 0) {
        xvfbtest::Report(report, "error: not in the window");
        return;
    }
    xvfbtest::RunReportingPlace(appl, report, quit);
    appl.canvas.reset();
}

TEST(PopupMenuXvfb, APlainClickOpensAndASecondClickChoosesItemTwo) {
    xvfbtest::CXvfb xvfb(kWidth + 80, kHeight + 80);
    if (!xvfb.Up()) {
        GTEST_SKIP() << "Xvfb cannot start: " << xvfb.Why();
    }
    xvfbtest::CProgramProcess program(xvfb, RunMenuProgram);
    const std::string place = program.Line(20000);
    int x = 0;
    int y = 0;
    ASSERT_EQ(std::sscanf(place.c_str(), "%d %d", &x, &y), 2) << place;
    // A plain click opens the menu with its top-left at the pointer; the
    // release over the first item leaves it open.
    const int px = x + 60;
    const int py = y + 70;
    ASSERT_EQ(xvfbtest::XDo(xvfb, "mousemove " + std::to_string(px) + " " +
                                      std::to_string(py) + " click 1"),
              0);
    EXPECT_EQ(program.Line(400), "") << "the opening click chose";
    // The second item's middle, 1.5 items down.
    const int item2 = py + CPopupMenu::kItemHeight * 3 / 2;
    ASSERT_EQ(xvfbtest::XDo(xvfb, "mousemove " + std::to_string(px + 10) + " " +
                                      std::to_string(item2) + " click 1"),
              0);
    EXPECT_EQ(program.Line(5000), "chose 2");
    EXPECT_EQ(program.Quit(), 0);
}

}  // namespace
