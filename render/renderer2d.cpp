// The 2D path renderer: output and attributes, the current path, and the
// three paint modes (fill, stroke, hairline) that flatten the path and feed
// the scan converter, the stroker or the line drawer.
#include "render/renderer2d.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cwchar>

#include "render/draskconstants.h"
#include "render/drasktask.h"
#include "render/spanfills.h"

namespace {

// Packs red, green and blue into bits 16-23, 8-15 and 0-7 and leaves the top byte 0.
// SetFillColorPacked and SetStrokeColorPacked mask to the same form.
std::uint32_t PackColour(const float* c) {
    return (DraskChannelToByte(c[0]) << 16) | (DraskChannelToByte(c[1]) << 8) |
           DraskChannelToByte(c[2]);
}

// Divides each byte by 255 and ignores bits 24-31: 0x336699 gives 0.2, 0.4 and 0.6.
void UnpackColour(std::uint32_t rgb, float* c) {
    c[0] = static_cast<float>(((rgb >> 16) & 255u) / 255.0);
    c[1] = static_cast<float>(((rgb >> 8) & 255u) / 255.0);
    c[2] = static_cast<float>((rgb & 255u) / 255.0);
}

// HairlineCore uses this to drop a line with an infinite or NaN end, such as PreparePoints yields
// when it divides by a z of 0.
bool Finite(float x0, float y0, float x1, float y1) {
    return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) &&
           std::isfinite(y1);
}

// The flag of point |i| of a walk: the caller's, or move then lines.
std::uint8_t FlagAt(const std::uint8_t* flags, std::uint32_t i) {
    // Without flags the points form one open polyline. FillCore still closes it at the end, while
    // StrokeCore gives it two caps.
    if (flags) return flags[i];
    return i == 0 ? std::uint8_t{kDraskPointMove} : std::uint8_t{kDraskPointLine};
}

// The pixel hook of the line drawer while a combine function is set.

}  // namespace

// ---- Transforms ----

void TDrask2DTransform::Reset() {
    matrix = TDraskMatrix();
    // Each change of the matrix sets this mark, and FillCore tests it to decide whether
    // combinedTransform must be rebuilt. Code that writes the matrix directly has to set it too.
    changed = 1;
}
void TDrask2DTransform::Scale(float x, float y, float z) {
    const float s[3] = {x, y, z};
    matrix.Scale(s);
    changed = 1;
}
void TDrask2DTransform::Translate(float x, float y, float z) {
    const float t[3] = {x, y, z};
    matrix.Translate(t);
    changed = 1;
}
// The angles turn about Y, X and Z in that order. Rotations do not commute, so swapping the calls
// would give another orientation for the same arguments.
void TDrask2DTransform::Rotate(float a, float b, float c) {
    matrix.RotateY(a);
    matrix.RotateX(b);
    matrix.RotateZ(c);
    changed = 1;
}
void TDrask2DTransform::RotateZ(float angle) {
    matrix.RotateZ(angle);
    changed = 1;
}
void TDrask2DTransform::Set(const TDraskMatrix& m) {
    matrix = m;
    changed = 1;
}
// The first argument of Multiply receives the product, as in FillCore, so here the matrix is
// source and destination at once.
void TDrask2DTransform::MultiplyAfter(const TDraskMatrix& m) {
    matrix.Multiply(matrix, m);
    changed = 1;
}
void TDrask2DTransform::MultiplyBefore(const TDraskMatrix& m) {
    matrix.MultiplyBefore(matrix, m);
    changed = 1;
}
// Transforms one x, y pair in place: the same array is read and written, with a stride of 2 floats
// on both sides.
void TDrask2DTransform::Map(float* xy) const {
    matrix.TransformPoints(xy, 2, xy, 2, 1, true);
}

// ---- Life cycle and output ----

TDrask2DRenderer::TDrask2DRenderer() {
    // Only these three arrays decide valid. The prepared array is left out of it, and
    // PreparePoints checks its growth when it is needed.
    const bool a = curveSegments.Init(0, 16, 64, false);
    const bool b = pointFlags.Init(0, 16, 64, false);
    const bool c = points.Init(0, 16, 64, false);
    prepared.Init(0, 0, 64, false);
    valid = a && b && c;
    // The stroker sends its outline to the converter that also does the fills, so both share its
    // colour, winding rule and edge list. The pointer refers to a member of this object and would
    // go stale if the object were moved in memory.
    stroker.sink = &fillConverter;
    SetSampleCount(8);
    SetBackgroundColor(0.3f, 0.3f, 0.3f);
    SetFillColorPacked(0);
    SetStrokeColorPacked(0);
}

// Device contexts are given back before the bitmap they belong to goes, and the bitmap before the
// path arrays.
TDrask2DRenderer::~TDrask2DRenderer() {
    while (dcDepth) ReleaseOutputDC();
    ReleaseOutput();
    curveSegments.Free();
    pointFlags.Free();
    points.Free();
    prepared.Free();
}

