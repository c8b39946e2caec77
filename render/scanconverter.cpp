// Scan conversion of 2D outlines: the bucketed edge table with generation
// stamps, the active edge walk with the two fill rules, runs into the
// coverage row or straight into the output, and the offered 8-bit mask.
#include "render/scanconverter.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <limits>
#include <utility>
#include <vector>

#include "render/draskconstants.h"
#include "render/draskmemory.h"
#include "render/spanfills.h"

namespace {

// DraskBlend32 of the four pixels at |px| towards the pixel |source| (as two
// pixels' channels in 16-bit lanes) by |alpha| (0 to 256) each: every
// channel o + ((s - o) * a >> 8), which only the low 16 bits of the product
// decide.
inline void BlendFour(std::uint32_t* px, __m128i source, const std::uint16_t (&alpha)[4],
                      __m128i zero) {
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    const __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha));
    const __m128i twice = _mm_unpacklo_epi16(pairs, pairs);
    const __m128i a01 = _mm_unpacklo_epi32(twice, twice);
    const __m128i a23 = _mm_unpackhi_epi32(twice, twice);
    const __m128i o01 = _mm_unpacklo_epi8(old, zero);
    const __m128i o23 = _mm_unpackhi_epi8(old, zero);
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i r01 = _mm_and_si128(
        _mm_add_epi16(
            o01, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(source, o01), a01), 8)),
        low);
    const __m128i r23 = _mm_and_si128(
        _mm_add_epi16(
            o23, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(source, o23), a23), 8)),
        low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm_packus_epi16(r01, r23));
}

// The scanline whose centre k + 0.5 lies at or below |y|: floor(y + 0.5),
// through 16.16 fixed point while that holds the value, else truncated.
std::int32_t ScanlineOf(double y) {
    const double v = y + 0.5;
    if (std::abs(v) < 24000.0) {
        return static_cast<std::int32_t>(
            static_cast<std::int64_t>(std::nearbyint(v * 65536.0)) >> 16);
    }
    return static_cast<std::int32_t>(std::clamp(v, -1073741824.0, 1073741824.0));
}

// Sub-sample x steps beyond this many pixels only occur on edges that cross
// a single scanline, whose step is never used.
constexpr std::int64_t kStepLimit = std::int64_t{1} << 40;

// Whether the scan takes its shortcuts (vertical edges a pixel row at a
// time, two edges without the general walk), unless a test asks for every
// sub-scanline through the general walk.
bool& ShortcutsWanted() {
    static bool wanted = true;
    return wanted;
}

}  // namespace

std::uint32_t DraskCubicPieces(const float* p0, const float* c1, const float* c2,
                               const float* p3) {
    const double dx = p3[0] - p0[0], dy = p3[1] - p0[1];
    const double e1 = (c1[1] - p0[1]) * dx - (c1[0] - p0[0]) * dy;
    const double e2 = (p3[0] - c2[0]) * dy - (p3[1] - c2[1]) * dx;
    const double e = 8.0 * std::max(std::abs(e1), std::abs(e2));
    if (!(e >= 1.0)) return 1;  // also for non-finite points
    const double n = std::trunc(std::sqrt(std::sqrt(e)));
    return static_cast<std::uint32_t>(std::clamp(n, 1.0, 36.0));
}

TDraskScanConverter::TDraskScanConverter() {
    for (auto* a : {&next, &bucketHead, &bucketStamp, &top, &bottom, &winding, &order}) {
        a->Init(0, 0, 32, true);
    }
    x.Init(0, 0, 32, true);
    xStep.Init(0, 0, 32, true);
    SetOpacity(256);
}

TDraskScanConverter::~TDraskScanConverter() {
    DraskFree(maskRow);
    for (auto* a : {&next, &bucketHead, &bucketStamp, &top, &bottom, &winding, &order}) {
        a->Free();
    }
    x.Free();
    xStep.Free();
}

void TDraskScanConverter::SetOpacity(std::uint32_t level) {
    opacity = std::min<std::uint32_t>(level, 256);
    coverage.SetOpacity(static_cast<std::int32_t>(opacity));
}

