// The 3D renderer's lighting: the light transform, the per-vertex colour
// and intensity formulas with depth cueing, the vertex shading modes with
// their caching of lit vertices, and the colour-ramp lookup.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "render/drask3drenderer.h"
#include "render/draskmatrix.h"
#include "render/processor_internal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// Lights mesh vertices and caches results per vertex, so that faces sharing a corner can reuse
// them. TransformLights or TransformLights3x4 brings the lights into the vertices' scaled space
// and UpdateBaseColor sets where the sums start; both must precede shading. SetVertexShading picks
// a colour and an intensity routine, which track their work in vertexMarks. Colour routines pass
// open vertices to a VertexLighter, which uses packed light lanes (AVX2 or portable) or falls back
// to LightVertex. These paths must agree to the bit, so a formula changed in one must change in
// the others. The flag below, when set, keeps the AVX2 paths out.
bool drask::plainLightLanes = false;

namespace {

// The clamp range of a lit colour before fog. LightIntensity shares the upper bound but has its
// own, lower floor, kIntensityLow.
constexpr float kColourLow = 1.0f / 256.0f + 1.0f / 128.0f;           // 0.01171875
constexpr float kColourHigh = (1.0f - 1.0f / 256.0f) - 1.0f / 32.0f;  // 0.96484375
constexpr float kIntensityLow = 1.0f / 128.0f;

// DraskFastInverseSqrt, inlined where the lighting calls it per vertex.
inline float LightingInverseSqrt(float value) {
    // The work is done in double and rounded to float once at the end; the lane versions do the
    // same, which their bit-for-bit agreement depends on. An input of 0 gives NaN: the first
    // quotient is infinite, and x * r * r is then 0 times infinity.
    const double x = value;
    // Halving the exponent of x and re-biasing it gives a first guess of
    // sqrt(x); a rational step and one Newton step refine 1 / sqrt(x).
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    // 0x1FF80000 is half of 0x3FF00000, the high word of 1.0, and restores the half of the
    // exponent bias lost by the division. For x = 4 the high word 0x40100000 becomes 0x20080000 +
    // 0x1FF80000 = 0x40000000, which is y = 2.
    const std::uint32_t high = static_cast<std::uint32_t>(bits >> 32) / 2u + 0x1FF80000u;
    // The low word of x is kept as it is. It hardly affects the guess, but the lane versions keep
    // it too and would differ in the last bits otherwise.
    const double y = std::bit_cast<double>(static_cast<std::uint64_t>(high) << 32 |
                                           (bits & 0xFFFFFFFFu));
    // This is the reciprocal of Halley's step for sqrt(x), so one division yields 1 / sqrt(x)
    // directly. For x = 2 the guess y = 1.5 gives 8.75 / 12.375 = 0.70707, and the Newton step
    // below brings it to 0.70711.
    double r = (3.0 * y * y + x) / ((3.0 * x + y * y) * y);
    r = (3.0 - x * r * r) * r * 0.5;
    return static_cast<float>(r);
}

// The mixed argument types let a prepared normal (a float array) meet a light vector without a
// copy.
float Dot(const float* a, const TFloatVector3D& b) {
    return a[0] * b.x + a[1] * b.y + a[2] * b.z;
}

float Length(const TFloatVector3D& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TFloatVector3D Normalised(const TFloatVector3D& v) {
    const float length = Length(v);
    // Written as a negated comparison so that a NaN length, like a zero one, returns the vector
    // unchanged instead of dividing by it.
    if (!(length > 0.0f)) return v;
    return {v.x / length, v.y / length, v.z / length};
}

// The normal of a vertex, rescaled and renormalised when the light
// transform asked for it.
inline void PrepareNormal(const TDrask3DRenderer& r, const float* in, float* n) {
    // Works on a copy, as the caller's normal array is shared by other vertices and calls. Without
    // renormalize the normal is used at the length it came with, so it should already have unit
    // length.
    n[0] = in[0], n[1] = in[1], n[2] = in[2];
    if (!r.renormalize) return;
    // Positions are divided by the per-axis scale, so normals are multiplied by it: a normal
    // transforms by the inverse of a position's scaling. The length changes with that, hence the
    // renormalisation after it.
    n[0] *= r.normalScale.x, n[1] *= r.normalScale.y, n[2] *= r.normalScale.z;
    const float k = LightingInverseSqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    n[0] *= k, n[1] *= k, n[2] *= k;
}

// Depends on renderer state alone, so the callers ask once per vertex and can skip the reflection
// work for every light when a highlight would add nothing.
bool HighlightOn(const TDrask3DRenderer& r) {
    return r.specularStrength != 0.0f &&
           !(r.specularColor.x == 0.0f && r.specularColor.y == 0.0f &&
             r.specularColor.z == 0.0f);
}

// The material of vertex |v|: its own colour when a colour array is set,
// else |colour|, else the default colour.
const float* MaterialOf(const TDrask3DRenderer& r, std::uint32_t v, const float* colour) {
    // The vertex number is widened before the multiplication, so that v * 3 cannot wrap in 32
    // bits. The result points at three consecutive floats owned by the renderer or the caller, not
    // at a copy.
    if (r.colors) return r.colors + static_cast<std::size_t>(v) * 3;
    return colour ? colour : &r.defaultColor.x;
}

// Folds a material into one float so that shading mode 0 can keep it in the vertex's mark and see
// whether the vertex was last lit with the same material. Example: (1, 0.5, 0.25) gives 1024 + 32
// + 1 = 1057.
float ColourKey(const float* m) {
    return m[2] * 4096.0f + m[1] * 64.0f + m[0];
}

// The clamped sums |D| (diffuse) and |H| (highlight) of a lit vertex into
// |out|, depth-cued towards the fog colour where fog is on.
void LitVertexColour(const TDrask3DRenderer& r, float* out, std::uint32_t v,
                     const float* D, const float* H) {
    // Raster mode 6 squeezes the diffuse part into 0..0.5 and leaves the room above it to the
    // highlight. With D = 0.8 and H = 0.1 it gives 0.4 + 0.1 = 0.5, where the other modes give
    // 0.9.
    for (int c = 0; c < 3; ++c) {
        const float sum =
            r.rasterMode == 6 ? std::min(D[c], 1.0f) * 0.5f + H[c] : D[c] + H[c];
        // The clamp comes before the fog, so a cued colour may leave this range when the fog
        // colour lies outside it. std::clamp passes a NaN through, which the vector versions
        // reproduce.
        out[c] = std::clamp(sum, kColourLow, kColourHigh);
    }
    if (!r.fogEnabled) return;
    // Depth cue towards the fog colour.
    const float z = r.screenPositions[static_cast<std::size_t>(v) * 3 + 2];
    // A z of zero, below zero or NaN leaves the colour uncued; it also keeps the 1 / z below from
    // dividing by zero.
    if (!(z > 0.0f)) return;
    const float fog[3] = {r.fogColor.x, r.fogColor.y, r.fogColor.z};
    if (r.fogMode == 2) {
        // 1 / z serves as the distance here and the fade is linear in it. With z = 0.1, fogStart =
        // 5 and fogScale = 0.1, t = (10 - 5) * 0.1 = 0.5, so the colour goes halfway to the fog
        // colour.
        const float t = std::clamp((1.0f / z - r.fogStart) * r.fogScale, 0.0f, 1.0f);
        const float g = 1.0f - t;
        for (int c = 0; c < 3; ++c) {
            // In raster mode 6 the fog colour is moved to the upper half of the range, for example
            // 0.5 to 0.75.
            const float fc = r.rasterMode == 6 ? 0.5f + fog[c] / 2.0f : fog[c];
            out[c] = fc + (out[c] - fc) * g;
        }
        return;
    }
    float t = z * r.fogDensity;
    // In this mode a larger t means less fog: from 1 on the vertex keeps its colour, and towards 0
    // it approaches the fog colour.
    if (t >= 1.0f) return;
    t = std::clamp(t, 0.0f, 1.0f);
    // Maps 0 to 0 and 1 to 1 but rises steeply at first: the constant is close to 0.889, so t =
    // 0.1 already gives 0.1 / (1 - 0.9 * 0.889), about 0.5. Most of the fade therefore falls at
    // small t.
    const float f = t / (1.0f - (1.0f - t) * std::bit_cast<float>(0x3F638E38u));
    const float g = 1.0f - f;
    const float bias[3] = {r.fogBias.x, r.fogBias.y, r.fogBias.z};
    for (int c = 0; c < 3; ++c) {
        // Each channel bends the fade by its own bias. A bias of 2 leaves x = f; a smaller one
        // keeps more of the lit colour, for example bias 1.5 with f = 0.5 gives 0.5 / (1 - 0.25) =
        // 0.67.
        const float x = f / ((bias[c] - 2.0f) * g + 1.0f);
        out[c] = fog[c] + (out[c] - fog[c]) * x;
    }
}

// --- the lights four at a time ---
//
// A vertex lit by directional and point lights takes four lights to the
// lanes of one vector: every lane does the operations of the one-by-one
// loop in the same order, and the sums are taken lane by lane in light
// order, so that the colours are the same to the bit.

// Packs the lights; false where one is a spot or there are more than the
// lanes hold, which the one-by-one loop handles.
bool PackLightLanes(const TDrask3DRenderer& r, TDraskLightLanes* pack) {
    const std::uint32_t count = r.lights.count;
    // The lane arrays have a fixed size, so this check has to come before anything is written to
    // them.
    if (count > kDraskLightLanes * kDraskLightLaneGroups) return false;
    // Rounds up to whole groups: with four lanes, five lights take two groups. No lights give no
    // groups, and the vertex then gets its base colour alone.
    pack->groups = (count + kDraskLightLanes - 1) / kDraskLightLanes;
    for (std::uint32_t g = 0; g < pack->groups; ++g) {
        for (std::uint32_t lane = 0; lane < kDraskLightLanes; ++lane) {
            const std::uint32_t i = g * kDraskLightLanes + lane;
            if (i >= count) {
                // Fills the unused lanes of the last group. With on = 0 their products are masked
                // to zero, and with point = 0 the NaN from the inverse square root of a zero
                // vector is not selected, so these lanes add nothing to the sums.
                pack->px[g][lane] = pack->py[g][lane] = pack->pz[g][lane] = 0.0f;
                pack->dx[g][lane] = pack->dy[g][lane] = pack->dz[g][lane] = 0.0f;
                for (int c = 0; c < 3; ++c)
                    pack->diffuse[c][g][lane] = pack->specular[c][g][lane] = 0.0f;
                pack->on[g][lane] = pack->point[g][lane] = 0;
                pack->inverseSquare[g][lane] = pack->unattenuated[g][lane] = 0;
                continue;
            }
            const TDraskLightRecord& l = r.lights[i];
            // Leaves the lanes half filled, so the caller must keep the false result with them, as
            // RepackLightLanes does in usable.
            if (l.type == kDraskLightSpot) return false;
            pack->px[g][lane] = l.transformedPosition.x;
            pack->py[g][lane] = l.transformedPosition.y;
            pack->pz[g][lane] = l.transformedPosition.z;
            pack->dx[g][lane] = l.transformedDirection.x;
            pack->dy[g][lane] = l.transformedDirection.y;
            pack->dz[g][lane] = l.transformedDirection.z;
            // The three channels are read as an array from x on, which needs x, y and z to lie
            // next to each other in the vector type.
            const float* diffuse = &l.diffuse.x;
            const float* specular = &l.specular.x;
            for (int c = 0; c < 3; ++c) {
                pack->diffuse[c][g][lane] = diffuse[c];
                pack->specular[c][g][lane] = specular[c];
            }
            // Flags are stored as full-lane masks, -1 for true and 0 for false, because the
            // kernels use them directly in bitwise ANDs and lane selects.
            pack->on[g][lane] = l.disabled ? 0 : -1;
            pack->point[g][lane] = l.type == kDraskLightPoint ? -1 : 0;
            // A light with neither of these two flags falls off with 1 / distance, the remaining
            // case of LightVertex.
            pack->inverseSquare[g][lane] =
                l.attenuation == kDraskAttenuationInverseSquare ? -1 : 0;
            pack->unattenuated[g][lane] = l.attenuation == kDraskAttenuationNone ? -1 : 0;
        }
    }
    return true;
}

// LightingInverseSqrt on four lanes.
using LightLaneD = double __attribute__((vector_size(32)));
using LightLaneU = std::uint64_t __attribute__((vector_size(32)));
inline TDraskLightLaneF LightingInverseSqrtLanes(TDraskLightLaneF value) {
    const LightLaneD x = __builtin_convertvector(value, LightLaneD);
    const LightLaneU bits = __builtin_bit_cast(LightLaneU, x);
    // A shift by 33 takes the high word and halves it at once, as the scalar code's shift by 32
    // and division by 2. The sum stays below 2^32, so nothing is lost when it is shifted back up.
    const LightLaneU high = (bits >> 33) + 0x1FF80000u;
    const LightLaneU guess = high << 32 | (bits & 0xFFFFFFFFu);
    const LightLaneD y = __builtin_bit_cast(LightLaneD, guess);
    LightLaneD r = (3.0 * y * y + x) / ((3.0 * x + y * y) * y);
    r = (3.0 - x * r * r) * r * 0.5;
    return __builtin_convertvector(r, TDraskLightLaneF);
}

// Adds to the channel sums in lanes 0..2 of |sum| the lanes of |c0|, |c1|
// and |c2| (one vector per channel), lane after lane, as the one-by-one
// loop adds light after light.
inline TDraskLightLaneF AddLightByLight(TDraskLightLaneF sum, TDraskLightLaneF c0,
                                        TDraskLightLaneF c1, TDraskLightLaneF c2) {
    const TDraskLightLaneF zero = {0.0f, 0.0f, 0.0f, 0.0f};
    // Turns vectors of one channel for four lights into vectors of one light for three channels:
    // low01 holds red and green of lights 0 and 1, low2 their blue with a zero beside it.
    const TDraskLightLaneF low01 = __builtin_shufflevector(c0, c1, 0, 4, 1, 5);
    const TDraskLightLaneF low2 = __builtin_shufflevector(c2, zero, 0, 4, 1, 5);
    const TDraskLightLaneF high01 = __builtin_shufflevector(c0, c1, 2, 6, 3, 7);
    const TDraskLightLaneF high2 = __builtin_shufflevector(c2, zero, 2, 6, 3, 7);
    // The four additions stay separate and in light order. Float addition is not associative, so
    // adding the lights to each other first would change the last bits against LightVertex.
    sum += __builtin_shufflevector(low01, low2, 0, 1, 4, 5);
    sum += __builtin_shufflevector(low01, low2, 2, 3, 6, 7);
    sum += __builtin_shufflevector(high01, high2, 0, 1, 4, 5);
    return sum + __builtin_shufflevector(high01, high2, 2, 3, 6, 7);
}

// TDrask3DRenderer::LightVertex for lights packed by PackLightLanes.
void LightVertexLanes(const TDrask3DRenderer& r, const TDraskLightLanes& pack, float* out,
                      std::uint32_t v, const float* normal, const float* m) {
    // The diffuse and highlight sums of the three channels in lanes 0..2.
    TDraskLightLaneF D = {r.baseColor.x, r.baseColor.y, r.baseColor.z, 0.0f};
    // Lane 3 of both sums stays unused: AddLightByLight adds zero to it.
    TDraskLightLaneF H = {0.0f, 0.0f, 0.0f, 0.0f};
    const bool highlight = HighlightOn(r);
    float n[3];
    PrepareNormal(r, normal, n);
    const float k = r.specularSharpness;
    // positionStride counts floats, not bytes, since it is added to a float pointer.
    const float* p = r.positions + static_cast<std::size_t>(v) * r.positionStride;
    // The transformed light positions were divided by the same per-axis scales, so light minus
    // vertex is only meaningful with the vertex scaled as well.
    const float sx = p[0] * r.positionScale.x, sy = p[1] * r.positionScale.y,
                sz = p[2] * r.positionScale.z;
    const TDraskLightLaneF zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const TDraskLightLaneF one = zero + 1.0f;
    for (std::uint32_t g = 0; g < pack.groups; ++g) {
        const TDraskLightLaneI point = pack.point[g];
        // A point light's vector runs from the vertex to the light and is not yet normalised; a
        // directional light's is its stored direction.
        const TDraskLightLaneF Lx = point ? pack.px[g] - sx : pack.dx[g];
        const TDraskLightLaneF Ly = point ? pack.py[g] - sy : pack.dy[g];
        const TDraskLightLaneF Lz = point ? pack.pz[g] - sz : pack.dz[g];
        // Computed for directional lanes as well, where the selects below discard it.
        const TDraskLightLaneF inverse =
            LightingInverseSqrtLanes(Lx * Lx + Ly * Ly + Lz * Lz);
        const TDraskLightLaneF f = point ? inverse : one;
        const TDraskLightLaneF falloff = pack.inverseSquare[g]
                                             ? inverse * inverse
                                             : (pack.unattenuated[g] ? one : inverse);
        const TDraskLightLaneF a = point ? falloff : one;
        // For point lights f is 1 / length, so the multiplication finishes the normalisation of L;
        // for directional lights it is 1.
        const TDraskLightLaneF d = (n[0] * Lx + n[1] * Ly + n[2] * Lz) * f;
        const TDraskLightLaneF dl = r.twoSidedLighting ? (d < 0.0f ? -d : d) : d;
        // Written as not (dl <= 0) rather than dl > 0, because LightVertex skips a light only when
        // dl <= 0 holds: a NaN has to stay lit here too.
        const TDraskLightLaneI lit = pack.on[g] & ~(dl <= 0.0f);
        // The factors keep the order diffuse, material, dl, attenuation of LightVertex; regrouping
        // them would change the rounding.
        D = AddLightByLight(D, lit ? pack.diffuse[0][g] * m[0] * dl * a : zero,
                            lit ? pack.diffuse[1][g] * m[1] * dl * a : zero,
                            lit ? pack.diffuse[2][g] * m[2] * dl * a : zero);
        if (!highlight) continue;
        const TDraskLightLaneF rx = Lx - 2.0f * d * n[0], ry = Ly - 2.0f * d * n[1],
                               rz = Lz - 2.0f * d * n[2];
        const TDraskLightLaneF s =
            (rx * r.viewDirection.x + ry * r.viewDirection.y + rz * r.viewDirection.z) *
            f;
        const TDraskLightLaneF q = k - k * s + s;
        const TDraskLightLaneI shiny = lit & ~(s <= 0.0f) & (q > 0.0f);
        // The division runs in unlit lanes too, where q may be zero; the shiny mask then replaces
        // whatever came out by zero.
        const TDraskLightLaneF w = s * r.specularStrength / q * a;
        H = AddLightByLight(H, shiny ? pack.specular[0][g] * r.specularColor.x * w : zero,
                            shiny ? pack.specular[1][g] * r.specularColor.y * w : zero,
                            shiny ? pack.specular[2][g] * r.specularColor.z * w : zero);
    }
    // The fog formulas exist only in scalar form, so the sums leave the lanes here.
    if (r.fogEnabled) {
        const float d[3] = {D[0], D[1], D[2]}, h[3] = {H[0], H[1], H[2]};
        LitVertexColour(r, out, v, d, h);
        return;
    }
    // LitVertexColour without fog, the three channels side by side.
    const TDraskLightLaneF sum =
        r.rasterMode == 6 ? (one < D ? one : D) * 0.5f + H : D + H;
    const TDraskLightLaneF low = zero + kColourLow, high = zero + kColourHigh;
    // The comparisons are arranged as in std::clamp, low bound first, so that a NaN sum falls
    // through to the result as it does there.
    const TDraskLightLaneF c = sum < low ? low : (high < sum ? high : sum);
    out[0] = c[0], out[1] = c[1], out[2] = c[2];
}

#if defined(__x86_64__) && defined(__GNUC__)
#define DRASK_AVX2_LIGHT_LANES 1

// LightingInverseSqrtLanes with the doubles in one AVX2 vector: the high
// word of each halved and re-biased in its own 32-bit lane.
__attribute__((target("avx2"), always_inline)) inline __m128 InverseSqrtAvx2(
    __m128 value) {
    const __m256d x = _mm256_cvtps_pd(value);
    const __m256i bits = _mm256_castpd_si256(x);
    // The shift works within each 32-bit lane, so the bit dropped from a high word does not leak
    // into the low word. The added constant is zero in the low lanes; their shifted values are
    // thrown away by the blend below.
    const __m256i high = _mm256_add_epi32(
        _mm256_srli_epi32(bits, 1),
        _mm256_setr_epi32(0, 0x1FF80000, 0, 0x1FF80000, 0, 0x1FF80000, 0, 0x1FF80000));
    // 0xAA takes the odd 32-bit lanes, the high words, from the new exponents and the even ones
    // from the untouched bits of x.
    const __m256d y = _mm256_castsi256_pd(_mm256_blend_epi32(bits, high, 0xAA));
    const __m256d three = _mm256_set1_pd(3.0);
    const __m256d numerator = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(three, y), y), x);
    const __m256d denominator =
        _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(three, x), _mm256_mul_pd(y, y)), y);
    __m256d r = _mm256_div_pd(numerator, denominator);
    r = _mm256_mul_pd(
        _mm256_mul_pd(_mm256_sub_pd(three, _mm256_mul_pd(_mm256_mul_pd(x, r), r)), r),
        _mm256_set1_pd(0.5));
    return _mm256_cvtpd_ps(r);
}

