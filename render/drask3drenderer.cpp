// The 3D renderer object: construction and wiring of its members, the
// output and depth buffer, the depth-bias clearing, the viewport, the
// propagation of state to the members, the raster modes, textures, hits
// and opacity.
#include "render/drask3drenderer.h"

#include <algorithm>
#include <cmath>

#include "render/draskconstants.h"
#include "render/draskmemory.h"

// Ties the interpolators, line drawers and raster objects to one renderer and pushes the
// renderer's state into them when it changes. Drawing parameters live here as the master copy;
// setters store a value, then UpdateMembers copies output, depth and clip state to the
// interpolators and line drawers, while RefreshRasterizer copies vertex pointers and facing state
// to the raster objects. Because members hold copies, changing a field directly has no effect on
// them until one of these runs. The raster mode picks a direct and a clipping raster object, and
// the texture is handed out again with each mode change.
TDrask3DRenderer::TDrask3DRenderer() {
    // Every raster object's interpolator and line drawer.
    flatRasterizer.interpolator = &flatInterpolator;
    flatClipRasterizer.interpolator = &flatInterpolator;
    hitRasterizer.interpolator = &hitInterpolator;
    hitClipRasterizer.interpolator = &hitInterpolator;
    gouraudRasterizer.interpolator = &gouraudInterpolator;
    gouraudClipRasterizer.interpolator = &gouraudInterpolator;
    rampRasterizer.interpolator = &rampInterpolator;
    rampClipRasterizer.interpolator = &rampInterpolator;
    tintRasterizer.interpolator = &tintInterpolator;
    tintClipRasterizer.interpolator = &tintInterpolator;
    textureRasterizer.interpolator = &textureInterpolator;
    textureRasterizer.litInterpolator = &litTextureInterpolator;
    textureClipRasterizer.interpolator = &textureInterpolator;
    textureClipRasterizer.litInterpolator = &litTextureInterpolator;
    sphereMapRasterizer.interpolator = &sphereMapInterpolator;
    sphereMapClipRasterizer.interpolator = &sphereMapInterpolator;
    ForEachRasterizer([this](TDraskPolygonRasterizer& r) {
        r.renderer = this;
        r.lineDrawer = &lineDrawer;
    });
    // Must follow the loop above, which gives every raster object the plain line drawer; these two
    // need the one textured with the lit sphere.
    sphereMapRasterizer.lineDrawer = &sphereMapLineDrawer;
    sphereMapClipRasterizer.lineDrawer = &sphereMapLineDrawer;
    sphereMapInterpolator.perspectiveCorrection = 0;

    // One default light; without memory the list stays empty.
    lights.Init(0, 0, 32, true);
    if (lights.SetCount(1)) lights[0] = TDraskLightRecord{};
    // Per channel 1 / (0.5 - 0.4 * tint). The default tint 0, 0.5, 0.99609375 gives 2, about 3.33
    // and about 9.85; the divisor stays positive as long as a tint is below 1.25.
    fogBias = {1.0f / (0.5f - 0.4f * fogTint.x), 1.0f / (0.5f - 0.4f * fogTint.y),
               1.0f / (0.5f - 0.4f * fogTint.z)};
    UpdateBaseColor();
    SetVertexShading(0);
    // Picks the Gouraud pair and, through SetTexture, runs a first texture hand-out with the null
    // texture.
    SetRasterMode(0);
    SetTexture(nullptr, 0);
    SetLineAntialias(1);
    SetDepthTest(1);
    SetBackgroundColor(0.3f, 0.3f, 0.3f);
}

TDrask3DRenderer::~TDrask3DRenderer() {
    while (dcDepth) ReleaseOutputDC();
    geometry.FreeArrays();
    DeleteOutputDIB();
    output = TPixelBufferInfo{};
    ReleaseDepthBuffer();
    delete litSphereDIB;
    litSphereDIB = nullptr;
    litSphereImage = nullptr;
    lights.Free();
}

