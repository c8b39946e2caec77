// The menus: built from the resource file's lists, their states from the
// document and the preferences, and each item's command reached through
// the bar; what happens without a document and under a modal phase; the
// help and web-address items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialogs/modevadialog.h"
#include "app/document/modevadoc.h"
#include "app/main/headlessapp_test.h"
#include "app/main/modevaapp.h"
#include "app/main/shellopen.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/menumodel.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/resourceenv.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace {

using headlessapp::CDispatchApp;
using headlessapp::CHeadlessApp;
using headlessapp::CHintRecorder;
using headlessapp::HeadlessAppTest;

// Each test starts with all menus built and no document. Choose goes through the bar, so enabled
// states and modal phases count, while tests that call DispatchMenuCommand directly skip the bar.
// The command that was reached is read back as a line in app_->log.
class MenusTest : public HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so the tests may use the built
        // menus without checking the build again.
        ASSERT_EQ(app_->BuildMenus(), 0);
    }
    std::unique_ptr<CHeadlessApp> MakeApp() override {
        return std::make_unique<CDispatchApp>();
    }
    // Chooses |item| of |menu| on the bar, as a click does.
    void Choose(int menu, int item) {
        // The bar's answer is dropped; a test that needs to know whether the choice was accepted
        // calls the bar itself.
        app_->MenuBar()->Choose(CMenuBar::ItemId(menu, item));
    }
    // The item's text.
    std::string Text(int menu, int item) {
        // A missing menu or item yields a marker text, so a wrong number shows as a failed
        // comparison instead of a null dereference.
        const CMenu* m = app_->MenuBar()->Menu(menu);
        return m != nullptr && m->Item(item) != nullptr ? m->Item(item)->text : "<none>";
    }
    bool Enabled(int menu, int item) {
        return app_->MenuBar()->IsEnabled(CMenuBar::ItemId(menu, item));
    }
    bool Checked(int menu, int item) {
        return app_->MenuBar()->IsChecked(CMenuBar::ItemId(menu, item));
    }
};

// Each list's menu, item count and separators.
struct sListCase {
    int menu;
    long list;
    // Counts the items only. The resource list has one entry more, because its entry 0 makes no
    // item: menu 2 with 16 items needs 17 entries in list 10.
    int count;
    // Item positions, counted from 1, whose entry in the list is a single dash.
    std::vector<int> separators;
};
// One list may feed several menus: lists 41 to 44 make menus 7 to 10 and again 12 to 15, and list
// 51 makes both 17 and 18. A change to such a list must be entered in each of its rows.
const sListCase kLists[] = {
    {2, 10, 16, {8, 11, 13, 15}},
    {3, 11, 6, {}},
    {4, 20, 7, {3, 6}},
    {5, 30, 6, {5}},
    {6, 40, 25, {15, 17, 24}},
    {7, 41, 2, {}},
    {8, 42, 2, {}},
    {9, 43, 2, {}},
    {10, 44, 5, {}},
    {11, 45, 14, {}},
    {12, 41, 2, {}},
    {13, 42, 2, {}},
    {14, 43, 2, {}},
    {15, 44, 5, {}},
    {16, 50, 9, {5, 8}},
    {17, 51, 7, {}},
    {18, 51, 7, {}},
    {19, 52, 5, {}},
    {20, 60, 4, {}},
    {21, 70, 16, {2, 4, 13}},
};

