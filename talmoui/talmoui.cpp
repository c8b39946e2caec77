// Start-up, the class registry and the construction of element sets.
#include "talmoui/talmoui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/talmo/progress.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/dielement.h"
#include "talmoui/elrecords.h"
#include "talmoui/paelement.h"
#include "talmoui/rmelement.h"
#include "talmoui/teelement.h"
#include "talmoui/txelement.h"

const char kCElRegistryResType[] = "eset";

// Number of starts not yet matched by a stop. It becomes 1 only after the registry and all
// built-in classes are up.
unsigned long CTalmoUI::init = 0;
// Owned here: made by the first Initialize, deleted by the last Terminate and null outside that
// span, when ElRegistry() must not be called.
CElRegistry* CTalmoUI::ercf = nullptr;

namespace {

// Ends the program with |text|: start-up cannot go on without its registry.
[[noreturn]] void Fatality(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::abort();
}

// The built-in element classes in start order.
struct sBuiltIn {
    unsigned char (*initialize)();
    unsigned char (*terminate)();
    const char* failure;
};
// Initialize walks this table forwards and Terminate backwards. A base class therefore has to
// stand before the classes derived from it, as CRmElement does before CRsElement.
const sBuiltIn kBuiltIns[] = {
    {&CElement::Initialize, &CElement::Terminate, "Initialization of CElement failed."},
    {&CCoElement::Initialize, &CCoElement::Terminate,
     "Initialization of CCoElement failed."},
    {&CImElement::Initialize, &CImElement::Terminate,
     "Initialization of CImElement failed."},
    {&CTxElement::Initialize, &CTxElement::Terminate,
     "Initialization of CTxElement failed."},
    {&CRmElement::Initialize, &CRmElement::Terminate,
     "Initialization of CRmElement failed."},
    {&CRsElement::Initialize, &CRsElement::Terminate,
     "Initialization of CRsElement failed."},
    {&CDiElement::Initialize, &CDiElement::Terminate,
     "Initialization of CDiElement failed."},
    {&CPaElement::Initialize, &CPaElement::Terminate,
     "Initialization of CPaElement failed."},
    {&CSeElement::Initialize, &CSeElement::Terminate,
     "Initialization of CSeElement failed."},
    {&CTeElement::Initialize, &CTeElement::Terminate,
     "Initialization of CTeElement failed."},
};

}  // namespace

// Compares at most 15 characters and treats a null on either side as no match. Against
// "abcdefghijklmno", the request "abcdefghijklmnoXYZ" matches, while "abcdefghijklmn" fails
// because its end meets the "o".
bool SameRecordType_(const char* requested, const char* classType) {
    return requested != nullptr && classType != nullptr &&
           std::strncmp(requested, classType, 15) == 0;
}

void CTalmoUI::Initialize() {
    if (init != 0) {
        ++init;
        return;
    }
    // The registry has to exist before the loop below, since the classes' start-up relies on it
    // for their subscriptions.
    ercf = new CElRegistry(CDynParms(16, 16), nullptr, 0);
    if (!IsReady()) {
        Fatality("Creation of the Elements Registry CF failed.");
    }
    for (const sBuiltIn& c : kBuiltIns) {
        if (c.initialize() == 0) {
            Fatality(c.failure);
        }
    }
    init = 1;
}

void CTalmoUI::Terminate() {
    if (init == 0) {
        return;
    }
    // Earlier stops only lower the count; the one that reaches 0 goes on to take everything down.
    if (--init != 0) {
        return;
    }
    // The index is tested before it is lowered, so the unsigned counter runs from the last entry
    // to 0 without wrapping. The registry is deleted after the loop, so it is still there while
    // the classes stop.
    for (std::size_t i = std::size(kBuiltIns); i-- > 0;) {
        kBuiltIns[i].terminate();
    }
    delete ercf;
    ercf = nullptr;
}

unsigned char CTalmoUI::IsReady() {
    return ercf != nullptr && ercf->IsValid() ? 1 : 0;
}

