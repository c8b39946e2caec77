// The information dialogs' shared part.
#include "app/dialogs/primitiveinfodialog.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "model/documentname.h"
#include "model/primitives/primitive.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/platform.h"
#include "scene/objectcommands.h"
#include "scene/relations.h"
#include "scene/textureedits.h"
#include "scene/worldscene.h"
#include "talmoui/imelement.h"
#include "talmoui/teelement.h"
#include "talmoui/txelement.h"

namespace {

// The toggles' names after the prefix, in command order.
constexpr const char* kToggleNames[CPrimitiveInfoDialog::kToggles] = {
    "rotate90 button", "unfixY button", "unfixO button", "unfixP button"};
// The order must match the array of related primitives in Prepare, which is paired with these by
// index. The first entry also supplies the text shown for no relation.
constexpr const char* kRelationNames[3] = {"concentric relation", "stacked relation",
                                           "rotational relation"};

// Tells whether the selection allows toggle n, counted in command order; the default case serves
// the last one, unfixP.
bool ActionAllowed(int n, const TWorldScene& scene) {
    switch (n) {
        case kCommandRotate90:
            return SelectionCanRotate90(scene);
        case kCommandUnfixY:
            return SelectionCanUnfixY(scene);
        case kCommandUnfixO:
            return SelectionCanUnfixO(scene);
        default:
            return SelectionCanUnfixP(scene);
    }
}

// Gives the file |from| the further name |to| unless |to| exists: 0, or
// the errno of the failure (EEXIST when |to| is there). The old name stays,
// so that an undone rename finds its file too; where the file system has no
// links the file is moved.
int LinkNoReplace(const std::string& from, const std::string& to) {
    // A hard link fails with EEXIST when the target exists, so testing and creating are one step
    // and no other file is overwritten.
    if (::link(from.c_str(), to.c_str()) == 0) {
        return 0;
    }
    // These errors mean that a link cannot be made here, though a move still may work. Others,
    // such as EEXIST or a missing source, are final.
    if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK) {
        return errno;
    }
    // The flag keeps the rule against replacing for the move as well; a plain rename would
    // overwrite the target.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
        0) {
        return 0;
    }
    return errno;
}

// A copy of one texture edit's entry as it was before the rename, because the rename changes the
// list it came from.
struct sEditFile {
    std::uint32_t face;
    std::string file;
    std::int64_t time;
};

// The file of |name|'s edit of |face|; empty when it has none.
std::string EditFile(const TTextureEdits& edits, const TRefString& name,
                     std::uint32_t face) {
    for (std::uint32_t i = 0; i < edits.GetCount(); ++i) {
        if (edits.GetFace(i) == face && edits.GetObjectName(i) == name) {
            return edits.GetFileName(i).CharPointer();
        }
    }
    return std::string();
}

}  // namespace

// Renames the primitive, then brings the files of its texture edits in line with the names the
// list now gives them. The folder is put directly before each file name, so it must end with its
// separator. The result tells about the primitive's name alone: a file that could not follow still
// gives true.
bool RenamePrimitiveWithEdits(TWorldScene& scene, TPrimitive& primitive,
                              const std::string& name, const std::string& folder) {
    const TRefString oldName = primitive.GetName();
    const TRefString newName(name.c_str());
    TTextureEdits& edits = scene.GetTextureEdits();
    std::vector<sEditFile> before;
    for (std::uint32_t i = 0; i < edits.GetCount(); ++i) {
        if (edits.GetObjectName(i) == oldName) {
            before.push_back(
                {edits.GetFace(i), edits.GetFileName(i).CharPointer(), edits.GetTime(i)});
        }
    }
    if (!scene.RenamePrimitive(&primitive, newName)) {
        return false;
    }
    // The scene may report success and yet leave the name alone. That counts as success just when
    // the old name was the one asked for, and no file is touched.
    if (primitive.GetName() == oldName) {
        return primitive.GetName() == newName;
    }
    for (const sEditFile& entry : before) {
        const std::string moved = EditFile(edits, newName, entry.face);
        // The list kept the file name, so there is nothing to link.
        if (moved == entry.file) {
            continue;
        }
        // An edit whose new file name the list could not hold, or whose
        // file cannot take its new name (taken already, say), goes on in
        // the file it had.
        if (moved.empty() || LinkNoReplace(folder + entry.file, folder + moved) != 0) {
            // The entry is removed before it is added again under the old file name, so that the
            // face does not end up with two. The time saved before the rename goes back with it.
            edits.Remove(newName, entry.face);
            edits.Add(newName, entry.face, TRefString(entry.file.c_str()), entry.time);
        }
    }
    return true;
}

