// The textured edge-pair fills: the unlit and the lit texture (8-, 16- and
// 32-bit textures into 16- and 32-bit outputs, depth-tested or not, affine
// or perspective-correct in blocks of 16 pixels), the textured Gouraud fill
// of raster mode 5, and FillTexturedEdgePair32.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "render/fixedpoint.h"
#include "render/shadetables.h"
#include "render/spanfills_internal.h"
#include "render/textureinterpolator.h"
#include "render/texturelanes_internal.h"

namespace {

using drask::AttributeAt;
using drask::DepthAt;
using drask::DepthRowOf;
using drask::EmptyFill;
using drask::RowLoop;
using drask::RowOf;
using drask::ShadedFill;
using drask::TexelSource;
using drask::To11_21;
using Mode = drask::TextureMode;
using drask::NearestTexel;

// --- texture coordinates along a span ---

// u', v' stepping linearly by their per-pixel gradients.
struct AffineCoords {
    std::uint32_t u, v, du, dv;
    void Init(const TDraskFlatInterpolator& it, std::int32_t y, std::int32_t xl,
              std::int32_t) {
        u = AttributeAt(it, kDraskAttrU, xl, y);
        v = AttributeAt(it, kDraskAttrV, xl, y);
        du = static_cast<std::uint32_t>(it.attributeGradient[kDraskAttrU][0]);
        dv = static_cast<std::uint32_t>(it.attributeGradient[kDraskAttrV][0]);
    }
    void Step() {
        u += du;
        v += dv;
    }
};

// Perspective-correct u, v: one division per block of 16 pixels, linear
// inside a block with the slope measured over 16 pixels; every block starts
// exactly on the projected value. A span of constant depth is one block.
struct PerspectiveCoords {
    std::uint32_t u, v, du, dv;
    float z, U, V, dz16, dU16, dV16;
    std::uint32_t uEnd, vEnd;
    std::int32_t left, remaining;
    bool oneBlock;

    void Init(const TDraskFlatInterpolator& it, std::int32_t y, std::int32_t xl,
              std::int32_t xr) {
        const float dx = static_cast<float>(xl - it.referenceX);
        const float dy = static_cast<float>(y - it.referenceY);
        const auto& g = it.attributeGradientFloat;
        z = it.depthAtReferenceFloat + dy * it.depthGradientFloat[1] +
            dx * it.depthGradientFloat[0];
        U = it.attributeStartFloat[kDraskAttrU] + dy * g[kDraskAttrU][1] +
            dx * g[kDraskAttrU][0];
        V = it.attributeStartFloat[kDraskAttrV] + dy * g[kDraskAttrV][1] +
            dx * g[kDraskAttrV][0];
        dz16 = 16.0f * it.depthGradientFloat[0];
        dU16 = 16.0f * g[kDraskAttrU][0];
        dV16 = 16.0f * g[kDraskAttrV][0];
        Project(U, V, z, u, v);
        remaining = xr - xl;
        oneBlock = it.depthGradient[0] == 0;
        StartBlock();
    }
    void StartBlock() {
        left = oneBlock ? remaining : std::min(remaining, 16);
        remaining -= left;
        z += dz16;
        U += dU16;
        V += dV16;
        Project(U, V, z, uEnd, vEnd);
        du = static_cast<std::uint32_t>(static_cast<std::int32_t>(uEnd - u) >> 4);
        dv = static_cast<std::uint32_t>(static_cast<std::int32_t>(vEnd - v) >> 4);
    }
    // The 11.21 coordinates of (U, V) / z; both quotients in one division
    // where there are vector lanes, each rounded as on its own.
    static void Project(float U, float V, float z, std::uint32_t& pu, std::uint32_t& pv) {
#if defined(__SSE2__)
        alignas(16) float q[4];
        _mm_store_ps(q, _mm_div_ps(_mm_setr_ps(U, V, U, V), _mm_set1_ps(z)));
        pu = static_cast<std::uint32_t>(To11_21(q[0]));
        pv = static_cast<std::uint32_t>(To11_21(q[1]));
#else
        pu = static_cast<std::uint32_t>(To11_21(U / z));
        pv = static_cast<std::uint32_t>(To11_21(V / z));
#endif
    }
    void Step() {
        if (--left > 0) {
            u += du;
            v += dv;
            return;
        }
        u = uEnd;
        v = vEnd;
        if (remaining > 0) StartBlock();
    }
};

// --- texels ---

template <class Tex>
inline Tex TexelAt(const TPixelBufferInfo& t, std::uint32_t column, std::uint32_t row) {
    return RowOf<Tex>(t, static_cast<std::int32_t>(row))[column];
}

// Five-bit channels of a 32-bit or 16-bit texel for the shade tables.
struct Channels5 {
    std::uint32_t r, g, b;
};
inline Channels5 FiveBits32(std::uint32_t t) {
    return {(t >> 19) & 31, (t >> 11) & 31, (t >> 3) & 31};
}
inline Channels5 FiveBits16(std::uint32_t t, std::uint32_t shift) {
    const std::uint32_t s = t >> shift;
    return {(s >> 10) & 31, (s >> 5) & 31, t & 31};
}

// The lit pixel of five-bit channels under three 11.21 lights.
template <class Out>
inline std::uint32_t LitPixel(const Channels5& c, std::uint32_t l0, std::uint32_t l1,
                              std::uint32_t l2, std::uint32_t d) {
    const TDraskShadeTables& s = DraskShadeTables;
    if constexpr (sizeof(Out) == 4) {
        return s.t32r[c.r * 256 + DraskLightColumn(l0)] |
               s.t32g[c.g * 256 + DraskLightColumn(l1)] |
               s.t32b[c.b * 256 + DraskLightColumn(l2)];
    } else {
        return s.t16r[c.r * 64 + DraskLightColumn16(l0, d)] |
               s.t16g[c.g * 64 + DraskLightColumn16(l1, d)] |
               s.t16b[c.b * 64 + DraskLightColumn16(l2, d)];
    }
}

// --- the textured row shader ---

// The eight-bit result of the 32-bit shade tables for a five-bit channel
// |t| under the light column |l| (0..255): the same values the tables
// hold, computed instead of looked up.
// Both sides are computed and one is kept by a mask: lights near 0.5 would
// make a branch a coin toss.
inline std::uint32_t LitChannel32(std::uint32_t t, std::uint32_t l) {
    const std::uint32_t dark = (l * t) >> 4;
    const std::uint32_t bright = std::min(2 * l + 8 * t - 256, 255u);
    const std::uint32_t brightMask = 0u - (l >> 7);
    return (dark & ~brightMask) | (bright & brightMask);
}

// Three 11.21 light channels along a span, with their steps held locally.
struct LocalLight {
    std::uint32_t c[3], d[3];
    void Init(const TDraskFlatInterpolator& it, std::int32_t x, std::int32_t y) {
        for (int k = 0; k < 3; ++k) {
            c[k] = AttributeAt(it, k, x, y);
            d[k] = static_cast<std::uint32_t>(it.attributeGradient[k][0]);
        }
    }
    void Step() {
        c[0] += d[0];
        c[1] += d[1];
        c[2] += d[2];
    }
};

template <class Out, class Tex, Mode kMode, class Coords, bool Tested>
struct TextureShader {
    const TDraskFlatInterpolator& it;
    const TPixelBufferInfo& tex;
    TDraskChannelLayout layout = it.output.channelLayout;

