// The object and guide information dialogs of the program's dialog file,
// run modally on the scripted back end over a scene of their own: what
// they show of the selected primitive, what the name and length edits take,
// and what the confirmation changes, in which order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialogfixture_test.h"
#include "app/dialogs/guideinfodialog.h"
#include "app/dialogs/objectinfodialog.h"
#include "model/primitives/line.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/rescontainer.h"
#include "platform/vantrel/control.h"
#include "scene/commandfixture_test.h"
#include "scene/constraints/vertexref.h"
#include "scene/guide.h"
#include "scene/objectcommands.h"
#include "scene/symbolicpins.h"
#include "scene/worldscene.h"
#include "talmoui/txelement.h"
#include "testutil/testutil.h"

namespace {

using commandtest::AddBox;
using commandtest::DocumentText;
using dialogtest::Shown;

// Indexed by eSelectionCommand, so the order must follow the command values. The tests also use
// these names for toggle n, which stands for command n.
constexpr const char* kCommandNames[] = {"rotate90", "unfixY", "unfixO", "unfixP"};

// The document and its main view as the dialogs see them: each call is
// written to the log, the selection commands run on the scene.
class TRecordingHost : public MInfoDialogHost {
  public:
    TWorldScene* Scene() override { return scene; }
    // The entry is put together from the state at the moment of the call. "reset D2 hidden busy"
    // therefore shows that the rename to D2 was done, the dialog hidden and the pointer set busy
    // before the reset came.
    void ResetInteraction() override {
        TPrimitive* selected = scene->GetSelectedPrimitive();
        std::string entry = "reset ";
        entry += selected != nullptr ? selected->GetName().CharPointer() : "-";
        entry += dialog != nullptr && dialog->Visible() ? " shown" : " hidden";
        entry += CAppl::appl_ != nullptr && CAppl::appl_->PointerBusy() ? " busy" : "";
        log.push_back(entry);
    }
    // Logged first and then really run, so a test can check both the order of the commands and
    // their effect on the scene.
    void RunSelectionCommand(eSelectionCommand command) override {
        log.push_back(kCommandNames[command]);
        switch (command) {
            case kCommandRotate90:
                SelectionRotate90(*scene);
                break;
            case kCommandUnfixY:
                SelectionUnfixY(*scene);
                break;
            case kCommandUnfixO:
                SelectionUnfixO(*scene);
                break;
            case kCommandUnfixP:
                SelectionUnfixP(*scene);
                break;
        }
    }
    // Answers viewsStatus, which a test sets to nonzero to see what the dialog makes of a failed
    // update.
    long UpdateAllViews(long hint) override {
        log.push_back("views " + std::to_string(hint));
        return viewsStatus;
    }
    std::string TextureEditsFolder() override { return folder; }

    // Plain pointers that the host does not own. The fixture sets the scene in SetUp and the
    // dialog whenever it makes one; a null dialog is logged as hidden.
    TWorldScene* scene = nullptr;
    CElement* dialog = nullptr;
    std::vector<std::string> log;
    std::string folder;
    long viewsStatus = 0;
};

class InfoDialogsTest : public dialogtest::DialogFixture {
  protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // The application's kinds list: "kind 0", "kind 1", ...
        std::vector<std::string> kinds;
        // The dialog shows the entry at the primitive's type id less 100, so a primitive of id 103
        // would read "kind 3".
        for (int n = 0; n < 21; ++n) {
            kinds.push_back("kind " + std::to_string(n));
        }
        const std::string bytes = CResContainer::Write(
            {Record("ixtx", 1, "$primitive types", CResContainer::WriteTextList(kinds))});
        appl_.SetResourceEnv(new CResourceEnv(bytes.data(), bytes.size()));
        host_.scene = &scene_;
        host_.folder = scratch_.path().string() + "/";
        CPrimitiveInfoDialog::SetInfoHost(&host_);
    }
    void TearDown() override {
        DialogFixture::TearDown();
        // The info host is set through the class and not through a dialog, so the pointer must not
        // stay behind when host_ goes with the fixture. The radix is put back for the same reason:
        // the comma one test sets would reach the tests after it.
        CPrimitiveInfoDialog::SetInfoHost(nullptr);
        CIntlSupport::SetRadix(0);
    }

