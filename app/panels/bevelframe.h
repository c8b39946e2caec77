// The bevel frame: a two-pixel, semi-transparent bevel drawn around one
// element, an outer one-pixel ring and an inner one, each side of each ring
// in a colour of its own whose top byte is its opacity.
//
//      outer top ------------------+
//   o  | inner top --------------+ |  o
//   u  | i                     i | |  u
//   t  | n                     n | |  t
//   e  | . left   . . .  right . | |  e
//   r  | +-- inner bottom -------+ |  r
//      +------- outer bottom ------+
//
// The frame draws as the element's render procedure, blending straight
// into the image the element framework renders into. The element keeps a
// pointer back to its frame in its user value 2.
#pragma once

#include <cstdint>

#include "platform/talmo/image.h"
#include "platform/talmo/talmovalues.h"

class CElement;
class CIxColor;

class CBevelFrame {
  public:
    // Attaches to |element| (may be null) and takes the default colours.
    explicit CBevelFrame(CElement* element);
    // Detaches from the element, which may outlive the frame.
    ~CBevelFrame();
    CBevelFrame(const CBevelFrame&) = delete;
    CBevelFrame& operator=(const CBevelFrame&) = delete;

    // Draws around |element| (null: nothing). An element attached before
    // loses its render procedure and its user value 2.
    void Attach(CElement* element);

    void SetInnerColors(const CImVector& top, const CImVector& left,
                        const CImVector& bottom, const CImVector& right);
    void SetOuterColors(const CImVector& top, const CImVector& left,
                        const CImVector& bottom, const CImVector& right);
    // Entries 0 to 3 of |colors| for the outer ring, 4 to 7 for the inner,
    // each top, left, bottom, right: 16 for no list and 2 for one of fewer
    // than 8 entries, the colours then unchanged.
    long SetColors(const CIxColor* colors);

    CElement* Element = nullptr;
    CImVector InnerTop;
    CImVector InnerLeft;
    CImVector InnerBottom;
    CImVector InnerRight;
    CImVector OuterTop;
    CImVector OuterLeft;
    CImVector OuterBottom;
    CImVector OuterRight;
};

// The render procedure of a framed element: nothing for |flags| 0; 1 when
// the pixels of |target| cannot be had; else the frame's lines, limited to
// the target's active area, and 0.
long BevelFrameRenderProc(CElement* element, unsigned long flags, CImage* target);

// Blends |colour| over the pixels x1..x2 of row y (both ends included) of
// |pixels| by the colour's alpha a: 0 leaves them, 255 writes the colour as
// it is, else each channel d becomes d + floor((s - d) * a / 256) and the
// top byte 0. The part outside the pixels is left out; a line whose end
// lies before its start draws nothing.
void BlendHorizontalLine(CImNavigator& pixels, long x1, long x2, long y,
                         const CImVector& colour);
// The same for the pixels y1..y2 of column x.
void BlendVerticalLine(CImNavigator& pixels, long x, long y1, long y2,
                       const CImVector& colour);
