// The 3D renderer's vertex arrays: the setters, the work arrays, the
// transformation and projection with the near plane at w = 1, the texture
// and sphere-map coordinates and the geometry snapshots.
#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/drask3drenderer.h"
#include "render/draskmatrix.h"
#include "render/projection.h"

// Turns the caller's vertex arrays into camera positions, screen positions and texture coordinates
// in the work arrays owned by geometry. The array setters store only addresses, strides in floats
// and counts, so the caller's data must stay alive while it is in use. The transform, texture and
// sphere-map calls first go through ReserveVertices, which renews the raw work pointers, and then
// fill their own output. A snapshot takes over this state and leaves geometry reset; restoring
// puts it back and reserves again.
bool drask::plainVertexTransform = false;

void TDrask3DRenderer::SetPositionArray(const float* array, std::uint32_t stride,
                                        std::uint32_t count) {
    positions = array;
    positionStride = stride;
    positionCount = count;
}

void TDrask3DRenderer::SetNormalArray(const float* array, std::uint32_t stride,
                                      std::uint32_t count) {
    normals = array;
    normalStride = stride;
    normalCount = count;
}

// The stride argument is ignored: colours are taken as three packed floats per entry.
void TDrask3DRenderer::SetColorArray(const float* array, std::uint32_t,
                                     std::uint32_t count) {
    colors = array;
    colorStride = 3;
    colorCount = count;
}

void TDrask3DRenderer::SetTexCoordArray(const float* array, std::uint32_t stride,
                                        std::uint32_t count) {
    texCoords = array;
    texCoordStride = stride;
    texCoordCount = count;
}

// The factors are kept sixteenfold and PrepareTexCoords divides by 16 again: a u of 2 is stored as
// 32 and applied as 0.25 * 32 / 16 = 0.5.
void TDrask3DRenderer::SetTexCoordScale(float u, float v) {
    texScaleU = 16.0f * u;
    texScaleV = 16.0f * v;
}

// Must follow every change of the buffers in geometry, because these are bare addresses into them.
// An absent buffer gives a null pointer.
void TDrask3DRenderer::RefreshWorkPointers() {
    auto floats = [](auto* array) {
        return array ? reinterpret_cast<float*>(array->data) : nullptr;
    };
    cameraPositions = floats(geometry.cameraPositions);
    screenPositions = floats(geometry.screenPositions);
    vertexColors = floats(geometry.vertexColors);
    scaledTexCoords = floats(geometry.scaledTexCoords);
    sphereCoords = floats(geometry.sphereCoords);
    vertexMarks = geometry.vertexMarks ? geometry.vertexMarks->data : nullptr;
}

// Asks for four entries beyond each count, a margin that ReserveSpareSlots counts on. The limit
// keeps count + 4 from overflowing, and on failure the work pointers are not refreshed. The colour
// count plays no part.
bool TDrask3DRenderer::ReserveVertices(std::uint32_t positions_, std::uint32_t normals_,
                                       std::uint32_t, std::uint32_t texCoords_) {
    if (positions_ > 0x7FFFFFF0u || normals_ > 0x7FFFFFF0u || texCoords_ > 0x7FFFFFF0u)
        return false;
    if (!geometry.Reserve(positions_ + 4, normals_ + 4, texCoords_ + 4)) return false;
    RefreshWorkPointers();
    return true;
}

bool TDrask3DRenderer::ReserveSpareSlots(std::uint32_t extra) {
    // Up to four extras already fit in the margin left by ReserveVertices, which must have run
    // before.
    if (extra <= 4) return true;
    // Compared by subtraction, so that a huge request cannot wrap the sum and pass as a small one.
    if (extra > 0x7FFFFFF0u - std::max({positionCount, normalCount, texCoordCount}))
        return false;
    if (!geometry.Reserve(positionCount + extra, normalCount + extra,
                          texCoordCount + extra))
        return false;
    RefreshWorkPointers();
    SetScreenOffset(screenOffset);
    return true;
}

void TDrask3DRenderer::ResetVertexMarks() {
    if (!vertexMarks) return;
    std::fill(vertexMarks, vertexMarks + positionCount, kDraskUnlitMark);
}

