// The pieces the textured fills share: where the texels are, the row
// prefetch, and the AVX2 step of eight depth-tested 32-bit pixels, lit or
// showing the texel, that the perspective-correct spans and the affine
// faces both take. Internal to the rasterizers.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "render/interpolator.h"
#include "render/processor_internal.h"
#include "render/spanfills_internal.h"

namespace drask {

// Asks for the cache lines of the row and the depth row a little right of
// pixel |x|: the faces of a mesh of small faces go on along the rows, and
// the rows of a whole frame do not stay in the nearer caches.
inline void TexPrefetchAhead(const std::uint32_t* row, const std::int32_t* zrow,
                             std::int32_t x) {
#if defined(__SSE2__)
    constexpr std::intptr_t kAhead = 48 * 4;
    const std::intptr_t offset = static_cast<std::intptr_t>(x) * 4 + kAhead;
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(row) +
                                               static_cast<std::uintptr_t>(offset)),
                 _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(zrow) +
                                               static_cast<std::uintptr_t>(offset)),
                 _MM_HINT_T0);
#else
    static_cast<void>(row), static_cast<void>(zrow), static_cast<void>(x);
#endif
}

// The pixel and depth rows of row |y| of a depth-tested 32-bit output, the
// cache lines right of pixel |xr| asked for.
struct TexRow {
    std::uint32_t* pixels;
    std::int32_t* depths;
};
inline TexRow TexRowAt(const TDraskFlatInterpolator& it, std::int32_t y,
                       std::int32_t xr) {
    const TexRow r{RowOf<std::uint32_t>(it.output, y), DepthRowOf(it, y)};
    TexPrefetchAhead(r.pixels, r.depths, xr);
    return r;
}

// The nearest texel's column (or row) of an 11.21 coordinate with 19
// fraction bits, repeating by |mask|.
inline std::uint32_t NearestTexel(std::uint32_t coordinate, std::uint32_t mask) {
    return ((coordinate + 0x40000u) >> 19) & mask;
}

// Whether a textured fill modulates the texel by the light channels.
enum class TextureMode { kUnlit, kLit };

// Where the texels are: the first row and the row step (rounded down to a
// multiple of the texel size, as RowOf does), and the wrap masks. Held by
// value in each row's state so that the pixel loop keeps them in registers
// instead of reloading them after every store.
template <class Tex>
struct TexelSource {
    const std::uint8_t* first;
    std::intptr_t step;
    std::uint32_t xMask, yMask;
    TexelSource(const TPixelBufferInfo& t, const TDraskFlatInterpolator& it)
        : first(reinterpret_cast<const std::uint8_t*>(t.firstRow)),
          xMask(it.textureXMask),
          yMask(it.textureYMask) {
        constexpr std::int32_t size = sizeof(Tex);
        std::int32_t rowStep = t.rowStep;
        rowStep -= ((rowStep % size) + size) % size;
        step = rowStep;
    }
    Tex At(std::uint32_t column, std::uint32_t row) const {
        return reinterpret_cast<const Tex*>(
            first + step * static_cast<std::intptr_t>(row))[column];
    }
    Tex Nearest(std::uint32_t u, std::uint32_t v) const {
        return At(NearestTexel(u, xMask), NearestTexel(v, yMask));
    }
    // Texel (column, row) is texel row * Stride() + column from the first;
    // IndicesFit32 says whether every texel's index fits in 32 signed bits.
    std::intptr_t Stride() const {
        return step / static_cast<std::intptr_t>(sizeof(Tex));
    }
    bool IndicesFit32() const {
        const std::intptr_t stride = Stride();
        const std::uint64_t rows = static_cast<std::uint64_t>(yMask) + 1;
        const std::uint64_t across =
            static_cast<std::uint64_t>(stride < 0 ? -stride : stride);
        return rows * across + xMask < (std::uint64_t{1} << 31);
    }
};

#if defined(__x86_64__) && defined(__GNUC__)
// --- eight pixels to one AVX2 vector, where the processor has it ---

#define DRASK_AVX2_TEXTURE_SPANS 1

// The lane state of one AVX2 span: a wrapping 32-bit quantity at eight
// consecutive pixels and its step over eight.
struct TexAvx2Lanes {
    __m256i at, step;
};