    CObjectInfoDialog* Object() {
        auto* dialog = SetUpDialog<CObjectInfoDialog>("$d1 body");
        // The host needs the dialog to log whether it was visible at a reset, so it is pointed at
        // the one made last.
        host_.dialog = dialog;
        return dialog;
    }
    CGuideInfoDialog* Guide() {
        auto* dialog = SetUpDialog<CGuideInfoDialog>("$d2 body");
        host_.dialog = dialog;
        return dialog;
    }
    // A guide of length |length| (parameter units), selected.
    TPrimitive* AddGuide(const char* name, double length) {
        auto line = std::make_unique<TLinePrimitive>(name);
        commandtest::SetParameters(*line, {0, 0, 0, 0, 0, 0, length});
        // The scene takes ownership below and leaves the unique_ptr empty, so the pointer to
        // return is taken before the move.
        TPrimitive* raw = line.get();
        EXPECT_TRUE(scene_.AddPrimitive(std::move(line)));
        scene_.SetSelectedPrimitive(raw);
        return raw;
    }
    // Opens the edit of |zone|, types |text| and ends the edit with Tab.
    void TypeInto(CElement& zone, const std::string& text) {
        ClickOn(20, zone);
        Type(40, text);
        // The Tab's number grows by 10 for each character: 100 for "Roof" and 360 for thirty
        // letters, still below the 500 that Confirm and Cancel use for the closing key.
        Key(60 + 10 * std::uint32_t(text.size()), kVkTab, '\t');
    }
    // Ends the run scripted so far: Return confirms, Escape cancels.
    std::uint32_t Confirm(CModevaDialog& dialog) {
        // The closing key is scripted before Run, because Run is modal and returns only when the
        // dialog has ended. The result is the code of the button or an error.
        Key(500, kVkReturn, '\r');
        return Run(dialog);
    }
    std::uint32_t Cancel(CModevaDialog& dialog) {
        Key(500, kVkEscape, 27);
        return Run(dialog);
    }

    // host_ points to scene_. Members are destroyed in reverse order, so the scene declared first
    // outlives the host.
    TWorldScene scene_;
    TRecordingHost host_;
    testutil::ScratchDir scratch_;
};

// ---- what the dialogs show ---------------------------------------------------

TEST_F(InfoDialogsTest, TheObjectDialogAsMade) {
    // Nothing is run in this test: it checks the state that creation alone leaves.
    CObjectInfoDialog* dialog = Object();
    EXPECT_EQ(CObjectInfoDialog::Instance(), dialog);
    EXPECT_EQ(dialog->ButtonCode(0), kDialogOk);
    EXPECT_EQ(dialog->ButtonCode(1), kDialogCancel);
    EXPECT_STREQ(dialog->NoRelationText(), "none");
    for (int n = 0; n < CPrimitiveInfoDialog::kToggles; ++n) {
        ASSERT_NE(dialog->Toggle(n), nullptr);
        // User data 1 of a toggle carries its caption element, which the toggle test below reads
        // back to see the opacity.
        EXPECT_NE(dialog->Toggle(n)->UserData(CExObject::kUserData1), 0) << n;
    }
    EXPECT_FALSE(dialog->NameEdit()->Visible());
    EXPECT_FLOAT_EQ(dialog->DimmedOpacity(), 0.7f);
    CGuideInfoDialog* guide = Guide();
    EXPECT_FLOAT_EQ(guide->DimmedOpacity(), 0.3f);
    EXPECT_STREQ(guide->NoRelationText(), "none");
    // Both edits sit in one array of the base class, so this also checks that the length edit did
    // not take the place of the name edit.
    EXPECT_NE(guide->LengthEdit(), guide->NameEdit());
}