MInfoDialogHost::~MInfoDialogHost() = default;

// One host serves all information dialogs. While it is null, Selected finds nothing and Prepare
// fails with 15.
MInfoDialogHost* CPrimitiveInfoDialog::host_ = nullptr;

CPrimitiveInfoDialog::CPrimitiveInfoDialog(const CElemCreate& creation,
                                           const char* prefix, float dimmed)
    : CModevaDialog(creation), prefix_(prefix), dimmed_(dimmed) {}

// The edits hold this dialog as their callback argument, so each is unhooked before the dialog
// goes.
CPrimitiveInfoDialog::~CPrimitiveInfoDialog() {
    for (sEdit& e : edits_) {
        if (e.edit != nullptr) {
            e.edit->SetEditNotify(nullptr, nullptr);
        }
    }
}

// Makes edit n on the first call and on later ones just ties it again to its text, zone and limit.
// The index is not checked and must be below kEdits, and the zone must not be null.
long CPrimitiveInfoDialog::MakeEdit(int n, const char* record, CTxElement* text,
                                    CElement* zone, std::size_t limit) {
    sEdit& e = edits_[n];
    if (e.edit == nullptr) {
        if (ResEnv() == nullptr) {
            return SetErr_(kTalmoBadParameter);
        }
        CTeElement* edit = nullptr;
        const std::string name = prefix_ + record;
        TALMO_RETURN_IF_ERROR(CTeElement::CreateFromRes(edit, *ResEnv(), name.c_str()));
        edit->Hide(0);
        // In front of every other part of the dialog.
        const long added = AddDescendent(edit, 0x3FFFFFFF, 0, nullptr, CExSysCreation());
        // Until the dialog has taken the edit in, this method owns it and deletes it on failure;
        // the slot is filled afterwards, so a retry makes a new one.
        if (added != 0) {
            delete edit;
            return SetErr_(added);
        }
        e.edit = edit;
    }
    e.text = text;
    e.zone = zone;
    e.limit = limit;
    e.edit->SetEditNotify(&NotifyProc, this);
    // The zone carries its text in user data 0 and the dialog in user data 3, which is all
    // ZoneProc has to start from.
    zone->SetUserData(kUserData0, reinterpret_cast<std::intptr_t>(text));
    zone->SetUserData(kUserData3, reinterpret_cast<std::intptr_t>(this));
    zone->SetButton(&ZoneProc);
    return SetErr_(kTalmoNoErr);
}