// The converters and the line drawer point at the output record but receive the clip rectangle as
// values. Each change of the viewport therefore has to end with this call, or they would go on
// clipping to the old one.
void TDrask2DRenderer::HandOutput() {
    for (TDraskScanConverter* c : {&fillConverter, &spareConverter}) {
        c->output = &output;
        c->SetClip(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    lineDrawer.output = &output;
    lineDrawer.clipLeft = viewport[0];
    lineDrawer.clipTop = viewport[1];
    lineDrawer.clipRight = viewport[2];
    lineDrawer.clipBottom = viewport[3];
}

// Takes over the description, not the pixels, and opens the viewport to the whole bitmap. The
// channel layout is derived here because Clear and CombineHook need it for 16-bit pixels.
bool TDrask2DRenderer::SetOutputBitmap(TPixelBufferInfo info) {
    output = info;
    viewport[0] = viewport[1] = 0;
    viewport[2] = static_cast<std::int32_t>(output.width);
    viewport[3] = static_cast<std::int32_t>(output.height);
    viewportArea = viewport[2] * viewport[3];
    layout = DraskOutputLayout(output);
    HandOutput();
    return true;
}

void TDrask2DRenderer::ReleaseOutput() {
    // A bitmap handed in by the caller without an outputDIB is left attached, since there is
    // nothing owned to free.
    if (!outputDIB) return;
    while (dcDepth) ReleaseOutputDC();
    outputDIB.reset();
    // Replaces the record that still points into the freed bitmap, and passes the new clip on
    // through HandOutput.
    SetOutputBitmap(TPixelBufferInfo{});
}

// A depth of 0 means the screen's. Only 16 is then kept and everything else becomes 32, so a
// request for 8 or 24 gives 32 bits. Both sides are raised to at least 2 pixels.
bool TDrask2DRenderer::CreateOutput(std::uint32_t width, std::uint32_t height,
                                    std::uint32_t bits, win32::HWND, bool) {
    if (bits == 0) bits = DraskScreenDepth();
    const std::uint32_t bitmapDepth = bits == 16 ? 16 : 32;
    width = std::max(width, 2u);
    height = std::max(height, 2u);
    // The old bitmap goes before the new one is made, so both do not have to fit in memory
    // together. When creation fails the renderer is left without an owned output.
    ReleaseOutput();
    auto dib = std::make_unique<TDraskDIB>(width, height, bitmapDepth, true, true);
    if (!dib->IsValid) return false;
    outputDIB = std::move(dib);
    return SetOutputBitmap(outputDIB->pixelBuffer());
}

// Limits each channel from above only. The packed form is made in Clear, so a new colour shows at
// the next Clear.
void TDrask2DRenderer::SetBackgroundColor(float r, float g, float b) {
    const float limit = kDraskConstants.colorLimit;
    backgroundColor[0] = std::min(r, limit);
    backgroundColor[1] = std::min(g, limit);
    backgroundColor[2] = std::min(b, limit);
}

// A null rect clears the whole viewport; otherwise the rect is cut to it. With a viewport 100
// wide, a rect from 90 to 120 clears columns 90 to 99, as right and bottom are exclusive.
void TDrask2DRenderer::Clear(const std::int32_t* rect) {
    std::int32_t l = viewport[0], t = viewport[1], r = viewport[2], b = viewport[3];
    if (rect) {
        l = std::max(l, rect[0]);
        t = std::max(t, rect[1]);
        r = std::min(r, rect[2]);
        b = std::min(b, rect[3]);
    }
    // An empty intersection must stop here: r - l below zero would turn into a huge count once
    // cast to size_t.
    if (l >= r || t >= b || !output.firstRow) return;
    const std::uint32_t packed = PackColour(backgroundColor);
    for (std::int32_t y = t; y < b; ++y) {
        std::uint8_t* row = output.Row(static_cast<std::uint32_t>(y));
        if (output.bitsPerPixel == 32) {
            // wmemset writes whole 32-bit pixels only where wchar_t has four bytes. The assertion
            // stops the build elsewhere, where the fill would write units of the wrong size.
            static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
            std::wmemset(reinterpret_cast<wchar_t*>(row) + l,
                         static_cast<wchar_t>(packed), static_cast<std::size_t>(r - l));
        } else if (output.bitsPerPixel == 16) {
            // Keeps the top five bits of each channel, so a byte of 76 becomes 9, and shifts red
            // and green to where the output's layout has them. Blue sits in the lowest bits.
            const std::uint16_t v = static_cast<std::uint16_t>(
                (((packed >> 19) & 31u) << layout.redShift) |
                (((packed >> 11) & 31u) << layout.greenShift) | ((packed >> 3) & 31u));
            std::fill(reinterpret_cast<std::uint16_t*>(row) + l,
                      reinterpret_cast<std::uint16_t*>(row) + r, v);
        } else {
            // At other depths the background colour is not used and the bytes are set to 0. The
            // lower limit of 1 keeps a record with bytesPerPixel 0 from giving an empty range.
            const std::uint32_t bpp = std::max(output.bytesPerPixel, 1u);
            std::fill(row + l * bpp, row + r * bpp, std::uint8_t{0});
        }
    }
}

// Locks nest. While the count is above 0, PresentToDC and PresentToWindow refuse to copy; the
// painting methods here do not look at it.
bool TDrask2DRenderer::LockOutput() {
    ++lockDepth;
    return true;
}

// A surplus call is ignored, so the count cannot drop below 0 and leave the output locked.
void TDrask2DRenderer::UnlockOutput() {
    if (lockDepth) --lockDepth;
}

// Cuts the rectangle to the output: on a 640 wide bitmap, -10 to 700 becomes 0 to 640. A rectangle
// wholly outside ends up with left not below right, which Clear treats as empty.
void TDrask2DRenderer::SetViewport(std::int32_t left, std::int32_t top,
                                   std::int32_t right, std::int32_t bottom) {
    viewport[0] = std::max(left, 0);
    viewport[1] = std::max(top, 0);
    viewport[2] = std::min(right, static_cast<std::int32_t>(output.width));
    viewport[3] = std::min(bottom, static_cast<std::int32_t>(output.height));
    HandOutput();
}

void TDrask2DRenderer::SetViewport(const std::int32_t* rect) {
    if (rect) {
        SetViewport(rect[0], rect[1], rect[2], rect[3]);
    } else {
        SetViewport(0, 0, static_cast<std::int32_t>(output.width),
                    static_cast<std::int32_t>(output.height));
    }
}

// Calls nest and share one handle: the first fetches it from the bitmap, later ones raise the
// count. A null result leaves the count as it was, so it must not be paired with ReleaseOutputDC.
win32::HDC TDrask2DRenderer::GetOutputDC() {
    if (!outputDIB) return nullptr;
    if (dcDepth == 0) outputDC = outputDIB->GetDC();
    if (!outputDC) return nullptr;
    ++dcDepth;
    return outputDC;
}

// The handle goes back to the bitmap when the last holder releases it. Calls beyond that do
// nothing.
void TDrask2DRenderer::ReleaseOutputDC() {
    if (!dcDepth) return;
    if (--dcDepth == 0) {
        if (outputDIB) outputDIB->ReleaseDC();
        outputDC = nullptr;
    }
}

// Copies the viewport's part of the bitmap to the same coordinates shifted by the present origin.
// Source and destination have equal size, so nothing is scaled. It needs an owned bitmap and no
// open lock.
bool TDrask2DRenderer::PresentToDC(win32::HDC dc) {
    if (lockDepth || !outputDIB || !dc) return false;
    const win32::RECT source{viewport[0], viewport[1], viewport[2], viewport[3]};
    const win32::RECT destination{
        viewport[0] + presentOriginX, viewport[1] + presentOriginY,
        viewport[2] + presentOriginX, viewport[3] + presentOriginY};
    return outputDIB->Blit(dc, destination, source) != 0;
}

// Copies the whole bitmap, whatever the viewport. Centring replaces the present origin: a 640 wide
// output in an 800 wide client starts at 80, and in a 600 wide one at -20, which cuts both sides
// equally.
bool TDrask2DRenderer::PresentToWindow(win32::HWND window, bool centre) {
    if (lockDepth || !outputDIB || !window) return false;
    win32::RECT client{};
    if (!win32::GetClientRect(window, &client)) return false;
    win32::HDC dc = win32::GetDC(window);
    if (!dc) return false;
    std::int32_t x = presentOriginX, y = presentOriginY;
    const std::int32_t w = static_cast<std::int32_t>(output.width);
    const std::int32_t h = static_cast<std::int32_t>(output.height);
    if (centre) {
        x = (client.right - client.left - w) / 2;
        y = (client.bottom - client.top - h) / 2;
    }
    const bool ok = outputDIB->Blit(dc, win32::RECT{x, y, x + w, y + h},
                                    win32::RECT{0, 0, w, h}) != 0;
    // The result of Blit is kept first so that the window's context is released on success and
    // failure alike.
    win32::ReleaseDC(window, dc);
    return ok;
}

// ---- Attributes ----

void TDrask2DRenderer::SetFillColor(float r, float g, float b) {
    // The floats are kept as given and the packed form is derived from them. FillCore paints with
    // the packed one, so both have to change together.
    fillColor[0] = r;
    fillColor[1] = g;
    fillColor[2] = b;
    fillColorPacked = PackColour(fillColor);
}

void TDrask2DRenderer::SetStrokeColor(float r, float g, float b) {
    strokeColor[0] = r;
    strokeColor[1] = g;
    strokeColor[2] = b;
    strokeColorPacked = PackColour(strokeColor);
}

// Here the packed value leads and the floats follow. Bits 24-31 are dropped.
void TDrask2DRenderer::SetFillColorPacked(std::uint32_t rgb) {
    fillColorPacked = rgb & 0x00FFFFFFu;
    UnpackColour(rgb, fillColor);
}

void TDrask2DRenderer::SetStrokeColorPacked(std::uint32_t rgb) {
    strokeColorPacked = rgb & 0x00FFFFFFu;
    UnpackColour(rgb, strokeColor);
}

void TDrask2DRenderer::SetTextureFiltering(std::uint32_t mode) {
    filterMode = mode;
    fillConverter.coverage.SetFiltering(mode);
}

// Accepts 0, 2 and 8 and turns any other count into 4, so 3 and 16 both give 4. Count 0 or
// noAntialias gives a factor of 1 and a line drawer without antialiasing. The noAntialias setting
// is read during this call, so a change to it needs another call.
void TDrask2DRenderer::SetSampleCount(std::uint32_t count) {
    sampleCount = count == 0 || count == 2 || count == 8 ? count : 4;
    const bool aliased = sampleCount == 0 || noAntialias;
    fillConverter.sampleFactor = aliased ? 1.0f : static_cast<float>(sampleCount);
    lineDrawer.SetAntialias(aliased ? 0 : 1);
}

// The scale runs from 0 to 256, with larger values cut to 256. The member keeps the level because
// StrokeCore derives the weaker opacity of thin lines from it.
void TDrask2DRenderer::SetOpacity(std::uint32_t level) {
    opacity = std::min<std::uint32_t>(level, 256);
    lineDrawer.SetOpacity(opacity);
    fillConverter.SetOpacity(opacity);
}

// Stores line, fill rule and colour settings. Opacity, sample count, transforms, texture and mask
// are not part of the record. Both forms of each colour are saved, so restoring does not round
// them.
void TDrask2DRenderer::SaveAttributes(TDrask2DAttributes& record) const {
    record.valid = 1;
    record.halfLineWidth = halfLineWidth;
    record.lineJoin = lineJoin;
    record.lineCap = lineCap;
    record.fillRule = fillRule;
    record.fillColorPacked = fillColorPacked;
    record.strokeColorPacked = strokeColorPacked;
    std::copy(fillColor, fillColor + 3, record.fillColor);
    std::copy(strokeColor, strokeColor + 3, record.strokeColor);
}

// A record that was not filled by SaveAttributes, with valid still 0, changes nothing. Nothing
// needs passing on to the converter or stroker here, since the painters hand these values over at
// each call.
void TDrask2DRenderer::RestoreAttributes(const TDrask2DAttributes& record) {
    if (!record.valid) return;
    halfLineWidth = record.halfLineWidth;
    lineJoin = record.lineJoin;
    lineCap = record.lineCap;
    fillRule = record.fillRule;
    fillColorPacked = record.fillColorPacked;
    strokeColorPacked = record.strokeColorPacked;
    std::copy(record.fillColor, record.fillColor + 3, fillColor);
    std::copy(record.strokeColor, record.strokeColor + 3, strokeColor);
}

namespace {

// Reads, combines and blends one output pixel for the line drawer; the
// drawer never hands over a pixel outside its output.
std::int32_t CombineHook(std::int32_t x, std::int32_t y, std::uint32_t weight,
                         void* context) {
    // The context is the renderer that SetPixelFunction registered together with this hook.
    auto* c = static_cast<TDrask2DRenderer*>(context);
    const TPixelBufferInfo& out = c->Output();
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= out.width ||
        static_cast<std::uint32_t>(y) >= out.height) {
        return 0;
    }
    const TDraskLineDrawer& d = c->LineDrawer();
    const TDraskPixelCombine f = c->FillConverter().coverage.combine;
    std::uint8_t* row = out.Row(static_cast<std::uint32_t>(y));
    const std::uint32_t a = weight & 255u;
    if (out.bitsPerPixel == 32) {
        auto& px = reinterpret_cast<std::uint32_t*>(row)[x];
        // The combine function gets the new colour first and the present pixel second. Its result
        // is then blended over the pixel by the weight.
        px = DraskBlend32(px, f ? f(d.colour, px) : d.colour, a);
    } else if (out.bitsPerPixel == 16) {
        auto& px = reinterpret_cast<std::uint16_t*>(row)[x];
        // At 16 bits the function sees both colours already packed in the output's layout, not as
        // 0xRRGGBB, and its result is cut to 16 bits. The weight shrinks to five bits, so 200
        // becomes 25.
        const std::uint32_t src = DraskPack16(d.colour, c->ChannelLayout());
        px = DraskBlend16(px, f ? (f(src, px) & 0xFFFFu) : src, a >> 3,
                          c->ChannelLayout().redBlueMask);
    }
    return 0;
}

}  // namespace

// Fills apply the function inside the converters' coverage stage, lines through the hook. Without
// a function the hook is removed too, so the drawer does not call back for its pixels.
void TDrask2DRenderer::SetPixelFunction(TDraskPixelCombine function) {
    combine = function;
    fillConverter.coverage.combine = function;
    spareConverter.coverage.combine = function;
    lineDrawer.pixelHook = function ? CombineHook : nullptr;
    lineDrawer.pixelHookContext = function ? this : nullptr;
}

// ---- The path ----

bool TDrask2DRenderer::NewPath() {
    // Empties the point and flag arrays together. The current point and the subpath start keep
    // their values.
    points.SetCount(0);
    pointFlags.SetCount(0);
    return true;
}

// Points and flags must stay equally long because the painters index both with one counter. If the
// flag array cannot grow, the point just added is taken back.
bool TDrask2DRenderer::AddPathPoint(float x, float y, float z, std::uint8_t flag) {
    const std::uint32_t n = points.count;
    if (!points.SetCount(n + 1)) return false;
    points[n] = {x, y, z};
    if (!pointFlags.SetCount(n + 1)) {
        points.SetCount(n);
        return false;
    }
    pointFlags[n] = flag;
    return true;
}

// Starts a subpath and remembers its start. The current point moves even when the point cannot be
// stored, so the result has to be checked.
bool TDrask2DRenderer::MoveTo3(float x, float y, float z) {
    currentPoint[0] = subpathStart[0] = x;
    currentPoint[1] = subpathStart[1] = y;
    currentPoint[2] = subpathStart[2] = z;
    return AddPathPoint(x, y, z, kDraskPointMove);
}

bool TDrask2DRenderer::LineTo3(float x, float y, float z) {
    currentPoint[0] = x;
    currentPoint[1] = y;
    currentPoint[2] = z;
    return AddPathPoint(x, y, z, kDraskPointLine);
}

// Stores the control point, then the end point, both with the quadratic flag. The painters consume
// the two together, so nothing may be inserted between them.
bool TDrask2DRenderer::QuadTo3(float cx, float cy, float cz, float x, float y, float z) {
    currentPoint[0] = x;
    currentPoint[1] = y;
    currentPoint[2] = z;
    return AddPathPoint(cx, cy, cz, kDraskPointQuadratic) &&
           AddPathPoint(x, y, z, kDraskPointQuadratic);
}

// A cubic takes three entries, two controls and the end, each with the cubic flag. The painters
// recognise it at the first entry and skip the other two.
bool TDrask2DRenderer::CurveTo3(float c1x, float c1y, float c1z, float c2x, float c2y,
                                float c2z, float x, float y, float z) {
    currentPoint[0] = x;
    currentPoint[1] = y;
    currentPoint[2] = z;
    return AddPathPoint(c1x, c1y, c1z, kDraskPointCubic) &&
           AddPathPoint(c2x, c2y, c2z, kDraskPointCubic) &&
           AddPathPoint(x, y, z, kDraskPointCubic);
}

// Marks the last stored point instead of adding one, so a second call changes nothing. The current
// point is not moved back to the start. An empty path gives false.
bool TDrask2DRenderer::ClosePath() {
    if (points.count == 0 || pointFlags.count == 0) return false;
    pointFlags[pointFlags.count - 1] |= kDraskPointClose;
    return true;
}

// The caller's array must hold two floats for each stored point; z is left out.
void TDrask2DRenderer::GetPoints2(float* xy) const {
    for (std::uint32_t i = 0; i < points.count; ++i) {
        xy[2 * i] = points[i].x;
        xy[2 * i + 1] = points[i].y;
    }
}

// Needs room for three floats for each stored point.
void TDrask2DRenderer::GetPoints3(float* xyz) const {
    for (std::uint32_t i = 0; i < points.count; ++i) {
        xyz[3 * i] = points[i].x;
        xyz[3 * i + 1] = points[i].y;
        xyz[3 * i + 2] = points[i].z;
    }
}

void TDrask2DRenderer::GetFlags(std::uint8_t* out) const {
    std::copy(pointFlags.data, pointFlags.data + pointFlags.count, out);
}

// With kDraskPaintNone the rectangle is appended to the current path; any other mode first
// discards that path. The corners run left-top, right-top, right-bottom, left-bottom, so swapping
// left and right reverses the direction, which matters under the nonzero rule.
bool TDrask2DRenderer::Rectangle(float left, float top, float right, float bottom,
                                 std::uint32_t mode) {
    if (mode != kDraskPaintNone) NewPath();
    MoveTo(left, top);
    LineTo(right, top);
    LineTo(right, bottom);
    LineTo(left, bottom);
    ClosePath();
    return PaintPath(mode);
}

bool TDrask2DRenderer::Rectangle(const std::int32_t* ltrb, std::uint32_t mode) {
    return Rectangle(static_cast<float>(ltrb[0]), static_cast<float>(ltrb[1]),
                     static_cast<float>(ltrb[2]), static_cast<float>(ltrb[3]), mode);
}

// The result tells whether the mode is known, not whether painting succeeded. The null point array
// makes each painter use the current path.
bool TDrask2DRenderer::PaintPath(std::uint32_t mode) {
    switch (mode) {
        case kDraskPaintFill:
            FillPath(0, nullptr, nullptr);
            return true;
        case kDraskPaintStroke:
            StrokePath(0, nullptr, nullptr);
            return true;
        case kDraskPaintHairline:
            HairlinePath(0, nullptr, nullptr);
            return true;
        case kDraskPaintNone:
            return true;
        default:
            return false;
    }
}

// ---- Painting ----

bool TDrask2DRenderer::FillPath(std::uint32_t count, const float* xy,
                                const std::uint8_t* flags) {
    // A null array selects the current path, and count and flags are then ignored. This group
    // reads x, y pairs; the variants ending in 3 read x, y, z triples.
    return PaintPoints(Paint::kFill, count, xy, 2, flags);
}
bool TDrask2DRenderer::StrokePath(std::uint32_t count, const float* xy,
                                  const std::uint8_t* flags) {
    return PaintPoints(Paint::kStroke, count, xy, 2, flags);
}
bool TDrask2DRenderer::HairlinePath(std::uint32_t count, const float* xy,
                                    const std::uint8_t* flags) {
    return PaintPoints(Paint::kHairline, count, xy, 2, flags);
}
bool TDrask2DRenderer::FillPath3(std::uint32_t count, const float* xyz,
                                 const std::uint8_t* flags) {
    return PaintPoints(Paint::kFill, count, xyz, 3, flags);
}
bool TDrask2DRenderer::StrokePath3(std::uint32_t count, const float* xyz,
                                   const std::uint8_t* flags) {
    return PaintPoints(Paint::kStroke, count, xyz, 3, flags);
}
bool TDrask2DRenderer::HairlinePath3(std::uint32_t count, const float* xyz,
                                     const std::uint8_t* flags) {
    return PaintPoints(Paint::kHairline, count, xyz, 3, flags);
}

bool TDrask2DRenderer::PaintPoints(Paint kind, std::uint32_t count, const float* pts,
                                   std::uint32_t stride, const std::uint8_t* flags) {
    // Reads the stored points as a plain float array with a stride of 3, which relies on
    // TDraskPathPoint being three floats without padding.
    if (!pts) {
        count = points.count;
        pts = reinterpret_cast<const float*>(points.data);
        stride = 3;
        flags = pointFlags.data;
    }
    switch (kind) {
        case Paint::kFill: {
            if (count == 0) return true;
            // Only fills are prepared here. StrokeCore and HairlineCore can pass work to each
            // other with the raw points, so each prepares them itself after that decision;
            // preparing here as well would transform them twice.
            const float* p = PreparePoints(count, pts, stride, false);
            if (!p) return false;
            return FillCore(p, count, flags);
        }
        case Paint::kStroke:
            return StrokeCore(count, pts, stride, flags);
        case Paint::kHairline:
            return HairlineCore(count, pts, stride, flags);
    }
    return false;
}

// Returns x, y, z triples in output coordinates, or null when memory runs out. The steps run in a
// fixed order: transform, projection, snapping. The current path is recognised by its address, not
// its contents.
const float* TDrask2DRenderer::PreparePoints(std::uint32_t count, const float* pts,
                                             std::uint32_t stride, bool forStroke) {
    const bool ownPath = pts == reinterpret_cast<const float*>(points.data);
    const bool identity = pathTransform.matrix == TDraskMatrix();
    // With nothing to apply, the stored points serve directly and no copy is made.
    if (ownPath && identity && !projectionOn && !snapToPixels) {
        return pts;
    }
    // The current path keeps its own points: a transform is applied to a
    // copy, so that painting the same path twice draws it in one place.
    TDraskArray<TDraskPathPoint>& target = ownPath ? prepared : points;
    // For a caller's array the target is the points member, so painting it overwrites the points
    // of the current path.
    if (!target.SetCount(count)) return nullptr;
    if (!ownPath && !pointFlags.SetCount(count)) return nullptr;
    float* out = reinterpret_cast<float*>(target.data);
    pathTransform.matrix.TransformPoints(out, 3, pts, stride, count, true);
    if (projectionOn) {
        for (std::uint32_t i = 0; i < count; ++i) {
            float* p = out + 3 * i;
            // The perspective division uses the depth before p[2] is replaced by its reciprocal.
            // With x 10, scale 100, z 5 and offset 320, x becomes 520 and p[2] becomes 0.2.
            const float z = p[2];
            p[0] = p[0] * projectionScale[0] / z + projectionOffset[0];
            p[1] = p[1] * projectionScale[1] / z + projectionOffset[1];
            p[2] = z > 0 ? 1.0f / z : 0.0f;
        }
    }
    if (snapToPixels) {
        // Strokes are centred on the path, so the extra half puts a one pixel wide line on a
        // single row: y 10.3 becomes 10.5 and covers 10 to 11. Fills want the row's border and get
        // 10.
        const float extra = forStroke ? 0.5f : 0.0f;
        for (std::uint32_t i = 1; i < count; ++i) {
            float* a = out + 3 * (i - 1);
            float* b = out + 3 * i;
            // Only neighbouring points of nearly equal y are snapped, but then in both
            // coordinates. Sloping steps stay as they are.
            if (std::abs(b[1] - a[1]) < 0.0001f) {
                for (float* v : {a, a + 1, b, b + 1}) *v = std::floor(*v + 0.5f) + extra;
            }
        }
    }
    return out;
}

// Writes one entry per curve into curveSegments and returns the sum of the pieces, from which
// FillCore and StrokeCore size the edge list. The painters read the entries back by a running
// curve index, so they must use the same points, flags and branch conditions as this walk.
std::uint32_t TDrask2DRenderer::CountCurveSegments(const float* pts, std::uint32_t count,
                                                   const std::uint8_t* flags) {
    curveSegments.SetCount(0);
    std::uint32_t total = 0;
    const float* start = pts;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t f = FlagAt(flags, i);
        std::uint32_t pieces = 0;
        // A cubic flag without two further points is not taken as a curve. The painters make the
        // same test, which also keeps them from reading past the array.
        if ((f & kDraskPointCubic) && i + 2 < count) {
            pieces = DraskCubicPieces(start, pts + 3 * i, pts + 3 * (i + 1),
                                      pts + 3 * (i + 2));
            i += 2;
        } else if ((f & kDraskPointQuadratic) && i + 1 < count) {
            // A quadratic also gets an entry, which keeps the running index right for a cubic that
            // follows it.
            pieces = 1;
            i += 1;
        } else {
            start = pts + 3 * i;
            continue;
        }
        const std::uint32_t n = curveSegments.count;
        // If the array cannot grow the entry is missing, and the painters fall back to one piece
        // for a curve beyond the stored count.
        if (curveSegments.SetCount(n + 1))
            curveSegments[n] = static_cast<std::uint8_t>(pieces);
        total += pieces;
        // The index now stands on the curve's end point, which is where the next curve starts.
        start = pts + 3 * i;
    }
    return total;
}