// Presents each interpolator as its common base class, so a visitor sees one type and can set only
// shared fields. The line drawers are not visited; callers that change shared state must handle
// both of them separately.
template <class Visit>
void TDrask3DRenderer::ForEachInterpolator(Visit&& visit) {
    visit(static_cast<TDraskFlatInterpolator&>(flatInterpolator));
    visit(static_cast<TDraskFlatInterpolator&>(gouraudInterpolator));
    visit(static_cast<TDraskFlatInterpolator&>(rampInterpolator));
    visit(static_cast<TDraskFlatInterpolator&>(tintInterpolator));
    visit(static_cast<TDraskFlatInterpolator&>(textureInterpolator));
    visit(static_cast<TDraskFlatInterpolator&>(sphereMapInterpolator));
    visit(static_cast<TDraskFlatInterpolator&>(hitInterpolator));
    visit(static_cast<TDraskFlatInterpolator&>(litTextureInterpolator));
}

template <class Visit>
void TDrask3DRenderer::ForEachRasterizer(Visit&& visit) {
    TDraskPolygonRasterizer* all[] = {
        &flatRasterizer,     &flatClipRasterizer,  &hitRasterizer,
        &hitClipRasterizer,  &gouraudRasterizer,   &gouraudClipRasterizer,
        &rampRasterizer,     &rampClipRasterizer,  &tintRasterizer,
        &tintClipRasterizer, &textureRasterizer,   &textureClipRasterizer,
        &wireRasterizer,     &wireClipRasterizer,  &dotRasterizer,
        &dotClipRasterizer,  &sphereMapRasterizer, &sphereMapClipRasterizer};
    for (TDraskPolygonRasterizer* r : all) visit(*r);
}

// --- output and depth buffer ---

bool TDrask3DRenderer::SetOutputBitmap(const TPixelBufferInfo* info) {
    if (!info) return false;
    // Compared before the assignment below overwrites the old description.
    const bool changed = info->bitsPerPixel != output.bitsPerPixel ||
                         info->width != output.width || info->height != output.height;
    output = *info;
    // SetViewport clamps against output, so the new output has to be stored first.
    SetViewport(0, 0, static_cast<std::int32_t>(output.width),
                static_cast<std::int32_t>(output.height));
    if (changed) UpdateMembers();
    // The viewport was just set to the whole output, so this is width times height: 640 x 480
    // needs 307200 values.
    depthPixelsNeeded = static_cast<std::uint32_t>(viewport[2] - viewport[0]) *
                        static_cast<std::uint32_t>(viewport[3] - viewport[1]);
    // The renderer's own depth memory is only ever replaced here when it is too small; a smaller
    // output keeps the larger block. A failed allocation returns false although the new output is
    // already in place.
    if (depthMemory && depthPixelsCapacity < depthPixelsNeeded)
        return CreateDepthBuffer();
    // A caller's depth buffer that no longer covers the output is dropped
    // rather than overrun.
    if (depthBase && depthBase != depthMemory &&
        std::uint64_t(depth.width) * depth.height <
            std::uint64_t(output.width) * output.height) {
        AttachDepthBitmap(nullptr);
        // The members still hold the dropped depth pointer until this copies the null one to them.
        UpdateMembers();
    }
    return true;
}

// Null detaches the current depth buffer without freeing anything, whereas SetDepthBitmap refuses
// null. The renderer's own depth memory, if there is any, stays allocated.
bool TDrask3DRenderer::AttachDepthBitmap(const TPixelBufferInfo* info) {
    if (info) return SetDepthBitmap(info);
    depth = TPixelBufferInfo{};
    depthBase = nullptr;
    return true;
}

bool TDrask3DRenderer::SetDepthBitmap(const TPixelBufferInfo* info) {
    if (!info) return false;
    // The depth buffer is addressed as rows of output-width values from its
    // base: one smaller than the output would be overrun.
    if (!info->base || std::uint64_t(info->width) * info->height <
                           std::uint64_t(output.width) * output.height)
        return false;
    depth = *info;
    // The caller's row size is replaced: depth rows are packed 32-bit values with no padding.
    depth.rowBytes = depth.width * 4;
    if (depth.valid) depth.UpdateDerived();
    depthBase = reinterpret_cast<std::int32_t*>(depth.base);
    return true;
}