CElRegistry::CElRegistry(const CDynParms& parms, CMemPool* pool, unsigned long flags)
    : CCmFunction(parms, pool, flags) {}

CElRegistry::~CElRegistry() = default;

unsigned char CElRegistry::SubscribeToERCF(std::intptr_t identity, CCFProc proc) {
    CCFEntry entry;
    entry.identity = identity;
    entry.proc = proc;
    return AddMember(entry);
}

// Searches linearly, using IdentitySortP as the equality test, and answers null when nothing
// matches. The pointer leads into the registry's own storage, so it should not be kept across
// additions or removals. The iterating_ count is raised for the length of the walk.
CCFEntry* CElRegistry::ERCFIdToEntry(std::intptr_t identity) {
    CCFEntry probe;
    probe.identity = identity;
    CCFEntry* found = nullptr;
    ++iterating_;
    for (std::size_t i = 0; i < Count() && found == nullptr; ++i) {
        if (IdentitySortP(*Entry(i), probe) == 0) {
            found = Entry(i);
        }
    }
    --iterating_;
    return found;
}

unsigned char CElRegistry::IsERCFSubscriber(std::intptr_t identity) {
    return ERCFIdToEntry(identity) != nullptr ? 1 : 0;
}

unsigned char CElRegistry::RemoveFromERCF(std::intptr_t identity) {
    CCFEntry* entry = ERCFIdToEntry(identity);
    if (entry == nullptr) {
        return 0;
    }
    // The entry found lies inside the table that RemoveMember changes, so the removal works from a
    // copy.
    const CCFEntry copy = *entry;
    return RemoveMember(copy);
}

// Decodes the whole set before building anything, so a malformed record adds no children. Each
// entry then becomes one request offered to the subscribers. The first failure ends the loop, and
// children already added stay: with entries 10, 99 and 11, where 99 has no record, the parent
// keeps one child.
long CElRegistry::ConstructFromRes(CElement* parent, CResourceEnv& env, long id,
                                   const char* name) {
    if (!env.IsValid()) {
        return SetErr_(env.Status());
    }
    long status = 0;
    const sResRecord* record = FindRecord_(env, kCElRegistryResType, id, name, status);
    TALMO_RETURN_IF_ERROR(status);
    std::vector<sEsetEntry> entries;
    TALMO_RETURN_IF_ERROR(SetErr_(DecodeEset(record->data, entries)));

    long result = 0;
    CProgress progress(entries.size(), nullptr, 0);
    for (const sEsetEntry& e : entries) {
        CConstructR request;
        request.environment = &env;
        // The request borrows these strings from the decoded entry, so a subscriber that wants
        // them after the call has to copy them.
        request.recordType = e.type.c_str();
        request.recordId = e.id;
        request.recordName = e.name.c_str();
        // Bit 0 of the flags chooses the lookup: set means by name, clear means by id.
        request.byName = (e.flags & 1u) ? 1 : 0;
        request.parent = parent;
        request.element = nullptr;
        request.result = 0;
        CCFEntryParms parms;
        parms.parm[0] = reinterpret_cast<std::intptr_t>(&request);
        const long taken = Execute(parms);
        // Checked before taken, so a construction error is reported whatever the subscriber
        // returned.
        if (request.result != 0) {
            return request.result;
        }
        if (taken == 0) {
            // No class knows this type: the rest of the set is left out.
            return 0;
        }
        CElement* element = request.element;
        // A subscriber may already have put the element under a parent. Adding it again would list
        // it twice, so only an element without a parent is added here.
        if (parent != nullptr && element != nullptr && element->Parent() == nullptr) {
            result = parent->AddDescendent(element, e.priority, e.userData, nullptr,
                                           CExSysCreation(CDynParms(0, 32)));
            if (result != 0) {
                // The parent refused it: the element is still ours.
                delete element;
                return result;
            }
        }
        progress.Advance(nullptr, 1);
    }
    return result;
}
