// The visibility pass: the z-buffer span procedure and the pass that draws
// the whole scene into one photograph.
#include "scene/visibility.h"

#include <new>

#include "drawing/pixels.h"
#include "model/polygon2d.h"
#include "model/primitives/depthfunction.h"
#include "model/primitives/primitive.h"
#include "model/primitives/worldobject.h"
#include "model/progressbar.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

// Decides, for each pixel of a photograph, which face of the scene lies nearest, and writes that
// face's id into the pixel itself. RenderVisibilityIds walks the primitives and their faces and
// hands each drawable face's depth function and id to one TZBufferSpanProc, whose Span the scan
// conversion of the outline drives. The depths belong to that object, so each pass starts with a
// fresh z-buffer.
TZBufferSpanProc::TZBufferSpanProc(std::uint32_t* base, int width, int height)
    : base_(base), rowLength_(std::uint32_t(width > 0 ? width : 0)), height_(height) {
    if (width <= 0 || height <= 0 || base == nullptr) return;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    depths_.reset(new (std::nothrow) float[count]);
    spanDepths_.reset(new (std::nothrow) float[std::size_t(width)]);
    if (!IsValid()) {
        depths_.reset();
        spanDepths_.reset();
        return;
    }
    for (std::size_t i = 0; i < count; ++i) depths_[i] = -1.0e30f;
}

void TZBufferSpanProc::Span(int y, int x0, int x1) {
    // x1 is inclusive: in a row of 500 pixels, 499 is the last one accepted. A span that leaves
    // the photograph is dropped whole, not clipped.
    if (!IsValid() || depthFunction_ == nullptr || x0 > x1 || y < 0 || y >= height_ ||
        x0 < 0 || std::uint32_t(x1) >= rowLength_)
        return;
    if (!depthFunction_->GetDepth(std::uint32_t(y), std::uint32_t(x0), std::uint32_t(x1),
                                  spanDepths_.get()))
        return;
    float* depthRow = depths_.get() + std::size_t(y) * rowLength_;
    std::uint32_t* pixelRow = base_ + std::size_t(y) * rowLength_;
    for (int x = x0; x <= x1; ++x) {
        // Both buffers are indexed by the column itself, not by x - x0, so the span buffer has to
        // hold a full row.
        if (spanDepths_[x] > depthRow[x]) {
            // With id 5, a pixel 0x80112233 becomes 0x85112233: bit 31 and the low 24 bits
            // survive, and a previous id is cleared first.
            pixelRow[x] = (pixelRow[x] & keepMask_) | idBits_;
            depthRow[x] = spanDepths_[x];
        }
    }
}

void TWorldScene::RenderVisibilityIds(TWorldImage& photograph, std::uint32_t i0,
                                      std::uint32_t j0, TProgressBar& progress) {
    TPixels* pixels = photograph.OpenPhoto();
    if (pixels == nullptr) return;
    const TPixelsLock lock(pixels, false);
    TZBufferSpanProc proc(lock.Words(), pixels->GetWidth(), pixels->GetHeight());
    if (!proc.IsValid()) {
        progress.Cancel();
        return;
    }
    // The counter runs through every face exactly as the extraction loop's
    // does, so both agree on each face's id.
    std::uint32_t counter = 0;
    for (std::uint32_t i = 0; i < PrimitiveCount(); ++i) {
        TPrimitive* primitive = GetPrimitive(i);
        TWorldObject* object = photograph.FindWorldObject(primitive->GetName());
        const std::uint32_t faces = primitive->GetFaceCount();
        for (std::uint32_t j = 0; j < faces; ++j) {
            // Face j0 of primitive i0 gets id 1, and faces before it get 0. Id 127 goes to one
            // face only; the next resets the counter to 0, where it stays, because the starting
            // face has already gone by.
            if (counter == 0) {
                if (i == i0 && j == j0) counter = 1;
            } else if (counter == 127) {
                counter = 0;
            } else if (primitive->StartsVisibilityGroup(j)) {
                ++counter;
            }
            // Faces that cannot be drawn are skipped only after the counter has moved, so the ids
            // do not depend on what this photograph shows.
            if (object == nullptr) continue;
            const TPolygon2D* outline = object->GetFaceImagePolygon(j);
            if (outline == nullptr) continue;
            std::unique_ptr<TDepthFunction> depth = object->CreateDepthFunction(j);
            if (!depth) continue;
            proc.SetDepthFunction(depth.get());
            proc.SetId(counter);
            pixels->ScanConvertPolygon(*outline, proc);
            // The depth function dies at the end of this iteration, so the borrowed pointer is
            // dropped first.
            proc.SetDepthFunction(nullptr);
        }
    }
}
