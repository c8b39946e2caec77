// The element tree: children, the parent link, path look-up and the
// priorities that order siblings.
#include <cstring>

#include "platform/talmo/talmoerror.h"
#include "talmoui/element.h"
#include "talmoui/elsystem.h"

namespace {
// Keeps an element's children, its link to the parent and its rank among its siblings. Children
// live in a CElSystem that the first AddDescendent creates; the destroy calls and the path look-up
// reach it through Descendency, which reports an empty list as none. The sibling priority calls go
// the other way: SiblingsOf fetches the parent's list, and the element's own entry in it is read
// or changed. Calls that take an update flag and change a priority repaint only a visible element.
// The limit here keeps SetHighestPriority, which adds 1 to the largest priority, below the top of
// the range.
constexpr long kHighestPriorityLimit = 0x7FFFFFEE;
// With the terminating NUL this makes 32 bytes, the width of the name fields in the records.
constexpr std::size_t kMaxNameChars = 31;
}  // namespace

// A list that has lost its last child still exists but is reported as null, so callers that get a
// pointer know there is at least one child.
CElSystem* CElement::Descendency() const {
    return descendency_ != nullptr && descendency_->Count() > 0 ? descendency_ : nullptr;
}

long CElement::AddDescendent(CElement* child, long priority, std::intptr_t userData,
                             CCFProc proc, const CExSysCreation& creation) {
    // Tests the field and not Descendency(), which would also be null for an emptied list; that
    // list is reused, not replaced. The creation data therefore matters for the first child only,
    // until DestroyDescendents drops the list.
    if (descendency_ == nullptr) {
        descendency_ = new CElSystem(this, creation);
        if (descendency_ == nullptr) {
            return SetErr_(kTalmoMemory);
        }
        // An unusable list is dropped again, so a later call starts afresh instead of registering
        // into it.
        if (!descendency_->IsValid()) {
            delete descendency_;
            descendency_ = nullptr;
            return SetErr_(13);
        }
    }
    return descendency_->Register(child, priority, userData, proc);
}

long CElement::DestroyDescendents() {
    delete descendency_;
    descendency_ = nullptr;
    return 0;
}

// Naming a particular child when there are none is an error, whereas the variants below that match
// by name, class and the like return 0 in that case.
long CElement::DestroyDescendent(CElement* child, unsigned char destroy,
                                 unsigned char update) {
    CElSystem* sys = Descendency();
    return sys ? sys->Unregister(child, destroy, update) : SetErr_(kTalmoNoResource);
}

long CElement::DestroyDescendentByName(const char* name, unsigned char d,
                                       unsigned char u) {
    CElSystem* sys = Descendency();
    return sys ? sys->UnregisterByName(name, d, u) : 0;
}
long CElement::DestroyDescendentByClass(const char* klass, unsigned char d,
                                        unsigned char u) {
    CElSystem* sys = Descendency();
    return sys ? sys->UnregisterByClass(klass, d, u) : 0;
}
long CElement::DestroyDescendentByGroup(const char* group, unsigned char d,
                                        unsigned char u) {
    CElSystem* sys = Descendency();
    return sys ? sys->UnregisterByGroup(group, d, u) : 0;
}
long CElement::DestroyDescendentByProc(CCFProc proc, unsigned char d, unsigned char u) {
    CElSystem* sys = Descendency();
    return sys ? sys->UnregisterByProc(proc, d, u) : 0;
}
long CElement::DestroyDescendentByPriority(long priority, unsigned char d,
                                           unsigned char u) {
    CElSystem* sys = Descendency();
    return sys ? sys->UnregisterByPriority(priority, d, u) : 0;
}
long CElement::DestroyDescendentByUserData(std::intptr_t userData, unsigned char d,
                                           unsigned char u) {
    CElSystem* sys = Descendency();
    return sys ? sys->UnregisterByUserData(userData, d, u) : 0;
}

