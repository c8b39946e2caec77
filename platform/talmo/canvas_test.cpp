// The canvas and the menu bar we draw: rectangles land where asked, the bar
// takes its rows and hides, an open menu shows its items, and a scripted
// press on the bar chooses an item that reaches the application.
#include "platform/talmo/canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/talmo/appl.h"

namespace {

// Runs drawing and menu tracking without a real window. A CMenuAppl hands a CScriptedBackEnd to
// its base class, a test queues timed events there, and Run plays them back on the back end's own
// clock. Results are read from two sides: the events that reach Dispatch, kept as text in log_,
// and the last frame presented, where PixelOf picks a pixel by its row-major index y * width + x.
// The frame changes only when something is presented, so UpdateWindow has to follow a change
// before its pixels are checked. The clipping test needs no application and paints straight into a
// CImage.
std::uint32_t PixelOf(const CScriptedBackEnd& window, int x, int y) {
    return window.Frame()[static_cast<std::size_t>(y) * window.FrameWidth() + x];
}

TEST(ImCanvas, RectanglesAndFramesAreClippedToTheImage) {
    CSpoolSys sys;
    CImage image(CImCreation(&sys, 8, 6), CImParms());
    CImCanvas canvas(&image);
    ASSERT_EQ(canvas.FillRect(image.TotalArea(), 0xFF000000u), 0);
    // CiRect takes top, left, bottom, right, with bottom and right exclusive. Rows -3 to 1 and
    // columns 6 to 19 are asked for, and only rows 0 and 1 of columns 6 and 7 lie in the 8 by 6
    // image.
    ASSERT_EQ(canvas.FillRect(CiRect(-3, 6, 2, 20), 0xFFFF0000u), 0);
    ASSERT_EQ(canvas.FrameRect(CiRect(2, 0, 6, 4), 0xFF00FF00u), 0);
    ASSERT_EQ(canvas.BlendRect(CiRect(5, 7, 6, 8), 0x80FFFFFFu), 0);
    ASSERT_TRUE(image.Hold());
    const std::uint32_t* p = image.Pixels();
    const std::vector<std::string> rows = [&] {
        std::vector<std::string> out;
        for (int y = 0; y < 6; ++y) {
            std::string row;
            for (int x = 0; x < 8; ++x) {
                const std::uint32_t v = p[y * 8 + x];
                row += v == 0xFF000000u   ? '.'
                       : v == 0xFFFF0000u ? 'R'
                       : v == 0xFF00FF00u ? 'G'
                                          : '?';
            }
            out.push_back(row);
        }
        return out;
    }();
    // The blended pixel is the '?' at the end of the last row, so its exact value is checked here.
    // Alpha 0x80 is 128 of 255, and white over black gives 255 * 128 / 255 = 128, or 0x80, in each
    // colour channel.
    EXPECT_EQ(p[5 * 8 + 7], 0xFF808080u);  // half white over black
    image.Release(0, 0);
    const std::vector<std::string> expected = {"......RR", "......RR", "GGGG....",
                                               "G..G....", "G..G....", "GGGG...?"};
    EXPECT_EQ(rows, expected);
}

class CMenuAppl : public CAppl {
  public:
    CMenuAppl() {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        // The raw pointer is taken before the move, which leaves backEnd empty. The application
        // owns the back end from then on, so window_ must not be used after the application is
        // gone.
        window_ = backEnd.get();
        SetBackEnd(std::move(backEnd));
        CMenu* file = MenuBar()->AddMenu(2, "File");
        open_ = file->AppendItem("Open");
        file->AppendSeparator();
        greyed_ = file->AppendItem("Print", false);
        CMenu* view = MenuBar()->AddMenu(3, "View");
        grid_ = view->AppendItem("Grid", true, true);
    }
    CScriptedBackEnd* window_;
    long open_ = 0;
    long greyed_ = 0;
    long grid_ = 0;
    std::vector<std::string> log_;
    std::vector<int> opened_;

  protected:
    // Pointer moves are kept out of log_ and leave only the bar's state at that moment, so tests
    // can compare the log without listing each move.
    void Dispatch(const sTalmoEvent& e) override {
        if (e.kind == eTalmoEvent::kPointerMove) {
            hiddenAtMove_.push_back(MenuBarHidden());
            return;
        }
        log_.push_back(e.ToString());
    }

