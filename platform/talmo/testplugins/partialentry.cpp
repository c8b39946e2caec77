// A plug-in for the manager's tests: enters one procedure, then fails.
#include "platform/talmo/plugins.h"

namespace {
long Seven() {
    return 7;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) long fentry_(sCodeFragment* record) {
    const long status = record->symbols->AddSymbol(reinterpret_cast<void*>(&Seven),
                                                   "seven", CSymbolTable::kProc, 0, 0);
    return status != 0 ? status : 99;
}