TEST_F(MenusTest, EveryListBecomesItsMenuWithTheIdsItsEntriesGive) {
    const CResourceEnv& env = *app_->ResourceEnv();
    // The expected texts are put together with the prefix from the resource file, and the
    // assertion pins that prefix down once.
    const CIxTextLocal prefix(env, "$win shortcut string", 0);
    ASSERT_STREQ(prefix.Text(), "Ctrl+");
    for (const sListCase& c : kLists) {
        const CMenu* menu = app_->MenuBar()->Menu(c.menu);
        ASSERT_NE(menu, nullptr) << c.menu;
        ASSERT_EQ(menu->Count(), c.count) << c.menu;
        CIxText entries(env, c.list, -1);
        ASSERT_EQ(long(entries.entries_), c.count + 1) << c.list;
        for (int item = 1; item <= c.count; ++item) {
            // The one reader is moved from entry to entry, so the index must be set before the
            // text is read.
            entries.SetIndex(item);
            const std::string entry = entries.Text();
            const sMenuItem* made = menu->Item(item);
            const bool separator = std::find(c.separators.begin(), c.separators.end(),
                                             item) != c.separators.end();
            // First the resource file is held against the table, then the built item, so a failure
            // tells which of the two has changed.
            EXPECT_EQ(entry == "-", separator) << c.menu << "/" << item;
            EXPECT_EQ(made->separator, separator) << c.menu << "/" << item;
            if (!separator) {
                // Only the first slash splits an entry. What follows it becomes the shortcut, set
                // off by a tab: "Save/S" gives "Save", a tab and "Ctrl+S". An entry without a
                // slash is taken over unchanged.
                const std::size_t slash = entry.find('/');
                const std::string expected = slash == std::string::npos
                                                 ? entry
                                                 : entry.substr(0, slash) + "\t" +
                                                       prefix.Text() +
                                                       entry.substr(slash + 1);
                EXPECT_EQ(made->text, expected) << c.menu << "/" << item;
            }
            // The id the drawn bar hands on for the row of the entry.
            const CiRect list = app_->MenuBar()->ListRect(c.menu);
            // A menu whose list has an empty rectangle offers no row to hit, and a separator has
            // no command id to compare, so both skip the hit test.
            if (!list.IsEmpty() && !separator) {
                // Aims at the middle of the row, which keeps the point clear of the neighbouring
                // rows. Item 3 is probed two and a half row heights below the top of the list.
                const long y = list.top + (item - 1) * CMenuBar::kItemHeight +
                               CMenuBar::kItemHeight / 2;
                EXPECT_EQ(app_->MenuBar()->ItemAt(c.menu, int(list.left + 5), int(y)),
                          c.menu * 256 + item)
                    << c.menu << "/" << item;
            }
        }
    }
    // An id is the menu times 256 plus the item: 6 * 256 + 25 is 1561.
    EXPECT_EQ(CMenuBar::ItemId(6, 25), 1561);
    EXPECT_EQ(Text(2, 4), "Save\tCtrl+S");
    // Only the top menus stand on the bar. The other thirteen, 3, 7 to 15 and 17 to 19, are
    // reached as submenus of these.
    EXPECT_EQ(app_->MenuBar()->BarMenus(), (std::vector<int>{2, 4, 5, 6, 16, 20, 21}));
}

TEST_F(MenusTest, SubmenusTakeTheirParentsItemsAndKeepTheirTexts) {
    struct sPlace {
        int parent;
        int item;
        int submenu;
        const char* text;
    };
    // Submenus nest two deep: item 16 of menu 6 opens menu 11, whose own items open menus 12 to
    // 15.
    const sPlace places[] = {
        {2, 6, 3, "Export"},
        {6, 2, 7, "Rectangle"},
        {6, 10, 8, "Sweep"},
        {6, 11, 9, "Flat Polygon"},
        {6, 13, 10, "Stairs"},
        {6, 16, 11, "Stacked"},
        {11, 2, 12, "Rectangle"},
        {11, 10, 13, "Sweep"},
        {11, 11, 14, "Flat Polygon"},
        {11, 13, 15, "Stairs"},
        {16, 1, 17, "Quick Reduction"},
        {16, 2, 18, "Final Reduction"},
        {16, 3, 19, "Maximum Texture Size"},
    };
    for (const sPlace& p : places) {
        const sMenuItem* item = app_->MenuBar()->Menu(p.parent)->Item(p.item);
        EXPECT_EQ(item->submenu, p.submenu) << p.parent << "/" << p.item;
        EXPECT_EQ(item->text, p.text) << p.parent << "/" << p.item;
        // A submenu's item is not a command of its own.
        EXPECT_FALSE(app_->MenuBar()->Choose(CMenuBar::ItemId(p.parent, p.item)));
    }
    // None of the refused choices may have reached a command on the way.
    EXPECT_TRUE(app_->log.empty());
}

