// The projection of camera-space vertices to the screen, shared by the
// renderer's transform and the near-plane clipper so that both compute a
// vertex's screen position the same way.
#pragma once

#include <cmath>

#include "render/floatvector3d.h"

// Screen coordinates are kept within +-2^18 pixels: the interpolators hold
// edge positions in 20.12 fixed point, which a vertex right at the near
// plane far off the axis would overflow. Infinities and NaN pass through
// unchanged, so that the raster objects can skip faces that hold them.
inline constexpr float kDraskScreenLimit = 262144.0f;

inline float DraskClampScreen(float v) {
    if (!std::isfinite(v)) return v;
    return v < -kDraskScreenLimit ? -kDraskScreenLimit
                                  : (v > kDraskScreenLimit ? kDraskScreenLimit : v);
}

// (x / w + offset.x, y / w + offset.y, 1 / w) into |out|, x and y clamped.
inline void DraskProjectToScreen(float x, float y, float w, const TFloatVector3D& offset,
                                 float* out) {
    const float i = 1.0f / w;
    out[0] = DraskClampScreen(x * i + offset.x);
    out[1] = DraskClampScreen(y * i + offset.y);
    out[2] = i;
}

namespace drask {
// Set: the renderer's transform projects one vertex at a time, as on
// targets without SSE2 (the tests compare both ways).
extern bool plainVertexTransform;
}  // namespace drask