bool TDrask3DRenderer::CreateDepthBuffer() {
    // Computed in 64 bits so that large sides cannot wrap. The limit is 2^31 - 1 bytes: 23170 x
    // 23170 values still fit, 23171 x 23171 are refused.
    const std::uint64_t pixels = std::uint64_t(output.width) * output.height;
    if (pixels * 4 > 0x7FFFFFFFu) return false;
    TPixelBufferInfo info;
    // A block of exactly the needed size is described again and attached, keeping its contents.
    // The second capacity test guards against a needed count that no longer matches the output.
    if (depthMemory && depthPixelsCapacity == depthPixelsNeeded &&
        depthPixelsCapacity >= pixels) {
        info.Setup(static_cast<std::uint8_t*>(depthMemory), output.width * 4,
                   output.width, static_cast<std::int32_t>(output.height), 32, 32, 4, 1,
                   0);
        return SetDepthBitmap(&info);
    }
    ReleaseDepthBuffer();
    depthPixelsCapacity = static_cast<std::uint32_t>(pixels);
    depthMemory = DraskAllocate(depthPixelsCapacity * 4, 1);
    if (!depthMemory) {
        // ReleaseDepthBuffer and this reset keep the capacity at 0 whenever there is no memory, so
        // it can be trusted as the block's size.
        depthPixelsCapacity = 0;
        return false;
    }
    info.Setup(static_cast<std::uint8_t*>(depthMemory), output.width * 4, output.width,
               static_cast<std::int32_t>(output.height), 32, 32, 4, 1, 0);
    const bool ok = SetDepthBitmap(&info);
    // Interpolators and line drawers keep their own copy of the depth pointer, and the old block
    // has been freed, so the new address must reach them before anything draws.
    UpdateMembers();
    return ok;
}

void TDrask3DRenderer::ReleaseDepthBuffer() {
    // Detaches the depth buffer only if it is the renderer's own memory; a caller's buffer stays
    // attached and is never freed here.
    if (depthBase && reinterpret_cast<void*>(depthBase) == depthMemory) {
        depth = TPixelBufferInfo{};
        depth.valid = 1;
        depthBase = nullptr;
    }
    DraskFree(depthMemory);
    depthMemory = nullptr;
    depthPixelsCapacity = 0;
}

// --- viewport and members ---

void TDrask3DRenderer::SetViewport(std::int32_t left, std::int32_t top,
                                   std::int32_t right, std::int32_t bottom) {
    const std::int32_t w = static_cast<std::int32_t>(output.width);
    const std::int32_t h = static_cast<std::int32_t>(output.height);
    // Each edge is clamped on one side only. On a 640 x 480 output, (-10, 0, 2000, 480) becomes
    // (0, 0, 640, 480), while a left edge of 700 stays 700 with right at 640, which makes an empty
    // viewport. Users must treat left >= right or top >= bottom as nothing to draw.
    viewport[0] = std::max(left, 0);
    viewport[1] = std::max(top, 0);
    viewport[2] = std::min(right, w);
    viewport[3] = std::min(bottom, h);
    auto clip = [this](auto& member) {
        member.clipLeft = viewport[0];
        member.clipTop = viewport[1];
        member.clipRight = viewport[2];
        member.clipBottom = viewport[3];
    };
    ForEachInterpolator(clip);
    clip(lineDrawer);
    clip(sphereMapLineDrawer);
}

void TDrask3DRenderer::SetViewportRect(const std::int32_t* rect) {
    if (rect) {
        SetViewport(rect[0], rect[1], rect[2], rect[3]);
    } else {
        SetViewport(0, 0, static_cast<std::int32_t>(output.width),
                    static_cast<std::int32_t>(output.height));
    }
}

