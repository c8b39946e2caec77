// The BMP reader and writer.
#include "rastrel/bmpfile.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/talmo/talmoerror.h"
#include "rastrel/rowconvert.h"

namespace {

// Reads BMP files into rows of 4-byte pixels, top row first, and writes such rows as 24-bit files.
// Parse has to succeed with infoOnly false before ReadRows can work, because it sets the size, the
// pixel offset, the colour table and the block buffer. ReadRows and SkipRows share nextRow_, the
// next image row to deliver. On the writing side Begin comes once and then WriteRow once for each
// row from the top. Since files store the bottom row first, both directions compute their file
// positions from the end. A zero answer means success.
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Byte i takes bits 8i to 8i + 7, so 54 is stored as 36 00 00 00 in hexadecimal whatever the byte
// order of the machine.
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr std::uint32_t kBmpType = 0x424D5020;  // 'BMP '

}  // namespace

CImBitmapFile::CImBitmapFile(const CFileSp& location, long rowsPerCall)
    : CImFile(location, rowsPerCall) {
    fileType_ = kBmpType;
}

CImFile* CImBitmapFile::Make(const CFileSp& location, long rowsPerCall, long) {
    auto* reader = new CImBitmapFile(location, rowsPerCall);
    if (reader != nullptr) reader->OpenSource();
    return reader;
}

// Rounds the bits of a row up to whole 32-bit words. Five pixels of 24 bits are 120 bits: (120 +
// 31) / 32 = 4 words, or 16 bytes, the last of them padding.
std::size_t CImBitmapFile::Stride() const {
    return (std::size_t(bits_) * std::size_t(width_) + 31) / 32 * 4;
}

