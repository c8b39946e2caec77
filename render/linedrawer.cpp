// Points, lines and hairlines of TDraskLineDrawer: segment clipping, the
// per-line set-up and the line loops (y- and x-major, 16 and 32 bits,
// anti-aliased and aliased) of the three line kinds.
#include "render/linedrawer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/fixedpoint.h"
#include "render/spanfills.h"
#include "render/spanfills_internal.h"

using drask::RowOf;
using drask::To11_21;
using drask::To16_16;
using drask::To5_27;

// Cohen-Sutherland clipping on four-bit outcodes. The bounds are inclusive, so an end exactly on
// |right| or |bottom| counts as inside. The moved ends are written back into |p| and |q| together
// with interpolated depth and attributes, so callers must read their values after the call.
bool DraskClipSegment(float left, float top, float right, float bottom, TDraskLineEnd& p,
                      TDraskLineEnd& q) {
    auto code = [&](const TDraskLineEnd& e) {
        std::uint32_t c = 0;
        // One bit for each side: 1 right, 2 left, 4 top, 8 bottom. A corner region sets two of
        // them, and 0 means inside.
        if (e.x > right) {
            c |= 1;
        } else if (e.x < left) {
            c |= 2;
        }
        if (e.y > bottom) {
            c |= 8;
        } else if (e.y < top) {
            c |= 4;
        }
        return c;
    };
    // Moves |e| along the segment to where coordinate |axis| equals |bound|.
    auto move = [](TDraskLineEnd& e, const TDraskLineEnd& other, bool xAxis,
                   float bound) {
        const float c0 = xAxis ? e.x : e.y, c1 = xAxis ? other.x : other.y;
        // With both ends at the same coordinate the division below would be by zero, so the end
        // stays where it is.
        if (c0 == c1) return;
        // Fraction of the way to |other|: with a left bound of 0, an end at x = -50 and the other
        // at 50, t = 50 / 100 = 0.5, and y, depth and attributes all go halfway.
        const float t = (bound - c0) / (c1 - c0);
        if (xAxis) {
            e.y += t * (other.y - e.y);
            // Assigned rather than interpolated, so that rounding cannot leave the end just
            // outside and set the same bit again.
            e.x = bound;
        } else {
            e.x += t * (other.x - e.x);
            e.y = bound;
        }
        e.w += t * (other.w - e.w);
        for (int k = 0; k < 3; ++k) e.a[k] += t * (other.a[k] - e.a[k]);
    };
    std::uint32_t c0 = code(p), c1 = code(q);
    if ((c0 | c1) == 0) return true;
    // Each pass moves one end to one side. The limit ends the loop even if rounding keeps an end
    // outside, and such a segment is then reported as not visible.
    for (int pass = 0; pass < 8; ++pass) {
        // A shared bit means both ends lie beyond the same side, so nothing between them can be
        // inside.
        if (c0 & c1) return false;
        // The moves below work on |p| alone, so an inside |p| changes places with |q|. At least
        // one code is nonzero here, which leaves |c0| nonzero after the swap and lets the last
        // branch below stand for the top side without a test.
        if (c0 == 0) {
            std::swap(p, q);
            std::swap(c0, c1);
        }
        if (c0 & 2) {
            move(p, q, true, left);
        } else if (c0 & 1) {
            move(p, q, true, right);
        } else if (c0 & 8) {
            move(p, q, false, bottom);
        } else {
            move(p, q, false, top);
        }
        c0 = code(p);
        if ((c0 | c1) == 0) return true;
    }
    return false;
}

// Shifts the value down to zero and counts the shifts: 5 (binary 101) gives 3, and 0 skips the
// loop.
std::uint32_t BitLength(std::uint32_t value) {
    std::uint32_t n = 0;
    for (; value; value >>= 1) ++n;
    return n;
}