void TDrask3DRenderer::GetViewport(std::int32_t* out) const {
    std::copy(viewport, viewport + 4, out);
}

void TDrask3DRenderer::UpdateMembers() {
    // Clamps the stored viewport again, since the output may have shrunk, and copies it to the
    // members. It never widens the viewport.
    SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Members learn that depth testing is off by receiving a null depth pointer; depthBase itself
    // is kept, so the test can be turned on again.
    std::int32_t* depthBuffer = depthTest ? depthBase : nullptr;
    ForEachInterpolator([&](TDraskFlatInterpolator& it) {
        // Interpolators copy the output description by value, whereas the line drawers below point
        // at the renderer's own and follow its changes at once.
        it.output = output;
        it.depthBuffer = depthBuffer;
    });
    for (TDraskLineDrawer* d :
         {&lineDrawer, static_cast<TDraskLineDrawer*>(&sphereMapLineDrawer)}) {
        d->output = &output;
        d->depthBuffer = depthBuffer;
        d->SetAntialias(lineAntialias);
    }
    // Runs last, so that each interpolator chooses its span routine with its new output and depth
    // pointer in place.
    ForEachInterpolator([](TDraskFlatInterpolator& it) { it.SelectSpanRoutine(); });
}

void TDrask3DRenderer::SetScreenOffset(const TFloatVector3D& offset) {
    screenOffset = offset;
    ForEachRasterizer([this](TDraskPolygonRasterizer& r) { RefreshRasterizer(r); });
}

// Copies the vertex pointers and facing state into one raster object. These are plain pointer
// copies, so the raster objects must be refreshed whenever the work arrays move or the caller's
// arrays change.
void TDrask3DRenderer::RefreshRasterizer(TDraskPolygonRasterizer& r) {
    r.screenOffset = screenOffset;
    r.colors = colors;
    r.screenPositions = screenPositions;
    r.vertexColors = vertexColors;
    r.cameraPositions = cameraPositions;
    r.texCoords = scaledTexCoords;
    r.sphereCoords = sphereCoords;
    // Drops the normal of the last face, which may point into an array that has been replaced.
    r.currentNormal = nullptr;
    r.referencePoint = referencePoint;
    r.cullingOff = cullingOff;
    r.frontFacing = frontFacing;
    r.renderer = this;
    // Vertices made by clipping are stored behind the caller's positions, in the spare slots of
    // the work arrays.
    r.firstFreeVertex = positionCount;
    r.texCoordCount = texCoordCount;
}

void TDrask3DRenderer::SetLineAntialias(std::uint8_t on) {
    lineAntialias = on;
    UpdateMembers();
}

void TDrask3DRenderer::SetDepthTest(std::uint8_t on) {
    depthTest = on;
    UpdateMembers();
}

// Both texture interpolators are kept equal, which is why the getter can read just one. The sphere
// map interpolator is left out and keeps the 0 set in the constructor.
void TDrask3DRenderer::SetPerspectiveCorrection(std::uint8_t on) {
    textureInterpolator.perspectiveCorrection = on;
    litTextureInterpolator.perspectiveCorrection = on;
}

std::uint8_t TDrask3DRenderer::GetPerspectiveCorrection() const {
    return textureInterpolator.perspectiveCorrection;
}

void TDrask3DRenderer::GetScreenScale(float* out) const {
    out[0] = screenScale.x, out[1] = screenScale.y, out[2] = screenScale.z;
}

void TDrask3DRenderer::GetScreenBias(float* out) const {
    out[0] = screenBias.x, out[1] = screenBias.y, out[2] = screenBias.z;
}

void TDrask3DRenderer::SetHither(float value) {
    // The floor keeps the division finite: a value of 0 gives hither 1/64 and inverseHither 64.
    hither = std::max(value, 1.0f / 64.0f);
    inverseHither = 1.0f / hither;
}

