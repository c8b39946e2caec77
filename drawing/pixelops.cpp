// Pixel loops of TPixels.
#include "drawing/pixelops_internal.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define MODEVA_PIXELOPS_AVX2 1
#endif

#include "model/box2d.h"
#include "model/hostservices.h"

namespace pixelops {
namespace {

// The factor 2^-shift, kept below 2^30 (beyond that every box is the whole
// source anyway).
std::int64_t ReductionFactor(int shift) {
    return std::int64_t{1} << std::min(-shift, 30);
}

}  // namespace

int ReducedSide(int side, int shift) {
    const std::int64_t f = ReductionFactor(shift);
    return side >= f ? static_cast<int>(side / f) : 1;
}

void Reduce(const TConstView& src, int shift, const TView& dst) {
    const std::int64_t f = ReductionFactor(shift);
    const int boxWidth = static_cast<int>(std::min<std::int64_t>(f, src.width));
    const int boxHeight = static_cast<int>(std::min<std::int64_t>(f, src.height));
    const std::uint64_t count = std::uint64_t(boxWidth) * std::uint64_t(boxHeight);
    if (count == 0) return;
    for (int r = 0; r < dst.height; ++r) {
        std::uint32_t* out = dst.words + std::int64_t{r} * dst.width;
        for (int c = 0; c < dst.width; ++c) {
            std::uint64_t red = 0, green = 0, blue = 0;
            for (int y = 0; y < boxHeight; ++y) {
                const std::uint32_t* in = &src.words[(r * f + y) * src.width + c * f];
                for (int x = 0; x < boxWidth; ++x) {
                    red += (in[x] & kRedMask) >> kRedShift;
                    green += (in[x] & kGreenMask) >> kGreenShift;
                    blue += (in[x] & kBlueMask) >> kBlueShift;
                }
            }
            out[c] = (static_cast<std::uint32_t>(red / count) << kRedShift) |
                     (static_cast<std::uint32_t>(green / count) << kGreenShift) |
                     (static_cast<std::uint32_t>(blue / count) << kBlueShift);
        }
    }
}

std::int64_t ToFixed(double value) {
    constexpr double kLimit = 1152921504606846976.0;  // 2^60
    const double scaled = value * 65536.0;
    if (!(scaled > -kLimit)) return scaled != scaled ? 0 : -(std::int64_t{1} << 60);
    if (!(scaled < kLimit)) return std::int64_t{1} << 60;
    return static_cast<std::int64_t>(scaled);
}

TStepping WholeImageStepping(int srcWidth, int srcHeight, int width, int height) {
    TStepping s;
    s.stepX = ToFixed(double(srcWidth) / width);
    s.stepY = ToFixed(double(srcHeight) / height);
    return s;
}

TStepping RegionStepping(const TBox2D& region, int width, int height) {
    TStepping s;
    s.startX = ToFixed(region.GetMin().x);
    s.startY = ToFixed(region.GetMin().y);
    s.stepX = ToFixed(region.GetWidth() / width);
    s.stepY = ToFixed(region.GetHeight() / height);
    return s;
}

std::uint32_t SampleBilinear(const TConstView& src, std::int64_t px, std::int64_t py) {
    const int ix = static_cast<int>(px >> 16);
    const int iy = static_cast<int>(py >> 16);
    const std::uint32_t fx = static_cast<std::uint32_t>(px >> 8) & 255u;
    const std::uint32_t fy = static_cast<std::uint32_t>(py >> 8) & 255u;
    const bool right = ix + 2 < src.width;
    const bool below = iy + 2 < src.height;
    const std::uint32_t p00 = src.At(ix, iy);
    const std::uint32_t p10 = right ? src.At(ix + 1, iy) : p00;
    const std::uint32_t p01 = below ? src.At(ix, iy + 1) : p00;
    const std::uint32_t p11 = right && below ? src.At(ix + 1, iy + 1) : p00;
    return Blend(Blend(p00, p10, fx), Blend(p01, p11, fx), fy);
}

namespace {

// start + i step for the output pixel |i| (0 or more), where start and step
// lie within +-2^60 (ToFixed). A position past +-2^61, far outside any
// source, is answered as 2^62 with the product's sign, so that a region of
// absurd size cannot overflow.
std::int64_t SamplePosition(std::int64_t start, std::int64_t step, int i) {
    constexpr std::int64_t kFar = std::int64_t{1} << 61;
    if (i > 0 && (step > kFar / i || step < -kFar / i))
        return step > 0 ? 2 * kFar : -2 * kFar;
    return start + step * i;
}

// Bilinear rescaling a row at a time. Each sample is
//   Blend(Blend(p00, p10, fx), Blend(p01, p11, fx), fy),
// and Blend gives every 8-bit channel as a + floor((b - a) t / 256), that is
// (256 a + (b - a) t) >> 8, whose sum lies in 0..65280: 16-bit lanes hold it
// exactly even where (b - a) t wraps on its way. The horizontal blends of a
// source row are the same for every output row that reads it, so they are
// made once per source row into a row of 16-bit channels ("spread" row, four
// lanes a pixel in the word's byte order) and kept while the next output row
// reads the same row; each output row then blends two spread rows vertically.
// Columns whose sample has no right neighbour (the last two source columns)
// and rows without a lower neighbour follow SampleBilinear's own rule apart.

// The channel |lane| (0..3, byte order) of |word|.
inline std::uint32_t LaneOf(std::uint32_t word, int lane) {
    return (word >> (8 * lane)) & 255u;
}

// Spread-row pieces one pixel at a time: the remainder of each vector loop,
// and the whole row where SSE2 is missing.
void HorizontalBlendTail(const std::uint32_t* row, const std::int32_t* index,
                         const std::uint16_t* weights, int from, int count,
                         std::uint16_t* out) {
    for (int j = from; j < count; ++j) {
        const std::uint32_t left = row[index[j]], right = row[index[j] + 1];
        const std::uint32_t t = weights[4 * j];
        for (int lane = 0; lane < 4; ++lane) {
            const std::uint32_t a = LaneOf(left, lane), b = LaneOf(right, lane);
            out[4 * j + lane] = static_cast<std::uint16_t>((a * (256 - t) + b * t) >> 8);
        }
    }
}

void VerticalBlendTail(const std::uint16_t* top, const std::uint16_t* bottom,
                       std::uint32_t fy, int from, int count, std::uint32_t* out) {
    for (int j = from; j < count; ++j) {
        std::uint32_t word = 0;
        for (int lane = 0; lane < 4; ++lane) {
            const std::uint32_t a = top[4 * j + lane], b = bottom[4 * j + lane];
            word |= ((a * (256 - fy) + b * fy) >> 8) << (8 * lane);
        }
        out[j] = word;
    }
}

// out[j] = Blend(row[index[j]], row[index[j] + 1], weight of j), spread, for
// j from |from| to |count|; every index[j] + 1 must lie in the row. The same
// columns of |next|, the row most likely blended after this one, are
// fetched into the cache on the way.
void HorizontalBlend(const std::uint32_t* row, const std::uint32_t* next,
                     const std::int32_t* index, const std::uint16_t* weights, int from,
                     int count, std::uint16_t* out) {
    int j = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; j + 2 <= count; j += 2) {
        _mm_prefetch(reinterpret_cast<const char*>(next + index[j]), _MM_HINT_T0);
        // Two pixel pairs, interleaved into both left pixels and both right
        // ones, widened to 16-bit lanes.
        const __m128i pair0 =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[j]));
        const __m128i pair1 =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[j + 1]));
        const __m128i mixed = _mm_unpacklo_epi32(pair0, pair1);
        const __m128i left = _mm_unpacklo_epi8(mixed, zero);
        const __m128i right = _mm_unpackhi_epi8(mixed, zero);
        const __m128i t =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 4 * j));
        const __m128i sum = _mm_add_epi16(_mm_slli_epi16(left, 8),
                                          _mm_mullo_epi16(_mm_sub_epi16(right, left), t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), _mm_srli_epi16(sum, 8));
    }