TEST_F(InfoDialogsTest, ALongNoRelationTextIsCutOnACharacterBoundary) {
    // The dialog file with a concentric relation text of 30 letters and an
    // accented one across the 31st and 32nd bytes.
    const std::string file = testutil::ReadFileBytes(dialogtest::kDialogsFile);
    std::vector<sResRecord> records;
    std::string why;
    ASSERT_EQ(CResContainer::Parse(file.data(), file.size(), records, why), 0) << why;
    const std::string letters(30, 'n');
    const std::string text = letters + "\xC3\xA9 and more";
    bool found = false;
    for (sResRecord& r : records) {
        if (r.type == Record("txel", 0, "", "").type &&
            r.name == "$d1 concentric relation") {
            // Overwrites from byte 24 on, terminator included: 30 letters, 2 bytes for the
            // accented one and 9 for " and more" make 41, plus 1 for the null. As many bytes are
            // replaced as are written, so a record that is long enough keeps its size.
            r.data.replace(24, text.size() + 1, text + '\0');
            found = true;
        }
    }
    ASSERT_TRUE(found);
    const std::string bytes = CResContainer::Write(records);
    // The changed file must be in place before Object() makes the dialog.
    env_ = std::make_unique<CResourceEnv>(bytes.data(), bytes.size());
    scene_.SetSelectedPrimitive(AddBox(scene_, "A"));
    CObjectInfoDialog* dialog = Object();
    // A cut between the two bytes of the accented letter would leave half a character, so the
    // whole letter has to go and the 30 plain ones remain.
    EXPECT_EQ(dialog->NoRelationText(), letters);
    ASSERT_EQ(Cancel(*dialog), kDialogCancel);
    // A is alone in the scene and has no relation of any sort. All three lines show the text of
    // the one record changed above, so the concentric element supplies it for the others too.
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(Shown(dialog->RelationText(n)), letters) << n;
    }
}

TEST_F(InfoDialogsTest, RelationsAndTheActionsOnOffer) {
    // B shares X0 with A, C alpha; E stands on A; F is glued to G and its
    // base height is frozen; D stands alone.
    TPrimitive* a = AddBox(scene_, "A");
    TPrimitive* b = AddBox(scene_, "B", 4);
    TPrimitive* c = AddBox(scene_, "C", 8);
    AddBox(scene_, "D", 12);
    TPrimitive* e = AddBox(scene_, "E", 0, 0, 1, 1, 1);
    TPrimitive* f = AddBox(scene_, "F", 16);
    AddBox(scene_, "G", 20);
    ShareParameter(*a, *b, TPrimitive::kX0, scene_.GetGlobals());
    ShareParameter(*a, *c, TPrimitive::kAlpha, scene_.GetGlobals());
    commandtest::StackOn(scene_, *e, *a);
    // The frozen height gives unfixY something to release; the glue added next is what rules out
    // rotate90.
    f->GetStateObject()->SetFrozen(TPrimitive::kZ0, true);
    scene_.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(TVertexName("F", 0),
                                                                   TVertexName("G", 3)));
    struct sCase {
        const char* selected;
        const char* concentric;
        const char* stacked;
        const char* rotational;
        bool actions[4];  // rotate90, unfixY, unfixO, unfixP
    };
    // Sharing a parameter works both ways, so A and B name each other, as do A and C. Stacking is
    // shown from the upper box only: E names A, while A's own stacked line stays "none". Only F
    // offers unfixY and unfixP, and only F has rotate90 refused.
    const sCase cases[] = {
        {"A", "B", "none", "C", {true, false, true, false}},
        {"B", "A", "none", "none", {true, false, true, false}},
        {"C", "none", "none", "A", {true, false, true, false}},
        {"D", "none", "none", "none", {true, false, true, false}},
        {"E", "none", "A", "none", {true, false, true, false}},
        {"F", "none", "none", "none", {false, true, true, true}},
    };
    CObjectInfoDialog* dialog = Object();
    for (const sCase& k : cases) {
        TPrimitive* selected = scene_.FindPrimitive(k.selected);
        scene_.SetSelectedPrimitive(selected);
        // A cancelled run is enough to fill the texts for the new selection, and they can still be
        // read after it. One dialog serves all cases, so this also checks that nothing of the
        // previous selection stays.
        ASSERT_EQ(Cancel(*dialog), kDialogCancel) << k.selected;
        EXPECT_EQ(Shown(dialog->NameText()), k.selected);
        EXPECT_EQ(Shown(dialog->KindText()),
                  "kind " + std::to_string(selected->GetTypeId() - 100));
        EXPECT_EQ(Shown(dialog->RelationText(0)), k.concentric) << k.selected;
        EXPECT_EQ(Shown(dialog->RelationText(1)), k.stacked) << k.selected;
        EXPECT_EQ(Shown(dialog->RelationText(2)), k.rotational) << k.selected;
        for (int n = 0; n < CPrimitiveInfoDialog::kToggles; ++n) {
            // Whether a toggle wants the mouse button tells whether its action is on offer.
            EXPECT_EQ(dialog->Toggle(n)->Wanted(CElement::kWantsButton) != 0,
                      k.actions[n])
                << k.selected << " " << kCommandNames[n];
        }
    }
}

