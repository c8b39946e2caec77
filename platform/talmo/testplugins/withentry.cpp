// A plug-in for the manager's tests: enters two procedures by name.
#include "platform/talmo/plugins.h"

namespace {
long Twice(long v) {
    return 2 * v;
}
long Answer() {
    return 42;
}

// The life of the module, as the host drives it.
bool initialized = false;
void* root = nullptr;
// A second call without Terminate between answers 15 and keeps the root of the first.
long Initialize(void* hostRoot) {
    if (initialized) {
        return 15;
    }
    initialized = true;
    root = hostRoot;
    return 0;
}
// Answers 15 unless initialized. It leaves |root| as it was, so Root still returns the last host
// root afterwards, and Initialize may be called again.
long Terminate() {
    if (!initialized) {
        return 15;
    }
    initialized = false;
    return 0;
}
long Initialized() {
    return initialized ? 1 : 0;
}
void* Root() {
    return root;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) long fentry_(sCodeFragment* record) {
    long status = record->symbols->AddSymbol(reinterpret_cast<void*>(&Twice), "twice",
                                             CSymbolTable::kProc, 0, 0);
    // The procedures differ in signature, so they are held as void*; a caller must cast each back
    // to its own type.
    const struct {
        void* proc;
        const char* name;
    } more[] = {{reinterpret_cast<void*>(&Answer), "answer"},
                {reinterpret_cast<void*>(&Initialize), "initialize"},
                {reinterpret_cast<void*>(&Terminate), "terminate"},
                {reinterpret_cast<void*>(&Initialized), "initialized"},
                {reinterpret_cast<void*>(&Root), "root"}};
    for (const auto& m : more) {
        // Checked before each entry, so a failure to add "twice" also stops the rest, and the
        // first non-zero status is what the host receives.
        if (status != 0) {
            break;
        }
        status = record->symbols->AddSymbol(m.proc, m.name, CSymbolTable::kProc, 0, 0);
    }
    return status;
}
