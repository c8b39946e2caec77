// Element location: evaluation of the wanted rectangle through the layout
// options and positioner, the local coordinate system, the physical deltas,
// resizing around the children and the repaint of what a change uncovers.
#include <memory>

#include "platform/talmo/positioner.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/element.h"
#include "talmoui/elsystem.h"

namespace {

// Turns a wanted rectangle into the one an element really takes, and keeps its children, physical
// area and repaints in step with it. The location setters converge on one SetLocation, which
// evaluates the rectangle against the parent's local rectangle, stores the result, refreshes the
// children after a size change and then invalidates old and new areas. Locations are in the
// parent's coordinates, while children are laid out in the element's local system, set by an
// origin and a fractional map. Old areas have to be captured before any field they derive from
// changes.
long Trunc(long extent, float fraction) {
    return static_cast<long>(double(extent) * fraction);
}

// Owns a table of remembered areas for the length of one change.
struct sTableGuard {
    // Deleted on each exit path, including the early error returns, so callers of
    // RememberPhLocations need no clean-up of their own.
    CDynTable* table = nullptr;
    ~sTableGuard() { delete table; }
};

}  // namespace

// SetPhDelta keeps phUpper_ at or below zero and phLower_ at or above it, so this area, in the
// parent's coordinates, contains location_.
CiRect CElement::PhLocation() const {
    return {location_.top + phUpper_.y, location_.left + phUpper_.x,
            location_.bottom + phLower_.y, location_.right + phLower_.x};
}

// The element's own rectangle in its local system, which is the rectangle its children are
// evaluated against.
CiRect CElement::LocalLocation() const {
    return ParentToLocal(location_);
}
CiRect CElement::LocalPhLocation() const {
    return ParentToLocal(PhLocation());
}

// Gives the point of r that lies at the fraction originMap_ of its size: with left 10, right 30
// and a map x of 0.25 the result is x = 15. A zero map gives the top left corner.
C2iVector CElement::OriginMapping(const CiRect& r) const {
    return {r.left + Trunc(r.right - r.left, originMap_.x),
            r.top + Trunc(r.bottom - r.top, originMap_.y)};
}

CiRect CElement::EvaluateLocation(const CiRect& wanted) {
    if (parent_ != nullptr) {
        return EvaluateLocation(wanted, parent_->LocalLocation());
    }
    // Without a parent there is nothing to lay out in, so sizes, fractions and edges are ignored
    // and the wanted rectangle is returned as it came.
    if (positioner_ == nullptr && (options_ & (kOptAnchorH | kOptAnchorV)) == 0) {
        return wanted;
    }
    // A positioner or an anchor still applies without a parent. The wanted rectangle then stands
    // in for the parent's, and other options that are set are evaluated against it too.
    return EvaluateLocation(wanted, wanted);
}

