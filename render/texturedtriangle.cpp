// Textured faces in vector lanes: affine faces filled eight pixels at a time
// straight from their gradients, and textured triangles set up in lanes.
//
// An affine face's depth, texture coordinates and lights are linear in
// wrapping 32-bit arithmetic: a quantity's value at pixel (x, y) is its
// value at (0, 0) plus x and y times its steps, the same sum a span
// reaches by stepping from its first pixel. So every eight pixels take
// their lanes from that sum, with no per-span set-up: a span of up to
// eight pixels is one masked step, and one ending less than eight pixels
// before the row's end is moved left to fit in the row.
//
// A triangle's set-up in lanes takes depth, u', v' and the three lights
// side by side through the gradient formulas, and the three edges through
// their slopes and first x values, with the double-precision operations of
// the set-up one value at a time (SetUpTriangle, BuildEdgeTable,
// SetAttribute) in the same order: every fixed-point and float value it
// stores is the same to the bit. Triangles with a corner, light or
// coordinate that is not finite take the set-up one value at a time.
#include <algorithm>
#include <cstdint>

#include "render/draskconstants.h"
#include "render/spanfills_internal.h"
#include "render/textureinterpolator.h"
#include "render/texturelanes_internal.h"

bool drask::plainTriangleSetUp = false;

#if defined(DRASK_AVX2_TEXTURE_SPANS)