TEST_F(MenusTest, BuildingTwiceRefusesAndDestroyingEmptiesTheBar) {
    // SetUp has already built menu 2, so a second build under the same number must fail.
    EXPECT_NE(app_->BuildMenu(2, 10, -1, -1), 0);
    // The bar has to be emptied before the unknown list is tried. With menu 2 still present, that
    // build would be refused for the wrong reason and the test would prove nothing.
    EXPECT_EQ(app_->DestroyMenus(), 0);
    EXPECT_TRUE(app_->MenuBar()->BarMenus().empty());
    EXPECT_EQ(app_->Menu(2), nullptr);
    // A list the resource file lacks builds nothing.
    EXPECT_NE(app_->BuildMenu(2, 9999, -1, -1), 0);
    EXPECT_EQ(app_->Menu(2), nullptr);
    // Neither the destruction nor the refused build may stop a full build afterwards, which brings
    // back the same seven menus on the bar.
    EXPECT_EQ(app_->BuildMenus(), 0);
    EXPECT_EQ(app_->MenuBar()->BarMenus().size(), 7u);
}

TEST_F(MenusTest, StatesWriteEnabledAndCheckedTogether) {
    // Each row holds the state, then whether the item is enabled and whether it is checked. Bit 0
    // enables and bit 1 checks, so 3 does both. Going from 1 to 2 on the same item also shows that
    // a new state replaces the old one and is not added to it.
    const int states[][3] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}};
    for (const auto& s : states) {
        app_->SetMenuItemState(5, 1, s[0]);
        EXPECT_EQ(Enabled(5, 1), s[1] != 0) << s[0];
        EXPECT_EQ(Checked(5, 1), s[2] != 0) << s[0];
    }
}

TEST_F(MenusTest, WithoutADocumentTheDocumentsItemsAreGreyAndDoNothing) {
    app_->UpdateMenus();
    for (int item : {3, 4, 5, 7, 9, 10, 12}) {
        EXPECT_FALSE(Enabled(2, item)) << item;
    }
    // Making or opening a document, the preferences and quitting make sense with nothing open, so
    // these stay enabled.
    for (int item : {1, 2, 14, 16}) {
        EXPECT_TRUE(Enabled(2, item)) << item;
    }
    for (int item = 1; item <= 4; ++item) {
        EXPECT_FALSE(Enabled(20, item)) << item;
    }
    // Items 2, 4 and 13 are the separators of menu 21 and are left out.
    for (int item : {1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16}) {
        EXPECT_TRUE(Enabled(21, item)) << item;
    }
    // A menu-2 command with no document does nothing.
    for (int item = 1; item <= 16; ++item) {
        // Starts as true so that the false expected below must have been written by the
        // dispatcher. The loop covers every row of menu 2, also items 1 and 2, which the bar shows
        // as enabled.
        bool handled = true;
        EXPECT_EQ(app_->DispatchMenuCommand(2, item, handled), 0);
        EXPECT_FALSE(handled) << item;
    }
    EXPECT_TRUE(app_->log.empty());
}

