// Events through the element tree: targeted dispatch and the heartbeat
// broadcast by priority, the pre-handlers, messages to link targets and
// notifications up the tree.
//
//        upper children (priority >= relative priority), highest first
//        the element's own handling
//        lower children, continuing downward
//
// A targeted event ends at the first element that takes it; a beat goes to
// every willing element; an error ends either walk.
#include "platform/talmo/talmoerror.h"
#include "talmoui/element.h"
#include "talmoui/elsystem.h"

namespace {

// The walk of a dispatch: |ask| offers the event to one child and
// answers a status; |own| is the element's own handling; |done| says the
// event was taken.
template <class Ask, class Own, class Done>
long Walk(CElement& self, unsigned long stopBit, Ask ask, Own own, Done done) {
    CElSystem* sys = self.Descendency();
    // Without children, or with the stop bit set, the element alone gets the event and the child
    // list is not even sorted.
    if (sys == nullptr || (self.WantedMask() & stopBit) != 0) {
        return own();
    }
    // Sorting leaves the highest priority at the end, which is why the walk counts down. It must
    // come before the first index is taken.
    TALMO_RETURN_IF_ERROR(sys->SortByPriority());
    CElWalkHold hold(*sys);
    long result = 0;
    long i = long(sys->Count()) - 1;
    for (; i >= 0 && result == 0 && !done(); --i) {
        // A handler may have shortened the list during the walk. The index is skipped instead of
        // ending the loop, because smaller ones can still be valid.
        if (std::size_t(i) >= sys->Count()) {
            continue;
        }
        const CExSystemEntry& entry = sys->EntryAt(std::size_t(i));
        // The break leaves i on the first lower child, so the second loop starts exactly there.
        // With priorities 10, 16, 20 and relative priority 16, indices 2 and 1 are asked here and
        // index 0 after the element itself.
        if (entry.priority < self.RelativePriority()) {
            break;
        }
        result = ask(static_cast<CElement*>(entry.object));
    }
    if (result == 0 && !done()) {
        result = own();
    }
    for (; i >= 0 && result == 0 && !done(); --i) {
        if (std::size_t(i) < sys->Count()) {
            result = ask(static_cast<CElement*>(sys->EntryAt(std::size_t(i)).object));
        }
    }
    return result;
}

}  // namespace

// The same handled reference goes down through the recursion, so a take by a grandchild ends the
// walk on each level above it. It must be null on entry: otherwise an element with children counts
// the event as taken and offers it to nobody.
long CElement::Button(CElement*& handled, const C2iVector& point, CPlatformData& data) {
    return Walk(
        *this, kStopsButton,
        [&](CElement* child) {
            unsigned char takes = 0;
            // The pre-handler gets the point in this element's coordinates, because it compares it
            // with the child's location; only the child's own Button needs it converted. An error
            // returned from the lambda becomes the result of Walk.
            TALMO_RETURN_IF_ERROR(child->ProButton(takes, point, data));
            return takes ? child->Button(handled, child->ParentToLocal(point), data) : 0;
        },
        [&] { return Button_(handled, point, data); },
        [&] { return handled != nullptr; });
}

long CElement::Key(CElement*& handled, CPlatformData& data) {
    return Walk(
        *this, kStopsKey,
        [&](CElement* child) {
            unsigned char takes = 0;
            TALMO_RETURN_IF_ERROR(child->ProKey(takes, data));
            return takes ? child->Key(handled, data) : 0;
        },
        [&] { return Key_(handled, data); }, [&] { return handled != nullptr; });
}

long CElement::Pointer(CElement*& handled, const C2iVector& point, CPlatformData& data) {
    return Walk(
        *this, kStopsPointer,
        [&](CElement* child) {
            unsigned char takes = 0;
            TALMO_RETURN_IF_ERROR(child->ProPointer(takes, point, data));
            return takes ? child->Pointer(handled, child->ParentToLocal(point), data) : 0;
        },
        [&] { return Pointer_(handled, point, data); },
        [&] { return handled != nullptr; });
}

long CElement::Custom(CElement*& handled, const C2iVector& point, CCFEntryParms& parms) {
    return Walk(
        *this, kStopsCustom,
        [&](CElement* child) {
            unsigned char takes = 0;
            TALMO_RETURN_IF_ERROR(child->ProCustom(takes, point, parms));
            return takes ? child->Custom(handled, child->ParentToLocal(point), parms) : 0;
        },
        [&] { return Custom_(handled, point, parms); },
        [&] { return handled != nullptr; });
}

long CElement::Heartbeat(const C2iVector& point) {
    return Walk(
        *this, kStopsHeartbeat,
        [&](CElement* child) {
            unsigned char takes = 0;
            TALMO_RETURN_IF_ERROR(child->ProHeartbeat(takes, point));
            // Nobody can claim a beat: the last lambda answers false throughout, so only an error
            // cuts the walk short.
            return takes ? child->Heartbeat(child->ParentToLocal(point)) : 0;
        },
        [&] { return Heartbeat_(point); }, [] { return false; });
}

long CElement::ProButton(unsigned char& takes, const C2iVector& point, CPlatformData&) {
    takes = 0;
    if (Wanted(kWantsButton) && Visible()) {
        // Three ways to be hit: the location, the physical area if PhysicalHits is set, or, with
        // HitOnButton and no button procedure bound, a click at any point. The point is in the
        // parent's coordinates, like both rectangles.
        takes = Location().Contains(point) ||
                        (PhysicalHits() && PhLocation().Contains(point)) ||
                        (HitOnButton() && TButton() == nullptr)
                    ? 1
                    : 0;
    }
    return 0;
}

long CElement::ProKey(unsigned char& takes, CPlatformData&) {
    takes = Wanted(kWantsKey) && Visible() ? 1 : 0;
    return 0;
}

// The position is ignored, so a willing, visible child gets pointer events from outside its area
// too.
long CElement::ProPointer(unsigned char& takes, const C2iVector&, CPlatformData&) {
    takes = Wanted(kWantsPointer) && Visible() ? 1 : 0;
    return 0;
}

long CElement::ProHeartbeat(unsigned char& takes, const C2iVector&) {
    takes = Wanted(kWantsHeartbeat) && (Visible() || InvisibleBeats()) ? 1 : 0;
    return 0;
}

long CElement::ProCustom(unsigned char& takes, const C2iVector&, CCFEntryParms&) {
    // Visibility is not asked, so hidden elements receive custom messages as well.
    takes = Wanted(kWantsCustom);
    return 0;
}

long CElement::TargetMsg(CCFEntryParms& parms) {
    CElement* target = nullptr;
    // A link that cannot be resolved ends here with its error; a missing link gives status 0 and a
    // null target, and the message is dropped with 0.
    const long result = SetErr_(LinkTarget(target));
    if (result != 0) {
        return result;
    }
    return target ? target->CustomMsg(parms) : 0;
}

long CElement::Notification(CCFEntryParms& parms, CElement* from) {
    // The request climbs by recursion with the sender unchanged, and the root answers 0.
    return parent_ ? parent_->Notification(parms, from) : 0;
}

long CElement::Render(unsigned long layer, CImage* image) {
    return Render_(layer, image);
}
