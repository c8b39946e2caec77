// Compressed shadows and glows of images: the blur that makes them from an
// alpha channel and the composites that apply them (rules in image.h).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/talmo/image.h"
#include "platform/talmo/image_internal.h"

using talmo_internal::ClampOpacity;

// The compressed format reads a word's bytes in memory order as columns.
static_assert(std::endian::native == std::endian::little);

namespace {

// One box pass of radius |r| along |n| values spaced |step| apart: out[i]
// is the sum of in[i - r .. i + r], zeros beyond the ends.
template <class T>
void BoxPass(const T* in, T* out, long n, long step, long r) {
    T run = 0;
    for (long i = 0; i < std::min(r, n); ++i) {
        run += in[i * step];
    }
    for (long i = 0; i < n; ++i) {
        if (i + r < n) {
            run += in[(i + r) * step];
        }
        out[i * step] = run;
        if (i - r >= 0) {
            run -= in[(i - r) * step];
        }
    }
}

}  // namespace

CiRect CImage::CompressedArea(const CImage& shadow) {
    return CiRect::FromOrigin(shadow.LogicalOrigin(),
                              C2iVector(4 * shadow.Width(), shadow.Height()));
}

CImage* CImage::MakeShadow(const CImCreation& creation, const CImParms& parms,
                           CShadowData& data) {
    data.kind = 2;
    if (!IsValid()) {
        SetErr_(kTalmoBadParameter);
        return nullptr;
    }
    const long s = std::clamp(data.spread, 0L, CShadowData::kMaxSpread);
    const CiRect area = ActiveArea();
    const long w = std::max(0L, area.Width()) + 4 * s;
    const long h = std::max(0L, area.Height()) + 4 * s;
    const long stored = (w + 3) / 4;
    auto* shadow = new CImage(CImCreation(creation.spoolSys, stored, h), parms);
    if (shadow == nullptr) {
        return nullptr;
    }
    if (!shadow->IsValid()) {
        delete shadow;
        return nullptr;
    }
    shadow->SetLogicalOrigin(LogicalActiveArea().TopLeft() + data.offset -
                             C2iVector(2 * s, 2 * s));

    // Stage 1: the alpha channel, padded by 2s on every side. Across, the
    // two box passes stay below 255 (2s+1)^2 and fit 32 bits.
    std::vector<std::uint32_t> across(static_cast<std::size_t>(w) * std::size_t(h), 0);
    std::vector<std::uint32_t> line(static_cast<std::size_t>(w));
    {
        CImNavigator src(*this, 0);
        if (!src.IsHeld()) {
            delete shadow;
            SetErr_(kTalmoMemory);
            return nullptr;
        }
        for (long y = 0; y < src.Height(); ++y) {
            const std::uint32_t* p = src.Row(y);
            std::uint32_t* out = &across[std::size_t(y + 2 * s) * std::size_t(w)];
            std::fill(line.begin(), line.end(), 0);
            for (long x = 0; x < src.Width(); ++x) {
                line[std::size_t(x + 2 * s)] = p[x] >> 24;
            }
            // Stage 2a: twice across.
            BoxPass(line.data(), out, w, 1, s);
            BoxPass(out, line.data(), w, 1, s);
            std::copy(line.begin(), line.end(), out);
        }
    }

    // Stage 2b: twice down, per column, in 64 bits; stage 3: scale to alpha.
    const float d =
        std::isfinite(data.density) ? std::clamp(data.density, 0.0f, 256.0f) : 0.0f;
    const long density = std::clamp(long(d * 256.0f + 0.5f), 0L, 65536L);
    const double n =
        double(2 * s + 1) * double(2 * s + 1) * double(2 * s + 1) * double(2 * s + 1);
    std::vector<std::uint64_t> col(static_cast<std::size_t>(h));
    std::vector<std::uint64_t> tmp(static_cast<std::size_t>(h));
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(w) * std::size_t(h));
    for (long x = 0; x < w; ++x) {
        for (long y = 0; y < h; ++y) {
            col[std::size_t(y)] =
                across[std::size_t(y) * std::size_t(w) + std::size_t(x)];
        }
        BoxPass(col.data(), tmp.data(), h, 1, s);
        BoxPass(tmp.data(), col.data(), h, 1, s);
        for (long y = 0; y < h; ++y) {
            // Exact: the quotient of integers below 2^53 never rounds across
            // an integer in double precision.
            const double num = double(col[std::size_t(y)]) * double(density) + 128.0 * n;
            const double v = std::floor(num / (256.0 * n));
            alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                std::uint8_t(std::min(255.0, v));
        }
    }

    // Pack four columns per word.
    CImNavigator dst(*shadow, 1);
    if (!dst.IsHeld()) {
        delete shadow;
        SetErr_(kTalmoMemory);
        return nullptr;
    }
    for (long y = 0; y < h; ++y) {
        const std::uint8_t* a = &alpha[std::size_t(y) * std::size_t(w)];
        std::uint32_t* out = dst.Row(y);
        for (long j = 0; j < stored; ++j) {
            std::uint32_t word = 0;
            for (long k = 0; k < 4; ++k) {
                const long x = 4 * j + k;
                if (x < w) {
                    word |= std::uint32_t(a[x]) << (8 * k);
                }
            }
            out[j] = word;
        }
    }
    return shadow;
}

namespace {

long ApplyCompressed(CImage& target, long a, CImage& shadow, std::uint32_t colour) {
    if (!target.IsValid() || !shadow.IsValid()) {
        return SetErr_(kTalmoBadParameter);
    }
    const std::uint32_t op = ClampOpacity(a);
    const CiRect common =
        target.LogicalActiveArea().Intersect(CImage::CompressedArea(shadow));
    if (op == 0 || common.IsEmpty()) {
        return kTalmoNoErr;
    }
    CSgAcSaver keep(target, common.Offset(-target.LogicalOrigin()));
    CImNavigator dst(target, 1);
    CImNavigator src(shadow, 0);
    if (!dst.IsHeld() || !src.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    // The shadow's byte column of the first target pixel of each row.
    const long x0 = common.left - shadow.LogicalOrigin().x;
    const long y0 = common.top - shadow.LogicalOrigin().y;
    // Rows are walked through the whole shadow grid, so address from its
    // first pixel rather than its active area.
    const auto* base = reinterpret_cast<const std::uint8_t*>(shadow.Pixels());
    for (long y = 0; y < dst.Height(); ++y) {
        const std::uint8_t* v = base + std::size_t(y0 + y) * shadow.RowBytes() + x0;
        std::uint32_t* d = dst.Row(y);
        talmo_internal::BlendRowColour(d, v, dst.Width(), colour, op);
    }
    return kTalmoNoErr;
}

}  // namespace

long CImage::ApplyCompressedShadowIVs(long a, CImage& shadow) {
    return ApplyCompressed(*this, a, shadow, 0);
}

long CImage::ApplyCompressedGlowIVs(long a, CImage& shadow, CImVector colour) {
    return ApplyCompressed(*this, a, shadow, colour.value & 0x00FFFFFFu);
}