TEST_F(MenusTest, WithADocumentTheStatesFollowItAndThePreferences) {
    ASSERT_EQ(app_->NewDocument(), 0);
    CModevaDoc& doc = *app_->CurrentDoc();
    app_->UpdateMenus();
    for (int item : {3, 4, 5, 9, 12}) {
        EXPECT_TRUE(Enabled(2, item)) << item;
    }
    // Nothing to revert or to animate, nothing to undo.
    EXPECT_FALSE(Enabled(2, 7));
    EXPECT_FALSE(Enabled(2, 10));
    EXPECT_FALSE(Enabled(4, 1));
    EXPECT_FALSE(Enabled(6, 1));
    EXPECT_FALSE(Enabled(6, 14));
    // Gives the scene something to undo, which is what turns item 1 of menu 4 from grey to enabled
    // after the next UpdateMenus.
    ASSERT_TRUE(doc.Scene().SaveUndoState());
    // Commands are granted one by one by name. Only "Parameter 2" is granted here, so item 20 of
    // menu 6 becomes enabled while item 19, which reaches "Parameter 1", stays grey.
    app_->recorder->can["PhotographOpens"] = true;
    app_->recorder->can["Parameter 2"] = true;
    app_->recorder->can["PlayAnimation"] = true;
    // 16 is the third value in the series 1, 4, 16, 64, so the check mark is expected on item 3 of
    // menu 17.
    ASSERT_EQ(app_->Prefs().SetQuickTextureReduction(16, false), 0);
    ASSERT_EQ(app_->Prefs().SetSoloMode(true, false), 0);
    app_->UpdateMenus();
    EXPECT_TRUE(Enabled(4, 1));
    for (int item : {1, 3, 4, 5, 6, 7, 8, 9, 12}) {
        EXPECT_TRUE(Enabled(6, item)) << item;
    }
    EXPECT_TRUE(Enabled(10, 5));
    // Stacked creation needs a selection.
    EXPECT_FALSE(Enabled(11, 1));
    EXPECT_FALSE(Enabled(15, 5));
    EXPECT_TRUE(Enabled(6, 20));
    EXPECT_FALSE(Enabled(6, 19));
    EXPECT_TRUE(Enabled(20, 3));
    EXPECT_FALSE(Enabled(20, 1));
    EXPECT_TRUE(Checked(5, 1));
    EXPECT_FALSE(Checked(5, 2));
    for (int item = 1; item <= 7; ++item) {
        EXPECT_EQ(Checked(17, item), item == 3) << item;
        EXPECT_TRUE(Enabled(17, item)) << item;
    }
    EXPECT_TRUE(Checked(18, 1));
    for (int item = 1; item <= 5; ++item) {
        // The sizes double from item to item: item 1 is 128 and item 5 is 2048.
        EXPECT_EQ(Checked(19, item), CModevaPrefs::MaxTextureSize() == (64 << item))
            << item;
    }
    // Observing the document, the application refreshes them on its hints.
    ASSERT_EQ(app_->AttachViews(0), 0);
    ASSERT_EQ(app_->Prefs().SetQuickTextureReduction(64, false), 0);
    doc.UpdateAllViews(kHintRefresh, 0, 0, 0, 0, nullptr);
    EXPECT_TRUE(Checked(17, 4));
    ASSERT_EQ(app_->Prefs().SetQuickTextureReduction(4, false), 0);
    // The preference now says 4, which belongs to item 2, yet the mark must stay on item 4 from
    // the earlier 64, because Update does not refresh the menus for this hint.
    doc.UpdateAllViews(kHintModalBegan, 0, 0, 0, 0, nullptr);
    EXPECT_TRUE(Checked(17, 4)) << "hint 202 leaves the menus";
    app_->Prefs().SetSoloMode(false, false);
}

// Every item with a command, and what it reaches.
struct sClickCase {
    int menu;
    int item;
    // The expected log line: the command's name followed by its arguments, if it has any.
    const char* reaches;
};
// In the CreatePrimitive lines the second number is 0 for menu 6 and its submenus and 1 for menu
// 11 and its submenus. The four stairs of menu 10 differ only in the third number, 2 to 5. Items
// that change a preference, undo or redo leave no such line and have tests of their own.
const sClickCase kClicks[] = {
    {2, 1, "NewDocumentCommand"},
    {2, 2, "OpenDocumentCommand none"},
    {2, 3, "NewDocumentCommand"},
    {2, 4, "SaveDocumentCommand"},
    {2, 5, "SaveDocumentAsCommand"},
    {2, 7, "RevertDocumentCommand"},
    {2, 9, "RenderImageCommand"},
    {2, 10, "RenderAnimationCommand"},
    {2, 12, "AddPhotograph"},
    {2, 14, "PreferencesCommand"},
    {2, 16, "Stop"},
    {3, 1, "ExportModel 6"},
    {3, 2, "ExportModel 4"},
    {3, 3, "ExportModel 7"},
    {3, 4, "ExportModel 2"},
    {3, 5, "ExportModel 1"},
    {3, 6, "ExportModel 0"},
    {4, 4, "DeleteSelection"},
    {4, 5, "CloneSelection 0"},
    {6, 1, "CreatePrimitive 2 0 0"},
    {6, 3, "CreatePrimitive 1 0 0"},
    {6, 4, "CreatePrimitive 6 0 0"},
    {6, 5, "CreatePrimitive 7 0 0"},
    {6, 6, "CreatePrimitive 5 0 0"},
    {6, 7, "CreatePrimitive 9 0 0"},
    {6, 8, "CreatePrimitive 12 0 0"},
    {6, 9, "CreatePrimitive 8 0 0"},
    {6, 12, "CreatePrimitive 13 0 4"},
    {6, 14, "CreatePrimitive 20 0 0"},
    {6, 18, "Parameter 0"},
    {6, 19, "Parameter 1"},
    {6, 20, "Parameter 2"},
    {6, 21, "Parameter 3"},
    {6, 22, "Parameter 4"},
    {6, 23, "Parameter 5"},
    {6, 25, "Solve"},
    {7, 1, "CreatePrimitive 3 0 0"},
    {7, 2, "CreatePrimitive 4 0 0"},
    {8, 1, "CreatePrimitive 17 0 1"},
    {8, 2, "CreatePrimitive 18 0 2"},
    {9, 1, "CreatePrimitive 14 0 0"},
    {9, 2, "CreatePrimitive 15 0 0"},
    {10, 1, "CreatePrimitive 16 0 2"},
    {10, 2, "CreatePrimitive 16 0 3"},
    {10, 3, "CreatePrimitive 16 0 4"},
    {10, 4, "CreatePrimitive 16 0 5"},
    {11, 1, "CreatePrimitive 2 1 0"},
    {11, 12, "CreatePrimitive 13 1 4"},
    {11, 14, "CreatePrimitive 20 1 0"},
    {12, 2, "CreatePrimitive 4 1 0"},
    {13, 1, "CreatePrimitive 17 1 1"},
    {14, 2, "CreatePrimitive 15 1 0"},
    {15, 4, "CreatePrimitive 16 1 5"},
    {16, 6, "ExtractTextures 0"},
    {16, 7, "ExtractTextures 1"},
    {20, 1, "AddKeyframe -1"},
    {20, 2, "RemoveSelectedKeyframe"},
    {20, 4, "ClearKeyframes"},
};