// Adds to the channel sums in lanes 0..2 of |sum| the lanes of |c0|, |c1|
// and |c2|, lane after lane, as AddLightByLight.
__attribute__((target("avx2"), always_inline)) inline __m128 AddLightByLightAvx2(
    __m128 sum, __m128 c0, __m128 c1, __m128 c2) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 low01 = _mm_unpacklo_ps(c0, c1), high01 = _mm_unpackhi_ps(c0, c1);
    const __m128 low2 = _mm_unpacklo_ps(c2, zero), high2 = _mm_unpackhi_ps(c2, zero);
    sum = _mm_add_ps(sum, _mm_movelh_ps(low01, low2));
    // _mm_movehl_ps puts the upper half of its second operand first, hence the swapped arguments:
    // the result is red, green and blue of light 1, then zero.
    sum = _mm_add_ps(sum, _mm_movehl_ps(low2, low01));
    sum = _mm_add_ps(sum, _mm_movelh_ps(high01, high2));
    return _mm_add_ps(sum, _mm_movehl_ps(high2, high01));
}

// A vertex's values for the lanes: its normal, its position scaled for the
// lights and its material.
struct LightVertexInputs {
    // Prepared once per vertex and reused for each group of lights. The material is only pointed
    // to and must outlive the lighting call.
    float n[3], s[3];
    const float* m;
};

