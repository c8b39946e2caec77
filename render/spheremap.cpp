// The lit sphere picture, the tinted sphere-map fill and the sphere-map
// line sampling.
#include "render/spheremap.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "render/fixedpoint.h"
#include "render/shadetables.h"
#include "render/spanfills_internal.h"

using drask::AttributeAt;
using drask::DepthAt;
using drask::DepthRowOf;
using drask::RowLoop;
using drask::RowOf;

// Renders a picture of a lit sphere in integer arithmetic, and draws triangles and lines by
// looking such a picture up and recolouring it through the shade tables. SphereDirection turns a
// place on the picture into a unit vector, which becomes the fixed-point direction of a light;
// Render combines those directions with z values from the square-root table. On the drawing side
// SetTint chooses a table row per channel, PictureTexel fetches the texel, and the TintedPixel
// functions join the two. Fills and lines share these helpers and the global shade tables, which
// both drawing constructors build before a lookup can happen.
void SphereDirection(float x, float y, float z, float out[3]) {
    float zz = 1.0f - std::sqrt(x * x + y * y);
    if (z < 0) zz = -zz;
    const float length = std::sqrt(x * x + y * y + zz * zz);
    const float inv = length > 0 ? 1.0f / length : 0.0f;
    out[0] = x * inv;
    out[1] = y * inv;
    out[2] = zz * inv;
}

TDraskLitSphere::TDraskLitSphere() {
    struct Default {
        std::int32_t r, g, b;
        float direction[3];
        float n, k;
    };
    static constexpr Default kLights[4] = {
        {64, 64, 64, {-0.4f, -0.1f, 0.0f}, 10, 0.4f},
        {4, 4, 9, {0.4f, 0.1f, 0.0f}, 50, 0.4f},
        {2, 2, 2, {0.4f, -0.5f, 0.0f}, 100, 0.3f},
        {38, 38, 38, {0.0f, 1.0f, 0.0f}, 10, 0.3f},
    };
    lights.resize(4);
    for (int i = 0; i < 4; ++i) {
        SetLightColour(lights[i], kLights[i].r, kLights[i].g, kLights[i].b);
        SetLightDirection(lights[i], kLights[i].direction);
        BuildSpecularTable(lights[i], kLights[i].n, kLights[i].k);
    }
}

void TDraskLitSphere::SetLightColour(TDraskSphereLight& light, std::int32_t r,
                                     std::int32_t g, std::int32_t b) {
    light.red = r;
    light.green = g;
    light.blue = b;
    // The channels are packed without masking, so values outside 0..255 would run into their
    // neighbours. Render reads the separate channels, not this word.
    light.packedColour = (static_cast<std::uint32_t>(r) << 16) |
                         (static_cast<std::uint32_t>(g) << 8) |
                         static_cast<std::uint32_t>(b);
}

void TDraskLitSphere::SetLightDirection(TDraskSphereLight& light,
                                        const float* direction) {
    std::copy(direction, direction + 3, light.direction);
    SphereDirection(direction[0], direction[1], direction[2], light.unitDirection);
    for (int k = 0; k < 3; ++k) {
        // Ten fraction bits, truncated towards zero: the first default direction (-0.4, -0.1, 0)
        // has the unit vector (-0.557, -0.139, 0.819) and becomes (-570, -142, 838).
        light.fixedDirection[k] =
            static_cast<std::int32_t>(std::trunc(light.unitDirection[k] * 1024.0f));
    }
}

void TDraskLitSphere::BuildSpecularTable(TDraskSphereLight& light, float n, float k) {
    for (int i = 0; i <= 256; ++i) {
        const double t = i / 256.0;
        // With n = 10 and k = 0.4, entry 128 is 51.2 / 5.5, stored as 9, and entry 256 is 102. For
        // n = 0 the denominator is 0 at t = 0, which the test below catches. The clamp comes
        // before the cast so that the conversion stays in range.
        const double denominator = n - n * t + t;
        const double v = denominator != 0 ? std::trunc(256.0 * k * t / denominator) : 0.0;
        light.specularTable[i] = static_cast<std::int32_t>(std::clamp(v, 0.0, 256.0));
    }
}