TEST_F(MenusTest, EveryItemReachesItsCommandByAClick) {
    ASSERT_EQ(app_->NewDocument(), 0);
    // Every item enabled, so that the bar hands each on.
    for (const sClickCase& c : kClicks) {
        app_->SetMenuItemState(c.menu, c.item, 1);
    }
    // Five of the six exports put the texture question first and take their answer from here; ten
    // answers are more than those need.
    app_->answers.assign(10, kDialogYes);
    for (const sClickCase& c : kClicks) {
        // Clearing before each click lets the comparison with a list of one prove that exactly one
        // command ran.
        app_->log.clear();
        Choose(c.menu, c.item);
        EXPECT_EQ(app_->log, std::vector<std::string>{c.reaches})
            << c.menu << "/" << c.item;
        EXPECT_EQ(err_, 0) << c.menu << "/" << c.item;
    }
    // Without the number dialog the other stair count only beeps.
    const int beeps = app_->Script().Beeps();
    app_->log.clear();
    Choose(10, 5);
    EXPECT_TRUE(app_->log.empty());
    EXPECT_EQ(app_->Script().Beeps(), beeps + 1);
    // The stacked menus have no parameter commands.
    bool handled = true;
    app_->log.clear();
    EXPECT_EQ(app_->DispatchMenuCommand(11, 18, handled), 0);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(app_->log.empty());
}