namespace {

// The rectangle a line may write: the given bounds within the output.
struct Bounds {
    // Half-open: |right| and |bottom| are the first column and row outside.
    std::int32_t left, top, right, bottom;
};

// A rectangle wholly beside the output comes back with its right at or below its left (or bottom
// against top), which the loops treat as empty, as they run while below the upper bound.
Bounds WithinOutput(const TPixelBufferInfo& out, std::int32_t l, std::int32_t t,
                    std::int32_t r, std::int32_t b) {
    const std::int32_t w = static_cast<std::int32_t>(out.width);
    const std::int32_t h = static_cast<std::int32_t>(out.height);
    return {std::max(l, 0), std::max(t, 0), std::min(r, w), std::min(b, h)};
}

// One line after set-up: major coordinates in 16.16, the minor coordinate
// (anti-aliased: at the far boundary of the first step; aliased: at the
// start), its slope, depth and attributes with their steps.
struct LineSetup {
    bool xMajor;
    // Unclipped ends of the line along the major axis; start is not above end once the set-up has
    // ordered the ends.
    std::int32_t start, end;
    std::int32_t minor, slope;
    // Unsigned so that biasing and stepping wrap with defined results; the loops cast depth back
    // to signed before comparing it.
    std::uint32_t depth, depthStep;
    std::uint32_t attr[3], attrStep[3];
};

// Limits a 21-bit attribute to 0..0x1FFFFF, reading the top bit as a sign. A colour of 1.0 is
// 0x200000, one too many, and becomes 0x1FFFFF, whose top eight bits are 255; a step that ran
// below zero becomes 0 instead of a huge value.
inline std::uint32_t Clamp21(std::uint32_t v) {
    const std::int32_t s = static_cast<std::int32_t>(v);
    return s < 0 ? 0u : s > 0x1FFFFF ? 0x1FFFFFu : v;
}

// Pulls an inverse depth slightly towards the viewer so that edges win
// against the faces they border.
inline float Pull(float w) {
    // Works on the depth itself: an inverse depth of 0.5 is depth 2, which becomes 1.992 and so
    // about 0.50201, slightly larger and therefore nearer. Zero is passed through to avoid the
    // division.
    return w != 0.0f ? 1.0f / (1.0f / w - 0.008f) : 0.0f;
}

// Orders |p|, |q| along the major axis and fills the geometric part of the
// set-up; false for a segment whose major delta is 0.
bool SetUpGeometry(TDraskLineEnd& p, TDraskLineEnd& q, bool antialias, LineSetup& s,
                   std::int32_t& halfWidth, std::int32_t& minorStart, float& majorDelta) {
    float dx = q.x - p.x, dy = q.y - p.y;
    // An exact diagonal counts as y-major. Taking the larger delta as major keeps the slope within
    // -1..1, so the minor coordinate moves by at most one pixel per step.
    s.xMajor = std::abs(dx) > std::abs(dy);
    majorDelta = s.xMajor ? dx : dy;
    // The major delta is the larger one, so 0 means that both ends coincide; leaving here keeps
    // the divisions below, and those in the callers, off zero.
    if (majorDelta == 0.0f) return false;
    // The loops count upwards, so the ends are swapped when the major coordinate falls. The swap
    // reaches the caller's |p| and |q|, which is why depth and attributes have to be set up after
    // this call.
    if (majorDelta < 0) {
        std::swap(p, q);
        dx = -dx;
        dy = -dy;
        majorDelta = -majorDelta;
    }
    const float majorStart = s.xMajor ? p.x : p.y, minorAtStart = s.xMajor ? p.y : p.x;
    const float majorEnd = s.xMajor ? q.x : q.y;
    const double slope = static_cast<double>(s.xMajor ? dy : dx) / majorDelta;
    s.start = To16_16(majorStart);
    s.end = To16_16(majorEnd);
    s.slope = To16_16(slope);
    if (antialias) {
        const double length =
            std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
        // Half the line's extent along the minor axis for a width of one pixel across it. A level
        // line gives 0.5, or 32768; a diagonal has length / majorDelta = 1.414 and gives about
        // 0.707. The lower limit keeps the two edges at least one whole pixel apart, which
        // CoverStep relies on.
        halfWidth = std::max(32768, To16_16(std::abs(0.5 * length / majorDelta)));
        // First whole major coordinate after the start. For large coordinates it is taken from the
        // float, since 16.16 in 32 bits ends at 32768.
        const double k = std::abs(majorStart) < 24000.0f
                             ? static_cast<double>((s.start >> 16) + 1)
                             : std::trunc(static_cast<double>(majorStart)) + 1;
        // Minor coordinate carried on to that boundary: a start at major 10.25, minor 20 with
        // slope 0.5 has k = 11 and gives 20 + 0.75 * 0.5 = 20.375.
        minorStart = To16_16((k - majorStart) * slope + minorAtStart);
        s.minor = minorStart;
    } else {
        s.minor = To16_16(minorAtStart);
    }
    return true;
}

// Needs |p| and |q| in the order SetUpGeometry left them and its nonzero |majorDelta|. The bias
// shifts the start value alone, so the whole line moves by the same depth. The step is per major
// pixel: 0.25 to 0.75 over 100 pixels is 0.005.
void SetUpDepth(const TDraskLineEnd& p, const TDraskLineEnd& q, float majorDelta,
                std::int32_t bias, LineSetup& s) {
    s.depth = static_cast<std::uint32_t>(To5_27(p.w)) + static_cast<std::uint32_t>(bias);
    s.depthStep = static_cast<std::uint32_t>(To5_27((q.w - p.w) / majorDelta));
}

// Coverage of the left, middle and right pixel of one anti-aliased step.
struct StepCoverage {
    std::int32_t left, middle, right;
    // Weights on a scale where 256 is a fully covered pixel; each of the two samples adds at most
    // 128 to an outer pixel.
    std::uint32_t leftCov, middleCov, rightCov;
};

// Samples the line's two edges at two places within a step and turns them into pixel weights. |c|
// is the minor coordinate at the step's far boundary, so the samples are reached by going back
// along the slope. The sums are in 64 bits, as |c| less the half width could leave the 32-bit
// range.
StepCoverage CoverStep(std::int32_t c, std::int32_t halfWidth, std::int32_t slope) {
    // The line's edges at the step's three-quarter point and quarter point.
    const std::int64_t a = std::int64_t{c} - halfWidth - (slope >> 2);
    const std::int64_t b = std::int64_t{c} + halfWidth - (slope >> 2);
    const std::int64_t a2 = a - (slope >> 1), b2 = b - (slope >> 1);
    // |lo| and |hi| are the outermost edge positions and choose the pixels; |lo2| and |hi2| are
    // the inner ones of the other sample.
    const std::int64_t lo = std::min(a, a2), lo2 = std::max(a, a2);
    const std::int64_t hi = std::max(b, b2), hi2 = std::min(b, b2);
    StepCoverage sc{};
    sc.left = static_cast<std::int32_t>(lo >> 16);
    sc.right = static_cast<std::int32_t>(hi >> 16);
    sc.leftCov = static_cast<std::uint32_t>((65536 - (lo & 0xFFFF)) >> 9);
    sc.rightCov = static_cast<std::uint32_t>((hi & 0xFFFF) >> 9);
    // Two pixels: both samples count for each. A level line centred at 10.75 has edges at 10.25
    // and 11.25, so pixel 10 gets 96 + 96 = 192 and pixel 11 gets 32 + 32 = 64, together 256.
    if (sc.right == sc.left + 1) {
        sc.leftCov += static_cast<std::uint32_t>((65536 - (lo2 & 0xFFFF)) >> 9);
        sc.rightCov += static_cast<std::uint32_t>((hi2 & 0xFFFF) >> 9);
        sc.middle = sc.left;
        sc.middleCov = 0;
    } else {
        // Three pixels: the outer two keep their one sample and the middle takes the inner width.
        // With |c| 655360, half width 46340 and slope 65536, the edges fall in pixels 8 and 10
        // with weight 58 each, and pixel 9 gets 59912 >> 8 = 234.
        sc.middle = (sc.left + sc.right) / 2;
        sc.middleCov = static_cast<std::uint32_t>(
            std::clamp<std::int64_t>((hi2 - lo2) >> 8, 0, 256));
    }
    return sc;
}

// Selects at compile time between the line with attributes and optional depth test and the flat
// one that ignores depth.
enum class Kind { kLine, kLine2D };

// The major steps of a line: from the step of its start to the step that
// holds its end (exclusive), and the part of them within |lo|..|hi|. When
// steps are skipped at the start, |s| is advanced over them.
struct StepRange {
    std::int32_t first, last, from, to;
};

// Changes |s| as well as returning the range, so it must run once per line, before the loop reads
// |s|.
StepRange Steps(LineSetup& s, std::int32_t lo, std::int32_t hi) {
    StepRange r;
    r.first = s.start >> 16;
    // The step holding the end is included: from 10.25 to 20.5 the steps are 10 to 20, so |first|
    // is 10 and |last| 21. The sum is in 64 bits because an end near the top of the range would
    // overflow.
    r.last = static_cast<std::int32_t>((std::int64_t{s.end} + 65536) >> 16);
    r.from = std::max(r.first, lo);
    r.to = std::min(r.last, hi);
    // The unsigned product wraps just as repeated additions would, so a line entering at a bound
    // has the same values there as if it had been stepped from its start.
    if (r.from > r.first) {
        const std::uint32_t skipped = static_cast<std::uint32_t>(r.from - r.first);
        s.minor =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(s.minor) +
                                      skipped * static_cast<std::uint32_t>(s.slope));
        s.depth += skipped * s.depthStep;
        for (int k = 0; k < 3; ++k) s.attr[k] += skipped * s.attrStep[k];
    }
    return r;
}

}  // namespace

