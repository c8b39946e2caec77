/*
 * Ties a frame to an element by installing a render procedure and storing the frame's address in
 * the element's user value 2. When the element renders, BevelFrameRenderProc casts that value back
 * to the frame, shifts the element's rectangle into pixel coordinates and draws eight lines, outer
 * ring before inner. The two line functions cut each line to the pixels at hand and blend it
 * channel by channel. Colours are read at each drawing, so a change to them shows only when the
 * element next renders.
 */
#include "app/panels/bevelframe.h"

#include <algorithm>

#include "platform/talmo/ixcolor.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/element.h"

namespace {

constexpr long kFrameNullList = 16;
constexpr long kFrameShortList = 2;
constexpr long kFrameNoPixels = 1;
constexpr unsigned long kFrameColours = 8;

// One pixel of a line: the colour over |d| by the colour's alpha.
std::uint32_t BlendPixel(std::uint32_t d, std::uint32_t s, std::int32_t a) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const auto dc = std::int32_t(d >> shift & 0xFF);
        // Signed, because a source darker than the pixel makes the difference below negative.
        const auto sc = std::int32_t(s >> shift & 0xFF);
        // The arithmetic shift floors the negative products too.
        const std::int32_t c = dc + ((sc - dc) * a >> 8);
        // The sum lies between the two channels, so the mask loses nothing: 0xFF over 0 at alpha
        // 100 adds 25500 >> 8, which is 99.
        out |= (std::uint32_t(c) & 0xFF) << shift;
    }
    return out;
}

// |from|..|to| cut to 0..|size| - 1; false when nothing of it is left.
bool ClipSpan(long& from, long& to, long size) {
    if (to < from || to < 0 || from >= size) {
        return false;
    }
    // A span of -1 to 8 over a size of 8 becomes 0 to 7.
    from = std::max(from, 0L);
    to = std::min(to, size - 1);
    return true;
}

}  // namespace

CBevelFrame::CBevelFrame(CElement* element) {
    Attach(element);
    SetOuterColors(0x64404040u, 0x64404040u, 0x64FFFFFFu, 0x64FFFFFFu);
    SetInnerColors(0x64000000u, 0x64000000u, 0x64999999u, 0x64999999u);
}

// A later frame on the same element overwrites user value 2, and clearing it then would leave that
// frame undrawn. The element is read here, so one still attached must not have been destroyed.
CBevelFrame::~CBevelFrame() {
    // The element may stay (the floating window ends its frame before its
    // back panel): while it still points here, it must not call into a
    // frame that is gone.
    if (Element != nullptr && Element->UserData(CExObject::kUserData2) ==
                                  reinterpret_cast<std::intptr_t>(this)) {
        Element->SetRender(nullptr);
        Element->SetUserData(CExObject::kUserData2, 0);
    }
}

void CBevelFrame::Attach(CElement* element) {
    // Attaching the same element again skips the clearing; null only lets go of the old one.
    if (Element != nullptr && Element != element) {
        Element->SetRender(nullptr);
        Element->SetUserData(CExObject::kUserData2, 0);
    }
    Element = element;
    if (element != nullptr) {
        element->SetRender(BevelFrameRenderProc);
        element->SetUserData(CExObject::kUserData2,
                             reinterpret_cast<std::intptr_t>(this));
    }
}

void CBevelFrame::SetInnerColors(const CImVector& top, const CImVector& left,
                                 const CImVector& bottom, const CImVector& right) {
    InnerTop = top;
    InnerLeft = left;
    InnerBottom = bottom;
    InnerRight = right;
}

void CBevelFrame::SetOuterColors(const CImVector& top, const CImVector& left,
                                 const CImVector& bottom, const CImVector& right) {
    OuterTop = top;
    OuterLeft = left;
    OuterBottom = bottom;
    OuterRight = right;
}