// One vertex's inputs for the lanes.
inline LightVertexInputs InputsOf(const TDrask3DRenderer& r, std::uint32_t v,
                                  const float* normal, const float* m) {
    LightVertexInputs in;
    PrepareNormal(r, normal, in.n);
    const float* p = r.positions + static_cast<std::size_t>(v) * r.positionStride;
    in.s[0] = p[0] * r.positionScale.x;
    in.s[1] = p[1] * r.positionScale.y;
    in.s[2] = p[2] * r.positionScale.z;
    in.m = m;
    return in;
}

// Reinterprets the bits without converting them. A -1 lane becomes all ones, which works both for
// _mm_blendv_ps, which looks at the sign bit, and for the bitwise masks.
inline __m128 LightMask(const TDraskLightLaneI& lanes) {
    return _mm_castsi128_ps(reinterpret_cast<const __m128i&>(lanes));
}

inline __m128 LightValues(const TDraskLightLaneF& lanes) {
    return reinterpret_cast<const __m128&>(lanes);
}

// LightVertexLanes's sums over the four lights of group |g| into |D| and
// |H|, with or without the highlight and the two-sided turn.
template <bool kHighlight, bool kTwoSided>
__attribute__((target("avx2"), always_inline)) inline void LightGroupAvx2(
    const TDrask3DRenderer& r, const TDraskLightLanes& pack, std::uint32_t g,
    const LightVertexInputs& in, __m128& D, __m128& H) {
    // The two template flags settle the highlight and two-sided choices at compile time, so the
    // body has no such branches per group. D and H come in with the sums so far and leave with
    // this group added.
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 n0 = _mm_set1_ps(in.n[0]), n1 = _mm_set1_ps(in.n[1]),
                 n2 = _mm_set1_ps(in.n[2]);
    const __m128 sx = _mm_set1_ps(in.s[0]), sy = _mm_set1_ps(in.s[1]),
                 sz = _mm_set1_ps(in.s[2]);
    const __m128 point = LightMask(pack.point[g]);
    // _mm_blendv_ps takes its second operand where the mask is set, so the point light's value
    // comes second, the reverse of the order in a ?: expression.
    const __m128 Lx = _mm_blendv_ps(LightValues(pack.dx[g]),
                                    _mm_sub_ps(LightValues(pack.px[g]), sx), point);
    const __m128 Ly = _mm_blendv_ps(LightValues(pack.dy[g]),
                                    _mm_sub_ps(LightValues(pack.py[g]), sy), point);
    const __m128 Lz = _mm_blendv_ps(LightValues(pack.dz[g]),
                                    _mm_sub_ps(LightValues(pack.pz[g]), sz), point);
    const __m128 inverse = InverseSqrtAvx2(_mm_add_ps(
        _mm_add_ps(_mm_mul_ps(Lx, Lx), _mm_mul_ps(Ly, Ly)), _mm_mul_ps(Lz, Lz)));
    const __m128 f = _mm_blendv_ps(one, inverse, point);
    // The inverse-square mask is applied last and so has precedence, as it is tested first in
    // LightVertexLanes.
    const __m128 falloff =
        _mm_blendv_ps(_mm_blendv_ps(inverse, one, LightMask(pack.unattenuated[g])),
                      _mm_mul_ps(inverse, inverse), LightMask(pack.inverseSquare[g]));
    const __m128 a = _mm_blendv_ps(one, falloff, point);
    const __m128 d =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(n0, Lx), _mm_mul_ps(n1, Ly)),
                              _mm_mul_ps(n2, Lz)),
                   f);
    __m128 dl = d;
    if constexpr (kTwoSided)
        dl = _mm_blendv_ps(d, _mm_xor_ps(d, _mm_set1_ps(-0.0f)), _mm_cmplt_ps(d, zero));
    // _mm_cmple_ps is false for NaN, so the negated mask keeps such a lane lit, as the scalar test
    // does.
    const __m128 lit = _mm_andnot_ps(_mm_cmple_ps(dl, zero), LightMask(pack.on[g]));
    __m128 diffuse[3];
    for (int c = 0; c < 3; ++c)
        diffuse[c] = _mm_and_ps(
            lit, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(LightValues(pack.diffuse[c][g]),
                                                  _mm_set1_ps(in.m[c])),
                                       dl),
                            a));
    D = AddLightByLightAvx2(D, diffuse[0], diffuse[1], diffuse[2]);
    if constexpr (!kHighlight) return;
    const __m128 d2 = _mm_mul_ps(_mm_set1_ps(2.0f), d);
    const __m128 rx = _mm_sub_ps(Lx, _mm_mul_ps(d2, n0)),
                 ry = _mm_sub_ps(Ly, _mm_mul_ps(d2, n1)),
                 rz = _mm_sub_ps(Lz, _mm_mul_ps(d2, n2));
    const __m128 s =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(rx, _mm_set1_ps(r.viewDirection.x)),
                                         _mm_mul_ps(ry, _mm_set1_ps(r.viewDirection.y))),
                              _mm_mul_ps(rz, _mm_set1_ps(r.viewDirection.z))),
                   f);
    const __m128 k = _mm_set1_ps(r.specularSharpness);
    const __m128 q = _mm_add_ps(_mm_sub_ps(k, _mm_mul_ps(k, s)), s);
    // Both tests are needed: s <= 0 drops reflections facing away, and q > 0 guards the division
    // and also rejects a NaN.
    const __m128 shiny =
        _mm_and_ps(_mm_andnot_ps(_mm_cmple_ps(s, zero), lit), _mm_cmpgt_ps(q, zero));
    const __m128 w =
        _mm_mul_ps(_mm_div_ps(_mm_mul_ps(s, _mm_set1_ps(r.specularStrength)), q), a);
    const float* colour = &r.specularColor.x;
    __m128 specular[3];
    for (int c = 0; c < 3; ++c)
        specular[c] = _mm_and_ps(
            shiny,
            _mm_mul_ps(
                _mm_mul_ps(LightValues(pack.specular[c][g]), _mm_set1_ps(colour[c])), w));
    H = AddLightByLightAvx2(H, specular[0], specular[1], specular[2]);
}

