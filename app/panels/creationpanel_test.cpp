// The creation panel built from the program's element file over a real
// document: what its tiles ask of the document, and how its options, tiles
// and floor tile follow the document's hints.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/document/talmodocument.h"
#include "app/panels/creationfixture_test.h"
#include "platform/talmo/eventqueue.h"
#include "talmoui/txelement.h"

namespace creationtest {
namespace {

// Puts the separator in front of an item once some text is there, so one creation reads "2 1 0 0
// 0" and two would read "a; b". An empty list gives an empty string, which the cases put in
// brackets to keep it visible.
std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : "; ") + item;
    }
    return text;
}

// "enabled of all" for the tiles' controls.
std::string EnabledTiles(CreationFixture& f) {
    // Adds the enabled flags up as numbers, which counts the tiles that are on as long as Enabled
    // answers 0 or 1.
    int on = 0;
    const std::vector<CControl*> icons = f.Icons();
    for (CControl* icon : icons) {
        on += icon->Enabled();
    }
    return std::to_string(on) + " of " + std::to_string(icons.size());
}

// Value and enabled state of the three options, stack, align, concentric.
std::string Options(CreationFixture& f) {
    // Each option adds its value, then e or d for enabled or disabled, then a blank. The return
    // drops the last blank, so stack on with all three enabled reads "1e 0e 0e".
    std::string text;
    for (CControl* b : {f.panel_->StackButton(), f.panel_->AlignButton(),
                        f.panel_->ConcentricButton()}) {
        text += std::to_string(int(b->GetValue(0))) + (b->Enabled() ? "e " : "d ");
    }
    return text.substr(0, text.size() - 1);
}

// A document whose photograph opens, with a box selected.
void SelectionThatIsUsable(CreationFixture& f) {
    // The options need both a photograph that opens and a selected primitive, so the helper
    // prepares the two together and checks that the new box did become the selection. A failed
    // ASSERT leaves this helper alone; the calling case runs on and is still reported as failed.
    CModevaDoc& doc = f.NewDocument();
    f.MakePhotograph();
    ASSERT_EQ(doc.CreatePrimitive(2, false, false, false, 0), 0);
    ASSERT_NE(doc.Scene().GetSelectedPrimitive(), nullptr);
}

// Presses the stack button as the user does.
void ClickStack(CreationFixture& f) {
    // Going through a real click runs the button procedure, which recolours the caption and turns
    // the floor tile off. Calling SetStackState would not test that path.
    f.Click(10, CreationFixture::Middle(*f.panel_->StackButton()));
    f.Run(100);
}

// The tile's place in the strip counted from 0, not its kind: the table of expected calls has kind
// 16 at index 14.
constexpr unsigned long kStairsTile = 14;

// Each case boils the panel's state down to one string, so a single comparison covers several
// facts and a failure prints them side by side. The name becomes part of the test's name, so it
// must be unique and hold nothing but letters, digits and underscores.
struct sCase {
    const char* name;
    std::function<std::string(CreationFixture&)> run;
    const char* expected;
};

// Every case gets a fixture of its own, so no panel or document is carried from one case to the
// next.
class CreationCases : public CreationFixture,
                      public ::testing::WithParamInterface<sCase> {};

