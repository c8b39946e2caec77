// The textured edge-pair fills: the unlit and the lit texture (8-, 16- and
// 32-bit textures into 16- and 32-bit outputs, depth-tested or not, affine
// or perspective-correct in blocks of 16 pixels), the textured Gouraud fill
// of raster mode 5, and FillTexturedEdgePair32.
#include <algorithm>
#include <type_traits>

#include "render/fixedpoint.h"
#include "render/shadetables.h"
#include "render/spanfills_internal.h"
#include "render/textureinterpolator.h"

namespace {

using drask::AttributeAt;
using drask::DepthAt;
using drask::DepthRowOf;
using drask::EmptyFill;
using drask::RowLoop;
using drask::RowOf;
using drask::ShadedFill;
using drask::To11_21;

// --- texture coordinates along a span ---

// u', v' stepping linearly by their per-pixel gradients.
struct AffineCoords {
    std::uint32_t u, v, du, dv;
    void Init(const TDraskFlatInterpolator& it, std::int32_t y, std::int32_t xl,
              std::int32_t) {
        u = AttributeAt(it, kDraskAttrU, xl, y);
        v = AttributeAt(it, kDraskAttrV, xl, y);
        du = static_cast<std::uint32_t>(it.attributeGradient[kDraskAttrU][0]);
        dv = static_cast<std::uint32_t>(it.attributeGradient[kDraskAttrV][0]);
    }
    void Step() {
        u += du;
        v += dv;
    }
};

// Perspective-correct u, v: one division per block of 16 pixels, linear
// inside a block with the slope measured over 16 pixels; every block starts
// exactly on the projected value. A span of constant depth is one block.
struct PerspectiveCoords {
    std::uint32_t u, v, du, dv;
    float z, U, V, dz16, dU16, dV16;
    std::uint32_t uEnd, vEnd;
    std::int32_t left, remaining;
    bool oneBlock;

    void Init(const TDraskFlatInterpolator& it, std::int32_t y, std::int32_t xl,
              std::int32_t xr) {
        const float dx = static_cast<float>(xl - it.referenceX);
        const float dy = static_cast<float>(y - it.referenceY);
        const auto& g = it.attributeGradientFloat;
        z = it.depthAtReferenceFloat + dy * it.depthGradientFloat[1] +
            dx * it.depthGradientFloat[0];
        U = it.attributeStartFloat[kDraskAttrU] + dy * g[kDraskAttrU][1] +
            dx * g[kDraskAttrU][0];
        V = it.attributeStartFloat[kDraskAttrV] + dy * g[kDraskAttrV][1] +
            dx * g[kDraskAttrV][0];
        dz16 = 16.0f * it.depthGradientFloat[0];
        dU16 = 16.0f * g[kDraskAttrU][0];
        dV16 = 16.0f * g[kDraskAttrV][0];
        u = static_cast<std::uint32_t>(To11_21(U / z));
        v = static_cast<std::uint32_t>(To11_21(V / z));
        remaining = xr - xl;
        oneBlock = it.depthGradient[0] == 0;
        StartBlock();
    }
    void StartBlock() {
        left = oneBlock ? remaining : std::min(remaining, 16);
        remaining -= left;
        z += dz16;
        U += dU16;
        V += dV16;
        uEnd = static_cast<std::uint32_t>(To11_21(U / z));
        vEnd = static_cast<std::uint32_t>(To11_21(V / z));
        du = static_cast<std::uint32_t>(static_cast<std::int32_t>(uEnd - u) >> 4);
        dv = static_cast<std::uint32_t>(static_cast<std::int32_t>(vEnd - v) >> 4);
    }
    void Step() {
        if (--left > 0) {
            u += du;
            v += dv;
            return;
        }
        u = uEnd;
        v = vEnd;
        if (remaining > 0) StartBlock();
    }
};

// --- texels ---

template <class Tex>
inline Tex TexelAt(const TPixelBufferInfo& t, std::uint32_t column, std::uint32_t row) {
    return RowOf<Tex>(t, static_cast<std::int32_t>(row))[column];
}

inline std::uint32_t Nearest(std::uint32_t coordinate, std::uint32_t mask) {
    return ((coordinate + 0x40000u) >> 19) & mask;
}

// The 2-bit bilinear intensity of an 8-bit texture (0..252); neighbours
// past the last column or row are clamped, not wrapped.
inline std::uint32_t BilinearIntensity(const TPixelBufferInfo& t, std::uint32_t u,
                                       std::uint32_t v, std::uint32_t xMask,
                                       std::uint32_t yMask) {
    const std::uint32_t c0 = (u >> 19) & xMask, r0 = (v >> 19) & yMask;
    const std::uint32_t c1 = c0 == xMask ? c0 : c0 + 1;
    const std::uint32_t r1 = r0 == yMask ? r0 : r0 + 1;
    const std::uint32_t fu = (u >> 17) & 3, fv = (v >> 17) & 3;
    const std::uint8_t* top = RowOf<std::uint8_t>(t, static_cast<std::int32_t>(r0));
    const std::uint8_t* bottom = RowOf<std::uint8_t>(t, static_cast<std::int32_t>(r1));
    const std::uint32_t up = ((top[c0] >> 2) * (4 - fu) + (top[c1] >> 2) * fu) >> 2;
    const std::uint32_t down =
        ((bottom[c0] >> 2) * (4 - fu) + (bottom[c1] >> 2) * fu) >> 2;
    return up * (4 - fv) + down * fv;
}

// Five-bit channels of a 32-bit or 16-bit texel for the shade tables.
struct Channels5 {
    std::uint32_t r, g, b;
};
inline Channels5 FiveBits32(std::uint32_t t) {
    return {(t >> 19) & 31, (t >> 11) & 31, (t >> 3) & 31};
}
inline Channels5 FiveBits16(std::uint32_t t, std::uint32_t shift) {
    const std::uint32_t s = t >> shift;
    return {(s >> 10) & 31, (s >> 5) & 31, t & 31};
}

// The lit pixel of five-bit channels under three 11.21 lights.
template <class Out>
inline std::uint32_t LitPixel(const Channels5& c, std::uint32_t l0, std::uint32_t l1,
                              std::uint32_t l2, std::uint32_t d) {
    const TDraskShadeTables& s = DraskShadeTables;
    if constexpr (sizeof(Out) == 4) {
        return s.t32r[c.r * 256 + DraskLightColumn(l0)] |
               s.t32g[c.g * 256 + DraskLightColumn(l1)] |
               s.t32b[c.b * 256 + DraskLightColumn(l2)];
    } else {
        return s.t16r[c.r * 64 + DraskLightColumn16(l0, d)] |
               s.t16g[c.g * 64 + DraskLightColumn16(l1, d)] |
               s.t16b[c.b * 64 + DraskLightColumn16(l2, d)];
    }
}

// --- the textured row shader ---

enum class Mode { kUnlit, kLit };

template <class Out, class Tex, Mode kMode, class Coords, bool Tested>
struct TextureShader {
    const TDraskFlatInterpolator& it;
    const TPixelBufferInfo& tex;
    TDraskChannelLayout layout = it.output.channelLayout;