namespace {

using drask::TexAvx2Available;
using drask::TexAvx2Eight;
using drask::TexAvx2LaneRange;
using drask::TexAvx2Span;
using drask::TexelSource;
using drask::TexLowWords;
using Mode = drask::TextureMode;
using Quantities = std::uint32_t[8];

// --- affine faces ---

constexpr int kAffineQuantities = 6;

// An affine face's lanes as its rows are walked: every quantity at x = 0 of
// row |y| in its lane of |row|, the steps per pixel and per row, each
// quantity's steps over the eight pixels of a vector (k times its step in
// lane k), and where the texels are.
struct AffineWalk {
    __m256i row, dx, dy;
    std::int32_t y;
    __m256i ramp[kAffineQuantities];
    drask::TexAvx2Texels texels;
};

template <Mode kMode>
__attribute__((target("avx2"), always_inline)) inline void AffineStart(
    AffineWalk& w, __m256i origin, __m256i dx, __m256i dy,
    const TexelSource<std::uint32_t>& texels) {
    constexpr int kCount = kMode == Mode::kLit ? kAffineQuantities : 3;
    w.row = origin;
    w.dx = dx;
    w.dy = dy;
    w.y = 0;
    const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Quantities 0..3 are the low half's lanes, 4 and 5 the high half's.
    const __m256i low = _mm256_permute2x128_si256(dx, dx, 0x00);
    w.ramp[0] = _mm256_mullo_epi32(_mm256_shuffle_epi32(low, 0x00), k);
    w.ramp[1] = _mm256_mullo_epi32(_mm256_shuffle_epi32(low, 0x55), k);
    w.ramp[2] = _mm256_mullo_epi32(_mm256_shuffle_epi32(low, 0xAA), k);
    if constexpr (kCount > 3) {
        const __m256i high = _mm256_permute2x128_si256(dx, dx, 0x11);
        w.ramp[3] = _mm256_mullo_epi32(_mm256_shuffle_epi32(low, 0xFF), k);
        w.ramp[4] = _mm256_mullo_epi32(_mm256_shuffle_epi32(high, 0x00), k);
        w.ramp[5] = _mm256_mullo_epi32(_mm256_shuffle_epi32(high, 0x55), k);
    }
    w.texels = drask::TexAvx2TexelsOf(texels);
}

// Quantity |q| at the eight pixels from the one where the quantities are
// in |half|, both 128-bit halves alike, at the lane |kLane| picks.
template <int kLane>
__attribute__((target("avx2"), always_inline)) inline __m256i AffineLane(
    const AffineWalk& w, __m256i half, int q) {
    return _mm256_add_epi32(_mm256_shuffle_epi32(half, kLane), w.ramp[q]);
}

// The eight pixels from |x| whose lanes |first| <= k < |end| belong to the
// span (all eight unless |kPartial|), of the row whose quantities at x = 0
// are |row|.
template <Mode kMode, bool kPartial>
__attribute__((target("avx2"), always_inline)) inline void AffineEight(
    const AffineWalk& w, TexAvx2Span& lanes, __m256i row,
    const TexelSource<std::uint32_t>& texels, std::uint32_t* out, std::int32_t* zrow,
    std::int32_t x, std::int32_t first, std::int32_t end) {
    const __m256i at =
        _mm256_add_epi32(row, _mm256_mullo_epi32(_mm256_set1_epi32(x), w.dx));
    // Quantities 0..3 are the low half's lanes, 4 and 5 the high half's.
    const __m256i low = _mm256_permute2x128_si256(at, at, 0x00);
    lanes.z.at = AffineLane<0x00>(w, low, 0);
    lanes.u.at = AffineLane<0x55>(w, low, 1);
    lanes.v.at = AffineLane<0xAA>(w, low, 2);
    if constexpr (kMode == Mode::kLit) {
        const __m256i high = _mm256_permute2x128_si256(at, at, 0x11);
        lanes.light[0].at = AffineLane<0xFF>(w, low, 3);
        lanes.light[1].at = AffineLane<0x00>(w, high, 4);
        lanes.light[2].at = AffineLane<0x55>(w, high, 5);
    }
    TexAvx2Eight<kMode, kPartial>(lanes, texels, out, zrow, x,
                                  kPartial ? TexAvx2LaneRange(first, end) : lanes.z.at);
}

// The rows |firstRow| <= y < |endRow| of the affine face between edges |a|
// and |b|, as RowLoop walks them; leaves the advanced edge x values in the
// table and |w| at |endRow|, and returns |endRow|.
template <Mode kMode>
__attribute__((target("avx2"), always_inline)) inline std::int32_t AffineRowsOf(
    TDraskFlatInterpolator& it, AffineWalk& w, const TexelSource<std::uint32_t>& texels,
    std::uint32_t a, std::uint32_t b, std::int32_t firstRow, std::int32_t endRow) {
    if (firstRow >= endRow) return endRow;
    __m256i row = w.row;
    if (firstRow != w.y)
        row = _mm256_add_epi32(
            row, _mm256_mullo_epi32(_mm256_set1_epi32(firstRow - w.y), w.dy));
    TexAvx2Span lanes;
    lanes.texels = w.texels;
    drask::EdgePair edges(it, a, b);
    const std::int32_t rowEnd = static_cast<std::int32_t>(it.output.width);
    for (std::int32_t y = firstRow; y < endRow; ++y) {
        std::int32_t xl, xr;
        if (edges.Span(it, xl, xr)) {
            const auto [out, zrow] = drask::TexRowAt(it, y, xr);
            std::int32_t x = xl;
            for (; xr - x >= 8; x += 8)
                AffineEight<kMode, false>(w, lanes, row, texels, out, zrow, x, 0, 8);
            if (x < xr) {
                const std::int32_t from = std::min(x, rowEnd - 8);
                AffineEight<kMode, true>(w, lanes, row, texels, out, zrow, from, x - from,
                                         xr - from);
            }
        }
        row = _mm256_add_epi32(row, w.dy);
        edges.Step();
    }
    w.row = row;
    w.y = endRow;
    edges.Store(it);
    return endRow;
}

template <Mode kMode>
__attribute__((target("avx2"))) std::int32_t AffineRows(
    TDraskFlatInterpolator& it, AffineWalk& w, const TexelSource<std::uint32_t>& texels,
    std::uint32_t a, std::uint32_t b, std::int32_t firstRow, std::int32_t endRow) {
    return AffineRowsOf<kMode>(it, w, texels, a, b, firstRow, endRow);
}

// --- the triangle set-up ---

// Lane |k| of |v| in all four lanes.
template <int k>
__attribute__((target("avx2"), always_inline)) inline __m256d Broadcast(__m256d v) {
    return _mm256_permute4x64_pd(v, k * 0x55);
}

// The corners' values |a0|, |a1|, |a2| of one quantity per lane through
// SetAttribute's formulas (depth's with a scale of 1), given the corners'
// differences e1 = y0 - y2, e2 = y1 - y2, e3 = x0 - x2, e4 = x1 - x2 and the
// inverse area in all lanes and the reference pixel's centre less corner 0
// (rx, ry).
struct Gradients {
    __m256d dx, dy, start;
};

__attribute__((target("avx2"), always_inline)) inline Gradients GradientLanes(
    __m256d a0, __m256d a1, __m256d a2, __m256d scale, __m256d e1, __m256d e2, __m256d e3,
    __m256d e4, __m256d inverse, __m256d rx, __m256d ry) {
    const __m256d da1 = _mm256_sub_pd(a1, a2), da0 = _mm256_sub_pd(a0, a2);
    const __m256d x = _mm256_sub_pd(_mm256_mul_pd(da1, e1), _mm256_mul_pd(e2, da0));
    const __m256d y = _mm256_sub_pd(_mm256_mul_pd(da1, e3), _mm256_mul_pd(e4, da0));
    Gradients g;
    g.dx = _mm256_mul_pd(_mm256_mul_pd(x, inverse), scale);
    g.dy = _mm256_mul_pd(_mm256_mul_pd(_mm256_xor_pd(y, _mm256_set1_pd(-0.0)), inverse),
                         scale);
    g.start =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a0, scale), _mm256_mul_pd(rx, g.dx)),
                      _mm256_mul_pd(ry, g.dy));
    return g;
}