bool TDraskLitSphere::BuildSqrtTable() {
    if (!sqrtTable.empty()) return true;
    try {
        sqrtTable.assign(1024, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 1023; i >= 0; --i) {
        // The index is the squared radius in 1/1024 steps and the value is z with ten fraction
        // bits: entry 0 is 1024, entry 512 is 724, entry 1023 is 32.
        sqrtTable[i] = static_cast<std::uint16_t>(std::sqrt((1024.0 - i) * 1024.0));
    }
    return true;
}

void TDraskLitSphere::Bounds(std::int32_t cx, std::int32_t cy,
                             std::int32_t out[4]) const {
    // Halving drops the odd unit: diameter 5 gives a box 4 wide. Render computes the same box
    // itself, so the two have to change together.
    const std::int32_t r = diameter / 2;
    out[0] = cx - r;
    out[1] = cy - r;
    out[2] = cx + r;
    out[3] = cy + r;
}

void TDraskLitSphere::Render(const TPixelBufferInfo& target, std::int32_t cx,
                             std::int32_t cy) {
    if (!BuildSqrtTable() || diameter == 0 || target.bitsPerPixel != 32) return;
    const std::int32_t r = diameter / 2;
    // Diameter 1 passes the test above but has radius 0, which would divide by zero below;
    // negative diameters end here too.
    if (r <= 0) return;
    const std::int32_t boxLeft = cx - r, boxRight = cx + r, boxTop = cy - r,
                       boxBottom = cy + r;
    const std::int32_t left = std::max(boxLeft, 0);
    const std::int32_t right =
        std::min(boxRight, static_cast<std::int32_t>(target.width));
    const std::int32_t top = std::max(boxTop, 0);
    const std::int32_t bottom =
        std::min(boxBottom, static_cast<std::int32_t>(target.height));
    if (left >= right || top >= bottom) return;

    // Normalised coordinates with 10 fraction bits; the rim fades from the
    // squared radius |edge| (1.0 = 2^20) outwards.
    const std::int32_t step = 0x40000 / r;
    // For r = 129 the fade starts at 125 * 2^20 / 129 = 1016062. As a squared radius, 1 - 4 / r
    // lies about two pixels inside the outline when r is large. The 64-bit shift avoids overflow.
    const std::int32_t edge = static_cast<std::int32_t>((std::int64_t{r - 4} << 20) / r);
    const std::int32_t midX = (boxLeft + boxRight) / 2, midY = (boxTop + boxBottom) / 2;
    for (std::int32_t row = top; row < bottom; ++row) {
        std::uint32_t* out = RowOf<std::uint32_t>(target, row);
        // Rows grow downwards, so the difference is midY - row to make ny point up. The step has
        // 18 fraction bits and the shift leaves ten: one pixel from the middle is 2032 >> 8 = 7
        // for r = 129.
        const std::int32_t ny =
            static_cast<std::int32_t>((std::int64_t{midY - row} * step) >> 8);
        for (std::int32_t column = left; column < right; ++column) {
            const std::int32_t nx =
                static_cast<std::int32_t>((std::int64_t{column - midX} * step) >> 8);
            const std::int64_t s = std::int64_t{nx} * nx + std::int64_t{ny} * ny;
            // Also bounds the table index below: s under 2^20 gives at most 1023.
            if (s >= (1 << 20)) continue;
            const std::int32_t nz = sqrtTable[static_cast<std::size_t>(s >> 10)];
            std::int32_t sums[3] = {0, 0, 0}, specular = 0;
            for (const TDraskSphereLight& light : lights) {
                const std::int32_t* l = light.fixedDirection;
                const std::int32_t dot = l[2] * nz - l[0] * nx + l[1] * ny;
                // Lights from behind add an eighth of their strength.
                const std::int32_t lit = dot < 0 ? (-dot) >> 3 : dot;
                if (lit <= 0) continue;
                // Two 10-bit factors give 20 fraction bits. After this shift a light that meets
                // the surface head on has d = 256, which passes its colour unchanged.
                const std::int32_t d = lit >> 12;
                sums[0] += (light.red * d) >> 8;
                sums[1] += (light.green * d) >> 8;
                sums[2] += (light.blue * d) >> 8;
                if (dot > 0) {
                    // The z part of the light reflected about the normal, 2 (N.L) Nz - Lz, in
                    // 1/256 steps. Light and normal both along z give 512 - 256 = 256, the last
                    // table entry.
                    const std::int32_t q = ((d * nz * 2) >> 10) - (l[2] >> 2);
                    // Reflections past the table's end read its last entry.
                    if (q > 0) specular += light.specularTable[std::min(q, 256)];
                }
            }
            std::uint32_t px = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const std::int32_t v = std::min(sums[c] + specular, 248);
                px |= static_cast<std::uint32_t>(std::max(v, 0)) << (16 - 8 * c);
            }
            if (s > edge) {
                // The weight of the old pixel grows with a: the sphere's colour is the destination
                // of the blend and the old pixel its source. At 255 the old pixel is left as it
                // is; less than 256 units past the edge, a is 0 and the sphere's colour is stored
                // unmixed.
                const std::uint32_t a = static_cast<std::uint32_t>(
                    std::min<std::int64_t>(255, (s - edge) >> 8));
                if (a == 255) continue;
                if (a != 0) px = DraskBlend32(px, out[column], a + 1);
            }
            out[column] = px;
        }
    }
}