TEST_F(InfoDialogsTest, WithoutASelectionNothingShows) {
    AddBox(scene_, "A");
    CObjectInfoDialog* dialog = Object();
    // No key is scripted, since the run must end by itself. The answer is 0, and modality 0 shows
    // that no modal state was left behind.
    EXPECT_EQ(Run(*dialog), 0u);
    EXPECT_FALSE(dialog->Visible());
    EXPECT_EQ(appl_.Modality(), 0);
}

// ---- the toggles -------------------------------------------------------------

TEST_F(InfoDialogsTest, TogglesFlipAndCancellingForgetsThem) {
    TPrimitive* d = AddBox(scene_, "D");
    // Without a frozen height the unfixY toggle would take no click.
    d->GetStateObject()->SetFrozen(TPrimitive::kZ0, true);
    scene_.SetSelectedPrimitive(d);
    const std::string before = DocumentText(scene_);
    CObjectInfoDialog* dialog = Object();
    // The caption is stored as an integer in the toggle's user data and has to be cast back to the
    // text element.
    auto caption = [&](int n) {
        return reinterpret_cast<CTxElement*>(
            dialog->Toggle(n)->UserData(CExObject::kUserData1));
    };
    // Twice is off again; once is on, at full opacity.
    ClickOn(20, *dialog->Toggle(kCommandUnfixY));
    ClickOn(60, *dialog->Toggle(kCommandUnfixY));
    ClickOn(100, *dialog->Toggle(kCommandRotate90));
    Key(300, kVkEscape, 27);
    ASSERT_EQ(Run(*dialog), kDialogCancel);
    // The states and opacities of the last run stay readable after it; they are reset when the
    // next run is prepared. 0.7 is the object dialog's dimmed opacity.
    EXPECT_FALSE(dialog->ToggleOn(kCommandUnfixY));
    EXPECT_FLOAT_EQ(caption(kCommandUnfixY)->TxOpacity(), 0.7f);
    EXPECT_TRUE(dialog->ToggleOn(kCommandRotate90));
    EXPECT_FLOAT_EQ(caption(kCommandRotate90)->TxOpacity(), 1.0f);
    // Cancelled: the scene is as it was, and the next run starts off.
    EXPECT_EQ(DocumentText(scene_), before);
    EXPECT_FALSE(scene_.CanUndo());
    // The views are updated even after a cancel, but there is no reset and no command, although
    // rotate90 was on.
    EXPECT_EQ(host_.log, (std::vector<std::string>{"views 0"}));
    ASSERT_EQ(Cancel(*dialog), kDialogCancel);
    EXPECT_FALSE(dialog->ToggleOn(kCommandRotate90));
    EXPECT_FLOAT_EQ(caption(kCommandRotate90)->TxOpacity(), 0.7f);
    // A toggle whose action is not possible takes no click.
    scene_.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(TVertexName("D", 0),
                                                                   TVertexName("D", 3)));
    // A glue between two vertices of D itself is enough to make the rotation impossible, so this
    // click must leave the toggle off.
    ClickOn(20, *dialog->Toggle(kCommandRotate90));
    ASSERT_EQ(Cancel(*dialog), kDialogCancel);
    EXPECT_FALSE(dialog->ToggleOn(kCommandRotate90));
}