    struct RowState {
        const TextureShader* s;
        std::int32_t y;
        Coords c;
        drask::Attributes3 light;

        std::uint32_t Shade(std::uint32_t old, std::int32_t x) const {
            const TDraskFlatInterpolator& it = s->it;
            const TDraskChannelLayout& layout = s->layout;
            const std::uint32_t d =
                static_cast<std::uint32_t>(DraskDitherOffsets[y & 3][x & 3]);
            std::uint32_t t = 0;
            if constexpr (sizeof(Tex) == 1) {
                t = BilinearIntensity(s->tex, c.u, c.v, it.textureXMask, it.textureYMask);
            } else {
                t = TexelAt<Tex>(s->tex, Nearest(c.u, it.textureXMask),
                                 Nearest(c.v, it.textureYMask));
            }
            if constexpr (kMode == Mode::kUnlit) {
                return Unlit(old, t);
            } else if constexpr (sizeof(Tex) == 1) {
                // An 8-bit texture scales the light channels by its intensity.
                const std::uint32_t i = t + 1;
                const std::uint32_t l0 = light.c[0], l1 = light.c[1], l2 = light.c[2];
                if constexpr (sizeof(Out) == 4) {
                    return (((DraskLightColumn(l0) * i) >> 8) << 16) |
                           (((DraskLightColumn(l1) * i) >> 8) << 8) |
                           ((DraskLightColumn(l2) * i) >> 8);
                } else {
                    auto five = [i, d](std::uint32_t l) {
                        const std::uint32_t v = (((i * Clamp21(l)) >> 8) + d) >> 16;
                        return v > 31 ? 31u : v;
                    };
                    return (five(l0) << layout.redShift) |
                           (five(l1) << layout.greenShift) | five(l2);
                }
            } else {
                Channels5 ch;
                if constexpr (sizeof(Tex) == 4) {
                    ch = FiveBits32(t);
                } else {
                    ch = FiveBits16(t, sizeof(Out) == 4 ? 0 : layout.greenShift - 5);
                }
                return LitPixel<Out>(ch, light.c[0], light.c[1], light.c[2], d);
            }
        }

