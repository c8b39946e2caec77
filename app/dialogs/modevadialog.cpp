// The dialogs' common base.
#include "app/dialogs/modevadialog.h"

#include "platform/talmo/appl.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/resourceenv.h"
#include "talmoui/imelement.h"
#include "talmoui/teelement.h"
#include "talmoui/txelement.h"

namespace {

// The list of button labels in the dialog file.
constexpr const char* kLabelsList = "$d6 buttons labels";

// The order the default button moves in: [current][forward] gives the
// first choice, then the second.
constexpr int kNext[3][2][2] = {
    {{1, 2}, {2, 1}},  // from 0: back 1 else 2, forward 2 else 1
    {{2, 0}, {0, 2}},  // from 1
    {{0, 1}, {1, 0}},  // from 2
};

}  // namespace

// Null text becomes an empty string, so the old text is cleared, not kept. The text is set before
// the resize because the fit is made around the text the element holds; if setting it fails, that
// error is returned and the size stays as it was.
long SetTextFitted(CTxElement* element, const char* text) {
    if (element == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    element->SetTxDestructString(1);
    TALMO_RETURN_IF_ERROR(
        element->SetTxLocalString(text != nullptr ? text : "", 0, 1, 1, 1, 1));
    return element->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
}

CModevaDialog::CModevaDialog(const CElemCreate& creation) : CDialogBox(creation) {}

CModevaDialog::~CModevaDialog() = default;

// The code is read back from the button itself, where SetButtonCode stored it widened to pointer
// size. An index outside 0 to 2 gives a null button, and so 0.
std::uint32_t CModevaDialog::ButtonCode(int n) const {
    const CElement* button = Button(n);
    return button != nullptr ? static_cast<std::uint32_t>(button->UserData(kUserData0))
                             : 0;
}

// The cast also yields null for a missing button or one that is no image element, so callers may
// pass an index without checking it first.
void CModevaDialog::Highlight(int n, bool on) {
    if (auto* image = dynamic_cast<CImElement*>(Button(n))) {
        image->SetImage(on ? 1ul : 0ul, 0, 1, 1, 1);
    }
}

// Derived dialogs bind their buttons before calling this, because the loop marks just the buttons
// already in the table. DialogButtonProc ignores a button whose user data 3 is null.
long CModevaDialog::FinishCreate(CExObject&) {
    SetBroadcastDraggingMessage(0);
    // Escape is this dialog's cancel button, not the dialog box's code.
    SetEscapeCode(0);
    for (CElement* button : buttons_) {
        if (button != nullptr) {
            button->SetUserData(kUserData3, reinterpret_cast<std::intptr_t>(this));
        }
    }
    SetWanted(kWantsKey, 1);
    defaultIndex_ = 0;
    Highlight(0, true);
    return SetErr_(kTalmoNoErr);
}

// The flag is cleared after both steps have succeeded, so a failed set-up is tried again from the
// start on the next call. FinishCreate is virtual and can therefore run more than once on one
// dialog; overrides must cope with pieces they have already made.
long CModevaDialog::SetupOnce() {
    if (!needsSetup_) {
        return SetErr_(kTalmoNoErr);
    }
    if (ResEnv() == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    const std::string name = Name() != nullptr ? Name() : "";
    TALMO_RETURN_IF_ERROR(CDialogBox::SetupFromRes(*ResEnv(), 0, name.c_str()));
    CExObject parms{CExObjCreate()};
    TALMO_RETURN_IF_ERROR(FinishCreate(parms));
    needsSetup_ = 0;
    return SetErr_(kTalmoNoErr);
}

// Set-up comes first because highlighting and Prepare work on elements that the resource provides.
// A failed set-up, a failed Prepare and a failed Start all answer 0, which is none of the dialog
// codes.
std::uint32_t CModevaDialog::Run(std::uint32_t defaultItem) {
    if (SetupOnce() != 0) {
        return 0;
    }
    CAppl* appl = CAppl::appl_;
    if (appl != nullptr) {
        appl->SetPointerBusy();
    }
    // The old default loses its highlight before the index changes; otherwise two buttons would
    // show as the default.
    Highlight(defaultIndex_, false);
    // The argument is unsigned, so one comparison covers the range: 2 stays 2, while 3 or more
    // becomes 0. Whether that button is present is not checked here; Press does nothing for a
    // missing one.
    defaultIndex_ = defaultItem < kButtons ? static_cast<int>(defaultItem) : 0;
    Highlight(defaultIndex_, true);
    // The status is kept instead of returned at once, so that the pointer is set ready again
    // before a failure leaves the method.
    const long prepared = Prepare();
    CenterOnScreen(1);
    if (appl != nullptr) {
        appl->SetPointerReady();
    }
    if (prepared != 0 || Start(1) != 0) {
        return 0;
    }
    return StopCode();
}

long CModevaDialog::Stop(std::uint32_t code) {
    return CDialogBox::Stop(code);
}

long CModevaDialog::SetTitle(const char* text) {
    return SetTextFitted(title_, text);
}

long CModevaDialog::SetTitleFromList(unsigned long n) {
    return SetButtonLabels(title_, n);
}

long CModevaDialog::BindButton(int n, std::uint32_t code, const char* buttonPath,
                               const char* labelPath) {
    if (n < 0 || n >= kButtons) {
        return SetErr_(kTalmoBadParameter);
    }
    // A null path keeps the button bound earlier, so a later call can change just its label or its
    // code.
    if (buttonPath != nullptr) {
        CElement* button = nullptr;
        if (FindByPathName(buttonPath, button) != 0 || button == nullptr) {
            return SetErr_(14);
        }
        buttons_[n] = button;
        button->SetButton(&DialogButtonProc);
    }
    if (labelPath != nullptr && buttons_[n] != nullptr) {
        CTxElement* label = nullptr;
        if (buttons_[n]->FindByPathName(labelPath, label) != 0 || label == nullptr) {
            return SetErr_(14);
        }
        labels_[n] = label;
    }
    return SetButton(n, true, code);
}

// The code is stored when hiding too, so a hidden button can still become the cancel, yes or no
// button, and the keyboard can still press it.
long CModevaDialog::SetButton(int n, bool show, std::uint32_t code) {
    if (n == 0 && !show) {
        return SetErr_(1);
    }
    CElement* button = Button(n);
    if (button == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    SetButtonCode(n, code);
    return show ? button->Show(1) : button->Hide(1);
}

// The three indexes start at 1, 2 and 2 and move when a button receives the matching code. In a
// dialog with just OK and cancel, yes and no still point at button 2, which is absent, so Y and N
// press nothing.
long CModevaDialog::SetButtonCode(int n, std::uint32_t code) {
    CElement* button = Button(n);
    if (button == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    button->SetUserData(kUserData0, static_cast<std::intptr_t>(code));
    if (code == kDialogCancel) {
        cancelIndex_ = n;
    } else if (code == kDialogYes) {
        yesIndex_ = n;
    } else if (code == kDialogNo) {
        noIndex_ = n;
    }
    return SetErr_(kTalmoNoErr);
}

long CModevaDialog::SetButtonLabels(CTxElement* element, unsigned long n) {
    if (ResEnv() == nullptr) {
        return SetErr_(1);
    }
    // The list must outlive the call that sets the text, since the text is read from it. An empty
    // list is answered with 1 before the index is looked up.
    CIxText list(*ResEnv(), kLabelsList, -1);
    if (list.entries_ == 0) {
        return SetErr_(1);
    }
    TALMO_RETURN_IF_ERROR(list.SetIndex(static_cast<long>(n)));
    return SetTextFitted(element, list.Text());
}

// The toolkit calls this without an object, so the dialog is found through the button's user data
// 3, set in FinishCreate. A mouse press keeps the typed text even on the cancel button, whereas
// Press drops it there.
long CModevaDialog::DialogButtonProc(CElement* button, CElement*& handled,
                                     const C2iVector&, CPlatformData&) {
    handled = button;
    auto* dialog = reinterpret_cast<CModevaDialog*>(button->UserData(kUserData3));
    if (dialog == nullptr) {
        return 0;
    }
    // The edit has to end before Stop, because overrides of Stop read the shown text that ending
    // the edit updates.
    dialog->EndEdits(true);
    dialog->Stop(static_cast<std::uint32_t>(button->UserData(kUserData0)));
    return 0;
}

long CModevaDialog::MoveDefaultButton(bool forward) {
    Highlight(defaultIndex_, false);
    const int current =
        defaultIndex_ >= 0 && defaultIndex_ < kButtons ? defaultIndex_ : 0;
    // The first present choice wins. Forward from 0 tries 2, then 1: with three buttons the path
    // is 0, 2, 1, 0, and with buttons 0 and 1 it swaps between them. If neither choice exists, the
    // default stays and is highlighted again.
    for (int choice : kNext[current][forward ? 1 : 0]) {
        if (buttons_[choice] != nullptr) {
            defaultIndex_ = choice;
            break;
        }
    }
    Highlight(defaultIndex_, true);
    return SetErr_(kTalmoNoErr);
}

void CModevaDialog::EndEdits(bool) {}

long CModevaDialog::Press(int n) {
    if (Button(n) == nullptr) {
        return 0;
    }
    EndEdits(n != cancelIndex_);
    return Stop(ButtonCode(n));
}

// The running edit sees the key first. If it leaves Return unused, the typed text is taken and the
// same key then presses the default button; Escape drops the text and presses cancel. Tab stops
// after closing the edit, so the default button does not move.
long CModevaDialog::KeyThroughEdit(CTeElement* edit, CElement*& handled,
                                   CPlatformData& data) {
    if (edit != nullptr && edit->TeCanvas().Editing() && edit->Visible()) {
        CElement* taken = nullptr;
        TALMO_RETURN_IF_ERROR(edit->Key(taken, data));
        if (taken != nullptr) {
            handled = taken;
            return 0;
        }
        if (data.message == static_cast<long>(eTalmoEvent::kKeyDown) &&
            (data.wParam == kVkReturn || data.wParam == kVkTab ||
             data.wParam == kVkEscape)) {
            EndEdits(data.wParam != kVkEscape);
            if (data.wParam == kVkTab) {
                handled = this;
                return 0;
            }
        }
    }
    // The class name is needed: overrides of Key call this method, and a virtual call would come
    // straight back to them without end.
    return CModevaDialog::Key(handled, data);
}

long CModevaDialog::Key(CElement*& handled, CPlatformData& data) {
    // AltGr appears as left Control together with right Alt. Such keys are left unhandled; other
    // keys are claimed below, whether or not they do anything.
    if (CPlatform::IsKeyDown(kVkLControl) && CPlatform::IsKeyDown(kVkRMenu)) {
        handled = nullptr;
        return 0;
    }
    handled = this;
    if (data.message != static_cast<long>(eTalmoEvent::kKeyDown)) {
        return 0;
    }
    switch (data.wParam) {
        case kVkTab:
        case kVkRight:
            return MoveDefaultButton(true);
        case kVkLeft:
            return MoveDefaultButton(false);
        case kVkReturn:
            TALMO_RETURN_IF_ERROR(Press(defaultIndex_));
            break;
        case kVkEscape:
            TALMO_RETURN_IF_ERROR(Press(cancelIndex_));
            break;
        default:
            break;
    }
    // The letters are compared as characters from lParam, not as key codes, so both cases are
    // listed.
    switch (data.lParam) {
        case 'Y':
        case 'y':
            return Press(yesIndex_);
        case 'N':
        case 'n':
            return Press(noIndex_);
        default:
            return 0;
    }
}
