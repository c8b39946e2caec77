// The untextured edge-pair fills: flat colour (opaque, blended, bytes),
// Gouraud colour, colour ramps, tint bands, gradient tables and the hit
// recorder, for 8-, 16- and 32-bit outputs with and without the depth test,
// and the routine choice of each interpolator class.
#include "render/spanfills.h"

#include <algorithm>
#include <type_traits>

#include "render/fixedpoint.h"
#include "render/spanfills_internal.h"

// Fills the rows between two edges, with the per-pixel work fixed at compile time. A chooser looks
// at the interpolator's output depth, depth buffer, opacity and tables and returns a matching
// template instance, or null when there is none. Most fills build a shader and pass it to
// ShadedFill: Row makes the state for a span's left end, Shade gives the pixel and Step moves the
// attributes one pixel right. Opaque untested flat spans and hit recording drive RowLoop directly
// instead. The interpolator must not change format between the choice and the fill, because the
// instance does not look again.
const std::int32_t DraskDitherOffsets[4][4] = {
    {0x0800, 0xB800, 0x6800, 0xD800},
    {0x9800, 0x2800, 0xF800, 0x5200},
    {0xC800, 0x7800, 0xA800, 0x1800},
    {0x5800, 0xE800, 0x3800, 0x8800},
};

