// The program's procedure table.
#include "talmoui/fragmentsys.h"

#include <cstring>

#include "platform/talmo/talmoerror.h"

namespace {
// Keeps typed procedures in a list and finds them by scanning it, by name or by id within one
// symbol type. CPdProc::call_ goes through the current table, which must be set beforehand and
// stay alive while it is current.
CFragmentSys* gCurrent = nullptr;
}

CFragmentSys* CFragmentSys::Current() {
    return gCurrent;
}
void CFragmentSys::SetCurrent(CFragmentSys* sys) {
    gCurrent = sys;
}

// A null name is stored as empty: such an entry skips the duplicate test and is found only by id.
// Ids are not compared, so of two equal ones under a type the first added wins.
long CFragmentSys::Add(std::uint32_t type, const char* name, long id, CFragProc proc) {
    const std::string key = name ? name : "";
    if (key.size() > 255 || proc == nullptr) {
        return 16;
    }
    for (const sEntry& e : entries_) {
        if (e.type == type && !key.empty() && e.name == key) {
            return 16;
        }
    }
    entries_.push_back({type, key, id, proc});
    return 0;
}

long CFragmentSys::ResolveFromSRT(const char* name, std::uint32_t type,
                                  CFragProc& proc) const {
    proc = nullptr;
    if (name != nullptr && name[0] != '\0') {
        for (const sEntry& e : entries_) {
            if (e.type == type && e.name == name) {
                proc = e.proc;
                return 0;
            }
        }
    }
    return kFragSymbolNotFound;
}

long CFragmentSys::ResolveById(long id, std::uint32_t type, CFragProc& proc) const {
    proc = nullptr;
    for (const sEntry& e : entries_) {
        if (e.type == type && e.id == id) {
            proc = e.proc;
            return 0;
        }
    }
    return kFragSymbolNotFound;
}

long CPdProc::call_(long id, const char* name, CCFEntryParms& parms) {
    CFragmentSys* sys = CFragmentSys::Current();
    if (sys == nullptr) {
        return SetErr_(kNoFragmentSystem);
    }
    CFragProc proc = nullptr;
    TALMO_RETURN_IF_ERROR(name ? sys->ResolveFromSRT(name, kSymSetup, proc)
                               : sys->ResolveById(id, kSymSetup, proc));
    // The cast must restore the exact type the procedure was registered with; calling through
    // another type is undefined.
    return SetErr_(reinterpret_cast<long (*)(CCFEntryParms&)>(proc)(parms));
}
