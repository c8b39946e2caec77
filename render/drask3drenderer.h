// TDrask3DRenderer: the engine's z-buffered 3D renderer. The caller hands
// it flat float arrays (positions, normals, colours, texture coordinates)
// one face at a time; the renderer transforms and projects them so that the
// near plane lies at w = 1, lights the vertices on demand, and its raster
// objects (primitiverasterizer.h) clip, shade and fill each face into the
// output pixels and the 32-bit depth buffer.
//
//   caller arrays --TransformVertices--> cameraPositions (x, y, w)
//                                        screenPositions (px, py, 1/w)
//   raster mode --> direct / clipping raster object --> interpolator
//                                                   \-> line drawer
//
// Depth is stored as round(2^27 / w) + depthBias: larger is nearer, 0 is
// infinitely far. ClearDepth moves the bias up by 2^27 instead of clearing,
// and really clears on every eighth call. The engine reports failure by
// false or null results and throws nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32/win32gdi.h"
#include "render/draskarray.h"
#include "render/draskconstants.h"
#include "render/draskdib.h"
#include "render/draskmatrix.h"
#include "render/geometrybuffers.h"
#include "render/interpolator.h"
#include "render/lightlanes.h"
#include "render/linedrawer.h"
#include "render/pixelbufferinfo.h"
#include "render/primitiverasterizer.h"
#include "render/shadecache.h"
#include "render/spheremap.h"
#include "render/textureinterpolator.h"

// Light types and attenuation modes of TDraskLightRecord.
inline constexpr std::uint32_t kDraskLightDirectional = 0;
inline constexpr std::uint32_t kDraskLightPoint = 2;
inline constexpr std::uint32_t kDraskLightSpot = 3;
inline constexpr std::uint32_t kDraskAttenuationInverseSquare = 1;
inline constexpr std::uint32_t kDraskAttenuationNone = 2;

// One light of the renderer's light list, with its defaults.
struct TDraskLightRecord {
    std::uint32_t type = kDraskLightDirectional;
    TFloatVector3D direction{1.0f, 1.0f, -1.0f};
    TFloatVector3D transformedDirection;  // towards the light, unit length
    TFloatVector3D diffuse{0.9f, 0.9f, 0.9f};
    TFloatVector3D specular{0.7f, 0.7f, 0.7f};
    TFloatVector3D position;
    TFloatVector3D transformedPosition;
    float spotOuterCos = 0.5f;
    float spotInnerCos = 0.5f;
    float spotFalloff = 0.0f;
    std::uint32_t attenuation = 0;  // 1: 1 / d^2, 2: none, other: 1 / d
    std::uint8_t disabled = 0;
};

using TDraskLightArray = TDraskArray<TDraskLightRecord>;

// The fast inverse square root of the lighting: 1 / sqrt(|x|) from a
// bit-level first guess, a rational step and one Newton step.
float DraskFastInverseSqrt(float x);

// The vertex routines SetVertexShading installs. Vertex k of a call is
// |indices|[k], or k without a list.
using TDraskVertexColorRoutine = void (*)(TDrask3DRenderer& renderer,
                                          const std::uint32_t* indices,
                                          std::uint32_t count, const float* colour);
using TDraskVertexIntensityRoutine = void (*)(TDrask3DRenderer& renderer,
                                              const std::uint32_t* indices,
                                              std::uint32_t count);

// The mark TransformVertices gives every vertex: not yet lit.
inline constexpr float kDraskUnlitMark = -88.0f;
// The mark of a vertex whose first face filled no pixel, in the shading
// modes where that face's material is the vertex's: its colour slot holds
// the material, lit when a face that is drawn needs the vertex.
inline constexpr float kDraskDeferredMark = -77.0f;

// The raster objects of one raster mode.
struct TDraskRasterPair {
    TDraskPolygonRasterizer* direct;
    TDraskPolygonRasterizer* clip;
};

class TDrask3DRenderer {
  public:
    // Builds the members, one default light, raster mode 0, perspective
    // correction on, line antialiasing and depth test on, background 0.3.
    TDrask3DRenderer();
    TDrask3DRenderer(const TDrask3DRenderer&) = delete;
    TDrask3DRenderer& operator=(const TDrask3DRenderer&) = delete;
    virtual ~TDrask3DRenderer();

