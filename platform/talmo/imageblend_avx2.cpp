// The blend row kernels eight pixels at a time, for processors with AVX2
// (chosen at run time). Exactly the arithmetic of the SSE2 and scalar
// kernels in image_internal.h.
#include <cstdint>
#include <cstring>

#include "platform/talmo/image_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace talmo_internal {

// Must be true before either AVX2 kernel is called, since their instructions fault on a processor
// without them. The static keeps the answer, so the processor is queried once although BlendRow
// asks for every row of eight or more pixels.
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

namespace {

// With w in 0..256 and channels in 0..255 the sum is at most 255 * 256 = 65280. That fits an
// unsigned 16-bit lane but not a signed one, so the shift has to be the logical srli; an
// arithmetic shift would smear the top bit. The target attribute enables AVX2 for this function
// alone.
__attribute__((target("avx2"))) inline __m256i Mix(__m256i d16, __m256i s16, __m256i w) {
    const __m256i full = _mm256_set1_epi16(256);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(full, w)),
                         _mm256_mullo_epi16(s16, w)),
        8);
}

// One half (two pixels per 128-bit lane) of BlendRow.
__attribute__((target("avx2"))) inline __m256i Half(__m256i s16, __m256i d16, bool tinted,
                                                    bool useAlpha, __m256i tv, __m256i av,
                                                    __m256i opaque) {
    if (tinted) {
        s16 = _mm256_srli_epi16(_mm256_mullo_epi16(s16, tv), 8);
    }
    __m256i w = av;
    if (useAlpha) {
        // 0xFF selects word 3, the alpha, for all four words of each pixel, so every channel gets
        // the same weight. It has to be read before the OR with |opaque| below, which overwrites
        // the source alpha with 255.
        const __m256i al =
            _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
        const __m256i e = _mm256_srli_epi16(_mm256_mullo_epi16(al, av), 8);
        w = _mm256_add_epi16(e, _mm256_srli_epi16(e, 7));
    }
    return Mix(d16, _mm256_or_si256(s16, opaque), w);
}

}  // namespace

__attribute__((target("avx2"))) long BlendRowAvx2(std::uint32_t* d,
                                                  const std::uint32_t* s, long n,
                                                  std::uint32_t a, bool useAlpha,
                                                  const std::uint32_t* tint) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(256);
    // A widened pixel lies in its 64-bit group as blue, green, red, alpha from the low word up, so
    // bits 48..63 are the alpha word.
    const __m256i opaque = _mm256_set1_epi64x(std::int64_t(255) << 48);
    const __m256i av = _mm256_set1_epi16(short(a));
    // The factors come as red, green, blue and are placed in reverse to match the word order of
    // the pixels. Alpha gets 256, which the multiplication and >> 8 leave unchanged, so tinting
    // does not disturb the weight.
    const __m256i tv =
        tint != nullptr
            ? _mm256_set1_epi64x(std::int64_t(256) << 48 | std::int64_t(tint[0]) << 32 |
                                 std::int64_t(tint[1]) << 16 | std::int64_t(tint[2]))
            : full;
    long i = 0;
    // Only whole groups of eight are done. For n = 21 this handles 16 and returns 16; BlendRow
    // then does four pixels with SSE2 and the last one in its scalar loop.
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const bool tinted = tint != nullptr;
        // Unpacking works within each 128-bit lane, so |lo| holds pixels 0, 1, 4, 5 and |hi| holds
        // 2, 3, 6, 7. The pack at the end is lane-wise as well and restores the order 0..7; no
        // value exceeds 255, so its saturation never acts.
        const __m256i lo =
            Half(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), tinted,
                 useAlpha, tv, av, opaque);
        const __m256i hi =
            Half(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), tinted,
                 useAlpha, tv, av, opaque);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_packus_epi16(lo, hi));
    }
    return i;
}

__attribute__((target("avx2"))) long BlendRowColourAvx2(std::uint32_t* d,
                                                        const std::uint8_t* v, long n,
                                                        std::uint32_t colour,
                                                        std::uint32_t a) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i av = _mm256_set1_epi16(short(a));
    const __m128i av128 = _mm_set1_epi16(short(a));
    const __m256i opaqueColour = _mm256_set1_epi32(int(colour | 0xFF000000u));
    // All pixels of the colour are equal, so this one unpacked half serves both the low and the
    // high mix.
    const __m256i s16 = _mm256_unpacklo_epi8(opaqueColour, zero);
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i wlo = av, whi = av;
        if (v != nullptr) {
            std::int64_t bytes;
            std::memcpy(&bytes, v + i, 8);
            // Shortcuts: no coverage leaves the pixels, full coverage at
            // full opacity writes the colour (W = 0 and W = 256).
            if (bytes == 0) {
                continue;
            }
            // -1 means all eight coverage bytes are 255. Opacity 256 is needed too: it gives e =
            // 255 and W = 256, whereas opacity 255 gives e = 254 and W = 255, which still keeps a
            // little of the target.
            if (bytes == -1 && a == 256) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), opaqueColour);
                continue;
            }
            const __m128i c = _mm_cvtepu8_epi16(_mm_cvtsi64_si128(bytes));
            const __m128i e = _mm_srli_epi16(_mm_mullo_epi16(c, av128), 8);
            const __m128i w = _mm_add_epi16(e, _mm_srli_epi16(e, 7));
            // Each weight is repeated for the four channels of its pixel: doubling words gives w0
            // w0 w1 w1 and so on, and doubling the 32-bit pairs gives four copies. The halves are
            // then joined so that |wlo| carries weights 0, 1, 4, 5 and |whi| 2, 3, 6, 7, the same
            // order the lane-wise unpacking gives the target pixels.
            const __m128i p03 = _mm_unpacklo_epi16(w, w);
            const __m128i p47 = _mm_unpackhi_epi16(w, w);
            wlo = _mm256_set_m128i(_mm_unpacklo_epi32(p47, p47),
                                   _mm_unpacklo_epi32(p03, p03));
            whi = _mm256_set_m128i(_mm_unpackhi_epi32(p47, p47),
                                   _mm_unpackhi_epi32(p03, p03));
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i lo = Mix(_mm256_unpacklo_epi8(dv, zero), s16, wlo);
        const __m256i hi = Mix(_mm256_unpackhi_epi8(dv, zero), s16, whi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_packus_epi16(lo, hi));
    }
    return i;
}

}  // namespace talmo_internal

#endif
