// The Photoshop reader and writer.
#include "rastrel/psdfile.h"

#include <algorithm>
#include <cstring>

#include "platform/talmo/talmoerror.h"
#include "rastrel/texts.h"

namespace {

constexpr std::uint32_t kPsdType = 0x38425053;  // '8BPS'

// Reads four bytes, high byte first, without a bounds check. Widening before the shift matters: a
// first byte of 0x80 or more would otherwise be shifted into the sign bit of an int.
std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
           std::uint32_t(p[2]) << 8 | p[3];
}

std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void PutBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

void PutBe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

}  // namespace

// --- PackBits --------------------------------------------------------------------------

std::size_t CRLCompression::Encode(const std::uint8_t* src, std::size_t n,
                                   std::uint8_t* dst) {
    // Packs |n| bytes and answers the packed size; |dst| must have room for n + n / 128 + 1. For 1
    // 2 2 2 2 the pending literal 1 is flushed as 00 01 and the run of four becomes FD 02.
    std::size_t out = 0, i = 0, literal = 0;  // literal: where the pending literal starts
    auto flush = [&](std::size_t end) {
        // A header can announce at most 128 literal bytes, so a longer stretch is split: 300 bytes
        // go out as 128, 128 and 44.
        while (literal < end) {
            const std::size_t count = std::min<std::size_t>(128, end - literal);
            dst[out++] = std::uint8_t(count - 1);
            std::memcpy(dst + out, src + literal, count);
            out += count;
            literal += count;
        }
    };
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && src[i + run] == src[i]) ++run;
        // A pair stays in the literal, since breaking off for it would save nothing and may cost
        // another header.
        if (run >= 3) {
            flush(i);
            // Runs of 3 to 128 give -2 to -127, so the reserved value -128 is not produced.
            dst[out++] = std::uint8_t(1 - int(run));
            dst[out++] = src[i];
            i += run;
            literal = i;
        } else {
            i += run;
        }
    }
    // Writes the literal still pending at the end of the row.
    flush(n);
    return out;
}

bool CRLCompression::Decode(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                            std::size_t n) {
    // Unpacks until |n| bytes are filled. Input that ends too early answers false; surplus output
    // is cut at |n| and surplus input is ignored.
    std::size_t in = 0, out = 0;
    while (out < n) {
        if (in >= size) return false;
        const auto header = static_cast<std::int8_t>(src[in++]);
        if (header >= 0) {
            std::size_t count = std::size_t(header) + 1;
            // Tested with the full count, before it is cut to the row: a literal that runs past
            // the input is refused even if the row needed just its start.
            if (size - in < count) return false;
            count = std::min(count, n - out);  // the row is full: stop
            std::memcpy(dst + out, src + in, count);
            in += std::size_t(header) + 1;
            out += count;
        } else if (header != -128) {
            if (in >= size) return false;
            // A header of -3 repeats the next byte 1 + 3 = 4 times.
            const std::size_t count =
                std::min<std::size_t>(std::size_t(1 - header), n - out);
            std::memset(dst + out, src[in++], count);
            out += count;
        }
    }
    return true;
}

// --- reader ----------------------------------------------------------------------------

CImPhotoShopFile::CImPhotoShopFile(const CFileSp& location, long rowsPerCall)
    : CImFile(location, rowsPerCall) {
    fileType_ = kPsdType;
}

CImFile* CImPhotoShopFile::Make(const CFileSp& location, long rowsPerCall, long) {
    auto* reader = new CImPhotoShopFile(location, rowsPerCall);
    if (reader != nullptr) reader->OpenSource();
    return reader;
}

