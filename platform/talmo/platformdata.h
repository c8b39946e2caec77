// The record of a platform event as the framework passes it to the
// canvases and element trees.
#pragma once

#include <cstdint>

#include "platform/talmo/talmogeom.h"

// The element library's host canvas; the core only carries the pointer.
class CHoCanvas;

// A platform event as the event code passes it on: the message, its two
// words, where it happened in framework desktop coordinates, the canvas it
// was given to and whether the framework pointer was already drawn for it.
struct CPlatformData {
    long message = 0;
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
    C2iVector eventLoc;
    CHoCanvas* canvas = nullptr;
    unsigned char pointerHandled = 0;
    std::uint32_t modifiers = 0;  // kModShift and the others of a key event

    const C2iVector& EventLoc() const { return eventLoc; }
    void AttachCanvas(CHoCanvas* c) { canvas = c; }
    CHoCanvas* Canvas() const { return canvas; }
};