// The handler is told before the base class acts, and an error from it stops the registration. The
// second message goes out once the base class has succeeded, and its status is the result.
long CElement::Registering(CExSystem* system) {
    TALMO_RETURN_IF_ERROR(
        SendElementMsg(kElMsgRegistering, reinterpret_cast<std::intptr_t>(system)));
    TALMO_RETURN_IF_ERROR(CExObject::Registering(system));
    return SendElementMsg(kElMsgRegistered);
}

// An error from the handler keeps the base class from unregistering the element.
long CElement::Unregistering(CExSystem* system) {
    TALMO_RETURN_IF_ERROR(
        SendElementMsg(kElMsgUnregistering, reinterpret_cast<std::intptr_t>(system)));
    return CExObject::Unregistering(system);
}

long CElement::SetParent(CElement* parent, unsigned char update) {
    if (parent == parent_) {
        return 0;
    }
    const unsigned char wasVisible = visible_;
    // The element counts as hidden while its old area is invalidated. This has to happen before
    // parent_ changes, because the area belongs to the old parent.
    visible_ = 0;
    hiding_ = 1;
    if (update && wasVisible) {
        const long result = Invalidated_(0);
        if (result != 0) {
            // The old parent is still in place here, so putting back the two flags undoes the
            // whole call.
            visible_ = wasVisible;
            hiding_ = 0;
            return result;
        }
    }
    parent_ = parent;
    hiding_ = 0;
    // The location is worked out again against the new parent, without a repaint since the element
    // still counts as hidden. If this fails, the new parent stays and the status is returned.
    const long located = SetLocation(static_cast<unsigned char>(0));
    visible_ = wasVisible;
    if (located == 0 && update && wasVisible) {
        return Invalidated_(0);
    }
    return located;
}

// Walks names separated by '|' down from a starting point. "@|a|b" starts at the root, "||c"
// climbs two parents and then looks for c, and a null or empty path finds the element itself. On
// failure found stays null.
long CElement::FindByPathName(const char* path, CElement*& found) {
    found = nullptr;
    CElement* at = this;
    const char* p = path ? path : "";
    if (p[0] == '@' && p[1] == '|') {
        at = const_cast<CElement*>(Root());
        if (at == nullptr) {
            return SetErr_(kTalmoNoResource);
        }
        p += 2;
    } else {
        for (; *p == '|'; ++p) {
            at = at->Parent();
            if (at == nullptr) {
                return SetErr_(kTalmoNoResource);
            }
        }
    }
    while (*p != '\0') {
        std::size_t n = 0;
        while (p[n] != '\0' && p[n] != '|') {
            // Checked before counting one more character, so a name of 31 passes and the 32nd
            // character gives status 19.
            if (n == kMaxNameChars) {
                return SetErr_(19);
            }
            ++n;
        }
        // Reached by a doubled separator: in "a||b" one bar is skipped after a, and the next name
        // is then empty. A single trailing bar, as in "a|", is accepted.
        if (n == 0) {
            return SetErr_(kTalmoNoResource);
        }
        // Zero-filled and one byte longer than the longest name, so the copy is terminated.
        char name[kMaxNameChars + 1] = {};
        std::memcpy(name, p, n);
        CElSystem* sys = at->Descendency();
        if (sys == nullptr) {
            return SetErr_(kTalmoNoResource);
        }
        CElement* child = nullptr;
        unsigned long index = 0;
        TALMO_RETURN_IF_ERROR(sys->FindByName(index, name, child, 0));
        at = child;
        p += n;
        if (*p == '|') {
            ++p;
        }
    }
    found = at;
    return 0;
}

namespace {

// The parent's descendency, or the status that says why there is none to use.
long SiblingsOf(const CElement& element, CElSystem*& sys) {
    sys = nullptr;
    CElement* parent = element.Parent();
    // Status 15 means there is no usable parent, 16 that the parent has no children listed.
    if (parent == nullptr || !parent->IsValid()) {
        return SetErr_(15);
    }
    sys = parent->Descendency();
    return sys == nullptr ? SetErr_(16) : 0;
}

}  // namespace

long CElement::Priority(long& out) {
    out = 0;
    CElSystem* sys = nullptr;
    TALMO_RETURN_IF_ERROR(SiblingsOf(*this, sys));
    unsigned long index = 0;
    TALMO_RETURN_IF_ERROR(sys->Index(this, index));
    // The qualified call goes straight to the base class version, which works on the index just
    // found.
    return sys->CExSystem::Priority(index, out);
}

