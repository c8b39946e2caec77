// Positioners.
#include "platform/talmo/positioner.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/talmo/talmoerror.h"

// Turns a parent rectangle and a wanted size into a placed rectangle, and carries the settings
// that decide it to and from 52-byte record data. Both Position forms go through Unclipped, which
// gives each axis to SpanOf on its own; the float form then only clips, while the pixel form
// rounds with RoundSpan and clips last. Both CreateFromRes forms look up a record and hand it to
// MakeFrom, whose byte offsets must stay in step with the order in which Write puts the fields.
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

// One axis of the placed rectangle before rounding: the corners' span
// [lo, hi), then a kept size |own| aligned in it.
struct sSpan {
    double lo;
    double hi;
};

// Moves lo by the free space times align, then measures hi from the new lo, so the two steps
// cannot be swapped. The span 200 to 227 with own 15 and align 0.5 has 12 free and becomes 206 to
// 221. An own size larger than the span makes the free space negative, so the element sticks out:
// 0 to 10 with own 14 at 0.5 gives -2 to 12.
sSpan SpanOf(double lo, double hi, bool keep, double own, double align) {
    if (keep) {
        lo += (hi - lo - own) * align;
        hi = lo + own;
    }
    return {lo, hi};
}

void RoundSpan(const sSpan& s, bool keep, double own, bool outward, long& outLo,
               long& outHi) {
    // Outward rounding takes precedence over a kept size: 2.5 to 17.5 becomes 2 to 18, one pixel
    // more than the 15 kept.
    if (outward) {
        outLo = long(std::floor(s.lo));
        outHi = long(std::ceil(s.hi));
    } else {
        outLo = std::lround(s.lo);
        // A kept size is added to the rounded start, since rounding both ends could change it:
        // -2.5 to 2.5 would become -3 to 3, six pixels for a size of 5, where this gives -3 to 2.
        outHi = keep ? outLo + std::lround(own) : std::lround(s.hi);
    }
}

constexpr std::size_t kPositionerBytes = 6 * 8 + 4;

// Reads four bytes, highest first, whatever the machine's byte order. The caller must make sure
// that at + 3 lies inside the data. The cast to unsigned char keeps a byte of 0x80 or more from
// being sign-extended over the higher bytes.
std::uint32_t Word(const std::string& d, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(d[at])) << 24 |
           std::uint32_t(static_cast<unsigned char>(d[at + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(d[at + 2])) << 8 |
           std::uint32_t(static_cast<unsigned char>(d[at + 3]));
}

C2Vector VectorAt(const std::string& d, std::size_t at) {
    return C2Vector(std::bit_cast<float>(Word(d, at)),
                    std::bit_cast<float>(Word(d, at + 4)));
}

long MakeFrom(CPositioner*& out, const sResRecord* record) {
    out = nullptr;
    if (record == nullptr) {
        return SetErr_(kTalmoNoResource);
    }
    const std::string& d = record->data;
    // The exact length is checked before any read, because VectorAt and flag index the string
    // without checks of their own.
    if (d.size() != kPositionerBytes) {
        return SetErr_(kTalmoBadContainer);
    }
    const auto flag = [&](std::size_t i) {
        return static_cast<unsigned char>(d[6 * 8 + i]);
    };
    // The vector at 40 comes before the flags in the data but is the constructor's last argument,
    // so the offsets do not simply rise here.
    out = new CPositioner(VectorAt(d, 0), VectorAt(d, 8), VectorAt(d, 16),
                          VectorAt(d, 24), VectorAt(d, 32), flag(0), flag(1), flag(2),
                          flag(3), VectorAt(d, 40));
    return out != nullptr ? kTalmoNoErr : SetErr_(kTalmoMemory);
}

}  // namespace

long CPositioner::CreateFromRes(CPositioner*& out, const CResourceEnv& env, long id) {
    return MakeFrom(out, env.Find(kPositionerResType, id));
}

long CPositioner::CreateFromRes(CPositioner*& out, const CResourceEnv& env,
                                const char* name) {
    // A null name takes the same path as an absent record and is answered with kTalmoNoResource.
    return MakeFrom(out, name != nullptr ? env.Find(kPositionerResType, name) : nullptr);
}

std::string CPositioner::Write(const CPositioner& p) {
    std::string out;
    const auto put = [&](float f) {
        const std::uint32_t v = std::bit_cast<std::uint32_t>(f);
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(char((v >> shift) & 0xFF));
        }
    };
    // This order is the record's layout, not the constructor's argument order; changing it here
    // alone would make MakeFrom read the wrong vectors.
    for (const C2Vector* v : {&p.upperLeftOffset_, &p.size_, &p.lowerRightOffset_,
                              &p.upperLeftRel_, &p.align_, &p.lowerRightRel_}) {
        put(v->x);
        put(v->y);
    }
    for (unsigned char f : {p.snapOutward_, p.clip_, p.keepWidth_, p.keepHeight_}) {
        out.push_back(char(f));
    }
    return out;
}

CRect CPositioner::Unclipped(const CRect& parent, const CRect& wanted) const {
    const double pw = double(parent.right) - parent.left;
    const double ph = double(parent.bottom) - parent.top;
    // Only the extent of wanted counts, its position is ignored. An empty wanted falls back to
    // size_ on both axes; the result matters only on an axis whose keep flag is set.
    const double ownW = wanted.NotEmpty() ? double(wanted.right) - wanted.left : size_.x;
    const double ownH = wanted.NotEmpty() ? double(wanted.bottom) - wanted.top : size_.y;
    const sSpan h = SpanOf(parent.left + upperLeftRel_.x * pw + upperLeftOffset_.x,
                           parent.left + lowerRightRel_.x * pw + lowerRightOffset_.x,
                           keepWidth_ != 0, ownW, align_.x);
    const sSpan v = SpanOf(parent.top + upperLeftRel_.y * ph + upperLeftOffset_.y,
                           parent.top + lowerRightRel_.y * ph + lowerRightOffset_.y,
                           keepHeight_ != 0, ownH, align_.y);
    return CRect(float(v.lo), float(h.lo), float(v.hi), float(h.hi));
}

// Nothing is rounded in this form, so snapOutward_ has no effect on it.
CRect CPositioner::Position(const CRect& parent, const CRect& wanted) const {
    const CRect r = Unclipped(parent, wanted);
    if (clip_ == 0) {
        return r;
    }
    return CRect(std::max(r.top, parent.top), std::max(r.left, parent.left),
                 std::min(r.bottom, parent.bottom), std::min(r.right, parent.right));
}

CiRect CPositioner::Position(const CiRect& parent, const CiRect& wanted) const {
    const auto toFloat = [](const CiRect& r) {
        return CRect(float(r.top), float(r.left), float(r.bottom), float(r.right));
    };
    const CRect f = Unclipped(toFloat(parent), toFloat(wanted));
    // The own size is worked out again because Unclipped returns only the corners, and RoundSpan
    // needs the size itself to keep it through rounding.
    const double ownW = wanted.NotEmpty() ? double(wanted.Width()) : size_.x;
    const double ownH = wanted.NotEmpty() ? double(wanted.Height()) : size_.y;
    CiRect r;
    RoundSpan({f.left, f.right}, keepWidth_ != 0, ownW, snapOutward_ != 0, r.left,
              r.right);
    RoundSpan({f.top, f.bottom}, keepHeight_ != 0, ownH, snapOutward_ != 0, r.top,
              r.bottom);
    // Clipping follows rounding, so an edge pushed outward past the parent is still cut back to
    // it.
    return clip_ != 0 ? r.Intersect(parent) : r;
}