#if defined(__SSE2__)
namespace {

// The three floats at |a| (lane 0 of each), |b|, |c| and |d| by component.
struct Fours {
    __m128 x, y, z;
};

// Reads exactly three floats per vertex, so nothing past the end of the last vertex is touched.
// Vertex a lands in lane 0 and d in lane 3.
inline Fours Transposed(const float* a, const float* b, const float* c, const float* d) {
    return {_mm_setr_ps(a[0], b[0], c[0], d[0]), _mm_setr_ps(a[1], b[1], c[1], d[1]),
            _mm_setr_ps(a[2], b[2], c[2], d[2])};
}

// Stores the four vertices of |v| one after another, three floats each.
inline void StoreFours(const Fours& v, float* out) {
    // The shuffles build three stores: x0 y0 z0 x1, then y1 z1 x2 y2, then z2 x3 y3 z3. Together
    // they write exactly twelve floats, and out needs no alignment.
    const __m128 xy01 = _mm_unpacklo_ps(v.x, v.y), xy23 = _mm_unpackhi_ps(v.x, v.y);
    const __m128 zx = _mm_shuffle_ps(v.z, v.x, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128 yz = _mm_shuffle_ps(v.y, v.z, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 zxy = _mm_shuffle_ps(v.z, xy23, _MM_SHUFFLE(3, 2, 2, 2));
    const __m128 yyzz = _mm_shuffle_ps(xy23, v.z, _MM_SHUFFLE(3, 3, 3, 3));
    _mm_storeu_ps(out, _mm_shuffle_ps(xy01, zx, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(yz, xy23, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(zxy, yyzz, _MM_SHUFFLE(2, 0, 2, 0)));
}

// Row |R| of the transform applied to the four vertices, as
// R[0] * p[0] + R[1] * p[1] + R[2] * p[2] + R[3] one vertex at a time.
inline __m128 RowOf(const float* R, const Fours& p) {
    // The sums run in the same order as the scalar expression, because another grouping could
    // round differently.
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(R[0]), p.x),
                                            _mm_mul_ps(_mm_set1_ps(R[1]), p.y)),
                                 _mm_mul_ps(_mm_set1_ps(R[2]), p.z)),
                      _mm_set1_ps(R[3]));
}

// DraskClampScreen in four lanes: finite values limited, the others kept.
inline __m128 ClampScreenFours(__m128 v) {
    const __m128 limit = _mm_set1_ps(kDraskScreenLimit);
    // -0.0f has only the sign bit set, so clearing that bit gives the absolute value. The
    // comparison below is then false for both infinities and for NaN, which pass through
    // unclamped.
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
    const __m128 finite =
        _mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::infinity()));
    // max(-L, min(L, v)) is v < -L ? -L : (v > L ? L : v).
    const __m128 clamped =
        _mm_max_ps(_mm_sub_ps(_mm_setzero_ps(), limit), _mm_min_ps(limit, v));
    return _mm_or_ps(_mm_and_ps(finite, clamped), _mm_andnot_ps(finite, v));
}

// The perspective loop of TransformVertices four vertices at a time, each
// with the same operations as the one-by-one loop; returns how many it
// did, a multiple of four, and sets |nearClipped| where one lies nearer
// than |clipDepth|.
std::uint32_t ProjectFours(const float* X, const float* Y, const float* W,
                           const TFloatVector3D& o, float clipDepth, const float* p,
                           std::uint32_t stride, std::uint32_t count, float* cam,
                           float* scr, bool* nearClipped) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 near = _mm_set1_ps(clipDepth);
    __m128 nearer = _mm_setzero_ps();
    std::uint32_t i = 0;
    // Leftover vertices are for the caller: with a count of 10 this handles 8 and returns 8. The
    // pointer p is a local copy, so the caller must advance its own.
    for (; i + 4 <= count; i += 4, p += 4 * static_cast<std::size_t>(stride)) {
        const Fours q = Transposed(p, p + stride, p + 2 * stride, p + 3 * stride);
        const Fours c{RowOf(X, q), RowOf(Y, q), RowOf(W, q)};
        StoreFours(c, cam + 3 * static_cast<std::size_t>(i));
        // A full division, not the reciprocal estimate, to match the scalar loop. A w of 0 gives
        // an infinity here.
        const __m128 inverse = _mm_div_ps(one, c.z);
        const Fours s{
            ClampScreenFours(_mm_add_ps(_mm_mul_ps(c.x, inverse), _mm_set1_ps(o.x))),
            ClampScreenFours(_mm_add_ps(_mm_mul_ps(c.y, inverse), _mm_set1_ps(o.y))),
            inverse};
        StoreFours(s, scr + 3 * static_cast<std::size_t>(i));
        // Gathers the comparison over all groups without branching; the mask after the loop is
        // nonzero if any lane was ever nearer.
        nearer = _mm_or_ps(nearer, _mm_cmplt_ps(c.z, near));
    }
    *nearClipped = _mm_movemask_ps(nearer) != 0;
    return i;
}

}  // namespace
#endif

