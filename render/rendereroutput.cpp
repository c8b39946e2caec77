// The 3D renderer's own output: an offscreen bitmap made by CreateOutput,
// the nested lock and device-context access, and the copy of the viewport
// to a device context or a window. Video-memory surfaces are not available
// on this platform, so every request for one is served by the offscreen
// bitmap, as when such a surface fails.
#include <algorithm>
#include <memory>

#include "render/drask3drenderer.h"
#include "render/drasktask.h"
#include "render/windowdc.h"

// Keeps the renderer's own bitmap and guards it with two counters: dcDepth for nested use of its
// device context, and lockDepth, which holds back presenting. CreateOutput drops the old bitmap
// through ReleaseOutput, builds a new one and hands its pixel buffer to SetOutputBitmap. Deletion
// first unwinds device context uses still open, so the context is given back while the bitmap
// exists. Both present calls take the viewport as the source rectangle of the copy.
void TDrask3DRenderer::DeleteOutputDIB() {
    while (dcDepth) ReleaseOutputDC();
    delete outputDIB;
    outputDIB = nullptr;
}

bool TDrask3DRenderer::LockOutput() {
    ++lockDepth;
    return true;
}

void TDrask3DRenderer::UnlockOutput() {
    // An unlock without a matching lock is ignored, so the count stops at zero.
    if (lockDepth) --lockDepth;
}

// Only the outermost call asks the bitmap for a context; nested calls count up and get the same
// handle. After two calls, one release leaves dcDepth at 1 and the handle in use.
win32::HDC TDrask3DRenderer::GetOutputDC() {
    if (dcDepth) {
        ++dcDepth;
        return outputDC;
    }
    if (!outputDIB) return nullptr;
    win32::HDC dc = outputDIB->GetDC();
    if (!dc) return nullptr;
    outputDC = dc;
    dcDepth = 1;
    return dc;
}

void TDrask3DRenderer::ReleaseOutputDC() {
    if (!dcDepth) return;
    if (--dcDepth == 0) {
        if (outputDIB) outputDIB->ReleaseDC();
        outputDC = nullptr;
    }
}

bool TDrask3DRenderer::CreateOutput(std::uint32_t width, std::uint32_t height,
                                    std::uint32_t bitsPerPixel, win32::HWND,
                                    bool useDirectDraw) {
    const std::uint32_t screenDepth = DraskScreenDepth();
    if (bitsPerPixel == 0) bitsPerPixel = screenDepth;
    // Clamping comes before the comparison, so a repeated 1 x 1 request is compared as 2 x 2.
    width = std::max(width, 2u);
    height = std::max(height, 2u);
    if (width == output.width && height == output.height &&
        bitsPerPixel == output.bitsPerPixel && useDirectDraw == IsUsingDirectDraw())
        return true;
    // A 16-bit request takes the screen's own layout, anything else 32 bits.
    const std::uint32_t dibBits = bitsPerPixel == 16 ? 0 : 32;
    // The old bitmap goes first, so a failure below leaves no output rather than the previous one.
    ReleaseOutput();
    outputDIB = new TDraskDIB(width, height, dibBits, false, true);
    if (!outputDIB) return false;
    if (!outputDIB->IsValid) {
        DeleteOutputDIB();
        return false;
    }
    return SetOutputBitmap(&outputDIB->pixelBuffer());
}

void TDrask3DRenderer::ReleaseOutput() {
    DeleteOutputDIB();
    output = TPixelBufferInfo{};
}

bool TDrask3DRenderer::GetDIBBlitMode() const {
    return outputDIB && outputDIB->blitMode() == kDraskBlitDrawDib;
}

bool TDrask3DRenderer::SetDIBBlitMode(bool drawDib) {
    if (!outputDIB) return false;
    outputDIB->SetBlitMode(drawDib ? kDraskBlitDrawDib : kDraskBlitGdi);
    return true;
}

void TDrask3DRenderer::SetPresentOrigin(std::int32_t x, std::int32_t y) {
    presentOriginX = x;
    presentOriginY = y;
}

bool TDrask3DRenderer::PresentToDC(win32::HDC dc) {
    if (!outputDIB) return false;
    // An empty viewport counts as success and is tested before the lock, so it succeeds even while
    // locked.
    if (viewport[0] >= viewport[2] || viewport[1] >= viewport[3]) return true;
    if (lockDepth) return false;
    const win32::RECT source{viewport[0], viewport[1], viewport[2], viewport[3]};
    const win32::RECT destination{
        viewport[0] + presentOriginX, viewport[1] + presentOriginY,
        viewport[2] + presentOriginX, viewport[3] + presentOriginY};
    // This replaces a mode chosen through SetDIBBlitMode and stays set after the copy.
    if (output.bitsPerPixel == 16) outputDIB->SetBlitMode(kDraskBlitGdi);
    outputDIB->Blit(dc, destination, source);
    return true;
}

bool TDrask3DRenderer::PresentToWindow(win32::HWND window, bool centre) {
    if (!outputDIB) return false;
    std::unique_ptr<TDraskWindowDC> windowDC(new TDraskWindowDC(window));
    if (!windowDC || !windowDC->dc()) return false;
    const std::int32_t w = static_cast<std::int32_t>(output.width);
    const std::int32_t h = static_cast<std::int32_t>(output.height);
    win32::RECT destination{0, 0, w, h};
    if (centre) {
        win32::RECT client{};
        win32::GetClientRect(window, &client);
        // Each edge is halved before adding, which keeps the sum in range; a client area from 0 to
        // 101 gives 50.
        const std::int32_t cx = client.left / 2 + client.right / 2;
        const std::int32_t cy = client.top / 2 + client.bottom / 2;
        // Right and bottom are left and top plus the full size, so an odd size survives the
        // halving: cx 50 and w 33 give 34 to 67.
        destination = {cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
    } else {
        destination = {presentOriginX, presentOriginY, presentOriginX + w,
                       presentOriginY + h};
    }
    const win32::RECT source{viewport[0], viewport[1], viewport[2], viewport[3]};
    if (source.left >= source.right || source.top >= source.bottom ||
        destination.left >= destination.right || destination.top >= destination.bottom)
        return true;
    if (lockDepth) return false;
    if (output.bitsPerPixel == 16) outputDIB->SetBlitMode(kDraskBlitGdi);
    outputDIB->Blit(windowDC->dc(), destination, source);
    return true;
}