TEST_F(MenusTest, PreferenceItemsToggleTheirPreference) {
    ASSERT_EQ(app_->NewDocument(), 0);
    CModevaPrefs& prefs = app_->Prefs();
    struct sToggle {
        int menu;
        int item;
        // A function and not a stored value, since the preference is read again after each click.
        std::function<bool()> value;
    };
    const sToggle toggles[] = {
        {5, 1, [&] { return prefs.SoloMode(); }},
        {5, 2, [&] { return prefs.BackgroundImage(); }},
        {5, 3, [] { return CModevaPrefs::StressDisplay(); }},
        {5, 4, [] { return CModevaPrefs::Shadows(); }},
        {5, 6, [&] { return prefs.ActiveGuide(); }},
        {16, 4, [] { return CModevaPrefs::UseSharedTextures(); }},
    };
    // Chosen twice, each item must switch both ways, and the preference ends as it began.
    for (const sToggle& t : toggles) {
        const bool before = t.value();
        Choose(t.menu, t.item);
        EXPECT_EQ(t.value(), !before) << t.menu << "/" << t.item;
        Choose(t.menu, t.item);
        EXPECT_EQ(t.value(), before) << t.menu << "/" << t.item;
    }
    // Item n stands at index n - 1, so item 4 sets 64. The seventh value is the largest 32-bit
    // number and breaks the series of powers of four.
    const std::uint32_t reductions[] = {1, 4, 16, 64, 256, 1024, 0xFFFFFFFFu};
    for (int item = 1; item <= 7; ++item) {
        Choose(17, item);
        EXPECT_EQ(prefs.QuickTextureReduction(), reductions[item - 1]) << item;
        // The second menu is walked backwards, so the two preferences differ in every round but
        // the fourth, where both are 64. A choice that wrote to the other preference would be
        // noticed.
        Choose(18, 8 - item);
        EXPECT_EQ(prefs.FinalTextureReduction(), reductions[7 - item]) << item;
    }
    const std::int32_t before = CModevaPrefs::MaxTextureSize();
    for (int item = 1; item <= 5; ++item) {
        Choose(19, item);
        EXPECT_EQ(CModevaPrefs::MaxTextureSize(), 64 << item) << item;
    }
    // The largest size is read without a preferences object, so a changed value could carry over
    // into later tests. It goes back to what it was before the loop.
    prefs.SetMaxTextureSize(before, false);
    prefs.SetQuickTextureReduction(4, false);
    prefs.SetFinalTextureReduction(1, false);
}

TEST_F(MenusTest, EditItemsUndoAndRedoTheScene) {
    ASSERT_EQ(app_->NewDocument(), 0);
    CModevaDoc& doc = *app_->CurrentDoc();
    CHintRecorder view;
    ASSERT_EQ(doc.AddView(&view), 0);
    ASSERT_TRUE(doc.Scene().SaveUndoState());
    app_->UpdateMenus();
    Choose(4, 1);
    // AttachViews is not called in this test, so the states are refreshed by hand. Redo has
    // something to do only after the undo above.
    app_->UpdateMenus();
    Choose(4, 2);
    EXPECT_EQ(view.hints, (std::vector<long>{kHintUndone, kHintRedone}));
    // Object information needs a selection.
    Choose(4, 7);
    EXPECT_TRUE(app_->log.empty());
    // The view lives on this function's stack while the document lives on in the application, so
    // it must be taken off before it goes.
    doc.RemoveView(&view, 0);
}

TEST_F(MenusTest, TheTextureQuestionComesBeforeEveryExportButDxf) {
    ASSERT_EQ(app_->NewDocument(), 0);
    for (int item = 1; item <= 6; ++item) {
        app_->asked.clear();
        app_->log.clear();
        // Assigned anew each round, so an answer that was not used up, as with item 5, cannot
        // reach the next export.
        app_->answers = {kDialogCancel};
        bool handled = true;
        EXPECT_EQ(app_->DispatchMenuCommand(3, item, handled), 0);
        // This export asks nothing, so it goes through although the waiting answer is a cancel.
        if (item == 5) {
            EXPECT_TRUE(app_->asked.empty());
            EXPECT_EQ(app_->log, std::vector<std::string>{"ExportModel 1"});
            EXPECT_TRUE(handled);
            continue;
        }
        ASSERT_EQ(app_->asked.size(), 1u) << item;
        const sQuestion& q = app_->asked[0];
        EXPECT_EQ(q.title, 7);
        EXPECT_EQ(q.message, 8);
        // Two buttons are shown, yes first and cancel second; the third place stays unused.
        EXPECT_TRUE(q.shown[0] && q.shown[1] && !q.shown[2]);
        EXPECT_EQ(q.codes[0], kDialogYes);
        EXPECT_EQ(q.codes[1], kDialogCancel);
        EXPECT_EQ(q.labels[0], 2);
        EXPECT_EQ(q.labels[1], 1);
        // Cancelled: nothing exported.
        EXPECT_TRUE(app_->log.empty()) << item;
        // Cancelling is no error: the dispatcher returns 0 and only reports the command as not
        // handled.
        EXPECT_FALSE(handled) << item;
    }
    // An item past the formats is reported and left.
    bool handled = true;
    EXPECT_EQ(app_->DispatchMenuCommand(3, 9, handled), 0);
    EXPECT_FALSE(handled);
}