    struct RowState {
        TexelSource<Tex> texels;
        TDraskChannelLayout layout;
        std::int32_t y;
        std::int32_t alpha;
        std::uint32_t colour;
        Coords c;
        LocalLight light;

        std::uint32_t Shade(std::uint32_t old, std::int32_t x) const {
            std::uint32_t t = 0;
            if constexpr (sizeof(Tex) == 1) {
                t = BilinearIntensity(texels, c.u, c.v);
            } else {
                t = texels.Nearest(c.u, c.v);
            }
            if constexpr (kMode == Mode::kUnlit) {
                return Unlit(old, t);
            } else if constexpr (sizeof(Tex) == 1) {
                // An 8-bit texture scales the light channels by its intensity.
                const std::uint32_t i = t + 1;
                const std::uint32_t l0 = light.c[0], l1 = light.c[1], l2 = light.c[2];
                if constexpr (sizeof(Out) == 4) {
                    return (((DraskLightColumn(l0) * i) >> 8) << 16) |
                           (((DraskLightColumn(l1) * i) >> 8) << 8) |
                           ((DraskLightColumn(l2) * i) >> 8);
                } else {
                    const std::uint32_t d = Dither(x);
                    auto five = [i, d](std::uint32_t l) {
                        const std::uint32_t v = (((i * Clamp21(l)) >> 8) + d) >> 16;
                        return v > 31 ? 31u : v;
                    };
                    return (five(l0) << layout.redShift) |
                           (five(l1) << layout.greenShift) | five(l2);
                }
            } else if constexpr (sizeof(Out) == 4 && sizeof(Tex) == 4) {
                const Channels5 ch = FiveBits32(t);
                return (LitChannel32(ch.r, DraskLightColumn(light.c[0])) << 16) |
                       (LitChannel32(ch.g, DraskLightColumn(light.c[1])) << 8) |
                       LitChannel32(ch.b, DraskLightColumn(light.c[2]));
            } else {
                Channels5 ch;
                if constexpr (sizeof(Tex) == 4) {
                    ch = FiveBits32(t);
                } else {
                    ch = FiveBits16(t, sizeof(Out) == 4 ? 0 : layout.greenShift - 5);
                }
                return LitPixel<Out>(ch, light.c[0], light.c[1], light.c[2], Dither(x));
            }
        }

        std::uint32_t Dither(std::int32_t x) const {
            return static_cast<std::uint32_t>(DraskDitherOffsets[y & 3][x & 3]);
        }

        // The 2-bit bilinear intensity of an 8-bit texture (0..252);
        // neighbours past the last column or row are clamped, not wrapped.
        static std::uint32_t BilinearIntensity(const TexelSource<Tex>& s, std::uint32_t u,
                                               std::uint32_t v) {
            const std::uint32_t c0 = (u >> 19) & s.xMask, r0 = (v >> 19) & s.yMask;
            const std::uint32_t c1 = c0 == s.xMask ? c0 : c0 + 1;
            const std::uint32_t r1 = r0 == s.yMask ? r0 : r0 + 1;
            const std::uint32_t fu = (u >> 17) & 3, fv = (v >> 17) & 3;
            const std::uint32_t t00 = s.At(c0, r0), t01 = s.At(c1, r0);
            const std::uint32_t t10 = s.At(c0, r1), t11 = s.At(c1, r1);
            const std::uint32_t up = ((t00 >> 2) * (4 - fu) + (t01 >> 2) * fu) >> 2;
            const std::uint32_t down = ((t10 >> 2) * (4 - fu) + (t11 >> 2) * fu) >> 2;
            return up * (4 - fv) + down * fv;
        }

        std::uint32_t Unlit(std::uint32_t old, std::uint32_t t) const {
            const bool blend = Tested && alpha < 256;
            const std::uint32_t a = static_cast<std::uint32_t>(alpha);
            if constexpr (sizeof(Tex) == 4) {
                if constexpr (sizeof(Out) == 4) {
                    return blend ? DraskBlend32(old, t, a) : t;
                } else {
                    const std::uint32_t p = (((t >> 11) & 31) << layout.greenShift) |
                                            (((t >> 19) & 31) << layout.redShift) |
                                            ((t >> 3) & 31);
                    return blend ? DraskBlend16(old, p, a >> 3, layout.redBlueMask) : p;
                }
            } else if constexpr (sizeof(Tex) == 2) {
                if constexpr (sizeof(Out) == 4) {
                    return (((t >> 10) & 31) << 19) | (((t >> 5) & 31) << 11) |
                           ((t & 31) << 3);
                } else {
                    return t;
                }
            } else {
                // An 8-bit texture is a coverage mask of the colour word.
                if constexpr (sizeof(Out) == 4) {
                    return DraskBlend32(old, colour, t);
                } else {
                    const std::int32_t w = static_cast<std::int32_t>(t >> 3);
                    const std::uint32_t m = layout.redBlueMask;
                    const std::int32_t rb = static_cast<std::int32_t>(old & m);
                    const std::int32_t g =
                        static_cast<std::int32_t>((old >> 5) & (~m >> 5));
                    const std::int32_t rb2 = rb + ((-rb * w) >> 5);
                    const std::int32_t g2 = g + ((-g * w) >> 5);
                    return (static_cast<std::uint32_t>(rb2) & m) |
                           ((static_cast<std::uint32_t>(g2) << 5) & ~m);
                }
            }
        }