// The line loops; a friend of the drawer for its tables and samplers.
struct TDraskLineLoops {
    template <class Pixel>
    static void Blend(const TDraskLineDrawer& d, std::int32_t x, std::int32_t y,
                      std::uint32_t src, std::uint32_t cov) {
        // |cov| must be 0..256, the indices of the 8-bit table; shifted down by 3 it becomes
        // 0..32, those of the 5-bit table.
        Pixel& px = RowOf<Pixel>(*d.output, y)[x];
        if constexpr (sizeof(Pixel) == 4) {
            px = DraskBlend32(px, src, d.coverageAlpha[cov]);
        } else {
            px = DraskBlend16(px, src, d.coverageAlpha5[cov >> 3],
                              d.output->channelLayout.redBlueMask);
        }
    }

    // The source pixel of a DrawLine step from its attributes.
    template <class Pixel>
    static std::uint32_t AttributeColour(const TDraskLineDrawer& d,
                                         const std::uint32_t* attr, std::int32_t x,
                                         std::int32_t y) {
        const std::uint32_t r = Clamp21(attr[0]), g = Clamp21(attr[1]),
                            b = Clamp21(attr[2]);
        // The top eight of 21 bits become each channel, so 0x1FFFFF gives 255.
        if constexpr (sizeof(Pixel) == 4) {
            return ((r >> 13) << 16) | ((g >> 13) << 8) | (b >> 13);
        } else {
            const std::uint32_t dth =
                static_cast<std::uint32_t>(DraskDitherOffsets[y & 3][x & 3]);
            // Keeps the top five of 21 bits after adding the offset for the pixel's place in a 4 x
            // 4 pattern. The limit is needed because 0x1FFFFF plus an offset can carry to 32,
            // which would spill into the next channel.
            auto five = [dth](std::uint32_t v) { return std::min(31u, (v + dth) >> 16); };
            return (five(r) << d.output->channelLayout.redShift) |
                   (five(g) << d.output->channelLayout.greenShift) | five(b);
        }
    }