TEST_F(MenusTest, UnderAModalPhaseAChoiceOnlyBeeps) {
    ASSERT_EQ(app_->NewDocument(), 0);
    const int beeps = app_->Script().Beeps();
    app_->BeginModality();
    Choose(2, 1);
    Choose(21, 1);
    EXPECT_TRUE(app_->log.empty());
    EXPECT_EQ(app_->Script().Beeps(), beeps + 2);
    // The same choice gets through once the phase has ended, so the refusal came from the phase
    // and not from the item's state.
    app_->EndModality();
    Choose(2, 1);
    EXPECT_EQ(app_->log, std::vector<std::string>{"NewDocumentCommand"});
}

TEST_F(MenusTest, AMenuOutsideTheTableIsLeftAlone) {
    ASSERT_EQ(app_->NewDocument(), 0);
    // The ids lie around the table's edges: menu 0, menu 1 just before the first, menu 22 just
    // after the last, the largest pair 65535, and 512, which is a known menu with item 0.
    for (long id : {0L, 1L * 256 + 1, 22L * 256 + 1, 255L * 256 + 255, 2L * 256 + 0}) {
        EXPECT_EQ(app_->HandleMenuCommand(id), 0) << id;
    }
    bool handled = true;
    EXPECT_EQ(app_->DispatchMenuCommand(-5, 1, handled), 0);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(app_->log.empty());
}

TEST_F(MenusTest, TheMenuEventRunsItsCommand) {
    ASSERT_EQ(app_->NewDocument(), 0);
    sTalmoEvent event;
    event.kind = eTalmoEvent::kMenu;
    // The log must show the same command that item 16 of menu 2 reaches.
    event.menuId = kQuitCommand;
    app_->HandleMenuBarMessage(event);
    EXPECT_EQ(app_->log, std::vector<std::string>{"Stop"});
}

// ---- help and web pages --------------------------------------------------------

class HelpMenuTest : public HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        // Records the arguments in place of starting a program and keeps the former starter for
        // TearDown.
        before_ = SetShellStarter([this](const std::vector<std::string>& argv) {
            started_.push_back(argv);
            return startFails_ ? 2 : 0;
        });
    }
    void TearDown() override {
        // The starter set above captures this fixture, so it must be replaced before the fixture
        // goes.
        SetShellStarter(before_);
        HeadlessAppTest::TearDown();
    }
    ShellStarter before_;
    std::vector<std::vector<std::string>> started_;
    // When set, the starter returns a nonzero code, which counts as a failed start.
    bool startFails_ = false;
};

TEST_F(HelpMenuTest, HelpPagesOpenFromTheDataFolderAndWebPagesAsTheyAre) {
    const std::string data = CFileSp::InstallDataFolder();
    struct sCase {
        int item;
        std::string opens;
    };
    const sCase cases[] = {
        {3, "help/index.html"},
        {5, "help/start.html"},
        {12, "help/export.html"},
        {14, "https://modeva.example.org/"},
        {16, "https://modeva.example.org/support/"},
    };
    for (const sCase& c : cases) {
        started_.clear();
        // An empty report clears the last error, so the check below sees only what this round
        // reported.
        CPlatform::NotifyError("");
        bool handled = false;
        EXPECT_EQ(app_->DispatchMenuCommand(21, c.item, handled), 0);
        EXPECT_TRUE(handled);
        ASSERT_EQ(started_.size(), 1u) << c.item;
        // A help page is looked for with a slash before it, as the end of a longer path; a web
        // address is looked for as it is.
        const std::string opens =
            c.opens.rfind("https", 0) == 0 ? c.opens : "/" + c.opens;
        EXPECT_EQ(started_[0][0], "xdg-open");
        EXPECT_NE(started_[0][1].find(opens), std::string::npos) << started_[0][1];
        EXPECT_EQ(CPlatform::LastError(), "") << c.item;
    }
    // Items without a command.
    for (int item : {2, 4, 13, 17}) {
        bool handled = true;
        started_.clear();
        EXPECT_EQ(app_->DispatchMenuCommand(21, item, handled), 0);
        EXPECT_FALSE(handled) << item;
        EXPECT_TRUE(started_.empty());
    }
}

