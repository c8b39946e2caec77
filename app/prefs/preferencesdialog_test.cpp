// The preferences dialog run on scripted clicks over the built dialog
// file: the format texts and the pop-up's choices, reset with cancel and
// with OK, browsing for the editor, an editor file that went away.
#include "app/prefs/preferencesdialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/dialogfixture_test.h"
#include "app/document/talmodocument.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/vantrel/control.h"
#include "platform/vantrel/popupmenu.h"
#include "testutil/testutil.h"

namespace {

using dialogtest::Shown;

// Two windows the reset puts back, placed elsewhere meanwhile.
constexpr CiRect kFirstDefault{10, 10, 60, 110};
// Runs the dialog against real preferences and checks what each way of leaving it does to them.
// The fixture supplies a document whose view records update hints, a notifier that collects error
// texts, two displaced windows and an editor file in a scratch directory. A typical test sets the
// preferences, queues clicks with their times and then calls Run, which plays them until OK or
// cancel stops the dialog. The results are read from the preferences, the shown texts, the window
// places and the recorded hints.
constexpr CiRect kSecondDefault{200, 250, 280, 390};
// Differs from both default places, so a window that was put back can be told from one left alone.
constexpr CiRect kMoved{100, 120, 150, 220};

// The application with a document whose views hear the preferences'
// changes.
class CPrefsHintDocument : public CTalmoDocument, public CShellDocument {
  public:
    long Reserved1(std::int32_t) override { return 0; }
    long Reserved2(std::int32_t) override { return 0; }
};

// Keeps the hints in the order they arrive, which lets a test check both how many notifications
// were sent and their sequence.
class CPrefsHintView : public CTalmoView {
  public:
    long Update(long hint, std::intptr_t, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        hints.push_back(hint);
        return 0;
    }
    std::vector<long> hints;
};

// Application and shell host in one, so that code asking the host for the current document gets
// the one SetUp put here.
class CDocumentAppl : public CVtAppl, public MShellHost {
  public:
    CShellDocument* CurrentDocument() const override { return document; }
    CPrefsHintDocument* document = nullptr;
};

using Fixture = dialogtest::DialogFixtureOf<CDocumentAppl>;

class PreferencesDialogTest : public Fixture {
  protected:
    void SetUp() override {
        // The base comes first: the application and the dialog file used below belong to it.
        Fixture::SetUp();
        ASSERT_EQ(document_.AddView(&view_), 0);
        appl_.document = &document_;
        // The earlier notifier is kept so that TearDown can restore it; this one captures the
        // fixture and must not outlive it.
        previousNotifier_ = CPlatform::SetErrorNotifier(
            [this](const char* text) { told_.push_back(text); });
        dialog_ = SetUpDialog<CPreferencesDialog>("$d5 body");
        ASSERT_NE(dialog_, nullptr);
        dialog_->SetPrefs(&prefs_);
        for (CElement*& window : windows_) {
            window = VtAdd<CElement>(appl_.Root(), "window", kMoved);
        }
        // The entry without a window sits between the two real ones, so the second window moves
        // only if the loop passes over the null and goes on.
        dialog_->SetDefaultPlaces([this] {
            return std::vector<sDefaultPlace>{{windows_[0], kFirstDefault},
                                              {nullptr, kFirstDefault},
                                              {windows_[1], kSecondDefault}};
        });
        editor_ = (dir_ / "editor").string();
        // The file has to exist, because the dialog shows an editor's path only while its file is
        // there.
        testutil::WriteFileBytes(editor_, "#!/bin/sh\n");
    }
    void TearDown() override {
        // Undoes SetUp before the base takes the application down: the windows leave its root, the
        // notifier goes back and the document lets go of the view.
        for (CElement* window : windows_) {
            appl_.Root().DestroyDescendent(window, 1, 0);
        }
        CPlatform::SetErrorNotifier(std::move(previousNotifier_));
        appl_.document = nullptr;
        document_.RemoveView(&view_, 0);
        Fixture::TearDown();
    }