    // --- output locking and device contexts (own output surfaces) ---
    virtual bool LockOutput();
    virtual void UnlockOutput();
    virtual win32::HDC GetOutputDC();
    virtual void ReleaseOutputDC();

    // Copies viewport, output and depth state into every member.
    virtual void UpdateMembers();
    // Stores |offset| and refreshes every raster object from the renderer.
    virtual void SetScreenOffset(const TFloatVector3D& offset);

    // --- vertex arrays and transformation ---
    // Room for the counts + 4 in the work arrays (texture coordinates,
    // sphere coordinates and marks by their own counts); false without
    // memory, leaving the pointers as they were.
    virtual bool ReserveVertices(std::uint32_t positions, std::uint32_t normals,
                                 std::uint32_t colors, std::uint32_t texCoords);
    virtual void SaveGeometry(TDraskGeometryBuffers** slot);
    virtual void RestoreGeometry(TDraskGeometryBuffers* snapshot);
    virtual void DeleteGeometry(TDraskGeometryBuffers** slot);
    virtual void ResetVertexMarks();
    virtual float GetHither() const { return hither; }
    virtual float GetYon() const { return yon; }
    // hither = max(|value|, 1/64), inverseHither = 1 / hither.
    virtual void SetHither(float value);
    virtual void SetYon(float value) { yon = value; }
    virtual float GetClipDepth() const { return clipDepth; }
    // |matrix|: 16 floats, element 4c + r is row r of column c. Screen x and
    // y come from rows 0 and 1 times |scale| plus |offset|, w from row 3
    // (row 2 without a perspective row); the near plane lands at w = 1.
    // False without memory for the work arrays.
    virtual bool TransformVertices(const float* matrix, const float* scale,
                                   const float* offset);
    virtual bool TransformVertices3x4(TDraskMatrix matrix, const float* scale,
                                      const float* offset);
    virtual std::uint8_t GetTransformFlag() const { return transformFlag; }
    virtual void SetTransformFlag(std::uint8_t flag) { transformFlag = flag; }

    // --- lights and view direction ---
    virtual void TransformLights(const float* matrix);
    virtual void TransformLights3x4(const TDraskMatrix* matrix);
    virtual void SetViewDirectionFromRow(const float* m, std::uint8_t negate);
    virtual void SetViewDirectionFromMatrix(const TDraskMatrix* matrix,
                                            std::uint8_t negate);

    virtual void SetScreenScale(float x, float y, float z) { screenScale = {x, y, z}; }
    virtual void SetScreenBias(float x, float y, float z) { screenBias = {x, y, z}; }
    virtual void GetScreenScale(float* out) const;
    virtual void GetScreenBias(float* out) const;

    // Scales the texture coordinates into the quarter texture space of the
    // interpolators; false without memory.
    virtual bool PrepareTexCoords();
    virtual bool SphereMapTexCoords(const float* matrix);
    virtual bool SphereMapTexCoords3x4(const float* m);
    virtual bool PrepareLitSphere();

    // --- frame operations ---
    // Fills |rect| (left, top, right, bottom; null: the whole output)
    // within the viewport with the background colour.
    virtual void ClearFrame(const std::int32_t* rect);
    // Moves the depth bias on, clearing the buffer on every eighth call.
    virtual void ClearDepth(const std::int32_t* rect);
    virtual void Clear(const std::int32_t* rect);

