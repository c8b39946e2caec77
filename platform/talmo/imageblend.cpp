// The blend family of images: colour, image, gray, scaled alpha, tinted
// and tiled blends (rules in image.h).
#include <cstdint>

#include "platform/talmo/image.h"
#include "platform/talmo/image_internal.h"

using talmo_internal::AlphaWeight;
using talmo_internal::ClampOpacity;
using talmo_internal::ForEachPairedRow;
using talmo_internal::ForEachRow;
using talmo_internal::Over;

namespace {

inline std::uint32_t Gray(std::uint32_t p) {
    const std::uint32_t g =
        (77 * ((p >> 16) & 0xFF) + 150 * ((p >> 8) & 0xFF) + 29 * (p & 0xFF) + 128) >> 8;
    return (p & 0xFF000000u) | g << 16 | g << 8 | g;
}

// Per-channel tint factors (0..256) of a colour.
struct sTint {
    explicit sTint(CImVector t)
        : r(t.Red() + (t.Red() >> 7)),
          g(t.Green() + (t.Green() >> 7)),
          b(t.Blue() + (t.Blue() >> 7)) {}
    std::uint32_t Apply(std::uint32_t p) const {
        return (p & 0xFF000000u) | (((p >> 16) & 0xFF) * r >> 8) << 16 |
               (((p >> 8) & 0xFF) * g >> 8) << 8 | ((p & 0xFF) * b >> 8);
    }
    std::uint32_t r, g, b;
};

// What a blend does to each source pixel before mixing it in.
enum class eSourceOp { kAsIs, kGray, kTint };

template <eSourceOp kOp, bool kUseAlpha>
long BlendImage(CImage& target, CImage& source, long opacity, CImVector tint) {
    const std::uint32_t a = ClampOpacity(opacity);
    if (a == 0) {
        return kTalmoNoErr;
    }
    const sTint t(tint);
    return ForEachPairedRow(
        target, source, [&](std::uint32_t* d, const std::uint32_t* s, long n) {
            for (long i = 0; i < n; ++i) {
                std::uint32_t p = s[i];
                if constexpr (kOp == eSourceOp::kGray) {
                    p = Gray(p);
                } else if constexpr (kOp == eSourceOp::kTint) {
                    p = t.Apply(p);
                }
                const std::uint32_t w = kUseAlpha ? AlphaWeight(p >> 24, a) : a;
                d[i] = Over(d[i], p, w);
            }
        });
}

}  // namespace

long CImage::BlendIVs(long a, CImVector colour) {
    const std::uint32_t w = AlphaWeight(colour.Alpha(), ClampOpacity(a));
    if (w == 0) {
        return IsValid() ? kTalmoNoErr : SetErr_(kTalmoBadParameter);
    }
    return ForEachRow(*this, [&](std::uint32_t* p, long n) {
        for (long i = 0; i < n; ++i) {
            p[i] = Over(p[i], colour.value, w);
        }
    });
}

long CImage::BlendIVs(long a, CImage& source) {
    return BlendImage<eSourceOp::kAsIs, false>(*this, source, a, CImVector());
}

long CImage::BlendIVs(CImage& source) {
    return BlendScaledAlphaIVs(256, source);
}

long CImage::BlendIVsGray(long a, CImage& source) {
    return BlendImage<eSourceOp::kGray, false>(*this, source, a, CImVector());
}

long CImage::BlendScaledAlphaIVs(long a, CImage& source) {
    return BlendImage<eSourceOp::kAsIs, true>(*this, source, a, CImVector());
}

long CImage::BlendScaledAlphaIVsGray(long a, CImage& source) {
    return BlendImage<eSourceOp::kGray, true>(*this, source, a, CImVector());
}

long CImage::BlendTintedIVs(long a, CImage& source, CImVector tint) {
    return BlendImage<eSourceOp::kTint, false>(*this, source, a, tint);
}

long CImage::BlendTintedScaledAlphaIVs(long a, CImage& source, CImVector tint) {
    return BlendImage<eSourceOp::kTint, true>(*this, source, a, tint);
}

long CImage::BlendTiledIVs(long a, CImage& source, const CImVector* tint,
                           unsigned char useAlpha) {
    if (!IsValid() || !source.IsValid()) {
        return SetErr_(kTalmoBadParameter);
    }
    const std::uint32_t op = ClampOpacity(a);
    if (op == 0 || ActiveArea().IsEmpty() || source.ActiveArea().IsEmpty()) {
        return kTalmoNoErr;
    }
    CImNavigator src(source, 0);
    if (!src.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    // Tile (0, 0) starts at the source's logical active top-left; the
    // target's first active pixel lies (ox, oy) into its tile.
    const C2iVector tileOrigin = source.LogicalActiveArea().TopLeft();
    const C2iVector start = LogicalActiveArea().TopLeft() - tileOrigin;
    const long tw = src.Width();
    const long th = src.Height();
    const long ox = ((start.x % tw) + tw) % tw;
    const long oy = ((start.y % th) + th) % th;
    const sTint t(tint != nullptr ? *tint : CImVector(0xFFFFFFFFu));
    const bool tinted = tint != nullptr;
    long y = 0;
    return ForEachRow(*this, [&](std::uint32_t* d, long n) {
        const std::uint32_t* s = src.Row((oy + y) % th);
        ++y;
        long sx = ox;
        for (long i = 0; i < n; ++i) {
            std::uint32_t p = s[sx];
            if (++sx == tw) {
                sx = 0;
            }
            if (tinted) {
                p = t.Apply(p);
            }
            d[i] = Over(d[i], p, useAlpha ? AlphaWeight(p >> 24, op) : op);
        }
    });
}
