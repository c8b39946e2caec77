// The count row of the 2D path renderer: sizing, the coverage and alpha
// tables, adding runs by whole groups, the texture mapping and the choice of
// span renderer for a finished row.
#include "render/coveragerow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "render/draskmemory.h"

static_assert(std::endian::native == std::endian::little,
              "count words keep the count of pixel 4g + i in byte i");

namespace {

// Order matters: countsOf reads bitCount through the reference, and the count loops read both mask
// tables, so each step must be filled before the next.
TDraskCoverageTables BuildTables() {
    TDraskCoverageTables t{};
    for (std::uint32_t v = 0; v < 256; ++v) {
        t.bitCount[v] = static_cast<std::uint8_t>(std::popcount(v));
    }
    // Packs four byte counts into one word. The mask of bits 3..31 has five bits in its lowest
    // byte and eight in the others, which gives 0x08080805.
    auto countsOf = [&t](std::uint32_t mask) {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word |= std::uint32_t{t.bitCount[(mask >> (8 * i)) & 0xFFu]} << (8 * i);
        }
        return word;
    };
    for (std::uint32_t p = 0; p < 32; ++p) {
        t.maskFrom[p] = ~0u << p;
        // Position 0 is handled apart because shifting a 32-bit value by 32 is undefined.
        t.maskBefore[p] = p ? (~0u >> (32 - p)) : 0u;
    }
    for (std::uint32_t p = 0; p < 32; ++p) {
        t.startCounts[p] = countsOf(t.maskFrom[p]);
        t.endCounts[p] = countsOf(t.maskBefore[p]);
        // Entries with q <= p keep the zero from the initialiser. AddSpans never reads them, since
        // a run inside one group has x0 < x1.
        for (std::uint32_t q = p + 1; q < 32; ++q) {
            t.innerCounts[p][q] = countsOf(t.maskFrom[p] & t.maskBefore[q]);
        }
    }
    return t;
}

// 13.19 fixed point, rounded to the nearest, wrapping like the engine's
// other conversions.
std::int32_t To13_19(double value) {
    const double scaled = std::nearbyint(value * 524288.0);
    // Infinity and NaN cannot be converted to an integer, so they become 0.
    if (!std::isfinite(scaled)) return 0;
    // fmod brings the value within the range of the 64-bit cast, and the unsigned step then wraps
    // it modulo 2^32: 4096.0 scales to 2^31 and comes out as -2^31.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(
        static_cast<std::int64_t>(std::fmod(scaled, 4294967296.0))));
}

}  // namespace

const TDraskChannelLayout& DraskOutputLayout(const TPixelBufferInfo& output) {
    return output.channelLayout;
}

const TDraskCoverageTables& DraskCoverageTables() {
    static const TDraskCoverageTables tables = BuildTables();
    return tables;
}

// With no size set fullCount() is 0, so SetBias fills the curve but leaves the alpha table zero
// until SetSize runs.
TDraskCoverageRow::TDraskCoverageRow() {
    ResetCountRange();
    SetBias(0.55f);
}

TDraskCoverageRow::~TDraskCoverageRow() {
    DraskFree(counts);
    counts = nullptr;
    sizeKey = 0;
}

bool TDraskCoverageRow::SetSize(std::uint32_t w, std::uint32_t s) {
    // The counts of one pixel must fit a byte: at most 8 sub-samples.
    if (s == 0 || !std::has_single_bit(s) || s > 8) return false;
    // The product alone cannot tell 100 x 4 from 50 x 8, hence the second key. On this early
    // return the counts and their range stay as they are.
    if (w * s == sizeKey && w == widthKey && counts) return true;
    // Rounds up to whole groups with at least one byte past the last pixel, because a cut run may
    // still end inside pixel w: widths 100 and 101 both take 104 bytes.
    const std::uint64_t bytes = (std::uint64_t{w} + 4) & ~std::uint64_t{3};
    if (bytes > 0x7FFFFFFFu) return false;
    // The new block is obtained before the old one is released, so a failure leaves the row usable
    // at its former size.
    void* block = DraskAllocate(static_cast<std::uint32_t>(bytes), 1);
    if (!block) return false;
    DraskFree(counts);
    counts = static_cast<std::uint8_t*>(block);
    sizeKey = w * s;
    widthKey = w;
    width = w;
    subSamples = s;
    limit = (w + 1) * s;
    rowBytes = static_cast<std::uint32_t>(bytes);
    subSampleMask = s - 1;
    subSampleShift = static_cast<std::uint32_t>(std::countr_zero(s));
    rowWidth = w;
    // The alpha table is indexed by count and the full count has just changed (32 at four
    // sub-samples, 64 at eight), so it is rebuilt after subSamples is set.
    SetOpacity(opacity);
    std::memset(counts, 0, rowBytes);
    ResetCountRange();
    return true;
}