namespace {

using drask::AttributeAt;
using drask::Blend;
using drask::Combiner;
using drask::DepthAt;
using drask::DepthRowOf;
using drask::EmptyFill;
using drask::RowLoop;
using drask::RowOf;
using drask::ShadedFill;

// --- flat colour ---

template <class Pixel, Blend kBlend>
struct FlatShader {
    std::uint32_t colour;
    Combiner<Pixel, kBlend> combine;
    struct RowState {
        const FlatShader* f;
        std::uint32_t Shade(std::uint32_t old, std::int32_t) const {
            return f->combine(old, f->colour);
        }
        void Step() {}
    };
    // The row state points back at the shader, so the shader must outlive it; the fill keeps it on
    // its stack for the whole call.
    RowState Row(std::int32_t, std::int32_t, std::int32_t) const { return {this}; }
};

// Both branches take the same edge pair and row range; only the combination that needs neither the
// old pixel nor a depth comparison can skip the per-pixel shader.
template <class Pixel, bool Tested, Blend kBlend>
std::int32_t FlatFill(TDraskFlatInterpolator& it, std::uint32_t a, std::uint32_t b,
                      std::int32_t firstRow, std::int32_t endRow) {
    const FlatShader<Pixel, kBlend> shader{it.colour, Combiner<Pixel, kBlend>(it)};
    if constexpr (kBlend == Blend::kOpaque && !Tested) {
        // Opaque untested spans store whole runs.
        const Pixel value = static_cast<Pixel>(it.colour);
        return RowLoop(it, a, b, firstRow, endRow,
                       [&](std::int32_t y, std::int32_t xl, std::int32_t xr) {
                           Pixel* row = RowOf<Pixel>(it.output, y);
                           // The span is half open: xr itself is not written, so spans that meet
                           // at an x do not overlap, and xl == xr stores nothing.
                           std::fill(row + xl, row + xr, value);
                       });
    } else {
        return ShadedFill<Pixel, Tested>(it, a, b, firstRow, endRow, shader);
    }
}

// Bytes: never depth-tested, never blended.
std::int32_t ByteFill(TDraskFlatInterpolator& it, std::uint32_t a, std::uint32_t b,
                      std::int32_t firstRow, std::int32_t endRow) {
    // The cast to a byte in FlatFill keeps the low eight bits of the colour, which here is a plain
    // value and not a packed RGB.
    return FlatFill<std::uint8_t, false, Blend::kOpaque>(it, a, b, firstRow, endRow);
}

// --- Gouraud colour ---

// Red, green and blue as 11.21 values in [0, 1) to 0x00RRGGBB.
inline std::uint32_t GouraudPixel32(std::uint32_t c0, std::uint32_t c1,
                                    std::uint32_t c2) {
    // The top eight fraction bits of each value sit at bits 13..20. Red moves up by 3 to bits
    // 16..23, green down by 5 to bits 8..15, and blue down by 8 and then 5 to bits 0..7; the low
    // green bits the mask keeps fall off in the shift. Three halves (0x100000) give 0x808080.
    // Nothing is clamped: a green of 1.0 (0x200000) would land in red's lowest bit.
    return (((c1 & 0xFFFFE01Fu) | (c2 >> 8)) >> 5) | ((c0 & 0xFFFFE000u) << 3);
}

// The same to a dithered 16-bit pixel of the layout.
inline std::uint32_t GouraudPixel16(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2,
                                    std::uint32_t d, const TDraskChannelLayout& layout) {
    // Bits 16..20 are the five-bit channel and the offset decides whether the rest rounds up. For
    // 0x108000, which is 16.5, an offset of 0x0800 gives 16 and 0xB800 gives 17, so neighbouring
    // pixels average out to the value between.
    return (((c0 + d) >> 16) << layout.redShift) |
           (((c1 + d) >> 16) << layout.greenShift) | ((c2 + d) >> 16);
}

// Carries three interpolated channels along a span. The layout is copied out of the interpolator
// once per fill; only the 16-bit branch uses it, as 32-bit pixels have fixed channel places.
template <class Pixel, Blend kBlend>
struct GouraudShader {
    const TDraskFlatInterpolator& it;
    Combiner<Pixel, kBlend> combine;
    TDraskChannelLayout layout = it.output.channelLayout;
    struct RowState {
        const GouraudShader* g;
        std::int32_t y;
        drask::Attributes3 a;
        std::uint32_t Shade(std::uint32_t old, std::int32_t x) const {
            std::uint32_t px;
            if constexpr (sizeof(Pixel) == 4) {
                px = GouraudPixel32(a.c[0], a.c[1], a.c[2]);
            } else {
                // The offset depends on the output position alone, so the 4 x 4 pattern continues
                // without a seam across spans and neighbouring shapes.
                const std::uint32_t d =
                    static_cast<std::uint32_t>(DraskDitherOffsets[y & 3][x & 3]);
                px = GouraudPixel16(a.c[0], a.c[1], a.c[2], d, g->layout);
            }
            return g->combine(old, px);
        }
        void Step() { a.Step(g->it); }
    };
    RowState Row(std::int32_t y, std::int32_t xl, std::int32_t) const {
        RowState r{this, y, {}};
        // The channels are evaluated afresh at the left end of each row, so the additions made by
        // Step do not build up error from row to row.
        r.a.Init(it, xl, y);
        return r;
    }
};

// The shader holds a reference to the interpolator, so gradients are read live during the fill and
// must stay unchanged until it returns.
template <class Pixel, bool Tested, Blend kBlend>
std::int32_t GouraudFill(TDraskFlatInterpolator& it, std::uint32_t a, std::uint32_t b,
                         std::int32_t firstRow, std::int32_t endRow) {
    const GouraudShader<Pixel, kBlend> shader{it, Combiner<Pixel, kBlend>(it)};
    return ShadedFill<Pixel, Tested>(it, a, b, firstRow, endRow, shader);
}

// --- colour ramps and tint bands ---

// The ramp entry of an 11.21 intensity, clamped into the 512 entries.
inline std::uint32_t RampIndex(std::uint32_t i) {
    // Read as signed, so an intensity that has run below zero gives entry 0 instead of a huge
    // index. Half intensity, 0x100000, gives 256, where the upper half of the ramp begins.
    const std::int32_t s = static_cast<std::int32_t>(i);
    return s < 0 ? 0u : s > 0x1FFFFF ? 511u : static_cast<std::uint32_t>(s) >> 12;
}

// Looks up one interpolated intensity per pixel. Shade ignores the old pixel, so ramps are drawn
// opaque whatever the interpolator's alpha.
template <class Pixel>
struct RampShader {
    const TDraskFlatInterpolator& it;
    const Pixel* ramp;
    struct RowState {
        const RampShader* r;
        std::uint32_t i;
        std::uint32_t Shade(std::uint32_t, std::int32_t) const {
            return r->ramp[RampIndex(i)];
        }
        // Unsigned addition wraps, so a negative gradient simply counts down, and an intensity
        // outside the range is clamped only at the lookup, without disturbing later steps.
        void Step() { i += static_cast<std::uint32_t>(r->it.attributeGradient[0][0]); }
    };
    RowState Row(std::int32_t y, std::int32_t xl, std::int32_t) const {
        return {this, AttributeAt(it, 0, xl, y)};
    }
};

template <class Pixel, bool Tested>
std::int32_t RampFill(TDraskFlatInterpolator& it, std::uint32_t a, std::uint32_t b,
                      std::int32_t firstRow, std::int32_t endRow) {
    const Pixel* ramp;
    if constexpr (sizeof(Pixel) == 4) {
        ramp = it.ramp32;
    } else {
        ramp = it.ramp16;
    }
    // Without a ramp nothing can be drawn, but the call still goes through EmptyFill so that the
    // edges advance past these rows for whatever is filled next.
    if (!ramp) return EmptyFill(it, a, b, firstRow, endRow);
    const RampShader<Pixel> shader{it, ramp};
    return ShadedFill<Pixel, Tested>(it, a, b, firstRow, endRow, shader);
}

// Turns a smooth intensity into four flat bands. The limits are 0x80000 (a quarter), 0x100000 (a
// half) and 0x190000 (about 0.78): 0x40000 takes tint 0, 0xC0000 tint 1, 0x180000 tint 2 and
// 0x1A0000 white. The tints are written as they stand, so they must already be in the output's
// pixel format.
template <class Pixel>
struct TintShader {
    const TDraskFlatInterpolator& it;
    std::uint32_t white;
    struct RowState {
        const TintShader* t;
        std::uint32_t i;
        std::uint32_t Shade(std::uint32_t, std::int32_t) const {
            // A band is an eighth of the intensity range, so two of them make up each of the first
            // two tints.
            const std::int32_t band = static_cast<std::int32_t>(i) >> 18;
            if (band == 0 || band == 1) return t->it.tint[0];
            if (band == 2 || band == 3) return t->it.tint[1];
            return static_cast<std::int32_t>(i & 0xFFFFF000u) < 0x190000 ? t->it.tint[2]
                                                                         : t->white;
        }
        void Step() { i += static_cast<std::uint32_t>(t->it.attributeGradient[0][0]); }
    };
    RowState Row(std::int32_t y, std::int32_t xl, std::int32_t) const {
        return {this, AttributeAt(it, 0, xl, y)};
    }
};

template <class Pixel>
std::int32_t TintFill(TDraskFlatInterpolator& it, std::uint32_t a, std::uint32_t b,
                      std::int32_t firstRow, std::int32_t endRow) {
    const TDraskChannelLayout& l = it.output.channelLayout;
    // For 16-bit pixels white is all channel bits of the layout together, leaving any unused bit
    // clear.
    const std::uint32_t white =
        sizeof(Pixel) == 4 ? 0xFFFFFFu : (l.redMask | l.greenMask | l.blueMask);
    const TintShader<Pixel> shader{it, white};
    // Always the depth-tested loop, which relies on DraskChooseTintFill turning away an
    // interpolator without a depth buffer.
    return ShadedFill<Pixel, true>(it, a, b, firstRow, endRow, shader);
}

// --- gradient tables ---

enum class Gradient { kLinear, kBox, kRadial };

// Maps the two gradient coordinates to one of 512 table entries. Linear uses the first only; box
// takes the larger distance along either axis, giving square rings; radial takes the sum of
// squares, giving round ones.
template <Gradient kKind>
inline std::uint32_t GradientIndex(std::uint32_t c0, std::uint32_t c1) {
    if constexpr (kKind == Gradient::kLinear) {
        return RampIndex(c0);
    } else if constexpr (kKind == Gradient::kBox) {
        const std::int32_t s0 = static_cast<std::int32_t>(c0);
        const std::int32_t s1 = static_cast<std::int32_t>(c1);
        // Negating in unsigned arithmetic is defined even for the most negative value, which stays
        // 0x80000000 and is then caught by the clamp below. For -0.5 and 0.25 the larger size is
        // 0x100000, entry 256.
        const std::uint32_t a0 = s0 < 0 ? 0u - c0 : c0;
        const std::uint32_t a1 = s1 < 0 ? 0u - c1 : c1;
        std::uint32_t m = a0 > a1 ? a0 : a1;
        if (m & ~0x1FFFFFu) m = 0x1FFFFF;
        return m >> 12;
    } else {
        const std::uint32_t x =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(c0) >> 12);
        const std::uint32_t y =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(c1) >> 12);
        // With 1.0 as 512, the squared distance is scaled by 512 and no root is taken, so the
        // entry grows with the square: (0.5, 0) gives 65536 >> 9 = 128, (0.5, 0.5) gives 256, and
        // (1, 0) gives 512, held at 511. The products are unsigned, so negative coordinates square
        // correctly.
        std::int32_t s = static_cast<std::int32_t>(y * y + x * x) >> 9;
        if (static_cast<std::uint32_t>(s) & ~0x1FFu) s = s >= 0 ? 511 : 0;
        return static_cast<std::uint32_t>(s);
    }
}

