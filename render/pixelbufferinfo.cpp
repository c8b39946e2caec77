// Pixel buffer records and the 16-bit channel layout.
#include "render/pixelbufferinfo.h"

namespace {

// A left shift that gives 0 instead of undefined behaviour for counts of 32
// or more (layouts with fewer than five bits per channel wrap their shifts).
std::uint32_t ShiftLeft(std::uint32_t value, std::uint32_t count) {
    // C++ leaves a 32-bit shift by 32 or more undefined, hence the test before shifting.
    return count < 32 ? value << count : 0u;
}

std::uint8_t* Offset(std::uint8_t* base, std::int32_t offset) {
    // The offset is sign-extended to pointer width and added as an integer, so a negative one
    // moves backwards.
    return reinterpret_cast<std::uint8_t*>(
        reinterpret_cast<std::uintptr_t>(base) +
        static_cast<std::uintptr_t>(static_cast<std::intptr_t>(offset)));
}

}  // namespace

void TPixelBufferInfo::Setup(std::uint8_t* base_, std::uint32_t rowBytes_,
                             std::uint32_t width_, std::int32_t height_,
                             std::uint32_t bitsPerPixel_, std::uint32_t depthBits_,
                             std::uint32_t bytesPerPixel_, std::uint32_t topDown_,
                             std::uint32_t formatCode_) {
    valid = 0;
    base = base_;
    rowBytes = rowBytes_;
    width = width_;
    const std::uint32_t rawHeight = static_cast<std::uint32_t>(height_);
    // Negating as unsigned gives 480 for -480 and avoids the signed overflow that the most
    // negative value would cause.
    height = height_ < 0 ? 0u - rawHeight : rawHeight;
    bitsPerPixel = bitsPerPixel_;
    depthBits = depthBits_;
    bytesPerPixel = bytesPerPixel_;
    topDown = topDown_ & 0xFFu;
    formatCode = formatCode_;
    channelLayout = DraskLayoutOfFormat(formatCode_);
    // Must come before UpdateDerived, which returns at once while valid is 0.
    valid = 1;
    UpdateDerived();
}

void TPixelBufferInfo::UpdateDerived() {
    if (!valid) return;
    usedRowBytes = width * bytesPerPixel;
    // With 100 pixels of 3 bytes in rows of 304, 300 bytes are used and 4 are padding.
    rowPadding = static_cast<std::int32_t>(rowBytes - usedRowBytes);
    if (topDown) {
        rowStep = static_cast<std::int32_t>(rowBytes);
        rowEndStep = rowPadding;
        firstRow = base;
    } else {
        rowStep = static_cast<std::int32_t>(0u - rowBytes);
        // Leads from the end of one row's pixels to the start of the next image row, which lies
        // lower in memory. In the example above it is 4 - 608 = -604, and 300 - 604 = -304, one
        // row back.
        rowEndStep = static_cast<std::int32_t>(static_cast<std::uint32_t>(rowPadding) -
                                               2u * rowBytes);
        // A height of 3 gives base + 608. A height of 0 wraps to one row before base, an address
        // that must not be read.
        firstRow = Offset(base, static_cast<std::int32_t>((height - 1u) * rowBytes));
    }
}

std::ostream& operator<<(std::ostream& out, const TPixelBufferInfo& info) {
    // The cast makes the stream print an address; a std::uint8_t* would be printed as text. For
    // the same reason valid is turned into an int.
    return out << "{base " << static_cast<const void*>(info.base) << ", rowBytes "
               << info.rowBytes << ", " << info.width << " x " << info.height << ", bits "
               << info.bitsPerPixel << "/" << info.depthBits << ", bytes "
               << info.bytesPerPixel << ", topDown " << info.topDown << ", rowStep "
               << info.rowStep << ", rowEndStep " << info.rowEndStep << ", code "
               << info.formatCode << ", valid " << int(info.valid) << "}";
}

std::ostream& operator<<(std::ostream& out, const TDraskChannelLayout& l) {
    // std::hex stays in force on the stream, so the last item sets it back to decimal.
    return out << std::hex << "{shifts " << l.redShift << "/" << l.greenShift << "/"
               << l.blueShift << ", masks 0x" << l.redMask << "/0x" << l.greenMask
               << "/0x" << l.blueMask << ", redBlue 0x" << l.redBlueMask << ", halving 0x"
               << l.halvingMask << "}" << std::dec;
}

TDraskChannelLayout DraskMakeChannelLayout(std::uint32_t red, std::uint32_t green,
                                           std::uint32_t blue) {
    if (red + green + blue == 0) red = green = blue = 5;
    TDraskChannelLayout l{};
    // For 5-6-5 the shifts are 11, 6 and 0 and the masks 0xF800, 0x7E0 and 0x1F. The green mask
    // starts at bit 5, one below its shift, because masks cover the whole channel. A blue count of
    // 4 wraps blueShift to 0xFFFFFFFF, which ShiftLeft then turns into 0.
    l.redShift = red + green + blue - 5;
    l.greenShift = blue - 5 + green;
    l.blueShift = blue - 5;
    l.redMask = ShiftLeft(ShiftLeft(1u, red) - 1u, green + blue);
    l.greenMask = ShiftLeft(ShiftLeft(1u, green) - 1u, blue);
    l.blueMask = ShiftLeft(1u, blue) - 1u;
    l.redBlueMask = l.redMask | l.blueMask;
    l.halvingMask = ~(ShiftLeft(1u, l.redShift) | ShiftLeft(1u, l.greenShift) |
                      ShiftLeft(1u, l.blueShift));
    return l;
}

TDraskChannelLayout DraskLayoutOfFormat(std::uint32_t formatCode) {
    switch (formatCode) {
        case kDraskFormat655:
            return DraskMakeChannelLayout(6, 5, 5);
        case kDraskFormat556:
            return DraskMakeChannelLayout(5, 5, 6);
        case kDraskFormat565:
            return DraskMakeChannelLayout(5, 6, 5);
        default:
            return kDraskLayout555;
    }
}