// Has to run before the common FinishCreate, which marks the push buttons bound here. The toggles
// get their callback after all elements have been found, so a missing name ends the set-up with no
// toggle active.
long CPrimitiveInfoDialog::FinishShared(const char* nameEdit, std::size_t nameLimit,
                                        CElButtonProc toggleProc) {
    const std::string apply = prefix_ + "apply button";
    const std::string cancel = prefix_ + "cancel button";
    BindButton(0, kDialogOk, apply.c_str(), nullptr);
    BindButton(1, kDialogCancel, cancel.c_str(), nullptr);
    TALMO_RETURN_IF_ERROR(Find("object name", name_));
    for (int n = 0; n < 3; ++n) {
        TALMO_RETURN_IF_ERROR(Find(kRelationNames[n], relations_[n]));
    }
    CTxElement* captions[kToggles] = {};
    for (int n = 0; n < kToggles; ++n) {
        TALMO_RETURN_IF_ERROR(Find(kToggleNames[n], toggles_[n]));
        const std::string caption = prefix_ + kToggleNames[n] + " caption";
        if (toggles_[n]->FindByPathName(caption.c_str(), captions[n]) != 0 ||
            captions[n] == nullptr) {
            return SetErr_(14);
        }
    }
    CElement* zone = nullptr;
    TALMO_RETURN_IF_ERROR(Find("name edition zone", zone));
    TALMO_RETURN_IF_ERROR(MakeEdit(0, nameEdit, name_, zone, nameLimit));
    // What the concentric relation shows first stands for no relation.
    const char* none = relations_[0]->TxDrawnText();
    // The text is copied because Prepare soon replaces it in the element; without the copy, the
    // wording for no relation would be lost after the first run.
    CIntlSupport::CopyString(noRelation_, none != nullptr ? none : "",
                             sizeof noRelation_);
    for (int n = 0; n < kToggles; ++n) {
        toggles_[n]->SetUserData(kUserData1,
                                 reinterpret_cast<std::intptr_t>(captions[n]));
        // On a toggle, user data 3 is the on flag, not the dialog as on a push button. The common
        // FinishCreate leaves it alone because toggles are not in its button table.
        toggles_[n]->SetUserData(kUserData3, 0);
        toggles_[n]->SetButton(toggleProc);
        // The toggle shows the plain button image under its caption.
        if (auto* image = dynamic_cast<CImElement*>(toggles_[n])) {
            image->SetImage(0ul, 0, 1, 1, 1);
        }
    }
    SetBroadcastDraggingMessage(0);
    return SetErr_(kTalmoNoErr);
}

// An index without a toggle counts as off.
bool CPrimitiveInfoDialog::ToggleOn(int n) const {
    const CElement* toggle = Toggle(n);
    return toggle != nullptr && toggle->UserData(kUserData3) == 1;
}

long CPrimitiveInfoDialog::FlipToggle(CElement* toggle, CElement*& handled,
                                      float dimmed) {
    handled = toggle;
    auto* caption = reinterpret_cast<CTxElement*>(toggle->UserData(kUserData1));
    if (caption == nullptr) {
        return 0;
    }
    // The caption's opacity is the state: exactly 1 means on. With a dimmed value of 0.7, the
    // first press finds 0.7 and sets opacity and flag to 1; the second finds 1 and sets 0.7 and 0.
    // A dimmed value of 1 could not be turned on.
    const bool on = caption->TxOpacity() != 1.0f;
    caption->SetTxOpacity(on ? 1.0f : dimmed, 1);
    toggle->SetUserData(kUserData3, on ? 1 : 0);
    return 0;
}

// The selection is asked for afresh on each call, not remembered. The scene may be set while the
// result is null, when nothing is selected, so callers test the result.
TPrimitive* CPrimitiveInfoDialog::Selected(TWorldScene*& scene) {
    scene = host_ != nullptr ? host_->Scene() : nullptr;
    return scene != nullptr ? scene->GetSelectedPrimitive() : nullptr;
}

// Fills the dialog from the current selection before each run and switches all toggles off, so
// nothing chosen last time is carried over.
long CPrimitiveInfoDialog::Prepare() {
    TWorldScene* scene = nullptr;
    TPrimitive* selected = Selected(scene);
    if (selected == nullptr || name_ == nullptr) {
        return SetErr_(15);
    }
    TALMO_RETURN_IF_ERROR(SetTextFitted(name_, selected->GetName().CharPointer()));
    // Same order as the relation names; a null entry shows the saved text for no relation.
    TPrimitive* related[3] = {GetConcentricRelation(*scene, *selected),
                              GetStackedRelation(scene, *selected),
                              GetRotationalRelation(*scene, *selected)};
    for (int n = 0; n < 3; ++n) {
        TALMO_RETURN_IF_ERROR(SetTextFitted(
            relations_[n],
            related[n] != nullptr ? related[n]->GetName().CharPointer() : noRelation_));
    }
    for (int n = 0; n < kToggles; ++n) {
        // A toggle whose action the selection does not allow takes no presses, so it stays off for
        // this run.
        toggles_[n]->SetWanted(CElement::kWantsButton, ActionAllowed(n, *scene) ? 1 : 0);
        toggles_[n]->SetUserData(kUserData3, 0);
        if (auto* caption =
                reinterpret_cast<CTxElement*>(toggles_[n]->UserData(kUserData1))) {
            // Opacity and flag are reset together: FlipToggle reads the one and ToggleOn the
            // other, and they must agree.
            caption->SetTxOpacity(dimmed_, 1);
        }
    }
    return SetErr_(kTalmoNoErr);
}

