// Positioners.
#include "platform/talmo/positioner.h"

#include <cmath>

CPositioner::CPositioner(const C2Vector& upperLeftOffset, const C2Vector& size,
                         const C2Vector& lowerRightOffset, const C2Vector& upperLeftRel,
                         const C2Vector& align, unsigned char snapOutward,
                         unsigned char clip, unsigned char keepWidth,
                         unsigned char keepHeight, const C2Vector& lowerRightRel)
    : upperLeftOffset_(upperLeftOffset),
      size_(size),
      lowerRightOffset_(lowerRightOffset),
      upperLeftRel_(upperLeftRel),
      align_(align),
      lowerRightRel_(lowerRightRel),
      snapOutward_(snapOutward),
      clip_(clip),
      keepWidth_(keepWidth),
      keepHeight_(keepHeight) {}

namespace {

// One axis: the span [lo, hi) of the corners, then the kept size aligned.
void PlaceAxis(double lo, double hi, bool keep, double own, double align, bool outward,
               long& outLo, long& outHi) {
    if (keep) {
        lo += (hi - lo - own) * align;
        hi = lo + own;
    }
    if (outward) {
        outLo = long(std::floor(lo));
        outHi = long(std::ceil(hi));
    } else {
        outLo = std::lround(lo);
        outHi = keep ? outLo + std::lround(own) : std::lround(hi);
    }
}

}  // namespace

CiRect CPositioner::Place(const CiRect& parent, const CiRect& current) const {
    const double pw = double(parent.Width());
    const double ph = double(parent.Height());
    const double ulx = parent.left + upperLeftRel_.x * pw + upperLeftOffset_.x;
    const double uly = parent.top + upperLeftRel_.y * ph + upperLeftOffset_.y;
    const double lrx = parent.left + lowerRightRel_.x * pw + lowerRightOffset_.x;
    const double lry = parent.top + lowerRightRel_.y * ph + lowerRightOffset_.y;
    const double ownW = current.NotEmpty() ? double(current.Width()) : size_.x;
    const double ownH = current.NotEmpty() ? double(current.Height()) : size_.y;
    CiRect r;
    PlaceAxis(ulx, lrx, keepWidth_ != 0, ownW, align_.x, snapOutward_ != 0, r.left,
              r.right);
    PlaceAxis(uly, lry, keepHeight_ != 0, ownH, align_.y, snapOutward_ != 0, r.top,
              r.bottom);
    return clip_ != 0 ? r.Intersect(parent) : r;
}
