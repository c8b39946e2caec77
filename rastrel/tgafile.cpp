// The Targa reader.
#include "rastrel/tgafile.h"

#include <algorithm>

#include "platform/talmo/talmoerror.h"
#include "rastrel/rowconvert.h"

namespace {

// Reads Targa images and hands out rows of four bytes per pixel, starting with the top row. Parse
// checks the header, loads the colour map, works out the sizes and, for run-length data, decodes
// the whole image once to note where each row starts. ReadRows depends on that: it answers 15
// until a full Parse has succeeded, then fetches a file row, decodes it if packed and converts it.
// SkipRows and ReadRows share nextRow_, the next row to deliver counted from the top.
std::uint16_t TgaLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

constexpr std::uint32_t kTargaType = 0x54504943;  // 'TPIC'

}  // namespace

CImTargaFile::CImTargaFile(const CFileSp& location, long rowsPerCall)
    : CImFile(location, rowsPerCall) {
    fileType_ = kTargaType;
}

// Ownership of the new reader passes to the caller.
CImFile* CImTargaFile::Make(const CFileSp& location, long rowsPerCall, long) {
    auto* reader = new CImTargaFile(location, rowsPerCall);
    if (reader != nullptr) reader->OpenSource();
    return reader;
}

long CImTargaFile::Parse(bool infoOnly) {
    std::uint8_t h[18];
    TALMO_RETURN_IF_ERROR(ReadAt(0, h, sizeof h));
    const std::uint64_t size = SourceSize();
    const unsigned idLength = h[0];
    std::uint64_t mapBytes = 0;
    if (h[1] == 1) {
        const unsigned first = TgaLe16(h + 3), length = TgaLe16(h + 5), entryBits = h[7];
        // Entries of 15 bits occupy two bytes, where 15 / 8 would give 1.
        const unsigned entryBytes = entryBits == 15 ? 2 : entryBits / 8;
        // Keeps the writes inside the 256 triples of map_. It also limits length to 256 and an
        // entry to 4 bytes, which is what |raw| can hold.
        if (first + length > 256 ||
            (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)) {
            return 2;
        }
        mapBytes = std::uint64_t(length) * entryBytes;
        std::uint8_t raw[256 * 4];
        TALMO_RETURN_IF_ERROR(ReadAt(18 + idLength, raw, std::size_t(mapBytes)));
        for (unsigned i = 0; i < length; ++i) {
            // Entries go in from index |first|: with first = 16, the first one read lands at byte
            // 48. The fourth byte of a 32-bit entry is dropped.
            std::uint8_t* e = map_ + (first + i) * 3;
            const std::uint8_t* r = raw + i * entryBytes;
            if (entryBytes == 2) {
                rowconv::Rgb555ToTriple(1, r, e);
            } else {
                e[0] = r[0];
                e[1] = r[1];
                e[2] = r[2];
            }
        }
    }
    // Types 9 to 11 are the run-length forms of 1 to 3. Mapped and true-colour images need no flag
    // of their own, since Convert tells them apart by pixel size.
    switch (h[2]) {
        case 1:
        case 2:
            break;
        case 3:
            grey_ = true;
            break;
        case 9:
        case 10:
            rle_ = true;
            break;
        case 11:
            rle_ = true;
            grey_ = true;
            break;
        default:
            return 2;
    }
    dataOffset_ = 18 + idLength + mapBytes;
    // Bits 4 and 5 give the corner where the rows start: 0x20 yields 2, top down, and 0x00 yields
    // 0, bottom up.
    topDown_ = ((h[17] >> 4) & 3) == 2;
    width_ = nativeWidth_ = TgaLe16(h + 12);
    height_ = nativeHeight_ = TgaLe16(h + 14);
    if (width_ == 0 || height_ == 0) return 2;
    switch (h[16]) {
        case 8:
            bytesPerPixel_ = 1;
            break;
        case 16:
            bytesPerPixel_ = 2;
            break;
        case 24:
            bytesPerPixel_ = 3;
            break;
        case 32:
            bytesPerPixel_ = 4;
            break;
        default:
            return 15;
    }
    bitDepth_ = h[16];
    hdpi_ = vdpi_ = 72.0f;
    // Stops before the pixel data is looked at. The row buffer is not set up, so ReadRows needs a
    // full Parse first.
    if (infoOnly) {
        parsed_ = true;
        return 0;
    }
    const std::size_t rowSize = std::size_t(width_) * std::size_t(bytesPerPixel_);
    // Tested before the subtraction below, which is unsigned and would wrap to a huge data size.
    if (dataOffset_ > size) return kTalmoIOError;
    // Storage is made for what the file can hold: the header's sizes are
    // checked against the data first (a packed row is never read past the
    // end of the file, so its buffer need not be larger than the data).
    const std::uint64_t dataSize = size - dataOffset_;
    if (!rle_ && std::uint64_t(height_) * rowSize > dataSize) return kTalmoIOError;
    row_.assign(rowSize, 0);
    // Twice the plain row covers the worst packing: one-byte pixels in packets of one take 2 bytes
    // each, and larger pixels grow by less.
    packed_.assign(std::size_t(std::min<std::uint64_t>(2 * rowSize, dataSize)), 0);
    if (rle_) {
        // Where every row starts: packets are walked row by row, each read
        // bounded by the end of the file. A row takes at least one packet
        // of a header and a pixel per 128 pixels.
        const std::uint64_t leastRowBytes =
            (std::uint64_t(width_) + 127) / 128 * (1 + std::uint64_t(bytesPerPixel_));
        rowStarts_.clear();
        // Bounded by the data, not by the header's height: for 100 pixels of 3 bytes a row takes
        // at least 4 bytes, so 1000 bytes of data reserve at most 251 starts.
        rowStarts_.reserve(
            std::size_t(std::min<std::uint64_t>(height_, dataSize / leastRowBytes + 1)));
        std::uint64_t at = dataOffset_;
        for (long r = 0; r < height_; ++r) {
            rowStarts_.push_back(at);
            if (at >= size) return kTalmoIOError;
            const std::size_t n =
                std::size_t(std::min<std::uint64_t>(packed_.size(), size - at));
            TALMO_RETURN_IF_ERROR(ReadAt(at, packed_.data(), n));
            const std::size_t used = DecodeRow(packed_.data(), n, row_.data());
            if (used == 0) return 15;
            // A read may take in bytes of later rows, so the next start comes from what the
            // decoder used and not from what was read.
            at += used;
        }
    }
    DefaultRowsPerCall(height_);
    parsed_ = true;
    return 0;
}

