// Repaint requests up the tree, descendant repaints down it, and the render
// analysis that lists, back to front, what draws in a dirty area.
#include "platform/talmo/talmoerror.h"
#include "talmoui/element.h"
#include "talmoui/elsystem.h"
#include "talmoui/renderlist.h"

namespace {

CElement* ChildAt(CElSystem& sys, std::size_t i) {
    // No bounds check: the caller must keep i below Count().
    return static_cast<CElement*>(sys.EntryAt(i).object);
}

}  // namespace

long CElement::Invalidated(unsigned char flag) {
    // The names without underscore use the location, those with it the physical area including the
    // shadow. Both rectangles are in the parent's coordinates, as InvalidatedPr expects.
    return InvalidatedPr(Location(), flag);
}
long CElement::Invalidated(const CiRect& local, unsigned char flag) {
    // The local rectangle is moved into the parent's coordinates first, because the location it is
    // clipped to is given there.
    return InvalidatedPr(LocalToParent(local).Intersect(Location()), flag);
}
long CElement::Invalidated_(unsigned char flag) {
    return InvalidatedPr(PhLocation(), flag);
}
long CElement::Invalidated_(const CiRect& local, unsigned char flag) {
    return InvalidatedPr(LocalToParent(local).Intersect(PhLocation()), flag);
}
long CElement::InvalidatedDe(unsigned char b) {
    return InvalidatedDePr(Location(), b);
}
long CElement::InvalidatedDe(const CiRect& local, unsigned char b) {
    return InvalidatedDePr(LocalToParent(local).Intersect(Location()), b);
}
long CElement::InvalidatedDe_(unsigned char b) {
    return InvalidatedDePr(PhLocation(), b);
}
long CElement::InvalidatedDe_(const CiRect& local, unsigned char b) {
    return InvalidatedDePr(LocalToParent(local).Intersect(PhLocation()), b);
}

long CElement::InvalidatedPr(const CiRect& area, unsigned char flag) {
    if (area.IsEmpty()) {
        return 0;
    }
    // A container does not repaint its own rectangle here: it passes the request to the children
    // that draw in it, and they send it back up.
    if (flag && ContainerMode()) {
        return InvalidatedDePr(area, 0);
    }
    if (!ProInvalid()) {
        return 0;
    }
    // Flag 0 is essential: with 1, a container parent would send the request down to this child
    // again, without end. The parent clips the area to its own physical area on the way.
    return parent_->Invalidated_(area, 0);
}

long CElement::InvalidatedDePr(const CiRect& area, unsigned char backToFront) {
    if (parent_ == nullptr || !ProInvalid()) {
        return 0;
    }
    return InvalidateChildren(area.Intersect(parent_->LocalPhLocation()), backToFront);
}

long CElement::InvalidateChildren(const CiRect& area, unsigned char backToFront) {
    CElSystem* sys = Descendency();
    if (sys == nullptr || area.IsEmpty()) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(sys->SortByPriority());
    CElWalkHold hold(*sys);
    const std::size_t n = sys->Count();
    // Repainting a child may change the list. The old count n keeps added children from prolonging
    // the loop, and the current count keeps the index in range if some are gone.
    for (std::size_t k = 0; k < n && k < sys->Count(); ++k) {
        const std::size_t i = backToFront ? k : sys->Count() - 1 - k;
        CElement* child = ChildAt(*sys, i);
        if (!child->Visible() || !child->Wanted(kWantsDrawn)) {
            continue;
        }
        const CiRect d = area.Intersect(LocalToParent(child->PhLocation()));
        if (d.NotEmpty()) {
            // The overlap goes back into this element's coordinates, which are the child's parent
            // coordinates. Flag 1 lets a child that is a container pass it further down.
            TALMO_RETURN_IF_ERROR(child->InvalidatedPr(ParentToLocal(d), 1));
        }
    }
    return 0;
}

long CElement::RenderAnalysis(CRendList& list, const CiRect& area, const C2iVector& map) {
    CElSystem* sys = Descendency();
    if (sys == nullptr) {
        return list.Append(CRendEntry(this, area, map)) ? 0 : SetErr_(kTalmoMemory);
    }
    TALMO_RETURN_IF_ERROR(sys->SortByPriority());
    CElWalkHold hold(*sys);
    bool ownDone = false;
    for (std::size_t i = 0; i < sys->Count(); ++i) {
        const CExSystemEntry& entry = sys->EntryAt(i);
        // The element's own entry goes in just before the first child of equal or higher priority.
        // This is tested before the visibility check, so a hidden child still marks the right
        // place.
        if (!ownDone && entry.priority >= RelativePriority()) {
            ownDone = true;
            if (!list.Append(CRendEntry(this, area, map))) {
                return SetErr_(kTalmoMemory);
            }
        }
        auto* child = static_cast<CElement*>(entry.object);
        if (!child->Visible() || !child->Wanted(kWantsDrawn)) {
            continue;
        }
        const CiRect c = area.Intersect(child->PhLocation());
        if (c.NotEmpty()) {
            TALMO_RETURN_IF_ERROR(child->RenderAnalysis(list, child->ParentToLocal(c),
                                                        child->ParentToLocal(map)));
        }
    }
    // Reached without an own entry when all children are lower ones or the list is empty; the
    // element then draws last.
    if (!ownDone && !list.Append(CRendEntry(this, area, map))) {
        return SetErr_(kTalmoMemory);
    }
    return 0;
}