// One callback serves all zones; the edit to open is the one whose slot names the pressed zone.
long CPrimitiveInfoDialog::ZoneProc(CElement* zone, CElement*&, const C2iVector&,
                                    CPlatformData&) {
    auto* dialog = reinterpret_cast<CPrimitiveInfoDialog*>(zone->UserData(kUserData3));
    auto* text = reinterpret_cast<CTxElement*>(zone->UserData(kUserData0));
    if (dialog == nullptr || text == nullptr) {
        return 0;
    }
    for (sEdit& e : dialog->edits_) {
        if (e.zone != zone || e.edit == nullptr) {
            continue;
        }
        // One edit at a time: another one open takes what was typed.
        for (sEdit& other : dialog->edits_) {
            if (&other != &e && other.edit != nullptr &&
                other.edit->TeCanvas().Editing()) {
                // The dropping flag is not set here, so NotifyProc commits the text. The edit is
                // hidden afterwards, since NotifyProc skips hidden ones.
                other.edit->EndTeEdit();
                other.edit->Hide(1);
            }
        }
        const CiRect desktop = zone->LocalToTalmoDesktop(zone->LocalLocation());
        // The zone's rectangle goes through desktop coordinates because the edit is placed in the
        // dialog's own, whatever element the zone lies in.
        e.edit->SetLocation(dialog->TalmoDesktopToLocal(desktop), 0);
        const char* shown = text->TxDrawnText();
        e.edit->BeginTeEdit(e.limit);
        e.edit->TeCanvas().TeSet(shown != nullptr ? shown : "", 1);
        e.edit->Show(1);
        e.edit->TeCanvas().TeResume();
    }
    return 0;
}

// All edits share this callback, so the one that ended is found by comparing canvas addresses.
// Empty input is not passed on, and the shown text stays.
void CPrimitiveInfoDialog::NotifyProc(CTeCanvas* canvas, long what, void* user) {
    auto* dialog = static_cast<CPrimitiveInfoDialog*>(user);
    if (dialog == nullptr || what != CTeCanvas::kNotifyEnded || dialog->dropping_) {
        return;
    }
    for (int n = 0; n < kEdits; ++n) {
        CTeElement* edit = dialog->edits_[n].edit;
        if (edit == nullptr || &edit->TeCanvas() != canvas || !edit->Visible()) {
            continue;
        }
        CMemBlock block(32);
        if (block.Ptr() == nullptr || canvas->TeTextCopy(block) != 0) {
            return;
        }
        const char* typed = static_cast<const char*>(block.Ptr());
        if (typed[0] != '\0') {
            dialog->Commit(n, typed);
        }
        return;
    }
}

void CPrimitiveInfoDialog::Commit(int n, const char* typed) {
    // Index 0 is the name's edit, as FinishShared made it; other indexes do nothing here.
    if (n == 0) {
        CommitName(typed);
    }
}

// Changes just the shown text. The primitive keeps its name until Apply, so cancelling the dialog
// needs nothing undone.
void CPrimitiveInfoDialog::CommitName(const char* typed) {
    TWorldScene* scene = nullptr;
    TPrimitive* selected = Selected(scene);
    if (selected == nullptr) {
        return;
    }
    const TRefString name(typed);
    // The primitive's own name is tested first, because the search below would find the primitive
    // itself and refuse the name with a beep.
    if (std::strcmp(typed, selected->GetName().CharPointer()) == 0) {
        return;
    }
    // Another primitive's name, or one the document could not write back.
    if (scene->FindPrimitive(name) != nullptr || !IsPrimitiveName(name)) {
        TalmoBeep_();
        return;
    }
    SetTextFitted(name_, typed);
}