    // Preferences unlike every value the reset gives.
    void MakeUnlikeDefaults() {
        // The notify flags below are all false, so the view has recorded no hints when the dialog
        // starts and a test can compare the whole list.
        prefs_.SetMaintainWindows(false, false);
        prefs_.SetActiveGuide(false, false, false);
        CEditorLocation location;
        location.Set(editor_.c_str());
        prefs_.SetEditorLocation(location);
        prefs_.SetTextureEditFormat(CPreferencesDialog::kFormatTiff);
        prefs_.SetBackgroundColor(0x010101, false);
        prefs_.SetOutlineColor(0x020202, false);
        prefs_.SetSelectionColor(0x030303, false);
        prefs_.SetShadowColor(0x040404, false);
        prefs_.SetStressColor(0x050505, false);
        prefs_.SetConstraintColor(0x060606, false);
    }
    // The order is that of the setters in ResetColorsAndWindows, and the expected list in the
    // reset test relies on it.
    std::vector<std::uint32_t> Colors() const {
        return {prefs_.BackgroundColor(),       CModevaPrefs::OutlineColor(),
                CModevaPrefs::SelectionColor(), CModevaPrefs::ShadowColor(),
                CModevaPrefs::StressColor(),    CModevaPrefs::ConstraintColor()};
    }