void TDraskScanConverter::SetShortcuts(bool on) {
    ShortcutsWanted() = on;
}

bool TDraskScanConverter::SetMask(const TPixelBufferInfo* maskInfo) {
    if (!maskInfo) {
        mask = nullptr;
        return true;
    }
    if (!output || maskInfo->bitsPerPixel != 8 || maskInfo->width != output->width ||
        maskInfo->height != output->height) {
        return false;
    }
    const std::uint64_t bytes = std::uint64_t{output->width} * 4;
    if (bytes > 0x7FFFFFFFu) return false;
    if (maskRowCapacity < output->width || !maskRow) {
        void* block = DraskAllocate(static_cast<std::uint32_t>(bytes), 1);
        if (!block) return false;
        DraskFree(maskRow);
        maskRow = static_cast<std::uint8_t*>(block);
        maskRowCapacity = output->width;
    }
    mask = maskInfo;
    return true;
}

bool TDraskScanConverter::EnsureCapacity(std::uint32_t edges, std::uint32_t scanlines) {
    const std::uint32_t e = std::max(edges, 3u);
    for (auto* a : {&bucketHead, &bucketStamp}) {
        if (!a->SetCount(scanlines)) return false;
    }
    for (auto* a : {&next, &top, &bottom, &winding}) {
        if (!a->SetCount(e)) return false;
    }
    if (!x.SetCount(e) || !xStep.SetCount(e)) return false;
    edgeCapacity = e;
    scanlineCapacity = scanlines;
    generation = 0;
    std::fill(bucketHead.data, bucketHead.data + scanlines, -1);
    return true;
}

bool TDraskScanConverter::GrowEdges(std::uint32_t edges) {
    const std::uint32_t e = std::max(edges, 3u);
    for (auto* a : {&next, &top, &bottom, &winding}) {
        if (!a->SetCount(e)) return false;
    }
    if (!x.SetCount(e) || !xStep.SetCount(e)) return false;
    edgeCapacity = e;
    return true;
}

bool TDraskScanConverter::BeginPath(std::uint32_t edges) {
    if (!output) return false;
    std::uint32_t f = sampleFactor >= 1.0f && sampleFactor < 256.0f
                          ? static_cast<std::uint32_t>(sampleFactor)
                          : 1u;
    std::uint32_t shift = 0;
    while (f >> (shift + 1)) ++shift;
    sampleShift = shift;
    if (sampleShift > 0 && !coverage.SetSize(output->width, f)) {
        sampleFactor = 1.0f;
        sampleShift = 0;
    }
    const std::uint64_t scanlines = std::uint64_t{output->height} << sampleShift;
    if (scanlines > 0x3FFFFFFFu) return false;
    if (edgeCapacity < edges || scanlineCapacity < scanlines) {
        if (!EnsureCapacity(edges, static_cast<std::uint32_t>(scanlines))) return false;
    }
    rejectLeft = rejectRight = rejectAbove = rejectBelow = 1;
    minTop = std::numeric_limits<std::int32_t>::max();
    maxBottom = std::numeric_limits<std::int32_t>::min();
    edgeCount = 0;
    if (generation > (1u << 30)) generation = 0;
    if (generation == 0) {
        std::fill(bucketStamp.data, bucketStamp.data + bucketStamp.count, -1);
    }
    ++generation;
    return true;
}

