// The creation and registry pattern every element class shares, for the
// framework's own classes and for libraries that add classes of their own:
// a class T with a constructor from CElemCreate, IsValid and
// SetupFromRes(env, id, name) is made from a record, and its registry
// procedure builds it when a construction request names its record type.
#pragma once

#include <utility>

#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/talmoui.h"

namespace elrec {

// Makes a T from an empty creation record and sets it up from |id| (|name|
// null) or |name|: 9 without memory, 13 when not valid, else the set-up's
// status; |out| is null on failure.
template <class T>
long CreateDrawing(T*& out, CResourceEnv& env, long id, const char* name) {
    out = new T(CElemCreate());
    if (out == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!out->IsValid()) {
        delete out;
        out = nullptr;
        return SetErr_(13);
    }
    const long result = out->SetupFromRes(env, id, name);
    if (result != 0) {
        delete out;
        out = nullptr;
    }
    return result;
}

// Makes a resource list T(args...) (colours, images, texts): 9 without
// memory, the list's own status when it is not valid; |out| is null on
// failure.
template <class T, class... Args>
long MakeList(T*& out, Args&&... args) {
    out = new T(std::forward<Args>(args)...);
    if (out == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!out->IsValid()) {
        const long status = out->Status();
        delete out;
        out = nullptr;
        return SetErr_(status);
    }
    return 0;
}

// A registry procedure's work: builds a T when the request names the
// record type |type|; 1 when it did, 0 when the request is another's.
template <class T>
long RegistryFor(const char* type, const CCFEntryParms* parms) {
    if (parms == nullptr || parms->category != 0 || parms->message != 0) {
        return 0;
    }
    auto* request = reinterpret_cast<CConstructR*>(parms->parm[0]);
    if (request == nullptr || !SameRecordType_(request->recordType, type)) {
        return 0;
    }
    T* made = nullptr;
    request->result =
        request->byName
            ? T::CreateFromRes(made, *request->environment, request->recordName)
            : T::CreateFromRes(made, *request->environment, request->recordId);
    request->element = made;
    return 1;
}

}  // namespace elrec
