// Start and stop of the element framework and its class registry. The host
// calls CTalmoUI::Initialize before it makes any element and the matching
// CTalmoUI::Terminate after the last is gone; start-up is counted, only the
// first start builds the registry and only the last stop destroys it.
//
// The registry is a call function whose subscribers are element classes,
// each with its record type as identity and a procedure that builds an
// element from a resource. An "eset" record lists children; constructing it
// offers one request per entry to the subscribers.
#pragma once

#include <cstdint>

#include "platform/talmo/cmfunction.h"
#include "platform/talmo/resourceenv.h"
#include "talmoui/element.h"
#include "talmoui/talmouiexport.h"

// The record type of element sets.
TALMOUI_EXPORT extern const char kCElRegistryResType[];

// A construction request, passed as the first parameter of a registry
// request of category 0 and message 0.
struct TALMOUI_EXPORT CConstructR {
    CConstructR() {}
    CConstructR(const CConstructR&) = default;
    CConstructR& operator=(const CConstructR&) = default;
    ~CConstructR() {}

    CResourceEnv* environment;  // holds the element's record
    const char* recordType;     // at most 15 characters are significant
    long recordId;              // used when byName is 0
    const char* recordName;     // used when byName is non-zero
    unsigned char byName;
    CElement* parent;   // will receive the element
    CElement* element;  // out: the element built, or null
    long result;        // out: the construction's status
};

class TALMOUI_EXPORT CElRegistry : public CCmFunction {
  public:
    CElRegistry(const CDynParms& parms = CDynParms(16, 16), CMemPool* pool = nullptr,
                unsigned long flags = 0);
    ~CElRegistry() override;

    // Adds a subscription; non-zero when added.
    unsigned char SubscribeToERCF(std::intptr_t identity, CCFProc proc);
    unsigned char IsERCFSubscriber(std::intptr_t identity);
    // Removes the subscription of |identity|; 0 when there is none.
    unsigned char RemoveFromERCF(std::intptr_t identity);

    // Builds the elements listed in the "eset" record |id| (|name| null) or
    // |name| of |env| and adds them under |parent|. Answers the first
    // non-zero status met; elements added before it stay. A set met again
    // while its own elements are being built (a cycle), or sets nested
    // deeper than kSetNestingLimit, are refused (2).
    long ConstructFromRes(CElement* parent, CResourceEnv& env, long id, const char* name);
    static constexpr int kSetNestingLimit = 32;
    long ConstructFromRes(CElement* parent, CResourceEnv& env, const char* name) {
        return ConstructFromRes(parent, env, 0, name);
    }

  protected:
    CCFEntry* ERCFIdToEntry(std::intptr_t identity);
};

class TALMOUI_EXPORT CTalmoUI {
  public:
    static void Initialize();
    static void Terminate();
    static unsigned long InitCount() { return init; }
    static unsigned char IsReady();
    static CElRegistry& ElRegistry() { return *ercf; }

    static unsigned long init;
    static CElRegistry* ercf;
};

// Whether the record type |requested| names |classType|: the first 15
// characters decide.
TALMOUI_EXPORT bool SameRecordType_(const char* requested, const char* classType);