__attribute__((target("avx2"), always_inline)) inline TexAvx2Lanes TexAvx2Ramp(
    std::uint32_t start, std::uint32_t delta) {
    const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return {_mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(start)),
                             _mm256_mullo_epi32(
                                 _mm256_set1_epi32(static_cast<std::int32_t>(delta)), k)),
            _mm256_set1_epi32(static_cast<std::int32_t>(8 * delta))};
}

__attribute__((target("avx2"), always_inline)) inline void TexAvx2Step(TexAvx2Lanes& l) {
    l.at = _mm256_add_epi32(l.at, l.step);
}

// The lit pixels of the texels |t| under the 11.21 lights |l0| (red), |l1|
// (green) and |l2| (blue), LitChannel32 of each channel with every byte a
// channel: a light's column clamp(l >> 13, 0, 255) is the saturating packs
// of its 32-bit lanes to bytes, eight times a five-bit channel t is its
// texel byte with the three low bits clear, so that
//   dark   = (l * t) >> 4 = (l * 8t) >> 7 (16-bit products),
//   bright = min(2l + 8t - 256, 255), for l > 127 the byte sum 2l + 8t
//            saturating at 255,
// the bright one where the column's top bit is set.
__attribute__((target("avx2"), always_inline)) inline __m256i TexAvx2LitPixels(
    __m256i t, __m256i l0, __m256i l1, __m256i l2) {
    const __m256i zero = _mm256_setzero_si256();
    // Per 128-bit half: blue's four columns, green's, red's, then zero, as
    // bytes; spread to the byte order of four pixels.
    const __m256i columns = _mm256_packus_epi16(
        _mm256_packs_epi32(_mm256_srai_epi32(l2, 13), _mm256_srai_epi32(l1, 13)),
        _mm256_packs_epi32(_mm256_srai_epi32(l0, 13), zero));
    const __m256i l = _mm256_shuffle_epi8(
        columns, _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                  4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    const __m256i t8 = _mm256_and_si256(t, _mm256_set1_epi32(0x00F8F8F8));
    const __m256i low = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(l, zero), _mm256_unpacklo_epi8(t8, zero)),
        7);
    const __m256i high = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(l, zero), _mm256_unpackhi_epi8(t8, zero)),
        7);
    const __m256i dark = _mm256_packus_epi16(low, high);
    const __m256i bright = _mm256_adds_epu8(_mm256_add_epi8(l, l), t8);
    return _mm256_blendv_epi8(dark, bright, l);
}

// The texels at four indices from |first|, each below 2^31.
__attribute__((target("avx2"), always_inline)) inline __m128i TexAvx2Load4(
    const std::uint32_t* first, __m128i index) {
    auto at = [first](int i) {
        return static_cast<int>(first[static_cast<std::uint32_t>(i)]);
    };
    __m128i t = _mm_cvtsi32_si128(at(_mm_cvtsi128_si32(index)));
    t = _mm_insert_epi32(t, at(_mm_extract_epi32(index, 1)), 1);
    t = _mm_insert_epi32(t, at(_mm_extract_epi32(index, 2)), 2);
    return _mm_insert_epi32(t, at(_mm_extract_epi32(index, 3)), 3);
}

// Where the texels are for the AVX2 lanes. Where |indexed| they are
// numbered from |first|, the texel of the row lowest in memory: a texel
// row's number is its row flipped by |rowFlip| (all of the row mask where
// rows go up in memory, else 0) times the |stride| in texels, and every
// number lies below 2^31 (IndicesFit32).
struct TexAvx2Texels {
    __m256i xMask, yMask, rowFlip, stride;
    const std::uint32_t* first;
    bool indexed;
};