CiRect CElement::EvaluateLocation(const CiRect& wanted, const CiRect& p) {
    const long pw = p.right - p.left;
    const long ph = p.bottom - p.top;
    CiRect r = wanted;
    // The positioner goes first, so the options below work on its result and can override it.
    if (positioner_ != nullptr) {
        r = positioner_->Position(p, r);
    }
    const unsigned long o = options_;
    if (o == 0) {
        return r;
    }
    // Moves without changing the size, which is why later steps can rely on the width settled by
    // the scaling step.
    auto moveH = [&r](long left) {
        const long w = r.right - r.left;
        r.left = left;
        r.right = left + w;
    };
    auto moveV = [&r](long top) {
        const long h = r.bottom - r.top;
        r.top = top;
        r.bottom = top + h;
    };
    // Sizes first, then fractional positions, edges, centring, anchors, and
    // keeping inside last so that it corrects whatever came before.
    if (o & kOptScaleWidth) {
        r.right = r.left + Trunc(pw, scaling_.x);
    }
    if (o & kOptScaleHeight) {
        r.bottom = r.top + Trunc(ph, scaling_.y);
    }
    if (o & (kOptPositionLeft | kOptPositionOwnX)) {
        const long w = r.right - r.left;
        // The fraction is truncated, not rounded. For a parent width of 101, a fraction of 0.5 and
        // a child width of 11, the point is 50; with kOptPositionOwnX the child's own 5 is taken
        // off, giving left = 45.
        long left = p.left + Trunc(pw, positioning_.x);
        if (o & kOptPositionOwnX) {
            left -= Trunc(w, positioning_.x);
        }
        moveH(left);
    }
    if (o & (kOptPositionTop | kOptPositionOwnY)) {
        const long h = r.bottom - r.top;
        long top = p.top + Trunc(ph, positioning_.y);
        if (o & kOptPositionOwnY) {
            top -= Trunc(h, positioning_.y);
        }
        moveV(top);
    }
    // Later steps override earlier ones on the same axis: with both top and bottom alignment set,
    // the bottom wins, because both only move the rectangle and neither stretches it.
    if (o & kOptAlignTop) {
        moveV(p.top);
    }
    if (o & kOptAlignLeft) {
        moveH(p.left);
    }
    if (o & kOptAlignBottom) {
        moveV(p.bottom - (r.bottom - r.top));
    }
    if (o & kOptAlignRight) {
        moveH(p.right - (r.right - r.left));
    }
    if (o & kOptCentreH) {
        // Each half is cut separately: a width of 10 in a parent of 101 gives 50 - 5 = 45.
        moveH(p.left + pw / 2 - (r.right - r.left) / 2);
    }
    if (o & kOptCentreV) {
        moveV(p.top + ph / 2 - (r.bottom - r.top) / 2);
    }
    // Anchors measure from the current location, not the wanted one, so location_ must still hold
    // the old rectangle during evaluation.
    const CiRect& l = location_;
    if (o & kOptAnchorH) {
        // Holds the point at the fraction positioning_.x of the old width in place while the width
        // changes. With an old span of 10 to 30, a fraction of 0.5 and a new width of 40, left is
        // 10 + 10 - 20 = 0, and the middle stays at 20. The wanted left has no effect here.
        moveH(l.left + Trunc(l.right - l.left, positioning_.x) -
              Trunc(r.right - r.left, positioning_.x));
    }
    if (o & kOptAnchorV) {
        moveV(l.top + Trunc(l.bottom - l.top, positioning_.y) -
              Trunc(r.bottom - r.top, positioning_.y));
    }
    // An empty parent extent is skipped, since nothing can be kept inside it.
    if ((o & kOptInsideH) && p.left < p.right) {
        if (r.right > p.right) {
            moveH(r.left - (r.right - p.right));
        }
        // Tested after the right edge so that the left edge wins when the child is wider than the
        // parent. A span of 30 to 150 in 0 to 101 is first pulled to -19 and then set to 0 to 120.
        if (r.left < p.left) {
            moveH(p.left);
        }
    }
    if ((o & kOptInsideV) && p.top < p.bottom) {
        if (r.bottom > p.bottom) {
            moveV(r.top - (r.bottom - p.bottom));
        }
        if (r.top < p.top) {
            moveV(p.top);
        }
    }
    return r;
}

// SetLocation calls this with the evaluated rectangle before storing it. A nonzero result is
// returned to the caller and leaves the element unchanged.
long CElement::LocationChanging(const CiRect&) {
    return 0;
}
// Called by SetPhDelta with the clamped deltas; a nonzero result stops the change before anything
// is stored.
long CElement::PhDeltaChanging(const C2iVector&, const C2iVector&) {
    return 0;
}

long CElement::SetLocation(const CiRect& wanted, unsigned char update) {
    const CiRect next = EvaluateLocation(wanted);
    // An evaluation that ends at the current location stops here: no hook, no message, no repaint
    // and no refresh of the children. This also ends the recursion through the descendants.
    if (next == location_) {
        return 0;
    }
    const bool resized =
        next.Width() != location_.Width() || next.Height() != location_.Height();
    TALMO_RETURN_IF_ERROR(LocationChanging(next));
    // PhLocation reads location_, so the old area has to be taken before the assignment below.
    const CiRect oldPh = PhLocation();
    sTableGuard remembered;
    const bool repaint = update && visible_;
    // In container mode the repaint covers the children's areas, not the element's own, so each
    // child's old area is recorded before the refresh can move it.
    if (repaint && containerMode_) {
        TALMO_RETURN_IF_ERROR(RememberPhLocations(remembered.table, 1));
    }
    location_ = next;
    // A pure move leaves the children's locations alone, because they are relative to this
    // element. Only a new size can change what their options evaluate to.
    if (resized) {
        TALMO_RETURN_IF_ERROR(RefreshDescendencyLocation(0));
    }
    TALMO_RETURN_IF_ERROR(SendElementMsg(kElMsgLocationChanged));
    if (repaint) {
        return containerMode_ ? UpdatePhDifference(remembered.table, 1, 0)
                              : UpdateAfterChange(oldPh);
    }
    return 0;
}

long CElement::SetLocation(const C2iVector& topLeft, unsigned char update) {
    return SetLocation(CiRect{topLeft.y, topLeft.x, topLeft.y + location_.Height(),
                              topLeft.x + location_.Width()},
                       update);
}

