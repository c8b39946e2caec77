// Images as spooled grids of 32-bit pixels: fills, copies and resampling.
#include "platform/talmo/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/talmo/image_internal.h"
#include "platform/talmo/talmoerror.h"

using talmo_internal::ForEachPairedRow;
using talmo_internal::ForEachRow;

// Stores an image as a spooled grid with 4 bytes per pixel, alpha in the top byte, then red, green
// and blue. Fills and copies hand a small function to the row helpers, which call it for one run
// of pixels at a time and give back the status. Resample holds both images through navigators and
// writes the destination either by picking the nearest pixel or by weighting neighbours, first
// across and then down. The weighting is done in whole numbers with fractions of 14 bits per pass.
CImage::CImage(const CImCreation& creation, const CImParms& parms)
    : CSpoolGrid(CSgCreation(creation.spoolSys, creation.width, creation.height, 4),
                 parms) {}

long CImage::SetIVs(CImVector colour) {
    return ForEachRow(
        *this, [&](std::uint32_t* p, long n) { std::fill(p, p + n, colour.value); });
}

long CImage::SetIVsRGB(CImVector colour) {
    // The alpha in the given colour is ignored: filling a pixel 0x80112233 with 0xFF445566 gives
    // 0x80445566.
    const std::uint32_t rgb = colour.value & 0x00FFFFFF;
    return ForEachRow(*this, [&](std::uint32_t* p, long n) {
        for (long i = 0; i < n; ++i) {
            p[i] = (p[i] & 0xFF000000) | rgb;
        }
    });
}

long CImage::SetIVsA(unsigned long alpha) {
    // Values above 255 are held at 255. Without the limit the shift would push the upper bits out,
    // and 300 would end up as 44.
    const std::uint32_t a = std::uint32_t(std::min<unsigned long>(alpha, 255)) << 24;
    return ForEachRow(*this, [&](std::uint32_t* p, long n) {
        for (long i = 0; i < n; ++i) {
            p[i] = (p[i] & 0x00FFFFFF) | a;
        }
    });
}

long CImage::CopyIVs(CImage& source) {
    return ForEachPairedRow(*this, source,
                            [](std::uint32_t* d, const std::uint32_t* s, long n) {
                                // When an image is copied onto itself both pointers are the same,
                                // and memcpy must not be given overlapping memory.
                                if (d != s) {
                                    std::memcpy(d, s, std::size_t(n) * 4);
                                }
                            });
}

long CImage::Blit(CImage& destination) {
    return destination.CopyIVs(*this);
}

namespace {

// The source pixels one destination pixel draws from, with 14-bit weights
// that sum to 1 << 14.
struct sTaps {
    // The weight at index k belongs to source pixel first + k.
    long first = 0;
    std::vector<std::int32_t> weights;
};

constexpr int kWeightBits = 14;

// Taps of every destination column of |dstSize| over |srcSize| source
// columns: a tent of radius max(1, scale) source pixels centred on the
// destination pixel's centre; weights falling outside the source are
// dropped and the rest renormalised.
std::vector<sTaps> TentTaps(long srcSize, long dstSize) {
    std::vector<sTaps> taps(static_cast<std::size_t>(dstSize));
    const double scale = double(srcSize) / double(dstSize);
    // Shrinking widens the tent so that the source pixels in between are averaged in. When
    // enlarging, the radius stays at one pixel, which blends neighbouring pixels linearly.
    const double support = std::max(1.0, scale);
    for (long i = 0; i < dstSize; ++i) {
        const double centre = (double(i) + 0.5) * scale;
        // Pixel j has its centre at j + 0.5. From 4 pixels to 2, the first centre is 1.0 and the
        // radius 2, so the range -1 to 3 is cut to 0 to 3. The tent values are 0.75, 0.75, 0.25
        // and 0.
        const long first = std::max(0L, long(std::floor(centre - support + 0.5)));
        const long last = std::min(srcSize - 1, long(std::ceil(centre + support - 0.5)));
        std::vector<double> w;
        double total = 0.0;
        for (long j = first; j <= last; ++j) {
            const double t = std::fabs((double(j) + 0.5 - centre) / support);
            const double v = t < 1.0 ? 1.0 - t : 0.0;
            w.push_back(v);
            total += v;
        }
        sTaps& tap = taps[std::size_t(i)];
        tap.first = first;
        if (total <= 0.0) {  // a centre exactly between pixels at an edge
            // One source pixel then gets the full weight, which keeps the sum right and avoids
            // dividing by zero.
            tap.first = std::clamp(long(centre), 0L, srcSize - 1);
            tap.weights.assign(1, 1 << kWeightBits);
            continue;
        }
        // Round the running sum so that the weights add up exactly.
        double run = 0.0;
        std::int32_t given = 0;
        for (double v : w) {
            run += v / total;
            // For the values 0.75, 0.75, 0.25 and 0 the running sums round to 7022, 14043, 16384
            // and 16384, so the weights are 7022, 7021, 2341 and 0. Rounding each weight by itself
            // could miss 16384, and a plain white area would then come out slightly darker.
            const auto upTo = std::int32_t(std::lround(run * (1 << kWeightBits)));
            tap.weights.push_back(upTo - given);
            given = upTo;
        }
    }
    return taps;
}

std::uint32_t ClampChannel(std::int64_t v) {
    // Two weighted passes leave 28 fraction bits. Half a unit is added before the shift, so the
    // result is rounded and not cut off.
    v = (v + (std::int64_t(1) << (2 * kWeightBits - 1))) >> (2 * kWeightBits);
    return std::uint32_t(std::clamp<std::int64_t>(v, 0, 255));
}

}  // namespace

