// Compressed shadows and glows of images: the blur that makes them from an
// alpha channel and the composites that apply them (rules in image.h).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/talmo/image.h"
#include "platform/talmo/image_internal.h"

using talmo_internal::ClampOpacity;

// The compressed format reads a word's bytes in memory order as columns.
static_assert(std::endian::native == std::endian::little);

namespace {

// The tent of the blur, the box of 2s + 1 values summed twice, by second
// differences: with B the box sums of m and T those of B,
//
//   T[i] - 2 T[i-1] + T[i-2] = m[i+2s] - 2 m[i-1] + m[i-2s-2],
//
// so that T follows from two running sums of three values of m, each sum
// exact in unsigned arithmetic wrapping at the type's width as long as
// every T fits it (the differences may wrap on the way). Since m is padded
// by 2s zeros on every side, the sums beyond its ends that the box passes
// leave out are zero anyway.

// How many rows the tent across takes side by side: the running sums of one
// row wait on each other, those of several rows do not.
constexpr long kAcrossRows = 4;

// The tent across |n| values of each of the kAcrossRows lines |in| (each
// padded by 2s + 2 zeros before and 2s after, which it reads) into |out|.
template <class T>
void TentAcross(const T* const (&in)[kAcrossRows], T* const (&out)[kAcrossRows], long n,
                long s) {
    T difference[kAcrossRows] = {}, sum[kAcrossRows] = {};
    for (long i = 0; i < n; ++i) {
        for (long k = 0; k < kAcrossRows; ++k) {
            difference[k] += in[k][i + 2 * s] - 2 * in[k][i - 1] + in[k][i - 2 * s - 2];
            sum[k] += difference[k];
            out[k][i] = sum[k];
        }
    }
}

#if defined(__SSE2__)
// Transposes the 4 x 4 block of 32-bit values |v| (row j in v[j]).
inline void Transpose4(__m128i (&v)[4]) {
    const __m128i t0 = _mm_unpacklo_epi32(v[0], v[1]);
    const __m128i t1 = _mm_unpacklo_epi32(v[2], v[3]);
    const __m128i t2 = _mm_unpackhi_epi32(v[0], v[1]);
    const __m128i t3 = _mm_unpackhi_epi32(v[2], v[3]);
    v[0] = _mm_unpacklo_epi64(t0, t1);
    v[1] = _mm_unpackhi_epi64(t0, t1);
    v[2] = _mm_unpacklo_epi64(t2, t3);
    v[3] = _mm_unpackhi_epi64(t2, t3);
}

// TentAcross in 32-bit sums for the alpha of four rows of |width| pixels,
// the four rows' values side by side in one vector: |lines| holds the
// padded lines so interleaved (4 (lead + n + 2s) values, zero outside the
// alpha, which this keeps), and the sums come back out to the rows four
// columns at a time.
void TentAcrossInterleaved(const std::uint32_t* const (&pixels)[kAcrossRows], long width,
                           std::uint32_t* const (&out)[kAcrossRows], long n, long s,
                           std::uint32_t* lines) {
    static_assert(kAcrossRows == 4);
    const long lead = 2 * s + 2;
    std::uint32_t* const values = lines + 4 * (lead + 2 * s);
    long x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm_srli_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels[k] + x)), 24);
        }
        Transpose4(v);
        for (int j = 0; j < 4; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 4 * (x + j)), v[j]);
    }
    for (; x < width; ++x) {
        for (int k = 0; k < 4; ++k) values[4 * x + k] = pixels[k][x] >> 24;
    }
    const std::uint32_t* const in = lines + 4 * lead;
    const auto at = [&](long i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    };
    __m128i difference = _mm_setzero_si128(), sum = _mm_setzero_si128();
    const auto next = [&](long i) {
        const __m128i behind = at(i - 1);
        difference = _mm_add_epi32(
            difference,
            _mm_add_epi32(_mm_sub_epi32(at(i + 2 * s), _mm_add_epi32(behind, behind)),
                          at(i - 2 * s - 2)));
        sum = _mm_add_epi32(sum, difference);
        return sum;
    };
    long i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i v[4];
        for (int j = 0; j < 4; ++j) v[j] = next(i + j);
        Transpose4(v);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + i), v[k]);
    }
    for (; i < n; ++i) {
        alignas(16) std::uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), next(i));
        for (int k = 0; k < 4; ++k) out[k][i] = lanes[k];
    }
}
#endif