// Evaluates the current location again after an option or the parent's size changed. The rectangle
// originally asked for is not kept, so the result of the last evaluation is the input.
long CElement::SetLocation(unsigned char update) {
    return SetLocation(location_, update);
}

long CElement::SetLocationWith(unsigned long options, const CiRect& wanted,
                               unsigned char update) {
    const unsigned long saved = options_;
    // The replacement options are in force during the whole call, including the hook and the
    // message it sends, and are put back on failure as well.
    options_ = options;
    const long result = SetLocation(wanted, update);
    options_ = saved;
    return result;
}

// Drops the anchors for one call. They take the position from the current location, so with them a
// wanted left or top would not move the element.
long CElement::SetLocation_(const CiRect& wanted, unsigned char update) {
    return SetLocationWith(
        options_ & ~static_cast<unsigned long>(kOptAnchorH | kOptAnchorV), wanted,
        update);
}
long CElement::SetLocation_(const C2iVector& topLeft, unsigned char update) {
    return SetLocation_(CiRect{topLeft.y, topLeft.x, topLeft.y + location_.Height(),
                               topLeft.x + location_.Width()},
                        update);
}
long CElement::SetLocation_(unsigned char update) {
    return SetLocation_(location_, update);
}

// Evaluates once under the given options instead of the stored ones. With 0 the rectangle is taken
// as given, apart from what a positioner makes of it.
long CElement::SetLocation_d(unsigned long options, const CiRect& wanted,
                             unsigned char update) {
    return SetLocationWith(options, wanted, update);
}
long CElement::SetLocation_d(unsigned long options, const C2iVector& topLeft,
                             unsigned char update) {
    return SetLocationWith(options,
                           CiRect{topLeft.y, topLeft.x, topLeft.y + location_.Height(),
                                  topLeft.x + location_.Width()},
                           update);
}
long CElement::SetLocation_d(unsigned long options, unsigned char update) {
    return SetLocationWith(options, location_, update);
}

// The shifted rectangle is still evaluated, so a child aligned to the parent's left edge ends up
// back there whatever the horizontal offset.
long CElement::OffsetLocation(const C2iVector& d, unsigned char update) {
    return SetLocation(location_.Offset(d), update);
}
long CElement::OffsetLocation_(const C2iVector& d, unsigned char update) {
    return SetLocation_(location_.Offset(d), update);
}
long CElement::OffsetLocation_d(unsigned long options, const C2iVector& d,
                                unsigned char update) {
    return SetLocation_d(options, location_.Offset(d), update);
}

// Has each child evaluate its current location again; a child whose size changes does the same for
// its own children. The first error ends the loop, and iterating_ is lowered on that path too.
long CElement::RefreshDescendencyLocation(unsigned char update) {
    CElSystem* sys = Descendency();
    if (sys == nullptr) {
        return 0;
    }
    ++sys->iterating_;
    long result = 0;
    for (std::size_t i = 0; i < sys->Count() && result == 0; ++i) {
        result = static_cast<CElement*>(sys->EntryAt(i).object)->SetLocation(update);
    }
    --sys->iterating_;
    return result;
}

long CElement::SetOptions(unsigned long options, unsigned char update) {
    if (options == options_) {
        return 0;
    }
    options_ = options;
    return SetLocation(update);
}

long CElement::SetPositioning(const C2Vector& v, unsigned char update) {
    if (v == positioning_) {
        return 0;
    }
    positioning_ = v;
    // The vector is stored in any case, but is evaluated again only under options in this mask;
    // otherwise the element stays where it is.
    return (options_ & 0x303C) == 0 ? 0 : SetLocation(update);
}

long CElement::SetScaling(const C2Vector& v, unsigned char update) {
    if (v == scaling_) {
        return 0;
    }
    scaling_ = v;
    return (options_ & (kOptScaleWidth | kOptScaleHeight)) == 0 ? 0 : SetLocation(update);
}

// Changes the origin, the map or both; a null pointer keeps that part. SetOrigin and SetOriginMap
// come here only for a value that differs.
long CElement::ChangeLocalSystem(const C2iVector* origin, const C2Vector* map,
                                 unsigned char update) {
    sTableGuard remembered;
    const bool repaint = update && visible_;
    if (repaint && containerMode_) {
        TALMO_RETURN_IF_ERROR(RememberPhLocations(remembered.table, 1));
    }
    if (origin != nullptr) {
        origin_ = *origin;
    }
    if (map != nullptr) {
        originMap_ = *map;
    }
    TALMO_RETURN_IF_ERROR(RefreshDescendencyLocation(0));
    if (repaint) {
        // The element itself has not moved, so the old child areas are clipped to its present area
        // as well. SetLocation passes 0 there, because its old areas belong to the former place
        // and clipping would lose what was uncovered.
        return containerMode_ ? UpdatePhDifference(remembered.table, 1, 1)
                              : Invalidated_(1);
    }
    return 0;
}