    // Walks the major axis one pixel at a time. |s| is taken by value, since both Steps and the
    // loop advance it. Pixel type and axis are template parameters, so those choices cost nothing
    // inside the loop.
    template <class Pixel, bool XMajor, Kind kKind>
    static void Run(const TDraskLineDrawer& d, LineSetup s, const Bounds& bounds,
                    bool textured) {
        const std::int32_t majorLo = XMajor ? bounds.left : bounds.top;
        const std::int32_t majorHi = XMajor ? bounds.right : bounds.bottom;
        const std::int32_t minorLo = XMajor ? bounds.top : bounds.left;
        const std::int32_t minorHi = XMajor ? bounds.bottom : bounds.right;
        const std::int32_t w = static_cast<std::int32_t>(d.output->width);
        const std::int32_t h = static_cast<std::int32_t>(d.output->height);
        // |first| and |last| belong to the whole line, |from| and |to| to the part within the
        // bounds; the partial-step weights below need the former.
        const auto [first, last, from, to] = Steps(s, majorLo, majorHi);
        const std::uint32_t flat = sizeof(Pixel) == 4
                                       ? d.colour
                                       : DraskPack16(d.colour, d.output->channelLayout);
        const bool tested = kKind == Kind::kLine && d.depthBuffer;
        for (std::int32_t r = from; r < to; ++r) {
            auto at = [r](std::int32_t m) {
                return XMajor ? std::pair{r, m} : std::pair{m, r};
            };
            const std::int32_t z = static_cast<std::int32_t>(s.depth);
            auto visible = [&](std::int32_t x, std::int32_t y) {
                // Larger is nearer, and an equal depth passes. Rows of the depth buffer are as
                // long as the output is wide. The pixel must have been checked against the bounds
                // first, as it indexes the buffer directly.
                return !tested || d.depthBuffer[static_cast<std::size_t>(y) * w + x] <= z;
            };
            if (!d.antialias) {
                // The arithmetic shift rounds down, so a minor of 10.75 selects pixel 10.
                const std::int32_t m = s.minor >> 16;
                if constexpr (kKind == Kind::kLine2D) {
                    const auto [x, y] = at(m);
                    const std::uint32_t weight = d.opacity >= 255
                                                     ? d.coverageAlpha[255]
                                                     : d.coverageAlpha[d.opacity];
                    if (d.pixelHook) {
                        // Every step goes to the hook, but never one outside the output.
                        if (x >= 0 && x < w && y >= 0 && y < h) {
                            d.pixelHook(x, y, weight, d.pixelHookContext);
                        }
                    } else if (m >= minorLo && m < minorHi) {
                        // Near full opacity the pixel is simply stored, without reading what is
                        // there.
                        if (d.opacity >= 255) {
                            RowOf<Pixel>(*d.output, y)[x] = static_cast<Pixel>(flat);
                        } else {
                            Blend<Pixel>(d, x, y, flat,
                                         std::min<std::uint32_t>(d.opacity, 256));
                        }
                    }
                } else if (m >= minorLo && m < minorHi) {
                    const auto [x, y] = at(m);
                    if (visible(x, y)) {
                        if (d.pixelHook) {
                            d.pixelHook(x, y, d.coverageAlpha[255], d.pixelHookContext);
                        } else {
                            RowOf<Pixel>(*d.output, y)[x] = static_cast<Pixel>(
                                AttributeColour<Pixel>(d, s.attr, x, y));
                        }
                        // Follows the depth test, so a hidden pixel leaves the buffer alone; it
                        // also happens when the hook took the pixel.
                        if (d.writeDepth && d.depthBuffer) {
                            d.depthBuffer[static_cast<std::size_t>(y) * w + x] = z;
                        }
                    }
                }
            } else {
                // The half width comes from the drawer's field, which SetUpGeometry must have
                // filled for this same line.
                StepCoverage sc = CoverStep(s.minor, d.halfWidth, s.slope);
                // Partial first and last steps.
                if (r == first) {
                    // Share of the first step that the line covers, out of 256: a start at 10.25
                    // leaves 0.75, or 192, and a start on the boundary the full 256.
                    const std::uint32_t part = static_cast<std::uint32_t>(
                        ((std::int64_t{first} + 1) * 65536 - s.start) >> 8);
                    sc.leftCov = sc.leftCov * part >> 8;
                    sc.middleCov = sc.middleCov * part >> 8;
                    sc.rightCov = sc.rightCov * part >> 8;
                }
                if (r == last - 1) {
                    // Share covered before the end: 20.5 gives 128, and an end exactly at 20.0
                    // gives 0, so step 20 adds nothing. A line within a single step is scaled by
                    // both shares.
                    const std::uint32_t part =
                        static_cast<std::uint32_t>(s.end & 0xFFFF) >> 8;
                    sc.leftCov = sc.leftCov * part >> 8;
                    sc.middleCov = sc.middleCov * part >> 8;
                    sc.rightCov = sc.rightCov * part >> 8;
                }
                std::uint32_t src = flat;
                if constexpr (kKind == Kind::kLine) {
                    if (textured) {
                        src = sizeof(Pixel) == 4 ? d.LineTexel32(s.attr[0], s.attr[1])
                                                 : d.LineTexel16(s.attr[0], s.attr[1]);
                    } else {
                        // One colour serves all pixels of the step, dithered for the left one.
                        // That pixel may lie outside the bounds, which does no harm as only the
                        // low two bits of its coordinates are used.
                        const auto [x, y] = at(sc.left);
                        src = AttributeColour<Pixel>(d, s.attr, x, y);
                    }
                }
                auto put = [&](std::int32_t m, std::uint32_t cov) {
                    // Each pixel is checked by itself, so a line along the clip's edge keeps those
                    // of its pixels that are inside.
                    if (m < minorLo || m >= minorHi) return;
                    cov = std::min<std::uint32_t>(cov, 256);
                    const auto [x, y] = at(m);
                    if (tested) {
                        if (visible(x, y)) Blend<Pixel>(d, x, y, src, cov);
                    } else if (d.pixelHook) {
                        d.pixelHook(x, y, d.coverageAlpha[cov], d.pixelHookContext);
                    } else {
                        Blend<Pixel>(d, x, y, src, cov);
                    }
                };
                put(sc.left, sc.leftCov);
                // With two pixels the middle repeats the left one, and its zero weight marks it to
                // be skipped.
                if (sc.middleCov) put(sc.middle, sc.middleCov);
                put(sc.right, sc.rightCov);
            }
            // Done after each step, including those that drew nothing, so that position, depth and
            // attributes stay in line with |r|.
            s.minor = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.minor) +
                                                static_cast<std::uint32_t>(s.slope));
            s.depth += s.depthStep;
            for (int k = 0; k < 3; ++k) s.attr[k] += s.attrStep[k];
        }
    }

    // The flat line against the depth buffer: one pixel per step, or two
    // with complementary weights.
    template <class Pixel, bool XMajor>
    static void RunFlat(const TDraskLineDrawer& d, LineSetup s, const Bounds& bounds) {
        // Reads |depthBuffer| without a null test; DrawFlatLine turns to DrawLine2D when there is
        // none.
        const std::int32_t majorLo = XMajor ? bounds.left : bounds.top;
        const std::int32_t majorHi = XMajor ? bounds.right : bounds.bottom;
        const std::int32_t minorLo = XMajor ? bounds.top : bounds.left;
        const std::int32_t minorHi = XMajor ? bounds.bottom : bounds.right;
        const std::int32_t w = static_cast<std::int32_t>(d.output->width);
        const auto [first, last, from, to] = Steps(s, majorLo, majorHi);
        const std::uint32_t src = sizeof(Pixel) == 4
                                      ? d.colour
                                      : DraskPack16(d.colour, d.output->channelLayout);
        for (std::int32_t r = from; r < to; ++r) {
            const std::int32_t z = static_cast<std::int32_t>(s.depth);
            // |weightIndex| is on the scale of the pixel size, 0..255 for 32 bits and 0..31 for 16
            // bits, and is ignored when |full| is set.
            auto plot = [&](std::int32_t m, std::uint32_t weightIndex, bool full) {
                if (m < minorLo || m >= minorHi) return;
                const std::int32_t x = XMajor ? r : m, y = XMajor ? m : r;
                std::int32_t& stored = d.depthBuffer[static_cast<std::size_t>(y) * w + x];
                // Both pixels of a step are tested on their own, against the same depth; equal
                // depths pass.
                if (stored > z) return;
                Pixel& px = RowOf<Pixel>(*d.output, y)[x];
                if (full) {
                    px = static_cast<Pixel>(src);
                } else if constexpr (sizeof(Pixel) == 4) {
                    px = DraskBlend32(px, src, d.coverageAlpha[weightIndex]);
                } else {
                    px = DraskBlend16(px, src, d.coverageAlpha5[weightIndex],
                                      d.output->channelLayout.redBlueMask);
                }
                if (d.writeDepth) stored = z;
            };
            if (!d.antialias) {
                plot(s.minor >> 16, 0, true);
            } else {
                // The two pixels whose centres straddle the line.
                const std::int32_t m = s.minor - 32768;
                std::uint32_t part = 256;
                // Share of the step covered, out of 256, as in Run; a line that starts and ends in
                // one step multiplies both.
                if (r == first) {
                    part = static_cast<std::uint32_t>(
                        ((std::int64_t{first} + 1) * 65536 - s.start) >> 8);
                }
                if (r == last - 1)
                    part =
                        part * ((static_cast<std::uint32_t>(s.end) & 0xFFFF) >> 8) >> 8;
                if constexpr (sizeof(Pixel) == 4) {
                    const std::uint32_t f = (static_cast<std::uint32_t>(m) & 0xFFFF) >> 8;
                    // The two weights add up to 255 before scaling: a fraction of 0.25 gives f =
                    // 64, so 191 for the nearer pixel and 64 for the next.
                    plot(m >> 16, (255 - f) * part >> 8, false);
                    plot((m >> 16) + 1, f * part >> 8, false);
                } else {
                    // Five bits of fraction for the 5-bit table: 0.25 gives f = 8, so weights 23
                    // and 8 out of 31.
                    const std::uint32_t f =
                        (static_cast<std::uint32_t>(m) & 0xFFFF) >> 11;
                    plot(m >> 16, (31 - f) * part >> 8, false);
                    plot((m >> 16) + 1, f * part >> 8, false);
                }
            }
            s.minor = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.minor) +
                                                static_cast<std::uint32_t>(s.slope));
            s.depth += s.depthStep;
        }
    }

    // Turns the run-time pixel size and major axis into template arguments once per line. An
    // output of another pixel size is left untouched.
    template <Kind kKind>
    static void Dispatch(const TDraskLineDrawer& d, const LineSetup& s, const Bounds& b,
                         bool textured) {
        switch (d.output->bitsPerPixel) {
            case 32:
                s.xMajor ? Run<std::uint32_t, true, kKind>(d, s, b, textured)
                         : Run<std::uint32_t, false, kKind>(d, s, b, textured);
                break;
            case 16:
                s.xMajor ? Run<std::uint16_t, true, kKind>(d, s, b, textured)
                         : Run<std::uint16_t, false, kKind>(d, s, b, textured);
                break;
            default:
                break;
        }
    }

    static void DispatchFlat(const TDraskLineDrawer& d, const LineSetup& s,
                             const Bounds& b) {
        switch (d.output->bitsPerPixel) {
            case 32:
                s.xMajor ? RunFlat<std::uint32_t, true>(d, s, b)
                         : RunFlat<std::uint32_t, false>(d, s, b);
                break;
            case 16:
                s.xMajor ? RunFlat<std::uint16_t, true>(d, s, b)
                         : RunFlat<std::uint16_t, false>(d, s, b);
                break;
            default:
                break;
        }
    }
};