void TDraskTintLevels::SetTint(const float* colour) {
    if (!colour) return;
    for (int c = 0; c < 3; ++c) {
        // 0.5 becomes 128 and level 16, so the offsets are 4096 in rows of 256 entries and 1024 in
        // rows of 64. 1.0 becomes 256 and needs the clamp to stay at level 31.
        const std::int32_t c8 = std::clamp(drask::To16_16(colour[c]) >> 8, 0, 255);
        const std::uint32_t level = static_cast<std::uint32_t>(c8) >> 3;
        tintLevel[c] = level * 256;
        tintLevel16[c] = tintLevel[c] / 4;
    }
}

TDraskSphereMapInterpolator::TDraskSphereMapInterpolator() {
    affineFill_ = eAffineFill::kNone;
    // With this default FillEdgePair takes the base class's textured fill; the tinted fill needs
    // the caller to set it to 0.
    perspectiveCorrection = 1;
    texture = nullptr;
    DraskBuildShadeTables(false);
}

namespace {

// The 8-bit channels of a picture texel, through the tint rows of the shade
// tables; |d| is the 16-bit dither (0..7) or 0.
inline std::uint32_t TintedPixel32(std::uint32_t t, const std::uint32_t* level) {
    const TDraskShadeTables& s = DraskShadeTables;
    return s.t32r[((t >> 16) & 255) + level[0]] | s.t32g[((t >> 8) & 255) + level[1]] |
           s.t32b[(t & 255) + level[2]];
}

inline std::uint32_t TintedPixel16(std::uint32_t t, const std::uint32_t* level,
                                   std::uint32_t d) {
    const TDraskShadeTables& s = DraskShadeTables;
    // The columns have six bits. 255 with dither 7 would give 65 and read past the end of its tint
    // row, hence the cap at 63.
    auto column = [d](std::uint32_t c) { return std::min(63u, (c + d) >> 2); };
    return s.t16r[column((t >> 16) & 255) + level[0]] |
           s.t16g[column((t >> 8) & 255) + level[1]] | s.t16b[column(t & 255) + level[2]];
}

// Picture texel at 21-bit coordinates; the column and row are masked to the
// picture's 256 x 256, and within a smaller picture to its own size.
inline std::uint32_t PictureTexel(const TPixelBufferInfo& t, std::uint32_t u,
                                  std::uint32_t v, std::uint32_t xMask,
                                  std::uint32_t yMask) {
    // Adding half a texel rounds to the nearest one: u = 0x40000 already picks column 1.
    const std::uint32_t column = ((u + 0x40000u) >> 19) & 255u & xMask;
    const std::uint32_t row = ((v + 0x40000u) >> 19) & 255u & yMask;
    return RowOf<std::uint32_t>(t, static_cast<std::int32_t>(row))[column];
}

template <class Pixel>
std::int32_t TintedFill(TDraskSphereMapInterpolator& it, std::uint32_t a, std::uint32_t b,
                        std::int32_t firstRow, std::int32_t endRow) {
    const TPixelBufferInfo& tex = *it.texture;
    const TDraskChannelLayout layout = it.output.channelLayout;
    return RowLoop(
        it, a, b, firstRow, endRow,
        [&](std::int32_t y, std::int32_t xl, std::int32_t xr) {
            Pixel* row = RowOf<Pixel>(it.output, y);
            std::int32_t* zrow = it.depthBuffer ? DepthRowOf(it, y) : nullptr;
            std::uint32_t z = DepthAt(it, xl, y);
            std::uint32_t u = AttributeAt(it, kDraskAttrU, xl, y);
            std::uint32_t v = AttributeAt(it, kDraskAttrV, xl, y);
            const std::uint32_t du =
                static_cast<std::uint32_t>(it.attributeGradient[kDraskAttrU][0]);
            const std::uint32_t dv =
                static_cast<std::uint32_t>(it.attributeGradient[kDraskAttrV][0]);
            const std::uint32_t dz = static_cast<std::uint32_t>(it.depthGradient[0]);
            for (std::int32_t x = xl; x < xr; ++x, u += du, v += dv, z += dz) {
                // Larger z wins and ties keep the old pixel. A skipped pixel still advances u, v
                // and z, because the steps are in the loop header.
                if (zrow && !(zrow[x] < static_cast<std::int32_t>(z))) continue;
                const std::uint32_t t =
                    PictureTexel(tex, u, v, it.textureXMask, it.textureYMask);
                std::uint32_t px;
                if constexpr (sizeof(Pixel) == 4) {
                    px = TintedPixel32(t, it.tintLevel);
                } else {
                    const std::uint32_t d =
                        static_cast<std::uint32_t>(DraskDitherOffsets[y & 3][x & 3]) >>
                        13;
                    px = TintedPixel16(t, it.tintLevel16, d);
                }
                // Without a depth buffer alpha is not looked at and the tinted pixel is stored as
                // it is. With one, depth is written for translucent pixels too.
                if (zrow) {
                    zrow[x] = static_cast<std::int32_t>(z);
                    if (it.alpha < 256) {
                        const std::uint32_t al =
                            static_cast<std::uint32_t>(std::max(it.alpha, 0));
                        if constexpr (sizeof(Pixel) == 4) {
                            px = DraskBlend32(row[x], px, al);
                        } else {
                            px = DraskBlend16(row[x], px, al >> 3, layout.redBlueMask);
                        }
                    }
                }
                row[x] = static_cast<Pixel>(px);
            }
        });
}

}  // namespace

