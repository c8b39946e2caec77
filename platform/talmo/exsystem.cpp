// Named objects and object systems.
#include "platform/talmo/exsystem.h"

#include <algorithm>
#include <cstring>

#include "platform/talmo/talmoerror.h"

// Keeps named objects in a table and finds or removes them by name, class, group, procedure,
// priority or user data. Register and Unregister change the table and call the object's
// Registering and Unregistering, which in CExObject set and clear host_. The other removal methods
// all end in Unregister, and the Find methods share one search template. The system deletes what
// is still registered when it is destroyed, so an object meant to outlive it must first be
// unregistered with destroy 0. Names, classes and groups pass through CopyBoundedName_, which cuts
// them to fixed fields and takes null as no text.
void CopyBoundedName_(char* field, std::size_t size, const char* text) {
    // Clearing the whole field leaves nothing of a longer earlier name behind and supplies the
    // closing zero byte.
    std::memset(field, 0, size);
    if (text != nullptr) {
        std::size_t n = 0;
        // Stops one short of size to keep that zero byte: with size 4, "abcd" is stored as "abc".
        while (n + 1 < size && text[n] != '\0') {
            ++n;
        }
        std::memcpy(field, text, n);
    }
}

CExObjCreate::CExObjCreate(const char* name, const char* klass, const char* group) {
    CopyBoundedName_(name_, kNameBytes, name);
    CopyBoundedName_(class_, kNameBytes, klass);
    CopyBoundedName_(group_, kNameBytes, group);
}

CExObject::CExObject(const CExObjCreate& creation) {
    CopyBoundedName_(name_, sizeof name_, creation.Name());
    CopyBoundedName_(class_, sizeof class_, creation.Class());
    CopyBoundedName_(group_, sizeof group_, creation.Group());
}

CExObject::~CExObject() = default;

std::intptr_t CExObject::UserData(EUserData which) const {
    // An index outside 0 to 3 answers 0 without setting an error, so 0 does not tell a bad index
    // from a slot that holds 0.
    return (which >= 0 && which < 4) ? userData_[which] : 0;
}
void CExObject::SetName(const char* name) {
    CopyBoundedName_(name_, sizeof name_, name);
}
void CExObject::SetClass(const char* klass) {
    CopyBoundedName_(class_, sizeof class_, klass);
}
void CExObject::SetGroup(const char* group) {
    CopyBoundedName_(group_, sizeof group_, group);
}
long CExObject::SetUserData(EUserData which, std::intptr_t value) {
    if (which < 0 || which >= 4) {
        return SetErr_(kTalmoBadParameter);
    }
    userData_[which] = value;
    return 0;
}
long CExObject::Registering(CExSystem* system) {
    host_ = system;
    return 0;
}
long CExObject::Unregistering(CExSystem* /*system*/) {
    host_ = nullptr;
    return 0;
}

CExSystem::CExSystem(const CExSysCreation& creation) {
    entries_.reserve(creation.parms.initial);
}

CExSystem::~CExSystem() {
    for (auto& entry : entries_) {
        // Deletes directly, so the objects get no Unregistering call here, unlike in
        // UnregisterThese.
        delete entry.object;
    }
}

long CExSystem::Register_(CExObject* object) {
    return object == nullptr ? kTalmoNothingFound : object->Registering(this);
}
long CExSystem::Unregister_(CExObject* object) {
    return object == nullptr ? kTalmoNothingFound : object->Unregistering(this);
}

long CExSystem::Register(CExObject* object, long priority, std::intptr_t userData,
                         CCFProc proc) {
    if (object == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // The entry goes in before Register_ runs, so the object can already be found in the table
    // while its Registering executes.
    entries_.push_back({object, priority, userData, proc});
    const long result = Register_(object);
    // On failure the entry is removed but the object is not deleted, so it stays with the caller.
    // The search runs from the back, where the new entry is, and still finds it if others were
    // added behind it.
    if (result != 0) {
        // Register_ may have moved nothing; take out exactly this entry.
        for (auto it = entries_.end(); it != entries_.begin();) {
            --it;
            if (it->object == object) {
                entries_.erase(it);
                break;
            }
        }
    }
    return result;
}

long CExSystem::Unregister(CExObject* object, unsigned char destroy, unsigned char) {
    unsigned long index = 0;
    TALMO_RETURN_IF_ERROR(Index(object, index));
    // A nonzero result does not stop the removal; it is only passed back to the caller.
    const long result = Unregister_(object);
    // The entry leaves the table before the object is deleted, so the table holds no dangling
    // pointer while the destructor runs.
    entries_.erase(entries_.begin() + long(index));
    if (destroy) {
        delete object;
    }
    return result;
}

// Removes each matching entry and returns the first nonzero result, or 0 if nothing failed or
// nothing matched. A failure does not end the walk.
template <typename Match>
long CExSystem::UnregisterIf(unsigned char destroy, Match match) {
    long first = 0;
    // Walking down means an erase shifts only entries already visited: if 1 and 2 of four match,
    // erasing 2 leaves 1 in its place.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        // The size is tested again because an Unregister call can run object code that shrinks the
        // table further.
        if (i < entries_.size() && match(entries_[i])) {
            const long result = Unregister(entries_[i].object, destroy, 0);
            if (first == 0) {
                first = result;
            }
        }
    }
    return first;
}

// Compares at most the kNameBytes - 1 characters that CExObjCreate keeps, so a longer search text
// still matches the name that was cut from it. A null b is replaced first because strncmp must not
// be given null.
static bool SameName(const char* a, const char* b) {
    return std::strncmp(a, b ? b : "", CExObjCreate::kNameBytes - 1) == 0;
}