bool TDrask3DRenderer::TransformVertices(const float* m, const float* scale,
                                         const float* offset) {
    if (!ReserveVertices(positionCount, normalCount, colorCount, texCoordCount))
        return false;
    // The screen scale and offset, then the hither factor that puts the
    // near plane at w = 1.
    float s[3] = {scale[0] * screenScale.x, scale[1] * screenScale.y,
                  scale[2] * screenScale.z};
    const TFloatVector3D o{offset[0] + screenBias.x, offset[1] + screenBias.y,
                           offset[2] + screenBias.z};
    // Without perspective x and y are not divided by w, so only the depth takes the factor. With
    // perspective all three are scaled alike, which changes w but keeps the quotients: 6 / 3 and 3
    // / 1.5 are both 2.
    if (m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f) {
        s[2] *= hither;
    } else {
        for (float& c : s) c *= inverseHither;
    }

    // The three rows, premultiplied by the scale.
    const float X[4] = {s[0] * m[0], s[0] * m[4], s[0] * m[8], s[0] * m[12]};
    const float Y[4] = {s[1] * m[1], s[1] * m[5], s[1] * m[9], s[1] * m[13]};
    float W[4] = {s[2] * m[3], s[2] * m[7], s[2] * m[11], s[2] * m[15]};
    const float* p = positions;
    float* cam = cameraPositions;
    float* scr = screenPositions;
    // Tested after scaling, so a zero depth scale also comes this way, even for a perspective
    // matrix.
    if (W[0] == 0.0f && W[1] == 0.0f && W[2] == 0.0f) {
        // No perspective: depth comes from row 2.
        clipNeeded = 0;
        W[0] = s[2] * m[2];
        W[1] = s[2] * m[6];
        W[2] = s[2] * m[10];
        // The small bias matters when the rest of the sum is 0: w becomes 1e-6 and its reciprocal
        // about 1e6 instead of infinity.
        W[3] = s[2] * m[14] + 1e-6f;
        for (std::uint32_t i = 0; i < positionCount; ++i, p += positionStride) {
            const float x = X[0] * p[0] + X[1] * p[1] + X[2] * p[2] + X[3];
            const float y = Y[0] * p[0] + Y[1] * p[1] + Y[2] * p[2] + Y[3];
            const float w = W[0] * p[0] + W[1] * p[1] + W[2] * p[2] + W[3];
            cam[3 * i] = x, cam[3 * i + 1] = y, cam[3 * i + 2] = w;
            scr[3 * i] = DraskClampScreen(x + o.x);
            scr[3 * i + 1] = DraskClampScreen(y + o.y);
            scr[3 * i + 2] = 1.0f / w;
        }
    } else {
        bool nearClipped = false;
        std::uint32_t i = 0;
#if defined(__SSE2__)
        // With the flag set, every vertex goes through the scalar loop below; otherwise that loop
        // only finishes the last zero to three.
        if (!drask::plainVertexTransform) {
            i = ProjectFours(X, Y, W, o, clipDepth, p, positionStride, positionCount, cam,
                             scr, &nearClipped);
            p += static_cast<std::size_t>(i) * positionStride;
        }
#endif
        for (; i < positionCount; ++i, p += positionStride) {
            const float x = X[0] * p[0] + X[1] * p[1] + X[2] * p[2] + X[3];
            const float y = Y[0] * p[0] + Y[1] * p[1] + Y[2] * p[2] + Y[3];
            const float w = W[0] * p[0] + W[1] * p[1] + W[2] * p[2] + W[3];
            cam[3 * i] = x, cam[3 * i + 1] = y, cam[3 * i + 2] = w;
            DraskProjectToScreen(x, y, w, o, scr + 3 * i);
            nearClipped = nearClipped || w < clipDepth;
        }
        clipNeeded = nearClipped ? 1 : 0;
    }
    // Marks cover the larger count, so 8 positions with 24 normals reset 24 marks.
    const std::uint32_t marks = std::max(positionCount, normalCount);
    std::fill(vertexMarks, vertexMarks + marks, kDraskUnlitMark);
    UpdateMembers();
    // Passes o, which already includes screenBias, the same offset the screen positions were made
    // with.
    SetScreenOffset(o);
    return true;
}