    // --- output and depth buffer ---
    // Draws into the caller's pixels described by |info| (kept by value);
    // the viewport becomes the whole output.
    virtual bool SetOutputBitmap(const TPixelBufferInfo* info);
    virtual bool AttachDepthBitmap(const TPixelBufferInfo* info);
    // Uses the caller's depth memory; refused (false) when it holds fewer
    // than the output's width x height values.
    virtual bool SetDepthBitmap(const TPixelBufferInfo* info);
    // An offscreen output of the renderer's own (a DIB; DirectDraw is not
    // available here, so asking for it gives a DIB too).
    virtual bool CreateOutput(std::uint32_t width, std::uint32_t height,
                              std::uint32_t bitsPerPixel, win32::HWND window,
                              bool useDirectDraw);
    // A zero-filled depth buffer of the output's size in engine memory,
    // reused while the size is unchanged; false without memory.
    virtual bool CreateDepthBuffer();
    virtual void ReleaseOutput();
    virtual void ReleaseDepthBuffer();
    virtual TPixelBufferInfo* GetOutputBitmap() { return &output; }
    virtual TPixelBufferInfo* GetDepthBitmap() { return depthBase ? &depth : nullptr; }
    virtual TDraskDIB* GetOffscreenDIB() { return outputDIB; }
    virtual void* GetDepthMemory() { return depthMemory; }
    virtual bool IsUsingDirectDraw() const { return false; }
    virtual bool GetDIBBlitMode() const;
    virtual bool SetDIBBlitMode(bool drawDib);
    virtual void SetPresentOrigin(std::int32_t x, std::int32_t y);
    virtual bool PresentToDC(win32::HDC dc);
    virtual bool PresentToWindow(win32::HWND window, bool centre);
    virtual void SetLineAntialias(std::uint8_t on);
    virtual void SetDepthTest(std::uint8_t on);
    virtual void SetPerspectiveCorrection(std::uint8_t on);
    virtual std::uint8_t GetLineAntialias() const { return lineAntialias; }
    virtual std::uint8_t GetDepthTest() const { return depthTest; }
    virtual std::uint8_t GetPerspectiveCorrection() const;
    // Clamped to the output: negative left and top become 0, right and
    // bottom at most the output's width and height.
    virtual void SetViewport(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom);
    virtual void SetViewportRect(const std::int32_t* rect);
    virtual void GetViewport(std::int32_t* out) const;
    virtual std::uint8_t GetClipNeeded() const { return clipNeeded; }
    virtual void SetClipNeeded(std::uint8_t value) { clipNeeded = value; }
    virtual const TPixelBufferInfo* GetTexture() const { return texture; }
    // Hands |texture| (null: none) to the texture interpolators, the line
    // drawer and, in raster mode 5, the Gouraud interpolator. A texture
    // whose sides are not powers of two is kept as the current texture but
    // draws as none.
    virtual void SetTexture(const TPixelBufferInfo* texture, std::uint32_t mode,
                            std::uint32_t unused1 = 0, std::uint32_t unused2 = 0);
    virtual std::uint32_t GetTextureMode() const { return textureMode; }
    virtual std::uint8_t GetRasterMode() const { return rasterMode; }
    virtual void SetRasterMode(std::uint8_t mode);
    // The raster objects of |mode| (negative: the current mode).
    virtual TDraskPolygonRasterizer* GetDirectRasterizer(std::int32_t mode);
    virtual TDraskPolygonRasterizer* GetClipRasterizer(std::int32_t mode);
    // The clipping object when clipNeeded is set, else the direct one.
    virtual TDraskPolygonRasterizer* GetRasterizer(std::int32_t mode);

    // --- non-virtual operations ---
    void SetPositionArray(const float* array, std::uint32_t stride, std::uint32_t count);
    void SetNormalArray(const float* array, std::uint32_t stride, std::uint32_t count);
    void SetColorArray(const float* array, std::uint32_t unused, std::uint32_t count);
    void SetTexCoordArray(const float* array, std::uint32_t stride, std::uint32_t count);
    void SetTexCoordScale(float u, float v);
    void SetVertexShading(std::uint32_t mode);
    void SetViewDirection(float x, float y, float z);
    // The lit colour of vertex |v| with |normal| and |material| into |out|.
    void LightVertex(float* out, std::uint32_t v, const float* normal,
                     const float* material) const;
    // The light intensity of a vertex with |normal|.
    float LightIntensity(const float* normal) const;
    TDraskShadeEntry* ShadeEntry(const float* colour, std::uint32_t parameter);
    void SetFrontFacing(std::uint8_t value);
    void SetCulling(std::uint8_t enable);
    void SetOpacity(float value);
    void SetHitIds(std::uint32_t a, std::uint32_t b);
    void ClearHits();
    std::uint32_t HitCount() const;
    // The hit records, sorted farthest first when |sort| is set.
    TDraskHitRecord* SortHits(bool sort);
    void SetBackgroundColor(float red, float green, float blue);
    void SetLineDepthOffset(std::uint8_t on);
    // ambientColor x diffuseColor + emissiveColor into baseColor.
    void UpdateBaseColor();