long CImPhotoShopFile::Parse(bool infoOnly) {
    const std::uint64_t size = SourceSize();
    std::uint8_t h[26];
    TALMO_RETURN_IF_ERROR(ReadAt(0, h, sizeof h));
    // All numbers are stored high byte first: channels at 12, height at 14, width at 18, bits per
    // sample at 22, colour mode at 24.
    mode_ = Be16(h + 24);
    channels_ = Be16(h + 12);
    const unsigned bits = Be16(h + 22);
    if (std::memcmp(h, "8BPS", 4) != 0 || mode_ > 16 || channels_ > 32 || bits > 8)
        return 2;
    // The modes read are 0 bitmap, 1 greyscale, 2 indexed and 3 RGB.
    if (mode_ > 3 || channels_ == 0) return 2;
    // Bitmaps have 1 bit per sample, the other modes 8.
    if ((mode_ == 0) != (bits == 1) || (mode_ != 0 && bits != 8)) return 2;
    height_ = nativeHeight_ = long(Be32(h + 14));
    width_ = nativeWidth_ = long(Be32(h + 18));
    // Also catches sizes above 31 bits, whether they turned negative or stayed huge in the long.
    if (width_ < 1 || height_ < 1 || width_ > kMaxSide || height_ > kMaxSide) return 2;
    // At most four planes are read; further channels in the file are passed over.
    used_ = std::min(channels_, 4u);
    bitDepth_ = long(8 * used_);
    // Stands unless a resolution resource is found below.
    hdpi_ = vdpi_ = 72.0f;

    std::uint8_t len[4];
    std::uint64_t at = 26;
    TALMO_RETURN_IF_ERROR(ReadAt(at, len, 4));
    const std::uint32_t modeBytes = Be32(len);
    if (modeBytes > size - 30) return kTalmoIOError;
    // 768 bytes are a palette, three tables of 256. Other sizes are skipped here; ReadRows refuses
    // an indexed image without one, so its size can still be asked for.
    if (modeBytes == 768) {
        colourData_.resize(768);
        TALMO_RETURN_IF_ERROR(ReadAt(30, colourData_.data(), 768));
    }
    at = 30 + std::uint64_t(modeBytes);
    TALMO_RETURN_IF_ERROR(ReadAt(at, len, 4));
    const std::uint64_t resourcesEnd = at + 4 + Be32(len);
    // Resource blocks: type, id, a Pascal name padded to an even length, a
    // size, and data padded to an even length.
    for (std::uint64_t block = at + 4; block + 12 <= resourcesEnd;) {
        // Seven bytes: the type, the id and the name's length byte.
        std::uint8_t b[8];
        TALMO_RETURN_IF_ERROR(ReadAt(block, b, 7));
        // The length byte counts as part of the padded name: length 0 takes 2 bytes, 3 takes 4 and
        // 4 takes 6.
        const std::uint64_t nameBytes = (std::uint64_t(b[6]) + 2) & ~std::uint64_t(1);
        std::uint8_t sizeBytes[4];
        TALMO_RETURN_IF_ERROR(ReadAt(block + 6 + nameBytes, sizeBytes, 4));
        const std::uint64_t dataAt = block + 10 + nameBytes;
        const std::uint32_t dataSize = Be32(sizeBytes);
        // Resource 0x03ED holds the resolution: horizontal at 0 and vertical at 8, both 16.16
        // fixed point, so 0x00480000 reads as 72.
        if (std::memcmp(b, "8BIM", 4) == 0 && Be16(b + 4) == 0x03ED && dataSize >= 16) {
            std::uint8_t r[16];
            TALMO_RETURN_IF_ERROR(ReadAt(dataAt, r, 16));
            hdpi_ = float(Be32(r) / 65536.0);
            vdpi_ = float(Be32(r + 8) / 65536.0);
            break;
        }
        // Even an empty block moves on by at least 12 bytes, so the loop ends.
        block = dataAt + ((std::uint64_t(dataSize) + 1) & ~std::uint64_t(1));
    }
    // The layer and mask section is skipped by its length; the merged image after it is what gets
    // read.
    TALMO_RETURN_IF_ERROR(ReadAt(resourcesEnd, len, 4));
    const std::uint64_t compressionAt = resourcesEnd + 4 + Be32(len);
    std::uint8_t c[2];
    TALMO_RETURN_IF_ERROR(ReadAt(compressionAt, c, 2));
    compression_ = Be16(c);
    // 0 is raw and 1 is PackBits; other methods are refused.
    if (compression_ > 1) return 2;
    dataStart_ = compressionAt + 2;
    // The plane buffers stay empty on this path, which makes ReadRows answer 15 after an info-only
    // parse.
    if (infoOnly) {
        parsed_ = true;
        return 0;
    }
    // Bitmap rows are rounded up to whole bytes: 10 pixels take 2.
    planeRowBytes_ = mode_ == 0 ? (std::size_t(width_) + 7) / 8 : std::size_t(width_);
    const std::uint64_t planeRows = std::uint64_t(channels_) * std::uint64_t(height_);
    if (compression_ == 0) {
        // Only the planes read must be in the file.
        if (dataStart_ > size ||
            std::uint64_t(used_) * std::uint64_t(height_) * planeRowBytes_ >
                size - dataStart_) {
            return kTalmoIOError;
        }
    } else {
        // The table has two bytes for each row of every channel, including channels that are not
        // used, so all of them count here.
        if (dataStart_ > size || planeRows * 2 > size - dataStart_) return kTalmoIOError;
        std::vector<std::uint8_t> table(std::size_t(planeRows * 2));
        TALMO_RETURN_IF_ERROR(ReadAt(dataStart_, table.data(), table.size()));
        rowLengths_.resize(std::size_t(planeRows));
        rowOffsets_.resize(std::size_t(planeRows));
        // Packed rows follow the table without gaps, so each offset is the sum of the lengths
        // before it. Keeping the offsets lets ReadPlaneRow go straight to a row.
        std::uint64_t offset = dataStart_ + table.size();
        for (std::size_t i = 0; i < rowLengths_.size(); ++i) {
            rowLengths_[i] = Be16(&table[i * 2]);
            // A row never needs more than a header byte per byte.
            if (rowLengths_[i] > 2 * planeRowBytes_ + 2) return 2;
            rowOffsets_[i] = offset;
            offset += rowLengths_[i];
        }
        // As large as the longest row length accepted above, so ReadPlaneRow cannot overrun it.
        packed_.resize(2 * planeRowBytes_ + 2);
    }
    for (unsigned p = 0; p < used_; ++p) planes_[p].assign(planeRowBytes_, 0);
    DefaultRowsPerCall(height_);
    parsed_ = true;
    return 0;
}

