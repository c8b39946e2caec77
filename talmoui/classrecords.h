// Helpers of the element classes' own records (internal to the library):
// finding a record of an exact size, the references a record names, the
// set-up procedure and the common set-up frame (the registry pattern is in
// elclass.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/talmo/resourceenv.h"
#include "platform/talmo/shadowdata.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/elclass.h"
#include "talmoui/elguards.h"
#include "talmoui/elrecords.h"
#include "talmoui/fragmentsys.h"
#include "talmoui/talmoui.h"

namespace elrec {

inline constexpr std::size_t kCoelBytes = 160;
inline constexpr std::size_t kImelBytes = 212;
inline constexpr std::size_t kTxelBytes = 268;
// The largest minimum size of a text element's own string a record may ask.
inline constexpr std::uint32_t kTxMinSizeLimit = 65536;

inline bool Bit(std::uint32_t flags, int bit) {
    return (flags >> bit) & 1u;
}

// A record found under an id or a name, with the id and name it carries.
struct sFound {
    std::string bytes;
    long id = 0;
    std::string name;
};

// 0 and the record, 6 when there is none, 2 when it is refused.
inline long FindDrawRecord(CResourceEnv& env, const char* type, std::size_t size, long id,
                           const char* name, sFound& out) {
    long status = 0;
    const sResRecord* found = FindRecord_(env, type, id, name, status);
    if (found == nullptr) {
        return status;
    }
    const CRecordReader in(found->data);
    if (found->data.size() != size || !in.HeaderIs(type)) {
        return SetErr_(kTalmoBadRecord);
    }
    out.bytes = found->data;
    out.id = found->id;
    out.name = found->name;
    return 0;
}

// A reference of a record: by name or id, or the record's own. It holds
// its name, so that a name read from a record outlives the reading.
struct sRef {
    long id = 0;
    std::string text;
    bool byName = false;
    // The name to find the reference by, or null for the id.
    const char* Name() const { return byName ? text.c_str() : nullptr; }
};
// The reference keeps a pointer into |name|, which must outlive it.
inline sRef RefOf(const sFound& f, bool byName, bool own, long id,
                  const std::string& name) {
    if (own) {
        return byName ? sRef{0, f.name, true} : sRef{f.id, {}, false};
    }
    return byName ? sRef{0, name, true} : sRef{id, {}, false};
}

inline CShadowData ShadowAt(const CRecordReader& in, std::size_t at) {
    CShadowData d;
    d.offset = C2iVector(in.I32(at), in.I32(at + 4));
    d.spread = in.I32(at + 8);
    d.density = in.F32(at + 12);
    d.kind = 0;
    return d;
}

// Calls the set-up procedure |id| or |name| with |parms|, or, when |parms|
// is null, with category 0, message 0, the element and |env|.
inline long CallSetupProc(CElement* element, CResourceEnv* env, long id, const char* name,
                          CCFEntryParms* parms) {
    CCFEntryParms own;
    if (parms == nullptr) {
        own.parm[0] = reinterpret_cast<std::intptr_t>(element);
        own.parm[1] = reinterpret_cast<std::intptr_t>(env);
        parms = &own;
    }
    return CPdProc::call_(id, name, *parms);
}

inline long RunSetupProc(CElement* element, CResourceEnv& env, const sRef& ref) {
    return CallSetupProc(element, &env, ref.id, ref.Name(), nullptr);
}

// The common frame: find the record (missing: nothing to do), hide the
// element while |apply| runs, show it again.
template <class Apply>
long WithRecord(CElement* element, CResourceEnv& env, const char* type, std::size_t size,
                long id, const char* name, Apply apply) {
    sFound found;
    const long status = FindDrawRecord(env, type, size, id, name, found);
    if (status == kTalmoNoResource) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(status);
    CElHider hider(element, 1);
    return apply(CRecordReader(found.bytes), found);
}

// Resolves the entries of the symbol table |id| or |name| from the highest
// used one down: 26 unbinds, 0 binds, anything else stops.
template <class Bind>
long LinkTable(CResourceEnv& env, long id, const char* name, const std::uint32_t* types,
               long count, Bind bind) {
    CFragmentSys* sys = CFragmentSys::Current();
    if (sys == nullptr) {
        return SetErr_(kTalmoNoFragmentSystem);
    }
    CIxText list = name ? CIxText(env, name, -1) : CIxText(env, id, -1);
    if (!list.IsValid()) {
        return SetErr_(list.Status());
    }
    const long n = std::min(long(list.entries_), count);
    for (long i = n - 1; i >= 0; --i) {
        TALMO_RETURN_IF_ERROR(list.SetIndex(i));
        CFragProc proc = nullptr;
        const long found = sys->ResolveFromSRT(list.Text(), types[i], proc);
        if (found != 0 && found != kTalmoSymbolNotFound) {
            return SetErr_(found);
        }
        bind(i, proc);
    }
    return 0;
}

}  // namespace elrec