// The fixed-point values (by the lanes' magic numbers) and the floats of
// gradients.
struct FixedGradients {
    __m128i dx, dy, start;
    __m128 dxFloat, dyFloat, startFloat;
};

__attribute__((target("avx2"), always_inline)) inline FixedGradients Fixed(
    const Gradients& g, __m256d magic) {
    return {TexLowWords(_mm256_add_pd(g.dx, magic)),
            TexLowWords(_mm256_add_pd(g.dy, magic)),
            TexLowWords(_mm256_add_pd(g.start, magic)),
            _mm256_cvtpd_ps(g.dx),
            _mm256_cvtpd_ps(g.dy),
            _mm256_cvtpd_ps(g.start)};
}

// v - v: zero in the lanes where |v| is finite, NaN elsewhere.
__attribute__((target("avx2"), always_inline)) inline __m256d FiniteZero(__m256d v) {
    return _mm256_sub_pd(v, v);
}

// Stores one kind of per-slot value (the fixed-point or the float bits)
// into the attribute arrays |starts| [5] and |gradients| [5][2]: |p| holds
// depth, u', v' and light 0 in its lanes and |q| lights 1 and 2. Slots 0..2
// (the lights) only where |lights|, slots 3 and 4 (u', v') always.
__attribute__((target("avx2"), always_inline)) inline void StoreSlots(
    __m128i pStart, __m128i pDx, __m128i pDy, __m128i qStart, __m128i qDx, __m128i qDy,
    bool lights, void* starts, void* gradients) {
    auto* start = static_cast<std::uint8_t*>(starts);
    auto* gradient = static_cast<std::uint8_t*>(gradients);
    if (!lights) {
        // u', v' are lanes 1 and 2 of p.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(start + 12),
                         _mm_srli_si128(pStart, 4));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(gradient + 24),
            _mm_unpacklo_epi32(_mm_srli_si128(pDx, 4), _mm_srli_si128(pDy, 4)));
        return;
    }
    // Slots 0..4 are lanes 3, 4, 5, 1, 2 of p and q side by side.
    const __m256i order = _mm256_setr_epi32(3, 4, 5, 1, 2, 0, 0, 0);
    const __m256i s =
        _mm256_permutevar8x32_epi32(_mm256_set_m128i(qStart, pStart), order);
    const __m256i dx = _mm256_permutevar8x32_epi32(_mm256_set_m128i(qDx, pDx), order);
    const __m256i dy = _mm256_permutevar8x32_epi32(_mm256_set_m128i(qDy, pDy), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(start), _mm256_castsi256_si128(s));
    _mm_storeu_si32(start + 16, _mm256_extracti128_si256(s, 1));
    // (dx, dy) pairs: slots 0, 1 and 4 from the low words, 2 and 3 from the
    // high ones.
    const __m256i low = _mm256_unpacklo_epi32(dx, dy),
                  high = _mm256_unpackhi_epi32(dx, dy);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gradient), _mm256_castsi256_si128(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gradient + 16),
                     _mm256_castsi256_si128(high));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(gradient + 32),
                     _mm256_extracti128_si256(low, 1));
}

}  // namespace