void CPrimitiveInfoDialog::EndEdits(bool keep) {
    for (sEdit& e : edits_) {
        if (e.edit == nullptr || !e.edit->TeCanvas().Editing()) {
            continue;
        }
        // The flag is set around the ending call alone, so that NotifyProc drops this text but
        // commits later ones. The edit must still be visible at that point.
        dropping_ = !keep;
        e.edit->EndTeEdit();
        dropping_ = false;
        e.edit->Hide(1);
    }
}

// With no edit running the pointer stays null, and KeyThroughEdit hands the key straight to the
// dialog.
long CPrimitiveInfoDialog::Key(CElement*& handled, CPlatformData& data) {
    CTeElement* open = nullptr;
    for (sEdit& e : edits_) {
        if (e.edit != nullptr && e.edit->TeCanvas().Editing()) {
            open = e.edit;
        }
    }
    return KeyThroughEdit(open, handled, data);
}

// Works from the shown name, so a running edit must have ended before. The undo state is saved
// first, then come the rename, the chosen commands and what a derived dialog adds.
void CPrimitiveInfoDialog::Apply() {
    TWorldScene* scene = nullptr;
    TPrimitive* selected = Selected(scene);
    if (selected == nullptr) {
        return;
    }
    const char* shown = name_->TxDrawnText();
    const std::string name = shown != nullptr ? shown : "";
    // An empty, unchanged or unwritable name does not count as a rename, so by itself it causes no
    // undo step.
    const bool renames = !name.empty() && name != selected->GetName().CharPointer() &&
                         IsPrimitiveName(TRefString(name.c_str()));
    // One undo step before anything changes: the rename and what the
    // dialog adds can be undone, and the document knows it was changed.
    if (renames || ChangesMore()) {
        scene->SaveUndoState();
    }
    RenamePrimitiveWithEdits(*scene, *selected, name, host_->TextureEditsFolder());
    host_->ResetInteraction();
    for (int n = 0; n < kToggles; ++n) {
        if (ToggleOn(n)) {
            // The toggle's index is used directly as the command, so the toggle names must stay in
            // the order of the command values.
            host_->RunSelectionCommand(static_cast<eSelectionCommand>(n));
        }
    }
    ApplyMore(*scene, *selected);
}

// The changes are made here, before the modal run ends, and just for OK; other codes pass through
// with nothing applied.
long CPrimitiveInfoDialog::Stop(std::uint32_t code) {
    if (code != kDialogOk) {
        return CModevaDialog::Stop(code);
    }
    CAppl* appl = CAppl::appl_;
    // The earlier state is remembered so that a pointer already busy stays busy afterwards; ready
    // is set just when this call made it busy.
    const bool wasBusy = appl != nullptr && appl->PointerBusy();
    if (appl != nullptr) {
        if (!wasBusy) {
            appl->SetPointerBusy();
        }
        appl->PointerHeart(0);
    }
    // The dialog is taken off the screen before the changes run, and the run itself is ended after
    // them.
    Hide(1);
    Apply();
    if (appl != nullptr) {
        if (!wasBusy) {
            appl->SetPointerReady();
        }
        appl->PointerHeart(0);
    }
    return CModevaDialog::Stop(kDialogOk);
}

// The views are updated after any ending, cancel and a failed start included. A failed update
// replaces the code: after OK the caller then gets the error status instead. Without a host the
// code is passed on as it is.
std::uint32_t CPrimitiveInfoDialog::Run(std::uint32_t defaultItem) {
    const std::uint32_t code = CModevaDialog::Run(defaultItem);
    const long updated = host_ != nullptr ? host_->UpdateAllViews(0) : 0;
    return updated != 0 ? static_cast<std::uint32_t>(updated) : code;
}