std::uint8_t TDraskScanConverter::AddEdge(float x0, float y0, float x1, float y1) {
    // Non-finite points never reach the fixed-point conversions.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) ||
        !std::isfinite(y1)) {
        return 0;
    }
    if (x0 == x1 && y0 == y1) return 0;
    // Growing in the middle of a path keeps the buckets: only the per-edge
    // arrays get longer, so the edges stored so far stay in the table.
    if (edgeCount >= edgeCapacity && !GrowEdges(edgeCapacity * 2)) return 0;
    if (rejectLeft) rejectLeft = x0 < static_cast<float>(clip[0]);
    if (rejectRight) rejectRight = x0 > static_cast<float>(clip[2]);
    if (rejectAbove) rejectAbove = y0 < static_cast<float>(clip[1]);
    if (rejectBelow) rejectBelow = y0 > static_cast<float>(clip[3]);

    const float lim = static_cast<float>(kDraskConstants.coordinateLimit);
    double ax = std::clamp(x0, -lim, lim), bx = std::clamp(x1, -lim, lim);
    double ay = y0, by = y1;
    if (sampleShift > 0) {
        ax *= sampleFactor;
        bx *= sampleFactor;
        ay *= sampleFactor;
        by *= sampleFactor;
    }
    const double step = by != ay ? (bx - ax) / (by - ay) : 0.0;
    const bool down = ay < by;
    const double yUpper = down ? ay : by, yLower = down ? by : ay;
    const double xUpper = down ? ax : bx;
    const std::int32_t t =
        std::max<std::int32_t>(ScanlineOf(yUpper), clip[1] * (1 << sampleShift));
    const std::int32_t b =
        std::min<std::int32_t>(ScanlineOf(yLower), clip[3] * (1 << sampleShift));
    if (t >= b) return 0;

    const double xLimit = static_cast<double>(24000 << sampleShift) * 65536.0;
    const double xAtTop =
        std::clamp((xUpper + step * (t + 0.5 - yUpper)) * 65536.0, -xLimit, xLimit);
    const std::uint32_t e = edgeCount;
    x[e] = static_cast<std::int64_t>(std::nearbyint(xAtTop));
    xStep[e] = std::clamp(static_cast<std::int64_t>(
                              std::clamp(step * 65536.0, -static_cast<double>(kStepLimit),
                                         static_cast<double>(kStepLimit))),
                          -kStepLimit, kStepLimit);
    top[e] = t;
    bottom[e] = b;
    winding[e] = down ? 1 : -1;
    minTop = std::min(minTop, t);
    maxBottom = std::max(maxBottom, b);
    next[e] =
        bucketStamp[t] == static_cast<std::int32_t>(generation) ? bucketHead[t] : -1;
    bucketHead[t] = static_cast<std::int32_t>(e);
    bucketStamp[t] = static_cast<std::int32_t>(generation);
    ++edgeCount;
    return 1;
}

bool TDraskScanConverter::Render() {
    if (rejectLeft || rejectRight || rejectAbove || rejectBelow || opacity == 0) {
        return false;
    }
    if (edgeCount > 1) Scan();
    edgeCount = 0;
    return true;
}

void TDraskScanConverter::FinishRow(std::int32_t row) {
    if (coverage.Empty()) {
        coverage.ResetCountRange();
        return;
    }
    if (!mask) {
        coverage.RenderRow(*output, row, clip[2], colour);
        return;
    }
    const std::int32_t from = std::max(4 * coverage.firstGroup, clip[0]);
    const std::int32_t to = std::min(
        {4 * coverage.lastGroup + 4, clip[2], static_cast<std::int32_t>(output->width)});
    SaveMaskRow(row, from, to);
    coverage.RenderRow(*output, row, clip[2], colour);
    ApplyMaskRow(row, from, to);
}

void TDraskScanConverter::SaveMaskRow(std::int32_t row, std::int32_t from,
                                      std::int32_t to) {
    if (from >= to || row < 0 || static_cast<std::uint32_t>(row) >= output->height)
        return;
    const std::uint32_t bpp = output->bitsPerPixel / 8;
    DraskCopyMemory(maskRow + from * bpp,
                    output->Row(static_cast<std::uint32_t>(row)) + from * bpp,
                    static_cast<std::uint32_t>(to - from) * bpp);
}

