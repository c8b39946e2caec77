// The input tablet: a text edited in the framework's text-edit element,
// placed over the host's "input tablet text", run as a modal loop until
// ok or cancel answers.
#include <cstring>
#include <optional>
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/modality.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/tecanvas.h"
#include "tablets/tabletelements.h"
#include "tablets/tablets.h"
#include "talmoui/element.h"
#include "talmoui/imelement.h"
#include "talmoui/teelement.h"
#include "talmoui/txelement.h"

namespace tablets {

namespace {

constexpr const char* kPasswordField = "input tablet text password";

struct sInputAnswer {
    unsigned char confirmed = 0;
    unsigned char done = 0;
};

sInputAnswer& InputAnswer() {
    static sInputAnswer answer;
    return answer;
}

// The common body of the two buttons: tracks the press, answers once.
long InputButton(CElement* button, CElement*& handled, unsigned char ok) {
    while (CPlatform::ButtonStillDown()) {
        button->Heartbeat(LocalPointer(button));
        CAppl::appl_->PointerHeart(1);
    }
    if (button->UserData(CExObject::kUserData3) == 0 &&
        !Inside(button->LocalLocation(), LocalPointer(button))) {
        return 0;
    }
    if (ok) {
        CIntlSupport::ResolveIme(0);
    }
    handled = button;
    sInputAnswer& a = InputAnswer();
    if (a.done) {
        return 0;
    }
    CAppl::appl_->StopNested();
    a.done = 1;
    a.confirmed = ok;
    return 0;
}

// A key standing for a click of |button|.
long KeyClick(CElement* button, CElement*& handled, CElButtonProc proc) {
    button->SetUserData(CExObject::kUserData3, 1);
    CPlatformData none;
    proc(button, handled, C2iVector(), none);
    button->SetUserData(CExObject::kUserData3, 0);
    return 0;
}

// The tablet's elements and what the run changed, put back on every way
// out: the edit element goes (its text wiped), the prompt gets its old
// text again.
struct sInputRun {
    CElement* container = nullptr;
    CElement* place = nullptr;
    CImElement* ok = nullptr;
    CImElement* cancel = nullptr;
    CTxElement* prompt = nullptr;
    CTeElement* edit = nullptr;
    // A copy of the prompt's text, put back at the end: setting the new
    // prompt disposes of the string the element owns (or made for itself
    // from its resource).
    std::string oldPrompt;
    bool hadPrompt = false;
    bool promptSet = false;