// Colours a span from the interpolator's colour table, whose entries are read as 0x00RRGGBB for
// every output depth and converted here per pixel.
template <class Pixel, Gradient kKind>
struct GradientShader {
    const TDraskFlatInterpolator& it;
    TDraskChannelLayout layout = it.output.channelLayout;
    struct RowState {
        const GradientShader* g;
        std::int32_t y;
        std::uint32_t c0, c1;
        std::uint32_t Shade(std::uint32_t, std::int32_t x) const {
            const std::uint32_t e = g->it.colourTable[GradientIndex<kKind>(c0, c1)];
            if constexpr (sizeof(Pixel) == 4) {
                return e;
            } else if constexpr (sizeof(Pixel) == 2) {
                const std::uint32_t d =
                    static_cast<std::uint32_t>(DraskDitherOffsets[y & 3][x & 3]);
                // Saturated: a dithered 255 would reach 32 and spill into
                // the next channel.
                auto five = [d](std::uint32_t c8) {
                    // Shifting by 13 puts the top five of the eight bits above bit 16 and leaves
                    // three as fraction. 100 becomes 12.5, so an offset of 0x6800 gives 12 and
                    // 0xB800 gives 13.
                    const std::uint32_t v = ((c8 << 13) + d) >> 16;
                    return v > 31 ? 31u : v;
                };
                return (five((e >> 16) & 0xFF) << g->layout.redShift) |
                       (five((e >> 8) & 0xFF) << g->layout.greenShift) | five(e & 0xFF);
            } else {
                // A byte output takes bits 16..23 of the entry alone.
                return (e >> 16) & 0xFF;
            }
        }
        // Both coordinates advance even for the linear kind, which does not read the second.
        void Step() {
            c0 += static_cast<std::uint32_t>(g->it.attributeGradient[0][0]);
            c1 += static_cast<std::uint32_t>(g->it.attributeGradient[1][0]);
        }
    };
    RowState Row(std::int32_t y, std::int32_t xl, std::int32_t) const {
        return {this, y, AttributeAt(it, 0, xl, y), AttributeAt(it, 1, xl, y)};
    }
};