long CElement::SetOrigin(const C2iVector& o, unsigned char update) {
    return o == origin_ ? 0 : ChangeLocalSystem(&o, nullptr, update);
}

long CElement::SetOriginMap(const C2Vector& m, unsigned char update) {
    return m == originMap_ ? 0 : ChangeLocalSystem(nullptr, &m, update);
}

long CElement::SetPhDelta(const C2iVector& upperIn, const C2iVector& lowerIn,
                          unsigned char update) {
    // Upper deltas may only reach outward to the top left and lower ones to the bottom right.
    // Components of the wrong sign become zero, so the physical area cannot shrink below the
    // location.
    const C2iVector upper{std::min(upperIn.x, 0L), std::min(upperIn.y, 0L)};
    const C2iVector lower{std::max(lowerIn.x, 0L), std::max(lowerIn.y, 0L)};
    if (upper == phUpper_ && lower == phLower_) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(PhDeltaChanging(upper, lower));
    const CiRect oldPh = PhLocation();
    phUpper_ = upper;
    phLower_ = lower;
    if (update && visible_) {
        return InvalidatedPr(oldPh.Union(PhLocation()), 1);
    }
    return 0;
}

long CElement::SetPositioner(CPositioner* positioner, unsigned char deleteOld) {
    // Passing the current positioner again must return before the reset, which could otherwise
    // delete the object about to be stored. Storing a new one does not evaluate the location; the
    // caller does that with SetLocation.
    if (positioner == positioner_) {
        return 0;
    }
    ResetPositioner(deleteOld);
    positioner_ = positioner;
    return 0;
}

namespace {

template <class Key>
long SetPositionerFromRes(CElement& e, CResourceEnv& env, Key key,
                          unsigned char deleteOld) {
    CPositioner* made = nullptr;
    // The new positioner is created before the old one is dropped, so a failed load leaves the
    // element with the one it had.
    TALMO_RETURN_IF_ERROR(CPositioner::CreateFromRes(made, env, key));
    const long result = e.SetPositioner(made, deleteOld);
    // On failure the element has not taken the object, so it is still this function's to delete.
    if (result != 0) {
        delete made;
    }
    return result;
}

}  // namespace

long CElement::SetPositioner(CResourceEnv& env, long id, unsigned char deleteOld) {
    return SetPositionerFromRes(*this, env, id, deleteOld);
}

long CElement::SetPositioner(CResourceEnv& env, const char* name,
                             unsigned char deleteOld) {
    return SetPositionerFromRes(*this, env, name, deleteOld);
}

long CElement::ResetPositioner(unsigned char deleteOld) {
    if (positioner_ != nullptr) {
        // With deleteOld at 0 the old positioner is only detached and remains the caller's to
        // free.
        if (deleteOld) {
            delete positioner_;
        }
        positioner_ = nullptr;
    }
    return 0;
}

long CElement::UpdateAfterChange(const CiRect& oldArea) {
    const CiRect now = PhLocation();
    // Overlapping areas are repainted as one rectangle. Separate ones go one by one, to spare the
    // space between: a 10 x 10 element moved from (0, 0) to (50, 50) would otherwise repaint 60 x
    // 60.
    if (oldArea.Overlaps(now)) {
        return InvalidatedPr(oldArea.Union(now), 1);
    }
    TALMO_RETURN_IF_ERROR(InvalidatedPr(oldArea, 1));
    return InvalidatedPr(now, 1);
}

// Records one physical area per child for UpdatePhDifference. The table belongs to the caller,
// even when an error leaves it partly filled; without children it stays empty and nothing is
// repainted later.
long CElement::RememberPhLocations(CDynTable*& table, unsigned char inParent) {
    table = new CDynTable(sizeof(CiRect));
    if (table == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!table->IsValid()) {
        delete table;
        table = nullptr;
        return SetErr_(13);
    }
    CElSystem* sys = Descendency();
    if (sys == nullptr) {
        return 0;
    }
    // UpdatePhDifference pairs table entries with children by index, so both functions sort in the
    // same way before they walk the children.
    TALMO_RETURN_IF_ERROR(sys->SortByPriority());
    for (std::size_t i = 0; i < sys->Count(); ++i) {
        CiRect area = static_cast<CElement*>(sys->EntryAt(i).object)->PhLocation();
        if (inParent) {
            area = LocalToParent(area);
        }
        if (!table->Append(&area)) {
            return SetErr_(kTalmoMemory);
        }
    }
    return 0;
}