// Sends every straight piece of the flattened path to the converter as an edge, closes each
// subpath, then renders once. BeginPath must come first and the colour and rule before Render.
bool TDrask2DRenderer::FillCore(const float* pts, std::uint32_t count,
                                const std::uint8_t* flags) {
    const std::uint32_t pieces = CountCurveSegments(pts, count, flags);
    subpathPoints = 0;
    TDraskScanConverter& c = fillConverter;
    if (!c.BeginPath(pieces + count)) return false;
    c.colour = fillColorPacked;
    // Fill rule 0 selects nonzero winding; any other value clears the flag.
    c.nonZero = fillRule == 0 ? 1 : 0;
    auto edge = [&c](float x0, float y0, float x1, float y1) {
        c.AddEdge(x0, y0, x1, y1);
    };
    float cur[2] = {0, 0}, start[2] = {0, 0};
    std::uint32_t curve = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t f = FlagAt(flags, i);
        const float* p = pts + 3 * i;
        if ((f & kDraskPointCubic) && i + 2 < count) {
            const std::uint32_t n =
                curve < curveSegments.count ? curveSegments[curve] : 1;
            ++curve;
            DraskFlattenCubic(cur, p, p + 3, p + 6, n, edge);
            i += 2;
            // Continues from the stored end point, not from the last flattened one, so rounding in
            // the flattening does not carry on into the next piece.
            cur[0] = pts[3 * i];
            cur[1] = pts[3 * i + 1];
            ++subpathPoints;
        } else if ((f & kDraskPointQuadratic) && i + 1 < count) {
            ++curve;
            i += 1;
            c.AddEdge(cur[0], cur[1], pts[3 * i], pts[3 * i + 1]);
            cur[0] = pts[3 * i];
            cur[1] = pts[3 * i + 1];
            ++subpathPoints;
        } else if (f & kDraskPointLine) {
            c.AddEdge(cur[0], cur[1], p[0], p[1]);
            cur[0] = p[0];
            cur[1] = p[1];
            ++subpathPoints;
        } else {
            // Filling needs closed outlines, so a move first closes a subpath left open. After an
            // explicit close the counter is 0 and no second closing edge is added.
            if (subpathPoints > 1) c.AddEdge(cur[0], cur[1], start[0], start[1]);
            start[0] = cur[0] = p[0];
            start[1] = cur[1] = p[1];
            subpathPoints = 1;
        }
        if (flags && (flags[i] & kDraskPointClose) && subpathPoints >= 3) {
            c.AddEdge(cur[0], cur[1], start[0], start[1]);
            subpathPoints = 0;
        }
    }
    if (subpathPoints > 1) c.AddEdge(cur[0], cur[1], start[0], start[1]);
    // Textures are used only with 32-bit pixels and sides that are powers of two, such as 256 x
    // 64. has_single_bit is false for 0, so empty images drop out too, and the shape is filled
    // with the plain colour.
    const bool texturable = texture.bitsPerPixel == 32 && texture.firstRow &&
                            std::has_single_bit(texture.width) &&
                            std::has_single_bit(texture.height);
    if (textureOn && texturable && c.edgeCount > 0) {
        // The product of the texture and path transforms is kept between fills and rebuilt when
        // either is marked as changed. It lets the texture follow the path.
        if (pathTransform.changed || textureTransform.changed) {
            textureTransform.matrix.Multiply(combinedTransform, pathTransform.matrix);
        }
        // Three point pairs fix the mapping from output to texture: the source points are
        // transformed here, while their texture coordinates stay as set.
        for (int k = 0; k < 3; ++k) {
            float v[3] = {textureSourcePoints[k].x, textureSourcePoints[k].y, 1.0f};
            combinedTransform.Transform(v, true);
            textureMappedPoints[k] = {v[0], v[1], v[2]};
        }
        c.SetTexture(&texture);
        c.texture = &texture;
        const float tc[3][3] = {{textureCoords[0].x, textureCoords[0].y, 0},
                                {textureCoords[1].x, textureCoords[1].y, 0},
                                {textureCoords[2].x, textureCoords[2].y, 0}};
        const float mp[3][3] = {{textureMappedPoints[0].x, textureMappedPoints[0].y, 0},
                                {textureMappedPoints[1].x, textureMappedPoints[1].y, 0},
                                {textureMappedPoints[2].x, textureMappedPoints[2].y, 0}};
        c.SetTextureMapping(mp[0], mp[1], mp[2], tc[0], tc[1], tc[2]);
    }
    const bool drawn = c.Render();
    // The converter also serves strokes and later fills, so the texture is taken away again after
    // rendering.
    c.SetTexture(nullptr);
    c.texture = nullptr;
    return drawn;
}