long CImPhotoShopFile::ReadPlaneRow(unsigned plane, long row) {
    // Planes lie one after another in the file: with height 6, row 2 of plane 1 is row 8.
    const std::size_t index =
        std::size_t(plane) * std::size_t(height_) + std::size_t(row);
    if (compression_ == 0) {
        return ReadAt(dataStart_ + std::uint64_t(index) * planeRowBytes_,
                      planes_[plane].data(), planeRowBytes_);
    }
    TALMO_RETURN_IF_ERROR(ReadAt(rowOffsets_[index], packed_.data(), rowLengths_[index]));
    return CRLCompression::Decode(packed_.data(), rowLengths_[index],
                                  planes_[plane].data(), planeRowBytes_)
               ? 0
               : 2;
}

long CImPhotoShopFile::SkipRows(long count) {
    // Nothing is read, since rows are found by index. A negative count moves nothing and the
    // position stops at the last row's end.
    nextRow_ = std::min(height_, nextRow_ + std::max(0L, count));
    return 0;
}

long CImPhotoShopFile::ReadRows(std::uint8_t* buffer, std::size_t rowBytes) {
    if (!parsed_ || planes_[0].empty() || rowBytes < std::size_t(width_) * 4) return 15;
    // Combinations that Parse lets through for an info request but that cannot be turned into
    // pixels.
    if ((mode_ == 0 && channels_ != 1) || (mode_ == 2 && colourData_.size() != 768) ||
        (mode_ == 3 && channels_ < 3)) {
        return 2;
    }
    // The last call may deliver fewer rows than rowsPerCall_; |buffer| needs room for |k| rows of
    // |rowBytes|. Calling again after the end answers 15, not 0.
    const long k = std::min(rowsPerCall_, height_ - nextRow_);
    if (k <= 0) return 15;
    const std::size_t w = std::size_t(width_);
    // nextRow_ moves on once a row is complete, so a failed read leaves it at the failing row.
    for (long i = 0; i < k; ++i, ++nextRow_) {
        for (unsigned p = 0; p < used_; ++p)
            TALMO_RETURN_IF_ERROR(ReadPlaneRow(p, nextRow_));
        std::uint8_t* dst = buffer + std::size_t(i) * rowBytes;
        // Alpha follows the colour planes: fourth in RGB, second in greyscale and indexed images.
        const unsigned alphaPlane = mode_ == 3 ? 3 : 1;
        for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t r = 0, g = 0, b = 0;
            switch (mode_) {
                case 0: {
                    // The leftmost pixel is the highest bit, and a set bit is black. Pixel 10 is
                    // bit 5 of byte 1.
                    const bool black = (planes_[0][x >> 3] >> (7 - (x & 7))) & 1;
                    r = g = b = black ? 0 : 255;
                    break;
                }
                case 1:
                    r = g = b = planes_[0][x];
                    break;
                case 2: {
                    // The palette keeps all reds, then all greens, then all blues: index 5 takes
                    // bytes 5, 261 and 517.
                    const std::uint8_t index = planes_[0][x];
                    r = colourData_[index];
                    g = colourData_[256 + index];
                    b = colourData_[512 + index];
                    break;
                }
                default:
                    r = planes_[0][x];
                    g = planes_[1][x];
                    b = planes_[2][x];
                    break;
            }
            dst[x * 4 + 0] = b;
            dst[x * 4 + 1] = g;
            dst[x * 4 + 2] = r;
            // Without an alpha plane the fourth byte is 0: a three-channel RGB file has used_ 3,
            // which is not above alphaPlane 3.
            dst[x * 4 + 3] =
                (mode_ != 0 && used_ > alphaPlane) ? planes_[alphaPlane][x] : 0;
        }
    }
    return 0;
}