void TDraskCoverageRow::SetOpacity(std::int32_t level) {
    opacity = std::clamp(level, 0, 256);
    const std::uint32_t n = fullCount();
    std::memset(alpha, 0, sizeof alpha);
    if (n == 0) return;
    const std::uint32_t lv = static_cast<std::uint32_t>(opacity);
    for (std::uint32_t c = 1; c < n; ++c) {
        // The count is scaled to the 257-entry curve: 32 of 64 reads bias[128] = 36045, and at
        // opacity 256 that gives alpha 140.
        alpha[c] = static_cast<std::uint8_t>((bias[c * 256 / n] * lv) >> 16);
    }
    // The full count has its own formula because bias[256] at opacity 256 would give 256, which
    // wraps to 0 in a byte. Here 256 gives 255 and 128 gives 127.
    alpha[n] = static_cast<std::uint8_t>((lv * 255) >> 8);
}

void TDraskCoverageRow::SetBias(float g) {
    // |g| must not be 0. At 0.5 k is 0 and the curve is a straight line; larger values lift the
    // middle.
    const double k = 1.0 / static_cast<double>(g) - 2.0;
    bias[0] = 0;
    bias[256] = 65536;
    for (int i = 1; i < 256; ++i) {
        const double t = i / 256.0;
        bias[i] =
            static_cast<std::uint32_t>(std::lround(65536.0 * t / (k * (1.0 - t) + 1.0)));
    }
    SetOpacity(opacity);
}

// Keeps the pointer, so the caller's buffer description must outlive its use here. The masks wrap
// coordinates correctly only for power-of-two sides.
void TDraskCoverageRow::SetTexture(const TPixelBufferInfo* tex) {
    texture = tex;
    if (tex) {
        textureMaskX = tex->width - 1;
        textureMaskY = tex->height - 1;
    }
}

void TDraskCoverageRow::SetTextureMapping(const float* p1, const float* p2,
                                          const float* p3, const float* t1,
                                          const float* t2, const float* t3) {
    if (!texture) return;
    const double tw = texture->width, th = texture->height;
    const double x1 = p1[0], y1 = p1[1], x2 = p2[0], y2 = p2[1], x3 = p3[0], y3 = p3[1];
    const double d = (x2 - x3) * (y1 - y3) - (y2 - y3) * (x1 - x3);
    // |d| is twice the signed area of the triangle. For a degenerate one the gradients become 0
    // and the first point's texel is used throughout.
    const double inv = d == 0 ? 0.0 : 1.0 / d;
    struct Plane {
        double dx, dy, at00;
    };
    auto plane = [&](double f1, double f2, double f3) {
        Plane p;
        p.dx = ((f2 - f3) * (y1 - y3) - (f1 - f3) * (y2 - y3)) * inv;
        p.dy = ((f1 - f3) * (x2 - x3) - (f2 - f3) * (x1 - x3)) * inv;
        // Moves from the first point to the centre of pixel (0, 0), which lies at (0.5, 0.5).
        p.at00 = f1 + (0.5 - x1) * p.dx + (0.5 - y1) * p.dy;
        return p;
    };
    const Plane u = plane(t1[0] * tw, t2[0] * tw, t3[0] * tw);
    const Plane v = plane(t1[1] * th, t2[1] * th, t3[1] * th);
    dUdx = To13_19(u.dx);
    dUdy = To13_19(u.dy);
    u00 = To13_19(u.at00);
    dVdx = To13_19(v.dx);
    dVdy = To13_19(v.dy);
    v00 = To13_19(v.at00);
    // Filtering along the row is needless when u steps by one whole texel per pixel in either
    // direction, v stays constant and u starts at a texel centre (fraction one half, 1 << 18).
    const bool oneToOne = (dUdx == (1 << 19) || dUdx == -(1 << 19)) && dVdx == 0 &&
                          (static_cast<std::uint32_t>(u00) & 0x7FFFFu) == (1u << 18);
    needsFilter = oneToOne ? 0 : 1;
}