// ---- the name ------------------------------------------------------------------

TEST_F(InfoDialogsTest, TheNameEditTakesFreeNamesOnly) {
    AddBox(scene_, "A");
    scene_.SetSelectedPrimitive(AddBox(scene_, "B", 4));
    struct sCase {
        const char* typed;
        const char* shown;
        bool beeps;
    };
    // B is the selected box and A the other one. Each run starts again from the name in the scene,
    // so the "Roof" accepted in the third case is gone in the fourth, which shows B.
    const sCase cases[] = {
        {"A", "B", true},         // another primitive's
        {"B", "B", false},        // its own: nothing
        {"Roof", "Roof", false},  // free
        {"Ro\"of", "B", true},    // the document cannot carry a quote
        {"Ro.of", "B", true},     // nor a '.' in a primitive's name
    };
    CObjectInfoDialog* dialog = Object();
    for (const sCase& k : cases) {
        // The script counts beeps over the whole test, so each case compares with the count at its
        // own start.
        const int beeps = appl_.script->Beeps();
        TypeInto(*dialog->NameZone(), k.typed);
        ASSERT_EQ(Cancel(*dialog), kDialogCancel) << k.typed;
        // Tab has already committed the name to the dialog's text, and the cancel does not take it
        // back from there. Only the scene stays unchanged.
        EXPECT_EQ(Shown(dialog->NameText()), k.shown) << k.typed;
        EXPECT_EQ(appl_.script->Beeps() > beeps, k.beeps) << k.typed;
        EXPECT_FALSE(dialog->NameEdit()->Visible()) << k.typed;
    }
    // Cancelled, nothing was renamed.
    EXPECT_NE(scene_.FindPrimitive("B"), nullptr);
    EXPECT_EQ(scene_.FindPrimitive("Roof"), nullptr);
}

TEST_F(InfoDialogsTest, ConfirmingRenamesAndUndoBringsTheNameBack) {
    TPrimitive* b = AddBox(scene_, "B");
    scene_.SetSelectedPrimitive(b);
    CObjectInfoDialog* dialog = Object();
    // Unchanged: renamed to the same name, which changes nothing, and no
    // undo step.
    const std::string before = DocumentText(scene_);
    ASSERT_EQ(Confirm(*dialog), kDialogOk);
    EXPECT_EQ(DocumentText(scene_), before);
    EXPECT_FALSE(scene_.CanUndo());
    // The reset comes even when nothing is changed, with the dialog already hidden and the pointer
    // busy.
    EXPECT_EQ(host_.log, (std::vector<std::string>{"reset B hidden busy", "views 0"}));
    // Renamed: one undo step before it.
    TypeInto(*dialog->NameZone(), "Roof");
    ASSERT_EQ(Confirm(*dialog), kDialogOk);
    EXPECT_EQ(scene_.FindPrimitive("Roof"), b);
    EXPECT_EQ(scene_.FindPrimitive("B"), nullptr);
    // The busy pointer seen at the reset must be released by the time the run returns.
    EXPECT_FALSE(appl_.PointerBusy());
    ASSERT_TRUE(scene_.CanUndo());
    ASSERT_TRUE(scene_.Undo());
    EXPECT_NE(scene_.FindPrimitive("B"), nullptr);
    EXPECT_EQ(scene_.FindPrimitive("Roof"), nullptr);
}