TDraskLineDrawer::TDraskLineDrawer() {
    // SetOpacity returns early when the value is unchanged, and the field starts at 256. Without
    // this 0 the call below would leave both tables unfilled.
    opacity = 0;
    SetOpacity(256);
}

// Also resets |writeDepth|, so an owner that wants another setting must write it after this call.
void TDraskLineDrawer::SetAntialias(std::uint8_t on) {
    antialias = on;
    writeDepth = on ? 0 : 1;
}

// Fills both coverage tables, so opacity has to be changed through here; writing the field alone
// would leave the old weights in place.
void TDraskLineDrawer::SetOpacity(std::uint32_t value) {
    if (value == opacity) return;
    const std::uint32_t a = std::min(value, 256u);
    coverageAlpha[0] = 0;
    for (std::uint32_t i = 1; i < 256; ++i)
        coverageAlpha[i] = static_cast<std::uint8_t>((i * a) >> 8);
    coverageAlpha[256] = 255;
    coverageAlpha5[0] = 0;
    for (std::uint32_t i = 1; i < 32; ++i) {
        // The same on the 5-bit scale: opacity 128 is 16 there, so entry 16 becomes 16 * 16 >> 5 =
        // 8, and at 256 each entry equals its index.
        coverageAlpha5[i] = static_cast<std::uint8_t>((i * (a >> 3)) >> 5);
    }
    coverageAlpha5[32] = 31;
    opacity = a;
}

