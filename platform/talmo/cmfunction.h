// Call functions: a table of subscriptions, each an identity and a
// procedure. Execute offers a request to the subscribers in table order
// until one takes it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/talmo/mempool.h"

// A request: its category, message and four pointer-sized parameters.
struct CCFEntryParms {
    long category = 0;
    long message = 0;
    std::intptr_t parm[4] = {0, 0, 0, 0};
};

// Per-subscription data handed to the procedure; zero unless set.
struct CCFEntryData {
    std::intptr_t data[4] = {0, 0, 0, 0};
};

// A subscriber's procedure: answers 1 when it took the request, else 0.
using CCFProc = long (*)(std::intptr_t identity, const CCFEntryParms* parms,
                         CCFEntryData* data);

struct CCFEntry {
    std::intptr_t identity = 0;
    CCFProc proc = nullptr;
    CCFEntryData data;
};

// Parameters of a dynamic table: initial capacity and growth step.
struct CDynParms {
    CDynParms(unsigned long initialCount = 16, unsigned long growStep = 16)
        : initial(initialCount), grow(growStep) {}
    unsigned long initial;
    unsigned long grow;
};

class CCmFunction : public CBaseObject {
  public:
    CCmFunction(const CDynParms& parms, CMemPool* pool, unsigned long flags);
    ~CCmFunction() override;

    // Appends |entry|; answers 1, or 0 when memory is short.
    unsigned char AddMember(const CCFEntry& entry);
    // Removes the first entry equal to |entry| by identity; answers 1, or 0
    // when there is none.
    unsigned char RemoveMember(const CCFEntry& entry);
    // Offers |parms| to the subscribers in order; answers 1 when one took
    // it, 0 when none did.
    long Execute(const CCFEntryParms& parms);

    // Orders entries by identity: <0, 0 or >0.
    static int IdentitySortP(const CCFEntry& a, const CCFEntry& b);

    std::size_t Count() const { return entries_.size(); }
    CCFEntry* Entry(std::size_t index) { return &entries_[index]; }
    // Raised while the table is walked; changes are refused meanwhile.
    unsigned long iterating_ = 0;

  private:
    std::vector<CCFEntry> entries_;
};
