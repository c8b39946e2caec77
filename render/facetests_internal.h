// The clip rasterizers' tests of a face before it is drawn, inlined into
// the polygon calls of every raster pair: the viewport test, the screen
// triangle's tests in vector lanes and the quick path's face test.
// Internal to the raster objects.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/drask3drenderer.h"
#include "render/fixedpoint.h"
#include "render/primitiverasterizer.h"
#include "render/spanfills_internal.h"

namespace drask {
// The three floats of entry |i| of |array|.
inline const float* At3(const float* array, std::uint32_t i) {
    return array + static_cast<std::size_t>(i) * 3;
}
}  // namespace drask

inline bool TDraskPolygonRasterizer::OutsideViewport(float left, float right, float top,
                                                     float bottom) const {
    const std::int32_t* v = renderer->viewport;
    // The edge table's tests: columns as floats, rows rounded.
    return right < static_cast<float>(v[0]) || left > static_cast<float>(v[2]) ||
           drask::ToInt(bottom) <= v[1] || drask::ToInt(top) >= v[3];
}

#if defined(__SSE2__)
namespace drask {
// Each corner's x, y and z in lanes 0..2 and 0 in lane 3, read without going
// past the corner.
inline __m128 ScreenCorner(const float* p) {
    return _mm_movelh_ps(
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))),
        _mm_load_ss(p + 2));
}
}  // namespace drask

__attribute__((always_inline)) inline TDraskPolygonRasterizer::eCornerTest
TDraskPolygonRasterizer::TestScreenCorners(const float* const* s,
                                           bool cullOutside) const {
    const __m128 p0 = drask::ScreenCorner(s[0]), p1 = drask::ScreenCorner(s[1]),
                 p2 = drask::ScreenCorner(s[2]);
    // v * 0 is 0 for a finite v and NaN for the others.
    const __m128 zero = _mm_setzero_ps();
    const __m128 nonFinite = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(p0, zero), _mm_mul_ps(p1, zero)), _mm_mul_ps(p2, zero));
    if (_mm_movemask_ps(_mm_cmpneq_ps(nonFinite, zero)) != 0)
        return eCornerTest::kNotFinite;
    if (!cullingOff) {
        // DraskOrientationFlag: (x0 - x1)(y1 - y2) - (y0 - y1)(x1 - x2) > 0.
        const __m128 a = _mm_sub_ps(p0, p1), b = _mm_sub_ps(p1, p2);
        const __m128 products =
            _mm_mul_ps(a, _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 2, 0, 1)));
        const __m128 cross = _mm_sub_ss(
            products, _mm_shuffle_ps(products, products, _MM_SHUFFLE(3, 2, 1, 1)));
        if ((_mm_comigt_ss(cross, zero) ? 1u : 0u) != frontFacing)
            return eCornerTest::kBack;
    }
    if (!cullOutside) return eCornerTest::kDraw;
    // The corners are finite: the lanes' least and greatest are the
    // smallest and largest x and y.
    const __m128 low = _mm_min_ps(_mm_min_ps(p0, p1), p2);
    const __m128 high = _mm_max_ps(_mm_max_ps(p0, p1), p2);
    const float top = _mm_cvtss_f32(_mm_shuffle_ps(low, low, _MM_SHUFFLE(3, 2, 1, 1)));
    const float bottom =
        _mm_cvtss_f32(_mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 2, 1, 1)));
    return OutsideViewport(_mm_cvtss_f32(low), _mm_cvtss_f32(high), top, bottom)
               ? eCornerTest::kOutside
               : eCornerTest::kDraw;
}

__attribute__((always_inline)) inline TDraskClipRasterizer::eFaceTest
TDraskClipRasterizer::TestScreenTriangle(const float* const* s, bool cullOutside) const {
    switch (TestScreenCorners(s, cullOutside)) {
        case eCornerTest::kNotFinite:
            return eFaceTest::kDone;
        case eCornerTest::kBack:
            return eFaceTest::kBack;
        case eCornerTest::kOutside:
            return eFaceTest::kOutside;
        case eCornerTest::kDraw:
            break;
    }
    return eFaceTest::kDraw;
}
#endif

__attribute__((always_inline)) inline TDraskClipRasterizer::eFaceTest
TDraskClipRasterizer::TestFace(const std::uint32_t* indices, std::uint32_t count,
                               bool cullOutside) const {
    if (count == 3) {
        // The same tests on the three corners read once.
        const float near = renderer->GetClipDepth();
        const std::uint32_t i0 = indices[0], i1 = indices[1], i2 = indices[2];
        const int behind = (drask::At3(cameraPositions, i0)[2] < near) +
                           (drask::At3(cameraPositions, i1)[2] < near) +
                           (drask::At3(cameraPositions, i2)[2] < near);
        if (behind == 3) return eFaceTest::kDone;
        if (behind) return eFaceTest::kClip;
        const float* s[3] = {drask::At3(screenPositions, i0),
                             drask::At3(screenPositions, i1),
                             drask::At3(screenPositions, i2)};
#if defined(__SSE2__)
        if (!drask::plainFaceTest) return TestScreenTriangle(s, cullOutside);
#endif
        bool finite = true;
        for (const float* p : s)
            finite = finite && std::isfinite(p[0]) && std::isfinite(p[1]) &&
                     std::isfinite(p[2]);
        if (!finite) return eFaceTest::kDone;
        if (!cullingOff &&
            (DraskOrientationFlag(s[0], s[1], s[2]) ? 1u : 0u) != frontFacing)
            return eFaceTest::kBack;
        if (!cullOutside) return eFaceTest::kDraw;
        const float left = std::min({s[0][0], s[1][0], s[2][0]});
        const float right = std::max({s[0][0], s[1][0], s[2][0]});
        const float top = std::min({s[0][1], s[1][1], s[2][1]});
        const float bottom = std::max({s[0][1], s[1][1], s[2][1]});
        return OutsideViewport(left, right, top, bottom) ? eFaceTest::kOutside
                                                         : eFaceTest::kDraw;
    }
    switch (Classify(indices, count)) {
        case eClipPath::kDone:
            return eFaceTest::kDone;
        case eClipPath::kClip:
            return eFaceTest::kClip;
        case eClipPath::kQuick:
            break;
    }
    if (!CornersFinite(indices, count)) return eFaceTest::kDone;
    if (!FacesFront(indices)) return eFaceTest::kBack;
    if (cullOutside && MissesViewport(indices, count)) return eFaceTest::kOutside;
    return eFaceTest::kDraw;
}
