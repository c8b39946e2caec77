// The descendency of an element.
#include "talmoui/elsystem.h"

// Keeps a host element's children in the base class's object table and adds two things: parent
// links that follow membership, and finders that answer typed elements. Joining and leaving pass
// through Register_ and Unregister_, where the child is told and its parent is set or cleared. The
// finders run a base search through one helper that turns its result into a status. Entries are
// cast to CElement without a check, so nothing else may be put in the table.
CElSystem::CElSystem(CElement* host, const CExSysCreation& creation)
    : CExSystem(creation), host_(host) {}

// The children are taken out here and not left to the base destructor: by then virtual calls would
// no longer reach this class's Unregister_, which clears the parent.
CElSystem::~CElSystem() {
    UnregisterThese();
}

unsigned char CElSystem::IsValid() const {
    return host_ != nullptr && CExSystem::IsValid() ? 1 : 0;
}

// The child is asked first and may refuse; its answer is then returned and the parent is not set.
// An accepted child gets the host as its parent.
long CElSystem::Register_(CExObject* object) {
    if (object == nullptr) {
        return 14;
    }
    auto* element = static_cast<CElement*>(object);
    const long refused = element->Registering(this);
    if (refused != 0) {
        return refused;
    }
    return element->SetParent(host_, 1);
}

long CElSystem::Unregister_(CExObject* object) {
    if (object == nullptr) {
        return 14;
    }
    auto* element = static_cast<CElement*>(object);
    // The child is told before its parent is cleared, so the link to the host still stands while
    // it handles the call.
    element->Unregistering(this);
    return element->SetParent(nullptr, 1);
}

namespace {
template <typename Search>
long Found(CElement*& found, Search find) {
    // Cleared before the search, so a failed one leaves null and not the caller's old pointer.
    found = nullptr;
    CExObject* object = find();
    if (object == nullptr) {
        return 14;
    }
    found = static_cast<CElement*>(object);
    return 0;
}
}  // namespace

long CElSystem::FindByName(unsigned long& index, const char* name, CElement*& found,
                           unsigned char backwards) {
    return Found(found, [&] { return CExSystem::FindByName(index, name, backwards); });
}
long CElSystem::FindByClass(unsigned long& index, const char* klass, CElement*& found,
                            unsigned char backwards) {
    return Found(found, [&] { return CExSystem::FindByClass(index, klass, backwards); });
}
long CElSystem::FindByGroup(unsigned long& index, const char* group, CElement*& found,
                            unsigned char backwards) {
    return Found(found, [&] { return CExSystem::FindByGroup(index, group, backwards); });
}
long CElSystem::FindByProc(unsigned long& index, CCFProc proc, CElement*& found,
                           unsigned char backwards) {
    return Found(found, [&] { return CExSystem::FindByProc(index, proc, backwards); });
}
long CElSystem::FindByPriority(unsigned long& index, long priority, CElement*& found,
                               unsigned char backwards) {
    return Found(found,
                 [&] { return CExSystem::FindByPriority(index, priority, backwards); });
}
long CElSystem::FindByUserData(unsigned long& index, std::intptr_t userData,
                               CElement*& found, unsigned char backwards) {
    return Found(found,
                 [&] { return CExSystem::FindByUserData(index, userData, backwards); });
}

namespace {
unsigned long StartIndex(const CExSystem& sys, unsigned char backwards) {
    // With 5 entries a backward search starts at 4. An empty table gives 0, since Count() - 1
    // would name no entry.
    return backwards && sys.Count() > 0 ? static_cast<unsigned long>(sys.Count() - 1) : 0;
}
}  // namespace

long CElSystem::FindByName(const char* name, CElement*& found, unsigned char backwards) {
    // The index is local, so the place of the match is lost; to go on to further matches, use the
    // overload that takes an index.
    unsigned long i = StartIndex(*this, backwards);
    return FindByName(i, name, found, backwards);
}
long CElSystem::FindByClass(const char* klass, CElement*& found,
                            unsigned char backwards) {
    unsigned long i = StartIndex(*this, backwards);
    return FindByClass(i, klass, found, backwards);
}
long CElSystem::FindByGroup(const char* group, CElement*& found,
                            unsigned char backwards) {
    unsigned long i = StartIndex(*this, backwards);
    return FindByGroup(i, group, found, backwards);
}
long CElSystem::FindByProc(CCFProc proc, CElement*& found, unsigned char backwards) {
    unsigned long i = StartIndex(*this, backwards);
    return FindByProc(i, proc, found, backwards);
}
long CElSystem::FindByPriority(long priority, CElement*& found, unsigned char backwards) {
    unsigned long i = StartIndex(*this, backwards);
    return FindByPriority(i, priority, found, backwards);
}
long CElSystem::FindByUserData(std::intptr_t userData, CElement*& found,
                               unsigned char backwards) {
    unsigned long i = StartIndex(*this, backwards);
    return FindByUserData(i, userData, found, backwards);
}

long CElSystem::Element(unsigned long index, CElement*& element) const {
    element = nullptr;
    // With 3 entries the last valid index is 2; index 3 answers 14.
    if (index >= Count()) {
        return 14;
    }
    element = static_cast<CElement*>(EntryAt(index).object);
    return 0;
}

long CElSystem::SetElement(unsigned long index, CElement* element,
                           unsigned char destroyOld) {
    return SetExObject(index, element, destroyOld);
}
