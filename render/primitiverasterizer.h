// The per-face raster objects of the 3D renderer. Each takes one polygon as
// indices into the renderer's transformed vertex arrays, tests its facing,
// clips it against the near plane when it may reach closer than it, asks
// the renderer to shade its vertices and hands it to one polygon filler
// (an interpolator) or to the line drawer. They touch no pixels themselves.
//
//   TDraskPolygonRasterizer             DrawPolygon and the batches
//     +- TDraskDirectRasterizer         faces wholly at or beyond w = 1
//     |    +- TDraskFlatRasterizer, TDraskGouraudRasterizer, ...
//     +- TDraskClipRasterizer           faces that may cross w = 1
//          +- TDraskFlatClipRasterizer, TDraskGouraudClipRasterizer, ...
//
// One pair of classes per way of colouring pixels; the renderer holds a
// direct and a clipping object for each raster mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/floatvector3d.h"

class TDrask3DRenderer;
class TDraskLineDrawer;
class TDraskFlatInterpolator;
class TDraskGouraudInterpolator;
class TDraskRampInterpolator;
class TDraskTintInterpolator;
class TDraskTextureInterpolator;
class TDraskLitTextureInterpolator;
class TDraskSphereMapInterpolator;

// The orientation flag of the screen triangle |p0|, |p1|, |p2| (x, y
// first): 1 when (p0.x - p1.x)(p1.y - p2.y) - (p0.y - p1.y)(p1.x - p2.x) > 0,
// so a zero-area triangle gives 0.
bool DraskOrientationFlag(const float* p0, const float* p1, const float* p2);

// A float channel in 0..1 as a byte: its 16.16 value shifted right by 8;
// outside 0..255, 255 for non-negative values and 0 for negative ones.
std::uint32_t DraskChannelByte(float channel);
// r << 16 | g << 8 | b of three float channels by DraskChannelByte.
std::uint32_t DraskPackedColour(const float* colour);

// The three packed tint colours (dark, base, highlight) of |colour| for an
// output of |bitsPerPixel|: fixed 5-5-5 positions for 16 bits, 0x00RRGGBB
// otherwise.
void DraskPackColor(const float* colour, std::uint32_t* dark, std::uint32_t* base,
                    std::uint32_t* highlight, std::uint32_t bitsPerPixel);

class TDraskPolygonRasterizer {
  public:
    // Draws one convex polygon of |count| corners; |colour| (three floats or
    // null) is used as the class says. False: rejected as back-facing (or,
    // for the ramp classes, no ramp could be made).
    virtual bool DrawPolygon(const std::uint32_t* indices, std::uint32_t count,
                             const float* colour) = 0;
    virtual void DrawTriangles(const std::uint32_t* indices, std::uint32_t count,
                               const float* colour) = 0;
    virtual void DrawQuads(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour) = 0;
    virtual void DrawTriangleStrip(const std::uint32_t* indices, std::uint32_t count,
                                   const float* colour) = 0;
    virtual void DrawTriangleFan(const std::uint32_t* indices, std::uint32_t count,
                                 const float* colour) = 0;
    virtual void DrawQuadStrip(const std::uint32_t* indices, std::uint32_t count,
                               const float* colour) = 0;
    // Points (null |indices|: 0 .. count - 1) and segments (i, i + 1), i
    // stepping by 1 for a |polyline|, else by 2.
    virtual void DrawPoints(const std::uint32_t* indices, std::uint32_t count,
                            const float* colour) = 0;
    virtual void DrawLines(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour, std::uint8_t polyline) = 0;