long CImBitmapFile::Parse(bool infoOnly) {
    const std::uint64_t size = SourceSize();
    std::uint8_t h[58] = {};
    // A file may end before 58 bytes. The buffer is cleared on each call, so fields past the end
    // read as 0 and not as what an earlier header left there.
    auto readHeader = [&](std::uint64_t at) -> long {
        if (at >= size) return kTalmoIOError;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(58, size - at));
        std::fill(std::begin(h), std::end(h), 0);
        return ReadAt(at, h, n);
    };
    TALMO_RETURN_IF_ERROR(readHeader(0));
    // An OS/2 bitmap array: count the chain of "BA" headers, stopping at
    // one already visited (a chain that loops) or at the bound.
    std::uint64_t base = 0;
    if (h[0] == 'B' && h[1] == 'A') {
        std::set<std::uint64_t> visited;
        std::uint64_t at = 0, n = 0;
        std::uint8_t ba[14];
        // The order of the tests matters: the 14 bytes must lie inside the file before they are
        // read, and the signature is looked at only after a successful read. A failed read simply
        // ends the chain.
        while (n < std::uint64_t(kMaxArrayHeaders) && visited.insert(at).second &&
               at + 14 <= size && ReadAt(at, ba, 14) == 0 && ba[0] == 'B' &&
               ba[1] == 'A') {
            ++n;
            at = Le32(ba + 6);
        }
        if (n >= std::uint64_t(kMaxArrayHeaders)) return 2;
        base = n * 14;
        TALMO_RETURN_IF_ERROR(readHeader(base));
    }
    if (h[0] != 'B' || h[1] != 'M') return 2;
    dataOffset_ = base + Le32(h + 10);
    const std::uint32_t headerSize = Le32(h + 14);
    long colours = 0;
    if (headerSize == 40) {
        const auto w = static_cast<std::int32_t>(Le32(h + 18));
        const auto ht = static_cast<std::int32_t>(Le32(h + 22));
        // The sides are read as signed numbers, so a top-down bitmap, which stores a negative
        // height, is refused here and ReadRows can rely on bottom-up rows. A non-zero value at
        // offset 30 means compressed pixels.
        if (w < 1 || w > kMaxSide || ht < 1 || ht > kMaxSide || Le32(h + 30) != 0)
            return 2;
        width_ = w;
        height_ = ht;
        bits_ = Le16(h + 28);
        // The file gives pixels per metre, and an inch is 0.0254 m: 2835 becomes about 72 dpi.
        hdpi_ = float(double(Le32(h + 38)) * 0.0254);
        vdpi_ = float(double(Le32(h + 42)) * 0.0254);
        colours = static_cast<long>(std::min<std::uint32_t>(Le32(h + 46), 256));
    } else if (headerSize == 12) {
        const long w = Le16(h + 18), ht = Le16(h + 20);
        if (w < 1 || w > kMaxSide || ht < 1 || ht > kMaxSide) return 2;
        width_ = w;
        height_ = ht;
        bits_ = Le16(h + 24);
        hdpi_ = vdpi_ = 72.0f;
        // Makes the colour table below be read with 3 bytes per entry, not 4.
        os2_ = true;
    } else {
        return 2;
    }
    if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 &&
        bits_ != 32) {
        return 2;
    }
    nativeWidth_ = width_;
    nativeHeight_ = height_;
    bitDepth_ = bits_;
    // Callers that want only the size stop here. The block buffer is not allocated, and ReadRows
    // answers 15 while it is empty.
    if (infoOnly) {
        parsed_ = true;
        return 0;
    }
    // The pixels must all be in the file before anything is allocated.
    if (dataOffset_ > size || std::uint64_t(height_) * Stride() > size - dataOffset_) {
        return kTalmoIOError;
    }
    DefaultRowsPerCall(height_);
    rows_.assign(std::size_t(std::min(rowsPerCall_, height_)) * Stride(), 0);
    if (bits_ <= 8) {
        const long full = 1L << bits_;
        // Zero stands for a full table, and a count above the full size is cut to it. With 4 bits,
        // 0 and 200 both give 16 entries while 10 gives 10. Entries that are not read keep the
        // zeros table_ started with.
        const long entries = (colours == 0 || colours > full) ? full : colours;
        const std::size_t entryBytes = os2_ ? 3 : 4;
        std::uint8_t raw[1024] = {};
        TALMO_RETURN_IF_ERROR(ReadAt(base + 14 + headerSize, raw, entryBytes * entries));
        for (long i = 0; i < entries; ++i) {
            table_[i * 4 + 0] = raw[i * entryBytes + 0];
            table_[i * 4 + 1] = raw[i * entryBytes + 1];
            table_[i * 4 + 2] = raw[i * entryBytes + 2];
        }
    }
    parsed_ = true;
    return 0;
}

long CImBitmapFile::SkipRows(long count) {
    // Negative counts skip nothing, and the position stops at the height, after which ReadRows
    // answers 15.
    nextRow_ = std::min(height_, nextRow_ + std::max(0L, count));
    return 0;
}

long CImBitmapFile::ReadRows(std::uint8_t* buffer, std::size_t rowBytes) {
    if (!parsed_ || rows_.empty() || rowBytes < std::size_t(width_) * 4) return 15;
    // The last block may be shorter: 10 rows at 4 per call come as 4, 4 and 2, and the next call
    // answers 15.
    const long k = std::min(rowsPerCall_, height_ - nextRow_);
    if (k <= 0) return 15;
    const std::size_t stride = Stride();
    // With 10 rows, none delivered and k = 4, the read starts at file row 10 - 0 - 4 = 6. File
    // rows 6 to 9 are image rows 3 to 0, which the loop below turns round.
    TALMO_RETURN_IF_ERROR(
        ReadAt(dataOffset_ + std::uint64_t(height_ - nextRow_ - k) * stride, rows_.data(),
               std::size_t(k) * stride));
    const std::size_t w = std::size_t(width_);
    // File row j of the block is image row next + k - 1 - j.
    for (long j = 0; j < k; ++j) {
        const std::uint8_t* src = rows_.data() + std::size_t(j) * stride;
        std::uint8_t* dst = buffer + std::size_t(k - 1 - j) * rowBytes;
        switch (bits_) {
            case 1:
                // The indices are unpacked into dst and then widened there to 4 bytes each, so
                // Map8Quad must be able to work in place without overwriting indices it has yet to
                // read.
                rowconv::Unpack1(w, src, dst);
                rowconv::Map8Quad(w, dst, dst, table_);
                break;
            case 4:
                rowconv::Unpack4(w, src, dst);
                rowconv::Map8Quad(w, dst, dst, table_);
                break;
            case 8:
                rowconv::Map8Quad(w, src, dst, table_);
                break;
            case 16:
                rowconv::Argb1555ToQuad(w, src, dst);
                break;
            case 24:
                rowconv::TripleToQuad(w, src, dst);
                break;
            default:
                rowconv::QuadCopy(w, src, dst);
                break;
        }
    }
    // Advances only after a successful read, so a failed call leaves the position where it was.
    nextRow_ += k;
    return 0;
}