__attribute__((target("avx2"), always_inline)) inline TexAvx2Texels TexAvx2TexelsOf(
    const TexelSource<std::uint32_t>& t) {
    const std::intptr_t stride = t.Stride();
    const bool up = stride < 0;
    TexAvx2Texels a;
    a.xMask = _mm256_set1_epi32(static_cast<std::int32_t>(t.xMask));
    a.yMask = _mm256_set1_epi32(static_cast<std::int32_t>(t.yMask));
    a.rowFlip = _mm256_set1_epi32(up ? static_cast<std::int32_t>(t.yMask) : 0);
    a.stride = _mm256_set1_epi32(static_cast<std::int32_t>(up ? -stride : stride));
    a.indexed = t.IndicesFit32();
    // The last row where rows go up in memory: first row + mask x step.
    a.first = reinterpret_cast<const std::uint32_t*>(
        reinterpret_cast<std::uintptr_t>(t.first) +
        (up && a.indexed
             ? static_cast<std::uintptr_t>(t.step * static_cast<std::intptr_t>(t.yMask))
             : 0));
    return a;
}

// Everything the eight-pixel step of an AVX2 span reads.
struct TexAvx2Span {
    TexAvx2Lanes z, u, v, light[3];
    TexAvx2Texels texels;
};

// Lanes |first| <= k < |end| of eight set, the others clear.
__attribute__((target("avx2"), always_inline)) inline __m256i TexAvx2LaneRange(
    std::int32_t first, std::int32_t end) {
    const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(first), k),
                               _mm256_cmpgt_epi32(_mm256_set1_epi32(end), k));
}

// Eight pixels at |x|; with |kPartial| only those of the lanes set in
// |live| belong to the span.
template <TextureMode kMode, bool kPartial>
__attribute__((target("avx2"), always_inline)) inline void TexAvx2Eight(
    const TexAvx2Span& a, const TexelSource<std::uint32_t>& texels, std::uint32_t* row,
    std::int32_t* zrow, std::int32_t x, __m256i live) {
    __m256i* depth = reinterpret_cast<__m256i*>(zrow + x);
    const __m256i stored = _mm256_loadu_si256(depth);
    __m256i pass = _mm256_cmpgt_epi32(a.z.at, stored);
    if constexpr (kPartial) pass = _mm256_and_si256(pass, live);
    const int passed = _mm256_movemask_epi8(pass);
    if (passed == 0) return;
    const TexAvx2Texels& at = a.texels;
    const __m256i half = _mm256_set1_epi32(0x40000);
    const __m256i column =
        _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(a.u.at, half), 19), at.xMask);
    const __m256i texelRow =
        _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(a.v.at, half), 19), at.yMask);
    __m256i t;
    if (at.indexed) {
        const __m256i index = _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_xor_si256(texelRow, at.rowFlip), at.stride),
            column);
        // Eight loads of their own: a gather instruction is slower on some
        // processors that have it.
        t = _mm256_inserti128_si256(
            _mm256_castsi128_si256(TexAvx2Load4(at.first, _mm256_castsi256_si128(index))),
            TexAvx2Load4(at.first, _mm256_extracti128_si256(index, 1)), 1);
    } else {
        alignas(32) std::uint32_t c[8], r[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(c), column);
        _mm256_store_si256(reinterpret_cast<__m256i*>(r), texelRow);
        alignas(32) std::uint32_t texel[8];
        for (int k = 0; k < 8; ++k) texel[k] = texels.At(c[k], r[k]);
        t = _mm256_load_si256(reinterpret_cast<const __m256i*>(texel));
    }
    __m256i pixel = t;
    if constexpr (kMode == TextureMode::kLit) {
        pixel = TexAvx2LitPixels(t, a.light[0].at, a.light[1].at, a.light[2].at);
    }
    __m256i* out = reinterpret_cast<__m256i*>(row + x);
    if (passed == -1) {
        _mm256_storeu_si256(out, pixel);
        _mm256_storeu_si256(depth, a.z.at);
    } else {
        _mm256_storeu_si256(out,
                            _mm256_blendv_epi8(_mm256_loadu_si256(out), pixel, pass));
        _mm256_storeu_si256(depth, _mm256_blendv_epi8(stored, a.z.at, pass));
    }
}

// The low 32 bits of each lane's bit pattern: the fixed-point values of
// lanes that had a conversion's magic number added (draskconstants.h).
__attribute__((target("avx2"), always_inline)) inline __m128i TexLowWords(__m256d v) {
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_castpd_si256(v), _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
}

inline bool TexAvx2Available() {
    return processorHasAvx2;
}
#endif

}  // namespace drask
