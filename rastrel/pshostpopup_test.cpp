/*
 * Exercises the popup without a window by replacing the tracker with functions that answer a
 * command number. The fixture writes a plug-in cache file with seven made-up entries, so menus are
 * filled from that table and no module has to be loaded. Tests either build a menu and look at its
 * items, or install a tracker and run a whole choice through to name, kind and result code.
 * Tracker and built menus are process-wide, so the fixture removes both after each test.
 */
#include "rastrel/pshostpopup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rastrel/pshostfixture_test.h"

namespace {

using namespace pshosttest;

// Holds one description and the helpers that fill it, choose from it and list a menu's texts.
class PluginPopupTest : public PluginFolderTest {
  protected:
    void SetUp() override {
        PluginFolderTest::SetUp();
        std::vector<sPSPluginEntry> table;
        // A fresh entry per name; what is not set here keeps the entry's defaults.
        const auto add = [&](std::uint32_t kind, const char* name, bool read = false) {
            sPSPluginEntry e;
            e.kind = kind;
            e.valid = 1;
            std::strcpy(e.name, name);
            e.canRead = read ? 1 : 0;
            table.push_back(e);
        };
        // The filters are added out of order on purpose of the checks below, which expect them
        // sorted by category and name.
        add(kPluginFilter, "Blur\xA5Motion");
        add(kPluginFilter, "Artistic\xA5Pastel");
        add(kPluginFilter, "Blur\xA5Gauss");
        add(kPluginFilter, "Blur\xA5Zoom");
        add(kPluginFilter, "No category");
        add(kPluginAcquire, "Camera");
        add(kPluginAcquire, "Scanner");
        testutil::WriteFileBytes(Main() + "/psplugindata.dat", MakePluginCache(table));
        CRastrel_PSHostPopup::Construct_PopupMenuSpec(&description_);
    }
    void TearDown() override {
        // The tracker from Choose holds |this|, so it must not outlive the fixture object.
        CRastrel_PSHostPopup::SetTracker(nullptr);
        CRastrel_PSHostPopup::DestroyMenus();
        PluginFolderTest::TearDown();
    }
    void Set(int index, std::int32_t type, std::intptr_t p1 = 0, std::intptr_t p2 = 0,
             std::intptr_t p3 = 0, std::int32_t form = 0) {
        // The two trailing -1 values are the output range, reset so that a test never sees the
        // result of an earlier build.
        description_.items[index] = sPopupMenuItem{type, p1, p2, p3, form, -1, -1};
    }
    // The tracker chooses the item whose text is |text| in any built menu.
    void Choose(const std::string& text) {
        CRastrel_PSHostPopup::SetTracker(
            [text, this](int key, const std::map<int, CMenu>& menus, int, int) -> long {
                seenKey_ = key;
                for (const auto& [k, menu] : menus) {
                    for (int i = 1; i <= menu.Count(); ++i) {
                        // Items that open a submenu are passed over, because the popup does not
                        // accept them as a choice. The first match in key order wins, so the top
                        // menu comes before its submenus.
                        if (menu.Item(i)->text == text && menu.Item(i)->submenu == 0) {
                            return long(k) * 256 + i;
                        }
                    }
                }
                return 0;
            });
    }
    std::vector<std::string> Texts(const CMenu& menu) {
        std::vector<std::string> out;
        for (int i = 1; i <= menu.Count(); ++i) {
            out.push_back(menu.Item(i)->separator ? "-" : menu.Item(i)->text);
        }
        return out;
    }
    sPopupMenuSpec description_;
    int seenKey_ = 0;
};

TEST_F(PluginPopupTest, KeysStartAt180AndRunOutAfter229) {
    Set(0, kPopupEnd);
    // The vector gets its full size at once: menus are remembered by the description's address,
    // which must not change during the test.
    std::vector<sPopupMenuSpec> descriptions(51, description_);
    for (int i = 0; i < 50; ++i) {
        // Fifty descriptions use up 180 to 229, which leaves no key for the fifty-first.
        EXPECT_EQ(CRastrel_PSHostPopup::BuildMenu(&descriptions[i]), 180 + i);
    }
    EXPECT_EQ(CRastrel_PSHostPopup::BuildMenu(&descriptions[0]), 180)
        << "one description, one menu";
    EXPECT_EQ(CRastrel_PSHostPopup::BuildMenu(&descriptions[50]), 0);
    CRastrel_PSHostPopup::DestroyMenus();
    descriptions[50].menuKey = 200;
    EXPECT_EQ(CRastrel_PSHostPopup::BuildMenu(&descriptions[50]), 200);
    // 230 lies past the last key, so the build fails although nearly all keys are free again.
    descriptions[49].menuKey = 230;
    EXPECT_EQ(CRastrel_PSHostPopup::BuildMenu(&descriptions[49]), 0);
}

TEST_F(PluginPopupTest, CategorySubmenusGroupTheFilters) {
    // The soft separator at index 0 is dropped at the top, the one at index 2 is kept, and the one
    // at index 3 is dropped because it follows a separator.
    Set(0, kPopupSoftSeparator);
    Set(1, kPopupNamesByCategory, kPluginFilter, 0);
    Set(2, kPopupSoftSeparator);
    Set(3, kPopupSoftSeparator);
    Set(4, kPopupCommand, reinterpret_cast<std::intptr_t>(kPopupDefaultText));
    Set(5, kPopupEnd);
    const int key = CRastrel_PSHostPopup::BuildMenu(&description_);
    ASSERT_EQ(key, 180);
    const CMenu* top = CRastrel_PSHostPopup::BuiltMenu(key);
    ASSERT_NE(top, nullptr);
    const auto texts = Texts(*top);
    ASSERT_EQ(texts.size(), 4u) << "no separator at the top, none twice";
    EXPECT_EQ(texts[0], "Artistic");
    EXPECT_EQ(texts[1], "Blur");
    EXPECT_EQ(texts[2], "-");
    // Only the dots are compared, since the words before them may come from the library's texts.
    EXPECT_EQ(texts[3].substr(texts[3].size() - 3), "...");
    EXPECT_EQ(description_.items[0].firstItem, -1);
    EXPECT_EQ(description_.items[1].firstItem, 1);
    EXPECT_EQ(description_.items[1].lastItem, 2);
    EXPECT_EQ(description_.lastItem, 4);
    const CMenu* blur = CRastrel_PSHostPopup::BuiltMenu(top->Item(2)->submenu);
    ASSERT_NE(blur, nullptr);
    // "Artistic" comes first and takes key 192, so "Blur" gets 193.
    EXPECT_EQ(blur->Number(), 193);
    EXPECT_EQ(Texts(*blur), (std::vector<std::string>{"Gauss", "Motion", "Zoom"}));
}

TEST_F(PluginPopupTest, ASubmenuChoiceArrivesAsKeyTimes256PlusItem) {
    Set(0, kPopupNamesByCategory, kPluginFilter, 0);
    Set(1, kPopupEnd);
    long command = 0;
    CRastrel_PSHostPopup::SetTracker([&](int, const std::map<int, CMenu>&, int, int) {
        // Names the third item of the second submenu directly: Gauss, Motion, Zoom.
        command = 193 * 256 + 3;
        return command;
    });
    char name[64];
    // Both start at 1 to show that the call clears them; the subtype of the chosen item is 0.
    std::uint32_t kind = 1, subtype = 1;
    ASSERT_EQ(CRastrel_PSHostPopup::GetPSPluginChoice(&description_, name, sizeof name,
                                                      kind, subtype),
              0);
    EXPECT_EQ(command, 193 * 256 + 3);
    EXPECT_STREQ(name, "Blur\xA5Zoom") << "the full display name";
    EXPECT_EQ(kind, std::uint32_t(kPluginFilter));
    EXPECT_EQ(subtype, 0u);
    EXPECT_EQ(description_.chosenItem, 3);
    EXPECT_EQ(description_.chosenDescriptionItem, 1);
    EXPECT_EQ(CRastrel_PSHostPopup::BuiltMenu(180), nullptr)
        << "menus go after the choice";
}

TEST_F(PluginPopupTest, InlineNamesAndAnEmptySubmenu) {
    Set(0, kPopupNamesInline, kPluginAcquire, 0);
    Set(1, kPopupSeparator);
    // The table has no export entry, so this submenu is built empty.
    Set(2, kPopupNameSubmenu, kPluginExport, 0,
        reinterpret_cast<std::intptr_t>("Export"));
    Set(3, kPopupNone);
    Set(4, kPopupEnd);
    const int key = CRastrel_PSHostPopup::BuildMenu(&description_);
    const CMenu* top = CRastrel_PSHostPopup::BuiltMenu(key);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(Texts(*top),
              (std::vector<std::string>{"Camera", "Scanner", "-", "Export", "None"}));
    EXPECT_FALSE(top->Item(4)->enabled) << "no export module: greyed";
    CRastrel_PSHostPopup::DestroyMenus();

    Choose("Scanner");
    char name[64];
    std::uint32_t kind = 0, subtype = 0;
    ASSERT_EQ(CRastrel_PSHostPopup::GetPSPluginChoice(&description_, name, sizeof name,
                                                      kind, subtype),
              0);
    EXPECT_STREQ(name, "Scanner");
    EXPECT_EQ(kind, std::uint32_t(kPluginAcquire));
    // Scanner is the second item of the top menu, after Camera.
    EXPECT_EQ(description_.chosenItem, 2);
    Choose("None");
    ASSERT_EQ(CRastrel_PSHostPopup::GetPSPluginChoice(&description_, name, sizeof name,
                                                      kind, subtype),
              0);
    // A plain item names no module, so the kind left by the previous choice is cleared.
    EXPECT_EQ(kind, 0u);
    // "None" sits at index 3 of the description, and the reported number counts from 1.
    EXPECT_EQ(description_.chosenDescriptionItem, 4);
    Choose("nothing of that name");
    EXPECT_EQ(CRastrel_PSHostPopup::GetPSPluginChoice(&description_, name, sizeof name,
                                                      kind, subtype),
              26);
}

// Keeps the arguments of the latest callback so the test can compare them after the choice
// returns.
struct sCallRecord {
    std::intptr_t user = 0;
    sPopupMenuSpec* description = nullptr;
    std::string text;
    long item = 0;
};
sCallRecord lastCall;

// The unusual result shows that a callback's answer is passed through unchanged.
long Form4(std::intptr_t user, sPopupMenuSpec* description, const char* text, long item) {
    lastCall = {user, description, text, item};
    return 77;
}
long Form1(std::intptr_t user) {
    lastCall = {user, nullptr, "", 0};
    return 5;
}

TEST_F(PluginPopupTest, CommandsCallBackInTheirCallForm) {
    Set(0, kPopupNamesInline, kPluginAcquire, 0);
    Set(1, kPopupCommand, reinterpret_cast<std::intptr_t>("Four"),
        reinterpret_cast<std::intptr_t>(&Form4), 42, 4);
    Set(2, kPopupCommand, reinterpret_cast<std::intptr_t>("One"),
        reinterpret_cast<std::intptr_t>(&Form1), 9, 1);
    Set(3, kPopupCommand, reinterpret_cast<std::intptr_t>("Nobody"), 0, 0, 0);
    Set(4, kPopupEnd);
    char name[64];
    std::uint32_t kind = 0, subtype = 0;
    Choose("Four");
    EXPECT_EQ(CRastrel_PSHostPopup::GetPSPluginChoice(&description_, name, sizeof name,
                                                      kind, subtype),
              77);
    EXPECT_EQ(lastCall.user, 42);
    EXPECT_EQ(lastCall.description, &description_);
    EXPECT_EQ(lastCall.text, "Four");
    // Camera and Scanner fill positions 1 and 2, so "Four" is item 3 and "One" is item 4.
    EXPECT_EQ(lastCall.item, 3);
    EXPECT_STREQ(name, "Four");
    Choose("One");
    EXPECT_EQ(CRastrel_PSHostPopup::GetPSPluginChoice(&description_, name, sizeof name,
                                                      kind, subtype),
              5);
    EXPECT_EQ(lastCall.user, 9);
    Choose("Nobody");
    EXPECT_EQ(CRastrel_PSHostPopup::GetPSPluginChoice(&description_, name, sizeof name,
                                                      kind, subtype),
              27);
    long item = 0;
    Choose("One");
    ASSERT_EQ(CRastrel_PSHostPopup::GetPopupChoice_MenuItemNumber(&description_, item),
              0);
    // The result is 0 rather than 5 here: this call reports the position and does not run the
    // callback.
    EXPECT_EQ(item, 4);
}

TEST_F(PluginPopupTest, WithoutATrackerNothingIsChosen) {
    Set(0, kPopupNamesInline, kPluginAcquire, 0);
    Set(1, kPopupEnd);
    char name[64];
    std::uint32_t kind = 0, subtype = 0;
    EXPECT_EQ(CRastrel_PSHostPopup::GetPSPluginChoice(&description_, name, sizeof name,
                                                      kind, subtype),
              26);
    // The 9 makes sure the call itself sets the item to 0.
    long item = 9;
    EXPECT_EQ(CRastrel_PSHostPopup::GetPopupChoice_MenuItemNumber(&description_, item),
              26);
    EXPECT_EQ(item, 0);
}

}  // namespace
