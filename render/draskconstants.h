// The rendering engine's shared numeric constants (fixed-point units and
// coordinate limits) and the float-to-fixed conversions built on them.
//
// A value becomes fixed point by adding 1.5 * 2^k in double precision and
// taking the low 32 bits of the sum's bit pattern: the sum's unit in the
// last place is then 2^(k - 52), so k = 36 gives 16.16, k = 31 a value with
// 21 fraction bits and k = 25 one with 27, each rounded to the nearest step.
// The bits are reinterpreted, never cast, so out-of-range values wrap.
#pragma once

#include <bit>
#include <cstdint>

#include "render/floatvector3d.h"

struct TDraskConstants {
    float fixedOne = 65536.0f;
    float fixedOneInverse = 1.0f / 65536.0f;
    float fixedOneSecond = 65536.0f;
    float fixedOneSecondInverse = 1.0f / 65536.0f;
    double fixedFractionMax = double(1.0f / 65536.0f) * 65535.0;
    // Largest colour channel value; the lighting clamps at colorLimit - 1/32.
    float colorLimit = 1.0f - 1.0f / 256.0f;
    float coordinateLimitNegative = -24000.0f;
    std::int64_t coordinateLimit = 24000;
    std::int64_t coordinateLimitFixed = 24000LL * 65536LL;
    std::uint32_t coordinateRangeFixed = 2u * 1572864000u;
    // Depth values carry 27 fraction bits: inverse depth 1.0 is 2^27.
    double depthOne = 134217728.0;
    double depthOneInverse = 1.0 / 134217728.0;
    // Interpolated colours carry 21 fraction bits.
    double colorOne = 2097152.0;
    float quarter = 0.25f;
    double texelOne = 4096.0;
    float unitPair[2] = {1.0f, 1.0f};
    float zeroVector[3] = {0.0f, 0.0f, 0.0f};
    float blackVector[3] = {0.0f, 0.0f, 0.0f};
    float whiteVector[3] = {1.0f, 1.0f, 1.0f};
};

inline constexpr TDraskConstants kDraskConstants{};

// The magic numbers 1.5 * 2^k of the conversions.
inline constexpr double kDraskMagic16 = 1.5 * 68719476736.0;  // 2^36: 16.16
inline constexpr double kDraskMagic21 = 1.5 * 2147483648.0;   // 2^31: 21 fraction bits
inline constexpr double kDraskMagic27 = 1.5 * 33554432.0;     // 2^25: 27 fraction bits

// The low 32 bits of |value| + |magic|, as the engine's fixed-point value.
inline std::uint32_t DraskFixedBits(double value, double magic) {
    return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(value + magic));
}

inline std::int32_t DraskToFixed16(double value) {
    return static_cast<std::int32_t>(DraskFixedBits(value, kDraskMagic16));
}
inline std::int32_t DraskToFixed21(double value) {
    return static_cast<std::int32_t>(DraskFixedBits(value, kDraskMagic21));
}
inline std::int32_t DraskToFixed27(double value) {
    return static_cast<std::int32_t>(DraskFixedBits(value, kDraskMagic27));
}

// A colour channel in 0..1 as a byte: its 16.16 value shifted right by 8,
// clamped to 0..255.
inline std::uint32_t DraskChannelToByte(double channel) {
    const std::int32_t v = DraskToFixed16(channel) >> 8;
    return v < 0 ? 0u : (v > 255 ? 255u : static_cast<std::uint32_t>(v));
}

// Three-float vector operations of the lighting and the renderer set-up.
// s + v, s - v and s / v per component.
TFloatVector3D DraskScalarPlusVector(float s, const TFloatVector3D& v);
TFloatVector3D DraskScalarMinusVector(float s, const TFloatVector3D& v);
TFloatVector3D DraskScalarOverVector(float s, const TFloatVector3D& v);
// fog + (colour - fog) * t, with one factor or one per channel.
TFloatVector3D DraskBlendColor(const TFloatVector3D& fog, const TFloatVector3D& colour,
                               float t);
TFloatVector3D DraskBlendColor(const TFloatVector3D& fog, const TFloatVector3D& colour,
                               const TFloatVector3D& t);
// All three components set to |s|.
TFloatVector3D DraskSplatVector(float s);

// 4 x 4 matrices of sixteen floats, element 4c + r being row r of column c.
void DraskMatrixCopy(const float* source, float* destination);
// |out| = |a| * |b|; |out| may be |a| or |b|.
void DraskMatrixMultiply(const float* a, const float* b, float* out);
void DraskMatrixZero(float* m);
void DraskMatrixIdentity(float* m);
// A perspective (or, for |distance| 0, orthographic) projection; false when
// |focal| <= 0, leaving |out| untouched.
bool DraskProjectionFromFocal(float focal, float aspect, float distance, float* out);
void DraskProjectionFromWindow(float left, float right, float top, float bottom,
                               float distance, float* out);