        static std::uint32_t Clamp21(std::uint32_t l) {
            const std::int32_t s = static_cast<std::int32_t>(l);
            return s < 0 ? 0u : s > 0x1FFFFF ? 0x1FFFFFu : l;
        }

        void Step() {
            c.Step();
            if constexpr (kMode == Mode::kLit) light.Step();
        }
    };

    RowState Row(std::int32_t y, std::int32_t xl, std::int32_t xr) const {
        RowState r{TexelSource<Tex>(tex, it), layout, y, it.alpha, it.colour, {}, {}};
        r.c.Init(it, y, xl, xr);
        if constexpr (kMode == Mode::kLit) r.light.Init(it, xl, y);
        return r;
    }
};

// --- the perspective-correct, depth-tested 32-bit spans, eight at a time ---
//
// The 3D views' textured faces take these paths, lit or showing the texels
// themselves. They compute exactly what the general shader does: every
// block of the perspective coordinates steps u and v linearly from its
// exactly projected start, the lights and the depth step across the span,
// the shade tables' values are computed instead of looked up, and a pixel
// is written (with its depth) only where the stored depth is below its
// own. Eight pixels go through at once; a block's last one to seven pixels,
// unlit faces that blend, and every span on targets without SSE2 go one by
// one.

}  // namespace

bool drask::scalarTextureSpans = false;
bool drask::narrowTextureSpans = false;

namespace {

template <Mode kMode>
using PerspectiveShader32 =
    TextureShader<std::uint32_t, std::uint32_t, kMode, PerspectiveCoords, true>;

#if defined(__SSE2__)
// The light columns (0..255) of eight 11.21 lights, four in each of |a|
// and |b|, as eight 16-bit lanes.
inline __m128i LightColumns(__m128i a, __m128i b) {
    const __m128i columns = _mm_packs_epi32(_mm_srai_epi32(a, 13), _mm_srai_epi32(b, 13));
    return _mm_min_epi16(_mm_max_epi16(columns, _mm_setzero_si128()),
                         _mm_set1_epi16(255));
}

// The five-bit channel at |kShift| of eight 32-bit texels, four in each of
// |a| and |b|, as eight 16-bit lanes.
template <int kShift>
inline __m128i Channels(__m128i a, __m128i b) {
    const __m128i five = _mm_set1_epi32(31);
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, kShift), five),
                           _mm_and_si128(_mm_srli_epi32(b, kShift), five));
}

// LitChannel32 in eight 16-bit lanes: five-bit channels |t| under light
// columns |l|.
inline __m128i LitChannels(__m128i t, __m128i l) {
    // At most 255 x 31: the 16-bit product is the whole one.
    const __m128i dark = _mm_srli_epi16(_mm_mullo_epi16(l, t), 4);
    const __m128i bright = _mm_min_epi16(
        _mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(l, 1), _mm_set1_epi16(256)),
                      _mm_slli_epi16(t, 3)),
        _mm_set1_epi16(255));
    const __m128i isBright = _mm_cmpgt_epi16(l, _mm_set1_epi16(127));
    return _mm_or_si128(_mm_and_si128(isBright, bright),
                        _mm_andnot_si128(isBright, dark));
}