// Leaves the group range alone, so a caller that empties the row also calls ResetCountRange.
void TDraskCoverageRow::ClearCounts() {
    if (!counts) return;
    const std::int64_t from = firstGroup < 0 ? 0 : std::int64_t{4} * firstGroup;
    const std::int64_t to =
        std::min<std::int64_t>(std::int64_t{4} * lastGroup + 12, rowBytes);
    if (from >= to) return;
    // Around the stretch known to hold no counts.
    const std::int64_t skipFrom =
        std::clamp<std::int64_t>(std::int64_t{4} * holeFrom, from, to);
    const std::int64_t skipTo =
        std::clamp<std::int64_t>(std::int64_t{4} * holeTo, skipFrom, to);
    if (from < skipFrom) {
        std::memset(counts + from, 0, static_cast<std::size_t>(skipFrom - from));
    }
    if (skipTo < to) {
        std::memset(counts + skipTo, 0, static_cast<std::size_t>(to - skipTo));
    }
}

void TDraskCoverageRow::RenderRows(const TPixelBufferInfo& output, std::int32_t y,
                                   std::int32_t rows, std::int32_t rightLimit,
                                   std::uint32_t colour) {
    const std::int32_t from = std::max(y, 0);
    // The sum is taken in 64 bits so that a large |rows| cannot overflow. A call clipped away
    // entirely returns with the counts still in place.
    const std::int32_t to = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{y} + rows, output.height));
    if (!counts || from >= to) return;
    // The joint walk steps a 32-bit pointer by rowStep / 4, so other steps, textures, combine
    // functions and single rows go through RenderRow.
    if (output.bitsPerPixel != 32 || texture || combine || to - from < 2 ||
        output.rowStep % 4 != 0) {
        // RenderRow would otherwise empty the counts after the first row. The caller's setting is
        // restored, and the row is emptied here unless the caller wanted to keep it.
        const bool keep = keepCounts;
        keepCounts = true;
        for (std::int32_t r = from; r < to; ++r) RenderRow(output, r, rightLimit, colour);
        keepCounts = keep;
        if (!keep) {
            ClearCounts();
            ResetCountRange();
        }
        return;
    }
    renderY = from;
    rowWidth = output.width;
    RenderSolidRows32(
        reinterpret_cast<std::uint32_t*>(output.Row(static_cast<std::uint32_t>(from))),
        output.rowStep / 4, to - from, rightLimit, colour);
}

void TDraskCoverageRow::RenderRow(const TPixelBufferInfo& output, std::int32_t y,
                                  std::int32_t rightLimit, std::uint32_t colour) {
    if (!counts || y < 0 || static_cast<std::uint32_t>(y) >= output.height) return;
    std::uint8_t* row = output.Row(static_cast<std::uint32_t>(y));
    // Bilinear sampling needs both the caller's flag and a mapping that is not one to one.
    const bool filtered = filtering && needsFilter;
    renderY = y;
    rowWidth = output.width;
    switch (output.bitsPerPixel) {
        case 8:
            RenderCoverage8(row, rightLimit, colour, y);
            break;
        case 16: {
            layout = DraskOutputLayout(output);
            auto* px = reinterpret_cast<std::uint16_t*>(row);
            if (!texture) {
                RenderSolid16(px, rightLimit, colour, y);
            } else if (filtered) {
                RenderFiltered16(px, rightLimit);
            } else {
                RenderTexture16(px, rightLimit);
            }
            break;
        }
        case 32: {
            auto* px = reinterpret_cast<std::uint32_t*>(row);
            if (!texture) {
                RenderSolid32(px, rightLimit, colour, y);
            } else if (filtered) {
                RenderFiltered32(px, rightLimit);
            } else {
                RenderTexture32(px, rightLimit);
            }
            break;
        }
        // Other depths draw nothing and leave the counts in the row.
        default:
            break;
    }
}