    // Whether the polygon passes the back-face test on its first three
    // corners.
    bool FacesFront(const std::uint32_t* indices) const;
    // Whether every corner's screen position is finite.
    bool CornersFinite(const std::uint32_t* indices, std::uint32_t count) const;
    // Whether the polygon of finite corners lies wholly outside the
    // renderer's viewport, so that its edge table would keep no edge: every
    // corner left of the left column or right of the right one, or every
    // corner's rounded row above the top row or at or below the bottom one.
    bool MissesViewport(const std::uint32_t* indices, std::uint32_t count) const;
    // MissesViewport of corners spanning |left| .. |right|, |top| .. |bottom|.
    bool OutsideViewport(float left, float right, float top, float bottom) const;
    // CornersFinite, FacesFront and MissesViewport of a face of three
    // corners or more, in that order, in one call: the first that fails
    // (kNotFinite, kBack, kOutside), else kDraw. A triangle's corners are
    // read once, into vector lanes.
    enum class eCornerTest { kNotFinite, kBack, kOutside, kDraw };
    eCornerTest TestCorners(const std::uint32_t* indices, std::uint32_t count) const;
    // The same tests of the triangle of screen positions |s| in vector
    // lanes, the viewport's only with |cullOutside|.
    eCornerTest TestScreenCorners(const float* const* s, bool cullOutside) const;

    // Common fields, refreshed by the renderer after every transform.
    TFloatVector3D screenOffset;
    const float* colors = nullptr;
    float* screenPositions = nullptr;
    float* vertexColors = nullptr;
    const float* faceNormals = nullptr;
    float* cameraPositions = nullptr;
    float* texCoords = nullptr;
    float* sphereCoords = nullptr;
    const float* currentNormal = nullptr;
    TFloatVector3D referencePoint;
    std::uint32_t cullingOff = 0;
    std::uint32_t frontFacing = 1;
    TDrask3DRenderer* renderer = nullptr;
    std::uint32_t flatPixel = 0;
    std::uint32_t firstFreeVertex = 0;
    std::uint32_t texCoordCount = 0;
    TDraskLineDrawer* lineDrawer = nullptr;

  protected:
    ~TDraskPolygonRasterizer() = default;
    // The flat pixel of |colour| (null: flatPixel) in the output's format,
    // lit with currentNormal at vertex |litVertex| when one is set.
    std::uint32_t FlatPixel(const float* colour, std::uint32_t litVertex) const;
    // Runs |draw|(primitive) for |primitives| primitives of |corners| each,
    // advancing the renderer's per-corner lists by |corners| and the face
    // normal by one after each, and restoring them at the end.
    template <class Draw>
    void EachPrimitive(std::uint32_t primitives, std::uint32_t corners, Draw&& draw);
    // Shades |indices| with the colour routine and sets the line drawer's
    // colour per point; draws a dot where |visible|(vertex).
    template <class Visible>
    void DrawDots(const std::uint32_t* indices, std::uint32_t count, const float* colour,
                  Visible&& visible);
};

// The shared slots of the direct classes.
class TDraskDirectRasterizer : public TDraskPolygonRasterizer {
  public:
    bool DrawPolygon(const std::uint32_t* indices, std::uint32_t count,
                     const float* colour) override;
    void DrawTriangles(const std::uint32_t* indices, std::uint32_t count,
                       const float* colour) override;
    void DrawQuads(const std::uint32_t* indices, std::uint32_t count,
                   const float* colour) override;
    void DrawTriangleStrip(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour) override;
    void DrawTriangleFan(const std::uint32_t* indices, std::uint32_t count,
                         const float* colour) override;
    void DrawQuadStrip(const std::uint32_t* indices, std::uint32_t count,
                       const float* colour) override;
    // Draws without the back-face test.
    virtual bool DrawPolygonNoCull(const std::uint32_t* indices, std::uint32_t count,
                                   const float* colour) = 0;
    // DrawPolygonNoCull of a face the caller found not wholly off the
    // viewport.
    virtual bool DrawPolygonOnViewport(const std::uint32_t* indices, std::uint32_t count,
                                       const float* colour) {
        return DrawPolygonNoCull(indices, count, colour);
    }
    void DrawPoints(const std::uint32_t* indices, std::uint32_t count,
                    const float* colour) override;
    void DrawLines(const std::uint32_t* indices, std::uint32_t count, const float* colour,
                   std::uint8_t polyline) override;

