// The ask tablet: a question with two or three answer buttons, run as a
// modal loop over the host's "ask tablet container".
#include <cstring>
#include <optional>
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/modality.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmoerror.h"
#include "tablets/tabletelements.h"
#include "tablets/tablets.h"
#include "talmoui/element.h"
#include "talmoui/imelement.h"
#include "talmoui/txelement.h"

namespace tablets {

namespace {

// The running question's answer: yes, cancel, or neither (no).
struct sAskAnswer {
    // While done is set, both flags at zero mean "no"; before that they mean nothing. No path sets
    // yes and cancel together.
    unsigned char yes = 0;
    unsigned char cancel = 0;
    // Set by the first answer, after which the button, key and pointer procedures ignore further
    // input until the next question clears the record.
    unsigned char done = 0;
};

// The callbacks get only an element and an event, so the answer is shared through this one record.
// That allows a single question at a time, which PrepareAsk enforces by refusing while the
// container is visible.
sAskAnswer& Answer() {
    static sAskAnswer answer;
    return answer;
}

// The buttons' user data 0: which answer each one gives.
enum EAskButton : long { kOk = 0, kCancel = 1, kAct = 2, kDontAct = 3, kCancelAct = 4 };

// Several buttons fold into the same result, so the keys work for both kinds of tablet: kOk and
// kAct both mean yes, kCancel and kDontAct both mean no, and the rest means cancel.
void Answer(long which) {
    sAskAnswer& a = Answer();
    switch (which) {
        case kOk:
        case kAct:
            a.yes = 1;
            a.cancel = 0;
            break;
        case kCancel:
        case kDontAct:
            a.yes = 0;
            a.cancel = 0;
            break;
        default:
            a.yes = 0;
            a.cancel = 1;
            break;
    }
    if (CAppl::appl_ != nullptr) {
        // Ends the modal loop that RunAsk is waiting in; the result is read from the shared record
        // once that loop has returned.
        CAppl::appl_->StopNested();
    }
    a.done = 1;
}

// The tablet's elements, found under the container.
struct sAskTablet {
    CTxElement* text = nullptr;
    CImElement* ok = nullptr;
    CImElement* cancel = nullptr;
    CTxElement* act = nullptr;
    CTxElement* dontAct = nullptr;
    CTxElement* cancelAct = nullptr;
};

// Builds the container's children when it has none and finds every
// element of the tablet; nothing is shown yet.
long FindAskElements(CElement* container, sAskTablet& t) {
    // The children are built on the first question only and found again by name on later ones.
    if (container->Descendency() == nullptr) {
        TALMO_RETURN_IF_ERROR(container->ConstructDescendents(1, 1));
    }
    TALMO_RETURN_IF_ERROR(FindChildAs(container, "ask tablet text", t.text));
    TALMO_RETURN_IF_ERROR(FindChildAs(container, "ask tablet cancel", t.cancel));
    TALMO_RETURN_IF_ERROR(FindChildAs(container, "ask tablet ok", t.ok));
    TALMO_RETURN_IF_ERROR(FindChildAs(container, "ask tablet act", t.act));
    TALMO_RETURN_IF_ERROR(FindChildAs(container, "ask tablet dont act", t.dontAct));
    return FindChildAs(container, "ask tablet cancel act", t.cancelAct);
}

void BindButton(CElement* button, long which) {
    // AskButtonProc serves all five buttons and reads this value back to learn which answer the
    // button stands for.
    button->SetUserData(CExObject::kUserData0, which);
    button->SetButton(AskButtonProc);
    button->SetHeartbeat(AskPointerProc);
    button->SetWanted(
        CElement::EWantsMessage(CElement::kWantsButton | CElement::kWantsHeartbeat), 1);
}

// Shows the container and runs the question until an answer; the tablet
// is hidden and cleared again whatever happened.
long RunAsk(CElement* container, const sAskTablet& t, std::optional<CPointerBusy>& busy) {
    container->SetKey(AskKeyProc);
    container->SetWanted(CElement::kWantsKey, 1);
    TALMO_RETURN_IF_ERROR(container->Show(1));
    // The busy pointer has to go before the loop starts, or the user would be asked to click while
    // the pointer still shows a wait. The caller passes it as an optional so that it can be ended
    // here, ahead of its scope.
    busy.reset();
    CAppl::appl_->RunModal(1, 1);
    container->Hide(1);
    t.text->SetTxString(nullptr, 1, 1, 1, 1);
    // Image 0 is the released look. The press that gave the answer left image 1 in place, which
    // would otherwise greet the next question.
    t.ok->SetImage(0ul, 0, 0, 1, 1);
    t.cancel->SetImage(0ul, 0, 0, 1, 1);
    return 0;
}

// The common frame: ready (15), not showing (17), the elements found.
long PrepareAsk(sAskTablet& t) {
    CElement* container = State().askContainer;
    if (container == nullptr || CAppl::appl_ == nullptr) {
        return kWrongState;
    }
    TALMO_RETURN_IF_ERROR(FindAskElements(container, t));
    // Refusing here also protects the running question: callers clear the shared answer only after
    // this check has passed.
    if (container->Visible()) {
        return kShowing;
    }
    return 0;
}

}  // namespace

long AskButtonProc(CElement* button, CElement*& handled, const C2iVector& /*point*/,
                   CPlatformData& /*data*/) {
    handled = button;
    // Tracks the press until the button is released. Each heartbeat goes to AskPointerProc, which
    // swaps the image as the pointer enters or leaves. Letting go outside the button gives no
    // answer, so the user can still back out of a press.
    while (CPlatform::ButtonStillDown()) {
        button->Heartbeat(LocalPointer(button));
        CAppl::appl_->PointerHeart(1);
    }
    if (Inside(button->LocalLocation(), LocalPointer(button)) && !Answer().done) {
        Answer(static_cast<long>(button->UserData(CExObject::kUserData0)));
    }
    return 0;
}

long AskKeyProc(CElement* element, CElement*& handled, CPlatformData& data) {
    if (Answer().done) {
        return 0;
    }
    const auto character = static_cast<std::uint32_t>(data.lParam);
    // Either the character or the key code may identify the D, since the character can differ from
    // a plain letter while Command is held.
    const bool d = character == 'd' || character == 'D' || data.wParam == 'D';
    if (d && (data.modifiers & kModCommand) != 0) {
        Answer(kCancel);
    } else if (data.wParam == kVkReturn) {
        Answer(kOk);
    } else if (data.wParam == kVkEscape) {
        Answer(kCancelAct);
    } else {
        // Other keys leave handled untouched, so they are not claimed for the tablet.
        return 0;
    }
    handled = element;
    return 0;
}

long AskPointerProc(CElement* button, const C2iVector& point) {
    // Only the image buttons have a pressed look. For the three text buttons the cast gives null,
    // and the heartbeat does nothing.
    auto* image = dynamic_cast<CImElement*>(button);
    if (Answer().done || image == nullptr) {
        return 0;
    }
    image->SetImage(Inside(button->LocalLocation(), point) ? 1ul : 0ul, 0, 0, 1, 1);
    return 0;
}

long AskYesNo(const char* text, unsigned char cancel) {
    CPointerSys pointer;
    CModality modality(1, 1, 1, 0);
    if (State().askContainer == nullptr) {
        return kWrongState;
    }
    if (text == nullptr || *text == '\0') {
        return kTalmoRefused;
    }
    std::optional<CPointerBusy> busy(std::in_place);
    sAskTablet t;
    TALMO_RETURN_IF_ERROR(PrepareAsk(t));
    // Without this reset the done flag of the previous question would make the procedures ignore
    // every click and key.
    Answer() = sAskAnswer{};
    // One byte more than the length, for the terminating zero that memcpy then copies along.
    const std::size_t bytes = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(CMemPool::Objects()->Allocate(bytes));
    if (copy == nullptr) {
        return kTalmoMemory;
    }
    std::memcpy(copy, text, bytes);
    t.text->SetTxString(copy, 1, 1, 1, 1);
    t.text->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
    BindButton(t.ok, kOk);
    BindButton(t.cancel, kCancel);
    BindButton(t.act, kAct);
    BindButton(t.dontAct, kDontAct);
    BindButton(t.cancelAct, kCancelAct);
    t.ok->Show(1);
    // Hiding the button leaves a tablet with OK alone, but the keys stay active: Command-D still
    // answers no and Escape cancel.
    if (cancel) {
        t.cancel->Show(1);
    } else {
        t.cancel->Hide(1);
    }
    // Both kinds of question share one container, so the text buttons an earlier three-way
    // question showed have to be hidden.
    t.act->Hide(1);
    t.dontAct->Hide(1);
    t.cancelAct->Hide(1);
    TALMO_RETURN_IF_ERROR(RunAsk(State().askContainer, t, busy));
    const sAskAnswer& a = Answer();
    return a.yes ? 0 : a.cancel ? kAnswerCancel : kAnswerNo;
}

long AskYesNoCancel(const char* text, const char* first, const char* second,
                    const char* third) {
    CPointerSys pointer;
    CModality modality(1, 1, 1, 0);
    if (State().askContainer == nullptr) {
        return kWrongState;
    }
    std::optional<CPointerBusy> busy(std::in_place);
    sAskTablet t;
    TALMO_RETURN_IF_ERROR(PrepareAsk(t));
    Answer() = sAskAnswer{};
    TALMO_RETURN_IF_ERROR(
        t.text->SetTxLocalString(text != nullptr ? text : "", 0, 1, 1, 1, 1));
    t.text->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
    // Ties each button to its label and its answer, so that the loops below cannot pair them
    // differently.
    const struct {
        CTxElement* button;
        const char* label;
        long which;
    } acts[] = {{t.act, first, kAct},
                {t.dontAct, second, kDontAct},
                {t.cancelAct, third, kCancelAct}};
    for (const auto& a : acts) {
        // The label stays the button's until the next question, and goes
        // with the button.
        a.button->SetTxDestructString(1);
        TALMO_RETURN_IF_ERROR(
            a.button->SetTxLocalString(a.label != nullptr ? a.label : "", 0, 1, 1, 1, 1));
    }
    BindButton(t.ok, kOk);
    BindButton(t.cancel, kCancel);
    for (const auto& a : acts) {
        BindButton(a.button, a.which);
    }
    t.ok->Hide(1);
    t.cancel->Hide(1);
    for (const auto& a : acts) {
        a.button->Show(1);
    }
    TALMO_RETURN_IF_ERROR(RunAsk(State().askContainer, t, busy));
    const sAskAnswer& a = Answer();
    return a.yes ? 0 : a.cancel ? kAnswerNo : kAnswerCancel;
}

long AskYesNoCancelIx(CIxText* texts) {
    CPointerSys pointer;
    if (State().askContainer == nullptr) {
        return kWrongState;
    }
    if (texts == nullptr) {
        return kTalmoRefused;
    }
    CIxTxHolder hold(*texts);
    if (hold.Status() != 0) {
        return TalmoError_(hold.Status());
    }
    // The cursor moves over the four entries; their texts are kept apart.
    const long at = texts->Index();
    std::string entry[4];
    for (long i = 0; i < 4; ++i) {
        // An entry that cannot be reached stays an empty string, so a short list gives empty
        // labels rather than an error.
        if (texts->SetIndex(i) == 0) {
            entry[i] = texts->Text();
        }
    }
    texts->SetIndex(at);
    // Entry 0 is the question, and 1 to 3 are the labels from left to right in the argument list.
    // The strings live until the call returns, so the pointers stay valid throughout the modal
    // loop.
    return AskYesNoCancel(entry[0].c_str(), entry[1].c_str(), entry[2].c_str(),
                          entry[3].c_str());
}

}  // namespace tablets