  public:
    std::vector<bool> hiddenAtMove_;
};

TEST(Canvas, TheBarTakesItsRowsAndHides) {
    CMenuAppl appl;
    ASSERT_EQ(appl.MakeCanvas(200, 100), 0);
    CCanvas* canvas = appl.Canvas();
    EXPECT_EQ(canvas->MenuBarHeight(), CMenuBar::kHeight);
    EXPECT_EQ(canvas->ContentArea(), CiRect(CMenuBar::kHeight, 0, 100, 200));
    // The fill covers the bar's rows too, so that the last check can tell whether drawing the bar
    // overwrote the image beneath it.
    canvas->FillRect(canvas->Image()->TotalArea(), 0xFF0000FFu);
    ASSERT_EQ(appl.UpdateWindow(), 0);
    // Column 199 is the rightmost one, well clear of the menu titles, so the plain bar colour is
    // expected there.
    EXPECT_EQ(PixelOf(*appl.window_, 199, 5), CCanvas::kBarColour);
    EXPECT_EQ(PixelOf(*appl.window_, 199, CMenuBar::kHeight - 1), CCanvas::kBarLine);
    EXPECT_EQ(PixelOf(*appl.window_, 199, CMenuBar::kHeight), 0xFF0000FFu);
    appl.MenuBar()->SetHidden(true);
    EXPECT_TRUE(appl.MenuBarHidden());
    EXPECT_EQ(appl.MenuBarHeight(), 0);
    EXPECT_EQ(canvas->ContentArea().top, 0);
    ASSERT_EQ(appl.UpdateWindow(), 0);
    EXPECT_EQ(PixelOf(*appl.window_, 199, 5), 0xFF0000FFu)
        << "the drawing beneath stayed";
}

TEST(Canvas, ScriptedPressOnTheBarChoosesTheItemUnderTheRelease) {
    CMenuAppl appl;
    ASSERT_EQ(appl.MakeCanvas(200, 100), 0);
    std::vector<std::uint32_t> listPixel;
    appl.MenuBar()->SetOnOpen([&](int menu) {
        appl.opened_.push_back(menu);
        // The frame is presented from inside the callback because the list is gone again by the
        // time Run returns.
        appl.UpdateWindow();
        // While open, the list is drawn below the title.
        listPixel.push_back(PixelOf(*appl.window_, 40, CMenuBar::kHeight + 3));
    });
    // Press on "File", slide to "View", back to "File", release on "Open".
    sTalmoEvent e;
    e.kind = eTalmoEvent::kButtonDown;
    e.time = 10;
    e.x = 10;
    e.y = 5;
    appl.window_->Script(e);
    appl.window_->Move(12, 90, 5);
    appl.window_->Move(14, 20, 5);
    appl.window_->Move(16, 20, CMenuBar::kHeight + 5);
    e.kind = eTalmoEvent::kButtonUp;
    e.time = 18;
    e.y = CMenuBar::kHeight + 5;
    e.x = 20;
    appl.window_->Script(e);
    // A press on a greyed item chooses nothing.
    e.kind = eTalmoEvent::kButtonDown;
    e.time = 30;
    e.x = 10;
    e.y = 5;
    appl.window_->Script(e);
    e.kind = eTalmoEvent::kButtonUp;
    e.time = 32;
    // Two item heights down passes "Open" and the separator and lands on the greyed "Print"; x is
    // still 10 from the press.
    e.y = CMenuBar::kHeight + 2 * CMenuBar::kItemHeight + 5;
    appl.window_->Script(e);
    appl.window_->Click(40, 10, 60);  // in the content: the program's
    appl.window_->Quit(50);
    appl.Run();
    // The presses on the bar leave no button events in the log. The first arrives as a single menu
    // event carrying the time of the release, and the second leaves nothing.
    const std::vector<std::string> expected = {
        "menu t=18 id=" + std::to_string(appl.open_), "buttondown t=40 at 10,60",
        "buttonup t=40 at 10,60", "quit t=50"};
    EXPECT_EQ(appl.log_, expected);
    // The callback also reports closing, as menu 0. The first press gives 2, 3, 2, 0 as the
    // pointer slides from File to View and back, and the second gives 2, 0.
    EXPECT_EQ(appl.opened_, (std::vector<int>{2, 3, 2, 0, 2, 0}));
    EXPECT_EQ(listPixel[0], CCanvas::kListColour);
    EXPECT_EQ(appl.MenuBar()->OpenMenu(), 0);
    EXPECT_TRUE(appl.MenuBar()->IsChecked(appl.grid_));
}

TEST(Canvas, DisabledBarTakesNoPress) {
    CMenuAppl appl;
    ASSERT_EQ(appl.MakeCanvas(200, 100), 0);
    appl.MenuBar()->SetBarEnabled(false);
    appl.window_->Click(10, 10, 5);
    appl.window_->Quit(20);
    appl.Run();
    // The press on the disabled bar is swallowed: it neither chooses an item nor reaches the
    // program as button events.
    EXPECT_EQ(appl.log_, (std::vector<std::string>{"quit t=20"}));
}

TEST(Canvas, AutomaticBarShowsOnlyWithThePointerOverIt) {
    CMenuAppl appl;
    ASSERT_EQ(appl.MakeCanvas(200, 100), 0);
    appl.SetAutoMenuBar(1);
    EXPECT_FALSE(appl.MenuBarHidden()) << "the pointer starts at the top";
    appl.window_->Move(5, 50, 60);
    appl.window_->Move(6, 50, 3);
    appl.window_->Move(7, 50, 70);
    appl.window_->Quit(20);
    appl.Run();
    // The state is sampled inside Dispatch, so the bar must already have followed the pointer when
    // the move arrives: y 60 hides it, y 3 shows it and y 70 hides it again.
    EXPECT_EQ(appl.hiddenAtMove_, (std::vector<bool>{true, false, true}));
    appl.SetAutoMenuBar(0);
    EXPECT_TRUE(appl.MenuBarHidden()) << "the bar stays as it was left";
}

}  // namespace