TEST_F(InfoDialogsTest, ConfirmingRunsTheChosenActionsAfterTheRename) {
    TPrimitive* d = AddBox(scene_, "D");
    d->GetStateObject()->SetFrozen(TPrimitive::kZ0, true);
    // Starts from an angle other than zero, so the check below shows that the quarter turn is
    // added and not set.
    d->GetStateObject()->SetValue(TPrimitive::kAlpha, 0.25);
    scene_.SetSelectedPrimitive(d);
    CObjectInfoDialog* dialog = Object();
    TypeInto(*dialog->NameZone(), "D2");
    // All four on, then unfixO off again.
    for (int n = 0; n < CPrimitiveInfoDialog::kToggles; ++n) {
        // The frozen height puts unfixY and unfixP on offer; with no glue on D, rotate90 is
        // possible too.
        ClickOn(40 + 40 * n, *dialog->Toggle(n));
    }
    ClickOn(300, *dialog->Toggle(kCommandUnfixO));
    ASSERT_EQ(Confirm(*dialog), kDialogOk);
    // The name D2 in the reset entry proves that the rename came first. The commands follow in the
    // order of their values, and unfixO is missing because its second click turned it off.
    EXPECT_EQ(host_.log, (std::vector<std::string>{"reset D2 hidden busy", "rotate90",
                                                   "unfixY", "unfixP", "views 0"}));
    EXPECT_NEAR(d->GetParameterValue(TPrimitive::kAlpha), 0.25 + kQuarterTurnAngle,
                1e-12);
    EXPECT_FALSE(d->GetStateObject()->IsFrozen(TPrimitive::kZ0));
    EXPECT_FALSE(appl_.PointerBusy());
    // The views' failure is the run's answer.
    host_.viewsStatus = 9;
    // The 9 takes the place of the cancel code, so a caller cannot take a failed update for an
    // ordinary cancel.
    EXPECT_EQ(Cancel(*dialog), 9u);
}

TEST_F(InfoDialogsTest, TextureEditFilesFollowARename) {
    TPrimitive* box = AddBox(scene_, "Box");
    scene_.SetSelectedPrimitive(box);
    const std::string folder = scratch_.path().string();
    // Face 1's file is free to move; face 2's new name is taken by a file
    // the rename must not overwrite.
    ASSERT_EQ(
        std::system(("convert -size 4x4 xc:red '" + folder + "/Box-1.jpg'").c_str()), 0);
    // Plain bytes will do for face 2, because its file must stay where it is and is compared byte
    // by byte. Face 1 needs a real image, since identify has to read it after the rename.
    testutil::WriteFileBytes(scratch_ / "Box-2.jpg", "face 2");
    testutil::WriteFileBytes(scratch_ / "Roof-2.jpg", "someone else's");
    TTextureEdits& edits = scene_.GetTextureEdits();
    ASSERT_TRUE(edits.Add("Box", 1, "Box-1.jpg", 7));
    ASSERT_TRUE(edits.Add("Box", 2, "Box-2.jpg", 8));
    CObjectInfoDialog* dialog = Object();
    TypeInto(*dialog->NameZone(), "Roof");
    ASSERT_EQ(Confirm(*dialog), kDialogOk);
    ASSERT_EQ(edits.GetCount(), 2u);
    for (std::uint32_t i = 0; i < edits.GetCount(); ++i) {
        // Both entries follow the object to its new name, but only face 1 gets a new file name.
        // Face 2 keeps "Box-2.jpg", so the list still names a file that exists.
        EXPECT_STREQ(edits.GetObjectName(i).CharPointer(), "Roof");
        EXPECT_STREQ(edits.GetFileName(i).CharPointer(),
                     edits.GetFace(i) == 1 ? "Roof-1.jpg" : "Box-2.jpg");
    }
    EXPECT_EQ(std::system(("identify '" + folder + "/Roof-1.jpg' > /dev/null").c_str()),
              0);
    EXPECT_EQ(testutil::ReadFileBytes(scratch_ / "Roof-2.jpg"), "someone else's");
    EXPECT_EQ(testutil::ReadFileBytes(scratch_ / "Box-2.jpg"), "face 2");
    // Undone, the list names the old files again, and they are there.
    ASSERT_TRUE(scene_.Undo());
    ASSERT_TRUE(scene_.GetTextureEdits().Contains("Box", 1));
    EXPECT_EQ(std::system(("identify '" + folder + "/Box-1.jpg' > /dev/null").c_str()),
              0);
}

