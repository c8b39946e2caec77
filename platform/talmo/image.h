// Raster images of the framework: width x height 32-bit pixels in purgeable
// spooled memory, each pixel A<<24 | R<<16 | G<<8 | B in a native 32-bit
// word, rows top to bottom without padding. The pixels are addressable only
// while the image is held (CSpoolMem::Hold).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/talmo/spoolmem.h"

// The resource type images are spooled under.
inline constexpr std::uint32_t kCImageResType = FourCC_("imag");

// Creation record of an image: the spool system and the size in pixels.
struct CImCreation {
    CImCreation(CSpoolSys* sys, long pixelsWide, long pixelsHigh)
        : spoolSys(sys), width(pixelsWide), height(pixelsHigh) {}
    CSpoolSys* spoolSys;
    long width;
    long height;
};

// Parameters of an image; the defaults give a purgeable image whose pixels
// start as 0 (transparent black).
struct CImParms : CSuParms {
    CImParms()
        : CSuParms(CResRef(kCImageResType, 0, 1), nullptr, CSpoolSys::kMaxBlockBytes) {}
};

class CImage : public CSpoolMem {
  public:
    // A width x height image; not valid for a negative size or when the
    // pixels would pass the spool system's largest block.
    CImage(const CImCreation& creation, const CImParms& parms);

    long Width() const { return width_; }
    long Height() const { return height_; }
    std::size_t RowBytes() const { return std::size_t(width_) * 4; }
    // The first pixel of the top row while held; null otherwise.
    std::uint32_t* Pixels() const { return static_cast<std::uint32_t*>(Address()); }

    // Pixel packing.
    static constexpr std::uint32_t Pack(std::uint32_t a, std::uint32_t r, std::uint32_t g,
                                        std::uint32_t b) {
        return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
    }

  private:
    static std::size_t PixelBytes(long width, long height);
    long width_;
    long height_;
};
