// The z-buffered point and line drawer of both renderers: square vertex
// dots, one-pixel lines with a colour or texture coordinates per vertex,
// flat-coloured lines and the 2D hairlines, anti-aliased (each step of the
// major axis spread over two or three pixels with partial coverage,
// blended into what is there) or aliased (one pixel per step), into 16- or
// 32-bit pixels, optionally through a per-pixel hook instead of writing.
//
// Coordinates: pixel (x, y) covers [x, x + 1) x [y, y + 1); positions carry
// x, y and the inverse depth (27 fraction bits in the depth buffer, larger
// is nearer). The owners write the clip rectangle, output, depth buffer,
// depth bias and flat colour directly.
#pragma once

#include <cstdint>

#include "render/pixelbufferinfo.h"

// Called instead of writing a pixel: (x, y, weight whose low byte is the
// 8-bit weight, context). The result is ignored. Never called with a pixel
// outside the output.
using TDraskPixelHook = std::int32_t (*)(std::int32_t x, std::int32_t y,
                                         std::uint32_t weight, void* context);

// One end of a segment being clipped: position, inverse depth, attributes.
struct TDraskLineEnd {
    float x, y, w;
    float a[3];
};

// Clips the segment |p|-|q| to |left|..|right| x |top|..|bottom| (floats,
// Cohen-Sutherland, at most 8 passes), interpolating depth and attributes
// along; false when nothing is left. The ends may come back swapped.
bool DraskClipSegment(float left, float top, float right, float bottom, TDraskLineEnd& p,
                      TDraskLineEnd& q);

// The number of significant bits of |value|, 0 for 0.
std::uint32_t BitLength(std::uint32_t value);

class TDraskLineDrawer {
  public:
    TDraskLineDrawer();
    virtual ~TDraskLineDrawer() = default;

    // A line from |p0| to |p1| (x, y, inverse depth) with three attributes
    // per end: colours in 0..1, or, while a 32-bit texture is set and the
    // line is anti-aliased, texture coordinates (u, v, unused).
    virtual void DrawLine(const float* p0, const float* a0, const float* p1,
                          const float* a1);

    // Index forms: positions are triples, colours triples, texture
    // coordinates pairs.
    void DrawTexturedEdge(const float* positions, const float* texCoords,
                          const std::uint32_t* pair, const std::uint32_t* texPair);
    void DrawColouredEdge(const float* positions, const float* colours,
                          const std::uint32_t* pair, const std::uint32_t* colourPair);
    void DrawTexturedEdgeByIndex(const float* positions, const float* texCoords,
                                 std::uint32_t i, std::uint32_t j);
    void DrawColouredEdgeByIndex(const float* positions, const float* colours,
                                 std::uint32_t i, std::uint32_t j);
    void DrawFlatEdge(const float* positions, std::uint32_t i, std::uint32_t j);
    void DrawVertexPoint(const float* positions, std::uint32_t index);

    // A hairline in |colour|, without depth.
    virtual void DrawLine2D(float x0, float y0, float x1, float y1);
    // A dot neither tested against nor stored into the depth buffer.
    void DrawPoint2D(float x, float y);

    // The square vertex dot: a 3 x 3 block and four arms, drawn only when it
    // lies two pixels inside the clip rectangle.
    void DrawPoint(float x, float y, float inverseDepth);
    // A line in |colour| against the depth buffer (without one: DrawLine2D).
    void DrawFlatLine(float x0, float y0, float w0, float x1, float y1, float w1);

    void SetAntialias(std::uint8_t on);
    // Opacity 0..256 into the coverage weight tables; their last entries
    // stay at full weight.
    void SetOpacity(std::uint32_t opacity);
    // Keeps |texture| only with nonzero power-of-two sides; false otherwise.
    bool SetTexture(const TPixelBufferInfo* texture);

    std::uint8_t antialias = 1;
    std::uint32_t colour = 0;  // 0x00RRGGBB
    std::uint8_t coverageAlpha[257];
    std::uint8_t coverageAlpha5[33];
    std::uint8_t writeDepth = 0;
    std::int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    const TPixelBufferInfo* output = nullptr;
    std::int32_t* depthBuffer = nullptr;
    std::int32_t depthBias = 0;
    std::uint32_t opacity = 256;
    const TPixelBufferInfo* texture = nullptr;
    std::uint32_t textureWidthMask = 0, textureHeightMask = 0;
    TDraskPixelHook pixelHook = nullptr;
    void* pixelHookContext = nullptr;

    // Per-line working values (16.16 coordinates, 27-bit depth, 21-bit
    // attributes).
    std::int32_t halfWidth = 0;
    std::int32_t minorStart = 0;
    std::int32_t attributeStart[3] = {};
    std::int32_t attributeStep[3] = {};
    std::int32_t depthStart = 0, depthStep = 0;

  protected:
    // The source pixel of an anti-aliased textured line at 21-bit texture
    // coordinates (u, v), as 0x00RRGGBB for 32-bit outputs and as a 16-bit
    // pixel of the layout for 16-bit ones.
    virtual std::uint32_t LineTexel32(std::uint32_t u, std::uint32_t v) const;
    virtual std::uint32_t LineTexel16(std::uint32_t u, std::uint32_t v) const;

  private:
    friend struct TDraskLineLoops;
};