    CPrefsHintDocument document_;
    CPrefsHintView view_;
    CPlatform::ErrorNotifier previousNotifier_;
    std::vector<std::string> told_;
    testutil::ScratchDir dir_;
    std::string editor_;
    CModevaPrefs prefs_;
    CPreferencesDialog* dialog_ = nullptr;
    CElement* windows_[2] = {};
};

// Creating the dialog over another body succeeds, since the elements are looked up only during
// setup; there the first one not found ends it with 14.
TEST_F(PreferencesDialogTest, AMissingPartIsRefused) {
    CPreferencesDialog* other = nullptr;
    ASSERT_EQ(CPreferencesDialog::CreateFromRes(other, env_.get(), "$d6 body"), 0);
    Attach(other);
    EXPECT_EQ(other->SetupOnce(), 14);
}

// PICT and Photoshop are the telling cases: one shows the BMP text and the other none, yet OK must
// write back 4 and 3, because the number is kept apart from the text shown for it.
TEST_F(PreferencesDialogTest, EachFormatShowsItsTextAndOkKeepsIt) {
    const struct {
        std::int32_t format;
        const char* shown;
    } cases[] = {{CPreferencesDialog::kFormatTiff, "TIFF"},
                 {CPreferencesDialog::kFormatJpeg, "JPEG"},
                 {CPreferencesDialog::kFormatBmp, "BMP"},
                 {CPreferencesDialog::kFormatPict, "BMP"},
                 {CPreferencesDialog::kFormatPhotoshop, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Set before the run, since each run takes its copies from the preferences afresh.
        prefs_.SetTextureEditFormat(c.format);
        ClickOn(100, *dialog_->Button(0));
        EXPECT_EQ(Run(*dialog_), kDialogOk);
        EXPECT_EQ(Shown(dialog_->FormatTextElement()), c.shown);
        EXPECT_EQ(prefs_.TextureEditFormat(), c.format);
    }
}

// Each case starts from PICT, which no item yields, so a choice that took effect differs from one
// that was ignored. Items -1 and 0 must both leave it in place.
TEST_F(PreferencesDialogTest, ThePopupsItemsChooseTheirFormats) {
    const struct {
        long item;
        std::int32_t format;
        const char* shown;
    } cases[] = {{1, CPreferencesDialog::kFormatTiff, "TIFF"},
                 {2, CPreferencesDialog::kFormatJpeg, "JPEG"},
                 {3, CPreferencesDialog::kFormatBmp, "BMP"},
                 {-1, CPreferencesDialog::kFormatPict, "BMP"},
                 {0, CPreferencesDialog::kFormatPict, "BMP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        prefs_.SetTextureEditFormat(CPreferencesDialog::kFormatPict);
        // Prepare and ChooseFormatItem are called directly, so no OK takes place and the
        // preferences must still hold PICT at the end.
        ASSERT_EQ(dialog_->Prepare(), 0);
        dialog_->ChooseFormatItem(c.item);
        EXPECT_EQ(dialog_->Format(), c.format);
        EXPECT_EQ(Shown(dialog_->FormatTextElement()), c.shown);
        EXPECT_EQ(prefs_.TextureEditFormat(), CPreferencesDialog::kFormatPict)
            << "only OK writes the format";
    }
}

TEST_F(PreferencesDialogTest, ClickingThePopupAndItsThirdItemChoosesBmp) {
    // TIFF is the first item, so ending on BMP needs a real choice of the third.
    prefs_.SetTextureEditFormat(CPreferencesDialog::kFormatTiff);
    CElement& popup = *dialog_->FormatPopup();
    const CiRect r = popup.LocalToTalmoDesktop(popup.LocalLocation());
    const C2iVector at(r.left + r.Width() / 2, r.top + r.Height() / 2);
    // Where the menu opens under that click, and a point on its third item.
    CIxText texts(*env_, "$d5 2D format popup (win)", -1);
    // A second menu over the same texts is never run; it only answers where the dialog's own menu
    // will lie and which item is at a point.
    CPopupMenu same(texts, 0);
    ASSERT_EQ(same.ItemCount(), 3);
    const CiRect menu = same.PlaceAt(at);
    std::optional<C2iVector> third;
    // Scans down from the top for the first row that belongs to item 3, then adds half an item's
    // height to land in its middle, away from the edges.
    for (long y = menu.top; y < menu.bottom && !third; ++y) {
        if (same.ItemAt(menu, C2iVector(menu.left + 10, y)) == 3) {
            third = C2iVector(menu.left + 10, y + CPopupMenu::kItemHeight / 2);
        }
    }
    ASSERT_TRUE(third.has_value());
    // The times keep the order: the click at 100 opens the menu, the one at 300 falls on the item
    // while the menu is open, and OK follows at 500.
    appl_.Click(appl_.script->Now() + 100, int(at.x), int(at.y));
    appl_.Click(appl_.script->Now() + 300, int(third->x), int(third->y));
    ClickOn(500, *dialog_->Button(0));
    EXPECT_EQ(Run(*dialog_), kDialogOk);
    EXPECT_EQ(Shown(dialog_->FormatTextElement()), "BMP");
    EXPECT_EQ(prefs_.TextureEditFormat(), CPreferencesDialog::kFormatBmp);
}

TEST_F(PreferencesDialogTest, ResetThenCancelChangesNothing) {
    MakeUnlikeDefaults();
    const std::vector<std::uint32_t> colors = Colors();
    // Changes the dialog's copies and sets its reset flag; cancel then has to drop both.
    ClickOn(100, *dialog_->ResetButton());
    ClickOn(300, *dialog_->Button(1));
    EXPECT_EQ(Run(*dialog_), kDialogCancel);
    EXPECT_FALSE(prefs_.MaintainWindows());
    EXPECT_FALSE(prefs_.ActiveGuide());
    EXPECT_EQ(prefs_.EditorLocation().GetPath(), editor_);
    EXPECT_EQ(prefs_.TextureEditFormat(), CPreferencesDialog::kFormatTiff);
    EXPECT_EQ(Colors(), colors);
    for (CElement* window : windows_) {
        EXPECT_EQ(window->Location(), kMoved);
    }
    // The next run starts from the preferences again, with no reset.
    ClickOn(100, *dialog_->Button(0));
    // This run ends with OK, so a reset flag left over from the cancelled run would reach
    // ResetColorsAndWindows and change the colours.
    EXPECT_EQ(Run(*dialog_), kDialogOk);
    EXPECT_EQ(Colors(), colors);
    EXPECT_EQ(windows_[0]->Location(), kMoved);
}

TEST_F(PreferencesDialogTest, ResetThenOkGivesTheDefaultsAndPlaces) {
    MakeUnlikeDefaults();
    ClickOn(100, *dialog_->ResetButton());
    ClickOn(300, *dialog_->Button(0));
    EXPECT_EQ(Run(*dialog_), kDialogOk);
    // The two options (hint 52) each notify, the six colours (hint 51) once.
    EXPECT_EQ(view_.hints, (std::vector<long>{52, 52, 51}));
    EXPECT_TRUE(prefs_.MaintainWindows());
    EXPECT_TRUE(prefs_.ActiveGuide());
    // The reset replaces the editor with a default-constructed location, whose path is empty.
    EXPECT_EQ(prefs_.EditorLocation().GetPath(), "");
    EXPECT_EQ(prefs_.TextureEditFormat(), CPreferencesDialog::kFormatJpeg);
    EXPECT_EQ(Colors(), (std::vector<std::uint32_t>{0x4C4C4C, 0xFFFF00, 0xFF0000,
                                                    0xBFBFBF, 0xFFFFFF, 0x00FFFF}));
    EXPECT_EQ(windows_[0]->Location(), kFirstDefault);
    EXPECT_EQ(windows_[1]->Location(), kSecondDefault);
    // No run has started since OK, so it was the reset itself that cleared the flag.
    EXPECT_FALSE(dialog_->ResetRequested());
    // The busy pointer lasts only as long as the object in ResetColorsAndWindows.
    EXPECT_FALSE(appl_.PointerBusy());
}

// One option starts on and the other off, so the clicks cover both directions, and writing either
// box to the other's preference would fail the test.
TEST_F(PreferencesDialogTest, TheCheckBoxesFollowClicksAndOkWritesThem) {
    prefs_.SetMaintainWindows(true, false);
    prefs_.SetActiveGuide(false, false, false);
    ClickOn(100, *dialog_->MaintainWindowsBox());
    ClickOn(200, *dialog_->ActiveGuideBox());
    ClickOn(300, *dialog_->Button(0));
    EXPECT_EQ(Run(*dialog_), kDialogOk);
    EXPECT_FALSE(prefs_.MaintainWindows());
    EXPECT_TRUE(prefs_.ActiveGuide());
}

// What browse is given and what the dialog then holds.
TEST_F(PreferencesDialogTest, BrowseKeepsOrReplacesTheEditor) {
    const std::string other = (dir_ / "other editor").string();
    testutil::WriteFileBytes(other, "#!/bin/sh\n");
    // The slash makes this kPathBytes + 1 bytes, over the limit that Browse checks.
    const std::string tooLong = "/" + std::string(CEditorLocation::kPathBytes, 'x');
    // With the slash this is kPathBytes - 1 bytes, the largest size that passes. No such file is
    // created: browse keeps a path without asking whether its file exists.
    const std::string longest = "/" + std::string(CEditorLocation::kPathBytes - 2, 'y');
    const struct {
        const char* name;
        bool chosen;
        std::string path;
        std::string kept;
        bool told;
    } cases[] = {
        {"dismissed", false, other, editor_, false},
        {"chosen", true, other, other, false},
        {"a path the file holds whole", true, longest, longest, false},
        {"a path too long for the file", true, tooLong, editor_, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts editor_ back as the current editor, so a case does not start from what the one
        // before it chose.
        MakeUnlikeDefaults();
        told_.clear();
        // Holds the case by reference, so it may be called only during this pass of the loop; the
        // next pass installs a new one.
        dialog_->SetEditorAsk([&c](bool& chosen) {
            chosen = c.chosen;
            CEditorLocation location;
            location.Set(c.path.c_str());
            return location;
        });
        ClickOn(100, *dialog_->BrowseButton());
        ClickOn(300, *dialog_->Button(0));
        EXPECT_EQ(Run(*dialog_), kDialogOk);
        EXPECT_EQ(prefs_.EditorLocation().GetPath(), c.kept);
        // Stops the test on a wrong count, so told_[0] below is read only when it exists.
        ASSERT_EQ(told_.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_NE(told_[0].find("too long"), std::string::npos) << told_[0];
        }
    }
}

TEST_F(PreferencesDialogTest, AVanishedEditorShowsTheNoEditorTextAndIsKept) {
    MakeUnlikeDefaults();
    ASSERT_EQ(dialog_->Prepare(), 0);
    EXPECT_EQ(Shown(dialog_->EditorText()), editor_);
    EXPECT_STREQ(dialog_->NoEditorText(), "No editor chosen");
    // Removed after the first Prepare showed the path; the run prepares again and now finds no
    // file.
    std::filesystem::remove(editor_);
    ClickOn(100, *dialog_->Button(0));
    EXPECT_EQ(Run(*dialog_), kDialogOk);
    EXPECT_EQ(Shown(dialog_->EditorText()), "No editor chosen");
    // OK writes the location, not the text on show, so the path is still there should the file
    // come back.
    EXPECT_EQ(prefs_.EditorLocation().GetPath(), editor_);
}

}  // namespace