// Outlines the path with the stroker, which feeds segments, joins and caps to the converter, and
// renders them as one shape.
bool TDrask2DRenderer::StrokeCore(std::uint32_t count, const float* src,
                                  std::uint32_t stride, const std::uint8_t* flags) {
    // Lines up to one pixel wide go to the line drawer, with the opacity lowered in place of the
    // width: half width 0.25 at opacity 256 draws at 128. A width of 0 keeps the full opacity.
    // Masked or 8-bit output takes the converter instead.
    if (halfLineWidth <= 0.5f && !mask && output.bitsPerPixel != 8) {
        const std::uint32_t previous = lineDrawer.opacity;
        if (halfLineWidth > 0) {
            lineDrawer.SetOpacity(static_cast<std::uint32_t>(static_cast<float>(opacity) *
                                                             2.0f * halfLineWidth));
        }
        const bool drawn = HairlineCore(count, src, stride, flags);
        lineDrawer.SetOpacity(previous);
        return drawn;
    }
    if (count == 0) return true;
    const float* pts = PreparePoints(count, src, stride, true);
    if (!pts) return false;
    const std::uint32_t pieces = CountCurveSegments(pts, count, flags);
    subpathPoints = 0;
    TDraskScanConverter& c = fillConverter;
    c.colour = strokeColorPacked;
    const std::uint8_t savedRule = c.nonZero;
    // Segments, joins and caps overlap. Under the even-odd rule the overlaps would cancel out into
    // holes, so strokes use nonzero winding and put the fill's rule back afterwards.
    c.nonZero = 1;
    const std::uint32_t savedJoin = lineJoin;
    // On thin lines a round join is replaced by a bevel. The member itself is changed for the time
    // of the call, so each later return has to restore it.
    if (lineJoin == kDraskJoinRound && halfLineWidth <= 2.0f) lineJoin = kDraskJoinBevel;
    // Computed in 64 bits so that a large path is refused rather than wrapped to a small size. Ten
    // points without curves give 84 edges, or 384 with round joins.
    const std::uint64_t edges = (std::uint64_t{count} + 2 * pieces) * 2 + 64 +
                                (lineJoin == kDraskJoinRound ? 30ull * count : 0);
    if (edges > 0x7FFFFFFFu || !c.BeginPath(static_cast<std::uint32_t>(edges))) {
        lineJoin = savedJoin;
        c.nonZero = savedRule;
        return false;
    }
    TDraskStroker& s = stroker;
    s.halfWidth = halfLineWidth;
    s.join = lineJoin;
    s.cap = lineCap;
    s.Begin();
    float prev2[2] = {0, 0}, prev[2] = {0, 0}, cur[2] = {0, 0}, start[2] = {0, 0},
          firstEnd[2] = {0, 0};
    auto set = [](float* d, const float* v) {
        d[0] = v[0];
        d[1] = v[1];
    };
    auto same = [](const float* a, const float* b) {
        return a[0] == b[0] && a[1] == b[1];
    };
    // One straight piece to |p| within the walk.
    auto lineTo = [&](const float* p) {
        // A piece of zero length has no direction to build a join or segment from, so a repeated
        // point is skipped.
        if (subpathPoints > 0 && same(p, cur)) return;
        set(prev2, prev);
        set(prev, cur);
        set(cur, p);
        // The end of the first segment is remembered because the start cap, or the join that
        // closes the subpath, needs its direction later.
        if (subpathPoints == 1) set(firstEnd, p);
        // A join needs the segments on both sides of a corner, so the corner at prev is drawn once
        // the following point is known.
        if (subpathPoints >= 2) s.Join(prev2, prev, cur);
        s.Segment(prev, cur);
        ++subpathPoints;
    };
    std::uint32_t curve = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t f = FlagAt(flags, i);
        const float* p = pts + 3 * i;
        if ((f & kDraskPointCubic) && i + 2 < count) {
            const std::uint32_t n =
                curve < curveSegments.count ? curveSegments[curve] : 1;
            ++curve;
            const float* c1 = p;
            const float* c2 = p + 3;
            const float* end = p + 6;
            i += 2;
            if (n < 2) {
                lineTo(end);
            } else {
                // Copied because cur moves along the curve in the loop while the formula still
                // needs the curve's start.
                const float p0[2] = {cur[0], cur[1]};
                const float step = 1.0f / static_cast<float>(n);
                // The limit lies half a step beyond 1, so rounding in the repeated addition
                // neither loses nor adds a piece. With n = 4 the limit is 1.125 and t takes 0.25,
                // 0.5, 0.75 and 1.
                const float stop = 1.0f + 0.5f / static_cast<float>(n);
                bool first = true;
                for (float t = step; t < stop; t += step) {
                    const bool last = t + step >= stop;
                    float q[2];
                    for (int k = 0; k < 2; ++k) {
                        // De Casteljau's scheme: three points between the control points, two
                        // between those, and the last one on the curve.
                        const float a = p0[k] + t * (c1[k] - p0[k]);
                        const float b = c1[k] + t * (c2[k] - c1[k]);
                        const float cc = c2[k] + t * (end[k] - c2[k]);
                        const float d = a + t * (b - a);
                        const float e = b + t * (cc - b);
                        q[k] = d + t * (e - d);
                    }
                    if (subpathPoints > 0 && same(q, cur)) continue;
                    if (first) {
                        set(prev2, prev);
                        set(prev, cur);
                    }
                    set(cur, q);
                    if (subpathPoints == 1) set(firstEnd, q);
                    // A join is made only where the curve meets the piece before it. The pieces
                    // inside the curve follow each other without joins.
                    if (first && subpathPoints >= 2) s.Join(prev2, prev, cur);
                    if (subpathPoints > 0) s.Segment(prev, cur);
                    ++subpathPoints;
                    first = false;
                    // Shifts the points for the next piece. After the last one this is left out,
                    // so prev and cur still span the final segment and the next join or cap gets
                    // its direction.
                    if (!last) {
                        set(prev2, prev);
                        set(prev, cur);
                    }
                }
            }
        } else if ((f & kDraskPointQuadratic) && i + 1 < count) {
            ++curve;
            i += 1;
            lineTo(pts + 3 * i);
        } else if (f & kDraskPointLine) {
            lineTo(p);
        } else {
            // A move ends an open subpath, which gets its two caps now. After a close the counter
            // is 0 and there are none.
            if (subpathPoints > 1) {
                s.StartCap(start, firstEnd);
                s.EndCap(prev, cur);
            }
            set(start, p);
            set(firstEnd, p);
            set(cur, p);
            subpathPoints = 1;
        }
        if (flags && (flags[i] & kDraskPointClose) && subpathPoints >= 3) {
            // When the last point already lies on the start, one join completes the outline.
            // Otherwise the closing segment is added with a join at each end, so a square given by
            // four points gets its fourth side here.
            if (same(cur, start)) {
                s.Join(prev, cur, firstEnd);
            } else {
                s.Join(prev, cur, start);
                s.Segment(cur, start);
                s.Join(cur, start, firstEnd);
            }
            subpathPoints = 0;
        }
    }
    // No move follows the last subpath, so its caps are added after the loop.
    if (subpathPoints > 1) {
        s.StartCap(start, firstEnd);
        s.EndCap(prev, cur);
    }
    // The stroker has to finish its output before the converter renders the collected edges.
    s.End();
    const bool drawn = c.Render();
    lineJoin = savedJoin;
    c.nonZero = savedRule;
    return drawn;
}

