// The dialogs as the program's dialog file builds them, run modally on the
// scripted back end: the keys and buttons that end them, the default
// button's moves, the set-up on first use, and the number dialog's edit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialogfixture_test.h"
#include "app/dialogs/genericdialog.h"
#include "app/dialogs/numberdialog.h"
#include "platform/talmo/resourceenv.h"
#include "platform/vantrel/vantrel_test.h"
#include "talmoui/teelement.h"
#include "talmoui/txelement.h"

namespace {

using dialogtest::Shown;

// Builds the two dialogs under test from the fixture's resource environment. Both builders go
// through Attach, which hides the dialog, puts it under the root and records it so that TearDown
// destroys it; a test must not delete it itself.
class DialogsTest : public dialogtest::DialogFixture {
  protected:
    // The generic dialog is read from the file at creation, so FinishCreate is called here, once
    // the dialog has its place under the root, and the caller gets it ready to run.
    CGenericDialog* Generic() {
        CGenericDialog* dialog = nullptr;
        EXPECT_EQ(CGenericDialog::CreateFromRes(dialog, env_.get(), "$d6 body"), 0);
        Attach(dialog);
        CExObject parms{CExObjCreate()};
        EXPECT_EQ(dialog->FinishCreate(parms), 0);
        return dialog;
    }
    // Returned before its set-up: NumberText is null until SetupOnce or the first Run. Tests that
    // click on its elements or send it keys directly call SetupOnce first.
    CGetNumberDialog* Number() {
        CGetNumberDialog* dialog = nullptr;
        EXPECT_EQ(CGetNumberDialog::CreateFromRes(dialog, env_.get(), "$d8 body"), 0);
        return Attach(dialog);
    }
};

TEST_F(DialogsTest, TheAnswersAreTheirFourCharacterCodes) {
    // The first character sits in the highest byte and short words are filled up with underscores:
    // 'Y' 59, 'E' 45, 'S' 53, '_' 5F gives 0x5945535F.
    EXPECT_EQ(kDialogYes, 0x5945535Fu);
    EXPECT_EQ(kDialogNo, 0x4E4F5F5Fu);
    EXPECT_EQ(kDialogCancel, 0x434E434Cu);
    EXPECT_EQ(kDialogOk, 0x4F4B5F5Fu);
}

TEST_F(DialogsTest, TheGenericDialogAsMade) {
    CGenericDialog* dialog = Generic();
    EXPECT_FALSE(dialog->NeedsSetup());
    EXPECT_EQ(CGenericDialog::Instance(), dialog);
    for (int n = 0; n < 3; ++n) {
        ASSERT_NE(dialog->Button(n), nullptr) << n;
        ASSERT_NE(dialog->Label(n), nullptr) << n;
        // The button's third user data holds its dialog as an untyped value, so it has to be read
        // back as the CModevaDialog base and not as the derived class.
        EXPECT_EQ(reinterpret_cast<CModevaDialog*>(
                      dialog->Button(n)->UserData(CExObject::kUserData3)),
                  dialog);
    }
    EXPECT_TRUE(dialog->Button(0)->Visible());
    // Buttons 1 and 2 start hidden but already carry their codes, which is what lets N and Escape
    // answer in the key test below.
    EXPECT_FALSE(dialog->Button(1)->Visible());
    EXPECT_FALSE(dialog->Button(2)->Visible());
    EXPECT_EQ(dialog->ButtonCode(0), kDialogYes);
    EXPECT_EQ(dialog->ButtonCode(1), kDialogNo);
    EXPECT_EQ(dialog->ButtonCode(2), kDialogCancel);
    EXPECT_EQ(dialog->CancelIndex(), 2);
    EXPECT_EQ(dialog->YesIndex(), 0);
    EXPECT_EQ(dialog->NoIndex(), 1);
    // The default button shows the list's second image.
    auto* first = dynamic_cast<CImElement*>(dialog->Button(0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->IxImage(), nullptr);
    EXPECT_EQ(first->Image(), first->IxImage()->Image(1, shared_));
    // Button 0 is not hidden.
    EXPECT_EQ(dialog->SetButton(0, false, kDialogNo), 1);
    // The refused call must change nothing: neither the visibility nor the code, which stays Yes
    // although No was passed.
    EXPECT_TRUE(dialog->Button(0)->Visible());
    EXPECT_EQ(dialog->ButtonCode(0), kDialogYes);
    // Labels and titles come from the file's lists.
    ASSERT_EQ(dialog->SetButtonLabels(dialog->Label(0), 2), 0);
    EXPECT_EQ(Shown(dialog->Label(0)), "Yes");
    ASSERT_EQ(dialog->SetTitleFromList(1), 0);
    EXPECT_EQ(Shown(dialog->TitleText()), "Cancel");
    // A list index that fails leaves the label as it was, hence the same "Yes" again.
    EXPECT_NE(dialog->SetButtonLabels(dialog->Label(0), 9), 0);
    EXPECT_EQ(Shown(dialog->Label(0)), "Yes");
    ASSERT_EQ(dialog->SetTitle("A title"), 0);
    EXPECT_EQ(Shown(dialog->TitleText()), "A title");
}

// One dialog serves all rows, so the test also shows that it can be run again after a stop. The
// key is scripted before Run because Run blocks; if the key did not end the run, the fixture's
// guard would stop it at 3000 ms and the code would be 0xDEAD.
TEST_F(DialogsTest, KeysThatEndTheGenericDialog) {
    struct sCase {
        const char* what;
        int vkey;
        std::uint32_t character;
        std::uint32_t code;
    };
    const sCase cases[] = {
        // The cancel button answers though it is hidden.
        {"Escape", kVkEscape, 27, kDialogCancel},
        {"y", 'Y', 'y', kDialogYes},
        {"Y", 'Y', 'Y', kDialogYes},
        {"n", 'N', 'n', kDialogNo},
        {"Enter", kVkReturn, '\r', kDialogYes},
    };
    CGenericDialog* dialog = Generic();
    for (const sCase& c : cases) {
        Key(20, c.vkey, c.character);
        EXPECT_EQ(Run(*dialog), c.code) << c.what;
        EXPECT_FALSE(dialog->Visible()) << c.what;
        EXPECT_EQ(appl_.Modality(), 0) << c.what;
    }
}

// Windows reports AltGr as left Control plus right Alt. The Y at 30 ms falls while both are down
// (21 to 40 ms); had the dialog taken it, Run would answer Yes before the Escape at 60 ms.
TEST_F(DialogsTest, AltGrKeysGoPastTheDialog) {
    CGenericDialog* dialog = Generic();
    Down(20, kVkLControl);
    Down(21, kVkRMenu);
    Key(30, 'Y', 'y');
    Up(40, kVkRMenu);
    Up(41, kVkLControl);
    Key(60, kVkEscape, 27);
    EXPECT_EQ(Run(*dialog), kDialogCancel);
}

TEST_F(DialogsTest, TheDefaultButtonMoves) {
    CGenericDialog* dialog = Generic();
    dialog->SetButton(1, true, kDialogNo);
    dialog->SetButton(2, true, kDialogCancel);
    // Sends the key straight to the dialog, outside a modal run, so that the default index can be
    // read after each step.
    const auto press = [&](int vkey) {
        CElement* handled = nullptr;
        CPlatformData data;
        data.message = static_cast<long>(eTalmoEvent::kKeyDown);
        data.wParam = vkey;
        EXPECT_EQ(dialog->Key(handled, data), 0);
        EXPECT_EQ(handled, dialog);
        return dialog->DefaultIndex();
    };
    // Tab and Right: 0, 2, 1, 0; Left: 0, 1, 2.
    EXPECT_EQ(press(kVkTab), 2);
    EXPECT_EQ(press(kVkRight), 1);
    EXPECT_EQ(press(kVkTab), 0);
    EXPECT_EQ(press(kVkLeft), 1);
    EXPECT_EQ(press(kVkLeft), 2);
    EXPECT_EQ(press(kVkLeft), 0);
    // Hidden buttons count.
    dialog->SetButton(2, false, kDialogCancel);
    // The default was 0, so one Tab reaches the hidden button 2; skipping hidden buttons would
    // have given 1.
    EXPECT_EQ(press(kVkTab), 2);
    // The highlight follows.
    auto* third = dynamic_cast<CImElement*>(dialog->Button(2));
    auto* first = dynamic_cast<CImElement*>(dialog->Button(0));
    EXPECT_EQ(third->Image(), third->IxImage()->Image(1, shared_));
    EXPECT_EQ(first->Image(), first->IxImage()->Image(0, shared_));
    // Enter presses the default one.
    Key(20, kVkReturn, '\r');
    // The argument of Run replaces the default the keys had left: index 2 would have answered
    // Cancel, index 1 answers No.
    EXPECT_EQ(Run(*dialog, 1), kDialogNo);
}

// This dialog has buttons 0 and 1 but no button 2. Tab from 0 would land on 2 and goes on to 1,
// then back to 0; Left from 0 reaches 1 directly.
TEST_F(DialogsTest, AbsentButtonsAreSkipped) {
    CGetNumberDialog* dialog = Number();
    ASSERT_EQ(dialog->SetupOnce(), 0);
    CElement* handled = nullptr;
    CPlatformData data;
    data.message = static_cast<long>(eTalmoEvent::kKeyDown);
    data.wParam = kVkTab;
    dialog->Key(handled, data);
    EXPECT_EQ(dialog->DefaultIndex(), 1);
    dialog->Key(handled, data);
    EXPECT_EQ(dialog->DefaultIndex(), 0);
    data.wParam = kVkLeft;
    dialog->Key(handled, data);
    EXPECT_EQ(dialog->DefaultIndex(), 1);
}

TEST_F(DialogsTest, AnOkCancelDialogTakesEscapeAndEnterButNotYOrN) {
    CGetNumberDialog* dialog = Number();
    // Y and N come ahead of the key that should end the run, so if either were taken Run would
    // return early with another code.
    Key(20, 'Y', 'y');
    Key(30, 'N', 'n');
    Key(40, kVkEscape, 27);
    EXPECT_EQ(Run(*dialog), kDialogCancel);
    Key(20, 'N', 'N');
    Key(30, kVkReturn, '\r');
    EXPECT_EQ(Run(*dialog), kDialogOk);
    // The default button given to Run is the one Enter presses.
    Key(20, kVkReturn, '\r');
    EXPECT_EQ(Run(*dialog, 1), kDialogCancel);
}

TEST_F(DialogsTest, AButtonPressStopsWithItsCode) {
    CGenericDialog* dialog = Generic();
    // Button 1 starts hidden and has to be shown for the click to reach it.
    dialog->SetButton(1, true, kDialogNo);
    // The click lands where the dialog shows once it is centred: place it
    // as Run will.
    dialog->CenterOnScreen(0);
    ClickOn(20, *dialog->Button(1));
    EXPECT_EQ(Run(*dialog), kDialogNo);
}

TEST_F(DialogsTest, SetUpOnFirstUseOnly) {
    CGetNumberDialog* dialog = Number();
    EXPECT_TRUE(dialog->NeedsSetup());
    EXPECT_EQ(dialog->NumberText(), nullptr);
    Key(20, kVkEscape, 27);
    EXPECT_EQ(Run(*dialog), kDialogCancel);
    EXPECT_FALSE(dialog->NeedsSetup());
    CTxElement* number = dialog->NumberText();
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(Shown(number), "2");
    // A second run reads nothing: without its environment it runs the same.
    dialog->SetResEnv(nullptr);
    Key(20, kVkEscape, 27);
    EXPECT_EQ(Run(*dialog), kDialogCancel);
    EXPECT_EQ(dialog->NumberText(), number);
}

TEST_F(DialogsTest, AFailedSetUpShowsNothing) {
    CGetNumberDialog* dialog = nullptr;
    // Creation succeeds even with a missing body, because the file is read at set-up. The failure
    // surfaces in Run, which answers 0, a value that is none of the button codes.
    ASSERT_EQ(CGetNumberDialog::CreateFromRes(dialog, env_.get(), "$d8 no such body"), 0);
    Attach(dialog);
    EXPECT_EQ(Run(*dialog), 0u);
    EXPECT_FALSE(dialog->Visible());
    EXPECT_EQ(appl_.Modality(), 0);
    EXPECT_TRUE(dialog->NeedsSetup());
    // The generic dialog is read at once: a missing body makes none.
    CGenericDialog* generic = reinterpret_cast<CGenericDialog*>(1);
    // The pointer starts out non-null so that the next check proves the failed call cleared it.
    EXPECT_EQ(CGenericDialog::CreateFromRes(generic, env_.get(), "$d6 no such body"), 13);
    EXPECT_EQ(generic, nullptr);
}

TEST_F(DialogsTest, TheNumberDialogTakesCountsOnly) {
    struct sCase {
        const char* typed;
        const char* shown;  // after the edit, starting from "5"
        bool beeps;
    };
    // The rows stand on both sides of the limits: 1 is refused and 2 taken, 20 taken and 21
    // refused, 97 refused and 98 taken, 99 taken and 100 refused. "007" is taken and shown again
    // as plain 7.
    const sCase cases[] = {
        {"0", "5", true},    {"1", "5", true},    {"21", "5", true},
        {"97", "5", true},   {"100", "5", true},  {"99999999", "5", true},
        {"2", "2", false},   {"20", "20", false}, {"98", "98", false},
        {"99", "99", false}, {"007", "7", false},
    };
    CGetNumberDialog* dialog = Number();
    ASSERT_EQ(dialog->SetupOnce(), 0);
    dialog->CenterOnScreen(0);
    for (const sCase& c : cases) {
        // The dialog is kept between rows, so the text is put back to "5", which a refused edit
        // must fall back to.
        SetTextFitted(dialog->NumberText(), "5");
        // Beeps is a running total, so the row compares it with the count before the edit.
        const int beeps = appl_.script->Beeps();
        ClickOn(20, *dialog->EditionZone());
        Type(40, c.typed);
        // Typing starts at 40 ms with 10 ms a key, so the longest row, eight digits, ends at 110
        // ms, well before Enter. That one Enter both closes the edit and ends the run.
        Key(200, kVkReturn, '\r');
        EXPECT_EQ(Run(*dialog), kDialogOk) << c.typed;
        EXPECT_EQ(Shown(dialog->NumberText()), c.shown) << c.typed;
        EXPECT_EQ(appl_.script->Beeps() > beeps, c.beeps) << c.typed;
        EXPECT_EQ(dialog->Number(), std::atoi(c.shown)) << c.typed;
        EXPECT_FALSE(dialog->EditZone()->Visible()) << c.typed;
    }
}

TEST_F(DialogsTest, CancellingLeavesTheNumberAndTheTextStays) {
    CGetNumberDialog* dialog = Number();
    ASSERT_EQ(dialog->SetupOnce(), 0);
    dialog->CenterOnScreen(0);
    ClickOn(20, *dialog->EditionZone());
    Type(40, "12");
    Key(100, kVkReturn, '\r');
    ASSERT_EQ(Run(*dialog), kDialogOk);
    EXPECT_EQ(dialog->Number(), 12);
    // Typed, then cancelled: the field keeps 12, the text what was typed
    // before Escape dropped the edit.
    ClickOn(20, *dialog->EditionZone());
    Type(40, "15");
    Key(100, kVkEscape, 27);
    ASSERT_EQ(Run(*dialog), kDialogCancel);
    EXPECT_EQ(dialog->Number(), 12);
    EXPECT_EQ(Shown(dialog->NumberText()), "12");
    // Reopened, it shows the last text.
    Key(20, kVkEscape, 27);
    ASSERT_EQ(Run(*dialog), kDialogCancel);
    EXPECT_EQ(Shown(dialog->NumberText()), "12");
    // A press on the apply button takes what is being typed.
    ClickOn(20, *dialog->EditionZone());
    Type(40, "9");
    // The click comes while "9" is still being edited, so the edit has to be taken over before the
    // number is read, or Number would still be 12.
    ClickOn(100, *dialog->Button(0));
    ASSERT_EQ(Run(*dialog), kDialogOk);
    EXPECT_EQ(dialog->Number(), 9);
}

TEST(RangeChecks, LargeNumbersAreNoCounts) {
    std::int32_t value = -1;
    // 4294967298 is 2^32 + 2: cut to 32 bits it would become 2, a valid count, so the range must
    // be checked before narrowing.
    for (const char* text : {"99999999999", "4294967298", "-3", "", "x"}) {
        EXPECT_FALSE(CGetNumberDialog::Accepts(text, value)) << text;
    }
    // Refused text leaves the output alone, so the starting -1 survives all five calls.
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(CGetNumberDialog::Accepts("007", value));
    EXPECT_EQ(value, 7);
}

}  // namespace