// Null clears the texture and counts as success; unsuitable sides clear it too but return false,
// so the former texture is gone either way. The pointer is kept, not a copy, so the description
// must outlive its use here.
bool TDraskLineDrawer::SetTexture(const TPixelBufferInfo* t) {
    auto pow2 = [](std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; };
    if (!t || !pow2(t->width) || !pow2(t->height)) {
        texture = nullptr;
        return t == nullptr;
    }
    texture = t;
    // With power-of-two sides, side - 1 is a mask that wraps a texel index: a width of 256 gives
    // 255, and index 260 becomes 4.
    textureWidthMask = t->width - 1;
    textureHeightMask = t->height - 1;
    return true;
}

std::uint32_t TDraskLineDrawer::LineTexel32(std::uint32_t u, std::uint32_t v) const {
    // Adding half of 1 << 19 before the shift rounds to the nearest index instead of down; the
    // mask then keeps the column within the texture.
    const std::uint32_t column = ((u + 0x40000u) >> 19) & textureWidthMask;
    const std::uint32_t row = ((v + 0x40000u) >> 19) & textureHeightMask;
    return RowOf<std::uint32_t>(*texture, static_cast<std::int32_t>(row))[column];
}

std::uint32_t TDraskLineDrawer::LineTexel16(std::uint32_t u, std::uint32_t v) const {
    // Goes through the virtual 32-bit sampler, so an override of that one also changes what 16-bit
    // outputs show.
    return DraskPack16(LineTexel32(u, v), output->channelLayout);
}

// Pulls the depths forward, clips, orders the ends, then derives depth and attributes. Each stage
// changes |p| and |q|, so the later ones depend on this order.
void TDraskLineDrawer::DrawLine(const float* p0, const float* a0, const float* p1,
                                const float* a1) {
    if (!output) return;
    TDraskLineEnd p{p0[0], p0[1], Pull(p0[2]), {a0[0], a0[1], a0[2]}};
    TDraskLineEnd q{p1[0], p1[1], Pull(p1[2]), {a1[0], a1[1], a1[2]}};
    if (!DraskClipSegment(static_cast<float>(clipLeft), static_cast<float>(clipTop),
                          static_cast<float>(clipRight), static_cast<float>(clipBottom),
                          p, q)) {
        return;
    }
    // Only anti-aliased lines sample the texture; aliased ones write their
    // attributes as colour channels.
    const bool textured = antialias && texture && texture->bitsPerPixel == 32;
    LineSetup s{};
    float majorDelta = 0;
    // Stores |halfWidth| and |minorStart| in the drawer, where the anti-aliased loop reads the
    // half width.
    if (!SetUpGeometry(p, q, antialias, s, halfWidth, minorStart, majorDelta)) return;
    SetUpDepth(p, q, majorDelta, depthBias, s);
    for (int k = 0; k < 3; ++k) {
        double scale = 1.0;
        if (textured && k < 2) scale = k == 0 ? textureWidthMask : textureHeightMask;
        const std::uint32_t start = static_cast<std::uint32_t>(To11_21(p.a[k] * scale));
        // Colours are limited at the start and again at each pixel. Texture coordinates are left
        // as they are, because the sampler's masks wrap them.
        s.attr[k] = textured ? start : Clamp21(start);
        s.attrStep[k] =
            static_cast<std::uint32_t>(To11_21((q.a[k] - p.a[k]) * scale / majorDelta));
        // Copies of the line's starting values, taken before any steps are skipped; the loops work
        // from |s|.
        attributeStart[k] = static_cast<std::int32_t>(s.attr[k]);
        attributeStep[k] = static_cast<std::int32_t>(s.attrStep[k]);
    }
    depthStart = static_cast<std::int32_t>(s.depth);
    depthStep = static_cast<std::int32_t>(s.depthStep);
    const Bounds b = WithinOutput(*output, clipLeft, clipTop, clipRight, clipBottom);
    TDraskLineLoops::Dispatch<Kind::kLine>(*this, s, b, textured);
}