  protected:
    ~TDraskDirectRasterizer() = default;
};

// What the near-plane clipper carries besides the position.
struct TDraskClipCarry {
    bool colours = false;       // vertexColors
    bool intensities = false;   // the renderer's intensity array
    bool texCoords = false;     // texCoords, through the texture-coordinate list
    bool sphereCoords = false;  // sphereCoords, through the normal list
};

// The shared slots of the clipping classes and the near-plane clipper.
class TDraskClipRasterizer : public TDraskPolygonRasterizer {
  public:
    void DrawTriangles(const std::uint32_t* indices, std::uint32_t count,
                       const float* colour) override;
    void DrawQuads(const std::uint32_t* indices, std::uint32_t count,
                   const float* colour) override;
    void DrawTriangleStrip(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour) override;
    void DrawTriangleFan(const std::uint32_t* indices, std::uint32_t count,
                         const float* colour) override;
    void DrawQuadStrip(const std::uint32_t* indices, std::uint32_t count,
                       const float* colour) override;
    void DrawPoints(const std::uint32_t* indices, std::uint32_t count,
                    const float* colour) override;
    void DrawLines(const std::uint32_t* indices, std::uint32_t count, const float* colour,
                   std::uint8_t polyline) override;

    // Output lists of the last clip; they grow with the polygons given
    // (a polygon of n corners crossing the plane gives at most 2n).
    std::vector<std::uint32_t> clipVertexIndices;
    std::vector<std::uint32_t> clipTexCoordIndices;
    std::vector<std::uint32_t> clipNormalIndices;
    // Corners of the last clipped outline.
    std::uint32_t clipCount = 0;

  protected:
    TDraskClipRasterizer();
    ~TDraskClipRasterizer() = default;

    // How a call goes on after the quick classification of 3 or 4 corners.
    enum class eClipPath { kDone, kQuick, kClip };
    // The quick path's tests in one pass, in the frame's order: the
    // classification (kDone: nothing to draw; kClip: the clipper must run),
    // then a corner that is not finite (kDone), the back-face test (kBack),
    // and with |cullOutside| a polygon wholly outside the viewport
    // (kOutside); else kDraw.
    enum class eFaceTest { kDone, kClip, kBack, kOutside, kDraw };
    eFaceTest TestFace(const std::uint32_t* indices, std::uint32_t count,
                       bool cullOutside) const;
    // TestFace's tests of a triangle none of whose corners is near-clipped
    // on its three screen positions |s|, in vector lanes.
    eFaceTest TestScreenTriangle(const float* const* s, bool cullOutside) const;
    // kDone: every corner near-clipped (nothing to draw); kQuick: none is;
    // kClip: the clipper must run (also for other counts and non-finite
    // depths, which the clipper then rejects).
    eClipPath Classify(const std::uint32_t* indices, std::uint32_t count) const;

    // Clips the polygon against w = near into the output lists, writing new
    // vertices into the renderer's spare slots; returns the output count m,
    // 0 when the polygon is rejected (non-finite, or no room for spares).
    std::uint32_t ClipNear(const std::uint32_t* indices, std::uint32_t count,
                           const TDraskClipCarry& carry);
    // The frame shared by the filled classes: classification, |shade| on
    // the clip path, the clipper, the back-face test on the output and
    // |fill|(indices, texIndices, normalIndices, n, clipped).
    // With a |defer|, a polygon that needs no clipping and misses the
    // viewport gets |defer|(indices, n) instead of the shading and the fill.
    template <class Shade, class Fill, class Defer = std::nullptr_t>
    bool ClipFrame(const std::uint32_t* indices, std::uint32_t count,
                   const TDraskClipCarry& carry, Shade&& shade, Fill&& fill,
                   Defer&& defer = nullptr);
};

// --- the concrete pairs ---