    ~sInputRun() {
        if (edit != nullptr) {
            edit->EndTeEdit();
            edit->TeCanvas().Wipe();
            if (CElement* parent = edit->Parent()) {
                parent->DestroyDescendent(edit, 1, 1);
            } else {
                delete edit;
            }
        }
        RestorePrompt();
    }
    void RestorePrompt() {
        if (promptSet) {
            // Without a string of its own the prompt shows its list's
            // text again.
            if (hadPrompt) {
                // The copy is the element's own, whoever owned the text
                // before.
                prompt->SetTxLocalString(oldPrompt.c_str(), 0, 1, 1, 1, 1);
                prompt->SetTxDestructString(1);
            } else {
                prompt->SetTxString(nullptr, 1, 1, 1, 1);
            }
            prompt->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
        }
        promptSet = false;
    }
};

}  // namespace

long InputOkButtonProc(CElement* button, CElement*& handled, const C2iVector& /*point*/,
                       CPlatformData& /*data*/) {
    return InputButton(button, handled, 1);
}

long InputCancelButtonProc(CElement* button, CElement*& handled,
                           const C2iVector& /*point*/, CPlatformData& /*data*/) {
    return InputButton(button, handled, 0);
}

long InputEnterKeyProc(CElement* button, CElement*& handled, CPlatformData& data) {
    if (data.wParam == kVkReturn) {
        KeyClick(button, handled, InputOkButtonProc);
    }
    return 0;
}

long InputEscapeKeyProc(CElement* button, CElement*& handled, CPlatformData& data) {
    if (data.wParam == kVkEscape) {
        KeyClick(button, handled, InputCancelButtonProc);
    }
    return 0;
}

long InputPointerProc(CElement* button, const C2iVector& point) {
    auto* image = dynamic_cast<CImElement*>(button);
    if (InputAnswer().done || image == nullptr) {
        return 0;
    }
    image->SetImage(Inside(button->LocalLocation(), point) ? 1ul : 0ul, 0, 0, 1, 1);
    return 0;
}

long InputEditKeyFilter(CTeCanvas* canvas, sTalmoEvent* event) {
    if (event->kind != eTalmoEvent::kKeyDown) {
        return CTeCanvas::kFilterPass;
    }
    const bool enter = event->vkey == kVkReturn || event->character == '\r';
    if (event->vkey == kVkTab || event->vkey == kVkEscape || event->character == '\t' ||
        (enter && !canvas->SeveralLines())) {
        // Never typed: the edit leaves the key to the tablet's buttons.
        event->character = 0;
    }
    return CTeCanvas::kFilterPass;
}

long InputTabletRun(CMemBlock* block, CResourceEnv* env, const char* editName,
                    const char* prompt, const char* fieldName) {
    CPointerSys pointer;
    if (State().inputContainer == nullptr || CAppl::appl_ == nullptr) {
        return kWrongState;
    }
    if (block == nullptr) {
        return kTalmoRefused;
    }
    std::optional<CPointerBusy> busy(std::in_place);
    sInputRun run;
    run.container = State().inputContainer;
    if (run.container->Descendency() == nullptr) {
        TALMO_RETURN_IF_ERROR(run.container->ConstructDescendents(1, 1));
    }
    TALMO_RETURN_IF_ERROR(FindChildAs(run.container, "input tablet text", run.place));
    TALMO_RETURN_IF_ERROR(FindChildAs(run.container, "input tablet cancel", run.cancel));
    TALMO_RETURN_IF_ERROR(FindChildAs(run.container, "input tablet ok", run.ok));
    TALMO_RETURN_IF_ERROR(FindChildAs(run.container, "input tablet prompt", run.prompt));
    if (run.container->Visible()) {
        return kShowing;
    }
    InputAnswer() = sInputAnswer{};
    for (CImElement* b : {run.ok, run.cancel}) {
        const bool ok = b == run.ok;
        b->SetButton(ok ? InputOkButtonProc : InputCancelButtonProc);
        b->SetKey(ok ? InputEnterKeyProc : InputEscapeKeyProc);
        b->SetHeartbeat(InputPointerProc);
        b->SetUserData(CExObject::kUserData3, 0);
        b->SetWanted(
            CElement::EWantsMessage(CElement::kWantsButton | CElement::kWantsKey |
                                    CElement::kWantsHeartbeat),
            1);
    }
    CResourceEnv* placeEnv = nullptr;
    TALMO_RETURN_IF_ERROR(run.place->LastSetupResEnv(placeEnv));
    const bool given = env != nullptr && editName != nullptr;
    CResourceEnv* editEnv = given ? env : placeEnv;
    const char* name = given ? editName : fieldName;
    if (editEnv == nullptr || name == nullptr) {
        return kTalmoBadParameter;
    }
    CTeElement* edit = nullptr;
    TALMO_RETURN_IF_ERROR(CTeElement::CreateFromRes(edit, *editEnv, name));
    // The edit lies over the place the tablet keeps for it, in front of
    // its siblings so that it hears the keys first.
    CElement* parent = run.place->Parent();
    const long added = parent->AddDescendent(edit, 1000, 0, nullptr, CExSysCreation());
    if (added != 0) {
        delete edit;
        return added;
    }
    run.edit = edit;
    edit->SetLocation(run.place->Location(), 0);
    if (name == fieldName && std::strcmp(fieldName, kPasswordField) == 0) {
        edit->SetTeOption(CTeElement::kTeOptMasked, 1);
    }
    CTeCanvas& canvas = edit->TeCanvas();
    canvas.SetNoConversion(true);
    canvas.SetLocation(run.place->LocalToTalmoDesktop(run.place->LocalLocation()));
    TALMO_RETURN_IF_ERROR(edit->BeginTeEdit(0));
    canvas.TeEnd();
    const char* initial = static_cast<const char*>(block->Ptr());
    const std::size_t size = block->Size();
    canvas.TeSet(initial != nullptr ? std::string(initial, strnlen(initial, size)) : "",
                 1);
    canvas.SetKeyFilter(InputEditKeyFilter);
    if (prompt != nullptr) {
        run.hadPrompt = run.prompt->TxString() != nullptr;
        run.oldPrompt = run.hadPrompt ? run.prompt->TxString() : "";
        run.promptSet = true;
        // The old text goes when the element owns it; a text someone else
        // owns is theirs to free.
        run.prompt->SetTxLocalString(prompt, 0, run.prompt->TxDestructString(), 1, 1, 1);
        run.prompt->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
    }
    run.cancel->Show(1);
    TALMO_RETURN_IF_ERROR(run.container->Show(1));
    canvas.TeResume();
    busy.reset();
    CAppl::appl_->RunModal(1, 1);
    long result = kCancelled;
    if (InputAnswer().confirmed) {
        result = block->Resize(canvas.TeLength() + 1) == 0 ? 0 : kTalmoMemory;
        if (result == 0) {
            result = canvas.TeTextCopy(*block);
        }
    }
    run.container->Hide(1);
    run.ok->SetImage(0ul, 0, 0, 1, 1);
    run.cancel->SetImage(0ul, 0, 0, 1, 1);
    return result;
}

long Input(CMemBlock* text, const char* prompt) {
    return InputTabletRun(text, nullptr, nullptr, prompt, "input tablet text");
}

long InputLine(CMemBlock* text, const char* prompt) {
    return InputTabletRun(text, nullptr, nullptr, prompt, "input tablet text line");
}

long InputPassword(CMemBlock* text, const char* prompt) {
    return InputTabletRun(text, nullptr, nullptr, prompt, kPasswordField);
}

long InputRenv(CMemBlock* text, CResourceEnv* env, const char* editName,
               const char* prompt) {
    return InputTabletRun(text, env, editName, prompt, nullptr);
}

}  // namespace tablets