long CElement::UpdatePhDifference(CDynTable* table, unsigned char inParent,
                                  unsigned char clipOld) {
    if (table == nullptr || table->Count() == 0) {
        return 0;
    }
    CElSystem* sys = Descendency();
    if (sys == nullptr) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(sys->SortByPriority());
    const CiRect own = PhLocation();
    // Limits the walk to indexes that exist in both the table and the child system.
    const std::size_t n = std::min(sys->Count(), table->Count());
    for (std::size_t i = 0; i < n; ++i) {
        auto* child = static_cast<CElement*>(sys->EntryAt(i).object);
        if (!child->Visible() || !child->Wanted(kWantsDrawn)) {
            continue;
        }
        CiRect old = *static_cast<const CiRect*>(table->Entry(i));
        // Here the remembered areas are in this element's local system, which is the parent system
        // of the child, so the child can invalidate them itself.
        if (!inParent) {
            TALMO_RETURN_IF_ERROR(child->UpdateAfterChange(old));
            continue;
        }
        // With inParent both areas are in the coordinates of this element's parent, and the new
        // one is cut to what lies within the element's physical area.
        const CiRect now = LocalToParent(child->PhLocation()).Intersect(own);
        if (clipOld) {
            old = old.Intersect(own);
        }
        if (old.Overlaps(now)) {
            TALMO_RETURN_IF_ERROR(InvalidatedPr(old.Union(now), 1));
        } else {
            TALMO_RETURN_IF_ERROR(InvalidatedPr(old, 1));
            TALMO_RETURN_IF_ERROR(InvalidatedPr(now, 1));
        }
    }
    return 0;
}

long CElement::ResizeAroundDe(unsigned char usePhysical, unsigned char visibleOnly,
                              unsigned char setDeltas, unsigned char includeOwn,
                              unsigned char keepLocation, unsigned char update,
                              const C2iVector& upperMargin,
                              const C2iVector& lowerMargin) {
    CElSystem* sys = Descendency();
    if (sys == nullptr) {
        return 0;
    }
    // Two areas are gathered in local coordinates: a becomes the new location, b is the physical
    // extent that the deltas have to cover.
    const CiRect own = LocalLocation();
    CiRect a;
    CiRect b;
    bool haveA = includeOwn && !own.IsEmpty();
    bool haveB = haveA;
    if (haveA) {
        a = b = own;
    }
    auto grow = [](CiRect& acc, bool& have, const CiRect& r) {
        // Empty rectangles are skipped, so a child without an area does not stretch the result to
        // its position.
        if (r.IsEmpty()) {
            return;
        }
        acc = have ? acc.Union(r) : r;
        have = true;
    };
    ++sys->iterating_;
    for (std::size_t i = 0; i < sys->Count(); ++i) {
        const auto* child = static_cast<const CElement*>(sys->EntryAt(i).object);
        if (visibleOnly && !child->Visible()) {
            continue;
        }
        const CiRect ph = child->PhLocation();
        // Only a depends on usePhysical; b takes the physical area in either case, so that deltas
        // can make up the difference.
        grow(a, haveA, usePhysical ? ph : child->Location());
        grow(b, haveB, ph);
    }
    --sys->iterating_;
    if (keepLocation) {
        a = own;
    } else if (!(upperMargin == C2iVector() && lowerMargin == C2iVector())) {
        // Margins are added with their sign, so growing at the top left takes negative values.
        // From (0, 0, 10, 10), an upper margin of x -2, y -3 and a lower one of x 4, y 5 give (-3,
        // -2, 15, 14).
        a.top += upperMargin.y;
        a.left += upperMargin.x;
        a.bottom += lowerMargin.y;
        a.right += lowerMargin.x;
    }
    if (setDeltas || keepLocation) {
        // The deltas are what b extends beyond a on each side; SetPhDelta drops those that would
        // point inward.
        TALMO_RETURN_IF_ERROR(
            SetPhDelta(C2iVector{b.left - a.left, b.top - a.top},
                       C2iVector{b.right - a.right, b.bottom - a.bottom}, update));
        if (keepLocation) {
            return 0;
        }
    }
    // The children keep their place on the screen: the local point that was
    // at the new corner becomes the origin's anchor.
    const long result = SetLocation(LocalToParent(a), update);
    // Moving the origin along with the corner cancels the shift: if the corner goes up by 5, the
    // origin's y goes down to -5 and the children stay where they were.
    SetOrigin(OriginMapping(a), update);
    return result;
}
