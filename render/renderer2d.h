// The 2D path renderer (TDrask2DRenderer): one current path of lines,
// quadratic and cubic curves, filled with 8 x 8 supersampled antialiasing,
// stroked with a width, join and cap, or drawn as hairlines, into a pixel
// buffer of 8, 16 or 32 bits; with the attributes, clearing, locking and
// presentation of its output and the offered path and texture transforms.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32/win32gdi.h"
#include "render/coveragerow.h"
#include "render/draskarray.h"
#include "render/draskdib.h"
#include "render/draskmatrix.h"
#include "render/floatvector3d.h"
#include "render/linedrawer.h"
#include "render/pixelbufferinfo.h"
#include "render/scanconverter.h"
#include "render/stroker.h"

// A point of a path in output pixels; z is carried along.
struct TDraskPathPoint {
    float x, y, z;
};

enum eDraskPointFlag : std::uint8_t {
    kDraskPointMove = 1,
    kDraskPointLine = 2,
    kDraskPointQuadratic = 4,  // control and end point
    kDraskPointCubic = 8,      // both control points and the end point
    kDraskPointClose = 16,     // ORed onto the last point of a subpath
};

// What PaintPath does with the current path.
enum eDraskPaintMode : std::uint32_t {
    kDraskPaintFill = 0,
    kDraskPaintStroke = 1,
    kDraskPaintHairline = 2,
    kDraskPaintNone = 3,
};

// An affine transform of the renderer with the flag that says it changed.
struct TDrask2DTransform {
    TDraskMatrix matrix;
    std::uint8_t changed = 1;

    void Reset();
    void Scale(float x, float y, float z);
    void Translate(float x, float y, float z);
    // RotateY by |a|, RotateX by |b|, RotateZ by |c| (radians).
    void Rotate(float a, float b, float c);
    void RotateZ(float angle);
    void Set(const TDraskMatrix& m);
    void MultiplyAfter(const TDraskMatrix& m);
    void MultiplyBefore(const TDraskMatrix& m);
    // Maps (x, y, 1) in place to (x', y').
    void Map(float* xy) const;
};

// Attributes a caller saves and restores around its own drawing.
struct TDrask2DAttributes {
    std::uint8_t valid = 0;
    float halfLineWidth = 0;
    std::uint32_t lineJoin = 0, lineCap = 0, fillRule = 0;
    std::uint32_t fillColorPacked = 0, strokeColorPacked = 0;
    float fillColor[3] = {0, 0, 0}, strokeColor[3] = {0, 0, 0};
};

class TDrask2DRenderer {
  public:
    TDrask2DRenderer();
    TDrask2DRenderer(const TDrask2DRenderer&) = delete;
    TDrask2DRenderer& operator=(const TDrask2DRenderer&) = delete;
    ~TDrask2DRenderer();

    bool IsValid() const { return valid; }

    // Output. SetOutputBitmap draws into the pixels |info| describes (which
    // the caller keeps alive) with the viewport the whole of them.
    bool SetOutputBitmap(TPixelBufferInfo info);
    const TPixelBufferInfo& Output() const { return output; }
    // The 16-bit layout of the output.
    const TDraskChannelLayout& ChannelLayout() const { return layout; }
    // An offscreen bitmap of |width| x |height| owned by the renderer, at
    // |depth| bits (0: the screen's). Direct video surfaces are not
    // available here; asking for one gives the bitmap.
    bool CreateOutput(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                      win32::HWND window, bool useDirectDraw);
    void ReleaseOutput();
    void SetBackgroundColor(float r, float g, float b);
    // Fills |rect| (left, top, right, bottom; null: everything) within the
    // viewport with the background colour; 8-bit outputs get zeros.
    void Clear(const std::int32_t* rect = nullptr);
    bool LockOutput();
    void UnlockOutput();
    void SetViewport(std::int32_t left, std::int32_t top, std::int32_t right,
                     std::int32_t bottom);
    void SetViewport(const std::int32_t* rect);
    void SetPresentOrigin(std::int32_t x, std::int32_t y) {
        presentOriginX = x;
        presentOriginY = y;
    }
    win32::HDC GetOutputDC();
    void ReleaseOutputDC();
    // Copies the viewport of an owned offscreen output, moved by the present
    // origin, into |dc|; false while locked or without one.
    bool PresentToDC(win32::HDC dc);
    // Copies the output into |window|'s client area, centred or at the
    // present origin.
    bool PresentToWindow(win32::HWND window, bool centre);