const sCase kCases[] = {
    {"AfterFinishingOptionsAreOffAndDisabledAndOnlyTheFloorTileIsOff",
     [](CreationFixture& f) {
         // The floor tile is the one that is off out of 17, while the cached flag for the tiles is
         // still 1: that flag does not speak for the floor tile. Each of the 17 tiles has
         // subscribed to the tips.
         return Options(f) + " | " + EnabledTiles(f) + " floor " +
                std::to_string(f.Floor()->Enabled()) + " cache " +
                std::to_string(f.panel_->PrimitivesEnabled()) + " tips " +
                std::to_string(f.tips_.Subscribers());
     },
     "0d 0d 0d | 16 of 17 floor 0 cache 1 tips 17"},
    {"AnAltClickOnTheCubeStacksWithTheStackButtonOff",
     [](CreationFixture& f) {
         f.NewDocument();
         CCreationPanel::SetCreateProc(RecordCreate);
         // A held key counts for this one click: the recorded call has stacked at 1 while the
         // button's own value stays 0. The five numbers are kind, stacked, align, concentric and
         // extra.
         f.ClickTile(10, 0, kModOption);
         f.Run(100);
         return std::to_string(int(f.panel_->StackButton()->GetValue(0))) + " | " +
                Joined(Created());
     },
     "0 | 2 1 0 0 0"},
    {"StairsItemThreeMakesFourSteps",
     [](CreationFixture& f) {
         f.NewDocument();
         CCreationPanel::SetCreateProc(RecordCreate);
         f.ClickTile(10, kStairsTile);
         // Three presses of Down reach the third item, which stands for four steps. The number
         // goes to the document as the extra value and is also kept in the icon's user value 1.
         for (std::uint32_t ms : {50u, 60u, 70u}) {
             f.Key(ms, kVkDown);
         }
         f.Key(90, kVkReturn, '\r');
         f.Run(300);
         return Joined(Created()) + " | user value 1 = " +
                std::to_string(
                    f.Tile(kStairsTile)->IconControl()->UserData(CExObject::kUserData1));
     },
     "16 0 0 0 4 | user value 1 = 4"},
    {"StairsItemFiveAsksForTheNumberOfSteps",
     [](CreationFixture& f) {
         f.NewDocument();
         CCreationPanel::SetCreateProc(RecordCreate);
         CGetNumberDialog& dialog = f.NumberDialog();
         f.ClickTile(10, kStairsTile);
         for (std::uint32_t ms : {50u, 60u, 70u, 80u, 90u}) {
             f.Key(ms, kVkDown);
         }
         f.Key(100, kVkReturn, '\r');
         // The click puts the focus in the edit zone before the digit is typed. The times rise
         // from event to event so that the menu has closed and the dialog is up when its input
         // arrives.
         f.Click(200, CreationFixture::Middle(*dialog.EditionZone()));
         f.Key(260, '7', '7');
         f.Key(320, kVkReturn, '\r');
         f.Run(800);
         return Joined(Created());
     },
     "16 0 0 0 7"},
    {"ACancelledNumberDialogCreatesNothing",
     [](CreationFixture& f) {
         f.NewDocument();
         CCreationPanel::SetCreateProc(RecordCreate);
         f.NumberDialog();
         f.ClickTile(10, kStairsTile);
         f.Key(50, kVkUp);  // the last item
         f.Key(70, kVkReturn, '\r');
         f.Key(200, kVkEscape, 27);
         f.Run(600);
         return "[" + Joined(Created()) + "]";
     },
     "[]"},
    {"ADismissedStairsMenuCreatesNothing",
     [](CreationFixture& f) {
         f.NewDocument();
         CCreationPanel::SetCreateProc(RecordCreate);
         f.ClickTile(10, kStairsTile);
         f.Key(60, kVkEscape, 27);
         f.Run(300);
         return "[" + Joined(Created()) + "]";
     },
     "[]"},
    {"WithoutADocumentATileAnswersOneAndCreatesNothing",
     [](CreationFixture& f) {
         CCreationPanel::SetCreateProc(RecordCreate);
         // The procedure is called directly rather than through a click, because its answer is
         // what this case checks.
         CElement* handled = nullptr;
         CPlatformData data;
         const long answer = CreationPrimitiveButtonProc(f.Tile(0)->IconControl(),
                                                         handled, C2iVector(), data);
         return std::to_string(answer) + " [" + Joined(Created()) + "]";
     },
     "1 []"},
    {"APhotographThatDoesNotOpenTurnsTheTilesOffUntilOneOpens",
     [](CreationFixture& f) {
         f.NewDocument();
         // This photograph cannot be opened at first. Writing its file later makes it readable,
         // but the tiles stay off until a hint about photographs makes the panel look again.
         f.MakePhotograph(true);
         f.panel_->Update(kHintDocumentOpened, 0, 0, 0, 0);
         const std::string off = EnabledTiles(f);
         // Hints that are not about photographs leave the tiles alone.
         f.WritePhotoFile();
         f.panel_->Update(kHintParametersChanged, 0, 0, 0, 0);
         const std::string still = EnabledTiles(f);
         f.panel_->Update(kHintPhotoAdded, 0, 0, 0, 0);
         return off + " | " + still + " | " + EnabledTiles(f) + " floor " +
                std::to_string(f.Floor()->Enabled());
     },
     // The scene is empty: the floor tile stays off.
     "0 of 17 | 0 of 17 | 16 of 17 floor 0"},
    {"ASelectedOptionStaysOnHintFiftyAndGoesOnHintTwenty",
     [](CreationFixture& f) {
         SelectionThatIsUsable(f);
         // The first hint enables the options now that there is a selection. The same hint later
         // keeps stacking on, whereas the hint for a created primitive switches it off and gives
         // the caption its black style back.
         f.panel_->Update(kHintParametersChanged, 0, 0, 0, 0);
         const std::string usable = Options(f);
         ClickStack(f);
         const bool white = f.panel_->StackCaption()->TxStyle() == f.panel_->WhiteStyle();
         f.panel_->Update(kHintParametersChanged, 0, 0, 0, 0);
         const std::string kept = Options(f);
         f.panel_->Update(kHintPrimitiveCreated, 0, 0, 0, 0);
         const bool black = f.panel_->StackCaption()->TxStyle() == f.panel_->BlackStyle();
         return usable + " | " + kept + (white ? " white" : " ?") + " | " + Options(f) +
                (black ? " black" : " ?");
     },
     "0e 0e 0e | 1e 0e 0e white | 0e 0e 0e black"},
    {"OptionsAreDisabledWithoutASelection",
     [](CreationFixture& f) {
         SelectionThatIsUsable(f);
         f.panel_->Update(kHintParametersChanged, 0, 0, 0, 0);
         ClickStack(f);
         // Stacking is on when the selection goes, so the expected "0d" shows that the option is
         // switched off as well as disabled.
         f.document_->Scene().SetSelectedPrimitive(nullptr);
         f.panel_->Update(kHintParametersChanged, 0, 0, 0, 0);
         return Options(f);
     },
     "0d 0d 0d"},
    {"StackingTurnsTheFloorTileOffUntilTheNextHint",
     [](CreationFixture& f) {
         SelectionThatIsUsable(f);
         f.panel_->Update(kHintParametersChanged, 0, 0, 0, 0);
         const int before = f.Floor()->Enabled();
         ClickStack(f);
         const int stacking = f.Floor()->Enabled();
         // This hint also switches stacking off, and the scene still holds the box, so the floor
         // tile comes back.
         f.panel_->Update(kHintGeometryChanged, 0, 0, 0, 0);
         return std::to_string(before) + " " + std::to_string(stacking) + " " +
                std::to_string(f.Floor()->Enabled());
     },
     "1 0 1"},
    {"AnEmptySceneTurnsTheFloorTileOffAfterAnyHint",
     [](CreationFixture& f) {
         f.NewDocument();
         std::string text;
         for (long hint : {kHintRefresh, kHintDocumentOpened, kHintPhotoCurrent,
                           kHintParametersChanged, kHintUndone}) {
             // Enabled by force before each hint, so that a 0 proves that this very hint turned
             // the tile off and not an earlier one.
             f.panel_->EnableFloorButton();
             f.panel_->Update(hint, 0, 0, 0, 0);
             text += std::to_string(f.Floor()->Enabled());
         }
         return text;
     },
     "00000"},
    {"TheSeventeenthTileLiesAt992",
     [](CreationFixture& f) {
         // Tile n lies at 62 * n, so the last one, n = 16, starts at 992.
         const CiRect at = f.Tile(16)->Location();
         return std::to_string(f.Icons().size()) + " tiles, last at " +
                std::to_string(at.left) + "," + std::to_string(at.top) + " " +
                std::to_string(at.Width()) + "x" + std::to_string(at.Height()) + " " +
                (f.Tile(16) == f.panel_->FloorSelector() ? "floor" : "?");
     },
     "17 tiles, last at 992,6 62x41 floor"},
    {"AClickOnTheCubeBuildsABoxInTheDocument",
     [](CreationFixture& f) {
         // No recorder is installed here, so the click reaches the document's own CreatePrimitive.
         CModevaDoc& doc = f.NewDocument();
         f.ClickTile(10, 0);
         f.Run(100);
         return std::to_string(doc.Scene().PrimitiveCount());
     },
     "1"},
};