// Every group of lights, a single group without a loop.
template <bool kHighlight, bool kTwoSided>
__attribute__((target("avx2"), always_inline)) inline void LightGroupsAvx2(
    const TDrask3DRenderer& r, const TDraskLightLanes& pack, const LightVertexInputs& in,
    __m128& D, __m128& H) {
    // Group 0 is passed as a constant, so the most compact case compiles without loop overhead.
    if (pack.groups == 1) {
        LightGroupAvx2<kHighlight, kTwoSided>(r, pack, 0, in, D, H);
        return;
    }
    for (std::uint32_t g = 0; g < pack.groups; ++g)
        LightGroupAvx2<kHighlight, kTwoSided>(r, pack, g, in, D, H);
}

// LightVertexLanes in AVX2 lanes, the same operations in the same order.
__attribute__((target("avx2"))) void LightVertexLanesAvx2(const TDrask3DRenderer& r,
                                                          const TDraskLightLanes& pack,
                                                          float* out, std::uint32_t v,
                                                          const float* normal,
                                                          const float* m) {
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 D = _mm_setr_ps(r.baseColor.x, r.baseColor.y, r.baseColor.z, 0.0f);
    __m128 H = _mm_setzero_ps();
    const LightVertexInputs in = InputsOf(r, v, normal, m);
    // Both switches are renderer state and hold for the whole vertex, so the branch is taken once
    // here instead of for each group of lights.
    if (HighlightOn(r)) {
        if (r.twoSidedLighting) {
            LightGroupsAvx2<true, true>(r, pack, in, D, H);
        } else {
            LightGroupsAvx2<true, false>(r, pack, in, D, H);
        }
    } else if (r.twoSidedLighting) {
        LightGroupsAvx2<false, true>(r, pack, in, D, H);
    } else {
        LightGroupsAvx2<false, false>(r, pack, in, D, H);
    }
    if (r.fogEnabled) {
        // _mm_store_ps needs 16-byte alignment and writes four floats, hence the fourth, unused
        // element.
        alignas(16) float d[4], h[4];
        _mm_store_ps(d, D);
        _mm_store_ps(h, H);
        LitVertexColour(r, out, v, d, h);
        return;
    }
    // LitVertexColour without fog: clamp(x, low, high) is max(low, min(high,
    // x)) with the operands in the order that keeps a NaN.
    const __m128 sum =
        r.rasterMode == 6
            ? _mm_add_ps(_mm_mul_ps(_mm_min_ps(one, D), _mm_set1_ps(0.5f)), H)
            : _mm_add_ps(D, H);
    const __m128 c =
        _mm_max_ps(_mm_set1_ps(kColourLow), _mm_min_ps(_mm_set1_ps(kColourHigh), sum));
    // Writes two floats and then one. A four-float store would run into the next vertex, as
    // colours are packed three floats apart.
    _mm_storel_pi(reinterpret_cast<__m64*>(out), c);
    _mm_store_ss(out + 2, _mm_movehl_ps(c, c));
}

// --- two vertices at a time: the first in the low four lanes of every
// vector, the second in the high four, each lane with the operations of
// LightVertexLanesAvx2 in the same order ---

// |low| in lanes 0..3 and |high| in lanes 4..7.
__attribute__((target("avx2"), always_inline)) inline __m256 Halves(__m128 low,
                                                                    __m128 high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}
__attribute__((target("avx2"), always_inline)) inline __m256 Twice(__m128 v) {
    return Halves(v, v);
}
// One scalar per vertex spread over its half, for values that differ between the two vertices but
// not between the lights.
__attribute__((target("avx2"), always_inline)) inline __m256 Pair(float low, float high) {
    return Halves(_mm_set1_ps(low), _mm_set1_ps(high));
}

// InverseSqrtAvx2 of each half.
__attribute__((target("avx2"), always_inline)) inline __m256 InverseSqrtTwoAvx2(
    __m256 value) {
    // Eight floats widen to two vectors of doubles, so the halves are computed one after the other
    // and joined again.
    return Halves(InverseSqrtAvx2(_mm256_castps256_ps128(value)),
                  InverseSqrtAvx2(_mm256_extractf128_ps(value, 1)));
}

// _mm_movelh_ps and _mm_movehl_ps in each half.
__attribute__((target("avx2"), always_inline)) inline __m256 LowHalves(__m256 a,
                                                                       __m256 b) {
    return _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
}
__attribute__((target("avx2"), always_inline)) inline __m256 HighHalves(__m256 a,
                                                                        __m256 b) {
    // The operands are swapped inside so that callers can pass them in the order _mm_movehl_ps
    // takes, as AddLightByLightAvx2 does.
    return _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(b), _mm256_castps_pd(a)));
}

// AddLightByLightAvx2 in each half.
__attribute__((target("avx2"), always_inline)) inline __m256 AddLightByLightTwoAvx2(
    __m256 sum, __m256 c0, __m256 c1, __m256 c2) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 low01 = _mm256_unpacklo_ps(c0, c1), high01 = _mm256_unpackhi_ps(c0, c1);
    const __m256 low2 = _mm256_unpacklo_ps(c2, zero),
                 high2 = _mm256_unpackhi_ps(c2, zero);
    sum = _mm256_add_ps(sum, LowHalves(low01, low2));
    sum = _mm256_add_ps(sum, HighHalves(low2, low01));
    sum = _mm256_add_ps(sum, LowHalves(high01, high2));
    return _mm256_add_ps(sum, HighHalves(high2, high01));
}

// LightGroupAvx2 for |kPairs| pairs of vertices, pair h's inputs at
// in[2h] and in[2h + 1] and its sums in D[h] and H[h]. Every step is taken
// for each pair before the next, so that the processor works on the pairs'
// chains side by side; each lane's operations are those of one vertex.
template <int kPairs, bool kHighlight, bool kTwoSided>
__attribute__((target("avx2"), always_inline)) inline void LightGroupPairsAvx2(
    const TDrask3DRenderer& r, const TDraskLightLanes& pack, std::uint32_t g,
    const LightVertexInputs* const* in, __m256* D, __m256* H) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 point = Twice(LightMask(pack.point[g]));
    __m256 n0[kPairs], n1[kPairs], n2[kPairs], Lx[kPairs], Ly[kPairs], Lz[kPairs];
