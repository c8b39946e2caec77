// The plug-in manager and the symbol table.
#include "platform/talmo/plugins.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "platform/talmo/talmoerror.h"

CSymbolTable::~CSymbolTable() = default;

long CSymbolTable::AddSymbol(void* symbol, const char* name, std::uint32_t kind,
                             long flags, long reserved) {
    (void)flags;
    (void)reserved;
    // Null names have to be refused before the search: Find answers null for them, which would
    // look like a name still free.
    if (symbol == nullptr || name == nullptr) {
        return kTalmoBadParameter;
    }
    // The first symbol under a name stays and a second is refused, so a pointer already looked up
    // keeps matching the table.
    if (Find(name) != nullptr) {
        return kDuplicate;
    }
    entries_.push_back({name, symbol, kind});
    return kTalmoNoErr;
}

// AddSymbol lets no null symbol in, so a null answer means that the name is not there. The search
// goes through the entries in turn.
void* CSymbolTable::Find(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [name](const sEntry& e) { return e.name == name; });
    return it != entries_.end() ? it->symbol : nullptr;
}

CPlugInManager::~CPlugInManager() {
    // Modules are closed in the reverse of their loading order. Procedures taken from the symbol
    // table must not be called after this, as their code may be unmapped.
    for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) {
        ::dlclose(*it);
    }
}

long CPlugInManager::Load(const std::string& name) {
    // Only a bare file name is accepted; a slash, "." or ".." could make the path lead out of the
    // plug-in folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." ||
        name == "..") {
        message_ = "The plug-in \"" + name + "\" is not a file of the plug-in folder.";
        return kTalmoBadParameter;
    }
    std::string path = folder_;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    // RTLD_NOW makes unresolved references fail here and not at some later call; RTLD_LOCAL keeps
    // the module's symbols from resolving those of others.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        message_ = "The plug-in \"" + name +
                   "\" could not be loaded: " + (why ? why : "unknown");
        return kTalmoFileNotFound;
    }
    void* entry = ::dlsym(handle, "fentry_");
    if (entry == nullptr) {
        ::dlclose(handle);
        message_ =
            "The plug-in \"" + name + "\" has no entry fentry_ and was not loaded.";
        return kTalmoNoResource;
    }
    // The record and the name it points to are good only while the entry runs; a plug-in must not
    // keep the pointer.
    sCodeFragment record{&symbols_, name.c_str()};
    FragmentEntry fentry = nullptr;
    // The bytes are copied because C++ does not promise a cast from an object pointer to a
    // function pointer; dlsym's contract is that both have the same form.
    std::memcpy(&fentry, &entry, sizeof fentry);
    // Compared after a failure: with 3 symbols before and 4 after, the module stays loaded; with 3
    // and 3 it is closed.
    const std::size_t before = symbols_.Count();
    const long status = fentry(&record);
    if (status != 0) {
        // Procedures entered before the failure stay entered: their module
        // stays loaded so that they stay callable.
        if (symbols_.Count() > before) {
            handles_.push_back(handle);
        } else {
            ::dlclose(handle);
        }
        message_ = "The plug-in \"" + name + "\" failed to start (" +
                   std::to_string(status) + ").";
        return status;
    }
    handles_.push_back(handle);
    // After a successful load no message from an earlier failure is left.
    message_.clear();
    return kTalmoNoErr;
}

long CPlugInManager::CallInitialize(void* root) {
    const auto initialize = Procedure<InitializeProc>("initialize");
    // A plug-in need not supply the procedure; its absence counts as success.
    return initialize != nullptr ? initialize(root) : kTalmoNoErr;
}

long CPlugInManager::CallTerminate() {
    const auto terminate = Procedure<TerminateProc>("terminate");
    return terminate != nullptr ? terminate() : kTalmoNoErr;
}