long CImage::Resample(CImage& source, long filter) {
    if (!IsValid() || !source.IsValid()) {
        return SetErr_(kTalmoBadParameter);
    }
    // An empty area on either side counts as success and leaves the pixels alone. The code below
    // needs this check: it divides by the sizes and uses the last source index, which would be -1
    // for an empty source.
    if (ActiveArea().IsEmpty() || source.ActiveArea().IsEmpty()) {
        return kTalmoNoErr;
    }
    // The source is held before the test for the same image, so a failure to hold it is reported
    // in that case as well.
    CImNavigator src(source, 0);
    if (!src.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    if (&source == this) {
        // The same image and area on both sides: a resample at scale 1 is
        // the identity for both filters.
        return kTalmoNoErr;
    }
    CImNavigator dst(*this, 1);
    if (!dst.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    const long sw = src.Width();
    const long sh = src.Height();
    const long dw = dst.Width();
    const long dh = dst.Height();

    if (filter == 0) {
        // The source column of each destination column is worked out once and used again for every
        // row.
        std::vector<long> column(static_cast<std::size_t>(dw));
        for (long x = 0; x < dw; ++x) {
            // The centre of the destination pixel decides: from 4 columns to 2, columns 1 and 3
            // are taken. The minimum guards the last column against rounding.
            column[std::size_t(x)] = std::min(sw - 1, long((double(x) + 0.5) * sw / dw));
        }
        for (long y = 0; y < dh; ++y) {
            const long sy = std::min(sh - 1, long((double(y) + 0.5) * sh / dh));
            const std::uint32_t* s = src.Row(sy);
            std::uint32_t* d = dst.Row(y);
            for (long x = 0; x < dw; ++x) {
                d[x] = s[column[std::size_t(x)]];
            }
        }
        return kTalmoNoErr;
    }

    // Across: every source row into dw pixels of four 32-bit channel sums
    // (weights 14 bits), then down: the row sums weighted again (28 bits).
    const std::vector<sTaps> across = TentTaps(sw, dw);
    const std::vector<sTaps> down = TentTaps(sh, dh);
    // 32 bits are enough after one pass, as the largest sum is 255 * 16384 = 4177920. The table
    // holds four numbers for every source row and destination column, so a tall source needs much
    // memory even for a small result.
    std::vector<std::int32_t> rows(static_cast<std::size_t>(sh) * std::size_t(dw) * 4);
    for (long y = 0; y < sh; ++y) {
        const std::uint32_t* s = src.Row(y);
        std::int32_t* out = &rows[std::size_t(y) * std::size_t(dw) * 4];
        for (long x = 0; x < dw; ++x) {
            const sTaps& tap = across[std::size_t(x)];
            // Alpha is weighted like the colours and independently of them; the colours are not
            // scaled by it.
            std::int32_t a = 0, r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const std::uint32_t p = s[tap.first + long(k)];
                const std::int32_t w = tap.weights[k];
                a += std::int32_t(p >> 24) * w;
                r += std::int32_t((p >> 16) & 0xFF) * w;
                g += std::int32_t((p >> 8) & 0xFF) * w;
                b += std::int32_t(p & 0xFF) * w;
            }
            out[4 * x] = a;
            out[4 * x + 1] = r;
            out[4 * x + 2] = g;
            out[4 * x + 3] = b;
        }
    }
    // The second pass needs 64 bits: 255 times 1 << 28 is about 68 thousand million. The sums are
    // cleared for each destination row below.
    std::vector<std::int64_t> sum(static_cast<std::size_t>(dw) * 4);
    for (long y = 0; y < dh; ++y) {
        const sTaps& tap = down[std::size_t(y)];
        std::fill(sum.begin(), sum.end(), 0);
        for (std::size_t k = 0; k < tap.weights.size(); ++k) {
            const std::int32_t* in =
                &rows[std::size_t(tap.first + long(k)) * std::size_t(dw) * 4];
            // The weight is widened here so that the product with a 32-bit row sum is computed in
            // 64 bits.
            const std::int64_t w = tap.weights[k];
            for (std::size_t i = 0; i < sum.size(); ++i) {
                sum[i] += in[i] * w;
            }
        }
        std::uint32_t* d = dst.Row(y);
        for (long x = 0; x < dw; ++x) {
            d[x] = ClampChannel(sum[4 * x]) << 24 | ClampChannel(sum[4 * x + 1]) << 16 |
                   ClampChannel(sum[4 * x + 2]) << 8 | ClampChannel(sum[4 * x + 3]);
        }
    }
    return kTalmoNoErr;
}
