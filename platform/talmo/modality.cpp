// Modality and pointer scopes.
#include "platform/talmo/modality.h"

CPointerBusy::CPointerBusy() {
    CAppl* appl = CAppl::appl_;
    // Without an application wasBusy_ keeps its initial true, so the destructor leaves the
    // pointer's state alone even if an application has appeared by then.
    if (appl == nullptr) {
        return;
    }
    // The state is read before it is changed: of two nested scopes the inner one finds the pointer
    // busy, and only the outer one makes it ready again.
    wasBusy_ = appl->PointerBusy();
    if (!wasBusy_) {
        appl->SetPointerBusy();
    }
    appl->PointerHeart(0);
}

CPointerBusy::~CPointerBusy() {
    CAppl* appl = CAppl::appl_;
    if (appl == nullptr) {
        return;
    }
    if (!wasBusy_) {
        appl->SetPointerReady();
    }
    appl->PointerHeart(0);
}

CPointerSys::CPointerSys() {
    CAppl* appl = CAppl::appl_;
    if (appl == nullptr) {
        return;
    }
    active_ = true;
    wasHidden_ = appl->PointerHidden();
    wasBusy_ = appl->PointerBusy();
    wasSystem_ = appl->PointerSystem();
    if (wasHidden_) {
        appl->ShowPointer();
    }
    if (wasBusy_) {
        appl->SetPointerReady();
    }
    if (!wasSystem_) {
        appl->BeginPointerSys();
    }
}

CPointerSys::~CPointerSys() {
    CAppl* appl = CAppl::appl_;
    // active_ is set only when the constructor recorded a state; without it the three flags
    // describe nothing that could be restored.
    if (!active_ || appl == nullptr) {
        return;
    }
    if (!wasSystem_) {
        appl->EndPointerSys();
    }
    if (wasBusy_) {
        appl->SetPointerBusy();
    }
    if (wasHidden_) {
        appl->HidePointer();
    }
    appl->PointerHeart(0);
}

CModality::CModality(int levels, unsigned char application, unsigned char pointer,
                     unsigned char os) {
    CAppl* appl = CAppl::appl_;
    if (appl == nullptr) {
        return;
    }
    if (application != 0) {
        // A negative count becomes 0, so BeginModality and EndModality calls stay paired; with
        // |application| 0 the field keeps its 0 and the destructor's loop ends no level.
        levels_ = levels > 0 ? levels : 0;
        for (int i = 0; i < levels_; ++i) {
            appl->BeginModality();
        }
    }
    if (pointer != 0) {
        pointer_ = new CPointerSys;
    }
    if (os != 0) {
        os_ = true;
        appl->BeginOsModality();
    }
}

CModality::~CModality() {
    CAppl* appl = CAppl::appl_;
    if (os_ && appl != nullptr) {
        appl->EndOsModality();
    }
    // pointer_ is null unless the constructor asked for it, and deleting null does nothing. The
    // pointer is restored before the levels end, the reverse of the constructor's order.
    delete pointer_;
    for (int i = 0; i < levels_ && appl != nullptr; ++i) {
        appl->EndModality();
    }
}

COsModality::COsModality() {
    if (CAppl::appl_ != nullptr) {
        active_ = true;
        CAppl::appl_->BeginOsModality();
    }
}

COsModality::~COsModality() {
    if (active_ && CAppl::appl_ != nullptr) {
        CAppl::appl_->EndOsModality();
    }
}
