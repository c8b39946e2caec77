// The span renderers of the 2D coverage row: one skeleton that walks the
// dirty groups of a count row, skipping empty groups, storing fully covered
// opaque groups and blending the others pixel by pixel, instantiated for 32-
// and 16-bit pixels with a solid, nearest-texel or filtered source; and the
// 8-bit coverage writer.
#include <algorithm>
#include <utility>
#include <vector>

#include "render/coveragerow.h"
#include "render/spanfills.h"

// Turns the coverage counts of one row into pixels. A render method prepares its source and blend
// function and hands them to the shared walk, which reads four counts at a time as one word and
// chooses between skipping, storing and blending. The counts and the dirty group range are state
// of the row: a render consumes them unless keepCounts is set, so a second render of the same
// coverage needs that flag. OpaquePixels32 and RenderCoverage8 compute the walk's limits in loops
// of their own, so a change to those limits has to be made there as well.
const std::uint8_t Drask2DDitherMatrix[4][4] = {
    {8, 184, 104, 216},
    {152, 40, 240, 82},
    {200, 120, 168, 24},
    {88, 232, 56, 136},
};

std::uint32_t DraskSampleFiltered32(const std::uint32_t* texels, std::int32_t pitch,
                                    std::int32_t u, std::int32_t v, std::uint32_t maskX,
                                    std::uint32_t maskY) {
    // Coordinates carry 19 fraction bits, and the signed shift keeps positions left of the texture
    // negative. The masks must be a power of two minus one; then a bit outside the mask means off
    // the texture, and the position is clamped to the nearer edge: with mask 255, x = -1 gives
    // column 0 and x = 300 gives 255.
    const std::int32_t x = u >> 19, y = v >> 19;
    const std::int32_t col = (static_cast<std::uint32_t>(x) & ~maskX) == 0
                                 ? x
                                 : (x < 0 ? 0 : static_cast<std::int32_t>(maskX));
    const std::int32_t row = (static_cast<std::uint32_t>(y) & ~maskY) == 0
                                 ? y
                                 : (y < 0 ? 0 : static_cast<std::int32_t>(maskY));
    // The unsigned compare makes a negative x huge, so the step to the neighbour is 0 there as
    // well as at or beyond the last column. The edge texel is then filtered with itself and
    // nothing outside the texture is read.
    const std::ptrdiff_t dx = static_cast<std::uint32_t>(x) < maskX ? 1 : 0;
    const std::ptrdiff_t dy = static_cast<std::uint32_t>(y) < maskY ? pitch : 0;
    const std::uint32_t* p = texels + std::ptrdiff_t{row} * pitch + col;
    // The top eight fraction bits are the weight: u = 0x1C0000 is 3.5 texels, giving x = 3 and fx
    // = 128.
    const std::uint32_t fx = (static_cast<std::uint32_t>(u) >> 11) & 255u;
    const std::uint32_t fy = (static_cast<std::uint32_t>(v) >> 11) & 255u;
    return DraskBilinearQuarter(p[0], p[dx], p[dy], p[dx + dy], fx, fy);
}

std::uint32_t DraskSampleFiltered16(const std::uint32_t* texels, std::int32_t pitch,
                                    std::int32_t u, std::int32_t v, std::uint32_t maskX,
                                    std::uint32_t maskY,
                                    const TDraskChannelLayout& layout) {
    const std::int32_t x = u >> 19, y = v >> 19;
    // Here a position off the texture wraps instead of being clamped: with mask 255, x = 257 reads
    // column 1. The neighbour step below tests the unwrapped x, so it is 0 outside the texture and
    // at the last column.
    const std::uint32_t col = static_cast<std::uint32_t>(x) & maskX;
    const std::uint32_t row = static_cast<std::uint32_t>(y) & maskY;
    const std::ptrdiff_t dx = static_cast<std::uint32_t>(x) < maskX ? 1 : 0;
    const std::ptrdiff_t dy = static_cast<std::uint32_t>(y) < maskY ? pitch : 0;
    const std::uint32_t* p = texels + static_cast<std::ptrdiff_t>(row) * pitch + col;
    const std::uint32_t fx = (static_cast<std::uint32_t>(u) >> 11) & 255u;
    const std::uint32_t fy = (static_cast<std::uint32_t>(v) >> 11) & 255u;
    // Filtering runs on the 8-bit channels and the result is packed afterwards, so precision is
    // lost once.
    return DraskPack16(DraskBilinearQuarter(p[0], p[dx], p[dy], p[dx + dy], fx, fy),
                       layout);
}

