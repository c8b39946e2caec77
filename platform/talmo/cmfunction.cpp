// Subscription tables of call functions.
#include "platform/talmo/cmfunction.h"

#include "platform/talmo/talmoerror.h"

// Keeps subscriptions in the order they were added and offers a request to them in turn;
// iterating_ is nonzero during that walk, and adding or removing is refused until it is back at
// zero.
CCmFunction::CCmFunction(const CDynParms& parms, CMemPool* /*pool*/,
                         unsigned long /*flags*/) {
    entries_.reserve(parms.initial);
}

CCmFunction::~CCmFunction() = default;

unsigned char CCmFunction::AddMember(const CCFEntry& entry) {
    if (iterating_ != 0) {
        SetErr_(kTalmoBadParameter);
        return 0;
    }
    entries_.push_back(entry);
    return 1;
}

unsigned char CCmFunction::RemoveMember(const CCFEntry& entry) {
    if (iterating_ != 0) {
        SetErr_(kTalmoBadParameter);
        return 0;
    }
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (IdentitySortP(*it, entry) == 0) {
            entries_.erase(it);
            return 1;
        }
    }
    return 0;
}

long CCmFunction::Execute(const CCFEntryParms& parms) {
    // A count and not a flag, so that if a procedure calls Execute again, the table stays locked
    // until the outermost walk ends.
    ++iterating_;
    long taken = 0;
    // The first nonzero answer ends the walk: if the second of three entries takes the request,
    // the third is not asked.
    for (std::size_t i = 0; i < entries_.size() && taken == 0; ++i) {
        if (entries_[i].proc != nullptr) {
            taken = entries_[i].proc(entries_[i].identity, &parms, &entries_[i].data);
        }
    }
    --iterating_;
    return taken != 0 ? 1 : 0;
}

int CCmFunction::IdentitySortP(const CCFEntry& a, const CCFEntry& b) {
    return a.identity < b.identity ? -1 : (a.identity > b.identity ? 1 : 0);
}