// The scale of tent sums to alpha, min(255, floor((t D + 128 N) / (256 N))),
// a row at a time. Sums below 2^31 take it exactly in doubles (every value
// on the way is an integer below 2^53) through a reciprocal, whose quotient
// is off by at most one either way and is mended; wider ones take the
// quotient of doubles, exact while t D + 128 N stays below 2^53.
struct sShadowScale {
    sShadowScale(long densityIn, double weight)
        : density(double(densityIn)),
          half(128.0 * weight),
          divisor(256.0 * weight),
          inverse(1.0 / (256.0 * weight)) {}
    void operator()(const std::uint32_t* t, std::uint8_t* out, long n) const {
        long x = 0;
#if defined(__SSE2__)
        // Four sums at a time, as two pairs of doubles.
        const __m128d d = _mm_set1_pd(density), h = _mm_set1_pd(half),
                      v = _mm_set1_pd(divisor), r = _mm_set1_pd(inverse),
                      one = _mm_set1_pd(1.0), zero = _mm_setzero_pd(),
                      most = _mm_set1_pd(255.0);
        const auto pair = [&](__m128i sums) {
            const __m128d num = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(sums), d), h);
            __m128d q = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(num, r)));
            const __m128d rest = _mm_sub_pd(num, _mm_mul_pd(q, v));
            q = _mm_add_pd(q, _mm_and_pd(_mm_cmpge_pd(rest, v), one));
            q = _mm_sub_pd(q, _mm_and_pd(_mm_cmplt_pd(rest, zero), one));
            return _mm_cvttpd_epi32(_mm_min_pd(q, most));
        };
        for (; x + 4 <= n; x += 4) {
            const __m128i sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x));
            const __m128i q =
                _mm_unpacklo_epi64(pair(sums), pair(_mm_srli_si128(sums, 8)));
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
            const std::uint32_t word = std::uint32_t(_mm_cvtsi128_si32(bytes));
            std::memcpy(out + x, &word, 4);
        }
#endif
        for (; x < n; ++x) {
            const double num = double(std::int32_t(t[x])) * density + half;
            std::int32_t q = std::int32_t(num * inverse);
            const double rest = num - double(q) * divisor;
            q += std::int32_t(rest >= divisor) - std::int32_t(rest < 0.0);
            out[x] = std::uint8_t(std::min(q, std::int32_t{255}));
        }
    }
    void operator()(const std::uint64_t* t, std::uint8_t* out, long n) const {
        for (long x = 0; x < n; ++x) {
            const double num = double(t[x]) * density + half;
            out[x] = std::uint8_t(std::min(255.0, std::floor(num / divisor)));
        }
    }
    double density, half, divisor, inverse;
};

// Stages 1 to 3 in sums of |T|: the alpha of |src| padded by 2s, the tent
// across each row as it is needed, the tent down through a ring of the
// 4s + 3 rows it reads, each output row scaled into |dst|'s bytes (four
// columns a word, the columns past |w| zero).
template <class T>
void BlurShadow(CImNavigator& src, CImNavigator& dst, long s, long w, long h,
                long density, double n) {
    const long lead = 2 * s + 2;  // zeros before a line, for TentAcross
    const std::size_t lineSize = std::size_t(lead + w + 2 * s);
    // The rows the tent down reads (4s + 3) and those made ahead of them.
    const long ringRows = 4 * s + 2 + kAcrossRows;
    std::vector<T> lines(lineSize * kAcrossRows, 0);
    const std::vector<std::uint32_t> noPixels(std::size_t(src.Width()), 0);
    std::vector<T> ring(std::size_t(ringRows + 1) * std::size_t(w));  // and a spare
    std::vector<T> zero(std::size_t(w), 0);
    std::vector<T> difference(std::size_t(w), 0), sum(std::size_t(w), 0);
    const sShadowScale scale(density, n);
    const long first = 2 * s, last = 2 * s + src.Height();  // rows holding alpha
    const auto slot = [&](long r) {
        return ring.data() + std::size_t(r % ringRows) * std::size_t(w);
    };
    // Row |r| of the tent across: in the ring while it is read, zero
    // outside the alpha's rows.
    const auto across = [&](long r) -> const T* {
        if (r < first || r >= last) return zero.data();
        return slot(r);
    };
    long made = first;  // the rows before it are in the ring
    for (long y = 0; y < h; ++y) {
        const long r = y + 2 * s;  // the row the tent down reaches first
        if (r >= made && r < last) {
            // The next kAcrossRows rows, those past the alpha's from a
            // row of zeros into the spare row.
            const std::uint32_t* pixels[kAcrossRows];
            T* out[kAcrossRows];
            for (long k = 0; k < kAcrossRows; ++k) {
                const bool inside = r + k < last;
                pixels[k] = inside ? src.Row(r + k - first) : noPixels.data();
                out[k] = inside ? slot(r + k)
                                : ring.data() + std::size_t(ringRows) * std::size_t(w);
            }
#if defined(__SSE2__)
            if constexpr (std::is_same_v<T, std::uint32_t>) {
                TentAcrossInterleaved(pixels, src.Width(), out, w, s, lines.data());
            } else
#endif
            {
                const T* in[kAcrossRows];
                for (long k = 0; k < kAcrossRows; ++k) {
                    T* const line = lines.data() + lineSize * std::size_t(k);
                    T* const values = line + lead + 2 * s;
                    for (long x = 0; x < src.Width(); ++x)
                        values[x] = T(pixels[k][x] >> 24);
                    in[k] = line + lead;
                }
                TentAcross(in, out, w, s);
            }
            made = r + kAcrossRows;
        }
        const T* const ahead = across(r);
        const T* const behind = across(y - 1);
        const T* const far = across(y - 2 * s - 2);
        T* const d = difference.data();
        T* const t = sum.data();
        for (long x = 0; x < w; ++x) {
            d[x] += ahead[x] - 2 * behind[x] + far[x];
            t[x] += d[x];
        }
        auto* const out = reinterpret_cast<std::uint8_t*>(dst.Row(y));
        scale(t, out, w);
        std::fill(out + w, out + 4 * ((w + 3) / 4), std::uint8_t{0});
    }
}

}  // namespace

