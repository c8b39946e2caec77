// The about box.
#include "app/dialogs/aboutbox.h"

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"

namespace {

// Shows a modal element over a host element, borrows the host's clicks for it and gives everything
// back when the loop ends. Run makes the element, captures the host, notes the pointer state and
// then sits in a nested loop. The button and key procedures find the box through user data 0 and
// call Dismiss, which stops that loop and queues the element's destruction. A null element_ after
// the loop tells Run that Dismiss has been there; otherwise Run releases the host and destroys the
// element itself.
constexpr long kRefused = 1;
constexpr long kAboutPriority = 0x7FFFFFFF;

// Null once Dismiss has zeroed user data 0, so callers check the answer before using it.
CAboutBox* BoxOf(const CElement* element) {
    return element != nullptr
               ? reinterpret_cast<CAboutBox*>(element->UserData(CExObject::kUserData0))
               : nullptr;
}

// The about element's own handling: when the element goes before its
// posted destruction has run (its tree went first), the destruction is
// withdrawn. User data 1 holds the queue entry.
long AboutElementCustomProc(CElement* element, CElement*& handled, const C2iVector& point,
                            CCFEntryParms& parms) {
    (void)handled;
    (void)point;
    if (parms.category == kElementCategory && parms.message == kElMsgDestroyed) {
        // Id 0 stands for no queued destruction. The queued call zeroes it before it destroys the
        // element, so an entry that is already running is not withdrawn.
        const auto posted = CMainLoop::AsqId(element->UserData(CExObject::kUserData1));
        if (posted != 0 && CAppl::appl_ != nullptr) {
            CAppl::appl_->WithdrawFromASQ(posted);
        }
    }
    return 0;
}

}  // namespace

CAboutBox::CAboutBox(CResourceEnv* env, const char* name, CElement* host)
    : valid_(env != nullptr && name != nullptr && host != nullptr ? 1 : 0),
      env_(env),
      host_(host) {}

CAboutBox::~CAboutBox() {
    ReleaseHost();
    if (element_ != nullptr && element_->Parent() == nullptr) {
        delete element_;
    }
}

// Must not run twice without ReleaseHost between: the second pass would save the box's own
// procedure and pointer as the host's. Run guards against this with hostCaptured_.
void CAboutBox::CaptureHost() {
    hostButton_ = host_->TButton();
    hostUserData0_ = host_->UserData(CExObject::kUserData0);
    host_->SetButton(AboutBoxButtonProc);
    host_->SetUserData(CExObject::kUserData0, reinterpret_cast<std::intptr_t>(this));
    // Every click on the host is the box's: none reaches the host's
    // children (the desktop's logo among them) meanwhile.
    hostStoppedButtons_ = (host_->WantedMask() & CElement::kStopsButton) == 0;
    if (hostStoppedButtons_) {
        host_->SetWanted(CElement::kStopsButton, 1);
    }
    hostCaptured_ = true;
}

void CAboutBox::ReleaseHost() {
    // Dismiss, Run and the destructor may each get here; the first call restores and later ones do
    // nothing.
    if (!hostCaptured_) {
        return;
    }
    host_->SetButton(hostButton_);
    host_->SetUserData(CExObject::kUserData0, hostUserData0_);
    // A host that already stopped buttons before the capture keeps the flag; only one set by
    // CaptureHost is cleared.
    if (hostStoppedButtons_) {
        host_->SetWanted(CElement::kStopsButton, 0);
    }
    hostCaptured_ = false;
}

