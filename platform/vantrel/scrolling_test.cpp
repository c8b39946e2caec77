// The scrolling list, its scroll bar and groove, the panel container and
// the resizer.
#include "platform/vantrel/scrolling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vantrel/vantrel_test.h"
#include "talmoui/elementdraw_test.h"

namespace {

// Exercises the list, bar, groove, panel container and resizer inside a real element tree owned by
// the test application. Some tests call the controls directly and read back offsets, thumb
// rectangles or pixels; others queue pointer events in a script and let RunScript play them. The
// fixture only places the elements: a test that scrolls must first hand the content to SetContent,
// and one that looks at the thumb must attach the bar. The pointers do not own what they point to,
// so destroying an element through the root leaves its pointer dangling.
class ScrollTest : public ::testing::Test {
  protected:
    // A horizontal list of 100 x 40 at (10, 200) with a content of 250 x 40,
    // and a bar of 100 x 10 below it.
    ScrollTest() {
        // Rectangles are written top, left, bottom, right: {200, 10, 240, 110} is 100 wide and 40
        // high, with its corner at x 10, y 200.
        list = Add<CScrollList>(appl.Root(), "list", {200, 10, 240, 110});
        // The content's rectangle is in the list's coordinates, so its left edge of 0 is scroll
        // offset 0.
        content = Add<CElement>(*list, "content", {0, 0, 40, 250});
        bar = Add<CScrollBar>(appl.Root(), "bar", {240, 10, 250, 110});
    }
    template <class T>
    T* Add(CElement& parent, const char* name, CiRect at) {
        return VtAdd<T>(parent, name, at);
    }
    CVtAppl appl;
    CScrollList* list = nullptr;
    CElement* content = nullptr;
    CScrollBar* bar = nullptr;
};

TEST_F(ScrollTest, TheOffsetStaysBetweenTheContentsEndAndZero) {
    ASSERT_EQ(list->SetContent(content, 0), 0);
    // The list's length minus the content's: 100 - 250 = -150.
    EXPECT_EQ(list->MinOffset(), -150);
    struct sCase {
        long wanted;
        long got;
    };
    // The cases run on one list without a reset, so each starts from the offset the last one left.
    // -400 is raised to -150 and 25 is lowered to 0.
    for (const sCase c :
         {sCase{-40, -40}, sCase{-400, -150}, sCase{25, 0}, sCase{-150, -150}}) {
        ASSERT_EQ(list->ScrollTo(c.wanted, 0), 0);
        EXPECT_EQ(list->ScrollOffset(), c.got) << c.wanted;
        EXPECT_EQ(content->Location().left, c.got);
        EXPECT_EQ(content->Location().top, 0);
    }
    // Off, the content goes back to 0 and stays there.
    ASSERT_EQ(list->SetScrollable(0), 0);
    EXPECT_EQ(list->ScrollOffset(), 0);
    // Scrolling while off is not an error: the call returns 0 and the offset stays put.
    ASSERT_EQ(list->ScrollTo(-50, 0), 0);
    EXPECT_EQ(list->ScrollOffset(), 0);
}

TEST_F(ScrollTest, ContentThatFitsDoesNotScroll) {
    // 60 wide in a list of 100: the difference would be +40, but the lowest offset is never above
    // 0, so there is no range to scroll in.
    auto* small = Add<CElement>(*list, "small", {0, 0, 40, 60});
    ASSERT_EQ(list->SetContent(small, 0), 0);
    EXPECT_EQ(list->MinOffset(), 0);
    ASSERT_EQ(list->ScrollTo(-20, 0), 0);
    EXPECT_EQ(list->ScrollOffset(), 0);
}

TEST_F(ScrollTest, ContentMustBeAChildOfTheList) {
    EXPECT_EQ(list->SetContent(nullptr, 0), 13);
    // The bar is a sibling of the list, not its child, hence 14 rather than the 13 for null.
    // Neither refused call sets a content.
    EXPECT_EQ(list->SetContent(bar, 0), 14);
    EXPECT_EQ(list->Content(), nullptr);
    // Without a content there is nothing to move, and ScrollTo answers 6.
    EXPECT_EQ(list->ScrollTo(-10, 0), 6);
    EXPECT_EQ(list->SetMode(3), 13);
}

TEST_F(ScrollTest, AVerticalListMovesItsContentsTop) {
    auto* column = Add<CScrollList>(appl.Root(), "column", {0, 300, 100, 340});
    // 260 high in a column 100 high gives a lowest offset of 100 - 260 = -160. Both are 40 wide,
    // so in the default horizontal mode nothing would scroll.
    auto* items = Add<CElement>(*column, "items", {0, 0, 260, 40});
    ASSERT_EQ(column->SetMode(2), 0);
    ASSERT_EQ(column->SetContent(items, 0), 0);
    ASSERT_EQ(column->ScrollTo(-500, 0), 0);
    EXPECT_EQ(column->ScrollOffset(), -160);
    EXPECT_EQ(items->Location().top, -160);
    EXPECT_EQ(items->Location().left, 0);
    // The content grows: the offset is kept, or reset.
    ASSERT_EQ(items->SetLocation(CiRect(-160, 0, 140, 40), 0), 0);
    // The content is now 300 high (-160 to 140), so the lowest offset drops to -200 and the
    // current -160 is still in range.
    ASSERT_EQ(column->UpdateScrolling(1, 0), 0);
    EXPECT_EQ(column->ScrollOffset(), -160);
    ASSERT_EQ(column->UpdateScrolling(1, 1), 0);
    EXPECT_EQ(column->ScrollOffset(), 0);
}

TEST_F(ScrollTest, TheThumbShowsTheViewsShareAndPlace) {
    ASSERT_EQ(list->SetContent(content, 0), 0);
    ASSERT_EQ(bar->Attach(list), 0);
    // 100 of 250 shown: a thumb of 40 of the bar's 100 pixels.
    EXPECT_EQ(bar->Thumb(), (CiRect{0, 0, 10, 40}));
    ASSERT_EQ(list->ScrollTo(-150, 0), 0);
    // A thumb of 40 can travel 100 - 40 = 60 pixels. Offset -150 is the whole range, so it stands
    // at 60; -75 is half of it, so it stands at 30.
    EXPECT_EQ(bar->Thumb(), (CiRect{0, 60, 10, 100}));
    ASSERT_EQ(list->ScrollTo(-75, 0), 0);
    EXPECT_EQ(bar->Thumb(), (CiRect{0, 30, 10, 70}));
    // A very long content keeps the shortest thumb.
    bar->SetMinThumb(12);
    // The content becomes 2000 long, for which the plain share would be 100 * 100 / 2000 = 5
    // pixels, below the minimum of 12. SetMinThumb only stores its value; UpdateScrolling is what
    // makes the bar recompute.
    ASSERT_EQ(content->SetLocation(CiRect(0, -75, 40, 2000 - 75), 0), 0);
    ASSERT_EQ(list->UpdateScrolling(0, 1), 0);
    EXPECT_EQ(bar->Thumb().Width(), 12);
    // A list that goes away leaves the bar without one.
    ASSERT_EQ(appl.Root().DestroyDescendent(list, 1, 0), 0);
    EXPECT_EQ(bar->List(), nullptr);
    EXPECT_EQ(bar->Refresh(0), 0);
    EXPECT_TRUE(bar->Thumb().IsEmpty());
}

TEST_F(ScrollTest, TheThumbIsDrawnWhereItIs) {
    ASSERT_EQ(list->SetContent(content, 0), 0);
    ASSERT_EQ(bar->Attach(list), 0);
    ASSERT_EQ(list->ScrollTo(-75, 0), 0);
    // The default thumb colour is the same grey that is expected beside the thumb, so without
    // another colour the pixel checks could not tell them apart.
    bar->SetThumbColor(CImVector(0xFF00FF00u));
    auto* root = appl.canvas->HoElement();
    root->EnableBlitter(0);
    root->SetMustRender(1);
    ASSERT_EQ(appl.canvas->Repaint(nullptr), 1);
    // The bar is at (10, 240) on the desktop, its thumb at 30..70 of it.
    CImage& window = *appl.canvas->DrawingDest();
    // The right edge is exclusive: 30 and 69 are the first and last thumb pixels, 29 and 70 the
    // first ones outside.
    EXPECT_EQ(PixelAt(window, 10 + 30, 245), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(window, 10 + 69, 249), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(window, 10 + 29, 245), 0xFF808080u);
    EXPECT_EQ(PixelAt(window, 10 + 70, 245), 0xFF808080u);
}

TEST_F(ScrollTest, DraggingTheThumbScrollsAndPressesBesideItPage) {
    ASSERT_EQ(list->SetContent(content, 0), 0);
    ASSERT_EQ(bar->Attach(list), 0);
    // The bar is at (10, 240) on the desktop; the thumb covers x 10..50.
    appl.Press(10, 20, 245);
    // 30 of 60 pixels is half the travel, so half of the 150 range: offset -75. The move and the
    // release are queued before the script runs because a thumb drag lasts until the button comes
    // up.
    appl.script->Move(20, 50, 245);  // +30 of the 60 the thumb can go
    appl.Release(30, 50, 245);
    appl.RunScript(60);
    EXPECT_EQ(list->ScrollOffset(), -75);
    EXPECT_EQ(bar->Thumb().left, 30);
    // A press right of the thumb pages one view further.
    appl.Click(appl.script->Now() + 10, 105, 245);
    appl.RunScript(appl.script->Now() + 50);
    EXPECT_EQ(list->ScrollOffset(), -150);
}

// The tracking procedures are plain functions without a context argument, so they reach the
// running test's log through this pointer. It must be set before the script plays.
std::vector<std::string>* gGrooveLog = nullptr;
long GrooveStart(CControl*, const C2iVector& p) {
    gGrooveLog->push_back("start " + std::to_string(p.y));
    return 0;
}
long GrooveTrack(CControl*, const C2iVector& p) {
    gGrooveLog->push_back("track " + std::to_string(p.y));
    return 0;
}
long GrooveEnd(CControl*, const C2iVector& p) {
    gGrooveLog->push_back("end " + std::to_string(p.y));
    return 0;
}

TEST_F(ScrollTest, AGrooveAttachedToAVerticalListHandsItsDragToTheProcedures) {
    std::vector<std::string> log;
    gGrooveLog = &log;
    auto* column = Add<CScrollList>(appl.Root(), "column", {0, 300, 100, 340});
    auto* items = Add<CElement>(*column, "items", {0, 0, 200, 40});
    ASSERT_EQ(column->SetMode(2), 0);
    ASSERT_EQ(column->SetContent(items, 0), 0);
    auto* groove = Add<CGroove>(appl.Root(), "groove", {0, 340, 100, 350});
    ASSERT_EQ(groove->Attach(column), 0);
    groove->SetTrackingMode(CControl::kTrackDesktop);
    groove->SetTrackingProcs(&GrooveStart, &GrooveTrack, &GrooveEnd);
    // The thumb: half the groove, at its top.
    EXPECT_EQ(groove->Thumb(), (CiRect{0, 0, 50, 10}));
    appl.Press(10, 345, 10);
    appl.script->Move(20, 345, 35);
    appl.Release(30, 345, 35);
    appl.RunScript(60);
    // The pointer moved 25 of the 50 pixels the thumb can travel, half of the range of 100, hence
    // -50. The drag scrolls the list as well as calling the procedures.
    EXPECT_EQ(column->ScrollOffset(), -50);
    EXPECT_EQ(groove->Thumb().top, 25);
    EXPECT_EQ(log, (std::vector<std::string>{"start 10", "track 35", "end 35"}));
    // The log is a local of this test, so the pointer must not outlive it.
    gGrooveLog = nullptr;
}

TEST_F(ScrollTest, ThePanelContainerShowsOnePanelAtATime) {
    auto* panels = Add<CPanelContainer>(appl.Root(), "panels", {0, 0, 50, 50});
    // Built by hand instead of through Add, because the test has to choose the priorities itself.
    auto* first = new CElement(CElemCreate({0, 0, 50, 50}, 1, 1, 0, "first", 0, 0));
    auto* second = new CElement(CElemCreate({0, 0, 50, 50}, 1, 1, 0, "second", 0, 0));
    // Panel numbers follow the priorities, not the order of adding.
    ASSERT_EQ(panels->AddDescendent(second, 30, 0, nullptr, CExSysCreation()), 0);
    ASSERT_EQ(panels->AddDescendent(first, 20, 0, nullptr, CExSysCreation()), 0);
    EXPECT_EQ(panels->ShownPanel(), 0);
    ASSERT_EQ(panels->ShowPanel(1, 1), 0);
    EXPECT_EQ(panels->ShownPanel(), 1);
    EXPECT_TRUE(first->Visible());
    EXPECT_FALSE(second->Visible());
    ASSERT_EQ(panels->ShowPanel(2, 1), 0);
    EXPECT_FALSE(first->Visible());
    EXPECT_TRUE(second->Visible());
    // A number without a panel is refused with 6 and leaves panel 2 showing.
    EXPECT_EQ(panels->ShowPanel(3, 1), 6);
    EXPECT_EQ(panels->ShownPanel(), 2);
    ASSERT_EQ(panels->ShowPanel(0, 1), 0);
    EXPECT_FALSE(second->Visible());
}

long ResizerTrack(CControl* c, const C2iVector& p) {
    // Keeps the handle's parent at least 148 high, as a strip does.
    CElement* strip = c->Parent();
    CiRect r = strip->Location();
    // The bottom edge follows 5 below the pointer but never comes closer than 148 to the top. With
    // the top at 0, y 250 gives 255, while y 60 gives 65, which is raised to 148.
    r.bottom = std::max(r.top + 148, p.y + 5);
    return strip->SetLocation(r, 1);
}

TEST_F(ScrollTest, AResizerWithoutItsWindowFlagRunsItsProcedures) {
    auto* strip = Add<CControl>(appl.Root(), "strip", {0, 350, 200, 400});
    auto* handle = Add<CResizer>(*strip, "handle", {190, 0, 200, 50});
    handle->SetTrackingMode(CControl::kTrackDesktop);
    // Only the tracking procedure is given; the start and end procedures may be null.
    handle->SetTrackingProcs(nullptr, &ResizerTrack, nullptr);
    appl.Press(10, 370, 195);
    appl.script->Move(20, 370, 250);
    appl.script->Move(30, 370, 60);
    appl.Release(40, 370, 60);
    appl.RunScript(80);
    EXPECT_EQ(strip->Location().bottom, 148);
}

}  // namespace