// ---- the guide -------------------------------------------------------------------

TEST_F(InfoDialogsTest, GuideLengthsAsShownAndTyped) {
    // The length 2 is what the rejected entries fall back to, hence "2.00" for "-3", "0" and "x".
    TPrimitive* guide = AddGuide("Guide", 2.0);
    CGuideInfoDialog* dialog = Guide();
    struct sCase {
        const char* typed;  // the edit takes five characters
        const char* shown;
    };
    // The edit cuts "12.3456" to "12.34", which shows as "12.3" with one decimal. "100", "10" and
    // "1" sit on the limits and get the decimals of the range below.
    const sCase cases[] = {
        {"12.3456", "12.3"}, {"5.678", "5.68"}, {"0.5", "0.500"}, {"150", "150"},
        {"100", "100.0"},    {"10", "10.00"},   {"1", "1.000"},   {"-3", "2.00"},
        {"0", "2.00"},       {"x", "2.00"},
    };
    for (const sCase& k : cases) {
        const int beeps = appl_.script->Beeps();
        TypeInto(*dialog->LengthZone(), k.typed);
        ASSERT_EQ(Cancel(*dialog), kDialogCancel) << k.typed;
        EXPECT_EQ(Shown(dialog->LengthText()), k.shown) << k.typed;
        // Entries that are not positive are ignored without a sound, so no case may raise the
        // count.
        EXPECT_EQ(appl_.script->Beeps(), beeps) << k.typed;
    }
    // Prepare shows the guide's own length by the same rule.
    for (const sCase& k : cases) {
        // Here the guide gets the full number, 12.3456 and not the five characters of the edit,
        // and it still rounds to "12.3". Cases without a positive length are skipped, as they are
        // no guide lengths.
        const double length = std::atof(k.typed);
        if (length <= 0.0) {
            continue;
        }
        guide->GetStateObject()->SetValue(kGuideLengthParameter, length);
        ASSERT_EQ(Cancel(*dialog), kDialogCancel) << k.typed;
        EXPECT_EQ(Shown(dialog->LengthText()), k.shown) << k.typed;
    }
}

TEST_F(InfoDialogsTest, CalibratingTheUnitFromTheGuide) {
    AddGuide("Guide", 2.0);
    CGuideInfoDialog* dialog = Guide();
    ClickOn(20, *dialog->CalibrateBox());
    TypeInto(*dialog->LengthZone(), "10");
    ASSERT_EQ(Confirm(*dialog), kDialogOk);
    // The guide measures 2 at a scale of 1, so a typed length of 10 makes the scale 10 / 2 = 5.
    EXPECT_DOUBLE_EQ(scene_.GetUnitScale(), 5.0);
    EXPECT_TRUE(scene_.CanUndo());
    // The calibration comes after the rename and the reset.
    EXPECT_EQ(host_.log,
              (std::vector<std::string>{"reset Guide hidden busy", "views 0"}));
    // The calibration is no part of what an undo restores; the snapshot
    // marks the document changed.
    ASSERT_TRUE(scene_.Undo());
    EXPECT_DOUBLE_EQ(scene_.GetUnitScale(), 5.0);
}