bool TDrask3DRenderer::TransformVertices3x4(TDraskMatrix matrix, const float* scale,
                                            const float* offset) {
    const float* v = matrix.m;
    if (transformFlag) {
        // The fourth column 0, 0, 0, 1 sends TransformVertices down its branch without
        // perspective.
        const float m[16] = {v[0], v[1], v[2], 0, v[3], v[4],  v[5],  0,
                             v[6], v[7], v[8], 0, v[9], v[10], v[11], 1};
        return TransformVertices(m, scale, offset);
    }
    // A camera transform whose z output is the depth: the offset is scaled
    // by z so that it survives the division.
    TDraskMatrix t;
    t.Scale(scale);
    // With unit scale, x = 2, z = 4 and an offset of 5 give (2 + 4 * 5) / 4 = 5.5, which is 2 / 4
    // + 5.
    t.m[6] = offset[0];
    t.m[7] = offset[1];
    TDraskMatrix p;
    matrix.Multiply(p, t);
    const float* q = p.m;
    // The z output goes into the w column. The 10.0f entries fill column 2, which is read only
    // when w does not depend on the vertex.
    const float m[16] = {q[0], q[1], 10.0f, q[2], q[3], q[4],  10.0f, q[5],
                         q[6], q[7], 10.0f, q[8], q[9], q[10], 10.0f, q[11]};
    // Scale and offset are already in the matrix, so neutral values keep them from being applied
    // twice.
    const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
    return TransformVertices(m, one, zero);
}

bool TDrask3DRenderer::PrepareTexCoords() {
    if (!ReserveVertices(positionCount, normalCount, colorCount, texCoordCount))
        return false;
    const float su = 0.25f * texScaleU / 16.0f;
    const float sv = 0.25f * texScaleV / 16.0f;
    const float* t = texCoords;
    for (std::uint32_t i = 0; i < texCoordCount; ++i, t += texCoordStride) {
        scaledTexCoords[2 * i] = t[0] * su;
        scaledTexCoords[2 * i + 1] = t[1] * sv;
    }
    SetScreenOffset(screenOffset);
    return true;
}

bool TDrask3DRenderer::SphereMapTexCoords3x4(const float* m) {
    if (!ReserveVertices(positionCount, normalCount, colorCount, texCoordCount))
        return false;
    // Only the three axes are used; the translation in m[9] to m[11] has no effect on normals.
    float a[3] = {m[0], m[1], m[2]}, b[3] = {m[3], m[4], m[5]}, c[3] = {m[6], m[7], m[8]};
    for (float* r : {a, b, c}) {
        const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        // Each axis is brought to length 0.5, which removes the matrix's scale, and y is flipped.
        // An axis of length 0 contributes nothing instead of dividing by zero.
        const float k = length > 0.0f ? 0.5f / length : 0.0f;
        r[0] *= k, r[1] *= -k, r[2] *= k;
    }
    const float* n = normals;
    for (std::uint32_t i = 0; i < normalCount; ++i, n += normalStride) {
        // For unit normals and perpendicular axes the sum lies in 0 to 1 and the result in 0 to
        // 0.25. With an identity matrix the normal (0, 1, 0) gives (0.125, 0).
        sphereCoords[2 * i] = 0.25f * (a[0] * n[0] + b[0] * n[1] + c[0] * n[2] + 0.5f);
        sphereCoords[2 * i + 1] =
            0.25f * (a[1] * n[0] + b[1] * n[1] + c[1] * n[2] + 0.5f);
    }
    SetScreenOffset(screenOffset);
    return true;
}

