// The host image bridge: how the plug-in host and the scanner reach the
// application's image. A driver describes what arrives (mode, size, depth,
// colour tables, the block of the current call) and calls the bridge's
// steps in order: prepare, allocate, transfer (any number of blocks),
// finish, and for several images from one acquisition, next image.
//
// The pixel transfer copies a block of module pixels (RGB planes, indexed,
// grey or bitmap of 1 to 8 bits) into the bridge's 32-bit image, whose
// bytes are blue, green, red, alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "rastrel/imageq.h"
#include "rastrel/psplugin.h"
#include "rastrel/rastrelexport.h"
#include "rastrel/utilities.h"

// One side of a pixel transfer.
struct sPixelSide {
    std::uint8_t* base = nullptr;  // the pixel at (originX, originY)
    long originX = 0, originY = 0;
    std::int16_t mode = kRsModeRGB;
    long width = 0, height = 0;  // of the image the rectangle lies in
    const std::uint8_t* lut[3] = {nullptr, nullptr, nullptr};
    int depth = 8;
    long colBytes = 4, rowBytes = 0, planeBytes = 1;
    // The channel held by each plane, in plane order.
    const int* channels = nullptr;
    int channelCount = 0;
};

// Copies the planes |loPlane| to |hiPlane| of |src| at |srcRect| into |dst|
// at |dstRect| (both clipped to their images, the smaller extent copied).
// 0, or 1 for a destination that is not RGB, a negative extent, or a
// source layout the transfer does not know.
RASTREL_EXPORT long TransferPixels(const sPixelSide& src, const RsRect& srcRect,
                                   const sPixelSide& dst, const RsRect& dstRect,
                                   int loPlane, int hiPlane);

// Whether an image of |mode|, |depth| bits per sample and |planes| planes
// can come in: bitmaps of one bit, grey or indexed of 2, 4 or 8 bits in one
// plane, RGB of 8 bits in 3 or 4 planes.
RASTREL_EXPORT bool AcceptableImageMode(std::int16_t mode, int depth, int planes);

using PerImageProc = long (*)(FSSpec* file, void* userData);

struct RASTREL_EXPORT sImageInfo {
    enum eSetup { kIntoImage = 0, kFilter = 1, kSave = 2 };
    // The library pixel's channel order: plane n is at byte kOrder[n].
    static constexpr int kOrder[4] = {2, 1, 0, 3};

    eSetup setup = kIntoImage;
    // What arrives.
    std::int16_t mode = kRsModeRGB;
    long width = 0, height = 0;
    std::int32_t hRes = 0, vRes = 0;  // 16.16; 0 means 72 dpi
    int depth = 8;
    int planes = 3;
    int bitsPerPixel = 24;
    std::uint8_t lut[3][256] = {};
    // The block of the current call.
    const void* data = nullptr;
    RsRect rect{0, 0, 0, 0};
    int loPlane = 0, hiPlane = 0;
    long colBytes = 0, rowBytes = 0, planeBytes = 1;
    // The source's channel numbers by plane (null: loPlane, loPlane + 1 ...).
    const int* planeList = nullptr;

    // State.
    CImageQ* target = nullptr;  // the caller's image
    CImageQ* source = nullptr;
    bool owned = false;  // the image was made here
    long received = -1;  // images received, counted from 0
    bool moreFollow = true;
    char moduleName[21] = {};
    PerImageProc perImage = nullptr;
    void* userData = nullptr;

    // The steps. Allocate makes the image the description declares (a
    // fresh one for each image of a series); Transfer writes the current
    // block; Finish ends the image with the module's |result|; NextImage
    // saves the image as the next temporary file and hands it to the
    // per-image callback (or the dropped-file poster); HandOver moves the
    // image into the caller's target.
    long Prepare();
    long Allocate();
    long Transfer();
    long Finish(long result);
    long NextImage();
    long HandOver();
    void Abort();
    // The image being filled (null before Allocate).
    CImageQ* Current() const { return current_.get(); }
    // Resets the acquisition state (more images follow, counter -1, nothing
    // owned).
    void Reset();

  private:
    std::unique_ptr<CImageQ> current_;
};

// Where a temporary image file goes when no per-image callback is set:
// the application posts it to itself as a dropped file. Null: nowhere.
using DroppedFilePoster = void (*)(const char* path);
RASTREL_EXPORT void SetDroppedFilePoster(DroppedFilePoster poster);
