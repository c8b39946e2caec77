// What the two tablets' handlers share: the hit test of a button's local
// rectangle, the pointer in an element's coordinates and the typed look-up
// of a tablet's elements.
#pragma once

#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "tablets/tablets.h"
#include "talmoui/element.h"

namespace tablets {

// Left and top inclusive, right and bottom exclusive.
inline bool Inside(const CiRect& r, const C2iVector& p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

inline C2iVector LocalPointer(const CElement* element) {
    int x = 0;
    int y = 0;
    CPlatform::PointerLoc(&x, &y);
    return element->TalmoDesktopToLocal(C2iVector(x, y));
}

// |path| under |container| as a |T|: FindChildElement's answer, or
// kTalmoRefused for an element of another class.
template <class T>
long FindChildAs(CElement* container, const char* path, T*& out) {
    out = nullptr;
    CElement* found = nullptr;
    TALMO_RETURN_IF_ERROR(FindChildElement(container, path, found));
    out = dynamic_cast<T*>(found);
    return out != nullptr ? 0 : kTalmoRefused;
}

}  // namespace tablets
