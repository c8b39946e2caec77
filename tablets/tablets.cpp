// The module's entry, its life (initialize, terminate) and the look-ups
// every procedure shares.
#include "tablets/tablets.h"

#include "platform/talmo/talmoerror.h"
#include "talmoui/element.h"

namespace tablets {

namespace {

// Answers of FindByPathName that mean "not there": no such level, and no
// such child.
constexpr long kNoSuchLevel = 6;
constexpr long kNoSuchChild = 14;

bool IsAbsent(long status) {
    return status == kNoSuchLevel || status == kNoSuchChild;
}

// Looks |path| up under |root| into |out|: 0 also when it is absent (|out|
// then null), the look-up's error otherwise, kNoElement for a success that
// gave nothing.
long FindService(CElement* root, const char* path, CElement*& out) {
    out = nullptr;
    CElement* found = nullptr;
    const long status = root->FindByPathName(path, found);
    if (status != 0) {
        return IsAbsent(status) ? 0 : status;
    }
    if (found == nullptr) {
        return kNoElement;
    }
    out = found;
    return 0;
}

long FindContainer(CElement* tablet, const char* path, CElement*& container) {
    if (container != nullptr) {
        return kWrongState;
    }
    return FindChildElement(tablet, path, container);
}

}  // namespace

sState& State() {
    static sState state;
    return state;
}

long FindChildElement(CElement* element, const char* path, CElement*& out) {
    out = nullptr;
    if (element == nullptr) {
        return kNoElement;
    }
    const long status = element->FindByPathName(path, out);
    if (status != 0) {
        out = nullptr;
        return status;
    }
    return out != nullptr ? 0 : kNoElement;
}

long FindAskTabletContainer(CElement* tablet) {
    return FindContainer(tablet, "ask tablet container", State().askContainer);
}

long FindInputTabletContainer(CElement* tablet) {
    return FindContainer(tablet, "input tablet container", State().inputContainer);
}

long ForgetAskTabletContainer() {
    State().askContainer = nullptr;
    return 0;
}

long ForgetInputTabletContainer() {
    State().inputContainer = nullptr;
    return 0;
}

long Initialize(CElement* root) {
    sState& s = State();
    if (s.initialized) {
        return kWrongState;
    }
    if (root != nullptr) {
        // Each pointer is cleared before its look-up; a failure leaves the
        // module uninitialized, with what was found before it forgotten
        // again so that no hook or container outlives the failed call.
        long status = FindService(root, "$progress bar", s.progress);
        if (status == 0) {
            status = FindService(root, "$ask tablet", s.askTablet);
        }
        if (status == 0) {
            status = FindService(root, "$input tablet", s.inputTablet);
        }
        if (status != 0) {
            s.progress = s.askTablet = s.inputTablet = nullptr;
            return status;
        }
        if (s.progress != nullptr) {
            SubscribeProgressHook(s.progress);
        }
        if (s.askTablet != nullptr) {
            FindAskTabletContainer(s.askTablet);
        }
        if (s.inputTablet != nullptr) {
            FindInputTabletContainer(s.inputTablet);
        }
    }
    s.initialized = 1;
    return 0;
}

long Terminate() {
    sState& s = State();
    if (!s.initialized) {
        return kWrongState;
    }
    if (s.inputTablet != nullptr) {
        ForgetInputTabletContainer();
    }
    if (s.askTablet != nullptr) {
        ForgetAskTabletContainer();
    }
    if (s.progress != nullptr) {
        UnsubscribeProgressHook(s.progress);
    }
    s.progress = s.askTablet = s.inputTablet = nullptr;
    s.initialized = 0;
    return 0;
}

}  // namespace tablets

namespace {

// A procedure as the symbol table keeps it.
template <typename F>
void* AsSymbol(F procedure) {
    return reinterpret_cast<void*>(procedure);
}

}  // namespace

extern "C" long fentry_(sCodeFragment* record) {
    if (tablets::State().initialized) {
        return tablets::kWrongState;
    }
    if (record == nullptr || record->symbols == nullptr) {
        return kTalmoBadParameter;
    }
    struct sProcedure {
        const char* name;
        void* symbol;
    };
    const sProcedure procedures[] = {
        {"initialize", AsSymbol(&tablets::Initialize)},
        {"terminate", AsSymbol(&tablets::Terminate)},
        {"ask_yesno", AsSymbol(&tablets::AskYesNo)},
        {"ask_yesnocancel", AsSymbol(&tablets::AskYesNoCancel)},
        {"ask_yesnocancel_ix", AsSymbol(&tablets::AskYesNoCancelIx)},
        {"input", AsSymbol(&tablets::Input)},
        {"input_line", AsSymbol(&tablets::InputLine)},
        {"input_password", AsSymbol(&tablets::InputPassword)},
        {"input_renv", AsSymbol(&tablets::InputRenv)},
    };
    for (const sProcedure& p : procedures) {
        const long status =
            record->symbols->AddSymbol(p.symbol, p.name, CSymbolTable::kProc, 0, 0);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}