std::int32_t TDraskSphereMapInterpolator::FillEdgePair(std::uint32_t a, std::uint32_t b,
                                                       std::int32_t firstRow,
                                                       std::int32_t endRow) {
    if (perspectiveCorrection)
        return TDraskTextureInterpolator::FillEdgePair(a, b, firstRow, endRow);
    // PictureTexel reads 32-bit texels, so other pictures must not reach it. The perspective case
    // has gone to the base class before this check.
    if (!texture || texture->bitsPerPixel != 32)
        return drask::EmptyFill(*this, a, b, firstRow, endRow);
    switch (output.bitsPerPixel) {
        case 32:
            return TintedFill<std::uint32_t>(*this, a, b, firstRow, endRow);
        case 16:
            return TintedFill<std::uint16_t>(*this, a, b, firstRow, endRow);
        default:
            return drask::EmptyFill(*this, a, b, firstRow, endRow);
    }
}

TDraskSphereMapLineDrawer::TDraskSphereMapLineDrawer() {
    DraskBuildShadeTables(false);
}

std::uint32_t TDraskSphereMapLineDrawer::LineTexel32(std::uint32_t u,
                                                     std::uint32_t v) const {
    return TintedPixel32(
        PictureTexel(*texture, u, v, textureWidthMask, textureHeightMask), tintLevel);
}

// Lines pass dither 0, so the table column is the channel divided by four: 128 reads column 32.
std::uint32_t TDraskSphereMapLineDrawer::LineTexel16(std::uint32_t u,
                                                     std::uint32_t v) const {
    return TintedPixel16(
        PictureTexel(*texture, u, v, textureWidthMask, textureHeightMask), tintLevel16,
        0);
}
