// The members every control class declares for its records, and their
// definitions, on the element framework's creation and registry pattern.
#pragma once

#include <cstdint>

#include "talmoui/elclass.h"

// In the public part of a control class |T|: CreateFromRes by id and by
// name (9 without memory, 13 when not valid, else the set-up's status; the
// out element null on failure), the registry procedure, SetupFromRes and
// Identity.
#define VANTREL_RECORD_CLASS(T)                                               \
    static long CreateFromRes(T*& out, CResourceEnv& env, long id);           \
    static long CreateFromRes(T*& out, CResourceEnv& env, const char* name);  \
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms, \
                          CCFEntryData* data);                                \
    long SetupFromRes(CResourceEnv& env, long id, const char* name);          \
    long SetupFromRes(CResourceEnv& env, const char* name) {                  \
        return SetupFromRes(env, 0, name);                                    \
    }                                                                         \
    long Identity() const override;

// Defines the creation and registry members of |T| for records of |type|.
#define VANTREL_RECORD_CLASS_DEFINE(T, type)                                      \
    long T::CreateFromRes(T*& out, CResourceEnv& env, long id) {                  \
        return elrec::CreateDrawing(out, env, id, nullptr);                       \
    }                                                                             \
    long T::CreateFromRes(T*& out, CResourceEnv& env, const char* name) {         \
        return elrec::CreateDrawing(out, env, 0, name);                           \
    }                                                                             \
    long T::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) { \
        return elrec::RegistryFor<T>(type, parms);                                \
    }