void TDraskLineDrawer::DrawLine2D(float x0, float y0, float x1, float y1) {
    if (!output) return;
    TDraskLineEnd p{x0, y0, 0, {0, 0, 0}}, q{x1, y1, 0, {0, 0, 0}};
    // Clipped one pixel wider than the clip rectangle, since a line just outside can still cover
    // pixels within it. The bounds below then cut the pixels to the real rectangle.
    if (!DraskClipSegment(static_cast<float>(clipLeft - 1),
                          static_cast<float>(clipTop - 1),
                          static_cast<float>(clipRight + 1),
                          static_cast<float>(clipBottom + 1), p, q)) {
        return;
    }
    // Depth and attributes stay zero; this kind of line reads neither.
    LineSetup s{};
    float majorDelta = 0;
    if (!SetUpGeometry(p, q, antialias, s, halfWidth, minorStart, majorDelta)) return;
    const Bounds b = WithinOutput(*output, clipLeft, clipTop, clipRight, clipBottom);
    TDraskLineLoops::Dispatch<Kind::kLine2D>(*this, s, b, false);
}

void TDraskLineDrawer::DrawFlatLine(float x0, float y0, float w0, float x1, float y1,
                                    float w1) {
    if (!output) return;
    if (!depthBuffer) {
        DrawLine2D(x0, y0, x1, y1);
        return;
    }
    // On this path the limit is the output less one pixel all round, not the clip rectangle: a
    // width of 640 allows x from 1 to 638. A line at minor 1.0 spreads over pixels 0 and 1, both
    // still inside.
    const float right = static_cast<float>(output->width) - 2.0f;
    const float bottom = static_cast<float>(output->height) - 2.0f;
    TDraskLineEnd p{x0, y0, Pull(w0), {0, 0, 0}}, q{x1, y1, Pull(w1), {0, 0, 0}};
    // An output less than three pixels wide or high has no such inner area.
    if (right < 1.0f || bottom < 1.0f ||
        !DraskClipSegment(1.0f, 1.0f, right, bottom, p, q)) {
        return;
    }
    LineSetup s{};
    float majorDelta = 0;
    std::int32_t unusedHalfWidth = 0, unusedMinorStart = 0;
    // Set up as aliased even when |antialias| is on, because RunFlat expects the minor coordinate
    // at the line's start and weighs its two pixels itself. The locals leave the drawer's
    // |halfWidth| and |minorStart| unchanged.
    if (!SetUpGeometry(p, q, false, s, unusedHalfWidth, unusedMinorStart, majorDelta))
        return;
    SetUpDepth(p, q, majorDelta, depthBias, s);
    const Bounds b = WithinOutput(*output, 0, 0, static_cast<std::int32_t>(output->width),
                                  static_cast<std::int32_t>(output->height));
    TDraskLineLoops::DispatchFlat(*this, s, b);
}

