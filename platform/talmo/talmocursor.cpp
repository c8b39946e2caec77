// Cursor records.
#include "platform/talmo/talmocursor.h"

#include "platform/talmo/talmoerror.h"

namespace {

// Converts cursor images to and from their big-endian record form. Reading checks the header, then
// the hot spot, then the exact record length, and fills the image only once all of them pass.
// Writing emits the same fields in the same order without checking them. The two byte helpers do
// no bounds checks, so the reader's length tests have to come before the reads they cover.
std::uint32_t ReadBig(const std::string& data, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | static_cast<std::uint8_t>(data[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

// Sends the highest of the |bytes| low bytes first: 0x1234 with 2 gives 12 34. Higher bits are
// dropped, so a side of 65537 would be written as 1.
void PutBig(std::string* out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

}  // namespace

long ReadCursorImage(const std::string& data, sCursorImage* image, std::string* why) {
    *image = sCursorImage();
    auto refuse = [&](const std::string& reason) {
        *why = reason;
        return SetErr_(kTalmoBadContainer);
    };
    if (data.size() < 8) {
        return refuse("cursor record shorter than its 8-byte header");
    }
    const int width = static_cast<int>(ReadBig(data, 0, 2));
    const int height = static_cast<int>(ReadBig(data, 2, 2));
    const int hotX = static_cast<int>(ReadBig(data, 4, 2));
    const int hotY = static_cast<int>(ReadBig(data, 6, 2));
    if (width < 1 || height < 1 || width > kMaxCursorSide || height > kMaxCursorSide) {
        return refuse("cursor size " + std::to_string(width) + "x" +
                      std::to_string(height) + " outside 1.." +
                      std::to_string(kMaxCursorSide));
    }
    // The fields are read as unsigned 16-bit values, so only the upper bounds need a test.
    if (hotX >= width || hotY >= height) {
        return refuse("cursor hot spot outside the image");
    }
    const std::size_t count =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // A 2 x 1 image needs 8 + 4 * 2 = 16 bytes exactly; shorter and longer records are both
    // refused. With sides up to kMaxCursorSide the product stays far from overflow.
    if (data.size() != 8 + 4 * count) {
        return refuse("cursor record holds " + std::to_string(data.size()) +
                      " bytes, its size needs " + std::to_string(8 + 4 * count));
    }
    image->pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        image->pixels[i] = ReadBig(data, 8 + 4 * i, 4);
    }
    image->width = width;
    image->height = height;
    image->hotX = hotX;
    image->hotY = hotY;
    why->clear();
    return SetErr_(kTalmoNoErr);
}

std::string WriteCursorImage(const sCursorImage& image) {
    std::string out;
    PutBig(&out, static_cast<std::uint32_t>(image.width), 2);
    PutBig(&out, static_cast<std::uint32_t>(image.height), 2);
    PutBig(&out, static_cast<std::uint32_t>(image.hotX), 2);
    PutBig(&out, static_cast<std::uint32_t>(image.hotY), 2);
    for (std::uint32_t p : image.pixels) {
        PutBig(&out, p, 4);
    }
    return out;
}