bool TDrask3DRenderer::SphereMapTexCoords(const float* M) {
    if (M[3] == 0.0f && M[7] == 0.0f && M[11] == 0.0f) {
        const float m[12] = {M[0], M[1], M[2],  M[4],  M[5],  M[6],
                             M[8], M[9], M[10], M[12], M[13], M[14]};
        return SphereMapTexCoords3x4(m);
    }
    // With perspective, column 3 stands in for column 2 as the third component, which affects the
    // result only through the axis lengths.
    const float m[12] = {M[0], M[1], M[3],  M[4],  M[5],  M[7],
                         M[8], M[9], M[11], M[12], M[13], M[15]};
    return SphereMapTexCoords3x4(m);
}

// --- snapshots ---

void TDrask3DRenderer::SaveGeometry(TDraskGeometryBuffers** slot) {
    // An empty slot gets a new object; if that fails, the current geometry stays as it was. A used
    // slot drops its old arrays first.
    if (!*slot) {
        *slot = geometry.Create();
        if (!*slot) return;
    } else {
        (*slot)->FreeArrays();
    }
    TDraskGeometryBuffers& g = **slot;
    g.CopyFrom(geometry);
    g.positionCount = positionCount, g.normalCount = normalCount;
    g.colorCount = colorCount, g.texCoordCount = texCoordCount;
    // The caller's input arrays are kept by address, so they must outlive the snapshot if it is to
    // be restored.
    g.positions = positions, g.normals = normals, g.colors = colors;
    g.texCoords = texCoords, g.texture = texture;
    g.positionStride = positionStride, g.normalStride = normalStride;
    g.texCoordStride = texCoordStride;
    g.texScaleU = texScaleU, g.texScaleV = texScaleV;
    g.viewDirection = viewDirection, g.screenOffset = screenOffset;
    g.clipNeeded = clipNeeded, g.rasterMode = rasterMode;
    // Reset only after the copy; the work pointers are then renewed so they do not keep addressing
    // the arrays just handed over.
    geometry.Reset();
    RefreshWorkPointers();
}

void TDrask3DRenderer::RestoreGeometry(TDraskGeometryBuffers* g) {
    if (!g) return;
    geometry.FreeArrays();
    geometry.CopyFrom(*g);
    // Also renews the work pointers, which still refer to the arrays freed above.
    ReserveVertices(g->positionCount, g->normalCount, g->colorCount, g->texCoordCount);
    positionCount = g->positionCount, normalCount = g->normalCount;
    colorCount = g->colorCount, texCoordCount = g->texCoordCount;
    positions = g->positions, normals = g->normals, colors = g->colors;
    texCoords = g->texCoords;
    positionStride = g->positionStride, normalStride = g->normalStride;
    colorStride = 3, texCoordStride = g->texCoordStride;
    // Copied directly, as the saved values are already sixteenfold and SetTexCoordScale would
    // multiply them again.
    texScaleU = g->texScaleU, texScaleV = g->texScaleV;
    SetViewDirection(g->viewDirection.x, g->viewDirection.y, g->viewDirection.z);
    // Taken from the snapshot because no vertices are transformed here to work it out anew.
    clipNeeded = g->clipNeeded;
    UpdateMembers();
    SetScreenOffset(g->screenOffset);
    SetRasterMode(g->rasterMode);
    // Comes last, since the fields of g are read up to this point.
    g->Reset();
}

// An empty slot is fine, and the null left behind lets SaveGeometry fill the slot again.
void TDrask3DRenderer::DeleteGeometry(TDraskGeometryBuffers** slot) {
    delete *slot;
    *slot = nullptr;
}