    // Attributes.
    void SetFillColor(float r, float g, float b);
    void SetStrokeColor(float r, float g, float b);
    void SetFillColorPacked(std::uint32_t rgb);
    void SetStrokeColorPacked(std::uint32_t rgb);
    TFloatVector3D GetFillColor() const {
        return {fillColor[0], fillColor[1], fillColor[2]};
    }
    TFloatVector3D GetStrokeColor() const {
        return {strokeColor[0], strokeColor[1], strokeColor[2]};
    }
    std::uint32_t fillColorPackedValue() const { return fillColorPacked; }
    std::uint32_t strokeColorPackedValue() const { return strokeColorPacked; }
    void SetHalfLineWidth(float w) { halfLineWidth = w; }
    float GetHalfLineWidth() const { return halfLineWidth; }
    void SetLineJoin(std::uint32_t j) { lineJoin = j; }
    void SetLineCap(std::uint32_t c) { lineCap = c; }
    void SetTextureFiltering(std::uint32_t mode);
    void SetFillRule(std::uint32_t rule) { fillRule = rule; }
    void SetSampleCount(std::uint32_t count);
    std::uint32_t GetSampleCount() const { return sampleCount; }
    void SetOpacity(std::uint32_t level);
    void SetNoAntialias(std::uint8_t on) { noAntialias = on; }
    void SetSnapToPixels(std::uint8_t on) { snapToPixels = on; }
    void SaveAttributes(TDrask2DAttributes& record) const;
    void RestoreAttributes(const TDrask2DAttributes& record);
    // A combine function for every drawn pixel (null: plain blending).
    void SetPixelFunction(TDraskPixelCombine function);

