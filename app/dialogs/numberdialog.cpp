// The number dialog.
#include "app/dialogs/numberdialog.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/talmo/mempool.h"
#include "platform/talmo/platform.h"
#include "talmoui/teelement.h"
#include "talmoui/txelement.h"

// Asks for a count through one text edit laid over the shown number. Pressing the zone makes
// ZoneProc open the edit on the current text; when the edit ends, NotifyProc calls Commit, which
// checks the input with Accepts and shows it. Stop reads the shown text, not the edit, into the
// result, so an edit must end before the dialog stops. Both callbacks find their dialog through
// this pointer, which holds the one constructed last.
CGetNumberDialog* CGetNumberDialog::instance_ = nullptr;

CGetNumberDialog::CGetNumberDialog(const CElemCreate& creation)
    : CModevaDialog(creation) {
    instance_ = this;
}

CGetNumberDialog::~CGetNumberDialog() {
    // The callback is taken off so that an edit ending late does not call into a dialog being
    // destroyed.
    if (edit_ != nullptr) {
        edit_->SetEditNotify(nullptr, nullptr);
    }
    // A dialog constructed later may have taken the pointer over, and then it must stay.
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

long CGetNumberDialog::CreateFromRes(CGetNumberDialog*& out, CResourceEnv* env,
                                     const char* name) {
    return CreateDialogFromRes(out, env, name, false);
}

bool CGetNumberDialog::Accepts(const char* text, std::int32_t& value) {
    // Read as a whole number; one too large for 32 bits is no count.
    if (text == nullptr) {
        return false;
    }
    // strtoll reports overflow through errno and does not clear it on success, so a stale value
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long read = std::strtoll(text, &end, 10);
    // An unmoved end pointer means no digits were read, as with an empty text. 100 stops here; 21
    // passes this range but fails the next test, and 98 passes both. On refusal the caller's value
    // is left untouched.
    if (end == text || errno == ERANGE || read < 0 || read > 99) {
        return false;
    }
    if (!((read >= 2 && read <= 20) || read == 98 || read == 99)) {
        return false;
    }
    value = static_cast<std::int32_t>(read);
    return true;
}

long CGetNumberDialog::FinishCreate(CExObject& parms) {
    BindButton(0, kDialogOk, "$d8 apply button", nullptr);
    BindButton(1, kDialogCancel, "$d8 cancel button", nullptr);
    if (FindByPathName("$d8 number", numberText_) != 0 || numberText_ == nullptr ||
        FindByPathName("$d8 number edition zone", editionZone_) != 0 ||
        editionZone_ == nullptr) {
        return SetErr_(14);
    }
    // A repeated set-up reuses the edit made the first time.
    if (edit_ == nullptr) {
        if (ResEnv() == nullptr) {
            return SetErr_(kTalmoBadParameter);
        }
        CTeElement* edit = nullptr;
        TALMO_RETURN_IF_ERROR(
            CTeElement::CreateFromRes(edit, *ResEnv(), "$d8 text edit zone"));
        edit->Hide(0);
        // In front of every other part of the dialog.
        const long added = AddDescendent(edit, 0x3FFFFFFF, 0, nullptr, CExSysCreation());
        // An edit the dialog could not take in still belongs to this method and is deleted here;
        // the member is set after the adding succeeded.
        if (added != 0) {
            delete edit;
            return SetErr_(added);
        }
        edit_ = edit;
    }
    edit_->TeCanvas().SetAccepted(kAccepted);
    edit_->SetEditNotify(&NotifyProc, nullptr);
    editionZone_->SetUserData(kUserData0, reinterpret_cast<std::intptr_t>(numberText_));
    editionZone_->SetButton(&ZoneProc);
    SetBroadcastDraggingMessage(0);
    return CModevaDialog::FinishCreate(parms);
}

long CGetNumberDialog::Prepare() {
    return 0;
}

long CGetNumberDialog::ZoneProc(CElement* zone, CElement*&, const C2iVector&,
                                CPlatformData&) {
    CGetNumberDialog* dialog = instance_;
    auto* text = reinterpret_cast<CTxElement*>(zone->UserData(kUserData0));
    if (dialog == nullptr || dialog->edit_ == nullptr || text == nullptr) {
        return 0;
    }
    CTeElement* edit = dialog->edit_;
    // The zone's rectangle, through the desktop, in the dialog's own
    // coordinates (the edit's parent).
    const CiRect desktop = zone->LocalToTalmoDesktop(zone->LocalLocation());
    edit->SetLocation(dialog->TalmoDesktopToLocal(desktop), 0);
    const char* shown = text->TxDrawnText();
    edit->BeginTeEdit(0);
    edit->TeCanvas().TeSet(shown != nullptr ? shown : "", 1);
    edit->Show(1);
    edit->TeCanvas().TeResume();
    return 0;
}

// Endings of a hidden edit are ignored, and so are those during which EndEdits has set the
// dropping flag.
void CGetNumberDialog::NotifyProc(CTeCanvas*, long what, void*) {
    CGetNumberDialog* dialog = instance_;
    if (dialog == nullptr || dialog->edit_ == nullptr || !dialog->edit_->Visible()) {
        return;
    }
    if (what != CTeCanvas::kNotifyEnded || dialog->dropping_) {
        return;
    }
    dialog->Commit();
}

// Empty input leaves the shown number as it was, without a beep; a refused number beeps and leaves
// it too.
void CGetNumberDialog::Commit() {
    CMemBlock block(32);
    if (block.Ptr() == nullptr || edit_->TeCanvas().TeTextCopy(block) != 0) {
        return;
    }
    const char* typed = static_cast<const char*>(block.Ptr());
    if (typed[0] == '\0') {
        return;
    }
    std::int32_t value = 0;
    if (!Accepts(typed, value)) {
        TalmoBeep_();
        return;
    }
    char shown[16];
    // The text is written anew from the value, so a typed 007 is shown as 7.
    std::snprintf(shown, sizeof shown, "%d", int(value));
    SetTextFitted(numberText_, shown);
}

void CGetNumberDialog::EndEdits(bool keep) {
    if (edit_ == nullptr || !edit_->TeCanvas().Editing()) {
        return;
    }
    // The flag covers just the ending call, during which the notification is expected. Hiding
    // comes afterwards because NotifyProc skips an edit that is not visible, and the typed text
    // would be lost.
    dropping_ = !keep;
    edit_->EndTeEdit();
    dropping_ = false;
    edit_->Hide(1);
}

long CGetNumberDialog::Key(CElement*& handled, CPlatformData& data) {
    return KeyThroughEdit(edit_, handled, data);
}

// Any code but OK leaves the previous number in place. errno is cleared first so that an overflow
// can be told from an earlier error.
long CGetNumberDialog::Stop(std::uint32_t code) {
    if (code == kDialogOk && numberText_ != nullptr) {
        // Read as a whole number; one beyond 32 bits reads as 0.
        const char* shown = numberText_->TxDrawnText();
        errno = 0;
        const long long read = shown != nullptr ? std::strtoll(shown, nullptr, 10) : 0;
        number_ = errno == 0 && read >= INT32_MIN && read <= INT32_MAX
                      ? static_cast<std::int32_t>(read)
                      : 0;
    }
    return CModevaDialog::Stop(code);
}
