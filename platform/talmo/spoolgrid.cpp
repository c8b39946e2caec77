// Grids of pixels over spooled memory.
#include "platform/talmo/spoolgrid.h"

#include <cstring>

#include "platform/talmo/talmoerror.h"

// Sizes and resizes pixel grids on top of spooled blocks and fills byte grids through a navigator.
// GridBytes turns a bad or too large size into a value above every block limit, so the block code
// refuses it without a separate check. Width, height and active area must agree with the block's
// byte size, as navigators compute addresses from them without further checks.
std::size_t CSpoolGrid::GridBytes(long width, long height, long pixelBytes) {
    if (width < 0 || height < 0 || (pixelBytes != 1 && pixelBytes != 4)) {
        return ~std::size_t{0};
    }
    const auto w = static_cast<std::uint64_t>(width) * std::uint64_t(pixelBytes);
    const auto h = static_cast<std::uint64_t>(height);
    // Dividing avoids overflow in the product, and w is tested first because an empty row would
    // divide by zero. For 2^20 x 2^20 pixels of 4 bytes, w is 4194304, the limit allows 255 rows,
    // and the size is refused.
    if (w != 0 && h > CSpoolSys::kMaxBlockBytes / w) {
        return ~std::size_t{0};
    }
    return static_cast<std::size_t>(w * h);
}

CSpoolGrid::CSpoolGrid(const CSgCreation& creation, const CSuParms& parms)
    : CSubscriber(creation.spoolSys,
                  GridBytes(creation.width, creation.height, creation.pixelBytes), parms),
      width_(creation.width < 0 ? 0 : creation.width),
      height_(creation.height < 0 ? 0 : creation.height),
      pixelBytes_(creation.pixelBytes == 1 ? 1 : 4),
      active_(TotalArea()) {
    if (IsValid() && (creation.width < 0 || creation.height < 0 ||
                      (creation.pixelBytes != 1 && creation.pixelBytes != 4))) {
        SetStatus(kTalmoBadParameter);
    }
}

void CSpoolGrid::SetActiveArea(const CiRect& area) {
    const CiRect a = area.Intersect(TotalArea());
    active_ = a.NotEmpty() ? a : CiRect();
}

long CSpoolGrid::Resize(long width, long height) {
    if (width < 0 || height < 0) {
        return SetErr_(kTalmoBadParameter);
    }
    // The bytes change first; on failure the old width, height and active area still describe the
    // old pixels.
    TALMO_RETURN_IF_ERROR(ChangeByteSize(GridBytes(width, height, pixelBytes_)));
    width_ = width;
    height_ = height;
    ResetActiveArea();
    return kTalmoNoErr;
}

unsigned char FillByteGrid(CSpoolGrid& grid, unsigned char value) {
    // Tested before the navigator opens, so an empty area succeeds whatever the pixel size.
    if (grid.ActiveArea().IsEmpty()) {
        return 1;
    }
    CSgNavigatorT<unsigned char> nav(grid, 1);
    if (!nav.IsValid() || !nav.IsHeld()) {
        return 0;
    }
    // Filled row by row, because an active area narrower than the grid leaves pixels between its
    // rows that must stay.
    for (long y = 0; y < nav.Height(); ++y) {
        std::memset(nav.Row(y), value, std::size_t(nav.Width()));
    }
    return 1;
}
