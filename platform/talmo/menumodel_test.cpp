/*
 * Checks the menu bar on a fixture of two menus, 128 and 129, whose handler records each id it
 * receives in chosen_. The first tests call the bar directly for states, choices and hiding. The
 * scripted test runs an application that passes button presses to Track and menu events to Choose,
 * so both routes end in the same record. The last test covers the list geometry and Clear.
 */
#include "platform/talmo/menumodel.h"

#include <gtest/gtest.h>

#include "platform/talmo/appl.h"

namespace {

class MenuBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CMenu* file = bar_.AddMenu(128, "File");
        open_ = file->AppendItem("Open");
        file->AppendSeparator();
        // Added greyed, and numbered 3 because the separator is item 2.
        quit_ = file->AppendItem("Quit", false);
        CMenu* view = bar_.AddMenu(129, "View");
        grid_ = view->AppendItem("Grid", true, true);
        bar_.SetHandler([this](long id) { chosen_.push_back(id); });
    }
    CMenuBar bar_;
    long open_ = 0, quit_ = 0, grid_ = 0;
    std::vector<long> chosen_;
};

TEST_F(MenuBarTest, IdsAreMenuTimes256PlusItemAndStatesReadBack) {
    EXPECT_EQ(open_, 128 * 256 + 1);
    EXPECT_EQ(quit_, 128 * 256 + 3);
    EXPECT_EQ(grid_, 129 * 256 + 1);
    EXPECT_TRUE(bar_.IsEnabled(open_));
    EXPECT_FALSE(bar_.IsEnabled(quit_));
    EXPECT_TRUE(bar_.IsChecked(grid_));
    EXPECT_TRUE(bar_.Check(grid_, false));
    EXPECT_FALSE(bar_.IsChecked(grid_));
    EXPECT_TRUE(bar_.Enable(quit_, true));
    EXPECT_TRUE(bar_.IsEnabled(quit_));
    EXPECT_FALSE(bar_.Enable(128 * 256 + 2, true)) << "a separator has no state";
    EXPECT_FALSE(bar_.Enable(130 * 256 + 1, true)) << "no such menu";
}

TEST_F(MenuBarTest, GreyedSeparatorAndUnknownItemsAreNotChosen) {
    EXPECT_FALSE(bar_.Choose(quit_));
    EXPECT_FALSE(bar_.Choose(128 * 256 + 2));
    // Menu 128 has three items, so number 9 is out of range.
    EXPECT_FALSE(bar_.Choose(128 * 256 + 9));
    EXPECT_TRUE(chosen_.empty());
}

TEST_F(MenuBarTest, HiddenBarHasNoHeightAndNoTitles) {
    EXPECT_EQ(bar_.Height(), CMenuBar::kHeight);
    bar_.SetHidden(true);
    EXPECT_EQ(bar_.Height(), 0);
    EXPECT_EQ(bar_.TitleAt(10, 10), 0);
}

// An application whose button presses in the bar track the menus.
class CMenuModelAppl : public CAppl {
  public:
    explicit CMenuModelAppl(CMenuBar* bar) : bar_(bar) {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        // The raw pointer is taken before the back end is moved away, so that the test can go on
        // adding events to the script.
        script_ = backEnd.get();
        SetBackEnd(std::move(backEnd));
    }
    CMenuBar* bar_;
    CScriptedBackEnd* script_;

  protected:
    // Moves and releases are not handled here; they matter only through what Track reads while it
    // follows the press.
    void Dispatch(const sTalmoEvent& e) override {
        if (e.kind == eTalmoEvent::kButtonDown) {
            bar_->Track(e.x, e.y);
        } else if (e.kind == eTalmoEvent::kMenu) {
            bar_->Choose(e.menuId);
        }
    }
};

TEST_F(MenuBarTest, ScriptedClickOnAnItemReachesItsHandler) {
    CMenuModelAppl appl(&bar_);
    sTalmoEvent e;
    e.kind = eTalmoEvent::kButtonDown;
    e.time = 10;
    // 100 / 80 is 1, the second title in the bar.
    e.x = 100;  // on "View"
    e.y = 5;
    appl.script_->Script(e);
    e.kind = eTalmoEvent::kPointerMove;  // slides back to "File", then down
    e.time = 20;
    // y is still 5, so the pointer is on the bar over the first title and the open menu changes to
    // "File".
    e.x = 10;
    appl.script_->Script(e);
    e.kind = eTalmoEvent::kButtonUp;
    e.time = 30;
    // y is 22, and (22 - 20) / 18 + 1 gives item 1.
    e.y = CMenuBar::kHeight + 2;  // item 1, "Open"
    appl.script_->Script(e);
    // A release on the separator chooses nothing.
    e.kind = eTalmoEvent::kButtonDown;
    e.time = 40;
    e.y = 5;
    appl.script_->Script(e);
    e.kind = eTalmoEvent::kButtonUp;
    e.time = 50;
    // y is 40, and (40 - 20) / 18 + 1 gives item 2, the separator.
    e.y = CMenuBar::kHeight + CMenuBar::kItemHeight + 2;
    appl.script_->Script(e);
    appl.script_->Menu(60, grid_);
    appl.script_->Quit(70);
    appl.Run();
    // One id comes from the tracked click and one from the menu event; the release on the
    // separator leaves no entry.
    EXPECT_EQ(chosen_, (std::vector<long>{open_, grid_}));
}

TEST_F(MenuBarTest, AnOpenListIsWiderThanItsTitleAndClearingEmptiesTheBar) {
    const CiRect list = bar_.ListRect(128);
    EXPECT_EQ(list.right - list.left, CMenuBar::kListWidth);
    // Past the title's width, within the list: still the item.
    const int x = CMenuBar::kListWidth - 5;
    const int y = CMenuBar::kHeight + CMenuBar::kItemHeight / 2;
    EXPECT_EQ(bar_.ItemAt(128, x, y), open_);
    // The right edge is exclusive: x 239 is the last column of the list.
    EXPECT_EQ(bar_.ItemAt(128, CMenuBar::kListWidth, y), 0);
    bar_.Clear();
    EXPECT_TRUE(bar_.BarMenus().empty());
    EXPECT_EQ(bar_.Menu(128), nullptr);
    EXPECT_NE(bar_.AddMenu(128, "File"), nullptr) << "the number is free again";
}

}  // namespace