void TDraskScanConverter::ApplyMaskRow(std::int32_t row, std::int32_t from,
                                       std::int32_t to) {
    if (from >= to || row < 0 || static_cast<std::uint32_t>(row) >= output->height)
        return;
    const std::uint8_t* m = mask->Row(static_cast<std::uint32_t>(row));
    std::uint8_t* px = output->Row(static_cast<std::uint32_t>(row));
    auto mix = [](std::int32_t saved, std::int32_t drawn, std::int32_t weight,
                  std::int32_t shift) {
        return saved + (((drawn - saved) * weight) >> shift);
    };
    switch (output->bitsPerPixel) {
        case 8:
        case 32: {
            const std::uint32_t bpp = output->bitsPerPixel / 8;
            for (std::int32_t i = from; i < to; ++i) {
                for (std::uint32_t k = 0; k < bpp; ++k) {
                    const std::size_t at = i * bpp + k;
                    px[at] =
                        static_cast<std::uint8_t>(mix(maskRow[at], px[at], m[i] + 1, 8));
                }
            }
            break;
        }
        case 16: {
            const TDraskChannelLayout& l = DraskOutputLayout(*output);
            auto* out16 = reinterpret_cast<std::uint16_t*>(px);
            const auto* saved16 = reinterpret_cast<const std::uint16_t*>(maskRow);
            for (std::int32_t i = from; i < to; ++i) {
                const std::int32_t w = (m[i] >> 3) + 1;
                std::uint32_t result = 0;
                for (std::uint32_t channelMask : {l.redMask, l.greenMask, l.blueMask}) {
                    const std::int32_t s =
                        static_cast<std::int32_t>(saved16[i] & channelMask);
                    const std::int32_t d =
                        static_cast<std::int32_t>(out16[i] & channelMask);
                    result |= static_cast<std::uint32_t>(mix(s, d, w, 5)) & channelMask;
                }
                out16[i] = static_cast<std::uint16_t>(result);
            }
            break;
        }
        default:
            break;
    }
}

void TDraskScanConverter::FillRun(std::int32_t y, std::int32_t xl, std::int32_t xr) {
    rowMinX = std::min(rowMinX, xl);
    rowMaxX = std::max(rowMaxX, xr);
    xr = std::min(xr, static_cast<std::int32_t>(output->width));
    xl = std::max(xl, 0);
    if (xl >= xr || y < 0 || static_cast<std::uint32_t>(y) >= output->height) return;
    std::uint8_t* row = output->Row(static_cast<std::uint32_t>(y));
    switch (output->bitsPerPixel) {
        case 32: {
            auto* px = reinterpret_cast<std::uint32_t*>(row);
            if (opacity >= 255) {
                std::fill(px + xl, px + xr, colour);
            } else {
                for (std::int32_t i = xl; i < xr; ++i) {
                    px[i] = DraskBlend32(px[i], colour, opacity + 1);
                }
            }
            break;
        }
        case 16: {
            const TDraskChannelLayout& l = DraskOutputLayout(*output);
            std::uint32_t colours[4];
            const std::uint32_t r8 = (colour >> 16) & 255u, g8 = (colour >> 8) & 255u,
                                b8 = colour & 255u;
            for (std::int32_t k = 0; k < 4; ++k) {
                const std::uint32_t d = Drask2DDitherMatrix[y & 3][(xl + k) & 3];
                auto q = [d](std::uint32_t c) {
                    return std::min((32 * c + d) >> 8, 31u);
                };
                colours[k] = (q(r8) << l.redShift) | (q(g8) << l.greenShift) | q(b8);
            }
            auto* px = reinterpret_cast<std::uint16_t*>(row);
            for (std::int32_t i = xl; i < xr; ++i) {
                const std::uint32_t c = colours[i & 3];
                px[i] = opacity >= 255
                            ? static_cast<std::uint16_t>(c)
                            : DraskBlend16(px[i], c, opacity >> 3, l.redBlueMask);
            }
            break;
        }
        case 8:
            std::fill(row + xl, row + xr, std::uint8_t{255});
            break;
        default:
            break;
    }
}