// The loops; a friend of the row for its count words.
struct TDraskSpanLoops {
    // Walks the dirty groups up to |rightLimit|. |source|(x, pixel) gives the
    // pixel to put at x; |blend|(source, pixel, alpha) blends it by an 8-bit
    // alpha. Empties the row afterwards.
    // With |rows| above 1 the same counts go into that many rows, each
    // |pitch| pixels below the one before (solid sources only).
    template <bool kOpaque, class Pixel, class Source, class Blend>
    static void Walk(TDraskCoverageRow& r, Pixel* row, std::int32_t rightLimit,
                     Source source, Blend blend, std::int32_t rows = 1,
                     std::ptrdiff_t pitch = 0) {
        // The last group is included whole, so rightLimit is a limit in groups: 10 gives group 2,
        // pixels 8 to 11. The exact cut at a pixel comes from width below.
        const std::int32_t last = std::min(r.lastGroup, rightLimit >> 2);
        const std::int32_t width =
            static_cast<std::int32_t>(std::min(r.width, r.rowWidth));
        const std::uint32_t n = r.fullCount();
        // Repeats the full count in four bytes so that one compare recognises a fully covered
        // group; a full count of 16 would give 0x10101010. The count has to fit in a byte.
        const std::uint32_t full = n * 0x01010101u;
        const std::uint32_t fullAlpha = r.alpha[n];
        const std::uint32_t* words = r.Words();
        for (std::int32_t k = 0; k < rows; ++k, row += pitch)
            for (std::int32_t g = std::max(r.firstGroup, 0); g <= last; ++g) {
                // The loop's increment then lands on holeTo. The test is for equality, so the jump
                // happens when the walk arrives at holeFrom itself.
                if (g == r.holeFrom && r.holeTo > g) {
                    g = r.holeTo - 1;  // stored already
                    continue;
                }
                const std::uint32_t w = words[g];
                if (w == 0) continue;
                const std::int32_t x0 = 4 * g;
                if (x0 + 4 <= width) {
                    Pixel* px = row + x0;
                    if (w == full) {
                        // A full group needs no look at the single counts: at full opacity the
                        // source is stored as it is, otherwise the four pixels share alpha[n].
                        for (int i = 0; i < 4; ++i) {
                            if constexpr (kOpaque) {
                                px[i] = static_cast<Pixel>(source(x0 + i, px[i]));
                            } else {
                                px[i] = blend(source(x0 + i, px[i]), px[i], fullAlpha);
                            }
                        }
                    } else {
                        for (int i = 0; i < 4; ++i) {
                            // The lowest byte belongs to the leftmost pixel. In a mixed group even
                            // a pixel with the full count is blended with alpha[n], also in the
                            // opaque walk; OpaquePixels32 lists its alphas by the same rule.
                            const std::uint32_t a = r.alpha[(w >> (8 * i)) & 255u];
                            if (a) px[i] = blend(source(x0 + i, px[i]), px[i], a);
                        }
                    }
                } else {
                    // The group reaches past the end of the row.
                    for (std::int32_t x = x0; x < width; ++x) {
                        const std::uint32_t c = (w >> (8 * (x - x0))) & 255u;
                        if (kOpaque && c == n) {
                            row[x] = static_cast<Pixel>(source(x, row[x]));
                        } else if (const std::uint32_t a = r.alpha[c]) {
                            row[x] = blend(source(x, row[x]), row[x], a);
                        }
                    }
                }
            }
        // Done after the last row, since the rows of a multi-row call read the same counts.
        if (!r.keepCounts) {
            r.ClearCounts();
            r.ResetCountRange();
        }
    }

