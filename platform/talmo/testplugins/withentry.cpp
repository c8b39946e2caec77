// A plug-in for the manager's tests: enters two procedures by name.
#include "platform/talmo/plugins.h"

namespace {
long Twice(long v) {
    return 2 * v;
}
long Answer() {
    return 42;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) long fentry_(sCodeFragment* record) {
    long status = record->symbols->AddSymbol(reinterpret_cast<void*>(&Twice), "twice",
                                             CSymbolTable::kProc, 0, 0);
    if (status == 0) {
        status = record->symbols->AddSymbol(reinterpret_cast<void*>(&Answer), "answer",
                                            CSymbolTable::kProc, 0, 0);
    }
    return status;
}