TEST_P(CreationCases, Case) {
    EXPECT_EQ(GetParam().run(*this), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Panel, CreationCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<sCase>& param) {
                             return std::string(param.param.name);
                         });

// Clicks on every tile, with the keys held that stand for the options,
// reach the document with each tile's kind and extra value; the stairs
// tile's extra value is the steps chosen from its menu (item 1: 2).
TEST_F(CreationFixture, ClicksOnEveryTileReachTheDocument) {
    NewDocument();
    CCreationPanel::SetCreateProc(RecordCreate);
    // The recorder builds nothing, so the scene stays empty and the floor tile would stay off.
    // Enabling it by hand lets the last click count.
    panel_->EnableFloorButton();
    // Tile n is clicked with entry n % 4: no key, align, concentric, stack. The stairs tile, 14 %
    // 4 = 2, is therefore expected with concentric on, and the floor tile, 16 % 4 = 0, with
    // nothing.
    const std::uint32_t held[] = {0, kModShift, kModCommand, kModOption};
    const char* const expected[] = {
        "2 0 0 0 0",  "3 0 1 0 0",  "4 0 0 1 0",  "6 1 0 0 0",  "7 0 0 0 0",
        "5 0 1 0 0",  "9 0 0 1 0",  "12 1 0 0 0", "8 0 0 0 0",  "17 0 1 0 1",
        "18 0 0 1 2", "14 1 0 0 0", "15 0 0 0 0", "13 0 1 0 4", "16 0 0 1 2",
        "1 1 0 0 0",  "20 0 0 0 0",
    };
    for (unsigned long n = 0; n < 17; ++n) {
        // Emptied for each tile, so that an expected row shows the calls of one click, and a click
        // that records nothing cannot pass on an earlier one's.
        Created().clear();
        ClickTile(10, n, held[n % 4]);
        if (n == kStairsTile) {
            Key(50, kVkDown);
            Key(70, kVkReturn, '\r');
        }
        Run(200);
        EXPECT_EQ(Joined(Created()), expected[n]) << "tile " << n;
    }
}

}  // namespace
}  // namespace creationtest