    // Room for |extra| clip-made vertices behind the current counts (the
    // work arrays keep four spare slots; longer polygons need more). False
    // without memory. May move the work arrays; refreshes the raster
    // objects.
    bool ReserveSpareSlots(std::uint32_t extra);
    // For a face of |count| corners |indices| that fills no pixel, instead
    // of the colour routine: where the routine lets a vertex's first face
    // give its material (shading modes 1 and 2 without a colour array), the
    // unlit vertices keep |colour| (null: the default colour) for when a
    // drawn face needs them; other routines light each drawn face's vertices
    // as they would have been lit here, and nothing is done.
    void DeferVertexShading(const std::uint32_t* indices, std::uint32_t count,
                            const float* colour);
    // The per-vertex intensities (the marks after the intensity routine).
    float* Intensities() const { return vertexMarks; }
    // The normal of corner |k| of a call whose vertex is |v|; a zero normal
    // (lit by nothing) without a normal array.
    const float* NormalOf(std::uint32_t k, std::uint32_t v) const {
        if (!normals) return kDraskConstants.zeroVector;
        const std::uint32_t n = normalIndices ? normalIndices[k] : v;
        return normals + static_cast<std::size_t>(n) * normalStride;
    }

    // --- state (the raster objects and the draw handler use it directly) ---
    std::uint8_t clipNeeded = 0;
    std::uint8_t rasterMode = 0;
    std::int32_t presentOriginX = 0, presentOriginY = 0;
    TPixelBufferInfo output;
    TPixelBufferInfo depth;
    std::int32_t* depthBase = nullptr;
    std::int32_t depthBias = 0;
    std::int32_t lineDepthOffset = 0;
    std::int32_t viewport[4] = {0, 0, 0, 0};
    TFloatVector3D backgroundColor{0.3f, 0.3f, 0.3f};
    TFloatVector3D screenScale{1.0f, 1.0f, 1.0f};
    TFloatVector3D screenBias;
    float hither = 0.25f;
    float inverseHither = 4.0f;
    float yon = 16.0f;
    float clipDepth = 1.0f;
    std::int32_t depthStep = 0x08000000;
    std::int32_t depthLimit = 0x40000000;
    std::int32_t depthOffset = 0;
    TDraskDIB* outputDIB = nullptr;  // owned
    void* depthMemory = nullptr;     // owned, engine memory
    std::uint32_t depthPixelsNeeded = 0;
    std::uint32_t depthPixelsCapacity = 0;
    std::uint8_t lineAntialias = 1;
    std::uint8_t depthTest = 1;
    std::uint32_t vertexShading = 0;

    // Material and lighting.
    TFloatVector3D baseColor;
    TFloatVector3D ambientColor;
    TFloatVector3D specularColor{0.8f, 0.8f, 0.8f};
    TFloatVector3D emissiveColor;
    TFloatVector3D diffuseColor{1.0f, 1.0f, 1.0f};
    float specularSharpness = 10.0f;
    float specularStrength = 2.0f;
    TDraskVertexColorRoutine vertexColorRoutine = nullptr;
    TDraskVertexIntensityRoutine vertexIntensityRoutine = nullptr;
    std::uint8_t twoSidedLighting = 0;
    float opacity = 1.0f;
    std::uint32_t hitIds[2] = {0, 0};
    // Depth cueing.
    std::uint8_t fogEnabled = 0;
    TFloatVector3D fogColor;
    TFloatVector3D fogTint{0.0f, 0.5f, 0.99609375f};
    TFloatVector3D fogBias;
    float fogDensity = 2.0f;
    float fogStart = 1.0f;
    float fogScale = 4.0f;
    std::uint32_t fogMode = 2;
    TFloatVector3D normalScale{1.0f, 1.0f, 1.0f};
    TFloatVector3D positionScale{1.0f, 1.0f, 1.0f};
    std::uint8_t renormalize = 0;

    std::uint8_t transformFlag = 0;
    TDraskGeometryBuffers geometry;
    std::uint32_t lockDepth = 0;
    win32::HDC outputDC = nullptr;
    std::uint32_t dcDepth = 0;