#pragma GCC unroll 4
    for (int h = 0; h < kPairs; ++h) {
        const LightVertexInputs& ia = *in[2 * h];
        const LightVertexInputs& ib = *in[2 * h + 1];
        n0[h] = Pair(ia.n[0], ib.n[0]), n1[h] = Pair(ia.n[1], ib.n[1]),
        n2[h] = Pair(ia.n[2], ib.n[2]);
        const __m256 sx = Pair(ia.s[0], ib.s[0]), sy = Pair(ia.s[1], ib.s[1]),
                     sz = Pair(ia.s[2], ib.s[2]);
        Lx[h] =
            _mm256_blendv_ps(Twice(LightValues(pack.dx[g])),
                             _mm256_sub_ps(Twice(LightValues(pack.px[g])), sx), point);
        Ly[h] =
            _mm256_blendv_ps(Twice(LightValues(pack.dy[g])),
                             _mm256_sub_ps(Twice(LightValues(pack.py[g])), sy), point);
        Lz[h] =
            _mm256_blendv_ps(Twice(LightValues(pack.dz[g])),
                             _mm256_sub_ps(Twice(LightValues(pack.pz[g])), sz), point);
    }
    __m256 f[kPairs], a[kPairs], d[kPairs], lit[kPairs];
#pragma GCC unroll 4
    for (int h = 0; h < kPairs; ++h) {
        const __m256 inverse = InverseSqrtTwoAvx2(_mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(Lx[h], Lx[h]), _mm256_mul_ps(Ly[h], Ly[h])),
            _mm256_mul_ps(Lz[h], Lz[h])));
        f[h] = _mm256_blendv_ps(one, inverse, point);
        const __m256 falloff = _mm256_blendv_ps(
            _mm256_blendv_ps(inverse, one, Twice(LightMask(pack.unattenuated[g]))),
            _mm256_mul_ps(inverse, inverse), Twice(LightMask(pack.inverseSquare[g])));
        a[h] = _mm256_blendv_ps(one, falloff, point);
    }
#pragma GCC unroll 4
    for (int h = 0; h < kPairs; ++h) {
        const LightVertexInputs& ia = *in[2 * h];
        const LightVertexInputs& ib = *in[2 * h + 1];
        d[h] = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0[h], Lx[h]),
                                                         _mm256_mul_ps(n1[h], Ly[h])),
                                           _mm256_mul_ps(n2[h], Lz[h])),
                             f[h]);
        __m256 dl = d[h];
        if constexpr (kTwoSided)
            dl = _mm256_blendv_ps(d[h], _mm256_xor_ps(d[h], _mm256_set1_ps(-0.0f)),
                                  _mm256_cmp_ps(d[h], zero, _CMP_LT_OS));
        // The ordered comparison is false for NaN, like _mm_cmple_ps in the single-vertex kernel,
        // so both keep the same lanes lit.
        lit[h] = _mm256_andnot_ps(_mm256_cmp_ps(dl, zero, _CMP_LE_OS),
                                  Twice(LightMask(pack.on[g])));
        __m256 diffuse[3];
        for (int c = 0; c < 3; ++c)
            diffuse[c] = _mm256_and_ps(
                lit[h],
                _mm256_mul_ps(
                    _mm256_mul_ps(_mm256_mul_ps(Twice(LightValues(pack.diffuse[c][g])),
                                                Pair(ia.m[c], ib.m[c])),
                                  dl),
                    a[h]));
        D[h] = AddLightByLightTwoAvx2(D[h], diffuse[0], diffuse[1], diffuse[2]);
    }
    // The early return has to follow the diffuse loop, which runs for each setting of the flags.
    if constexpr (!kHighlight) return;
    const __m256 k = _mm256_set1_ps(r.specularSharpness);
    const float* colour = &r.specularColor.x;
#pragma GCC unroll 4
    for (int h = 0; h < kPairs; ++h) {
        const __m256 d2 = _mm256_mul_ps(_mm256_set1_ps(2.0f), d[h]);
        const __m256 rx = _mm256_sub_ps(Lx[h], _mm256_mul_ps(d2, n0[h])),
                     ry = _mm256_sub_ps(Ly[h], _mm256_mul_ps(d2, n1[h])),
                     rz = _mm256_sub_ps(Lz[h], _mm256_mul_ps(d2, n2[h]));
        const __m256 s = _mm256_mul_ps(
            _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(rx, _mm256_set1_ps(r.viewDirection.x)),
                              _mm256_mul_ps(ry, _mm256_set1_ps(r.viewDirection.y))),
                _mm256_mul_ps(rz, _mm256_set1_ps(r.viewDirection.z))),
            f[h]);
        const __m256 q = _mm256_add_ps(_mm256_sub_ps(k, _mm256_mul_ps(k, s)), s);
        const __m256 shiny =
            _mm256_and_ps(_mm256_andnot_ps(_mm256_cmp_ps(s, zero, _CMP_LE_OS), lit[h]),
                          _mm256_cmp_ps(q, zero, _CMP_GT_OS));
        const __m256 w = _mm256_mul_ps(
            _mm256_div_ps(_mm256_mul_ps(s, _mm256_set1_ps(r.specularStrength)), q), a[h]);
        __m256 specular[3];
        for (int c = 0; c < 3; ++c)
            specular[c] = _mm256_and_ps(
                shiny,
                _mm256_mul_ps(_mm256_mul_ps(Twice(LightValues(pack.specular[c][g])),
                                            _mm256_set1_ps(colour[c])),
                              w));
        H[h] = AddLightByLightTwoAvx2(H[h], specular[0], specular[1], specular[2]);
    }
}

// Takes the groups in ascending order, with D and H carried from one to the next, so that each
// vertex sums its lights in the same order as it would alone.
template <int kPairs, bool kHighlight, bool kTwoSided>
__attribute__((target("avx2"), always_inline)) inline void LightGroupsPairsAvx2(
    const TDrask3DRenderer& r, const TDraskLightLanes& pack,
    const LightVertexInputs* const* in, __m256* D, __m256* H) {
    if (pack.groups == 1) {
        LightGroupPairsAvx2<kPairs, kHighlight, kTwoSided>(r, pack, 0, in, D, H);
        return;
    }
    for (std::uint32_t g = 0; g < pack.groups; ++g)
        LightGroupPairsAvx2<kPairs, kHighlight, kTwoSided>(r, pack, g, in, D, H);
}

// LightVertexLanesAvx2 of vertex v[i] into out[i] with normal normal[i]
// and material m[i], for 2 |kPairs| vertices at once, without fog.
template <int kPairs>
__attribute__((target("avx2"))) void LightPairsLanesAvx2(
    const TDrask3DRenderer& r, const TDraskLightLanes& pack, float* const* out,
    const std::uint32_t* v, const float* const* normal, const float* const* m) {
    // The body never looks at fogEnabled; LightLater checks it before holding a vertex.
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m128 base = _mm_setr_ps(r.baseColor.x, r.baseColor.y, r.baseColor.z, 0.0f);
    __m256 D[kPairs], H[kPairs];
    LightVertexInputs inputs[2 * kPairs];
    const LightVertexInputs* in[2 * kPairs];
    // The inputs are gathered in full before any colour is written, so the writes at the end
    // cannot disturb a material or normal that is still to be read.
    for (int i = 0; i < 2 * kPairs; ++i) {
        inputs[i] = InputsOf(r, v[i], normal[i], m[i]);
        in[i] = &inputs[i];
    }
    for (int h = 0; h < kPairs; ++h) D[h] = Twice(base), H[h] = _mm256_setzero_ps();
    if (HighlightOn(r)) {
        if (r.twoSidedLighting) {
            LightGroupsPairsAvx2<kPairs, true, true>(r, pack, in, D, H);
        } else {
            LightGroupsPairsAvx2<kPairs, true, false>(r, pack, in, D, H);
        }
    } else if (r.twoSidedLighting) {
        LightGroupsPairsAvx2<kPairs, false, true>(r, pack, in, D, H);
    } else {
        LightGroupsPairsAvx2<kPairs, false, false>(r, pack, in, D, H);
    }
    for (int h = 0; h < kPairs; ++h) {
        const __m256 sum =
            r.rasterMode == 6
                ? _mm256_add_ps(
                      _mm256_mul_ps(_mm256_min_ps(one, D[h]), _mm256_set1_ps(0.5f)), H[h])
                : _mm256_add_ps(D[h], H[h]);
        const __m256 c = _mm256_max_ps(_mm256_set1_ps(kColourLow),
                                       _mm256_min_ps(_mm256_set1_ps(kColourHigh), sum));
        const __m128 low = _mm256_castps256_ps128(c), high = _mm256_extractf128_ps(c, 1);
        // Results are written in batch order, so if a vertex occurs twice in a batch its later
        // entry wins, as when lighting one by one.
        float* outA = out[2 * h];
        float* outB = out[2 * h + 1];
        _mm_storel_pi(reinterpret_cast<__m64*>(outA), low);
        _mm_store_ss(outA + 2, _mm_movehl_ps(low, low));
        _mm_storel_pi(reinterpret_cast<__m64*>(outB), high);
        _mm_store_ss(outB + 2, _mm_movehl_ps(high, high));
    }
}