    template <class Pixel, class Source, class Blend>
    static void Run(TDraskCoverageRow& r, Pixel* row, std::int32_t rightLimit,
                    Source source, Blend blend, std::int32_t rows = 1,
                    std::ptrdiff_t pitch = 0) {
        // Picks the instantiation once per call, so the pixel loops carry no opacity test.
        if (r.opacity >= 255) {
            Walk<true>(r, row, rightLimit, source, blend, rows, pitch);
        } else {
            Walk<false>(r, row, rightLimit, source, blend, rows, pitch);
        }
    }

    static std::uint32_t Blend32(std::uint32_t s, std::uint32_t d, std::uint32_t a) {
        return DraskBlend32(d, s, a);
    }

    // The texel coordinates of pixel x of the row being rendered.
    struct Mapping {
        std::uint32_t u0, v0, du, dv;
        Mapping(const TDraskCoverageRow& r, std::int32_t bias) {
            const std::uint32_t y = static_cast<std::uint32_t>(r.renderY);
            du = static_cast<std::uint32_t>(r.dUdx);
            dv = static_cast<std::uint32_t>(r.dVdx);
            // Unsigned arithmetic lets the products wrap instead of overflowing a signed integer.
            // U and V cast the sum back, so a position left of or above the texture is negative
            // again, which the clamp in DraskSampleFiltered32 depends on.
            u0 = static_cast<std::uint32_t>(r.u00) +
                 y * static_cast<std::uint32_t>(r.dUdy) -
                 static_cast<std::uint32_t>(bias);
            v0 = static_cast<std::uint32_t>(r.v00) +
                 y * static_cast<std::uint32_t>(r.dVdy) -
                 static_cast<std::uint32_t>(bias);
        }
        // Computed from x directly rather than stepped, because the walk jumps over empty groups
        // and the hole.
        std::int32_t U(std::int32_t x) const {
            return static_cast<std::int32_t>(u0 + static_cast<std::uint32_t>(x) * du);
        }
        std::int32_t V(std::int32_t x) const {
            return static_cast<std::int32_t>(v0 + static_cast<std::uint32_t>(x) * dv);
        }
    };

    static const std::uint32_t* Texels(const TDraskCoverageRow& r) {
        return reinterpret_cast<const std::uint32_t*>(r.texture->firstRow);
    }
    // rowStep counts bytes, and the texels are 32 bits wide even when the target has 16-bit
    // pixels.
    static std::int32_t Pitch(const TDraskCoverageRow& r) {
        return r.texture->rowStep / 4;
    }

    static std::uint32_t Nearest(const TDraskCoverageRow& r, const Mapping& m,
                                 std::int32_t x) {
        const std::uint32_t col =
            static_cast<std::uint32_t>(m.U(x) >> 19) & r.textureMaskX;
        const std::uint32_t row =
            static_cast<std::uint32_t>(m.V(x) >> 19) & r.textureMaskY;
        return Texels(r)[static_cast<std::ptrdiff_t>(row) * Pitch(r) + col];
    }
};

void TDraskCoverageRow::RenderSolid32(std::uint32_t* row, std::int32_t rightLimit,
                                      std::uint32_t colour, std::int32_t) {
    if (combine) {
        // The combine sees the pixel already in the row, and its result then counts as the source:
        // fully covered opaque groups store it, other covered pixels blend it by their alpha.
        const TDraskPixelCombine f = combine;
        TDraskSpanLoops::Run(
            *this, row, rightLimit,
            [f, colour](std::int32_t, std::uint32_t px) { return f(colour, px); },
            TDraskSpanLoops::Blend32);
    } else {
        TDraskSpanLoops::Run(
            *this, row, rightLimit,
            [colour](std::int32_t, std::uint32_t) { return colour; },
            TDraskSpanLoops::Blend32);
    }
}

void TDraskCoverageRow::RenderSolidRows32(std::uint32_t* row, std::ptrdiff_t pitch,
                                          std::int32_t rows, std::int32_t rightLimit,
                                          std::uint32_t colour) {
    // The source depends on neither x nor the row, which is what lets one walk repeat for several
    // rows. The combine function is not applied here.
    TDraskSpanLoops::Run(
        *this, row, rightLimit, [colour](std::int32_t, std::uint32_t) { return colour; },
        TDraskSpanLoops::Blend32, rows, pitch);
}

