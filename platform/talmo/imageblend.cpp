// The blend family of images: colour, image, gray, scaled alpha, tinted
// and tiled blends (rules in image.h).
#include <algorithm>
#include <cstdint>

#include "platform/talmo/image.h"
#include "platform/talmo/image_internal.h"

using talmo_internal::AlphaWeight;
using talmo_internal::ClampOpacity;
using talmo_internal::ForEachPairedRow;
using talmo_internal::ForEachRow;

namespace {

// The weights 77 + 150 + 29 add up to 256, so white gives (255 * 256 + 128) >> 8 = 255 and the
// result cannot leave the byte. Alpha is carried over unchanged because BlendRow still takes the
// weight from it in the scaled-alpha gray blends.
inline std::uint32_t Gray(std::uint32_t p) {
    const std::uint32_t g =
        (77 * ((p >> 16) & 0xFF) + 150 * ((p >> 8) & 0xFF) + 29 * (p & 0xFF) + 128) >> 8;
    return (p & 0xFF000000u) | g << 16 | g << 8 | g;
}

// Per-channel tint factors (0..256) of a colour.
struct sTint {
    // Adding the top bit stretches 0..255 to 0..256, so that a multiplication followed by >> 8 is
    // exact at both ends: 255 becomes 256 and keeps the channel, 0 stays 0, 127 stays 127 and 128
    // becomes 129.
    explicit sTint(CImVector t)
        : r(t.Red() + (t.Red() >> 7)),
          g(t.Green() + (t.Green() >> 7)),
          b(t.Blue() + (t.Blue() >> 7)) {}
    std::uint32_t r, g, b;
};

// What a blend does to each source pixel before mixing it in.
enum class eSourceOp { kAsIs, kGray, kTint };

// Operation and alpha use are template parameters, so the public blends below differ only in the
// instantiation they call. The tint is looked at for kTint alone; the others pass a default
// CImVector.
template <eSourceOp kOp, bool kUseAlpha>
long BlendImage(CImage& target, CImage& source, long opacity, CImVector tint) {
    const std::uint32_t a = ClampOpacity(opacity);
    if (a == 0) {
        return kTalmoNoErr;
    }
    const sTint t(tint);
    const std::uint32_t factors[3] = {t.r, t.g, t.b};
    return ForEachPairedRow(
        target, source, [&](std::uint32_t* d, const std::uint32_t* s, long n) {
            if constexpr (kOp == eSourceOp::kGray) {
                // Through a small gray copy of the row, a chunk at a time.
                std::uint32_t gray[256];
                // BlendRow reads its source from memory, so the gray pixels need a buffer; the
                // fixed size avoids an allocation per row. A row of 600 pixels goes through as
                // 256, 256 and 88.
                for (long i = 0; i < n; i += 256) {
                    const long m = n - i < 256 ? n - i : 256;
                    for (long k = 0; k < m; ++k) {
                        gray[k] = Gray(s[i + k]);
                    }
                    talmo_internal::BlendRow(d + i, gray, m, a, kUseAlpha, nullptr);
                }
            } else {
                talmo_internal::BlendRow(d, s, n, a, kUseAlpha,
                                         kOp == eSourceOp::kTint ? factors : nullptr);
            }
        });
}

}  // namespace

long CImage::BlendIVs(long a, CImVector colour) {
    // The colour is the same for all pixels, so its alpha and the opacity fold into one weight up
    // front. Alpha 128 at opacity 256 gives e = 128 and W = 129. The row kernel forces the
    // colour's alpha to 255, so it is not counted twice.
    const std::uint32_t w = AlphaWeight(colour.Alpha(), ClampOpacity(a));
    // The weight can be 0 for a nonzero opacity too: alpha 1 at opacity 128 gives 128 >> 8 = 0. An
    // image that is not valid is still reported here, as ForEachRow would do.
    if (w == 0) {
        return IsValid() ? kTalmoNoErr : SetErr_(kTalmoBadParameter);
    }
    return ForEachRow(*this, [&](std::uint32_t* p, long n) {
        talmo_internal::BlendRowColour(p, nullptr, n, colour.value, w);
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
    // The empty-source test also protects the remainders below, which divide by the tile's width
    // and height.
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
    // The remainder takes the sign of the dividend in C++, so it is shifted into 0..tw-1: with tw
    // = 5 and start.x = -3, -3 % 5 = -3, then (-3 + 5) % 5 = 2.
    const long ox = ((start.x % tw) + tw) % tw;
    const long oy = ((start.y % th) + th) % th;
    const sTint t(tint != nullptr ? *tint : CImVector(0xFFFFFFFFu));
    const std::uint32_t factors[3] = {t.r, t.g, t.b};
    const std::uint32_t* tinted = tint != nullptr ? factors : nullptr;
    // ForEachRow hands over no row number, so the lambda counts the rows itself; this relies on
    // being called once per row from top to bottom.
    long y = 0;
    return ForEachRow(*this, [&](std::uint32_t* d, long n) {
        const std::uint32_t* s = src.Row((oy + y) % th);
        ++y;
        // The row in runs that each end at the tile's right edge.
        long sx = ox;
        for (long i = 0; i < n;) {
            // With tw = 5, ox = 2 and n = 12 the runs are 3, 5 and 4 pixels. Only the first can
            // start inside the tile, hence sx = 0 afterwards.
            const long run = std::min(n - i, tw - sx);
            talmo_internal::BlendRow(d + i, s + sx, run, op, useAlpha != 0, tinted);
            i += run;
            sx = 0;
        }
    });
}
