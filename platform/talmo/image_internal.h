// Helpers of the image operations: walking the active area of one image,
// or the common logical area of two, row by row.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/talmo/image.h"
#include "platform/talmo/talmoerror.h"

namespace talmo_internal {

// Source |s| (its alpha ignored) over target |d| with weight |w| (0..256).
// D + (((S - D) w) >> 8) equals (D (256 - w) + S w) >> 8 exactly, and the
// alpha rule is the same mix with S.a = 255, so all four channels mix two
// at a time in 16-bit lanes.
inline std::uint32_t Over(std::uint32_t d, std::uint32_t s, std::uint32_t w) {
    s |= 0xFF000000u;
    const std::uint32_t keep = 256 - w;
    const std::uint32_t rb = ((d & 0x00FF00FFu) * keep + (s & 0x00FF00FFu) * w) >> 8;
    const std::uint32_t ag =
        ((d >> 8) & 0x00FF00FFu) * keep + ((s >> 8) & 0x00FF00FFu) * w;
    return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

// The weight of alpha |s| at opacity |a|.
inline std::uint32_t AlphaWeight(std::uint32_t s, std::uint32_t a) {
    const std::uint32_t e = (s * a) >> 8;
    return e + (e >> 7);
}

#if defined(__x86_64__)
// Whether the processor has AVX2; the AVX2 kernels below then take the
// leading multiple of eight pixels of a row and answer how many they did.
bool HaveAvx2();
long BlendRowAvx2(std::uint32_t* d, const std::uint32_t* s, long n, std::uint32_t a,
                  bool useAlpha, const std::uint32_t* tint);
long BlendRowColourAvx2(std::uint32_t* d, const std::uint8_t* v, long n,
                        std::uint32_t colour, std::uint32_t a);
#endif

// Row kernels of the blends, four pixels at a time where SSE2 is there.
// They compute exactly the rules of Over and AlphaWeight: every product and
// sum stays below 65536, so 16-bit lanes hold them.
//
// Mixes |n| source pixels into |d|: each source pixel tinted by the factors
// |tint| (red, green, blue, 0..256; null for none), with the weight of its
// alpha at opacity |a| when |useAlpha|, else the weight |a|.
inline void BlendRow(std::uint32_t* d, const std::uint32_t* s, long n, std::uint32_t a,
                     bool useAlpha, const std::uint32_t* tint) {
    long i = 0;
#if defined(__x86_64__)
    if (n >= 8 && HaveAvx2()) {
        i = BlendRowAvx2(d, s, n, a, useAlpha, tint);
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    const __m128i opaque = _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255);
    const __m128i av = _mm_set1_epi16(short(a));
    const __m128i tv =
        tint != nullptr
            ? _mm_setr_epi16(short(tint[2]), short(tint[1]), short(tint[0]), 256,
                             short(tint[2]), short(tint[1]), short(tint[0]), 256)
            : full;
    auto half = [&](__m128i s16, __m128i d16) {
        if (tint != nullptr) {
            s16 = _mm_srli_epi16(_mm_mullo_epi16(s16, tv), 8);
        }
        __m128i w = av;
        if (useAlpha) {
            const __m128i al = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
            const __m128i e = _mm_srli_epi16(_mm_mullo_epi16(al, av), 8);
            w = _mm_add_epi16(e, _mm_srli_epi16(e, 7));
        }
        s16 = _mm_or_si128(s16, opaque);
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(full, w)),
                                            _mm_mullo_epi16(s16, w)),
                              8);
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        std::uint32_t p = s[i];
        if (tint != nullptr) {
            p = (p & 0xFF000000u) | (((p >> 16) & 0xFF) * tint[0] >> 8) << 16 |
                (((p >> 8) & 0xFF) * tint[1] >> 8) << 8 | ((p & 0xFF) * tint[2] >> 8);
        }
        d[i] = Over(d[i], p, useAlpha ? AlphaWeight(p >> 24, a) : a);
    }
}

// Mixes the colour |colour| into |n| pixels at |d|, pixel i with the weight
// of the coverage |v|[i] at opacity |a|, or with the weight |a| for all when
// |v| is null.
inline void BlendRowColour(std::uint32_t* d, const std::uint8_t* v, long n,
                           std::uint32_t colour, std::uint32_t a) {
    long i = 0;
#if defined(__x86_64__)
    if (n >= 8 && HaveAvx2()) {
        i = BlendRowColourAvx2(d, v, n, colour, a);
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    const __m128i av = _mm_set1_epi16(short(a));
    const __m128i s16 =
        _mm_unpacklo_epi8(_mm_set1_epi32(int(colour | 0xFF000000u)), zero);
    auto half = [&](__m128i d16, __m128i w) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(full, w)),
                                            _mm_mullo_epi16(s16, w)),
                              8);
    };
    for (; i + 4 <= n; i += 4) {
        __m128i wlo = av, whi = av;
        if (v != nullptr) {
            int bytes;
            __builtin_memcpy(&bytes, v + i, 4);
            const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
            const __m128i e = _mm_srli_epi16(_mm_mullo_epi16(c, av), 8);
            const __m128i w = _mm_add_epi16(e, _mm_srli_epi16(e, 7));
            const __m128i pairs = _mm_unpacklo_epi16(w, w);
            wlo = _mm_unpacklo_epi32(pairs, pairs);
            whi = _mm_unpackhi_epi32(pairs, pairs);
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = half(_mm_unpacklo_epi8(dv, zero), wlo);
        const __m128i hi = half(_mm_unpackhi_epi8(dv, zero), whi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t w = v != nullptr ? AlphaWeight(v[i], a) : a;
        d[i] = Over(d[i], colour, w);
    }
}

// Clamps an opacity to 0..256.
inline std::uint32_t ClampOpacity(long a) {
    return a <= 0 ? 0u : (a >= 256 ? 256u : std::uint32_t(a));
}

// Runs |row|(pixels, count) over every row of |image|'s active area.
template <class RowFn>
long ForEachRow(CImage& image, RowFn&& row) {
    if (!image.IsValid()) {
        return SetErr_(kTalmoBadParameter);
    }
    if (image.ActiveArea().IsEmpty()) {
        return kTalmoNoErr;
    }
    CImNavigator nav(image, 1);
    if (!nav.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    for (long y = 0; y < nav.Height(); ++y) {
        row(nav.Row(y), nav.Width());
    }
    return kTalmoNoErr;
}

// Runs |row|(target pixels, source pixels, count) over the rows of the
// common logical area of |target|'s and |source|'s active areas.
template <class RowFn>
long ForEachPairedRow(CImage& target, CImage& source, RowFn&& row) {
    if (!target.IsValid() || !source.IsValid()) {
        return SetErr_(kTalmoBadParameter);
    }
    const CiRect common =
        target.LogicalActiveArea().Intersect(source.LogicalActiveArea());
    if (common.IsEmpty()) {
        return kTalmoNoErr;
    }
    CSgAcSaver keepTarget(target, common.Offset(-target.LogicalOrigin()));
    CSgAcSaver keepSource(source, common.Offset(-source.LogicalOrigin()));
    const bool same = &target == &source;
    CImNavigator dst(target, 1);
    if (!dst.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    if (same) {
        for (long y = 0; y < dst.Height(); ++y) {
            row(dst.Row(y), dst.Row(y), dst.Width());
        }
        return kTalmoNoErr;
    }
    CImNavigator src(source, 0);
    if (!src.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    for (long y = 0; y < dst.Height(); ++y) {
        row(dst.Row(y), src.Row(y), dst.Width());
    }
    return kTalmoNoErr;
}

}  // namespace talmo_internal