#endif
    HorizontalBlendTail(row, index, weights, j, count, out);
}

// out[j] = row[index[j]], spread: the lower row of samples without a lower
// neighbour, where the pixel itself stands in for both of its lower ones.
void SpreadPixels(const std::uint32_t* row, const std::int32_t* index, int count,
                  std::uint16_t* out) {
    for (int j = 0; j < count; ++j) {
        for (int lane = 0; lane < 4; ++lane) {
            out[4 * j + lane] = static_cast<std::uint16_t>(LaneOf(row[index[j]], lane));
        }
    }
}

// out[j] = Blend(top[j], bottom[j], fy) of two spread rows, packed to words,
// for j from |from| to |count|.
void VerticalBlend(const std::uint16_t* top, const std::uint16_t* bottom,
                   std::uint32_t fy, int from, int count, std::uint32_t* out) {
    int j = from;
#if defined(__SSE2__)
    // 256 a + (b - a) t as a (256 - t) + b t: two products, no shift.
    const __m128i f0 = _mm_set1_epi16(static_cast<short>(256 - fy));
    const __m128i f1 = _mm_set1_epi16(static_cast<short>(fy));
    const auto blend = [&f0, &f1](const std::uint16_t* a, const std::uint16_t* b) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i sum =
            _mm_add_epi16(_mm_mullo_epi16(va, f0), _mm_mullo_epi16(vb, f1));
        return _mm_srli_epi16(sum, 8);
    };
    for (; j + 4 <= count; j += 4) {
        const __m128i low = blend(top + 4 * j, bottom + 4 * j);
        const __m128i high = blend(top + 4 * j + 8, bottom + 4 * j + 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         _mm_packus_epi16(low, high));
    }
