// Sphere-mapped shading: the picture of a lit sphere (TDraskLitSphere), the
// interpolator that fills triangle spans from that picture tinted with the
// face's colour (TDraskSphereMapInterpolator), and the line drawer that
// draws edges from it (TDraskSphereMapLineDrawer). Every vertex normal
// picks a point of the picture; the picture's grey values go through the
// shade tables (shadetables.h) with the tint level as the table row.
#pragma once

#include <cstdint>
#include <vector>

#include "render/linedrawer.h"
#include "render/pixelbufferinfo.h"
#include "render/textureinterpolator.h"

// One directional light of the lit sphere.
struct TDraskSphereLight {
    std::uint32_t packedColour = 0;             // r << 16 | g << 8 | b
    float direction[3] = {};                    // as given
    float unitDirection[3] = {};                // SphereDirection(direction)
    std::int32_t red = 0, green = 0, blue = 0;  // 0..255
    std::int32_t fixedDirection[3] = {};        // unitDirection x 1024, truncated
    std::int32_t specularTable[257] = {};       // by reflection cosine in 1/256 steps
};

// The place on the sphere picture (x, y) with a front (z >= 0) or back sign
// as a unit direction: z' = 1 - sqrt(x^2 + y^2), negated for negative z.
void SphereDirection(float x, float y, float z, float out[3]);

// Four fixed lights and the integer renderer of their sphere picture.
class TDraskLitSphere {
  public:
    TDraskLitSphere();

    // Draws the sphere of |diameter| centred at (|cx|, |cy|) into the 32-bit
    // |target|, clipped to it; pixels outside the sphere keep their value and
    // the rim fades into what is there. Draws nothing for diameter 0, other
    // depths or without memory for the square-root table.
    void Render(const TPixelBufferInfo& target, std::int32_t cx, std::int32_t cy);

    // z of the unit sphere by squared radius (1024 entries); false without
    // memory.
    bool BuildSqrtTable();
    // Centre +- diameter / 2 on both axes: left, top, right, bottom.
    void Bounds(std::int32_t cx, std::int32_t cy, std::int32_t out[4]) const;

    static void SetLightColour(TDraskSphereLight& light, std::int32_t r, std::int32_t g,
                               std::int32_t b);
    static void SetLightDirection(TDraskSphereLight& light, const float* direction);
    // Entry i: trunc(256 k t / (n - n t + t)) with t = i / 256, capped at 256.
    static void BuildSpecularTable(TDraskSphereLight& light, float n, float k);

    std::vector<std::uint16_t> sqrtTable;
    std::int32_t diameter = 0;
    std::vector<TDraskSphereLight> lights;
};

// Tint levels of the three channels as row offsets into the shade tables.
struct TDraskTintLevels {
    std::uint32_t tintLevel[3] = {31 * 256, 16 * 256, 25 * 256};
    std::uint32_t tintLevel16[3] = {31 * 64, 16 * 64, 25 * 64};
    // For each channel of |colour| (0..1; null does nothing): level =
    // floor(c x 256) >> 3, clamped to 0..31.
    void SetTint(const float* colour);
};

// Fills spans from the sphere picture, tinted. Installs no edge-pair
// routine of its own: raster objects draw through FillEdgePair.
class TDraskSphereMapInterpolator : public TDraskTextureInterpolator,
                                    public TDraskTintLevels {
  public:
    TDraskSphereMapInterpolator();
    void SelectSpanRoutine() override {}
    // Affine tinted fill; with perspectiveCorrection the base textured fill.
    std::int32_t FillEdgePair(std::uint32_t edgeA, std::uint32_t edgeB,
                              std::int32_t firstRow, std::int32_t endRow) override;
};

// Draws edges from the sphere picture through the shade tables.
class TDraskSphereMapLineDrawer : public TDraskLineDrawer, public TDraskTintLevels {
  public:
    TDraskSphereMapLineDrawer();

  protected:
    std::uint32_t LineTexel32(std::uint32_t u, std::uint32_t v) const override;
    std::uint32_t LineTexel16(std::uint32_t u, std::uint32_t v) const override;
};
