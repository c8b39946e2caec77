// Coordinates between an element, its parent, other elements and the
// framework desktop; clipping by the element and its ancestors; links, the
// stored relative paths from one element to another.
#include <cstring>
#include <string>
#include <vector>

#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/element.h"
#include "talmoui/elsystem.h"

// An element's Origin and its OriginMapping name the same spot, the first in local and the second
// in parent coordinates, so their difference converts between the two. Point and rectangle forms
// must use the same difference, or hit tests and drawing would drift apart.
CiRect CElement::ParentToLocal(const CiRect& r) const {
    return r.Offset(Origin() - OriginMapping());
}
C2iVector CElement::ParentToLocal(const C2iVector& p) const {
    return Origin() + (p - OriginMapping());
}
// The exact inverse of ParentToLocal, with the difference turned round. Converting there and back
// gives the same rectangle, and its size never changes.
CiRect CElement::LocalToParent(const CiRect& r) const {
    return r.Offset(OriginMapping() - Origin());
}
C2iVector CElement::LocalToParent(const C2iVector& p) const {
    return OriginMapping() + (p - Origin());
}

// With a null other the point climbs through all ancestors, including the root's own step to its
// parent space. For another element the result is the distance from that element's local zero,
// measured in the same space: if p lands at (50, 40) and the other's zero at (35, 13), the answer
// is (15, 27). This needs both climbs to end in one common space.
C2iVector CElement::Translate(const C2iVector& p, const CElement* other) const {
    if (other == nullptr) {
        const C2iVector up = LocalToParent(p);
        return parent_ ? parent_->Translate(up, nullptr) : up;
    }
    return Translate(p, nullptr) - other->Translate(C2iVector(), nullptr);
}

// Conversions are pure shifts, so moving one corner is enough and the size stays as it was.
CiRect CElement::Translate(const CiRect& r, const CElement* other) const {
    const C2iVector corner{r.left, r.top};
    const C2iVector moved = Translate(corner, other);
    return r.Offset(moved - corner);
}

const CElement* CElement::Root() const {
    const CElement* at = this;
    while (at->Parent() != nullptr) {
        at = at->Parent();
    }
    return at;
}

// The recursion reaches the root first and converts on the way back down, so each level receives a
// point in its own parent's coordinates. The opposite direction converts first and then passes the
// result up.
C2iVector CElement::TalmoDesktopToLocal(const C2iVector& p) const {
    return ParentToLocal(parent_ ? parent_->TalmoDesktopToLocal(p) : p);
}
CiRect CElement::TalmoDesktopToLocal(const CiRect& r) const {
    return ParentToLocal(parent_ ? parent_->TalmoDesktopToLocal(r) : r);
}
C2iVector CElement::LocalToTalmoDesktop(const C2iVector& p) const {
    const C2iVector up = LocalToParent(p);
    return parent_ ? parent_->LocalToTalmoDesktop(up) : up;
}
CiRect CElement::LocalToTalmoDesktop(const CiRect& r) const {
    const CiRect up = LocalToParent(r);
    return parent_ ? parent_->LocalToTalmoDesktop(up) : up;
}

// Only the element itself is tested against Location; from the parent upwards ClipPh tests
// PhLocation. The area of upTo still counts, because the stop comes after the test. A null upTo,
// or one that is not an ancestor, lets the climb run to the root.
unsigned char CElement::Clip(const C2iVector& p, const CElement* upTo) const {
    const C2iVector q = LocalToParent(p);
    if (!Location().Contains(q)) {
        return 0;
    }
    if (parent_ == nullptr || this == upTo) {
        return 1;
    }
    return parent_->ClipPh(q, upTo);
}

unsigned char CElement::ClipPh(const C2iVector& p, const CElement* upTo) const {
    const C2iVector q = LocalToParent(p);
    if (!PhLocation().Contains(q)) {
        return 0;
    }
    if (parent_ == nullptr || this == upTo) {
        return 1;
    }
    return parent_->ClipPh(q, upTo);
}

// The cutting is done in parent coordinates on the way up, and each level converts back on return,
// so the caller gets local coordinates. For an element at 90 to 120 in a parent ending at 100, a
// local 0 to 30 becomes 90 to 120, is cut to 90 to 100 and returns as 0 to 10.
CiRect CElement::Clip(const CiRect& r, const CElement* upTo) const {
    if (r.IsEmpty()) {
        return r;
    }
    CiRect s = LocalToParent(r).Intersect(Location());
    if (parent_ != nullptr && this != upTo) {
        s = parent_->ClipPh(s, upTo);
    }
    return ParentToLocal(s);
}

CiRect CElement::ClipPh(const CiRect& r, const CElement* upTo) const {
    // Also ends the climb early once a lower level has cut everything away.
    if (r.IsEmpty()) {
        return r;
    }
    CiRect s = LocalToParent(r).Intersect(PhLocation());
    if (parent_ != nullptr && this != upTo) {
        s = parent_->ClipPh(s, upTo);
    }
    return ParentToLocal(s);
}

// --- links -------------------------------------------------------------------