bool TDrask2DRenderer::HairlineCore(std::uint32_t count, const float* src,
                                    std::uint32_t stride, const std::uint8_t* flags) {
    // Masked and 8-bit output goes through the converter as a stroke one pixel wide. StrokeCore's
    // test for thin lines excludes both cases, so the call does not come back here. The line width
    // is restored afterwards.
    if (mask || output.bitsPerPixel == 8) {
        const float saved = halfLineWidth;
        halfLineWidth = 0.5f;
        const bool drawn = StrokeCore(count, src, stride, flags);
        halfLineWidth = saved;
        return drawn;
    }
    if (count == 0) return true;
    const float* pts = PreparePoints(count, src, stride, true);
    if (!pts) return false;
    // The sum is not needed, as lines are drawn directly without an edge list, but the call fills
    // curveSegments for the loop below.
    CountCurveSegments(pts, count, flags);
    subpathPoints = 0;
    lineDrawer.colour = strokeColorPacked;
    TDraskLineDrawer& d = lineDrawer;
    auto line = [&d](float x0, float y0, float x1, float y1) {
        if (Finite(x0, y0, x1, y1)) d.DrawLine2D(x0, y0, x1, y1);
    };
    float cur[2] = {0, 0}, start[2] = {0, 0};
    std::uint32_t curve = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t f = FlagAt(flags, i);
        const float* p = pts + 3 * i;
        if ((f & kDraskPointCubic) && i + 2 < count) {
            const std::uint32_t n =
                curve < curveSegments.count ? curveSegments[curve] : 1;
            ++curve;
            DraskFlattenCubic(cur, p, p + 3, p + 6, n, line);
            i += 2;
            cur[0] = pts[3 * i];
            cur[1] = pts[3 * i + 1];
            ++subpathPoints;
        } else if ((f & kDraskPointQuadratic) && i + 1 < count) {
            ++curve;
            i += 1;
            line(cur[0], cur[1], pts[3 * i], pts[3 * i + 1]);
            cur[0] = pts[3 * i];
            cur[1] = pts[3 * i + 1];
            ++subpathPoints;
        } else if (f & kDraskPointLine) {
            line(cur[0], cur[1], p[0], p[1]);
            cur[0] = p[0];
            cur[1] = p[1];
            ++subpathPoints;
        } else {
            // Unlike in FillCore, a move does not close the subpath before it: an open path stays
            // open, and a closing line needs the close flag.
            start[0] = cur[0] = p[0];
            start[1] = cur[1] = p[1];
            subpathPoints = 1;
        }
        if (flags && (flags[i] & kDraskPointClose) && subpathPoints >= 3) {
            line(cur[0], cur[1], start[0], start[1]);
            subpathPoints = 0;
        }
    }
    return true;
}