long CBevelFrame::SetColors(const CIxColor* colors) {
    if (colors == nullptr) {
        return SetErr_(kFrameNullList);
    }
    // Entries past the eighth are ignored.
    if (colors->entries_ < kFrameColours) {
        return SetErr_(kFrameShortList);
    }
    SetOuterColors(colors->Color(0), colors->Color(1), colors->Color(2),
                   colors->Color(3));
    SetInnerColors(colors->Color(4), colors->Color(5), colors->Color(6),
                   colors->Color(7));
    return SetErr_(kTalmoNoErr);
}

void BlendHorizontalLine(CImNavigator& pixels, long x1, long x2, long y,
                         const CImVector& colour) {
    const std::int32_t a = std::int32_t(colour.Alpha());
    if (a == 0 || y < 0 || y >= pixels.Height() || !ClipSpan(x1, x2, pixels.Width())) {
        return;
    }
    std::uint32_t* row = pixels.Row(y);
    for (long x = x1; x <= x2; ++x) {
        // Full alpha needs its own case: blending 0xFF over 0 at 255 gives 65025 >> 8, which is
        // 254, and would zero the top byte.
        row[x] = a == 255 ? colour.value : BlendPixel(row[x], colour.value, a);
    }
}

void BlendVerticalLine(CImNavigator& pixels, long x, long y1, long y2,
                       const CImVector& colour) {
    const std::int32_t a = std::int32_t(colour.Alpha());
    if (a == 0 || x < 0 || x >= pixels.Width() || !ClipSpan(y1, y2, pixels.Height())) {
        return;
    }
    for (long y = y1; y <= y2; ++y) {
        std::uint32_t& p = pixels.Row(y)[x];
        p = a == 255 ? colour.value : BlendPixel(p, colour.value, a);
    }
}

long BevelFrameRenderProc(CElement* element, unsigned long flags, CImage* target) {
    if (flags == 0 || element == nullptr) {
        return 0;
    }
    const auto* frame =
        reinterpret_cast<const CBevelFrame*>(element->UserData(CExObject::kUserData2));
    if (target == nullptr) {
        return SetErr_(kFrameNoPixels);
    }
    CImNavigator pixels(*target, 1);
    // An element without a frame is no error, even when the pixels are not held.
    if (frame == nullptr || !pixels.IsHeld()) {
        return frame == nullptr ? 0 : SetErr_(kFrameNoPixels);
    }
    // The element's coordinates are the target's logical ones: the pixel
    // navigator starts at the active area's top-left corner.
    const CiRect area = target->LogicalActiveArea();
    // Right and bottom are exclusive, so the last column is rr - 1 and the last row b - 1.
    const CiRect r = element->LocalLocation();
    const long l = r.left - area.left;
    const long t = r.top - area.top;
    const long rr = r.right - area.left;
    const long b = r.bottom - area.top;
    // The ends are staggered so that, from four pixels each way up, no pixel lies on two lines and
    // is blended twice. At 10 by 6 the outer top takes x 0 to 9, the left y 1 to 5, the bottom x 1
    // to 9 and the right y 1 to 4.
    BlendHorizontalLine(pixels, l, rr - 1, t, frame->OuterTop);
    BlendVerticalLine(pixels, l, t + 1, b - 1, frame->OuterLeft);
    BlendHorizontalLine(pixels, l + 1, rr - 1, b - 1, frame->OuterBottom);
    BlendVerticalLine(pixels, rr - 1, t + 1, b - 2, frame->OuterRight);
    // At 2 by 2 this runs from x 1 to 0 and draws nothing, as do the other inner lines.
    BlendHorizontalLine(pixels, l + 1, rr - 2, t + 1, frame->InnerTop);
    BlendVerticalLine(pixels, l + 1, t + 2, b - 2, frame->InnerLeft);
    BlendHorizontalLine(pixels, l + 2, rr - 2, b - 2, frame->InnerBottom);
    BlendVerticalLine(pixels, rr - 2, t + 2, b - 3, frame->InnerRight);
    return 0;
}