long CElement::SetPriority(long value, unsigned char update) {
    CElSystem* sys = nullptr;
    TALMO_RETURN_IF_ERROR(SiblingsOf(*this, sys));
    unsigned long index = 0;
    TALMO_RETURN_IF_ERROR(sys->Index(this, index));
    TALMO_RETURN_IF_ERROR(sys->CExSystem::SetPriority(index, value));
    return update && visible_ ? Invalidated_(1) : 0;
}

long CElement::HighestPriority(long& out) {
    out = 0;
    CElSystem* sys = nullptr;
    TALMO_RETURN_IF_ERROR(SiblingsOf(*this, sys));
    // The counter marks the list as being walked. It must drop again on every way out, so there is
    // no return inside the loop.
    ++sys->iterating_;
    for (std::size_t i = 0; i < sys->Count(); ++i) {
        // The element's own entry takes part too, and the result is never below the starting value
        // 0.
        out = std::max(out, sys->EntryAt(i).priority);
    }
    --sys->iterating_;
    return 0;
}

long CElement::LowestPriority(long& out) {
    out = 0x7FFFFFFF;
    CElSystem* sys = nullptr;
    TALMO_RETURN_IF_ERROR(SiblingsOf(*this, sys));
    ++sys->iterating_;
    for (std::size_t i = 0; i < sys->Count(); ++i) {
        out = std::min(out, sys->EntryAt(i).priority);
    }
    --sys->iterating_;
    return 0;
}

// Moves the element one above the largest priority in the list, its own included: among 16, 40 and
// 25 it gets 41. Calling it again gives 42, even though it is already on top.
long CElement::SetHighestPriority(unsigned char update) {
    CElSystem* sys = nullptr;
    TALMO_RETURN_IF_ERROR(SiblingsOf(*this, sys));
    long largest = 0;
    long index = -1;
    ++sys->iterating_;
    for (std::size_t i = 0; i < sys->Count(); ++i) {
        if (index < 0 && sys->EntryAt(i).object == this) {
            index = long(i);
        }
        largest = std::max(largest, sys->EntryAt(i).priority);
    }
    --sys->iterating_;
    if (index < 0 || largest == 0 || largest >= kHighestPriorityLimit) {
        return SetErr_(16);
    }
    TALMO_RETURN_IF_ERROR(
        sys->CExSystem::SetPriority(static_cast<unsigned long>(index), largest + 1));
    return update && visible_ ? Invalidated_(1) : 0;
}

long CElement::SetLowestPriority(unsigned char update) {
    CElSystem* sys = nullptr;
    TALMO_RETURN_IF_ERROR(SiblingsOf(*this, sys));
    long smallest = 0x7FFFFFFF;
    long index = -1;
    ++sys->iterating_;
    // Walks from the end, so if the element were listed twice its last entry would be changed,
    // where SetHighestPriority takes the first. The test comes before the decrement, which lets
    // the unsigned index stop at 0.
    for (std::size_t i = sys->Count(); i-- > 0;) {
        if (index < 0 && sys->EntryAt(i).object == this) {
            index = long(i);
        }
        smallest = std::min(smallest, sys->EntryAt(i).priority);
    }
    --sys->iterating_;
    // The new priority must stay at or above the default relative priority.
    if (index < 0 || smallest == 0x7FFFFFFF || smallest - 1 < 16) {
        return SetErr_(16);
    }
    TALMO_RETURN_IF_ERROR(
        sys->CExSystem::SetPriority(static_cast<unsigned long>(index), smallest - 1));
    return update && visible_ ? Invalidated_(1) : 0;
}

// Changes the element's own field, not its entry in the parent's list, so it works without a
// parent.
long CElement::SetRelativePriority(long value, unsigned char update) {
    if (relativePriority_ == value) {
        return 0;
    }
    relativePriority_ = value;
    return update && visible_ ? Invalidated_(1) : 0;
}