        std::uint32_t Unlit(std::uint32_t old, std::uint32_t t) const {
            const TDraskFlatInterpolator& it = s->it;
            const TDraskChannelLayout& layout = s->layout;
            const bool blend = Tested && it.alpha < 256;
            const std::uint32_t a = static_cast<std::uint32_t>(it.alpha);
            if constexpr (sizeof(Tex) == 4) {
                if constexpr (sizeof(Out) == 4) {
                    return blend ? DraskBlend32(old, t, a) : t;
                } else {
                    const std::uint32_t p = (((t >> 11) & 31) << layout.greenShift) |
                                            (((t >> 19) & 31) << layout.redShift) |
                                            ((t >> 3) & 31);
                    return blend ? DraskBlend16(old, p, a >> 3, layout.redBlueMask) : p;
                }
            } else if constexpr (sizeof(Tex) == 2) {
                if constexpr (sizeof(Out) == 4) {
                    return (((t >> 10) & 31) << 19) | (((t >> 5) & 31) << 11) |
                           ((t & 31) << 3);
                } else {
                    return t;
                }
            } else {
                // An 8-bit texture is a coverage mask of the colour word.
                if constexpr (sizeof(Out) == 4) {
                    return DraskBlend32(old, it.colour, t);
                } else {
                    const std::int32_t w = static_cast<std::int32_t>(t >> 3);
                    const std::uint32_t m = layout.redBlueMask;
                    const std::int32_t rb = static_cast<std::int32_t>(old & m);
                    const std::int32_t g =
                        static_cast<std::int32_t>((old >> 5) & (~m >> 5));
                    const std::int32_t rb2 = rb + ((-rb * w) >> 5);
                    const std::int32_t g2 = g + ((-g * w) >> 5);
                    return (static_cast<std::uint32_t>(rb2) & m) |
                           ((static_cast<std::uint32_t>(g2) << 5) & ~m);
                }
            }
        }

        static std::uint32_t Clamp21(std::uint32_t l) {
            const std::int32_t s = static_cast<std::int32_t>(l);
            return s < 0 ? 0u : s > 0x1FFFFF ? 0x1FFFFFu : l;
        }

        void Step() {
            c.Step();
            if constexpr (kMode == Mode::kLit) light.Step(s->it);
        }
    };