#endif
    VerticalBlendTail(top, bottom, fy, j, count, out);
}

#if defined(MODEVA_PIXELOPS_AVX2)
// HorizontalBlend and VerticalBlend four and eight pixels at a time, for
// processors with AVX2 (the same lanes, twice as many per instruction).

// The horizontal blends of four pixel pairs held as |mixed|: pixels 0 and 1
// in the lower half, 2 and 3 in the upper one, each half holding both left
// pixels, then both right ones. Writes them spread to |out|.
__attribute__((target("avx2"))) inline void BlendPairsWide(__m256i mixed,
                                                           const std::uint16_t* weights,
                                                           std::uint16_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i left = _mm256_unpacklo_epi8(mixed, zero);
    const __m256i right = _mm256_unpackhi_epi8(mixed, zero);
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
    const __m256i sum = _mm256_add_epi16(
        _mm256_slli_epi16(left, 8), _mm256_mullo_epi16(_mm256_sub_epi16(right, left), t));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_srli_epi16(sum, 8));
}

// The horizontal blends of the four columns from |j| of a group whose pairs
// lie within the eight words of |row| from index[j], picked by the group's
// |order| (eight word offsets).
__attribute__((target("avx2"))) inline void BlendNearGroupWide(
    const std::uint32_t* row, const std::int32_t* index, const std::uint16_t* weights,
    const std::uint8_t* order, int j, std::uint16_t* out) {
    const __m256i words =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + index[j]));
    const __m256i picks =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(order)));
    BlendPairsWide(_mm256_permutevar8x32_epi32(words, picks), weights + 4 * j,
                   out + 4 * j);
}

// The first |nearGroups| groups of four columns take their pairs with
// BlendNearGroupWide; the rest load each pair apart.
__attribute__((target("avx2"))) void HorizontalBlendWide(
    const std::uint32_t* row, const std::uint32_t* next, const std::int32_t* index,
    const std::uint16_t* weights, const std::uint8_t* order, int nearGroups, int count,
    std::uint16_t* out) {
    int j = 0;
    int g = 0;
    for (; g + 2 <= nearGroups; g += 2, j += 8) {
        // Two near groups read at most sixteen words, one cache line: one
        // fetch ahead serves both.
        _mm_prefetch(reinterpret_cast<const char*>(next + index[j]), _MM_HINT_T0);
        BlendNearGroupWide(row, index, weights, order + 8 * g, j, out);
        BlendNearGroupWide(row, index, weights, order + 8 * (g + 1), j + 4, out);
    }
    if (g < nearGroups) {
        _mm_prefetch(reinterpret_cast<const char*>(next + index[j]), _MM_HINT_T0);
        BlendNearGroupWide(row, index, weights, order + 8 * g, j, out);
        j += 4;
    }
    for (; j + 4 <= count; j += 4) {
        _mm_prefetch(reinterpret_cast<const char*>(next + index[j]), _MM_HINT_T0);
        const __m128i low = _mm_unpacklo_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[j])),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[j + 1])));
        const __m128i high = _mm_unpacklo_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[j + 2])),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[j + 3])));
        BlendPairsWide(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1),
                       weights + 4 * j, out + 4 * j);
    }
    HorizontalBlend(row, next, index, weights, j, count, out);
}

