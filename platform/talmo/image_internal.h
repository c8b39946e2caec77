// Helpers of the image operations: walking the active area of one image,
// or the common logical area of two, row by row.
#pragma once

#include <cstdint>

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
