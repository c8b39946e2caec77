// The PICT writer and the readers of absent components.
#include "rastrel/pictfile.h"

#include <cmath>
#include <cstring>

#include "platform/talmo/talmoerror.h"
#include "rastrel/psdfile.h"
#include "rastrel/texts.h"

namespace {

// High byte first, as PICT stores its numbers; bits above the low 16 are dropped.
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

// The top left corner is 0, 0. Bottom comes before right, so callers pass the height first.
void PutRect(std::vector<std::uint8_t>& b, long bottom, long right) {
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, std::uint32_t(bottom));
    Put16(b, std::uint32_t(right));
}

// 16.16 fixed point: 72 dpi becomes 0x00480000. The value must not be negative; Begin replaces
// anything not above zero before calling.
std::uint32_t Fixed(float dpi) {
    return std::uint32_t(double(dpi) * 65536.0);
}

}  // namespace

CExPICTFile::CExPICTFile(const CFileSp& location, long) : CExFile(location) {
    CreateTarget();
}

CExFile* CExPICTFile::Make(const CFileSp& location, long option) {
    return new CExPICTFile(location, option);
}

// A null |text| is allowed; otherwise it is left as an empty string.
bool CExPICTFile::CheckOption(long, char* text) {
    if (text != nullptr) text[0] = '\0';
    return false;
}

long CExPICTFile::Begin(long width, long height, bool hasAlpha, float hdpi, float vdpi) {
    // The row byte count shares its 16 bits with a flag in the top bit: 8191 * 4 = 32764 still
    // fits below 0x8000, 8192 * 4 would not. Heights are limited to what a signed 16-bit
    // coordinate holds.
    if (!valid_ || begun_ || width < 1 || height < 1 || width > 8191 || height > 32767) {
        return 15;
    }
    // Written as a negated comparison so that NaN gets the default as well.
    if (!(hdpi > 0)) hdpi = 72.0f;
    if (!(vdpi > 0)) vdpi = 72.0f;
    width_ = width;
    height_ = height;
    planes_ = hasAlpha ? 4 : 3;
    // Decides the size of the count before each packed row. Width 62 gives 248 bytes, which pack
    // to at most 250 and fit in one byte; width 63 gives 252 and uses two.
    wideCounts_ = width * 4 > 248;
    // A PICT file starts with 512 bytes that readers skip; the picture follows them.
    std::vector<std::uint8_t> h(512, 0);
    Put16(h, 0);  // picture size
    // The frame is in 72nds of an inch, rounded: 300 pixels at 300 dpi give 72. The rectangles
    // further down are in pixels.
    PutRect(h, long(std::floor(height * 72.0 / vdpi + 0.5)),
            long(std::floor(width * 72.0 / hdpi + 0.5)));
    Put16(h, 0x0011);
    Put16(h, 0x02FF);
    Put16(h, 0x0C00);  // extended version 2 header
    Put16(h, 0xFFFE);
    Put16(h, 0);
    Put32(h, Fixed(hdpi));
    Put32(h, Fixed(vdpi));
    PutRect(h, height, width);
    Put32(h, 0);
    Put16(h, 0x0001);  // clip region
    // The region's size counts itself: 2 bytes plus the 8 of its rectangle.
    Put16(h, 10);
    PutRect(h, height, width);
    Put16(h, 0x009A);  // direct pixels
    Put32(h, 0x000000FF);
    // The top bit marks a pixel map. The width is counted at 4 bytes a pixel even when three
    // planes are stored.
    Put16(h, 0x8000 | std::uint32_t(width * 4));
    PutRect(h, height, width);
    Put16(h, 0);  // version
    Put16(h, 4);  // pack type
    Put32(h, 0);  // pack size
    Put32(h, Fixed(hdpi));
    Put32(h, Fixed(vdpi));
    Put16(h, 16);  // pixel type
    Put16(h, 32);  // pixel size
    Put16(h, planes_);
    Put16(h, 8);
    Put32(h, 0);  // plane bytes
    Put32(h, 0);  // colour table
    Put32(h, 0);  // reserved
    // Source and destination are equal, so the picture is drawn unscaled.
    PutRect(h, height, width);
    PutRect(h, height, width);
    Put16(h, 0x0040);  // transfer mode
    TALMO_RETURN_IF_ERROR(Write(h.data(), h.size()));
    position_ = h.size();
    row_.assign(std::size_t(width) * planes_, 0);
    // Room for the worst case of Encode, where nothing repeats and one header byte is added for
    // every 128 bytes begun.
    packed_.assign(row_.size() + row_.size() / 128 + 4, 0);
    begun_ = true;
    return 0;
}