// Assumes full opacity, since it follows the opaque walk without testing opacity. It reads the
// counts but leaves them in place, so clearing them stays with the caller. Whole groups go to
// groups, and the pixels of a group cut by the row end go to tail.
void TDraskCoverageRow::OpaquePixels32(
    std::int32_t rightLimit, std::uint32_t rowWidthIn, std::vector<sBlendGroup>& groups,
    std::vector<std::pair<std::int32_t, std::uint32_t>>& tail) const {
    // The walk of TDraskSpanLoops::Walk<true>, its pixels listed.
    groups.clear();
    tail.clear();
    const std::int32_t last = std::min(lastGroup, rightLimit >> 2);
    const std::int32_t w32 = static_cast<std::int32_t>(std::min(width, rowWidthIn));
    const std::uint32_t n = fullCount();
    const std::uint32_t full = n * 0x01010101u;
    const auto* words = reinterpret_cast<const std::uint32_t*>(counts);
    for (std::int32_t g = std::max(firstGroup, 0); g <= last; ++g) {
        if (g == holeFrom && holeTo > g) {
            g = holeTo - 1;  // stored already
            continue;
        }
        const std::uint32_t w = words[g];
        if (w == 0) continue;
        const std::int32_t x0 = 4 * g;
        if (x0 + 4 <= w32) {
            sBlendGroup group{x0, {}};
            for (std::int32_t i = 0; i < 4; ++i) {
                // kStoreColour marks a pixel to overwrite, so it has to survive the cast to 16
                // bits and differ from the table's alphas. A zero alpha stays in the group,
                // whereas tail leaves such pixels out.
                group.alpha[i] = static_cast<std::uint16_t>(
                    w == full ? kStoreColour : alpha[(w >> (8 * i)) & 255u]);
            }
            groups.push_back(group);
        } else {
            for (std::int32_t x = x0; x < w32; ++x) {
                const std::uint32_t c = (w >> (8 * (x - x0))) & 255u;
                if (c == n) {
                    tail.push_back({x, kStoreColour});
                } else if (const std::uint32_t a = alpha[c]) {
                    tail.push_back({x, a});
                }
            }
        }
    }
}

void TDraskCoverageRow::RenderSolid16(std::uint16_t* row, std::int32_t rightLimit,
                                      std::uint32_t colour, std::int32_t y) {
    std::uint32_t colours[4];
    const std::uint32_t r8 = (colour >> 16) & 255u, g8 = (colour >> 8) & 255u,
                        b8 = colour & 255u;
    for (std::int32_t k = 0; k < 4; ++k) {
        const std::uint32_t d = Drask2DDitherMatrix[y & 3][(firstGroup + k) & 3];
        // Scales 8 bits to 5 with the dither as rounding: 100 gives (3200 + d) >> 8, so 12 for d
        // below 128 and 13 from there on. The cap is needed near white: 255 with d = 40 would give
        // 32 and spill into the next channel.
        auto q = [d](std::uint32_t c) { return std::min((32 * c + d) >> 8, 31u); };
        colours[k] = (q(r8) << layout.redShift) | (q(g8) << layout.greenShift) | q(b8);
    }
    const std::uint32_t m = layout.redBlueMask;
    auto blend = [m](std::uint32_t s, std::uint16_t d, std::uint32_t a) {
        // The 16-bit blend gets a 5-bit weight: alpha 200 becomes 25, and alphas below 8 become 0.
        return DraskBlend16(d, s, a >> 3, m);
    };
    if (combine) {
        const TDraskPixelCombine f = combine;
        TDraskSpanLoops::Run(
            *this, row, rightLimit,
            [f, &colours](std::int32_t x, std::uint16_t px) {
                return f(colours[x & 3], px) & 0xFFFFu;
            },
            blend);
    } else {
        TDraskSpanLoops::Run(
            *this, row, rightLimit,
            [&colours](std::int32_t x, std::uint16_t) { return colours[x & 3]; }, blend);
    }
}