#endif

// Packs the lanes from the light records as they are, keeping their bytes.
__attribute__((noinline)) bool RepackLightLanes(TDrask3DRenderer& r) {
    TDraskLightLanes& lanes = r.lightLanes;
    const std::size_t bytes = std::size_t{r.lights.count} * sizeof(TDraskLightRecord);
    const unsigned char* records = reinterpret_cast<const unsigned char*>(r.lights.data);
    // A false result is stored as well, so lights that do not fit the lanes are not packed again
    // until their records change.
    lanes.usable = PackLightLanes(r, &lanes);
    // One leading byte keeps the copy of no lights apart from none at all.
    lanes.source.assign(1, 0);
    if (bytes) lanes.source.insert(lanes.source.end(), records, records + bytes);
    return lanes.usable;
}

// The renderer's light lanes, packed again where a light record changed
// since they were packed; false where the lights do not fit the lanes.
inline bool CurrentLightLanes(TDrask3DRenderer& r) {
    const TDraskLightLanes& lanes = r.lightLanes;
    const std::size_t bytes = std::size_t{r.lights.count} * sizeof(TDraskLightRecord);
    const unsigned char* records = reinterpret_cast<const unsigned char*>(r.lights.data);
    // Compares the raw bytes of the records, so no setter has to announce a change: a light edited
    // directly or moved by TransformLights is noticed here. The size test comes first and covers
    // lanes that were never packed, whose copy lacks the leading byte.
    if (lanes.source.size() == bytes + 1 &&
        (bytes == 0 || std::memcmp(lanes.source.data() + 1, records, bytes) == 0))
        return lanes.usable;
    return RepackLightLanes(r);
}

// Lights the vertices of one call of a vertex routine, packing the lights
// for the lanes the first time a vertex needs them.
class VertexLighter {
  public:
    explicit VertexLighter(TDrask3DRenderer& r) : renderer_(r) {}
    // Held vertices have no colour yet, so the lighter must go out of scope before anyone reads
    // the colours; ShadeVertices ensures this by keeping it local.
    ~VertexLighter() { Flush(); }
    // A copy would light the held vertices a second time when it is destroyed.
    VertexLighter(const VertexLighter&) = delete;
    VertexLighter& operator=(const VertexLighter&) = delete;

    // Lights vertex |v| into |out| now, or with the next vertices given, at
    // the latest when the lighter goes (four at a time where the lanes of
    // the processor take them). |m| is copied.
    void LightLater(float* out, std::uint32_t v, const float* normal, const float* m) {
#if defined(DRASK_AVX2_LIGHT_LANES)
        // Checked once per lighter, not per vertex, as the check compares all light records. The
        // records must therefore not change while a lighter lives.
        if (state_ == eState::kUnchecked)
            state_ = CurrentLightLanes(renderer_) ? eState::kLanes : eState::kOneByOne;
        if (state_ == eState::kLanes && drask::processorHasAvx2 &&
            !drask::plainLightLanes && !renderer_.fogEnabled) {
            // With kHeld = 6 the first five vertices are stored and the call returns; the sixth
            // goes to the last slot and lights the full batch.
            if (waiting_ + 1 < kHeld) {
                // The material is copied because the caller may pass a local array, as mode 1 of
                // ShadeVertices does. The normal is kept as a pointer and must stay valid until
                // the batch is lit.
                held_[waiting_++] = {out, v, normal, {m[0], m[1], m[2]}};
                return;
            }
            held_[kHeld - 1] = {out, v, normal, {m[0], m[1], m[2]}};
            waiting_ = 0;
            LightHeld<kPairs>(0);
            return;
        }
#endif
        Light(out, v, normal, m);
    }
    // Lights the vertices waiting for more.
    void Flush() {
        std::uint32_t k = 0;
#if defined(DRASK_AVX2_LIGHT_LANES)
        // Five waiting vertices go as two pairs, at 0 and 2, and one single vertex in the loop
        // below. Without AVX2 nothing is ever held and both loops are empty.
        for (; k + 2 <= waiting_; k += 2) LightHeld<1>(k);
#endif
        for (; k < waiting_; ++k)
            Light(held_[k].out, held_[k].v, held_[k].normal, held_[k].material);
        waiting_ = 0;
    }

    void Light(float* out, std::uint32_t v, const float* normal, const float* m) {
        if (state_ == eState::kUnchecked)
            state_ = CurrentLightLanes(renderer_) ? eState::kLanes : eState::kOneByOne;
        if (state_ == eState::kLanes) {
#if defined(DRASK_AVX2_LIGHT_LANES)
            // Setting plainLightLanes leads to the portable lanes below, not to LightVertex, so
            // the two lane versions can be compared on one machine.
            if (drask::processorHasAvx2 && !drask::plainLightLanes) {
                LightVertexLanesAvx2(renderer_, renderer_.lightLanes, out, v, normal, m);
                return;
            }
#endif
            LightVertexLanes(renderer_, renderer_.lightLanes, out, v, normal, m);
        } else {
            // Reached when a light is a spot or there are more lights than the lanes hold.
            renderer_.LightVertex(out, v, normal, m);
        }
    }

  private:
    enum class eState { kUnchecked, kLanes, kOneByOne };
    struct sHeld {
        float* out;
        std::uint32_t v;
        const float* normal;
        float material[3];
    };
    // Pairs of vertices lit at once, and the vertices held for them.
    static constexpr int kPairs = 3;
    static constexpr std::uint32_t kHeld = 2 * kPairs;
#if defined(DRASK_AVX2_LIGHT_LANES)
    // Lights |kLitPairs| pairs of held vertices from |first| on.
    template <int kLitPairs>
    void LightHeld(std::uint32_t first) {
        float* outs[2 * kLitPairs];
        std::uint32_t vs[2 * kLitPairs];
        const float* normals[2 * kLitPairs];
        const float* ms[2 * kLitPairs];
        for (std::uint32_t k = 0; k < 2 * kLitPairs; ++k) {
            const sHeld& h = held_[first + k];
            // The materials point into held_, which is not refilled before the kernel returns.
            outs[k] = h.out, vs[k] = h.v, normals[k] = h.normal, ms[k] = h.material;
        }
        LightPairsLanesAvx2<kLitPairs>(renderer_, renderer_.lightLanes, outs, vs, normals,
                                       ms);
    }
#endif
    TDrask3DRenderer& renderer_;
    eState state_ = eState::kUnchecked;
    std::uint32_t waiting_ = 0;
    sHeld held_[kHeld]{};
};

// --- the vertex routines of the shading modes ---

// The colour routine's vertices from number |first| on.
template <int kMode>
__attribute__((noinline)) void ShadeVertices(TDrask3DRenderer& r,
                                             const std::uint32_t* indices,
                                             std::uint32_t first, std::uint32_t count,
                                             const float* colour) {
    // Its destructor lights whatever is still held at the end of this function, so the colours are
    // complete when the routine returns.
    VertexLighter lighter(r);
    float* const marks = r.vertexMarks;
    float* const colours = r.vertexColors;
    for (std::uint32_t k = first; k < count; ++k) {
        const std::uint32_t v = indices ? indices[k] : k;
        // The meaning of a mark depends on the mode: mode 0 keeps the key of the last material,
        // modes 1 and 2 use 0 for shaded beside the unlit and deferred marks, and mode 3 does not
        // touch it.
        float& mark = marks[v];
        // Modes 1 and 2: shaded since the transform, as most corners a face
        // shares with the faces before it are.
        if ((kMode == 1 || kMode == 2) && mark == 0.0f) continue;
        const float* m = MaterialOf(r, v, colour);
        float* out = colours + static_cast<std::size_t>(v) * 3;
        if constexpr (kMode == 0) {
            const float key = ColourKey(m);
            // A corner asked for again with the same material is skipped, while a face with
            // another material lights it anew and overwrites the colour.
            if (mark == key) continue;
            lighter.LightLater(out, v, r.NormalOf(k, v), m);
            // Set although the lighting may still be held back; a repeat of the vertex later in
            // this call is then skipped rather than lit twice.
            mark = key;
        } else if constexpr (kMode == 1) {
            if (mark == kDraskDeferredMark) {
                // Lit with the material its first face left.
                const float deferred[3] = {out[0], out[1], out[2]};
                lighter.LightLater(out, v, r.NormalOf(k, v), deferred);
                mark = 0.0f;
                continue;
            }
            if (mark != kDraskUnlitMark) continue;
            lighter.LightLater(out, v, r.NormalOf(k, v), m);
            mark = 0.0f;
        } else if constexpr (kMode == 2) {
            // DeferVertexShading already left the material in the slot, which is the finished
            // colour in this unlit mode, so only the mark has to change.
            if (mark == kDraskDeferredMark) mark = 0.0f;
            if (mark != kDraskUnlitMark) continue;
            out[0] = m[0], out[1] = m[1], out[2] = m[2];
            mark = 0.0f;
        } else {
            // Mode 3 has no cache: a corner is lit each time a face names it, so its colour
            // follows the latest material.
            lighter.LightLater(out, v, r.NormalOf(k, v), m);
        }
    }
}