// Of two vectors the lanes of |a| where |mask| is set, else those of |b|.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The low 32 bits of the lane products a * b.
inline __m128i TexLanesMulLow(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// A wrapping 32-bit quantity at eight consecutive pixels, four in each
// half, stepped eight pixels at a time: start + k * delta in lane k, as the
// scalar sums give it.
struct TexSpanLanes {
    __m128i a, b, step;
    void Start(std::uint32_t start, std::uint32_t delta) {
        const std::uint32_t s4 = start + 4 * delta;
        a = _mm_set_epi32(static_cast<std::int32_t>(start + 3 * delta),
                          static_cast<std::int32_t>(start + 2 * delta),
                          static_cast<std::int32_t>(start + delta),
                          static_cast<std::int32_t>(start));
        b = _mm_set_epi32(static_cast<std::int32_t>(s4 + 3 * delta),
                          static_cast<std::int32_t>(s4 + 2 * delta),
                          static_cast<std::int32_t>(s4 + delta),
                          static_cast<std::int32_t>(s4));
        step = _mm_set1_epi32(static_cast<std::int32_t>(8 * delta));
    }
    void Step() {
        a = _mm_add_epi32(a, step);
        b = _mm_add_epi32(b, step);
    }
};
#endif

// The coordinates |u|, |v|, the depth |z| and the row state's lights
// |done| pixels on, where the lanes stopped.
template <Mode kMode, class State>
inline void AdvanceOneByOne(State& s, std::uint32_t done, std::uint32_t& u,
                            std::uint32_t& v, std::uint32_t& z, std::uint32_t dz) {
    u += done * s.c.du;
    v += done * s.c.dv;
    z += done * dz;
    if constexpr (kMode == Mode::kLit) {
        for (int k = 0; k < 3; ++k) s.light.c[k] += done * s.light.d[k];
    }
}

// Pixels |x| .. |blockEnd| - 1 one by one from the coordinates |u|, |v|,
// the depth |z| and the row state's lights; then false at the span's end,
// else true with the next block started. Affine coordinates are one block.
template <Mode kMode, class State>
inline bool OneByOneToBlockEnd(State& s, std::uint32_t* row, std::int32_t* zrow,
                               std::int32_t& x, std::int32_t blockEnd, std::uint32_t u,
                               std::uint32_t v, std::uint32_t& z, std::uint32_t dz) {
    auto& c = s.c;
    for (; x < blockEnd; ++x) {
        if (zrow[x] < static_cast<std::int32_t>(z)) {
            zrow[x] = static_cast<std::int32_t>(z);
            c.u = u;
            c.v = v;
            row[x] = s.Shade(row[x], x);
        }
        u += c.du;
        v += c.dv;
        z += dz;
        if constexpr (kMode == Mode::kLit) s.light.Step();
    }
    if constexpr (std::is_same_v<decltype(s.c), PerspectiveCoords>) {
        if (c.remaining <= 0) return false;
        c.u = c.uEnd;
        c.v = c.vEnd;
        c.StartBlock();
        return true;
    }
    return false;
}

// The span of a lit (|kMode| kLit) or unlit face from pixel |xl|; an unlit
// one blending with what is there goes one pixel at a time. The row and the
// depth row hold |rowEnd| pixels, so that a span's last one to seven pixels
// go through the lanes too where eight fit before the row's end, the lanes
// past the span masked off.
template <Mode kMode>
void PerspectiveSpan32(typename PerspectiveShader32<kMode>::RowState& s,
                       std::uint32_t* row, std::int32_t* zrow, std::int32_t xl,
                       std::int32_t rowEnd, std::uint32_t z, std::uint32_t dz) {
    constexpr bool kLit = kMode == Mode::kLit;
    const bool wide = !drask::scalarTextureSpans && (kLit || s.alpha >= 256);
    PerspectiveCoords& c = s.c;
    LocalLight& light = s.light;
    const TexelSource<std::uint32_t>& texels = s.texels;
    std::int32_t x = xl;
#if defined(__SSE2__)
    // The depth and the lights run on across the blocks in their lanes; after
    // pixels went one by one the lanes start again from the scalar values.
    TexSpanLanes zLanes, lightLanes[3];
    bool lanesStale = true;
    TexSpanLanes uLanes, vLanes;
    const __m128i half = _mm_set1_epi32(0x40000);
    const __m128i xMask = _mm_set1_epi32(static_cast<std::int32_t>(texels.xMask));
    const __m128i yMask = _mm_set1_epi32(static_cast<std::int32_t>(texels.yMask));
    // Texel indices are computed in the lanes where they fit.
    const std::intptr_t stride = texels.Stride();
    const bool indexed = texels.IndicesFit32();
    const __m128i strideLanes = _mm_set1_epi32(static_cast<std::int32_t>(stride));
    const std::uint32_t* first = reinterpret_cast<const std::uint32_t*>(texels.first);
    auto texelIndex = [half](__m128i q, __m128i mask) {
        return _mm_and_si128(_mm_srli_epi32(_mm_add_epi32(q, half), 19), mask);
    };
    // Four texels at the lanes' coordinates.
    auto fetch = [&](__m128i uq, __m128i vq) {
        const __m128i column = texelIndex(uq, xMask), texelRow = texelIndex(vq, yMask);
        alignas(16) std::int32_t lane[8];
        if (indexed) {
            _mm_store_si128(reinterpret_cast<__m128i*>(lane),
                            _mm_add_epi32(TexLanesMulLow(texelRow, strideLanes), column));
            return _mm_set_epi32(static_cast<std::int32_t>(first[lane[3]]),
                                 static_cast<std::int32_t>(first[lane[2]]),
                                 static_cast<std::int32_t>(first[lane[1]]),
                                 static_cast<std::int32_t>(first[lane[0]]));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(lane), column);
        _mm_store_si128(reinterpret_cast<__m128i*>(lane + 4), texelRow);
        auto at = [&](int k) {
            return static_cast<std::int32_t>(
                texels.At(static_cast<std::uint32_t>(lane[k]),
                          static_cast<std::uint32_t>(lane[k + 4])));
        };
        return _mm_set_epi32(at(3), at(2), at(1), at(0));
    };
    // Eight pixels at x, of which the first |live| belong to the span.
    auto eight = [&](auto partial, std::int32_t live) {
        __m128i* depth = reinterpret_cast<__m128i*>(zrow + x);
        const __m128i storedA = _mm_loadu_si128(depth);
        const __m128i storedB = _mm_loadu_si128(depth + 1);
        __m128i passA = _mm_cmpgt_epi32(zLanes.a, storedA);
        __m128i passB = _mm_cmpgt_epi32(zLanes.b, storedB);
        if constexpr (decltype(partial)::value) {
            const __m128i n = _mm_set1_epi32(live);
            passA = _mm_and_si128(passA, _mm_cmpgt_epi32(n, _mm_setr_epi32(0, 1, 2, 3)));
            passB = _mm_and_si128(passB, _mm_cmpgt_epi32(n, _mm_setr_epi32(4, 5, 6, 7)));
        }
        const int passedA = _mm_movemask_epi8(passA);
        const int passedB = _mm_movemask_epi8(passB);
        if ((passedA | passedB) == 0) return;
        const __m128i tA = fetch(uLanes.a, vLanes.a);
        const __m128i tB = fetch(uLanes.b, vLanes.b);
        __m128i pixelA = tA, pixelB = tB;
        if constexpr (kLit) {
            const __m128i red = LitChannels(
                Channels<19>(tA, tB), LightColumns(lightLanes[0].a, lightLanes[0].b));
            const __m128i green = LitChannels(
                Channels<11>(tA, tB), LightColumns(lightLanes[1].a, lightLanes[1].b));
            const __m128i blue = LitChannels(
                Channels<3>(tA, tB), LightColumns(lightLanes[2].a, lightLanes[2].b));
            // Green and blue in one 16-bit lane, red above them.
            const __m128i greenBlue = _mm_or_si128(_mm_slli_epi16(green, 8), blue);
            pixelA = _mm_unpacklo_epi16(greenBlue, red);
            pixelB = _mm_unpackhi_epi16(greenBlue, red);
        }
        __m128i* out = reinterpret_cast<__m128i*>(row + x);
        if ((passedA & passedB) == 0xFFFF) {
            _mm_storeu_si128(out, pixelA);
            _mm_storeu_si128(out + 1, pixelB);
            _mm_storeu_si128(depth, zLanes.a);
            _mm_storeu_si128(depth + 1, zLanes.b);
        } else {
            _mm_storeu_si128(out, Select(passA, pixelA, _mm_loadu_si128(out)));
            _mm_storeu_si128(out + 1, Select(passB, pixelB, _mm_loadu_si128(out + 1)));
            _mm_storeu_si128(depth, Select(passA, zLanes.a, storedA));
            _mm_storeu_si128(depth + 1, Select(passB, zLanes.b, storedB));
        }
    };
#endif
    for (;;) {
        const std::int32_t blockEnd = x + c.left;
        std::uint32_t u = c.u, v = c.v;
#if defined(__SSE2__)
        // Eight pixels at a time, and the last block's tail in masked lanes
        // where they fit before the row's end.
        const bool lastBlock = c.remaining <= 0;
        if (wide && (blockEnd - x >= 8 || (lastBlock && x + 8 <= rowEnd))) {
            if (lanesStale) {
                zLanes.Start(z, dz);
                if constexpr (kLit) {
                    for (int k = 0; k < 3; ++k)
                        lightLanes[k].Start(light.c[k], light.d[k]);
                }
                lanesStale = false;
            }
            uLanes.Start(u, c.du);
            vLanes.Start(v, c.dv);
            const std::int32_t x0 = x;
            for (; blockEnd - x >= 8; x += 8) {
                eight(std::false_type{}, 8);
                uLanes.Step();
                vLanes.Step();
                zLanes.Step();
                if constexpr (kLit) {
                    for (int k = 0; k < 3; ++k) lightLanes[k].Step();
                }
            }
            if (x < blockEnd && lastBlock && x + 8 <= rowEnd) {
                eight(std::true_type{}, blockEnd - x);
                return;
            }
            AdvanceOneByOne<kMode>(s, static_cast<std::uint32_t>(x - x0), u, v, z, dz);
        }
        if (x < blockEnd) lanesStale = true;
#endif
        if (!OneByOneToBlockEnd<kMode>(s, row, zrow, x, blockEnd, u, v, z, dz)) return;
    }
}

#if defined(DRASK_AVX2_TEXTURE_SPANS)
// --- the same spans eight pixels to one AVX2 vector, where the processor
// has it ---

using drask::TexAvx2Available;
using drask::TexAvx2Eight;
using drask::TexAvx2LaneRange;
using drask::TexAvx2Lanes;
using drask::TexAvx2Ramp;
using drask::TexAvx2Span;
using drask::TexAvx2Step;

// The affine span of a lit face, pixels xl .. xr - 1, with eight pixels to
// a vector; the last one to seven in masked lanes where eight fit before
// the row's end |rowEnd|, else one by one.
template <Mode kMode, class State>
__attribute__((target("avx2"))) void TexturedSpan32Avx2(
    State& s, std::uint32_t* row, std::int32_t* zrow, std::int32_t xl, std::int32_t xr,
    std::int32_t rowEnd, std::uint32_t z, std::uint32_t dz) {
    constexpr bool kLit = kMode == Mode::kLit;
    auto& c = s.c;
    LocalLight& light = s.light;
    const TexelSource<std::uint32_t>& texels = s.texels;
    TexAvx2Span a;
    a.texels = drask::TexAvx2TexelsOf(texels);
    std::int32_t x = xl;
    const std::uint32_t u = c.u, v = c.v;
    a.z = TexAvx2Ramp(z, dz);
    if constexpr (kLit) {
        for (int k = 0; k < 3; ++k) a.light[k] = TexAvx2Ramp(light.c[k], light.d[k]);
    }
    a.u = TexAvx2Ramp(u, c.du);
    a.v = TexAvx2Ramp(v, c.dv);
    for (; xr - x >= 8; x += 8) {
        TexAvx2Eight<kMode, false>(a, texels, row, zrow, x, a.z.at);
        TexAvx2Step(a.u);
        TexAvx2Step(a.v);
        TexAvx2Step(a.z);
        if constexpr (kLit) {
            for (int k = 0; k < 3; ++k) TexAvx2Step(a.light[k]);
        }
    }
    if (x < xr && x + 8 <= rowEnd) {
        TexAvx2Eight<kMode, true>(a, texels, row, zrow, x, TexAvx2LaneRange(0, xr - x));
        return;
    }
    std::uint32_t uAt = u, vAt = v;
    AdvanceOneByOne<kMode>(s, static_cast<std::uint32_t>(x - xl), uAt, vAt, z, dz);
    OneByOneToBlockEnd<kMode>(s, row, zrow, x, xr, uAt, vAt, z, dz);
}

// A perspective-correct face's values in lanes for its rows: depth, u z
// and v z as floats (at the reference pixel, their steps per row and per
// pixel, and over a block of 16 pixels); the biased depth and the three
// lights as wrapping 32-bit quantities (at pixel (0, 0) and their steps per
// row and per pixel, StartAt's sums in another order), with their steps
// over the eight pixels of a vector (k steps in lane k); and where the
// texels are.
struct PerspectiveFaceLanes {
    __m128 start, perRow, perPixel, perBlock;
    __m128i origin, dx, dy;
    __m256i ramp[4], step8[4];
    drask::TexAvx2Texels texels;
    bool oneBlock;

    __attribute__((target("avx2")))
    PerspectiveFaceLanes(const TDraskFlatInterpolator& it,
                         const TexelSource<std::uint32_t>& source)
        : oneBlock(it.depthGradient[0] == 0) {
        const auto& g = it.attributeGradientFloat;
        const auto* s = it.attributeStartFloat;
        start =
            _mm_setr_ps(it.depthAtReferenceFloat, s[kDraskAttrU], s[kDraskAttrV], 0.0f);
        perRow = _mm_setr_ps(it.depthGradientFloat[1], g[kDraskAttrU][1],
                             g[kDraskAttrV][1], 0.0f);
        perPixel = _mm_setr_ps(it.depthGradientFloat[0], g[kDraskAttrU][0],
                               g[kDraskAttrV][0], 0.0f);
        perBlock = _mm_mul_ps(_mm_set1_ps(16.0f), perPixel);
        referenceX = it.referenceX;
        referenceY = it.referenceY;
        const auto& lg = it.attributeGradient;
        const std::uint32_t depth = static_cast<std::uint32_t>(it.depthAtReference) +
                                    static_cast<std::uint32_t>(it.depthBias);
        const __m128i reference =
            _mm_setr_epi32(static_cast<std::int32_t>(depth), it.attributeStart[0],
                           it.attributeStart[1], it.attributeStart[2]);
        dx = _mm_setr_epi32(it.depthGradient[0], lg[0][0], lg[1][0], lg[2][0]);
        dy = _mm_setr_epi32(it.depthGradient[1], lg[0][1], lg[1][1], lg[2][1]);
        origin = _mm_sub_epi32(
            _mm_sub_epi32(reference, _mm_mullo_epi32(_mm_set1_epi32(it.referenceY), dy)),
            _mm_mullo_epi32(_mm_set1_epi32(it.referenceX), dx));
        const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i across = _mm256_broadcastsi128_si256(dx);
        for (int q = 0; q < 4; ++q) {
            const __m256i d = _mm256_permutevar8x32_epi32(across, _mm256_set1_epi32(q));
            ramp[q] = _mm256_mullo_epi32(d, k);
            step8[q] = _mm256_slli_epi32(d, 3);
        }
        texels = drask::TexAvx2TexelsOf(source);
    }
    std::int32_t referenceX, referenceY;
};

// The 11.21 values of U / z and V / z in lanes 0 and 1 of |at| and of
// |next| (lanes 1 and 2 over lane 0 of each) in lanes 0..3, each rounded as
// PerspectiveCoords::Project rounds it.
__attribute__((target("avx2"), always_inline)) inline __m128i ProjectTwice(__m128 at,
                                                                           __m128 next) {
    const __m128 quotients =
        _mm_div_ps(_mm_shuffle_ps(at, next, _MM_SHUFFLE(2, 1, 2, 1)),
                   _mm_shuffle_ps(at, next, _MM_SHUFFLE(0, 0, 0, 0)));
    return drask::TexLowWords(
        _mm256_add_pd(_mm256_cvtps_pd(quotients), _mm256_set1_pd(kDraskMagic21)));
}

// The row |y| from |xl| to |xr| of a face that goes wide (lit, or unlit and
// opaque), as PerspectiveSpan32 draws it with PerspectiveCoords and
// LocalLight set up by Init: the same float sums and projections, every
// block stepping u and v from its projected start by the slope over 16
// pixels, eight pixels to a vector; the last block's last one to seven
// pixels in masked lanes moved left to fit in the row of |rowEnd| >= 8
// pixels.
template <Mode kMode>
__attribute__((target("avx2"))) void PerspectiveRowAvx2(
    const PerspectiveFaceLanes& f, const TexelSource<std::uint32_t>& texels,
    std::uint32_t* row, std::int32_t* zrow, std::int32_t y, std::int32_t xl,
    std::int32_t xr, std::int32_t rowEnd) {
    constexpr bool kLit = kMode == Mode::kLit;
    constexpr int kCount = kLit ? 4 : 1;
    TexAvx2Span a;
    a.texels = f.texels;
    // Depth and lights at (xl, y), spread over the lanes.
    const __m128i at =
        _mm_add_epi32(_mm_add_epi32(f.origin, _mm_mullo_epi32(_mm_set1_epi32(y), f.dy)),
                      _mm_mullo_epi32(_mm_set1_epi32(xl), f.dx));
    TexAvx2Lanes* lanes[4] = {&a.z, &a.light[0], &a.light[1], &a.light[2]};
    const __m256i both = _mm256_broadcastsi128_si256(at);
    lanes[0]->at = _mm256_add_epi32(_mm256_shuffle_epi32(both, 0x00), f.ramp[0]);
    if constexpr (kLit) {
        lanes[1]->at = _mm256_add_epi32(_mm256_shuffle_epi32(both, 0x55), f.ramp[1]);
        lanes[2]->at = _mm256_add_epi32(_mm256_shuffle_epi32(both, 0xAA), f.ramp[2]);
        lanes[3]->at = _mm256_add_epi32(_mm256_shuffle_epi32(both, 0xFF), f.ramp[3]);
    }
    for (int q = 0; q < kCount; ++q) lanes[q]->step = f.step8[q];
    // PerspectiveCoords::Init and the first StartBlock.
    const float dx = static_cast<float>(xl - f.referenceX);
    const float dy = static_cast<float>(y - f.referenceY);
    const __m128 first =
        _mm_add_ps(_mm_add_ps(f.start, _mm_mul_ps(_mm_set1_ps(dy), f.perRow)),
                   _mm_mul_ps(_mm_set1_ps(dx), f.perPixel));
    __m128 next = _mm_add_ps(first, f.perBlock);
    __m128i uv = ProjectTwice(first, next);
    std::int32_t remaining = xr - xl;
    std::int32_t x = xl;
    for (;;) {
        const std::int32_t left = f.oneBlock ? remaining : std::min(remaining, 16);
        remaining -= left;
        // This block's start (u, v) and its end 16 pixels on in |uv|; the
        // slopes over 16, (uEnd - u) >> 4 and (vEnd - v) >> 4, in lanes 0
        // and 1 of |slopes|; each spread over the eight lanes of a ramp.
        const __m128i slopes =
            _mm_srai_epi32(_mm_sub_epi32(_mm_unpackhi_epi64(uv, uv), uv), 4);
        const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i du = _mm256_broadcastd_epi32(slopes);
        const __m256i dv = _mm256_broadcastd_epi32(_mm_srli_si128(slopes, 4));
        a.u = {_mm256_add_epi32(_mm256_broadcastd_epi32(uv), _mm256_mullo_epi32(du, k)),
               _mm256_slli_epi32(du, 3)};
        a.v = {_mm256_add_epi32(_mm256_broadcastd_epi32(_mm_srli_si128(uv, 4)),
                                _mm256_mullo_epi32(dv, k)),
               _mm256_slli_epi32(dv, 3)};
        const std::int32_t blockEnd = x + left;
        for (; blockEnd - x >= 8; x += 8) {
            TexAvx2Eight<kMode, false>(a, texels, row, zrow, x, a.z.at);
            TexAvx2Step(a.u);
            TexAvx2Step(a.v);
            for (int q = 0; q < kCount; ++q) TexAvx2Step(*lanes[q]);
        }
        if (x < blockEnd) {
            // Only the last block ends short of eight; moved left by |back|
            // pixels where the row ends first.
            const std::int32_t from = std::min(x, rowEnd - 8), back = x - from;
            if (back) {
                const __m256i b = _mm256_set1_epi32(back);
                a.u.at = _mm256_sub_epi32(a.u.at, _mm256_mullo_epi32(b, du));
                a.v.at = _mm256_sub_epi32(a.v.at, _mm256_mullo_epi32(b, dv));
                const __m256i d = _mm256_broadcastsi128_si256(f.dx);
                for (int q = 0; q < kCount; ++q)
                    lanes[q]->at = _mm256_sub_epi32(
                        lanes[q]->at,
                        _mm256_mullo_epi32(
                            b, _mm256_permutevar8x32_epi32(d, _mm256_set1_epi32(q))));
            }
            TexAvx2Eight<kMode, true>(a, texels, row, zrow, from,
                                      TexAvx2LaneRange(back, blockEnd - from));
            return;
        }
        if (remaining <= 0) return;
        // The next block starts on this one's projected end.
        const __m128 after = _mm_add_ps(next, f.perBlock);
        uv = _mm_unpackhi_epi64(uv, ProjectTwice(after, after));
        next = after;
    }
}

// The rows |firstRow| <= y < |endRow| of a perspective-correct face that
// goes wide between edges |a| and |b|, as RowLoop walks them, each by
// PerspectiveRowAvx2.
template <Mode kMode>
__attribute__((target("avx2"))) std::int32_t PerspectiveRowsAvx2(
    TDraskFlatInterpolator& it, std::uint32_t a, std::uint32_t b, std::int32_t firstRow,
    std::int32_t endRow) {
    if (firstRow >= endRow) return endRow;
    const TexelSource<std::uint32_t> texels(*it.texture, it);
    const PerspectiveFaceLanes face(it, texels);
    const std::int32_t rowEnd = static_cast<std::int32_t>(it.output.width);
    drask::EdgePair edges(it, a, b);
    for (std::int32_t y = firstRow; y < endRow; ++y) {
        std::int32_t xl, xr;
        if (edges.Span(it, xl, xr)) {
            const auto [row, zrow] = drask::TexRowAt(it, y, xr);
            PerspectiveRowAvx2<kMode>(face, texels, row, zrow, y, xl, xr, rowEnd);
        }
        edges.Step();
    }
    edges.Store(it);
    return endRow;
}

#endif

template <class Out, class Tex, Mode kMode, class Coords, bool Tested>
std::int32_t TextureFill(TDraskFlatInterpolator& it, std::uint32_t a, std::uint32_t b,
                         std::int32_t firstRow, std::int32_t endRow) {
    if (!it.texture) return EmptyFill(it, a, b, firstRow, endRow);
    const TextureShader<Out, Tex, kMode, Coords, Tested> shader{it, *it.texture};
    if constexpr (std::is_same_v<TextureShader<Out, Tex, kMode, Coords, Tested>,
                                 PerspectiveShader32<kMode>>) {
        const std::int32_t rowEnd = static_cast<std::int32_t>(it.output.width);
#if defined(DRASK_AVX2_TEXTURE_SPANS)
        // Faces that go wide take AVX2 where the processor has it, in rows
        // of at least eight pixels.
        if (!drask::scalarTextureSpans && !drask::narrowTextureSpans &&
            (kMode == Mode::kLit || it.alpha >= 256) && rowEnd >= 8 && TexAvx2Available())
            return PerspectiveRowsAvx2<kMode>(it, a, b, firstRow, endRow);
#endif
        const std::uint32_t dz = static_cast<std::uint32_t>(it.depthGradient[0]);
        // Lit spans of a few pixels go through the lanes too where eight fit
        // in the row; one or two pixels, and unlit ones, cost less one by one.
        const bool lanes = !drask::scalarTextureSpans && kMode == Mode::kLit;
        return RowLoop(
            it, a, b, firstRow, endRow,
            [&](std::int32_t y, std::int32_t xl, std::int32_t xr) {
                auto s = shader.Row(y, xl, xr);
                const auto [row, zrow] = drask::TexRowAt(it, y, xr);
                std::uint32_t z = DepthAt(it, xl, y);
                if (xr - xl >= 8 || (lanes && xr - xl >= 3 && xl + 8 <= rowEnd)) {
                    PerspectiveSpan32<kMode>(s, row, zrow, xl, rowEnd, z, dz);
                    return;
                }
                // Too short for eight at a time.
                for (std::int32_t x = xl; x < xr; ++x) {
                    if (zrow[x] < static_cast<std::int32_t>(z)) {
                        zrow[x] = static_cast<std::int32_t>(z);
                        row[x] = s.Shade(row[x], x);
                    }
                    z += dz;
                    s.Step();
                }
            });
    } else {
#if defined(DRASK_AVX2_TEXTURE_SPANS)
        // Small lit faces' affine spans, of 32-bit texels into a depth-tested
        // 32-bit output, in AVX2 lanes too; spans of one or two pixels, and
        // unlit faces, cost less one by one.
        if constexpr (std::is_same_v<Coords, AffineCoords> && sizeof(Out) == 4 &&
                      sizeof(Tex) == 4 && Tested && kMode == Mode::kLit) {
            if (!drask::scalarTextureSpans && !drask::narrowTextureSpans &&
                TexAvx2Available()) {
                const std::uint32_t dz = static_cast<std::uint32_t>(it.depthGradient[0]);
                const std::int32_t rowEnd = static_cast<std::int32_t>(it.output.width);
                return RowLoop(it, a, b, firstRow, endRow,
                               [&](std::int32_t y, std::int32_t xl, std::int32_t xr) {
                                   auto s = shader.Row(y, xl, xr);
                                   std::uint32_t* row =
                                       RowOf<std::uint32_t>(it.output, y);
                                   std::int32_t* zrow = DepthRowOf(it, y);
                                   std::uint32_t z = DepthAt(it, xl, y);
                                   if (xr - xl >= 3) {
                                       TexturedSpan32Avx2<kMode>(s, row, zrow, xl, xr,
                                                                 rowEnd, z, dz);
                                   } else {
                                       std::int32_t x = xl;
                                       OneByOneToBlockEnd<kMode>(s, row, zrow, x, xr,
                                                                 s.c.u, s.c.v, z, dz);
                                   }
                               });
            }
        }
#endif
        return ShadedFill<Out, Tested>(it, a, b, firstRow, endRow, shader);
    }
}

// --- the textured Gouraud fill (u, v and one light, period 16.0) ---

template <class Out, class Tex>
struct GouraudTextureShader {
    const TDraskFlatInterpolator& it;
    const TPixelBufferInfo& tex;
    std::uint32_t xShift, yShift;
    TDraskChannelLayout layout = it.output.channelLayout;
    struct RowState {
        const GouraudTextureShader* s;
        std::int32_t y;
        drask::Attributes3 a;  // u, v, light
        std::uint32_t Shade(std::uint32_t, std::int32_t x) const {
            const std::uint32_t column = (a.c[0] & 0x1FFFFFFu) >> s->xShift;
            const std::uint32_t row = (a.c[1] & 0x1FFFFFFu) >> s->yShift;
            const std::uint32_t t = TexelAt<Tex>(s->tex, column, row);
            Channels5 ch;
            if constexpr (sizeof(Tex) == 4) {
                ch = FiveBits32(t);
            } else {
                ch = FiveBits16(t, sizeof(Out) == 4 ? 0 : s->layout.greenShift - 5);
            }
            const std::uint32_t d =
                static_cast<std::uint32_t>(DraskDitherOffsets[y & 3][x & 3]);
            return LitPixel<Out>(ch, a.c[2], a.c[2], a.c[2], d);
        }
        void Step() { a.Step(s->it); }
    };
    RowState Row(std::int32_t y, std::int32_t xl, std::int32_t) const {
        RowState r{this, y, {}};
        r.a.Init(it, xl, y);
        return r;
    }
};

template <class Out, class Tex, bool Tested>
std::int32_t GouraudTextureFill(TDraskFlatInterpolator& it, std::uint32_t a,
                                std::uint32_t b, std::int32_t firstRow,
                                std::int32_t endRow) {
    if (!it.texture) return EmptyFill(it, a, b, firstRow, endRow);
    const GouraudTextureShader<Out, Tex> shader{it, *it.texture, 25 - it.textureXShift,
                                                25 - it.textureYShift};
    return ShadedFill<Out, Tested>(it, a, b, firstRow, endRow, shader);
}

// Calls |pick|(Tex{}, Out{}, std::bool_constant<Tested>{}) for the texture's
// and the output's pixel types; null for other depths.
template <bool kWithBytes, class Pick>
TDraskFillRoutine ByTextureAndOutput(const TDraskFlatInterpolator& it, Pick&& pick) {
    if (!it.texture) return nullptr;
    auto byOutput = [&](auto tex) -> TDraskFillRoutine {
        const bool tested = it.depthBuffer != nullptr;
        switch (it.output.bitsPerPixel) {
            case 32:
                return tested ? pick(tex, std::uint32_t{}, std::true_type{})
                              : pick(tex, std::uint32_t{}, std::false_type{});
            case 16:
                return tested ? pick(tex, std::uint16_t{}, std::true_type{})
                              : pick(tex, std::uint16_t{}, std::false_type{});
            default:
                return nullptr;
        }
    };
    switch (it.texture->bitsPerPixel) {
        case 32:
            return byOutput(std::uint32_t{});
        case 16:
            return byOutput(std::uint16_t{});
        case 8:
            if constexpr (kWithBytes) return byOutput(std::uint8_t{});
            return nullptr;
        default:
            return nullptr;
    }
}

template <Mode kMode, class Coords>
TDraskFillRoutine TextureFillFor(const TDraskFlatInterpolator& it) {
    return ByTextureAndOutput<true>(
        it, [](auto tex, auto out, auto tested) -> TDraskFillRoutine {
            return TextureFill<decltype(out), decltype(tex), kMode, Coords,
                               decltype(tested)::value>;
        });
}

}  // namespace