TEST_F(InfoDialogsTest, AnUntouchedLengthStaysExact) {
    TPrimitive* guide = AddGuide("Guide", 12.3456);
    scene_.SetUnitScale(0.7);
    // 12.3456 * 0.7 is 8.64192, shown as "8.64". The rounded text would give a slightly different
    // length, which is what this test would notice.
    const double exact = GuideLength(scene_, *guide);
    const std::string before = DocumentText(scene_);
    CGuideInfoDialog* dialog = Guide();
    ASSERT_EQ(Confirm(*dialog), kDialogOk);
    EXPECT_EQ(Shown(dialog->LengthText()), "8.64");
    // Compared for equality on purpose: an untouched length must not go through a solve that could
    // move the last digits.
    EXPECT_EQ(GuideLength(scene_, *guide), exact);
    EXPECT_EQ(DocumentText(scene_), before);
    EXPECT_FALSE(scene_.CanUndo());
    // With the box checked the exact length sets the unit: it stays.
    ClickOn(20, *dialog->CalibrateBox());
    ASSERT_EQ(Confirm(*dialog), kDialogOk);
    EXPECT_NEAR(GuideLength(scene_, *guide), exact, 1e-12);
    // Had the shown 8.64 been used, the scale would be 8.64 / 12.3456, about 0.69984, far outside
    // this tolerance.
    EXPECT_NEAR(scene_.GetUnitScale(), 0.7, 1e-15);
}

TEST_F(InfoDialogsTest, ARefusedCalibrationBeepsAndChangesNothing) {
    // L = 0 cannot set a unit.
    AddGuide("Guide", 0.0);
    CGuideInfoDialog* dialog = Guide();
    const int beeps = appl_.script->Beeps();
    // The box has to be checked: with nothing typed and no box, the confirmation would not try to
    // calibrate and there would be no beep.
    ClickOn(20, *dialog->CalibrateBox());
    // The refusal does not hold the dialog open; the run still answers with the OK code.
    ASSERT_EQ(Confirm(*dialog), kDialogOk);
    EXPECT_GT(appl_.script->Beeps(), beeps);
    EXPECT_DOUBLE_EQ(scene_.GetUnitScale(), 1.0);
}

TEST_F(InfoDialogsTest, ACommaLocaleReadsAndShowsCommas) {
    CIntlSupport::SetRadix(',');
    TPrimitive* guide = AddGuide("Guide", 4.0);
    CGuideInfoDialog* dialog = Guide();
    ASSERT_EQ(Cancel(*dialog), kDialogCancel);
    EXPECT_EQ(Shown(dialog->LengthText()), "4,00");
    TypeInto(*dialog->LengthZone(), "2,5");
    // The box is left unchecked, so the guide itself goes from 4 to 2.5. "2,5" is read with the
    // comma, shown as "2,50" and read back from there, so the radix is converted in both
    // directions.
    ASSERT_EQ(Confirm(*dialog), kDialogOk);
    EXPECT_EQ(Shown(dialog->LengthText()), "2,50");
    EXPECT_DOUBLE_EQ(GuideLength(scene_, *guide), 2.5);
}

TEST_F(InfoDialogsTest, TheGuidesNameTakesTwentyFourCharacters) {
    scene_.SetSelectedPrimitive(AddGuide("Guide", 2.0));
    AddBox(scene_, "Box");
    CGuideInfoDialog* dialog = Guide();
    const int beeps = appl_.script->Beeps();
    // The name of the box is taken, so the guide keeps its own and a beep tells the user.
    TypeInto(*dialog->NameZone(), "Box");
    ASSERT_EQ(Cancel(*dialog), kDialogCancel);
    EXPECT_EQ(Shown(dialog->NameText()), "Guide");
    EXPECT_GT(appl_.script->Beeps(), beeps);
    TypeInto(*dialog->NameZone(), std::string(30, 'g'));
    ASSERT_EQ(Confirm(*dialog), kDialogOk);
    // Thirty letters were typed and the edit kept the first 24, its limit for a guide's name.
    EXPECT_NE(scene_.FindPrimitive(std::string(24, 'g').c_str()), nullptr);
}

}  // namespace