template <class Pixel, Gradient kKind>
std::int32_t GradientFill(TDraskFlatInterpolator& it, std::uint32_t a, std::uint32_t b,
                          std::int32_t firstRow, std::int32_t endRow) {
    const GradientShader<Pixel, kKind> shader{it};
    // Untested even when the interpolator has a depth buffer: gradients neither compare nor store
    // depth.
    return ShadedFill<Pixel, false>(it, a, b, firstRow, endRow, shader);
}

// --- hit recording ---

std::int32_t HitFill(TDraskFlatInterpolator& base, std::uint32_t a, std::uint32_t b,
                     std::int32_t firstRow, std::int32_t endRow) {
    // The downcast is unchecked, so this routine may only be given an interpolator that really is
    // a TDraskHitInterpolator.
    auto& it = static_cast<TDraskHitInterpolator&>(base);
    // Shared by all rows of this call, so one call appends one hit at most, however many pixels
    // pass.
    bool recorded = false;
    return RowLoop(it, a, b, firstRow, endRow,
                   [&](std::int32_t y, std::int32_t xl, std::int32_t xr) {
                       std::uint32_t z = DepthAt(it, xl, y);
                       // With no depths to compare, the first span alone counts as the hit, with
                       // the depth at its left end.
                       if (!it.depthBuffer) {
                           if (!recorded) {
                               it.AppendHit({it.hitIds[0], it.hitIds[1],
                                             static_cast<std::int32_t>(z)});
                               recorded = true;
                           }
                           return;
                       }
                       std::int32_t* zrow = DepthRowOf(it, y);
                       for (std::int32_t x = xl; x < xr; ++x) {
                           // The larger depth wins and an equal one does not, so drawing the same
                           // surface twice records it once. The loop goes on after the hit because
                           // the remaining pixels must still store their depths for later shapes.
                           // The recorded depth is that of the first pixel to pass, not the
                           // largest in the shape.
                           if (zrow[x] < static_cast<std::int32_t>(z)) {
                               zrow[x] = static_cast<std::int32_t>(z);
                               if (!recorded) {
                                   it.AppendHit({it.hitIds[0], it.hitIds[1],
                                                 static_cast<std::int32_t>(z)});
                                   recorded = true;
                               }
                           }
                           // Stepped for every pixel, passed or not, to keep z in line with x.
                           z += static_cast<std::uint32_t>(it.depthGradient[0]);
                       }
                   });
}