void TDrask3DRenderer::SetBackgroundColor(float red, float green, float blue) {
    const float limit = kDraskConstants.colorLimit;
    backgroundColor = {std::min(red, limit), std::min(green, limit),
                       std::min(blue, limit)};
}

void TDrask3DRenderer::SetLineDepthOffset(std::uint8_t on) {
    // With the default step of 2^27 this is 16, a small push towards the viewer so that lines win
    // over the surface they lie on. The line drawers receive it at the next ClearDepth.
    lineDepthOffset = on ? depthStep >> 23 : 0;
}

// --- frame operations ---

void TDrask3DRenderer::ClearDepth(const std::int32_t*) {
    if (!depthBase) return;
    depthBias += depthStep;
    if (depthBias >= depthLimit) {
        DraskZeroMemory(depthBase, output.width * output.height * 4);
        depthBias = 0;
    }
    // Added as unsigned values, so an overflow wraps instead of being undefined behaviour.
    const std::int32_t bias = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(depthBias) + static_cast<std::uint32_t>(depthOffset));
    ForEachInterpolator([bias](TDraskFlatInterpolator& it) { it.depthBias = bias; });
    const std::int32_t lineBias = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bias) + static_cast<std::uint32_t>(lineDepthOffset));
    lineDrawer.depthBias = lineBias;
    sphereMapLineDrawer.depthBias = lineBias;
}

void TDrask3DRenderer::ClearFrame(const std::int32_t* rect) {
    std::int32_t r[4] = {0, 0, static_cast<std::int32_t>(output.width),
                         static_cast<std::int32_t>(output.height)};
    if (rect) std::copy(rect, rect + 4, r);
    // Intersects the rectangle with the viewport. Right and bottom are exclusive, and the
    // viewport's lower bound of 0 keeps the row number and the fill start from being negative.
    r[0] = std::max(r[0], viewport[0]);
    r[1] = std::max(r[1], viewport[1]);
    r[2] = std::min(r[2], viewport[2]);
    r[3] = std::min(r[3], viewport[3]);
    if (r[0] >= r[2] || r[1] >= r[3] || !output.firstRow) return;
    const std::uint32_t red = DraskChannelToByte(backgroundColor.x);
    const std::uint32_t green = DraskChannelToByte(backgroundColor.y);
    const std::uint32_t blue = DraskChannelToByte(backgroundColor.z);
    for (std::int32_t y = r[1]; y < r[3]; ++y) {
        std::uint8_t* row = output.Row(static_cast<std::uint32_t>(y));
        if (output.bitsPerPixel == 32) {
            const std::uint32_t px = 0xFF000000u | red << 16 | green << 8 | blue;
            std::fill(reinterpret_cast<std::uint32_t*>(row) + r[0],
                      reinterpret_cast<std::uint32_t*>(row) + r[2], px);
        } else if (output.bitsPerPixel == 16) {
            const TDraskChannelLayout& l = output.channelLayout;
            // Each channel keeps its top five bits, green included, with blue at bit 0. Bytes of
            // 77 each become 9; with shifts 10 and 5 the pixel is 9216 + 288 + 9 = 9513.
            const std::uint16_t px = static_cast<std::uint16_t>(
                (red >> 3) << l.redShift | (green >> 3) << l.greenShift | (blue >> 3));
            std::fill(reinterpret_cast<std::uint16_t*>(row) + r[0],
                      reinterpret_cast<std::uint16_t*>(row) + r[2], px);
        } else {
            // Other depths are filled with zero bytes and do not use the background colour.
            const std::uint32_t bpp = output.bytesPerPixel;
            DraskZeroMemory(row + static_cast<std::size_t>(r[0]) * bpp,
                            static_cast<std::uint32_t>(r[2] - r[0]) * bpp);
        }
    }
}

// The rectangle limits only the colour fill; the depth step applies to the whole buffer, so
// earlier depths outside the rectangle are outdated too.
void TDrask3DRenderer::Clear(const std::int32_t* rect) {
    ClearDepth(rect);
    ClearFrame(rect);
}