bool TDraskLitTextureInterpolator::AffineLanesFit() const {
    const bool lit = affineFill_ == eAffineFill::kLit;
    return affineFill_ != eAffineFill::kNone && texture && texture->bitsPerPixel == 32 &&
           depthBuffer && output.bitsPerPixel == 32 && output.width >= 8 &&
           (lit || alpha >= 256) && !drask::scalarTextureSpans &&
           !drask::narrowTextureSpans && TexAvx2Available();
}

bool TDraskLitTextureInterpolator::FillAffineFace(std::uint32_t edgeCount) {
    // The textured fills this one stands in for: 32-bit texels into a
    // depth-tested 32-bit output, lit or opaque, in lanes that fit the row.
    if (!AffineLanesFit()) return false;
    if (edgeCount < 2 || topEdge >= edgeCount) return true;
    AffineQuantities face{};
    auto quantity = [&](int q, std::uint32_t start, const std::int32_t* gradient) {
        face.dx[q] = static_cast<std::uint32_t>(gradient[0]);
        face.dy[q] = static_cast<std::uint32_t>(gradient[1]);
        face.origin[q] = start - static_cast<std::uint32_t>(referenceY) * face.dy[q] -
                         static_cast<std::uint32_t>(referenceX) * face.dx[q];
    };
    auto bits = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    quantity(0, bits(depthAtReference) + bits(depthBias), depthGradient);
    quantity(1, bits(attributeStart[kDraskAttrU]), attributeGradient[kDraskAttrU]);
    quantity(2, bits(attributeStart[kDraskAttrV]), attributeGradient[kDraskAttrV]);
    for (int c = 0; c < 3; ++c)
        quantity(3 + c, bits(attributeStart[c]), attributeGradient[c]);
    FillAffineLanes(face, edgeCount);
    return true;
}

__attribute__((target("avx2"))) void TDraskLitTextureInterpolator::FillAffineLanes(
    const AffineQuantities& q, std::uint32_t edgeCount) {
    const bool lit = affineFill_ == eAffineFill::kLit;
    const TexelSource<std::uint32_t> texels(*texture, *this);
    AffineWalk w;
    const __m256i origin = _mm256_load_si256(reinterpret_cast<const __m256i*>(q.origin));
    const __m256i dx = _mm256_load_si256(reinterpret_cast<const __m256i*>(q.dx));
    const __m256i dy = _mm256_load_si256(reinterpret_cast<const __m256i*>(q.dy));
    if (lit) {
        AffineStart<Mode::kLit>(w, origin, dx, dy, texels);
    } else {
        AffineStart<Mode::kUnlit>(w, origin, dx, dy, texels);
    }
    Walk(topRow, bottomRow, topEdge, edgeCount,
         [&](std::uint32_t a, std::uint32_t b, std::int32_t y0, std::int32_t y1) {
             return lit ? AffineRows<Mode::kLit>(*this, w, texels, a, b, y0, y1)
                        : AffineRows<Mode::kUnlit>(*this, w, texels, a, b, y0, y1);
         });
}

bool TDraskLitTextureInterpolator::TriangleLanesUsable() {
    return !drask::plainTriangleSetUp && TexAvx2Available();
}