    // Path building.
    bool NewPath();
    bool MoveTo(float x, float y) { return MoveTo3(x, y, depth); }
    bool LineTo(float x, float y) { return LineTo3(x, y, depth); }
    bool QuadTo(float cx, float cy, float x, float y) {
        return QuadTo3(cx, cy, depth, x, y, depth);
    }
    bool CurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
        return CurveTo3(c1x, c1y, depth, c2x, c2y, depth, x, y, depth);
    }
    bool LineTo(const float* p) { return LineTo(p[0], p[1]); }
    bool QuadTo(const float* c, const float* p) { return QuadTo(c[0], c[1], p[0], p[1]); }
    bool CurveTo(const float* c1, const float* c2, const float* p) {
        return CurveTo(c1[0], c1[1], c2[0], c2[1], p[0], p[1]);
    }
    bool MoveTo3(float x, float y, float z);
    bool LineTo3(float x, float y, float z);
    bool QuadTo3(float cx, float cy, float cz, float x, float y, float z);
    bool CurveTo3(float c1x, float c1y, float c1z, float c2x, float c2y, float c2z,
                  float x, float y, float z);
    // Marks the end of the subpath; false on an empty path.
    bool ClosePath();
    std::uint32_t GetPointCount() const { return points.count; }
    void GetPoints2(float* xy) const;
    void GetPoints3(float* xyz) const;
    void GetFlags(std::uint8_t* out) const;
    TDraskPathPoint* PointData() { return points.data; }
    std::uint8_t* FlagData() { return pointFlags.data; }
    // A closed rectangle; the mode as in PaintPath (3 appends it to the path).
    bool Rectangle(float left, float top, float right, float bottom, std::uint32_t mode);
    bool Rectangle(const std::int32_t* ltrb, std::uint32_t mode);
    // 0 fill, 1 stroke, 2 hairline the current path, 3 nothing; false above 3.
    bool PaintPath(std::uint32_t mode);

    // Painting |count| points of two (or, for the 3 forms, three) floats with
    // |flags| (null: the first point moves, the others are lines), or the
    // current path when |xy| is null.
    bool FillPath(std::uint32_t count, const float* xy, const std::uint8_t* flags);
    bool StrokePath(std::uint32_t count, const float* xy, const std::uint8_t* flags);
    bool HairlinePath(std::uint32_t count, const float* xy, const std::uint8_t* flags);
    bool FillPath3(std::uint32_t count, const float* xyz, const std::uint8_t* flags);
    bool StrokePath3(std::uint32_t count, const float* xyz, const std::uint8_t* flags);
    bool HairlinePath3(std::uint32_t count, const float* xyz, const std::uint8_t* flags);

    // Offered transforms, projection, texture and mask.
    TDrask2DTransform& PathTransform() { return pathTransform; }
    TDrask2DTransform& TextureTransform() { return textureTransform; }
    void SetProjection(float sx, float sy, float sz, float ox, float oy, float oz);
    void SetProjectionOn(std::uint8_t on) { projectionOn = on; }
    void SetTexture(const TPixelBufferInfo* image);
    void SetMask(const TPixelBufferInfo* maskImage);

    // The members, for the owner's tests and tools.
    TDraskScanConverter& FillConverter() { return fillConverter; }
    TDraskLineDrawer& LineDrawer() { return lineDrawer; }
    const std::int32_t* Viewport() const { return viewport; }

  private:
    enum class Paint { kFill, kStroke, kHairline };
    bool PaintPoints(Paint kind, std::uint32_t count, const float* pts,
                     std::uint32_t stride, const std::uint8_t* flags);
    bool AddPathPoint(float x, float y, float z, std::uint8_t flag);
    // Maps the points into the array painted from and gives it (stride 3);
    // snapped strokes land on pixel centres.
    const float* PreparePoints(std::uint32_t count, const float* pts,
                               std::uint32_t stride, bool forStroke);
    std::uint32_t CountCurveSegments(const float* pts, std::uint32_t count,
                                     const std::uint8_t* flags);
    bool FillCore(const float* pts, std::uint32_t count, const std::uint8_t* flags);
    bool StrokeCore(std::uint32_t count, const float* pts, std::uint32_t stride,
                    const std::uint8_t* flags);
    bool HairlineCore(std::uint32_t count, const float* pts, std::uint32_t stride,
                      const std::uint8_t* flags);
    void HandOutput();

    std::uint8_t valid = 0;
    std::int32_t presentOriginX = 0, presentOriginY = 0;
    TPixelBufferInfo output;
    std::unique_ptr<TDraskDIB> outputDIB;
    std::int32_t viewportArea = 0;
    std::int32_t viewport[4] = {0, 0, 0, 0};
    float backgroundColor[3] = {0.3f, 0.3f, 0.3f};
    std::uint32_t sampleCount = 8;
    std::uint32_t opacity = 256;
    std::uint8_t noAntialias = 0;
    std::uint8_t snapToPixels = 0;
    std::uint32_t fillRule = 0;
    std::uint32_t filterMode = 0;
    std::uint32_t fillColorPacked = 0;
    float fillColor[3] = {0, 0, 0};
    float halfLineWidth = 6.0f;
    std::uint32_t lineJoin = kDraskJoinRound;
    std::uint32_t lineCap = kDraskCapRound;
    std::uint32_t strokeColorPacked = 0;
    float strokeColor[3] = {0, 0, 0};
    std::uint32_t lockDepth = 0;
    win32::HDC outputDC = nullptr;
    std::uint32_t dcDepth = 0;
    TDraskArray<std::uint8_t> curveSegments;
    TDraskArray<std::uint8_t> pointFlags;
    TDraskArray<TDraskPathPoint> points;
    // Transformed points of the current path while a transform is in force.
    TDraskArray<TDraskPathPoint> prepared;
    float subpathStart[3] = {0, 0, 0};
    float currentPoint[3] = {0, 0, 0};
    float depth = 1.0f;
    std::uint32_t subpathPoints = 0;
    TDraskScanConverter fillConverter;
    TDraskScanConverter spareConverter;
    TDraskStroker stroker;
    TDraskLineDrawer lineDrawer;
    TDrask2DTransform pathTransform;
    float projectionScale[3] = {1, 1, 1};
    float projectionOffset[3] = {0, 0, 0};
    std::uint8_t projectionOn = 0;
    TDrask2DTransform textureTransform;
    TPixelBufferInfo texture;
    std::uint8_t textureOn = 0;
    TDraskMatrix combinedTransform;
    TFloatVector3D textureCoords[3];
    TFloatVector3D textureSourcePoints[3];
    TFloatVector3D textureMappedPoints[3];
    const TPixelBufferInfo* mask = nullptr;
    TDraskChannelLayout layout = DraskMakeChannelLayout(5, 5, 5);
    TDraskPixelCombine combine = nullptr;
};