// --- writer ----------------------------------------------------------------------------

CExPhotoShopFile::CExPhotoShopFile(const CFileSp& location, long option)
    : CExFile(location) {
    // Option 2 packs the rows; any other value writes them raw.
    packBits_ = option == 2;
    CreateTarget();
}

CExFile* CExPhotoShopFile::Make(const CFileSp& location, long option) {
    return new CExPhotoShopFile(location, option);
}

bool CExPhotoShopFile::CheckOption(long option, char* text) {
    if (option != 1 && option != 2) {
        if (text != nullptr) text[0] = '\0';
        return false;
    }
    // Options 1 and 2 map to texts 0 and 1.
    if (text != nullptr) ReadLibraryText(text, 102, option - 1, 64, "");
    return true;
}

long CExPhotoShopFile::Begin(long width, long height, bool hasAlpha, float hdpi,
                             float vdpi) {
    // Wider rows could not keep their compressed lengths in the 16-bit table.
    if (!valid_ || begun_ || width < 1 || height < 1 || width > kMaxSide ||
        height > kMaxSide) {
        return 15;
    }
    width_ = width;
    height_ = height;
    channels_ = hasAlpha ? 4 : 3;
    // The file stores whole planes, so the image is fed once per channel, and WriteRow picks one
    // channel from the pixels in each pass.
    passCount_ = long(channels_);
    // The fixed start of the file: 26 bytes of header, 4 for the empty mode data, 4 + 28 for the
    // resources, 4 for the empty layer section and 2 for the compression. Bytes not set stay zero.
    std::uint8_t h[68] = {'8', 'B', 'P', 'S', 0, 1};
    PutBe16(h + 12, channels_);
    PutBe32(h + 14, std::uint32_t(height));
    PutBe32(h + 18, std::uint32_t(width));
    PutBe16(h + 22, 8);
    PutBe16(h + 24, 3);
    PutBe32(h + 26, 0);
    // One resource block: type 4, id 2, empty name 2, size 4 and data 16 make 28.
    PutBe32(h + 30, 28);
    std::memcpy(h + 34, "8BIM", 4);
    PutBe16(h + 38, 0x03ED);
    PutBe16(h + 40, 0);
    PutBe32(h + 42, 16);
    PutBe32(h + 46, std::uint32_t(double(hdpi) * 65536.0));
    PutBe16(h + 50, 1);
    PutBe16(h + 52, 1);
    PutBe32(h + 54, std::uint32_t(double(vdpi) * 65536.0));
    PutBe16(h + 58, 1);
    PutBe16(h + 60, 1);
    PutBe32(h + 62, 0);
    PutBe16(h + 66, packBits_ ? 1 : 0);
    TALMO_RETURN_IF_ERROR(Write(h, sizeof h));
    plane_.assign(std::size_t(width), 0);
    const std::uint64_t table = std::uint64_t(channels_) * std::uint64_t(height) * 2;
    if (packBits_) {
        packed_.assign(std::size_t(width) + std::size_t(width) / 128 + 2, 0);
        lengths_.clear();
        lengths_.reserve(std::size_t(table / 2));
        // Leaves a gap for the row lengths, which are unknown until the rows are packed. An 8 by 6
        // image with three channels needs 36 bytes, so its rows start at 104.
        TALMO_RETURN_IF_ERROR(SetPosition(68 + table));
    } else {
        const std::uint64_t end =
            68 + std::uint64_t(channels_) * std::uint64_t(width) * std::uint64_t(height);
        // Writing the last byte first gives the file its full length, 212 bytes for 8 by 6 with
        // three channels; WriteRow then puts rows at their places inside it.
        TALMO_RETURN_IF_ERROR(SetPosition(end - 1));
        const std::uint8_t zero = 0;
        TALMO_RETURN_IF_ERROR(Write(&zero, 1));
    }
    begun_ = true;
    return 0;
}