template <int kMode>
void ColourRoutine(TDrask3DRenderer& r, const std::uint32_t* indices, std::uint32_t count,
                   const float* colour) {
    std::uint32_t first = 0;
    if constexpr (kMode == 1 || kMode == 2) {
        // Most calls find every vertex shaded since the transform; a
        // triangle's three marks are looked at together.
        const float* marks = r.vertexMarks;
        if (count == 3 && indices) {
            // The marks are combined without branching between them. If only corner 0 is shaded,
            // open = 2 + 4 = 6 and the count of trailing zeros makes 1 the first corner to look
            // at.
            const unsigned open = (marks[indices[0]] != 0.0f ? 1u : 0u) |
                                  (marks[indices[1]] != 0.0f ? 2u : 0u) |
                                  (marks[indices[2]] != 0.0f ? 4u : 0u);
            if (open == 0) return;
            first = static_cast<std::uint32_t>(std::countr_zero(open));
        } else {
            while (first < count && marks[indices ? indices[first] : first] == 0.0f)
                ++first;
            // Also taken for an empty list, where first and count are both 0.
            if (first == count) return;
        }
    }
    // The starting corner is passed on instead of an advanced index pointer, because NormalOf
    // needs the corner's number within the whole list.
    ShadeVertices<kMode>(r, indices, first, count, colour);
}

template <int kMode>
void IntensityRoutine(TDrask3DRenderer& r, const std::uint32_t* indices,
                      std::uint32_t count) {
    // Here the mark is the result itself: the intensity is stored in it, not in a colour slot.
    // Mode 1 computes it only over the unlit mark, mode 2 sets a fixed middle value and mode 3
    // recomputes it on each visit.
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t v = indices ? indices[k] : k;
        float& mark = r.vertexMarks[v];
        if constexpr (kMode == 2) {
            mark = 0.5f;
        } else if constexpr (kMode == 1) {
            if (mark == kDraskUnlitMark) mark = r.LightIntensity(r.NormalOf(k, v));
        } else {
            mark = r.LightIntensity(r.NormalOf(k, v));
        }
    }
}

void NoColour(TDrask3DRenderer&, const std::uint32_t*, std::uint32_t, const float*) {}
void NoIntensity(TDrask3DRenderer&, const std::uint32_t*, std::uint32_t) {}

}  // namespace

void TDrask3DRenderer::DeferVertexShading(const std::uint32_t* indices,
                                          std::uint32_t count, const float* colour) {
    // Modes 1 and 2 keep the material of the first face that uses a vertex, so a face whose
    // shading is put off must still leave its material behind. With a colour array the material
    // depends on the vertex alone and there is nothing to save.
    const bool firstFaceGivesMaterial = (vertexColorRoutine == ColourRoutine<1> ||
                                         vertexColorRoutine == ColourRoutine<2>)&&!colors;
    if (!firstFaceGivesMaterial) return;
    // A vertex's normal through a corner list is the first face's corner's:
    // those are lit now.
    if (normalIndices) {
        // The deferred mark has no room for which corner's normal to use, so lighting at once is
        // the only way to keep the first face's normal.
        vertexColorRoutine(*this, indices, count, colour);
        return;
    }
    const float* m = colour ? colour : &defaultColor.x;
    float* const marks = vertexMarks;
    float* const colours = vertexColors;
    for (std::uint32_t k = 0; k < count; ++k) {
        // Unlike the colour routines, this loop needs a real index list; null does not stand for
        // consecutive vertices here.
        const std::uint32_t v = indices[k];
        // A vertex already shaded or deferred keeps what its earlier face gave it.
        if (marks[v] != kDraskUnlitMark) continue;
        float* slot = colours + static_cast<std::size_t>(v) * 3;
        // The colour slot doubles as storage until ShadeVertices meets the deferred mark and
        // lights the vertex with this material, or keeps it as the colour in mode 2.
        slot[0] = m[0], slot[1] = m[1], slot[2] = m[2];
        marks[v] = kDraskDeferredMark;
    }
}

// The exported form of the inlined helper, so callers elsewhere get the same bits as the lighting
// here.
float DraskFastInverseSqrt(float value) {
    return LightingInverseSqrt(value);
}

void TDrask3DRenderer::UpdateBaseColor() {
    // The light-independent part of each vertex's sum. It is stored, not derived per vertex, so it
    // must be updated after a change to the ambient, diffuse or emissive colour. LightIntensity
    // uses its x alone.
    baseColor = {ambientColor.x * diffuseColor.x + emissiveColor.x,
                 ambientColor.y * diffuseColor.y + emissiveColor.y,
                 ambientColor.z * diffuseColor.z + emissiveColor.z};
}

void TDrask3DRenderer::SetViewDirection(float x, float y, float z) {
    // Stored as given, without the normalisation the two matrix variants do, so the caller should
    // pass a unit vector.
    viewDirection = {x, y, z};
}

void TDrask3DRenderer::SetVertexShading(std::uint32_t mode) {
    vertexShading = mode;
    // The routines are set in pairs. Modes 0 and 1 share an intensity routine because intensity
    // does not depend on the material, the only thing their colour caches treat differently.
    // DeferVertexShading recognises modes 1 and 2 by these pointers.
    switch (mode) {
        case 0:
            vertexColorRoutine = ColourRoutine<0>;
            vertexIntensityRoutine = IntensityRoutine<1>;
            break;
        case 1:
            vertexColorRoutine = ColourRoutine<1>;
            vertexIntensityRoutine = IntensityRoutine<1>;
            break;
        case 2:
            vertexColorRoutine = ColourRoutine<2>;
            vertexIntensityRoutine = IntensityRoutine<2>;
            break;
        case 4:
            vertexColorRoutine = NoColour;
            vertexIntensityRoutine = NoIntensity;
            break;
        // Mode 3 and any unlisted number end here, with everything relit on each visit.
        default:
            vertexColorRoutine = ColourRoutine<3>;
            vertexIntensityRoutine = IntensityRoutine<3>;
            break;
    }
}

void TDrask3DRenderer::SetLightScale(const TFloatVector3D& s) {
    // Only uneven scaling bends normals, so a uniform one skips the work per vertex: (2, 2, 2)
    // gives 0, (1, 2, 1) gives 1. Differences up to 0.001 count as uniform.
    renormalize = (std::abs(s.y - s.x) > 0.001f || std::abs(s.z - s.x) > 0.001f) ? 1 : 0;
    normalScale = s;
    // The components of s must not be zero, as they are divided by here and again by the callers.
    positionScale = {1.0f / s.x, 1.0f / s.y, 1.0f / s.z};
}

void TDrask3DRenderer::TransformLights(const float* M) {
    // The scale of an output axis is the length of its row; rows lie four floats apart, as x' is
    // M[0]x + M[4]y + M[8]z + M[12].
    const TFloatVector3D s{Length({M[0], M[4], M[8]}), Length({M[1], M[5], M[9]}),
                           Length({M[2], M[6], M[10]})};
    SetLightScale(s);
    float N[16];
    std::copy(M, M + 16, N);
    const float scale[3] = {s.x, s.y, s.z};
    for (int row = 0; row < 3; ++row) {
        // The fourth column, the translation, is divided too, because the vertex positions the
        // lights are compared with are scaled as a whole by positionScale.
        for (int c = 0; c < 4; ++c) N[4 * c + row] /= scale[row];
    }
    for (std::uint32_t i = 0; i < lights.count; ++i) {
        TDraskLightRecord& l = lights[i];
        const TFloatVector3D& d = l.direction;
        // Directions take no translation. Normalising is still needed after the row scales are
        // removed, as the light's own direction may have any length; a zero direction stays zero.
        l.transformedDirection = Normalised({N[0] * d.x + N[4] * d.y + N[8] * d.z,
                                             N[1] * d.x + N[5] * d.y + N[9] * d.z,
                                             N[2] * d.x + N[6] * d.y + N[10] * d.z});
        // Other light types keep their old transformedPosition, which the lighting does not use
        // for them.
        if (l.type == kDraskLightPoint || l.type == kDraskLightSpot) {
            const TFloatVector3D& p = l.position;
            l.transformedPosition = {N[0] * p.x + N[4] * p.y + N[8] * p.z + N[12],
                                     N[1] * p.x + N[5] * p.y + N[9] * p.z + N[13],
                                     N[2] * p.x + N[6] * p.y + N[10] * p.z + N[14]};
        }
    }
}