TEST_F(HelpMenuTest, AFailedOpeningIsReported) {
    startFails_ = true;
    bool handled = false;
    app_->DispatchMenuCommand(21, 3, handled);
    // A failed help page and a failed web page are reported with different texts, 3 and 1.
    EXPECT_EQ(CPlatform::LastError(), ShellText(3));
    app_->DispatchMenuCommand(21, 15, handled);
    EXPECT_EQ(CPlatform::LastError(), ShellText(1));
    // An entry with no text (help entry 1 is none) is not opened.
    startFails_ = false;
    started_.clear();
    CPlatform::NotifyError("");
    app_->DispatchMenuCommand(21, 4, handled);
    EXPECT_TRUE(started_.empty());
}

TEST_F(HelpMenuTest, AHelpEntryThatLeavesTheDataFolderIsRefused) {
    // The resources again, with help entries that climb out or are absolute.
    testutil::ScratchDir scratch;
    std::string source =
        testutil::ReadFileBytes(testutil::SourcePath("resources/modeva.json"));
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"\"|help|start.html\"",
                                              "\"|help|..|..|etc|hosts\""},
          {"\"|help|photographs.html\"", "\"/etc/hosts\""},
          {"\"https://modeva.example.org/\"", "\"file:///etc/hosts\""},
          {"\"https://modeva.example.org/tutorials/\"", "\"https://a b\""}}) {
        const std::size_t at = source.find(from);
        // If the resource source changes its wording, the test stops here instead of passing with
        // entries that were never replaced.
        ASSERT_NE(at, std::string::npos) << from;
        source.replace(at, from.size(), to);
    }
    const auto json = scratch.path() / "modeva.json";
    const auto dat = scratch.path() / "modeva.dat";
    testutil::WriteFileBytes(json, source);
    // The quotes keep a scratch path with spaces together as one argument for the shell.
    ASSERT_EQ(std::system((std::string(MODEVA_RESCOMP) + " '" + json.string() + "' '" +
                           dat.string() + "'")
                              .c_str()),
              0);
    ASSERT_EQ(app_->OpenResourceFile(dat.c_str()), 0);
    for (int item : {5, 6}) {
        CPlatform::NotifyError("");
        bool handled = false;
        EXPECT_EQ(app_->DispatchMenuCommand(21, item, handled), 0);
        EXPECT_EQ(CPlatform::LastError(), ShellText(3)) << item;
    }
    for (int item : {14, 15}) {
        CPlatform::NotifyError("");
        bool handled = false;
        EXPECT_EQ(app_->DispatchMenuCommand(21, item, handled), 0);
        EXPECT_EQ(CPlatform::LastError(), ShellText(1)) << item;
    }
    // A refused entry must be turned down before the starter is called, not merely reported.
    EXPECT_TRUE(started_.empty());
}

TEST(ShellOpenPath, OnlyWebAddressesAndTheProgramsOwnFilesAreHandedOn) {
    std::vector<std::vector<std::string>> started;
    const ShellStarter before =
        SetShellStarter([&](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return 0;
        });
    const std::string data = CFileSp::InstallDataFolder();
    struct sCase {
        std::string path;
        bool opens;
    };
    // The scheme may be in capitals, but a host must follow it, other schemes are refused, and so
    // is an address with a tab. A path must name an existing file that still lies within the data
    // folder once its ".." steps are taken.
    const sCase cases[] = {
        {"https://modeva.example.org/a?b=c", true},
        {"HTTP://modeva.example.org/", true},
        {"https://", false},
        {"https:///etc/hosts", false},
        {"ftp://modeva.example.org/", false},
        {"file:///etc/hosts", false},
        {"https://a\tb", false},
        {"--help", false},
        {"", false},
        {data + "/modeva.dat", true},
        {data + "/../modeva.dat", false},
        {"/etc/hosts", false},
        {data + "/missing.html", false},
    };
    for (const sCase& c : cases) {
        started.clear();
        // 6 is the code for every refusal here, and the starter must not have been called.
        EXPECT_EQ(ShellOpenPath(c.path.c_str()), c.opens ? 0 : 6) << c.path;
        EXPECT_EQ(started.size(), c.opens ? 1u : 0u) << c.path;
    }
    EXPECT_EQ(ShellOpenPath(nullptr), 6);
    SetShellStarter(before);
}

}  // namespace