// The width is at least 1 after Parse, so a good row uses at least one byte and 0 is free to mean
// failure.
std::size_t CImTargaFile::DecodeRow(const std::uint8_t* src, std::size_t size,
                                    std::uint8_t* out) const {
    const std::size_t bpp = std::size_t(bytesPerPixel_);
    const std::size_t width = std::size_t(width_);
    std::size_t at = 0, x = 0;
    while (x < width) {
        if (at >= size) return 0;
        const std::uint8_t header = src[at++];
        // The low seven bits hold the count less one: 0x83 repeats one pixel 4 times, 0x03 is
        // followed by 4 separate pixels.
        const std::size_t count = std::size_t(header & 0x7F) + 1;
        if (x + count > width) return 0;  // a packet may not pass the row
        if (header & 0x80) {
            // |at| is at most |size| here, so the unsigned difference cannot wrap.
            if (size - at < bpp) return 0;
            for (std::size_t i = 0; i < count; ++i) {
                std::copy(src + at, src + at + bpp, out + (x + i) * bpp);
            }
            at += bpp;
        } else {
            if (size - at < count * bpp) return 0;
            std::copy(src + at, src + at + count * bpp, out + x * bpp);
            at += count * bpp;
        }
        x += count;
    }
    return at;
}

// |dst| must hold width_ * 4 bytes, which ReadRows checks through rowBytes.
void CImTargaFile::Convert(const std::uint8_t* src, std::uint8_t* dst) const {
    const std::size_t w = std::size_t(width_);
    switch (bytesPerPixel_) {
        case 1:
            if (grey_) {
                rowconv::Grey8ToQuad(w, src, dst);
            } else {
                rowconv::Map8Triple(w, src, dst, map_);
            }
            break;
        case 2:
            rowconv::Argb1555ToQuad(w, src, dst);
            break;
        case 3:
            rowconv::TripleToQuad(w, src, dst);
            break;
        default:
            rowconv::QuadCopy(w, src, dst);
            break;
    }
}

long CImTargaFile::SkipRows(long count) {
    // A negative count moves nothing. The position stops at height_, from where ReadRows answers
    // 15.
    nextRow_ = std::min(height_, nextRow_ + std::max(0L, count));
    return 0;
}

long CImTargaFile::ReadRows(std::uint8_t* buffer, std::size_t rowBytes) {
    if (!parsed_ || row_.empty() || rowBytes < std::size_t(width_) * 4) return 15;
    // The last call may deliver fewer rows: a height of 10 with 4 rows per call gives 4, 4 and 2,
    // and the next call answers 15.
    const long k = std::min(rowsPerCall_, height_ - nextRow_);
    if (k <= 0) return 15;
    const std::size_t rowSize = row_.size();
    const std::uint64_t size = SourceSize();
    // nextRow_ advances only after a row is converted, so after an error it still names the row
    // that failed.
    for (long i = 0; i < k; ++i, ++nextRow_) {
        // Files stored bottom up are read from their end: with 10 rows, the top row is file row 9.
        const long fileRow = topDown_ ? nextRow_ : height_ - 1 - nextRow_;
        if (!rle_) {
            TALMO_RETURN_IF_ERROR(ReadAt(dataOffset_ + std::uint64_t(fileRow) * rowSize,
                                         row_.data(), rowSize));
        } else {
            const std::uint64_t at = rowStarts_[std::size_t(fileRow)];
            // Parse completes only when each row start lies before the end of the file, so this
            // difference does not wrap.
            const std::size_t n =
                std::size_t(std::min<std::uint64_t>(packed_.size(), size - at));
            TALMO_RETURN_IF_ERROR(ReadAt(at, packed_.data(), n));
            if (DecodeRow(packed_.data(), n, row_.data()) == 0) return 15;
        }
        Convert(row_.data(), buffer + std::size_t(i) * rowBytes);
    }
    return 0;
}