class TDraskFlatRasterizer final : public TDraskDirectRasterizer {
  public:
    bool DrawPolygonNoCull(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour) override;
    TDraskFlatInterpolator* interpolator = nullptr;
};
class TDraskFlatClipRasterizer final : public TDraskClipRasterizer {
  public:
    bool DrawPolygon(const std::uint32_t* indices, std::uint32_t count,
                     const float* colour) override;
    TDraskFlatInterpolator* interpolator = nullptr;
};

class TDraskGouraudRasterizer final : public TDraskDirectRasterizer {
  public:
    bool DrawPolygonNoCull(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour) override;
    bool DrawPolygonOnViewport(const std::uint32_t* indices, std::uint32_t count,
                               const float* colour) override;
    TDraskGouraudInterpolator* interpolator = nullptr;
};
class TDraskGouraudClipRasterizer final : public TDraskClipRasterizer {
  public:
    bool DrawPolygon(const std::uint32_t* indices, std::uint32_t count,
                     const float* colour) override;
    TDraskGouraudInterpolator* interpolator = nullptr;
};

class TDraskRampRasterizer final : public TDraskDirectRasterizer {
  public:
    bool DrawPolygonNoCull(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour) override;
    TDraskRampInterpolator* interpolator = nullptr;
};
class TDraskRampClipRasterizer final : public TDraskClipRasterizer {
  public:
    bool DrawPolygon(const std::uint32_t* indices, std::uint32_t count,
                     const float* colour) override;
    TDraskRampInterpolator* interpolator = nullptr;
};

class TDraskTintRasterizer final : public TDraskDirectRasterizer {
  public:
    bool DrawPolygonNoCull(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour) override;
    TDraskTintInterpolator* interpolator = nullptr;
};
class TDraskTintClipRasterizer final : public TDraskClipRasterizer {
  public:
    bool DrawPolygon(const std::uint32_t* indices, std::uint32_t count,
                     const float* colour) override;
    TDraskTintInterpolator* interpolator = nullptr;
};

class TDraskTextureRasterizer final : public TDraskDirectRasterizer {
  public:
    bool DrawPolygonNoCull(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour) override;
    bool DrawPolygonOnViewport(const std::uint32_t* indices, std::uint32_t count,
                               const float* colour) override;
    TDraskTextureInterpolator* interpolator = nullptr;
    TDraskLitTextureInterpolator* litInterpolator = nullptr;
};
class TDraskTextureClipRasterizer final : public TDraskClipRasterizer {
  public:
    bool DrawPolygon(const std::uint32_t* indices, std::uint32_t count,
                     const float* colour) override;
    TDraskTextureInterpolator* interpolator = nullptr;
    TDraskLitTextureInterpolator* litInterpolator = nullptr;
};

class TDraskWireRasterizer final : public TDraskDirectRasterizer {
  public:
    bool DrawPolygonNoCull(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour) override;
};
class TDraskWireClipRasterizer final : public TDraskClipRasterizer {
  public:
    bool DrawPolygon(const std::uint32_t* indices, std::uint32_t count,
                     const float* colour) override;
};

class TDraskDotRasterizer final : public TDraskDirectRasterizer {
  public:
    bool DrawPolygonNoCull(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour) override;
};
class TDraskDotClipRasterizer final : public TDraskClipRasterizer {
  public:
    bool DrawPolygon(const std::uint32_t* indices, std::uint32_t count,
                     const float* colour) override;
};

class TDraskSphereMapRasterizer final : public TDraskDirectRasterizer {
  public:
    bool DrawPolygonNoCull(const std::uint32_t* indices, std::uint32_t count,
                           const float* colour) override;
    TDraskSphereMapInterpolator* interpolator = nullptr;
};
class TDraskSphereMapClipRasterizer final : public TDraskClipRasterizer {
  public:
    bool DrawPolygon(const std::uint32_t* indices, std::uint32_t count,
                     const float* colour) override;
    TDraskSphereMapInterpolator* interpolator = nullptr;
};
