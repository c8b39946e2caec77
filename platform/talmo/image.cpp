// Images as spooled blocks of 32-bit pixels.
#include "platform/talmo/image.h"

#include "platform/talmo/talmoerror.h"

std::size_t CImage::PixelBytes(long width, long height) {
    if (width < 0 || height < 0) {
        return ~std::size_t{0};
    }
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    if (w != 0 && h > CSpoolSys::kMaxBlockBytes / 4 / w) {
        return ~std::size_t{0};
    }
    return static_cast<std::size_t>(w * h * 4);
}

CImage::CImage(const CImCreation& creation, const CImParms& parms)
    : CSpoolMem(creation.spoolSys, PixelBytes(creation.width, creation.height), parms),
      width_(creation.width < 0 ? 0 : creation.width),
      height_(creation.height < 0 ? 0 : creation.height) {}