long CExPICTFile::WriteRow(const std::uint8_t* pixels) {
    if (!begun_ || rowsWritten_ >= height_) return 15;
    const std::size_t w = std::size_t(width_);
    // Planes: alpha first when present, then red, green, blue.
    std::uint8_t* plane = row_.data();
    if (planes_ == 4) {
        for (std::size_t x = 0; x < w; ++x) plane[x] = pixels[x * 4 + 3];
        plane += w;
    }
    // Pixels arrive as blue, green, red, alpha, so red is byte 2.
    for (unsigned byte : {2u, 1u, 0u}) {
        for (std::size_t x = 0; x < w; ++x) plane[x] = pixels[x * 4 + byte];
        plane += w;
    }
    const std::size_t n =
        CRLCompression::Encode(row_.data(), row_.size(), packed_.data());
    // High byte first; a narrow row writes just the second, low byte.
    std::uint8_t count[2] = {std::uint8_t(n >> 8), std::uint8_t(n)};
    const std::size_t countBytes = wideCounts_ ? 2 : 1;
    if (Write(wideCounts_ ? count : count + 1, countBytes) != 0 ||
        Write(packed_.data(), n) != 0) {
        return kTalmoMemory;
    }
    position_ += countBytes + n;
    ++rowsWritten_;
    return 0;
}

long CExPICTFile::Finish() {
    if (!begun_) return 15;
    if (wideCounts_ && (position_ & 1) != 0) {
        const std::uint8_t pad = 0;
        TALMO_RETURN_IF_ERROR(Write(&pad, 1));
    }
    // The opcode that ends the picture.
    const std::uint8_t end[2] = {0x00, 0xFF};
    return Write(end, 2);
}

// --- absent components ----------------------------------------------------------------

CImAbsentFile::CImAbsentFile(const CFileSp& location, long rowsPerCall,
                             std::uint32_t type, long status)
    : CImFile(location, rowsPerCall), status_(status) {
    fileType_ = type;
}

// The source is opened like that of a working reader; the refusal comes later, from Parse.
CImFile* CImAbsentFile::MakePict(const CFileSp& location, long rowsPerCall, long) {
    auto* reader = new CImAbsentFile(location, rowsPerCall, 0x50494354, 1);  // 'PICT'
    if (reader != nullptr) reader->OpenSource();
    return reader;
}

CImFile* CImAbsentFile::MakeMetafile(const CFileSp& location, long rowsPerCall, long) {
    auto* reader = new CImAbsentFile(location, rowsPerCall, 0x00454D46, 1);
    if (reader != nullptr) reader->OpenSource();
    return reader;
}

CImFile* CImAbsentFile::MakeFlashPix(const CFileSp& location, long rowsPerCall, long) {
    // The toolkit's open fails: the reader is left invalid.
    return new CImAbsentFile(location, rowsPerCall, 0x46506978, 1);  // 'FPix'
}

CExFile* CExFlashPixFile::Make(const CFileSp& location, long) {
    return new CExFlashPixFile(location);
}

bool CExFlashPixFile::CheckOption(long option, char* text) {
    if (option != 1 && option != 2) {
        if (text != nullptr) text[0] = '\0';
        return false;
    }
    // Options count from 1, the texts from 0: option 2 reads text 1. A null |text| just asks
    // whether the option exists.
    if (text != nullptr) ReadLibraryText(text, 104, option - 1, 64, "");
    return true;
}