void TDraskScanConverter::Scan() {
    if (!order.SetCount(edgeCount)) return;
    if (texture) coverage.renderY = minTop >> sampleShift;
    const std::int32_t gen = static_cast<std::int32_t>(generation);
    const std::int32_t rowMask = (1 << sampleShift) - 1;
    std::int32_t* ord = order.data;
    std::int64_t* xs = x.data;
    const std::int64_t* steps = xStep.data;
    const std::int32_t* wind = winding.data;
    // One run between two edges on scanline y; both edges then step on.
    const std::int64_t lo = std::int64_t{clip[0]} << sampleShift;
    const std::int64_t hi = std::int64_t{clip[2]} << sampleShift;
    const bool supersampled = sampleShift > 0;
    const std::int32_t rowSamples = 1 << sampleShift;
    // Whole groups of four pixels that a run covers on every sub-scanline of
    // a row may be stored straight into the output (as the coverage row
    // would store them) where the row would put the fill colour itself:
    // opaque solid 32-bit fills without a mask or a combine function.
    const bool storeWhole = supersampled && output->bitsPerPixel == 32 && !mask &&
                            !coverage.texture && !coverage.combine &&
                            coverage.opacity >= 255;
    const std::int32_t groupShift = static_cast<std::int32_t>(sampleShift) + 2;
    const std::int32_t groupSamples = 1 << groupShift;
    const std::int32_t storeWidth =
        static_cast<std::int32_t>(std::min<std::uint32_t>(coverage.width, output->width));
    std::int32_t y = minTop;
    // The sub-scanlines a run stands for: the scanlines from y on whose
    // edges do not move (vertical edges) up to the end of the pixel row.
    std::uint32_t weight = 1;
    // The fill colour into pixels |from| <= x < |to| of output row |row|.
    const auto store = [&](std::int32_t row, std::int32_t from, std::int32_t to) {
        if (from >= to || row < 0 || static_cast<std::uint32_t>(row) >= output->height)
            return;
        auto* px = reinterpret_cast<std::uint32_t*>(
            output->Row(static_cast<std::uint32_t>(row)));
        static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
        std::wmemset(reinterpret_cast<wchar_t*>(px + from), static_cast<wchar_t>(colour),
                     static_cast<std::size_t>(to - from));
    };
    // The stretches stored straight in the row being scanned.
    std::vector<std::pair<std::int32_t, std::int32_t>>& stored = storedRuns;
    // The run of |weight| sub-scanlines from |xl| to |xr| (sub-samples).
    auto spans = [&](std::int32_t xl, std::int32_t xr) {
        const std::int32_t row = y >> sampleShift;
        if (!storeWhole || weight != static_cast<std::uint32_t>(rowSamples) || row < 0 ||
            static_cast<std::uint32_t>(row) >= output->height) {
            coverage.AddSpans(xl, xr, weight);
            return;
        }
        // As AddSpans bounds the run.
        const std::int32_t x0 = std::max(xl, 0);
        const std::int32_t x1 = static_cast<std::int32_t>(
            std::min<std::int64_t>(xr, std::int64_t{coverage.limit} - 1));
        const std::int32_t g0 = x0 <= 0 ? 0 : (x0 + groupSamples - 1) >> groupShift;
        const std::int32_t g1 = x1 <= 0 ? 0 : x1 >> groupShift;
        if (g0 >= g1) {
            coverage.AddSpans(xl, xr, weight);
            return;
        }
        const std::int32_t from = std::min(4 * g0, storeWidth);
        const std::int32_t to = std::min(4 * g1, storeWidth);
        store(row, from, to);
        stored.push_back({from, to});
        coverage.MarkStored(g0, g1);
        coverage.AddSpans(x0, g0 * groupSamples, weight);
        coverage.AddSpans(g1 * groupSamples, x1, weight);
    };
    auto run = [&](std::int32_t left, std::int32_t right) {
        const std::int64_t xl =
            std::clamp<std::int64_t>((xs[left] + 0x8000) >> 16, lo, hi);
        const std::int64_t xr =
            std::clamp<std::int64_t>((xs[right] + 0x8000) >> 16, lo, hi);
        if (!supersampled) {
            FillRun(y, static_cast<std::int32_t>(xl), static_cast<std::int32_t>(xr));
        } else if (weight == 1) {
            coverage.AddSpan(y, static_cast<std::int32_t>(xl),
                             static_cast<std::int32_t>(xr));
        } else {
            spans(static_cast<std::int32_t>(xl), static_cast<std::int32_t>(xr));
        }
        xs[left] += steps[left];
        xs[right] += steps[right];
    };
    std::int32_t active = -1;
    std::int32_t nextStart = maxBottom;
    // The scanlines where edges start, in order.
    std::vector<std::int32_t>& tops = edgeTops;
    tops.assign(top.data, top.data + edgeCount);
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    std::size_t nextTop = 0;
    auto rowStep = [&] {
        ++y;
        if (sampleShift > 0 && (y & rowMask) == 0) FinishRow((y - 1) >> sampleShift);
    };
    while (y <= maxBottom) {
        // Merge the edges that start here in front of the active list.
        if (y < static_cast<std::int32_t>(bucketStamp.count) && bucketStamp[y] == gen) {
            std::int32_t tail = bucketHead[y];
            while (next[tail] >= 0) tail = next[tail];
            next[tail] = active;
            active = bucketHead[y];
            // The next scanline where edges start, from the sorted tops.
            while (nextTop < tops.size() && tops[nextTop] <= y) ++nextTop;
            nextStart = nextTop < tops.size() && tops[nextTop] < maxBottom ? tops[nextTop]
                                                                           : maxBottom;
        }
        std::int32_t limit = nextStart;
        // Drop finished edges; the others give the scanlines until the next
        // change of the list.
        std::int32_t n = 0;
        for (std::int32_t* link = &active; *link >= 0;) {
            const std::int32_t e = *link;
            if (bottom[e] > y) {
                ord[n++] = e;
                limit = std::min(limit, bottom[e]);
                link = &next[e];
            } else {
                *link = next[e];
            }
        }
        if (n < 2) {
            rowStep();
            continue;
        }
        // Vertical edges keep their places until the list changes: their
        // sub-scanlines within a pixel row give the same runs.
        bool vertical = supersampled && ShortcutsWanted();
        for (std::int32_t i = 0; i < n && vertical; ++i) vertical = steps[ord[i]] == 0;
        while (y < limit) {
            weight = 1;
            // Whole pixel rows that vertical edges alone cross, from y on:
            // their counts are those of the first, which serve them all.
            std::int32_t sameRows = 0;
            if (vertical) {
                const std::int32_t rowEnd = (y | (rowSamples - 1)) + 1;
                weight = static_cast<std::uint32_t>(std::min(limit, rowEnd) - y);
                if (weight == static_cast<std::uint32_t>(rowSamples) && !mask)
                    sameRows = (limit - y) >> sampleShift;
            }
            stored.clear();
            if (supersampled && n == 2 && !vertical && ShortcutsWanted()) {
                // Two edges: one run between them (none by the non-zero rule
                // when they wind alike) on each sub-scanline, up to the end
                // of the pixel row or of the list, in the order and with the
                // steps of the walk below.
                const std::int32_t end = std::min(limit, (y | (rowSamples - 1)) + 1);
                std::int32_t a = ord[0], b = ord[1];
                const bool between = !nonZero || wind[a] + wind[b] == 0;
                for (;;) {
                    if (xs[a] > xs[b]) std::swap(a, b);
                    if (between) {
                        // run(a, b) of one sub-scanline, written out.
                        const std::int64_t xl =
                            std::clamp<std::int64_t>((xs[a] + 0x8000) >> 16, lo, hi);
                        const std::int64_t xr =
                            std::clamp<std::int64_t>((xs[b] + 0x8000) >> 16, lo, hi);
                        coverage.AddSpan(y, static_cast<std::int32_t>(xl),
                                         static_cast<std::int32_t>(xr));
                    }
                    xs[a] += steps[a];
                    xs[b] += steps[b];
                    rowStep();
                    if (y >= end) break;
                }
                ord[0] = a;
                ord[1] = b;
                continue;
            }
            // Insertion sort by x: the order of the previous scanline is
            // nearly right.
            for (std::int32_t i = 1; i < n; ++i) {
                const std::int32_t e = ord[i];
                const std::int64_t ex = xs[e];
                std::int32_t j = i;
                for (; j > 0 && xs[ord[j - 1]] > ex; --j) ord[j] = ord[j - 1];
                ord[j] = e;
            }
            const bool plain = sampleShift == 0;
            const bool masked = plain && mask;
            if (plain) {
                rowMinX = clip[2];
                rowMaxX = clip[0];
                if (masked)
                    SaveMaskRow(y, clip[0],
                                std::min<std::int32_t>(clip[2], output->width));
            }
            if (nonZero) {
                std::int32_t sum = 0, open = -1;
                for (std::int32_t i = 0; i < n; ++i) {
                    const std::int32_t e = ord[i];
                    if (sum == 0) {
                        open = e;
                        sum = wind[e];
                    } else {
                        sum += wind[e];
                        if (sum == 0) {
                            run(open, e);
                        } else {
                            xs[e] += steps[e];
                        }
                    }
                }
                if (sum != 0) xs[open] += steps[open];
            } else {
                std::int32_t i = 0;
                for (; i + 1 < n; i += 2) run(ord[i], ord[i + 1]);
                if (i < n) xs[ord[i]] += steps[ord[i]];
            }
            if (masked)
                ApplyMaskRow(y, std::max(rowMinX, 0),
                             std::min<std::int32_t>(rowMaxX, output->width));
            if (sameRows > 1) {
                // Each row of the stretch takes the first row's stores and
                // counts; the counts are cleared after the last.
                // A few rows at a time, so that the rows stored straight are
                // still close at hand when their partly covered ends follow.
                constexpr std::int32_t kRowsAtATime = 8;
                const std::int32_t firstRow = y >> sampleShift;
                if (storeWhole && !coverage.combine) {
                    // Opaque solid rows: the pixels the counts give, found
                    // once, and each row stored and blended in turn.
                    coverage.OpaquePixels32(clip[2], output->width, opaqueGroups,
                                            opaquePixels);
                    const __m128i zero = _mm_setzero_si128();
                    const __m128i source = _mm_cvtsi32_si128(static_cast<int>(colour));
                    const __m128i sourcePair = _mm_unpacklo_epi8(
                        _mm_shuffle_epi32(source, 0), zero);  // two pixels, 16-bit lanes
                    for (std::int32_t k = 0; k < sameRows; ++k) {
                        const std::int32_t row = firstRow + k;
                        if (row < 0 || static_cast<std::uint32_t>(row) >= output->height)
                            continue;
                        if (k > 0) {
                            for (const auto& [from, to] : stored) store(row, from, to);
                        }
                        auto* px = reinterpret_cast<std::uint32_t*>(
                            output->Row(static_cast<std::uint32_t>(row)));
                        for (const TDraskCoverageRow::sBlendGroup& g : opaqueGroups)
                            BlendFour(px + g.x, sourcePair, g.alpha, zero);
                        for (const auto& [column, a] : opaquePixels) {
                            px[column] = a == TDraskCoverageRow::kStoreColour
                                             ? colour
                                             : DraskBlend32(px[column], colour, a);
                        }
                    }
                    coverage.ClearCounts();
                    coverage.ResetCountRange();
                    y += sameRows << sampleShift;
                    continue;
                }
                coverage.keepCounts = true;
                for (std::int32_t k0 = 0; k0 < sameRows; k0 += kRowsAtATime) {
                    const std::int32_t rows = std::min(kRowsAtATime, sameRows - k0);
                    for (std::int32_t k = std::max(k0, 1); k < k0 + rows; ++k) {
                        for (const auto& [from, to] : stored)
                            store(firstRow + k, from, to);
                    }
                    if (!coverage.Empty())
                        coverage.RenderRows(*output, firstRow + k0, rows, clip[2],
                                            colour);
                }
                coverage.keepCounts = false;
                coverage.ClearCounts();
                coverage.ResetCountRange();
                y += sameRows << sampleShift;
                continue;
            }
            // A run of several sub-scanlines has stepped its edges once;
            // vertical edges do not move.
            y += static_cast<std::int32_t>(weight) - 1;
            rowStep();
        }
    }
    if (sampleShift > 0 && (y & rowMask) != 0) FinishRow((maxBottom - 1) >> sampleShift);
}