// --- raster modes ---

TDraskRasterPair TDrask3DRenderer::PairOf(std::uint32_t mode) {
    switch (mode) {
        case 1:
            return {&rampRasterizer, &rampClipRasterizer};
        case 2:
            return {&tintRasterizer, &tintClipRasterizer};
        case 3:
            return {&flatRasterizer, &flatClipRasterizer};
        case 4:
        case 6:
            return {&textureRasterizer, &textureClipRasterizer};
        case 7:
            return {&wireRasterizer, &wireClipRasterizer};
        case 8:
            return {&dotRasterizer, &dotClipRasterizer};
        case 9:
            return {&hitRasterizer, &hitClipRasterizer};
        case 10:
            return {&sphereMapRasterizer, &sphereMapClipRasterizer};
        // Takes modes 0 and 5 and any unlisted number, so a lookup never yields null. Mode 5
        // differs from 0 by the texture that SetTexture gives the Gouraud interpolator.
        default:
            return {&gouraudRasterizer, &gouraudClipRasterizer};
    }
}

void TDrask3DRenderer::SetRasterMode(std::uint8_t mode) {
    // Stored first, because the lookups with -1 and SetTexture below read it.
    rasterMode = mode;
    directRasterizer = GetDirectRasterizer(-1);
    clipRasterizer = GetClipRasterizer(-1);
    // Whether the Gouraud interpolator and the line drawer get the texture depends on the mode, so
    // the current texture is handed out again.
    SetTexture(texture, textureMode, 0, 0);
}

TDraskPolygonRasterizer* TDrask3DRenderer::GetDirectRasterizer(std::int32_t mode) {
    return PairOf(mode < 0 ? rasterMode : static_cast<std::uint32_t>(mode)).direct;
}

TDraskPolygonRasterizer* TDrask3DRenderer::GetClipRasterizer(std::int32_t mode) {
    return PairOf(mode < 0 ? rasterMode : static_cast<std::uint32_t>(mode)).clip;
}

TDraskPolygonRasterizer* TDrask3DRenderer::GetRasterizer(std::int32_t mode) {
    // Reads clipNeeded at the time of the call, so the caller must set it for the face before
    // asking.
    return clipNeeded ? GetClipRasterizer(mode) : GetDirectRasterizer(mode);
}

void TDrask3DRenderer::SetTexture(const TPixelBufferInfo* t, std::uint32_t mode,
                                  std::uint32_t, std::uint32_t) {
    // The interpolators address texels by masks: a texture whose sides are
    // not powers of two draws as none.
    const bool usable = t && DraskIsPowerOfTwo(t->width) && DraskIsPowerOfTwo(t->height);
    const TPixelBufferInfo* drawn = usable ? t : nullptr;
    textureInterpolator.SetInterpolatorTexture(drawn);
    litTextureInterpolator.SetInterpolatorTexture(drawn);
    // Keeps the caller's pointer, even for a texture that draws as none. SetRasterMode reads
    // through it again later, so the description must outlive its use here or be replaced by null.
    texture = t;
    textureMode = mode;
    gouraudInterpolator.SetGouraudTexture(rasterMode == 5 ? drawn : nullptr);
    if (t) {
        // Counts halvings: 256 gives 8, and 1 gives 0. Other sizes round down, which does no harm
        // as such a texture is not drawn.
        auto floorLog2 = [](std::uint32_t n) {
            std::uint32_t s = 0;
            while (n > 1) n >>= 1, ++s;
            return s;
        };
        gouraudInterpolator.textureXShift = floorLog2(t->width);
        gouraudInterpolator.textureYShift = floorLog2(t->height);
    }
    const bool lineTexture =
        rasterMode == 4 || rasterMode == 5 || rasterMode == 6 || rasterMode == 10;
    lineDrawer.SetTexture(lineTexture ? drawn : nullptr);
    // The Gouraud interpolator may just have gained or lost its texture, so its span routine has
    // to be chosen again.
    gouraudInterpolator.SelectSpanRoutine();
}