// --- writer ---------------------------------------------------------------------

CExBitmapFile::CExBitmapFile(const CFileSp& location) : CExFile(location) {
    CreateTarget();
}

CExFile* CExBitmapFile::Make(const CFileSp& location, long) {
    return new CExBitmapFile(location);
}

long CExBitmapFile::Begin(long width, long height, bool, float hdpi, float vdpi) {
    if (!valid_ || begun_ || width < 1 || height < 1 || width > CImBitmapFile::kMaxSide ||
        height > CImBitmapFile::kMaxSide) {
        return 15;
    }
    width_ = width;
    height_ = height;
    const std::uint32_t stride = (24u * std::uint32_t(width) + 31) / 32 * 4;
    // Fields not set below stay 0, among them the compression. There is no colour table, so the
    // pixels start at 14 + 40 = 54.
    std::uint8_t h[54] = {'B', 'M'};
    PutLe32(h + 2, std::uint32_t(height) * stride + 54);
    PutLe32(h + 10, 54);
    PutLe32(h + 14, 40);
    PutLe32(h + 18, std::uint32_t(width));
    PutLe32(h + 22, std::uint32_t(height));
    PutLe16(h + 26, 1);
    PutLe16(h + 28, 24);
    // The reverse of the reader's conversion, with 39.37 inches to the metre, rounded to the
    // nearest: 72 dpi gives 2834.64 and is stored as 2835.
    PutLe32(h + 38, std::uint32_t(std::floor(double(hdpi) * 39.37 + 0.5)));
    PutLe32(h + 42, std::uint32_t(std::floor(double(vdpi) * 39.37 + 0.5)));
    TALMO_RETURN_IF_ERROR(Write(h, sizeof h));
    // The file takes its full size at once; rows land bottom-up.
    row_.assign(stride, 0);
    // Writing the last byte stretches the file. For 5 by 2 pixels the stride is 16, the size 54 +
    // 32 = 86, and the byte goes to position 85.
    TALMO_RETURN_IF_ERROR(SetPosition(54 + std::uint64_t(height) * stride - 1));
    const std::uint8_t zero = 0;
    TALMO_RETURN_IF_ERROR(Write(&zero, 1));
    // Set last, so that WriteRow refuses to run after a Begin that failed.
    begun_ = true;
    return 0;
}

long CExBitmapFile::WriteRow(const std::uint8_t* pixels) {
    if (!begun_ || rowsWritten_ >= height_) return 15;
    rowconv::QuadToTriple(std::size_t(width_), pixels, row_.data());
    // In that 5 by 2 file the first row goes to 54 + 16 = 70 and the second to 54. The whole of
    // row_ is written, padding included.
    TALMO_RETURN_IF_ERROR(
        SetPosition(54 + std::uint64_t(height_ - 1 - rowsWritten_) * row_.size()));
    TALMO_RETURN_IF_ERROR(Write(row_.data(), row_.size()));
    ++rowsWritten_;
    return 0;
}