    // Vertex arrays (the caller's, not owned) and the work-array pointers.
    std::uint32_t positionCount = 0, normalCount = 0, colorCount = 0, texCoordCount = 0;
    std::uint32_t positionStride = 3, normalStride = 3, colorStride = 3,
                  texCoordStride = 3;
    const float* positions = nullptr;
    const float* normals = nullptr;
    const float* colors = nullptr;
    const float* texCoords = nullptr;
    TFloatVector3D defaultColor{0.5f, 0.5f, 0.5f};
    float* cameraPositions = nullptr;
    float* screenPositions = nullptr;
    float* vertexColors = nullptr;
    float* scaledTexCoords = nullptr;
    float* sphereCoords = nullptr;
    float* vertexMarks = nullptr;
    const TPixelBufferInfo* texture = nullptr;
    std::uint32_t textureMode = 0;
    const std::uint32_t* texCoordIndices = nullptr;
    const std::uint32_t* normalIndices = nullptr;
    float texScaleU = 16.0f, texScaleV = 16.0f;

    TPixelBufferInfo* litSphereImage = nullptr;
    TDraskDIB* litSphereDIB = nullptr;  // owned

    // Members.
    TDraskFlatInterpolator flatInterpolator;
    TDraskGouraudInterpolator gouraudInterpolator;
    TDraskRampInterpolator rampInterpolator;
    TDraskTintInterpolator tintInterpolator;
    TDraskLitTextureInterpolator litTextureInterpolator;
    TDraskTextureInterpolator textureInterpolator;
    TDraskSphereMapInterpolator sphereMapInterpolator;
    TDraskHitInterpolator hitInterpolator;
    TDraskLineDrawer lineDrawer;
    TDraskSphereMapLineDrawer sphereMapLineDrawer;

    TDraskFlatRasterizer flatRasterizer, hitRasterizer;
    TDraskFlatClipRasterizer flatClipRasterizer, hitClipRasterizer;
    TDraskGouraudRasterizer gouraudRasterizer;
    TDraskGouraudClipRasterizer gouraudClipRasterizer;
    TDraskRampRasterizer rampRasterizer;
    TDraskRampClipRasterizer rampClipRasterizer;
    TDraskTintRasterizer tintRasterizer;
    TDraskTintClipRasterizer tintClipRasterizer;
    TDraskTextureRasterizer textureRasterizer;
    TDraskTextureClipRasterizer textureClipRasterizer;
    TDraskWireRasterizer wireRasterizer;
    TDraskWireClipRasterizer wireClipRasterizer;
    TDraskDotRasterizer dotRasterizer;
    TDraskDotClipRasterizer dotClipRasterizer;
    TDraskSphereMapRasterizer sphereMapRasterizer;
    TDraskSphereMapClipRasterizer sphereMapClipRasterizer;

    TDraskPolygonRasterizer* directRasterizer = nullptr;
    TDraskPolygonRasterizer* clipRasterizer = nullptr;
    TFloatVector3D referencePoint;
    TFloatVector3D viewDirection;
    TFloatVector3D screenOffset;
    std::uint8_t frontFacing = 1;
    std::uint8_t cullingOff = 0;

    TDraskLightArray lights;
    // The lights as the vertex routines last packed them.
    TDraskLightLanes lightLanes;
    TDraskLitSphere litSphere;
    TDraskShadeCache shadeCache;
    // The ramp the ramp raster objects used last and the key it was asked for.
    TDraskShadeEntry* lastRamp = nullptr;
    float lastRampKey = -1.0f;

  private:
    // The pair of raster mode |mode|.
    TDraskRasterPair PairOf(std::uint32_t mode);
    void RefreshRasterizer(TDraskPolygonRasterizer& r);
    // The six work-array pointers from the geometry buffers.
    void RefreshWorkPointers();
    // Every interpolator, in the order their routines are chosen.
    template <class Visit>
    void ForEachInterpolator(Visit&& visit);
    // Every raster object.
    template <class Visit>
    void ForEachRasterizer(Visit&& visit);
    // normalScale, positionScale and renormalize from the axis scales |s|.
    void SetLightScale(const TFloatVector3D& s);
    // Drops the own output's DIB.
    void DeleteOutputDIB();
};