// Four spread pixels of |a| and |b| blended by weights |f0| = 256 - fy and
// |f1| = fy (every lane the weight).
__attribute__((target("avx2"))) inline __m256i BlendSpreadWide(const std::uint16_t* a,
                                                               const std::uint16_t* b,
                                                               __m256i f0, __m256i f1) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i sum =
        _mm256_add_epi16(_mm256_mullo_epi16(va, f0), _mm256_mullo_epi16(vb, f1));
    return _mm256_srli_epi16(sum, 8);
}

__attribute__((target("avx2"))) void VerticalBlendWide(const std::uint16_t* top,
                                                       const std::uint16_t* bottom,
                                                       std::uint32_t fy, int count,
                                                       std::uint32_t* out) {
    const __m256i f0 = _mm256_set1_epi16(static_cast<short>(256 - fy));
    const __m256i f1 = _mm256_set1_epi16(static_cast<short>(fy));
    int j = 0;
#pragma GCC unroll 2
    for (; j + 8 <= count; j += 8) {
        // The pack works within halves: pixels 0 1 4 5 | 2 3 6 7, put back
        // in order by 64-bit quarters.
        const __m256i packed = _mm256_packus_epi16(
            BlendSpreadWide(top + 4 * j, bottom + 4 * j, f0, f1),
            BlendSpreadWide(top + 4 * j + 16, bottom + 4 * j + 16, f0, f1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
    VerticalBlend(top, bottom, fy, j, count, out);
}

// Whether this processor runs the wide forms.
bool HasWideBlends() {
    __builtin_cpu_init();  // in case this runs before the runtime's own set-up
    return __builtin_cpu_supports("avx2");
}
#endif

// The per-call state of a bilinear rescale: the columns that have a right
// neighbour, with their source index and horizontal weight (four times, one
// per lane), and two spread rows, each remembering which source row it holds.
class TBilinearRows {
  public:
    TBilinearRows(const TConstView& src, std::int64_t startX, std::int64_t stepX,
                  int first, int last)
        : src_(src) {
        // Positions move monotonically, so the columns with a right
        // neighbour form one run inside [first, last).
        runFirst_ = last;
        runLast_ = first;
        for (int c = first; c < last; ++c) {
            if ((SamplePosition(startX, stepX, c) >> 16) < src.width - 2) {
                runFirst_ = std::min(runFirst_, c);
                runLast_ = c + 1;
            }
        }
        const int count = std::max(runLast_ - runFirst_, 0);
        index_.resize(count);
        // The weights and the two spread rows share one block. The horizontal
        // pass reads the weights while it writes a spread row at the same
        // pace; were the two a multiple of 4 KiB apart, each read would seem
        // to depend on the write just before it and wait for it. The rows
        // start half a KiB and one KiB past such multiples instead.
        const std::size_t n = 4 * std::size_t(count);
        const std::size_t slot0 = SkewedStart(n, 512);
        const std::size_t slot1 = SkewedStart(slot0 + n, 1024);
        storage_.resize(slot1 + n);
        weights_ = storage_.data();
        slots_[0].spread = storage_.data() + slot0;
        slots_[1].spread = storage_.data() + slot1;
        for (int j = 0; j < count; ++j) {
            const std::int64_t px = SamplePosition(startX, stepX, runFirst_ + j);
            index_[j] = static_cast<std::int32_t>(px >> 16);
            const auto fx = static_cast<std::uint16_t>((px >> 8) & 255);
            std::fill_n(weights_ + 4 * std::size_t(j), 4, fx);
        }
        // The leading groups of four columns whose pairs lie within the eight
        // words from the group's first index, inside the row: where the step
        // is at most two pixels, all but the last few.
        order_.resize(2 * std::size_t(count));
        for (int j = 0; j + 4 <= count; j += 4, ++nearGroups_) {
            const std::int32_t base = index_[j];
            if (index_[j + 3] < base || index_[j + 3] + 1 - base > 7 ||
                base > src.width - 8) {
                break;
            }
            std::uint8_t* picks = &order_[2 * std::size_t(j)];
            for (int k = 0; k < 2; ++k) {
                const auto left0 = static_cast<std::uint8_t>(index_[j + 2 * k] - base);
                const auto left1 =
                    static_cast<std::uint8_t>(index_[j + 2 * k + 1] - base);
                const std::uint8_t half[4] = {left0, left1, std::uint8_t(left0 + 1),
                                              std::uint8_t(left1 + 1)};
                std::copy_n(half, 4, picks + 4 * k);
            }
        }
    }

    int RunFirst() const { return runFirst_; }
    int RunCount() const { return static_cast<int>(index_.size()); }

    // Writes the run's samples of the output row at |py| to |out| (indexed
    // by the run's own columns).
    void Row(std::int64_t py, std::uint32_t* out) {
        const int iy = static_cast<int>(py >> 16);
        const std::uint32_t fy = static_cast<std::uint32_t>(py >> 8) & 255u;
        const std::uint16_t* top = Spread(iy, false, nullptr);
        // Without a lower neighbour, p01 = p11 = p00: the lower horizontal
        // blend is the pixel itself.
        const bool below = iy + 2 < src_.height;
        const std::uint16_t* bottom =
            below ? Spread(iy + 1, false, top) : Spread(iy, true, top);
#if defined(MODEVA_PIXELOPS_AVX2)
        if (wide_) {
            VerticalBlendWide(top, bottom, fy, RunCount(), out);
            return;
        }
#endif
        VerticalBlend(top, bottom, fy, 0, RunCount(), out);
    }

  private:
    struct sSlot {
        int row = -1;
        bool plain = false;  // the pixels themselves, not the horizontal blends
        std::uint16_t* spread = nullptr;
    };

    // The first index at or past |end| (in 16-bit units) that lies |skew|
    // bytes past a multiple of 4 KiB from the start of the block.
    static std::size_t SkewedStart(std::size_t end, std::size_t skew) {
        constexpr std::size_t kPage = 4096 / sizeof(std::uint16_t);
        const std::size_t start = end / kPage * kPage + skew / sizeof(std::uint16_t);
        return start >= end ? start : start + kPage;
    }

    // The spread row of source row |iy|, horizontal blends or |plain|
    // pixels, from a slot other than the one holding |keep|.
    const std::uint16_t* Spread(int iy, bool plain, const std::uint16_t* keep) {
        for (sSlot& slot : slots_) {
            if (slot.row == iy && slot.plain == plain) return slot.spread;
        }
        sSlot& slot = slots_[0].spread == keep ? slots_[1] : slots_[0];
        const std::uint32_t* row = src_.words + std::int64_t{iy} * src_.width;
        // The row below is most often the next one blended: it is fetched
        // into the cache while this one is.
        const std::uint32_t* next = iy + 1 < src_.height ? row + src_.width : row;
        if (plain) {
            SpreadPixels(row, index_.data(), RunCount(), slot.spread);
        } else {
#if defined(MODEVA_PIXELOPS_AVX2)
            if (wide_) {
                HorizontalBlendWide(row, next, index_.data(), weights_, order_.data(),
                                    nearGroups_, RunCount(), slot.spread);
            }
#endif
            if (!wide_) {
                HorizontalBlend(row, next, index_.data(), weights_, 0, RunCount(),
                                slot.spread);
            }
        }
        slot.row = iy;
        slot.plain = plain;
        return slot.spread;
    }

    TConstView src_;
#if defined(MODEVA_PIXELOPS_AVX2)
    bool wide_ = HasWideBlends();
#else
    bool wide_ = false;
#endif
    int runFirst_ = 0;
    int runLast_ = 0;
    std::vector<std::int32_t> index_;
    std::vector<std::uint16_t> storage_;
    std::uint16_t* weights_ = nullptr;
    // For each group of four columns, the offsets of its left and right
    // pixels from the group's first index (see HorizontalBlendWide).
    std::vector<std::uint8_t> order_;
    int nearGroups_ = 0;
    sSlot slots_[2];
};

}  // namespace

void Resample(const TConstView& src, const TStepping& stepping, eSampling sampling,
              const TView& dst, int x, int y, int width, int height) {
    // The sample positions move monotonically along a row, so the columns
    // whose sample lies in the source and whose target lies in the
    // destination form one run [first, last). Target positions are summed
    // in 64 bits: a rectangle far off the destination must not wrap onto it.
    int first = width;
    int last = 0;
    for (int c = 0; c < width; ++c) {
        const std::int64_t ix = SamplePosition(stepping.startX, stepping.stepX, c) >> 16;
        const std::int64_t tx = std::int64_t{x} + c;
        if (ix >= 0 && ix < src.width && tx >= 0 && tx < dst.width) {
            first = std::min(first, c);
            last = c + 1;
        }
    }
    if (sampling == eSampling::kNearest) {
        if (first >= last) return;
        // The run's source columns, once for every row.
        std::vector<std::int32_t> columns(static_cast<std::size_t>(last - first));
        std::int64_t px = SamplePosition(stepping.startX, stepping.stepX, first);
        for (std::int32_t& column : columns) {
            column = static_cast<std::int32_t>(px >> 16);
            px += stepping.stepX;
        }
        const std::int32_t* const index = columns.data();
        const int count = last - first;
        std::int64_t previousRow = -1;  // the source row of the row just written
        const std::uint32_t* previous = nullptr;
        for (int r = 0; r < height; ++r) {
            const std::int64_t py = SamplePosition(stepping.startY, stepping.stepY, r);
            const std::int64_t ty = std::int64_t{y} + r;
            const std::int64_t iy = py >> 16;
            if (ty < 0 || ty >= dst.height || iy < 0 || iy >= src.height) {
                previous = nullptr;
                continue;
            }
            std::uint32_t* const out = dst.words + ty * dst.width + x + first;
            if (previous != nullptr && iy == previousRow) {
                // Enlarged: the row above took the same source row.
                std::copy_n(previous, count, out);
            } else {
                const std::uint32_t* const row = src.words + iy * src.width;
                // The next output row's source row is asked for while this
                // one is copied, a line at a time: rows start cold.
                const std::int64_t next =
                    SamplePosition(stepping.startY, stepping.stepY, r + 1) >> 16;
                const std::uint32_t* const ahead =
                    next != iy && next >= 0 && next < src.height
                        ? src.words + next * src.width
                        : nullptr;
                int c = 0;
                for (; ahead != nullptr && c + 16 <= count; c += 16) {
                    __builtin_prefetch(ahead + index[c]);
                    for (int k = 0; k < 16; ++k) out[c + k] = row[index[c + k]];
                }
                for (; c < count; ++c) out[c] = row[index[c]];
            }
            previous = out;
            previousRow = iy;
        }
        return;
    }
    if (first >= last) return;
    TBilinearRows rows(src, stepping.startX, stepping.stepX, first, last);
    const int runFirst = rows.RunFirst(), runLast = runFirst + rows.RunCount();
    for (int r = 0; r < height; ++r) {
        const std::int64_t py = SamplePosition(stepping.startY, stepping.stepY, r);
        const std::int64_t ty = std::int64_t{y} + r;
        if (ty < 0 || ty >= dst.height || (py >> 16) < 0 || (py >> 16) >= src.height) {
            continue;
        }
        std::uint32_t* out = dst.words + ty * dst.width + x;
        if (runFirst < runLast) rows.Row(py, out + runFirst);
        // The columns without a right neighbour, before or after the run.
        for (int c = first; c < last; ++c) {
            if (c == runFirst) c = runLast;
            if (c >= last) break;
            out[c] = SampleBilinear(
                src, SamplePosition(stepping.startX, stepping.stepX, c), py);
        }
    }
}

void Fill(const TView& image, std::uint32_t value) {
    std::fill_n(image.words, std::int64_t{image.width} * image.height, value);
}

void FlipVertical(const TView& image) {
    for (int r = 0; r < image.height / 2; ++r) {
        std::uint32_t* top = image.words + std::int64_t{r} * image.width;
        std::uint32_t* bottom =
            image.words + std::int64_t{image.height - 1 - r} * image.width;
        std::swap_ranges(top, top + image.width, bottom);
    }
}

void SetAlpha(const TView& image, std::uint8_t alpha) {
    const std::uint32_t a = std::uint32_t{alpha} << kAlphaShift;
    std::uint32_t* words = image.words;
    for (std::int64_t i = 0, n = std::int64_t{image.width} * image.height; i < n; ++i) {
        words[i] = (words[i] & ~kAlphaMask) | a;
    }
}

void NormalizeAlpha(const TView& image) {
    const std::int64_t n = std::int64_t{image.width} * image.height;
    std::uint32_t* words = image.words;
    const bool anyOpaque = std::any_of(words, words + n, [](std::uint32_t w) {
        return (w & kAlphaMask) >> kAlphaShift > 127;
    });
    if (!anyOpaque) return;
    for (std::int64_t i = 0; i < n; ++i) words[i] ^= kAlphaMask;  // a -> 255 - a
}

}  // namespace pixelops

#undef MODEVA_PIXELOPS_AVX2