void TDraskLineDrawer::DrawPoint(float xf, float yf, float inverseDepth) {
    if (!output || (output->bitsPerPixel != 32 && output->bitsPerPixel != 16)) return;
    // Rounds down to the pixel that holds the point, for negative coordinates too.
    const std::int32_t x = To16_16(xf) >> 16, y = To16_16(yf) >> 16;
    const Bounds b = WithinOutput(*output, clipLeft, clipTop, clipRight, clipBottom);
    // The arms reach two pixels out, and the right and bottom bounds are exclusive: for 0..100, x
    // may be 2 to 97. Past this test no pixel of the dot needs a check of its own.
    if (x < b.left + 2 || x > b.right - 3 || y < b.top + 2 || y > b.bottom - 3) return;
    const std::int32_t w = static_cast<std::int32_t>(output->width);
    if (depthBuffer) {
        // The bias is applied as for lines, but the depth is not pulled towards the viewer.
        const std::int32_t z =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(To5_27(inverseDepth)) +
                                      static_cast<std::uint32_t>(depthBias));
        bool hidden = true;
        for (std::int32_t j = -1; j <= 1; ++j) {
            for (std::int32_t i = -1; i <= 1; ++i) {
                // Hidden only if all nine pixels of the block hold something nearer; a single
                // visible one brings out the whole dot. The arms are not tested.
                hidden = hidden &&
                         depthBuffer[static_cast<std::size_t>(y + j) * w + x + i] > z;
            }
        }
        if (hidden) return;
        for (std::int32_t j = -1; j <= 1; ++j) {
            for (std::int32_t i = -1; i <= 1; ++i) {
                // The block stores one depth throughout, over nearer values as well, while the
                // arms store none.
                depthBuffer[static_cast<std::size_t>(y + j) * w + x + i] = z;
            }
        }
    }
    // Offsets as x, y from the centre, one pixel beyond the middle of each side of the block.
    static constexpr std::int32_t kArms[4][2] = {{0, -2}, {0, 2}, {-2, 0}, {2, 0}};
    if (pixelHook) {
        for (std::int32_t j = -1; j <= 1; ++j) {
            for (std::int32_t i = -1; i <= 1; ++i) {
                pixelHook(x + i, y + j, coverageAlpha[255], pixelHookContext);
            }
        }
        for (const auto& arm : kArms) {
            pixelHook(x + arm[0], y + arm[1], coverageAlpha[255], pixelHookContext);
        }
        return;
    }
    // |pixel| is passed for its type alone. The block is stored solid; the arms are blended when
    // anti-aliasing is on and solid otherwise.
    auto paint = [&](auto pixel, std::uint32_t src, std::uint32_t armWeight, auto blend) {
        using Pixel = decltype(pixel);
        for (std::int32_t j = -1; j <= 1; ++j) {
            Pixel* row = RowOf<Pixel>(*output, y + j);
            for (std::int32_t i = -1; i <= 1; ++i) row[x + i] = static_cast<Pixel>(src);
        }
        for (const auto& arm : kArms) {
            Pixel& px = RowOf<Pixel>(*output, y + arm[1])[x + arm[0]];
            px = static_cast<Pixel>(antialias ? blend(px, src, armWeight) : src);
        }
    };
    if (output->bitsPerPixel == 32) {
        // The arm weights are fixed, on the scale of each blend: up to 255 here and up to 31 for
        // 16 bits. They bypass the coverage tables, so opacity does not change them.
        paint(std::uint32_t{}, colour, 65,
              [](std::uint32_t o, std::uint32_t s, std::uint32_t a) {
                  return DraskBlend32(o, s, a);
              });
    } else {
        const std::uint32_t redBlueMask = output->channelLayout.redBlueMask;
        paint(std::uint16_t{}, DraskPack16(colour, output->channelLayout), 9,
              [redBlueMask](std::uint32_t o, std::uint32_t s, std::uint32_t a)
                  -> std::uint32_t { return DraskBlend16(o, s, a, redBlueMask); });
    }
}

// Hides the depth buffer for the length of the call, which skips both the test and the store, then
// puts it back. A hook called meanwhile finds |depthBuffer| null.
void TDraskLineDrawer::DrawPoint2D(float x, float y) {
    std::int32_t* saved = depthBuffer;
    depthBuffer = nullptr;
    DrawPoint(x, y, 0.0f);
    depthBuffer = saved;
}

// The two pairs are separate, so a corner can share its position but not its texture coordinates.
// The third attribute is 0: where the line is not textured, u and v are drawn as red and green
// without blue.
void TDraskLineDrawer::DrawTexturedEdge(const float* positions, const float* texCoords,
                                        const std::uint32_t* pair,
                                        const std::uint32_t* texPair) {
    const float* t0 = texCoords + static_cast<std::size_t>(texPair[0]) * 2;
    const float* t1 = texCoords + static_cast<std::size_t>(texPair[1]) * 2;
    const float a0[3] = {t0[0], t0[1], 0.0f}, a1[3] = {t1[0], t1[1], 0.0f};
    DrawLine(positions + static_cast<std::size_t>(pair[0]) * 3, a0,
             positions + static_cast<std::size_t>(pair[1]) * 3, a1);
}

void TDraskLineDrawer::DrawColouredEdge(const float* positions, const float* colours,
                                        const std::uint32_t* pair,
                                        const std::uint32_t* colourPair) {
    // The triples go straight to DrawLine, which is virtual, so an override of it receives the
    // edges drawn through these index forms as well.
    DrawLine(positions + static_cast<std::size_t>(pair[0]) * 3,
             colours + static_cast<std::size_t>(colourPair[0]) * 3,
             positions + static_cast<std::size_t>(pair[1]) * 3,
             colours + static_cast<std::size_t>(colourPair[1]) * 3);
}

void TDraskLineDrawer::DrawTexturedEdgeByIndex(const float* positions,
                                               const float* texCoords, std::uint32_t i,
                                               std::uint32_t j) {
    // For meshes whose attributes are stored per vertex: one index pair serves both arrays.
    const std::uint32_t pair[2] = {i, j};
    DrawTexturedEdge(positions, texCoords, pair, pair);
}

void TDraskLineDrawer::DrawColouredEdgeByIndex(const float* positions,
                                               const float* colours, std::uint32_t i,
                                               std::uint32_t j) {
    const std::uint32_t pair[2] = {i, j};
    DrawColouredEdge(positions, colours, pair, pair);
}

void TDraskLineDrawer::DrawFlatEdge(const float* positions, std::uint32_t i,
                                    std::uint32_t j) {
    const float* p = positions + static_cast<std::size_t>(i) * 3;
    const float* q = positions + static_cast<std::size_t>(j) * 3;
    // Each triple's third value is the inverse depth; without a depth buffer DrawFlatLine drops it
    // and draws a hairline.
    DrawFlatLine(p[0], p[1], p[2], q[0], q[1], q[2]);
}

void TDraskLineDrawer::DrawVertexPoint(const float* positions, std::uint32_t index) {
    const float* p = positions + static_cast<std::size_t>(index) * 3;
    DrawPoint(p[0], p[1], p[2]);
}