namespace {

// A new block from the object pool holding |text| and its NUL; null when
// memory is short.
CMemBlock* CopyToBlock(const std::string& text) {
    auto* block = new CMemBlock(text.size() + 1);
    if (block == nullptr) {
        return nullptr;
    }
    // The block object can exist without being usable. It must then be deleted here, since the
    // caller sees only null.
    if (!block->IsValid()) {
        delete block;
        return nullptr;
    }
    std::memcpy(block->Ptr(), text.c_str(), text.size() + 1);
    return block;
}

}  // namespace

// The path block is owned and freed. The target belongs to the tree and is only forgotten.
long CElement::ResetLink() {
    delete link_;
    link_ = nullptr;
    linkTarget_ = nullptr;
    return 0;
}

long CElement::SetLink(const char* path, unsigned char resolve) {
    // The old block is freed before the new text is copied, so path must not point into the
    // current link. A failure after this leaves the element without its earlier link.
    ResetLink();
    if (path == nullptr) {
        return 0;
    }
    link_ = CopyToBlock(path);
    if (link_ == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    // Without resolve the path is only stored, and the first call of LinkTarget looks it up. If
    // resolving fails, the path is kept.
    return resolve ? ResolveLink() : 0;
}

long CElement::SetLink(CResourceEnv& env, long id, unsigned long index,
                       unsigned char resolve) {
    const CIxTextLocal text(env, id, index);
    // An unreadable text returns before anything is reset, so the earlier link survives.
    if (!text.IsValid()) {
        return SetErr_(text.Status());
    }
    return SetLink(text.Text(), resolve);
}

long CElement::SetLink(CResourceEnv& env, const char* name, unsigned long index,
                       unsigned char resolve) {
    const CIxTextLocal text(env, name, index);
    if (!text.IsValid()) {
        return SetErr_(text.Status());
    }
    return SetLink(text.Text(), resolve);
}

C2iVector CElement::PointerLoc() const {
    int x = 0;
    int y = 0;
    CPlatform::PointerLoc(&x, &y);
    return TalmoDesktopToLocal(C2iVector(x, y));
}

long CElement::SetLink(CElement* target) {
    // Must come first: MakeLinkPath sets link_ to null without freeing it, so a block still held
    // there would leak.
    ResetLink();
    if (target == nullptr) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(SetErr_(MakeLinkPath(link_, this, target)));
    linkTarget_ = target;
    return 0;
}

long CElement::ResolveLink() {
    // Clearing first means that a failed look-up cannot leave an outdated target behind. Having no
    // link counts as success with a null target.
    linkTarget_ = nullptr;
    if (link_ == nullptr) {
        return 0;
    }
    return ResolveLink(this, *link_, linkTarget_);
}

long CElement::ResolveLink(CElement* from, const CMemBlock& path, CElement*& found) {
    found = nullptr;
    if (from == nullptr || path.Size() == 0) {
        return SetErr_(kTalmoNoResource);
    }
    // The block is read bounded: a path without its NUL stops at the end.
    const std::string text(static_cast<const char*>(path.Ptr()),
                           strnlen(static_cast<const char*>(path.Ptr()), path.Size()));
    // FindByPathName would accept an empty path and answer the starting element, so a link without
    // text has to be refused here.
    if (text.empty()) {
        return SetErr_(kTalmoNoResource);
    }
    return from->FindByPathName(text.c_str(), found);
}

// Resolves on first use and then reuses the pointer until the link is set, reset or resolved
// again. An element without a link gives 0 and a null target, so the caller must check both.
long CElement::LinkTarget(CElement*& target) {
    if (linkTarget_ == nullptr) {
        const long result = SetErr_(ResolveLink());
        if (result != 0) {
            target = nullptr;
            return result;
        }
    }
    target = linkTarget_;
    return 0;
}

// The path climbs from the start to the deepest common ancestor and then names each level down to
// the target. Null arguments, an element linked to itself and elements of different trees are
// refused with 16.
long CElement::MakeLinkPath(CMemBlock*& path, CElement* from, CElement* to) {
    path = nullptr;
    if (from == nullptr || to == nullptr || from == to ||
        (from->Parent() == nullptr && to->Parent() == nullptr)) {
        return SetErr_(16);
    }
    // Ancestor chains from the root down to each element.
    auto chain = [](CElement* e) {
        std::vector<CElement*> up;
        for (; e != nullptr; e = e->Parent()) {
            up.insert(up.begin(), e);
        }
        return up;
    };
    const std::vector<CElement*> a = chain(from);
    const std::vector<CElement*> b = chain(to);
    if (a.front() != b.front()) {
        return SetErr_(16);
    }
    // Index of the deepest shared ancestor. It can start at 0 because the roots were just found
    // equal.
    std::size_t common = 0;
    while (common + 1 < a.size() && common + 1 < b.size() &&
           a[common + 1] == b[common + 1]) {
        ++common;
    }
    // One separator for each level up. From b (root, a, b) to s (root, s) the common index is 0,
    // so 3 - 1 - 0 = 2 separators and the name give "||s". A target that is an ancestor gets
    // separators only, such as "|" from b to a.
    std::string text(a.size() - 1 - common, '|');
    for (std::size_t i = common + 1; i < b.size(); ++i) {
        text += b[i]->Name();
        if (i + 1 < b.size()) {
            text += '|';
        }
    }
    path = CopyToBlock(text);
    return path ? 0 : SetErr_(kTalmoMemory);
}