    RowState Row(std::int32_t y, std::int32_t xl, std::int32_t xr) const {
        RowState r{this, y, {}, {}};
        r.c.Init(it, y, xl, xr);
        if constexpr (kMode == Mode::kLit) r.light.Init(it, xl, y);
        return r;
    }
};

template <class Out, class Tex, Mode kMode, class Coords, bool Tested>
std::int32_t TextureFill(TDraskFlatInterpolator& it, std::uint32_t a, std::uint32_t b,
                         std::int32_t firstRow, std::int32_t endRow) {
    if (!it.texture) return EmptyFill(it, a, b, firstRow, endRow);
    const TextureShader<Out, Tex, kMode, Coords, Tested> shader{it, *it.texture};
    return ShadedFill<Out, Tested>(it, a, b, firstRow, endRow, shader);
}

// --- the textured Gouraud fill (u, v and one light, period 16.0) ---

template <class Out, class Tex>
struct GouraudTextureShader {
    const TDraskFlatInterpolator& it;
    const TPixelBufferInfo& tex;
    std::uint32_t xShift, yShift;
    TDraskChannelLayout layout = it.output.channelLayout;
    struct RowState {
        const GouraudTextureShader* s;
        std::int32_t y;
        drask::Attributes3 a;  // u, v, light
        std::uint32_t Shade(std::uint32_t, std::int32_t x) const {
            const std::uint32_t column = (a.c[0] & 0x1FFFFFFu) >> s->xShift;
            const std::uint32_t row = (a.c[1] & 0x1FFFFFFu) >> s->yShift;
            const std::uint32_t t = TexelAt<Tex>(s->tex, column, row);
            Channels5 ch;
            if constexpr (sizeof(Tex) == 4) {
                ch = FiveBits32(t);
            } else {
                ch = FiveBits16(t, sizeof(Out) == 4 ? 0 : s->layout.greenShift - 5);
            }
            const std::uint32_t d =
                static_cast<std::uint32_t>(DraskDitherOffsets[y & 3][x & 3]);
            return LitPixel<Out>(ch, a.c[2], a.c[2], a.c[2], d);
        }
        void Step() { a.Step(s->it); }
    };
    RowState Row(std::int32_t y, std::int32_t xl, std::int32_t) const {
        RowState r{this, y, {}};
        r.a.Init(it, xl, y);
        return r;
    }
};

template <class Out, class Tex, bool Tested>
std::int32_t GouraudTextureFill(TDraskFlatInterpolator& it, std::uint32_t a,
                                std::uint32_t b, std::int32_t firstRow,
                                std::int32_t endRow) {
    if (!it.texture) return EmptyFill(it, a, b, firstRow, endRow);
    const GouraudTextureShader<Out, Tex> shader{it, *it.texture, 25 - it.textureXShift,
                                                25 - it.textureYShift};
    return ShadedFill<Out, Tested>(it, a, b, firstRow, endRow, shader);
}

// Calls |pick|(Tex{}, Out{}, std::bool_constant<Tested>{}) for the texture's
// and the output's pixel types; null for other depths.
template <bool kWithBytes, class Pick>
TDraskFillRoutine ByTextureAndOutput(const TDraskFlatInterpolator& it, Pick&& pick) {
    if (!it.texture) return nullptr;
    auto byOutput = [&](auto tex) -> TDraskFillRoutine {
        const bool tested = it.depthBuffer != nullptr;
        switch (it.output.bitsPerPixel) {
            case 32:
                return tested ? pick(tex, std::uint32_t{}, std::true_type{})
                              : pick(tex, std::uint32_t{}, std::false_type{});
            case 16:
                return tested ? pick(tex, std::uint16_t{}, std::true_type{})
                              : pick(tex, std::uint16_t{}, std::false_type{});
            default:
                return nullptr;
        }
    };
    switch (it.texture->bitsPerPixel) {
        case 32:
            return byOutput(std::uint32_t{});
        case 16:
            return byOutput(std::uint16_t{});
        case 8:
            if constexpr (kWithBytes) return byOutput(std::uint8_t{});
            return nullptr;
        default:
            return nullptr;
    }
}

template <Mode kMode, class Coords>
TDraskFillRoutine TextureFillFor(const TDraskFlatInterpolator& it) {
    return ByTextureAndOutput<true>(
        it, [](auto tex, auto out, auto tested) -> TDraskFillRoutine {
            return TextureFill<decltype(out), decltype(tex), kMode, Coords,
                               decltype(tested)::value>;
        });
}

}  // namespace

TDraskFillRoutine DraskChooseTextureFill(const TDraskFlatInterpolator& it, bool lit) {
    const bool perspective = it.perspectiveCorrection != 0;
    if (lit) {
        return perspective ? TextureFillFor<Mode::kLit, PerspectiveCoords>(it)
                           : TextureFillFor<Mode::kLit, AffineCoords>(it);
    }
    return perspective ? TextureFillFor<Mode::kUnlit, PerspectiveCoords>(it)
                       : TextureFillFor<Mode::kUnlit, AffineCoords>(it);
}

TDraskFillRoutine DraskChooseTexturedGouraudFill(const TDraskFlatInterpolator& it) {
    return ByTextureAndOutput<false>(
        it, [](auto tex, auto out, auto tested) -> TDraskFillRoutine {
            return GouraudTextureFill<decltype(out), decltype(tex),
                                      decltype(tested)::value>;
        });
}

std::int32_t FillTexturedEdgePair32(TDraskFlatInterpolator& it, std::uint32_t a,
                                    std::uint32_t b, std::int32_t firstRow,
                                    std::int32_t endRow) {
    if (!it.texture || !it.depthBuffer || it.output.bitsPerPixel != 32 ||
        it.texture->bitsPerPixel != 32) {
        return EmptyFill(it, a, b, firstRow, endRow);
    }
    const TPixelBufferInfo& tex = *it.texture;
    return RowLoop(
        it, a, b, firstRow, endRow,
        [&](std::int32_t y, std::int32_t xl, std::int32_t xr) {
            std::uint32_t* row = RowOf<std::uint32_t>(it.output, y);
            std::int32_t* zrow = DepthRowOf(it, y);
            std::uint32_t z = DepthAt(it, xl, y);
            AffineCoords c;
            c.Init(it, y, xl, xr);
            const std::uint32_t dz = static_cast<std::uint32_t>(it.depthGradient[0]);
            for (std::int32_t x = xl; x < xr; ++x) {
                if (zrow[x] < static_cast<std::int32_t>(z)) {
                    zrow[x] = static_cast<std::int32_t>(z);
                    row[x] = TexelAt<std::uint32_t>(tex, Nearest(c.u, it.textureXMask),
                                                    Nearest(c.v, it.textureYMask));
                }
                z += dz;
                c.Step();
            }
        });
}
