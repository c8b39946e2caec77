// Layout rules an element may carry: a positioner computes the location an
// element gets from its parent's rectangle and the rectangle asked for.
#pragma once

#include "platform/talmo/talmogeom.h"
#include "talmoui/talmouiexport.h"

class TALMOUI_EXPORT CPositioner {
  public:
    CPositioner() = default;
    CPositioner(const CPositioner&) = delete;
    CPositioner& operator=(const CPositioner&) = delete;
    virtual ~CPositioner();

    // The rectangle for |wanted| inside |parent| (both in the parent's
    // coordinates).
    virtual CiRect Position(const CiRect& parent, const CiRect& wanted) const = 0;
};