long CExPhotoShopFile::WriteRow(const std::uint8_t* pixels) {
    if (!begun_ || rowsWritten_ >= height_ || currentPass_ >= long(channels_)) return 15;
    // Pass 0 red, 1 green, 2 blue, 3 alpha: bytes 2, 1, 0, 3 of a pixel.
    static constexpr unsigned kByteOfPass[4] = {2, 1, 0, 3};
    const unsigned byte = kByteOfPass[currentPass_];
    for (long x = 0; x < width_; ++x) plane_[std::size_t(x)] = pixels[x * 4 + byte];
    if (packBits_) {
        const std::size_t n =
            CRLCompression::Encode(plane_.data(), plane_.size(), packed_.data());
        TALMO_RETURN_IF_ERROR(Write(packed_.data(), n));
        // Noted after the write succeeded, in file order. Finish relies on this order for the
        // table.
        lengths_.push_back(static_cast<std::uint16_t>(n));
    } else {
        // rowsWritten_ counts within the current pass. For 8 by 6, row 2 of the green pass goes to
        // 68 + (6 + 2) * 8 = 132.
        const std::uint64_t at =
            68 + (std::uint64_t(currentPass_) * std::uint64_t(height_) +
                  std::uint64_t(rowsWritten_)) *
                     std::uint64_t(width_);
        TALMO_RETURN_IF_ERROR(SetPosition(at));
        TALMO_RETURN_IF_ERROR(Write(plane_.data(), plane_.size()));
    }
    ++rowsWritten_;
    return 0;
}

long CExPhotoShopFile::Finish() {
    if (!begun_) return 15;
    if (!packBits_) return 0;
    // A table with lengths missing would shift the offsets a reader derives from it, so packed
    // output is finished after the rows of all passes or not at all.
    if (lengths_.size() != std::size_t(channels_) * std::size_t(height_)) return 15;
    std::vector<std::uint8_t> table(lengths_.size() * 2);
    for (std::size_t i = 0; i < lengths_.size(); ++i) PutBe16(&table[i * 2], lengths_[i]);
    // Goes back to fill the gap that Begin left after the 68 fixed bytes.
    TALMO_RETURN_IF_ERROR(SetPosition(68));
    return Write(table.data(), table.size());
}