long CExSystem::UnregisterByName(const char* name, unsigned char destroy, unsigned char) {
    return UnregisterIf(destroy, [&](const CExSystemEntry& e) {
        return SameName(e.object->Name(), name);
    });
}
long CExSystem::UnregisterByClass(const char* klass, unsigned char destroy,
                                  unsigned char) {
    return UnregisterIf(destroy, [&](const CExSystemEntry& e) {
        return SameName(e.object->Class(), klass);
    });
}
long CExSystem::UnregisterByGroup(const char* group, unsigned char destroy,
                                  unsigned char) {
    return UnregisterIf(destroy, [&](const CExSystemEntry& e) {
        return SameName(e.object->Group(), group);
    });
}
long CExSystem::UnregisterByProc(CCFProc proc, unsigned char destroy, unsigned char) {
    return UnregisterIf(destroy, [&](const CExSystemEntry& e) { return e.proc == proc; });
}
long CExSystem::UnregisterByPriority(long priority, unsigned char destroy,
                                     unsigned char) {
    return UnregisterIf(destroy,
                        [&](const CExSystemEntry& e) { return e.priority == priority; });
}
long CExSystem::UnregisterByUserData(std::intptr_t userData, unsigned char destroy,
                                     unsigned char) {
    return UnregisterIf(destroy,
                        [&](const CExSystemEntry& e) { return e.userData == userData; });
}
// Destroys the objects from the last entry to the first. The loop ends even when an object reports
// an error, because Unregister erases the entry regardless; those results are dropped.
long CExSystem::UnregisterThese() {
    while (!entries_.empty()) {
        Unregister(entries_.back().object, 1, 0);
    }
    return 0;
}

// The index is both the starting point and the answer: the entry at index is tested first, and
// index changes only on a match. To go on to the next match, the caller must step index by one
// itself, or the same entry is found again.
template <typename Match>
CExObject* CExSystem::Find(unsigned long& index, unsigned char backwards, Match match) {
    if (backwards) {
        // With five entries, index 2 tests 2, 1, 0, and index 9 is cut back so that the search
        // starts at 4.
        for (std::size_t i = std::min<std::size_t>(index + 1, entries_.size());
             i-- > 0;) {
            if (match(entries_[i])) {
                index = static_cast<unsigned long>(i);
                return entries_[i].object;
            }
        }
        return nullptr;
    }
    for (std::size_t i = index; i < entries_.size(); ++i) {
        if (match(entries_[i])) {
            index = static_cast<unsigned long>(i);
            return entries_[i].object;
        }
    }
    return nullptr;
}

CExObject* CExSystem::FindByName(unsigned long& index, const char* name,
                                 unsigned char backwards) {
    return Find(index, backwards, [&](const CExSystemEntry& e) {
        return SameName(e.object->Name(), name);
    });
}
CExObject* CExSystem::FindByClass(unsigned long& index, const char* klass,
                                  unsigned char backwards) {
    return Find(index, backwards, [&](const CExSystemEntry& e) {
        return SameName(e.object->Class(), klass);
    });
}
CExObject* CExSystem::FindByGroup(unsigned long& index, const char* group,
                                  unsigned char backwards) {
    return Find(index, backwards, [&](const CExSystemEntry& e) {
        return SameName(e.object->Group(), group);
    });
}
CExObject* CExSystem::FindByProc(unsigned long& index, CCFProc proc,
                                 unsigned char backwards) {
    return Find(index, backwards,
                [&](const CExSystemEntry& e) { return e.proc == proc; });
}
CExObject* CExSystem::FindByPriority(unsigned long& index, long priority,
                                     unsigned char backwards) {
    return Find(index, backwards,
                [&](const CExSystemEntry& e) { return e.priority == priority; });
}
CExObject* CExSystem::FindByUserData(unsigned long& index, std::intptr_t userData,
                                     unsigned char backwards) {
    return Find(index, backwards,
                [&](const CExSystemEntry& e) { return e.userData == userData; });
}

// Compares pointers, not names, and leaves index untouched when the object is not registered.
long CExSystem::Index(const CExObject* object, unsigned long& index) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].object == object) {
            index = static_cast<unsigned long>(i);
            return 0;
        }
    }
    return SetErr_(kTalmoNoResource);
}
long CExSystem::Priority(unsigned long index, long& priority) const {
    if (index >= entries_.size()) {
        return SetErr_(kTalmoNoResource);
    }
    priority = entries_[index].priority;
    return 0;
}
// Changes only the stored number; the entry keeps its position until SortByPriority is called.
long CExSystem::SetPriority(unsigned long index, long priority) {
    if (index >= entries_.size()) {
        return SetErr_(kTalmoNoResource);
    }
    entries_[index].priority = priority;
    return 0;
}
// Swaps only the object; the entry's priority, user data and procedure stay. Neither Registering
// nor Unregistering is called, so the new object's host_ is not set here. Without destroyOld, the
// old object is left to the caller.
long CExSystem::SetExObject(unsigned long index, CExObject* object,
                            unsigned char destroyOld) {
    if (index >= entries_.size() || object == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    if (destroyOld) {
        delete entries_[index].object;
    }
    entries_[index].object = object;
    return 0;
}
long CExSystem::SortByPriority() {
    // Lowest priority comes first, and the stable sort keeps equal ones in their order: 5, 1, 5
    // becomes 1, 5, 5 with the two fives as they were. Indexes obtained earlier may now name other
    // entries.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const CExSystemEntry& a, const CExSystemEntry& b) {
                         return a.priority < b.priority;
                     });
    return 0;
}