// ---- Offered operations ----

void TDrask2DRenderer::SetProjection(float sx, float sy, float sz, float ox, float oy,
                                     float oz) {
    // Stores the values without switching the projection on; PreparePoints applies them while
    // projectionOn is set, and reads the x and y parts.
    projectionScale[0] = sx;
    projectionScale[1] = sy;
    projectionScale[2] = sz;
    projectionOffset[0] = ox;
    projectionOffset[1] = oy;
    projectionOffset[2] = oz;
}

void TDrask2DRenderer::SetTexture(const TPixelBufferInfo* image) {
    if (!image) {
        // Only the switch is cleared. The old image record stays but is not used while the switch
        // is off.
        textureOn = 0;
        return;
    }
    // Copies the description, while the pixels remain the caller's and have to stay alive as long
    // as fills use the texture.
    texture = *image;
    textureOn = 1;
    // The default mapping stretches the image over the whole output as it is at this call: on 640
    // x 480, the point (320, 240) maps to (0.5, 0.5) before any transform. After a change of the
    // output size, SetTexture has to be called again.
    const float w = static_cast<float>(output.width),
                h = static_cast<float>(output.height);
    textureSourcePoints[0] = {0, 0, 0};
    textureSourcePoints[1] = {w, 0, 0};
    textureSourcePoints[2] = {w, h, 0};
    textureCoords[0] = {0, 0, 0};
    textureCoords[1] = {1, 0, 0};
    textureCoords[2] = {1, 1, 0};
}

void TDrask2DRenderer::SetMask(const TPixelBufferInfo* maskImage) {
    // A mask the converters refuse (not 8-bit, not the output's size) is
    // not kept either.
    const bool kept = fillConverter.SetMask(maskImage);
    // Clears whatever mask the converter holds after a refusal, so it agrees with the null kept
    // below.
    if (!kept) fillConverter.SetMask(nullptr);
    spareConverter.SetMask(kept ? maskImage : nullptr);
    // A kept mask also steers StrokeCore and HairlineCore away from the line drawer, which is not
    // given the mask. The pointer is stored, so the image record must outlive its use.
    mask = kept ? maskImage : nullptr;
}
