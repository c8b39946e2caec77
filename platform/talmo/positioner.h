// Positioners: how an element's rectangle follows its parent's.
//
// Each corner of the placed rectangle is a point of the parent rectangle P
// given relatively (a fraction of P's size from P's top-left) plus an
// offset in pixels:
//
//   upper-left  = P.TopLeft + upperLeftRel * P.size + upperLeftOffset
//   lower-right = P.TopLeft + lowerRightRel * P.size + lowerRightOffset
//
//   P +-------------------------------+
//     |  ul +---------------------+   |
//     |     |                     |   |
//     |     +---------------------+ lr|
//     +-------------------------------+
//
// On an axis whose keep-size flag is set the element keeps its own size
// on that axis and sits between the two corners at the fraction |align|
// (0 at the upper-left corner, 0.5 centred, 1 at the lower-right). Corners
// are rounded to the nearest pixel, or outward with the snap-outward flag;
// with the clip flag the result is cut to the parent.
//
// Positioner records of resource environments:
//
//   'posi' data  six vectors  2 x f32 each, IEEE big-endian: upper-left
//                             offset, size, lower-right offset, upper-left
//                             relative position, alignment, lower-right
//                             relative position
//                four flags   u8 each: snap outward, clip, keep width,
//                             keep height
//
// 52 bytes exactly.
#pragma once

#include <string>

#include "platform/talmo/mempool.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmovalues.h"

// The record type of positioners.
inline constexpr std::uint32_t kPositionerResType = FourCC_("posi");

class CPositioner : public CBaseRecord {
  public:
    // A positioner that spans the parent.
    CPositioner() = default;
    // The five vectors and four flags in order: upper-left offset, own
    // size (used where no rectangle is given and a size is kept),
    // lower-right offset, upper-left relative position, alignment; then
    // snap outward, clip to the parent, keep the width, keep the height.
    // The lower-right relative position is (1, 1) unless |lowerRightRel|.
    CPositioner(const C2Vector& upperLeftOffset, const C2Vector& size,
                const C2Vector& lowerRightOffset, const C2Vector& upperLeftRel,
                const C2Vector& align, unsigned char snapOutward, unsigned char clip,
                unsigned char keepWidth, unsigned char keepHeight,
                const C2Vector& lowerRightRel = C2Vector(1.0f, 1.0f));

    // A new positioner from the record with |id| or |name| of |env|:
    // kTalmoNoResource when there is none, kTalmoBadContainer when it is
    // malformed, kTalmoMemory; |out| is null unless 0.
    static long CreateFromRes(CPositioner*& out, const CResourceEnv& env, long id);
    static long CreateFromRes(CPositioner*& out, const CResourceEnv& env,
                              const char* name);
    // The data of a 'posi' record holding |p|.
    static std::string Write(const CPositioner& p);

    // The rectangle for an element asking for |wanted| inside |parent| (both
    // in the parent's coordinate space; an empty |wanted| takes the own
    // size).
    CRect Position(const CRect& parent, const CRect& wanted) const;
    // The same on whole pixels.
    CiRect Position(const CiRect& parent, const CiRect& wanted) const;

    // The vectors, changeable in place.
    C2Vector& UpperLeftOffset() { return upperLeftOffset_; }
    C2Vector& LowerRightOffset() { return lowerRightOffset_; }
    C2Vector& UpperLeftRel() { return upperLeftRel_; }
    C2Vector& LowerRightRel() { return lowerRightRel_; }
    C2Vector& Align() { return align_; }
    C2Vector& Size() { return size_; }
    unsigned char SnapOutward() const { return snapOutward_; }
    unsigned char Clip() const { return clip_; }
    unsigned char KeepWidth() const { return keepWidth_; }
    unsigned char KeepHeight() const { return keepHeight_; }

  private:
    // The placed rectangle before clipping and rounding.
    CRect Unclipped(const CRect& parent, const CRect& wanted) const;

    C2Vector upperLeftOffset_;
    C2Vector size_;
    C2Vector lowerRightOffset_;
    C2Vector upperLeftRel_;
    C2Vector align_;
    C2Vector lowerRightRel_{1.0f, 1.0f};
    unsigned char snapOutward_ = 0;
    unsigned char clip_ = 0;
    unsigned char keepWidth_ = 0;
    unsigned char keepHeight_ = 0;
};