void TDrask3DRenderer::TransformLights3x4(const TDraskMatrix* matrix) {
    const float* m = matrix->m;
    // Here a row's three factors lie side by side and the translation follows in m[9] to m[11];
    // apart from that layout the steps are those of TransformLights.
    const TFloatVector3D s{Length({m[0], m[1], m[2]}), Length({m[3], m[4], m[5]}),
                           Length({m[6], m[7], m[8]})};
    SetLightScale(s);
    TDraskMatrix n = *matrix;
    const float scale[3] = {s.x, s.y, s.z};
    for (int axis = 0; axis < 3; ++axis) {
        for (int c = 0; c < 3; ++c) n.m[3 * axis + c] /= scale[axis];
    }
    // The translation takes the same per-axis division as the rows.
    for (int c = 0; c < 3; ++c) n.m[9 + c] /= scale[c];
    for (std::uint32_t i = 0; i < lights.count; ++i) {
        TDraskLightRecord& l = lights[i];
        float d[3] = {l.direction.x, l.direction.y, l.direction.z};
        n.Transform(d, false);
        l.transformedDirection = Normalised({d[0], d[1], d[2]});
        if (l.type == kDraskLightPoint || l.type == kDraskLightSpot) {
            float p[3] = {l.position.x, l.position.y, l.position.z};
            // The flag is true for positions and false for the directions above, so that only
            // positions are moved by the translation.
            n.Transform(p, true);
            l.transformedPosition = {p[0], p[1], p[2]};
        }
    }
}

void TDrask3DRenderer::SetViewDirectionFromRow(const float* m, std::uint8_t negate) {
    // In the layout TransformLights reads, these three elements are the image of the z axis, the
    // same direction SetViewDirectionFromMatrix gets by transforming (0, 0, 1). A zero vector is
    // kept as it is.
    TFloatVector3D d = Normalised({m[8], m[9], m[10]});
    if (negate) d = {-d.x, -d.y, -d.z};
    viewDirection = d;
}

void TDrask3DRenderer::SetViewDirectionFromMatrix(const TDraskMatrix* matrix,
                                                  std::uint8_t negate) {
    float v[3] = {0.0f, 0.0f, 1.0f};
    matrix->Transform(v, false);
    TFloatVector3D d = Normalised({v[0], v[1], v[2]});
    // Turns the direction around for callers whose z axis runs the other way; done after
    // normalising, so the length stays 1.
    if (negate) d = {-d.x, -d.y, -d.z};
    viewDirection = d;
}

void TDrask3DRenderer::LightVertex(float* out, std::uint32_t v, const float* normal,
                                   const float* m) const {
    // The reference the lane versions follow operation by operation, and the only one that handles
    // spot lights. D gathers diffuse light on top of the base colour, H the highlights; they stay
    // apart because raster mode 6 weighs them differently.
    float D[3] = {baseColor.x, baseColor.y, baseColor.z};
    float H[3] = {0.0f, 0.0f, 0.0f};
    const bool highlight = HighlightOn(*this);
    float n[3];
    PrepareNormal(*this, normal, n);
    const float k = specularSharpness;
    for (std::uint32_t i = 0; i < lights.count; ++i) {
        const TDraskLightRecord& l = lights[i];
        if (l.disabled) continue;
        TFloatVector3D L = l.transformedDirection;
        float f = 1.0f, a = 1.0f;
        if (l.type == kDraskLightPoint || l.type == kDraskLightSpot) {
            // The vertex position at its own stride.
            const float* p = positions + static_cast<std::size_t>(v) * positionStride;
            L = {l.transformedPosition.x - p[0] * positionScale.x,
                 l.transformedPosition.y - p[1] * positionScale.y,
                 l.transformedPosition.z - p[2] * positionScale.z};
            const float r = LightingInverseSqrt(L.x * L.x + L.y * L.y + L.z * L.z);
            f = r;
            // At distance 2, r = 0.5: inverse square gives 0.25, no attenuation 1, and any other
            // setting 0.5.
            a = l.attenuation == kDraskAttenuationInverseSquare ? r * r
                : l.attenuation == kDraskAttenuationNone        ? 1.0f
                                                                : r;
            if (l.type == kDraskLightSpot) {
                const float c =
                    (l.transformedDirection.x * L.x + l.transformedDirection.y * L.y +
                     l.transformedDirection.z * L.z) *
                    r;
                // Outside the outer cone f = 0 makes d zero, and the dl <= 0 test below then drops
                // the light.
                if (c < l.spotOuterCos) {
                    f = 0.0f;
                } else if (c < l.spotInnerCos) {
                    // Between the cones the light fades with the cube of t. With spotOuterCos =
                    // 0.8, spotFalloff = 10 and c = 0.85, t = 0.5 and the light keeps an eighth of
                    // its strength.
                    const float t = (c - l.spotOuterCos) * l.spotFalloff;
                    f = r * t * t * t;
                }
            }
        }
        const float d = Dot(n, L) * f;
        // Only the diffuse term uses the turned value; the reflection below needs d with its sign.
        const float dl = twoSidedLighting && d < 0.0f ? -d : d;
        if (dl <= 0.0f) continue;
        D[0] += l.diffuse.x * m[0] * dl * a;
        D[1] += l.diffuse.y * m[1] * dl * a;
        D[2] += l.diffuse.z * m[2] * dl * a;
        if (!highlight) continue;
        const TFloatVector3D reflected{L.x - 2.0f * d * n[0], L.y - 2.0f * d * n[1],
                                       L.z - 2.0f * d * n[2]};
        const float s = (reflected.x * viewDirection.x + reflected.y * viewDirection.y +
                         reflected.z * viewDirection.z) *
                        f;
        if (s <= 0.0f) continue;
        const float q = k - k * s + s;
        // A sharpness that makes q zero or negative would divide by zero or turn the highlight
        // dark, so such a light adds no highlight.
        if (!(q > 0.0f)) continue;
        const float w = s * specularStrength / q * a;
        H[0] += l.specular.x * specularColor.x * w;
        H[1] += l.specular.y * specularColor.y * w;
        H[2] += l.specular.z * specularColor.z * w;
    }
    LitVertexColour(*this, out, v, D, H);
}

float TDrask3DRenderer::LightIntensity(const float* normal) const {
    // A single-channel result: only the x component of the base, diffuse and specular colours is
    // used, and no material enters, so the value can be cached whatever the face's colour.
    float I = baseColor.x;
    float h = 0.0f;
    const bool highlight = HighlightOn(*this);
    float n[3];
    PrepareNormal(*this, normal, n);
    const float k = specularSharpness;
    for (std::uint32_t i = 0; i < lights.count; ++i) {
        const TDraskLightRecord& l = lights[i];
        if (l.type > kDraskLightSpot) continue;
        // Lights are taken by direction alone, point and spot lights too, so the result depends on
        // the normal and not on the vertex's position.
        const TFloatVector3D& L = l.transformedDirection;
        const float d = Dot(n, L);
        const float dl = twoSidedLighting && d < 0.0f ? -d : d;
        if (dl <= 0.0f) continue;
        I += dl * l.diffuse.x;
        if (!highlight) continue;
        const float s = (L.x - 2.0f * d * n[0]) * viewDirection.x +
                        (L.y - 2.0f * d * n[1]) * viewDirection.y +
                        (L.z - 2.0f * d * n[2]) * viewDirection.z;
        const float q = k - k * s + s;
        if (s > 0.0f && q != 0.0f)
            h += s * specularStrength * (l.specular.x * specularColor.x) / q;
    }
    // The diffuse part fills the lower half and the highlight goes on top, as in raster mode 6 of
    // LitVertexColour: I = 0.6 with h = 0.1 gives 0.4. No fog is applied. The floor keeps the
    // result above zero.
    return std::clamp(std::min(I, 1.0f) * 0.5f + h, kIntensityLow, kColourHigh);
}

TDraskShadeEntry* TDrask3DRenderer::ShadeEntry(const float* colour,
                                               std::uint32_t parameter) {
    // The output's channel layout is read at the time of the call, so entries must be asked for
    // after the output is set.
    return shadeCache.Entry(colour, parameter, output.channelLayout);
}