CiRect CImage::CompressedArea(const CImage& shadow) {
    return CiRect::FromOrigin(shadow.LogicalOrigin(),
                              C2iVector(4 * shadow.Width(), shadow.Height()));
}

CImage* CImage::MakeShadow(const CImCreation& creation, const CImParms& parms,
                           CShadowData& data) {
    data.kind = 2;
    if (!IsValid()) {
        SetErr_(kTalmoBadParameter);
        return nullptr;
    }
    const long s = std::clamp(data.spread, 0L, CShadowData::kMaxSpread);
    const CiRect area = ActiveArea();
    const long w = std::max(0L, area.Width()) + 4 * s;
    const long h = std::max(0L, area.Height()) + 4 * s;
    const long stored = (w + 3) / 4;
    auto* shadow = new CImage(CImCreation(creation.spoolSys, stored, h), parms);
    if (shadow == nullptr) {
        return nullptr;
    }
    if (!shadow->IsValid()) {
        delete shadow;
        return nullptr;
    }
    shadow->SetLogicalOrigin(LogicalActiveArea().TopLeft() + data.offset -
                             C2iVector(2 * s, 2 * s));

    // Stages 1 to 3 row by row, the tent in 32-bit sums where they fit
    // signed (below 255 (2s + 1)^4 < 2^31, up to s = 25), else in 64 bits.
    const float d =
        std::isfinite(data.density) ? std::clamp(data.density, 0.0f, 256.0f) : 0.0f;
    const long density = std::clamp(long(d * 256.0f + 0.5f), 0L, 65536L);
    const double n =
        double(2 * s + 1) * double(2 * s + 1) * double(2 * s + 1) * double(2 * s + 1);
    CImNavigator src(*this, 0);
    if (!src.IsHeld()) {
        delete shadow;
        SetErr_(kTalmoMemory);
        return nullptr;
    }
    CImNavigator dst(*shadow, 1);
    if (!dst.IsHeld()) {
        delete shadow;
        SetErr_(kTalmoMemory);
        return nullptr;
    }
    if (s <= 25) {
        BlurShadow<std::uint32_t>(src, dst, s, w, h, density, n);
    } else {
        BlurShadow<std::uint64_t>(src, dst, s, w, h, density, n);
    }
    return shadow;
}

namespace {

long ApplyCompressed(CImage& target, long a, CImage& shadow, std::uint32_t colour) {
    if (!target.IsValid() || !shadow.IsValid()) {
        return SetErr_(kTalmoBadParameter);
    }
    const std::uint32_t op = ClampOpacity(a);
    const CiRect common =
        target.LogicalActiveArea().Intersect(CImage::CompressedArea(shadow));
    if (op == 0 || common.IsEmpty()) {
        return kTalmoNoErr;
    }
    CSgAcSaver keep(target, common.Offset(-target.LogicalOrigin()));
    CImNavigator dst(target, 1);
    CImNavigator src(shadow, 0);
    if (!dst.IsHeld() || !src.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    // The shadow's byte column of the first target pixel of each row.
    const long x0 = common.left - shadow.LogicalOrigin().x;
    const long y0 = common.top - shadow.LogicalOrigin().y;
    // Rows are walked through the whole shadow grid, so address from its
    // first pixel rather than its active area.
    const auto* base = reinterpret_cast<const std::uint8_t*>(shadow.Pixels());
    for (long y = 0; y < dst.Height(); ++y) {
        const std::uint8_t* v = base + std::size_t(y0 + y) * shadow.RowBytes() + x0;
        std::uint32_t* d = dst.Row(y);
        talmo_internal::BlendRowColour(d, v, dst.Width(), colour, op);
    }
    return kTalmoNoErr;
}

}  // namespace

long CImage::ApplyCompressedShadowIVs(long a, CImage& shadow) {
    return ApplyCompressed(*this, a, shadow, 0);
}

long CImage::ApplyCompressedGlowIVs(long a, CImage& shadow, CImVector colour) {
    return ApplyCompressed(*this, a, shadow, colour.value & 0x00FFFFFFu);
}