// Picks the 16- or 32-bit, tested or untested instance that |pick|(Pixel{},
// std::bool_constant<Tested>{}) names.
template <class Pick>
TDraskFillRoutine ByFormat(const TDraskFlatInterpolator& it, Pick&& pick) {
    // The depth test is chosen by the presence of a buffer alone. The arguments given to pick are
    // empty values that carry only their types; other depths, 8-bit included, give null.
    const bool tested = it.depthBuffer != nullptr;
    switch (it.output.bitsPerPixel) {
        case 32:
            return tested ? pick(std::uint32_t{}, std::true_type{})
                          : pick(std::uint32_t{}, std::false_type{});
        case 16:
            return tested ? pick(std::uint16_t{}, std::true_type{})
                          : pick(std::uint16_t{}, std::false_type{});
        default:
            return nullptr;
    }
}

// The instances of the fills with a blend mode.
template <Blend kBlend>
constexpr auto kFlat = [](auto pixel, auto tested) -> TDraskFillRoutine {
    // The types are taken from the arguments and their values are not used; the result is an
    // ordinary function pointer.
    return FlatFill<decltype(pixel), decltype(tested)::value, kBlend>;
};
template <Blend kBlend>
constexpr auto kGouraud = [](auto pixel, auto tested) -> TDraskFillRoutine {
    return GouraudFill<decltype(pixel), decltype(tested)::value, kBlend>;
};
constexpr auto kRamp = [](auto pixel, auto tested) -> TDraskFillRoutine {
    // Has no blend parameter because the ramp shader never reads the old pixel.
    return RampFill<decltype(pixel), decltype(tested)::value>;
};

template <Gradient kKind>
TDraskFillRoutine GradientByFormat(std::uint32_t bits) {
    switch (bits) {
        case 32:
            return GradientFill<std::uint32_t, kKind>;
        case 16:
            return GradientFill<std::uint16_t, kKind>;
        case 8:
            // The linear kind has no byte instance; DraskChooseGouraudFill deals with that case
            // before it gets here.
            return kKind == Gradient::kLinear ? nullptr
                                              : GradientFill<std::uint8_t, kKind>;
        default:
            return nullptr;
    }
}

}  // namespace

TDraskFillRoutine DraskChooseFlatFill(const TDraskFlatInterpolator& it) {
    // Bytes are settled before alpha and the depth buffer are looked at, since ByteFill uses
    // neither.
    if (it.output.bitsPerPixel == 8) return ByteFill;
    // An alpha of 256 is full opacity and takes the instances that need no blending; every other
    // value, 128 included, goes to the general blend.
    return it.alpha == 256 ? ByFormat(it, kFlat<Blend::kOpaque>)
                           : ByFormat(it, kFlat<Blend::kGeneral>);
}

TDraskFillRoutine DraskChooseHitFill(const TDraskFlatInterpolator&) {
    // One routine serves every output depth, as it writes depths and hits but no pixels.
    return HitFill;
}

TDraskFillRoutine DraskChooseGouraudFill(const TDraskFlatInterpolator& it) {
    // The order matters: a colour table overrides texture and alpha. With a table set, the colour
    // field is not a colour but selects the gradient kind, 1 for box, 2 for radial and anything
    // else for linear.
    if (it.colourTable) {
        switch (it.colour) {
            case 1:
                return GradientByFormat<Gradient::kBox>(it.output.bitsPerPixel);
            case 2:
                return GradientByFormat<Gradient::kRadial>(it.output.bitsPerPixel);
            default:
                // Linear writes nothing to bytes; its edges still advance.
                if (it.output.bitsPerPixel == 8) return EmptyFill;
                return GradientByFormat<Gradient::kLinear>(it.output.bitsPerPixel);
        }
    }
    // A null from the textured chooser means plain Gouraud colour, so it must be asked before the
    // alpha cases.
    if (TDraskFillRoutine textured = DraskChooseTexturedGouraudFill(it)) return textured;
    if (it.alpha == 256) return ByFormat(it, kGouraud<Blend::kOpaque>);
    // Half opacity has its own combiner; the remaining levels share the general one.
    if (it.alpha == 128) return ByFormat(it, kGouraud<Blend::kHalve>);
    return ByFormat(it, kGouraud<Blend::kGeneral>);
}

TDraskFillRoutine DraskChooseRampFill(const TDraskFlatInterpolator& it) {
    // Does not check that a ramp is set; RampFill does so when it runs, so the ramp pointers may
    // be assigned after the choice.
    return ByFormat(it, kRamp);
}

TDraskFillRoutine DraskChooseTintFill(const TDraskFlatInterpolator& it) {
    // Tints exist only with a depth test, so without a buffer the caller gets null, as it does for
    // an unsupported output depth.
    if (!it.depthBuffer) return nullptr;
    switch (it.output.bitsPerPixel) {
        case 32:
            return TintFill<std::uint32_t>;
        case 16:
            return TintFill<std::uint16_t>;
        default:
            return nullptr;
    }
}