long CAboutBox::Run() {
    if (env_ == nullptr) {
        return SetErr_(kRefused);
    }
    if (element_ == nullptr) {
        CImElement* made = nullptr;
        const long status = CImElement::CreateFromRes(made, *env_, "$about box");
        if (status != 0) {
            return SetErr_(status);
        }
        if (made == nullptr) {
            return SetErr_(kTalmoMemory);
        }
        element_ = made;
    }
    // The element made above stays in element_ on this exit, so a later Run reuses it or the
    // destructor deletes it.
    if (host_ == nullptr) {
        return SetErr_(kRefused);
    }
    CAppl* appl = CAppl::appl_;
    if (appl == nullptr || hostCaptured_) {
        return SetErr_(kTalmoNotReady);
    }
    CaptureHost();
    appl->BeginModality();
    // The three states are read before any is changed, and the same answers steer the undoing
    // after the loop: a pointer found hidden and busy is shown and made ready now, then hidden and
    // made busy again.
    const bool hidden = appl->PointerHidden();
    const bool busy = appl->PointerBusy();
    const bool system = appl->PointerSystem();
    if (hidden) {
        appl->ShowPointer();
    }
    if (busy) {
        appl->SetPointerReady();
    }
    if (!system) {
        appl->BeginPointerSys();
    }
    appl->PointerHeart(0);

    long status =
        host_->AddDescendent(element_, kAboutPriority, 0, nullptr, CExSysCreation());
    if (status == 0) {
        element_->SetHighestPriority(1);
        element_->SetWanted(CElement::kWantsKey, 1);
        element_->SetKey(AboutBoxKeyProc);
        element_->SetButton(AboutBoxButtonProc);
        element_->SetCustom(AboutElementCustomProc);
        element_->SetUserData(CExObject::kUserData0,
                              reinterpret_cast<std::intptr_t>(this));
        appl->RunNested();
        if (element_ != nullptr) {
            // The loop ended without the box being dismissed (the program
            // quits): the host gets its own handling back, and the element
            // goes now, outside its handlers.
            ReleaseHost();
            host_->DestroyDescendent(element_, 1, 1);
            element_ = nullptr;
        }
    } else {
        ReleaseHost();
        delete element_;
        element_ = nullptr;
    }

    if (hidden) {
        appl->HidePointer();
    }
    if (busy) {
        appl->SetPointerBusy();
    }
    if (!system) {
        appl->EndPointerSys();
    }
    appl->EndModality();
    appl->PointerHeart(0);
    return SetErr_(status);
}

long CAboutBox::Dismiss() {
    CAppl* appl = CAppl::appl_;
    if (element_ == nullptr || element_->Parent() == nullptr || appl == nullptr) {
        return SetErr_(kTalmoNotReady);
    }
    ReleaseHost();
    appl->StopNested();
    CImElement* element = element_;
    // Run tests this after the loop; left set, it would destroy the element at once while the
    // queue still names it.
    element_ = nullptr;
    // Until it goes, the element names no box.
    element->SetUserData(CExObject::kUserData0, 0);
    CCFEntryParms parms;
    parms.parm[0] = reinterpret_cast<std::intptr_t>(element);
    // Dismiss is called from the element's own procedures, so deleting it here would pull it from
    // under them. The closure keeps its own copy of parms, mutable because the procedure takes a
    // non-const reference.
    const CMainLoop::AsqId posted = appl->PostToASQ([parms]() mutable {
        reinterpret_cast<CElement*>(parms.parm[0])->SetUserData(CExObject::kUserData1, 0);
        DestroyPostedElementProc(parms);
    });
    element->SetUserData(CExObject::kUserData1, std::intptr_t(posted));
    return SetErr_(kTalmoNoErr);
}

long RunAboutBox(CResourceEnv* env, CElement* host) {
    CAboutBox box(env, "$about box", host);
    if (!box.IsValid()) {
        return SetErr_(kRefused);
    }
    box.Run();
    return SetErr_(kTalmoNoErr);
}

long AboutBoxButtonProc(CElement* element, CElement*& handled, const C2iVector& point,
                        CPlatformData& data) {
    (void)point;
    (void)data;
    if (CAboutBox* box = BoxOf(element)) {
        box->Dismiss();
    }
    // The pointer is still good after Dismiss, which queues the destruction instead of doing it.
    handled = element;
    return 0;
}

long AboutBoxKeyProc(CElement* element, CElement*& handled, CPlatformData& data) {
    // Whichever key it was, it closes the box.
    (void)data;
    if (CAboutBox* box = BoxOf(element)) {
        box->Dismiss();
    }
    handled = element;
    return 0;
}

long DestroyPostedElementProc(CCFEntryParms& parms) {
    auto* element = reinterpret_cast<CElement*>(parms.parm[0]);
    if (element != nullptr) {
        if (CElement* parent = element->Parent()) {
            parent->DestroyDescendent(element, 1, 0);
        }
    }
    return SetErr_(kTalmoNoErr);
}