void TDraskCoverageRow::RenderCoverage8(std::uint8_t* row, std::int32_t rightLimit,
                                        std::uint32_t, std::int32_t) {
    const std::int32_t last = std::min(lastGroup, rightLimit >> 2);
    const std::int32_t w8 = static_cast<std::int32_t>(std::min(width, rowWidth));
    const std::uint32_t n = fullCount();
    const std::uint32_t* words = Words();
    const std::uint8_t fullValue = opacity >= 255 ? 0xFF : alpha[n];
    for (std::int32_t g = std::max(firstGroup, 0); g <= last; ++g) {
        const std::uint32_t w = words[g];
        if (w == 0) continue;
        for (std::int32_t i = 0; i < 4 && 4 * g + i < w8; ++i) {
            // Coverage replaces the old byte instead of being blended with it, so a pixel with
            // count 0 inside a non-empty group receives alpha[0]. Empty groups keep their bytes.
            row[4 * g + i] =
                w == n * 0x01010101u ? fullValue : alpha[(w >> (8 * i)) & 255u];
        }
    }
    if (!keepCounts) {
        ClearCounts();
        ResetCountRange();
    }
}

void TDraskCoverageRow::RenderTexture32(std::uint32_t* row, std::int32_t rightLimit) {
    const TDraskSpanLoops::Mapping m(*this, 0);
    TDraskSpanLoops::Run(
        *this, row, rightLimit,
        [this, &m](std::int32_t x, std::uint32_t) {
            return TDraskSpanLoops::Nearest(*this, m, x);
        },
        TDraskSpanLoops::Blend32);
}

void TDraskCoverageRow::RenderTexture16(std::uint16_t* row, std::int32_t rightLimit) {
    const TDraskSpanLoops::Mapping m(*this, 0);
    const std::uint32_t rb = layout.redBlueMask;
    TDraskSpanLoops::Run(
        *this, row, rightLimit,
        [this, &m](std::int32_t x, std::uint16_t) {
            return std::uint32_t{
                DraskPack16(TDraskSpanLoops::Nearest(*this, m, x), layout)};
        },
        [rb](std::uint32_t s, std::uint16_t d, std::uint32_t a) {
            return DraskBlend16(d, s, a >> 3, rb);
        });
}

void TDraskCoverageRow::RenderFiltered32(std::uint32_t* row, std::int32_t rightLimit) {
    // 0x40000 is half a texel. Subtracting it puts texel centres on whole numbers: 2.5 texels,
    // 0x140000, becomes 0x100000, which is x = 2 with fraction 0.
    const TDraskSpanLoops::Mapping m(*this, 0x40000);
    const std::uint32_t* texels = TDraskSpanLoops::Texels(*this);
    const std::int32_t pitch = TDraskSpanLoops::Pitch(*this);
    TDraskSpanLoops::Run(
        *this, row, rightLimit,
        [&, this](std::int32_t x, std::uint32_t) {
            return DraskSampleFiltered32(texels, pitch, m.U(x), m.V(x), textureMaskX,
                                         textureMaskY);
        },
        TDraskSpanLoops::Blend32);
}

void TDraskCoverageRow::RenderFiltered16(std::uint16_t* row, std::int32_t rightLimit) {
    const TDraskSpanLoops::Mapping m(*this, 0x40000);
    const std::uint32_t* texels = TDraskSpanLoops::Texels(*this);
    const std::int32_t pitch = TDraskSpanLoops::Pitch(*this);
    const std::uint32_t rb = layout.redBlueMask;
    TDraskSpanLoops::Run(
        *this, row, rightLimit,
        [&, this](std::int32_t x, std::uint16_t) {
            return DraskSampleFiltered16(texels, pitch, m.U(x), m.V(x), textureMaskX,
                                         textureMaskY, layout);
        },
        [rb](std::uint32_t s, std::uint16_t d, std::uint32_t a) {
            return DraskBlend16(d, s, a >> 3, rb);
        });
}