TDraskFillRoutine DraskChooseTextureFill(const TDraskFlatInterpolator& it, bool lit) {
    const bool perspective = it.perspectiveCorrection != 0;
    if (lit) {
        return perspective ? TextureFillFor<Mode::kLit, PerspectiveCoords>(it)
                           : TextureFillFor<Mode::kLit, AffineCoords>(it);
    }
    return perspective ? TextureFillFor<Mode::kUnlit, PerspectiveCoords>(it)
                       : TextureFillFor<Mode::kUnlit, AffineCoords>(it);
}

TDraskFillRoutine DraskChooseTexturedGouraudFill(const TDraskFlatInterpolator& it) {
    return ByTextureAndOutput<false>(
        it, [](auto tex, auto out, auto tested) -> TDraskFillRoutine {
            return GouraudTextureFill<decltype(out), decltype(tex),
                                      decltype(tested)::value>;
        });
}

std::int32_t FillTexturedEdgePair32(TDraskFlatInterpolator& it, std::uint32_t a,
                                    std::uint32_t b, std::int32_t firstRow,
                                    std::int32_t endRow) {
    if (!it.texture || !it.depthBuffer || it.output.bitsPerPixel != 32 ||
        it.texture->bitsPerPixel != 32) {
        return EmptyFill(it, a, b, firstRow, endRow);
    }
    const TPixelBufferInfo& tex = *it.texture;
    return RowLoop(it, a, b, firstRow, endRow,
                   [&](std::int32_t y, std::int32_t xl, std::int32_t xr) {
                       std::uint32_t* row = RowOf<std::uint32_t>(it.output, y);
                       std::int32_t* zrow = DepthRowOf(it, y);
                       std::uint32_t z = DepthAt(it, xl, y);
                       AffineCoords c;
                       c.Init(it, y, xl, xr);
                       const std::uint32_t dz =
                           static_cast<std::uint32_t>(it.depthGradient[0]);
                       for (std::int32_t x = xl; x < xr; ++x) {
                           if (zrow[x] < static_cast<std::int32_t>(z)) {
                               zrow[x] = static_cast<std::int32_t>(z);
                               row[x] = TexelAt<std::uint32_t>(
                                   tex, NearestTexel(c.u, it.textureXMask),
                                   NearestTexel(c.v, it.textureYMask));
                           }
                           z += dz;
                           c.Step();
                       }
                   });
}