// --- facing, opacity and hits ---

void TDrask3DRenderer::SetFrontFacing(std::uint8_t value) {
    frontFacing = value;
    // Passing the current offset changes nothing in it; the call serves to refresh every raster
    // object with the new facing value.
    SetScreenOffset(screenOffset);
}

void TDrask3DRenderer::SetCulling(std::uint8_t enable) {
    cullingOff = enable ? 0 : 1;
    SetScreenOffset(screenOffset);
}

void TDrask3DRenderer::SetOpacity(float value) {
    opacity = value;
    // Maps opacity to 0..256, where 256 is opaque: 0.3 gives 76.8, rounded to 77, and 1.5 is
    // clamped to 256. The opacity field keeps the value as given.
    const std::int32_t level =
        static_cast<std::int32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 256.0f));
    flatInterpolator.alpha = level;
    gouraudInterpolator.alpha = level;
    textureInterpolator.alpha = level;
    sphereMapInterpolator.alpha = level;
    lineDrawer.SetOpacity(static_cast<std::uint32_t>(level));
    sphereMapLineDrawer.SetOpacity(static_cast<std::uint32_t>(level));
    // Called after alpha is set, so that the choice of span routine sees the new level.
    flatInterpolator.SelectSpanRoutine();
    gouraudInterpolator.SelectSpanRoutine();
}

void TDrask3DRenderer::SetHitIds(std::uint32_t a, std::uint32_t b) {
    hitIds[0] = a;
    hitIds[1] = b;
    hitInterpolator.hitIds[0] = a;
    hitInterpolator.hitIds[1] = b;
}

void TDrask3DRenderer::ClearHits() {
    hitInterpolator.hits.SetCount(0);
}

std::uint32_t TDrask3DRenderer::HitCount() const {
    return hitInterpolator.hits.count;
}

// Sorts in place and returns the hit interpolator's own array, not a copy; the caller must not
// free it and should take its length from HitCount.
TDraskHitRecord* TDrask3DRenderer::SortHits(bool sort) {
    TDraskHitRecord* records = hitInterpolator.hits.data;
    const std::uint32_t n = hitInterpolator.hits.count;
    if (sort && n > 1) {
        // Farthest (smallest depth) first; equal depths in no set order.
        std::sort(records, records + n,
                  [](const TDraskHitRecord& a, const TDraskHitRecord& b) {
                      return a.depth < b.depth;
                  });
    }
    return records;
}

// --- the lit sphere ---

bool TDrask3DRenderer::PrepareLitSphere() {
    // An existing valid image is kept and only rendered again, so the function can be called
    // whenever the lighting changes. The sides of 256 are powers of two, as the interpolators'
    // texel masks require.
    if (!litSphereDIB || !litSphereDIB->IsValid) {
        delete litSphereDIB;
        litSphereDIB = new TDraskDIB(256, 256, 32, true, false);
    }
    if (litSphereDIB && litSphereDIB->IsValid) {
        // Two more than the image width, 258 for 256, so that the sphere reaches one pixel past
        // each edge.
        litSphere.diameter = static_cast<std::int32_t>(litSphereDIB->width()) + 2;
        const TPixelBufferInfo& image = litSphereDIB->pixelBuffer();
        litSphere.Render(image, static_cast<std::int32_t>(litSphereDIB->width() / 2),
                         static_cast<std::int32_t>(litSphereDIB->height() / 2));
        // Points into the DIB and is valid only as long as the DIB lives, hence both are cleared
        // together on failure and in the destructor.
        litSphereImage = const_cast<TPixelBufferInfo*>(&image);
        sphereMapInterpolator.SetInterpolatorTexture(litSphereImage);
        sphereMapLineDrawer.SetTexture(litSphereImage);
        return true;
    }
    delete litSphereDIB;
    litSphereDIB = nullptr;
    litSphereImage = nullptr;
    return false;
}