__attribute__((target("avx2"))) void TDraskLitTextureInterpolator::DrawTriangleLanes(
    const float* positions, const float* lights, const float* texCoords,
    const std::uint32_t* indices, const std::uint32_t* texIndices) {
    const float none[3] = {0.0f, 0.0f, 0.0f};
    const std::uint32_t* ti = texIndices ? texIndices : indices;
    // Per corner: x, y in lanes 0 and 1; its depth, u, v and light 0 in one
    // vector, lights 1 and 2 in another (the other lanes zero); nothing read
    // past a corner's values.
    __m128 corner[3];
    __m256d P[3], Q[3];
    for (int k = 0; k < 3; ++k) {
        const float* f = positions + static_cast<std::size_t>(indices[k]) * 3;
        const float* t = texCoords + static_cast<std::size_t>(ti[k]) * 2;
        const float* l =
            lights ? lights + static_cast<std::size_t>(indices[k]) * 3 : none;
        auto two = [](const float* p) {
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        };
        corner[k] = two(f);
        const __m128 uvLight = _mm_movelh_ps(two(t), two(l));  // u, v, l0, l1
        P[k] = _mm256_cvtps_pd(
            _mm_insert_ps(_mm_shuffle_ps(uvLight, uvLight, _MM_SHUFFLE(2, 1, 0, 0)),
                          _mm_load_ss(f + 2), 0));
        Q[k] = _mm256_cvtps_pd(
            _mm_unpacklo_ps(_mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(two(l)), 4)),
                            _mm_load_ss(l + 2)));
    }
    // The corners' x and y in lanes 0..2, lane 3 repeating corner 0.
    const __m128 xy01 = _mm_movelh_ps(corner[0], corner[1]);
    const __m128 xy20 = _mm_movelh_ps(corner[2], corner[0]);
    const __m128 x = _mm_shuffle_ps(xy01, xy20, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256d X = _mm256_cvtps_pd(x);
    const __m256d Y =
        _mm256_cvtps_pd(_mm_shuffle_ps(xy01, xy20, _MM_SHUFFLE(3, 1, 3, 1)));
    // Doubles of floats do not overflow in a sum of eight: the sum is finite
    // where all are.
    __m256d sum = _mm256_add_pd(X, Y);
    for (int k = 0; k < 3; ++k) sum = _mm256_add_pd(sum, _mm256_add_pd(P[k], Q[k]));
    if (_mm256_movemask_pd(
            _mm256_cmp_pd(FiniteZero(sum), _mm256_setzero_pd(), _CMP_EQ_OQ)) != 0xF) {
        DrawPlainPiece(positions, lights, texCoords, indices, texIndices, 3);
        return;
    }

    // SetUpTriangle: the rounded first corner as reference and the inverse
    // of the doubled area; the corners' differences in all lanes.
    const __m256d magic52 = _mm256_set1_pd(1.5 * 4503599627370496.0);
    const __m128i rows = TexLowWords(_mm256_add_pd(Y, magic52));
    referenceX = _mm_cvtsi128_si32(TexLowWords(_mm256_add_pd(X, magic52)));
    referenceY = _mm_cvtsi128_si32(rows);
    const __m256d e1 = _mm256_sub_pd(Broadcast<0>(Y), Broadcast<2>(Y));
    const __m256d e2 = _mm256_sub_pd(Broadcast<1>(Y), Broadcast<2>(Y));
    const __m256d e3 = _mm256_sub_pd(Broadcast<0>(X), Broadcast<2>(X));
    const __m256d e4 = _mm256_sub_pd(Broadcast<1>(X), Broadcast<2>(X));
    const __m256d d = _mm256_sub_pd(_mm256_mul_pd(e4, e1), _mm256_mul_pd(e2, e3));
    // Corner k + 1 in lane k: the edges' runs and rises; their slopes (a
    // level edge divides by 1 and is never kept) and 1 / d in one division.
    const __m256d Xn = _mm256_permute4x64_pd(X, _MM_SHUFFLE(1, 0, 2, 1));
    const __m256d Yn = _mm256_permute4x64_pd(Y, _MM_SHUFFLE(1, 0, 2, 1));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d divisor = _mm256_blend_pd(_mm256_sub_pd(Yn, Y), d, 0x8);
    const __m256d quotients = _mm256_div_pd(
        _mm256_blend_pd(_mm256_sub_pd(Xn, X), one, 0x8),
        _mm256_blendv_pd(one, divisor,
                         _mm256_cmp_pd(divisor, _mm256_setzero_pd(), _CMP_NEQ_OQ)));
    const __m256d inverse = _mm256_and_pd(
        Broadcast<3>(quotients), _mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_NEQ_OQ));
    gradientInverse_ = _mm256_cvtsd_f64(inverse);

    // BuildEdgeTable of the three edges: none where all corners lie left or
    // right of the clip columns.
    const __m256d left = _mm256_set1_pd(static_cast<float>(clipLeft));
    const __m256d right = _mm256_set1_pd(static_cast<float>(clipRight));
    const int allLeft = _mm256_movemask_pd(_mm256_cmp_pd(X, left, _CMP_LT_OQ)) & 7;
    const int allRight = _mm256_movemask_pd(_mm256_cmp_pd(X, right, _CMP_GT_OQ)) & 7;
    std::uint32_t kept = 0;
    if (allLeft != 7 && allRight != 7) {
        // Each edge from its top corner (the one of lower y): its first and
        // end rows, and its x at the first row's centre.
        const __m256d pTop = _mm256_cmp_pd(Y, Yn, _CMP_LT_OQ);
        const __m128i pTopWords = TexLowWords(pTop);
        const __m128i rowsNext = _mm_shuffle_epi32(rows, _MM_SHUFFLE(1, 0, 2, 1));
        const __m128i first = _mm_max_epi32(_mm_blendv_epi8(rowsNext, rows, pTopWords),
                                            _mm_set1_epi32(clipTop));
        const __m128i end = _mm_min_epi32(_mm_blendv_epi8(rows, rowsNext, pTopWords),
                                          _mm_set1_epi32(clipBottom));
        const __m256d topX = _mm256_blendv_pd(Xn, X, pTop);
        const __m256d topY = _mm256_blendv_pd(Yn, Y, pTop);
        const __m256d centre = _mm256_sub_pd(
            _mm256_add_pd(_mm256_cvtepi32_pd(first), _mm256_set1_pd(0.5)), topY);
        const __m256d magic40 = _mm256_set1_pd(1.5 * 1099511627776.0);
        alignas(16) std::int32_t firstRows[4], endRows[4], slopes[4], xs[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(firstRows), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(endRows), end);
        _mm_store_si128(reinterpret_cast<__m128i*>(slopes),
                        TexLowWords(_mm256_add_pd(quotients, magic40)));
        _mm_store_si128(
            reinterpret_cast<__m128i*>(xs),
            TexLowWords(_mm256_add_pd(
                _mm256_add_pd(topX, _mm256_mul_pd(quotients, centre)), magic40)));
        for (int k = 0; k < 3; ++k) {
            if (firstRows[k] >= endRows[k]) continue;
            KeepEdge(kept, xs[k], slopes[k], firstRows[k], endRows[k]);
            ++kept;
        }
    }
    if (kept < 2) {
        // Nothing to draw; the depth is set up as SetUpTriangle leaves it.
        SetDepthGradients(VertexAt(positions, indices[0]),
                          VertexAt(positions, indices[1]),
                          VertexAt(positions, indices[2]), true);
        return;
    }

    // Small triangles are drawn affine.
    const float minX = std::min({x[0], x[1], x[2]});
    const float maxX = std::max({x[0], x[1], x[2]});
    const bool perspective =
        perspectiveCorrection != 0 &&
        !(maxX - minX < kDraskPerspectiveThreshold && bottomRow - topRow < 16);
    if (perspective) {
        // u and v times the corner's inverse depth.
        for (int k = 0; k < 3; ++k)
            P[k] = _mm256_mul_pd(P[k], _mm256_blend_pd(one, Broadcast<0>(P[k]), 0x6));
    }

    // The gradients and reference values: depth (scale 1) and u', v' scaled
    // to the texture's columns and rows, and the lights.
    const double x0 = _mm256_cvtsd_f64(X), y0 = _mm256_cvtsd_f64(Y);
    const __m256d rx = _mm256_set1_pd(referenceX + 0.5 - x0);
    const __m256d ry = _mm256_set1_pd(referenceY + 0.5 - y0);
    const FixedGradients p =
        Fixed(GradientLanes(P[0], P[1], P[2],
                            _mm256_setr_pd(1.0, textureXScale, textureYScale, 1.0), e1,
                            e2, e3, e4, inverse, rx, ry),
              _mm256_setr_pd(kDraskMagic27, kDraskMagic21, kDraskMagic21, kDraskMagic21));
    FixedGradients q{};
    if (lights)
        q = Fixed(GradientLanes(Q[0], Q[1], Q[2], one, e1, e2, e3, e4, inverse, rx, ry),
                  _mm256_set1_pd(kDraskMagic21));
    depthGradient[0] = _mm_cvtsi128_si32(p.dx);
    depthGradient[1] = _mm_cvtsi128_si32(p.dy);
    depthAtReference = _mm_cvtsi128_si32(p.start);
    depthGradientFloat[0] = _mm_cvtss_f32(p.dxFloat);
    depthGradientFloat[1] = _mm_cvtss_f32(p.dyFloat);
    depthAtReferenceFloat = _mm_cvtss_f32(p.startFloat);
    const bool lit = lights != nullptr;
    StoreSlots(p.start, p.dx, p.dy, q.start, q.dx, q.dy, lit, attributeStart,
               attributeGradient);
    StoreSlots(_mm_castps_si128(p.startFloat), _mm_castps_si128(p.dxFloat),
               _mm_castps_si128(p.dyFloat), _mm_castps_si128(q.startFloat),
               _mm_castps_si128(q.dxFloat), _mm_castps_si128(q.dyFloat), lit,
               attributeStartFloat, attributeGradientFloat);

    if (perspective || !AffineLanesFit()) {
        // The edge walk takes the fill the perspective switch chooses.
        const std::uint8_t saved = perspectiveCorrection;
        if (!perspective) perspectiveCorrection = 0;
        WalkEdges(topRow, bottomRow, topEdge, bottomEdge, kept);
        perspectiveCorrection = saved;
        return;
    }
    // Every quantity at pixel (0, 0) for the lanes, depth with its bias.
    const __m256i start =
        _mm256_add_epi32(_mm256_set_m128i(q.start, p.start),
                         _mm256_setr_epi32(depthBias, 0, 0, 0, 0, 0, 0, 0));
    const __m256i dx = _mm256_set_m128i(q.dx, p.dx), dy = _mm256_set_m128i(q.dy, p.dy);
    const __m256i origin = _mm256_sub_epi32(
        _mm256_sub_epi32(start, _mm256_mullo_epi32(_mm256_set1_epi32(referenceY), dy)),
        _mm256_mullo_epi32(_mm256_set1_epi32(referenceX), dx));
    if (kept == 2) {
        // One pair of edges, Walk's one fill: straight from the lanes here.
        const TexelSource<std::uint32_t> texels(*texture, *this);
        AffineWalk w;
        if (affineFill_ == eAffineFill::kLit) {
            AffineStart<Mode::kLit>(w, origin, dx, dy, texels);
            AffineRowsOf<Mode::kLit>(*this, w, texels, 0, 1, topRow, bottomRow);
        } else {
            AffineStart<Mode::kUnlit>(w, origin, dx, dy, texels);
            AffineRowsOf<Mode::kUnlit>(*this, w, texels, 0, 1, topRow, bottomRow);
        }
        return;
    }
    AffineQuantities face;
    _mm256_store_si256(reinterpret_cast<__m256i*>(face.dx), dx);
    _mm256_store_si256(reinterpret_cast<__m256i*>(face.dy), dy);
    _mm256_store_si256(reinterpret_cast<__m256i*>(face.origin), origin);
    FillAffineLanes(face, kept);
}

#else

bool TDraskLitTextureInterpolator::AffineLanesFit() const {
    return false;
}

bool TDraskLitTextureInterpolator::FillAffineFace(std::uint32_t) {
    return false;
}

void TDraskLitTextureInterpolator::FillAffineLanes(const AffineQuantities&,
                                                   std::uint32_t) {}

bool TDraskLitTextureInterpolator::TriangleLanesUsable() {
    return false;
}

void TDraskLitTextureInterpolator::DrawTriangleLanes(const float* positions,
                                                     const float* lights,
                                                     const float* texCoords,
                                                     const std::uint32_t* indices,
                                                     const std::uint32_t* texIndices) {
    DrawPlainPiece(positions, lights, texCoords, indices, texIndices, 3);
}

#endif
