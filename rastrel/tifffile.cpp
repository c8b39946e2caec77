// The baseline TIFF reader, its LZW decoder, and the TIFF writer.
#include "rastrel/tifffile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/talmo/talmoerror.h"
#include "rastrel/rowconvert.h"

namespace {

constexpr std::uint32_t kTiffType = 0x54494646;  // 'TIFF'

enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5 };

}  // namespace

// --- LZW ----------------------------------------------------------------------------

namespace {

// An unaligned 64-bit word that may overlay any type: LzwCopy loads and stores it at arbitrary
// byte addresses, which a plain uint64_t pointer would not permit.
typedef std::uint64_t TLzwWord __attribute__((aligned(1), may_alias));

// Appends the |n| bytes at |from| (which end at or before |length|, so
// that they lie at least |n| bytes back) to the output, cut at |capacity|.
// With room behind, they move sixteen bytes at a time, each step loading
// before it stores: what a step reads past the string's end lands past it
// too, where later output goes.
inline void LzwCopy(std::uint8_t* dst, std::size_t from, std::size_t& length,
                    std::size_t n, std::size_t capacity) {
    const std::uint8_t* s = dst + from;
    std::uint8_t* d = dst + length;
    // Whole 16-byte steps can write up to 15 bytes past the string. With n = 20, two steps write
    // 32 bytes, so 16 spare bytes beyond n keep the last store inside the buffer.
    if (capacity - length >= n + 16) {
        // A string of up to 16 bytes takes one step, so its load is over before any store. A
        // longer one needs a distance of 16 or more, so that each load finds only bytes that
        // earlier steps have finished.
        if (n <= 16 || length - from >= 16) {
            for (std::size_t k = 0; k < n; k += 16) {
                const std::uint64_t a = *reinterpret_cast<const TLzwWord*>(s + k);
                const std::uint64_t b = *reinterpret_cast<const TLzwWord*>(s + k + 8);
                *reinterpret_cast<TLzwWord*>(d + k) = a;
                *reinterpret_cast<TLzwWord*>(d + k + 8) = b;
            }
            length += n;
            return;
        }
    }
    // Close to the end of the buffer the copy is exact, and a string that does not fit is cut, so
    // length never passes capacity.
    const std::size_t take = std::min(n, capacity - length);
    std::memmove(d, s, take);
    length += take;
}

}  // namespace

// Prepares a new strip without decoding anything. The kBefore bytes ahead of dst must belong to
// the caller's buffer, because they are overwritten here. src may be only the first piece of the
// data; last tells whether more will follow.
void CTiffLZWStream::Start(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                           std::size_t capacity, CTiffStringTable& table, bool last) {
    codes_ = CTiffGetCode(src, size);
    last_ = last;
    hungry_ = false;
    table_ = &table;
    table.Reset();
    // Offsets are counted from base_, not from dst. The area before the output holds the byte
    // values 0 to 255 in order, so the single-byte codes are strings at an offset and length like
    // any other and need no case of their own in Run.
    base_ = dst - kBefore;
    for (unsigned i = 0; i < kBefore; ++i) base_[i] = static_cast<std::uint8_t>(i);
    for (unsigned i = 0; i < 256; ++i) {
        table.offset_[i] = i;
        table.length_[i] = 1;
    }
    // Both figures include the kBefore bytes, so an empty output has length_ equal to kBefore, not
    // 0.
    capacity_ = kBefore + capacity;
    length_ = kBefore;
    width_ = 9;
    ended_ = false;
    havePrevious_ = false;
}

// Decodes until at least `until` output bytes exist, counted from the start of the strip and not
// from the last call. Only whole codes are taken, so it may overshoot by part of a string. It
// stops early on the end code, on bad or exhausted data, or when it needs another piece. The state
// is stored back at the end, so a later call carries on from the same code.
void CTiffLZWStream::Run(std::size_t until) {
    // Everything the loop changes is held in locals: the output's bytes may
    // alias anything, and members would be stored and reloaded each code.
    CTiffGetCode codes = codes_;
    std::size_t* const offsets = table_->offset_;
    std::uint16_t* const lengths = table_->length_;
    unsigned count = table_->count_;
    std::uint8_t* const dst = base_;
    const std::size_t capacity = capacity_;
    std::size_t length = length_;
    unsigned width = width_;
    bool havePrevious = havePrevious_;
    std::size_t previousAt = previousAt_;
    unsigned previousLength = previousLength_;
    bool ended = ended_;
    until = std::min(kBefore + until, capacity);
    bool hungry = false;
    while (!ended && length < until) {
        // Too few bits for a code has two meanings. If more input is to come, the stream turns
        // hungry and the caller must feed it before running again; on the last piece, the data
        // simply ends here, even without an end code.
        if (!codes.Ready(width)) {
            if (!last_) {
                hungry = true;
                break;
            }
            ended = true;
            break;
        }
        const unsigned code = codes.Take(width);
        if (code == 257) {
            ended = true;
            break;
        }
        // The clear code drops all strings but the single bytes, whose entries lie below 256 and
        // are never overwritten. New strings start at 258, since 256 and 257 are the clear and end
        // codes. With no previous string, the first code after a clear defines nothing.
        if (code == 256) {
            count = 258;
            width = 9;
            havePrevious = false;
            continue;
        }
        const std::size_t at = length;
        unsigned n;
        // A table entry is only a place and a length in the output already written, so decoding a
        // code is one forward copy and no chain of prefixes has to be walked.
        if (code < count) {
            // The string lies wholly before the output's end.
            n = lengths[code];
            LzwCopy(dst, offsets[code], length, n, capacity);
        } else if (code == count && havePrevious) {
            // The code being defined: the previous string and its first byte.
            n = previousLength + 1;
            LzwCopy(dst, previousAt, length, previousLength, capacity);
            // Example: after code 65 gives "A", code 258 arrives while count is still 258. "A" is
            // copied and its first byte added, giving "AA" with n = 2; entry 258 is then recorded
            // below as those same two bytes.
            if (length < capacity) dst[length++] = dst[previousAt];
        } else {
            ended = true;  // more than one past the table
            break;
        }
        // The previous string followed by this one's first byte, which was
        // written just after it.
        if (havePrevious && count < CTiffStringTable::kCodes) {
            offsets[count] = previousAt;
            lengths[count] = static_cast<std::uint16_t>(previousLength + 1);
            ++count;
        }
        // These must be set after the new entry is recorded, which still needs the old previous
        // string.
        havePrevious = true;
        previousAt = at;
        previousLength = n;
        // The width grows one code early.
        width = count <= 510 ? 9 : count <= 1022 ? 10 : count < 2047 ? 11 : 12;
    }
    // A full buffer ends the stream, so trailing codes or a missing end code do no harm.
    if (length >= capacity) ended = true;
    codes_ = codes;
    hungry_ = hungry;
    table_->count_ = count;
    length_ = length;
    width_ = width;
    ended_ = ended;
    havePrevious_ = havePrevious;
    previousAt_ = previousAt;
    previousLength_ = previousLength;
}

// Decodes a complete block in one go. It works in a buffer of its own because the stream writes
// kBefore bytes ahead of its output, room that dst need not have. length receives the bytes
// actually decoded, which may be fewer than capacity when the data ends early.
void CTiffLZWDecode::Decode(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                            std::size_t capacity, std::size_t& length,
                            CTiffStringTable& table) {
    std::vector<std::uint8_t> out(CTiffLZWStream::kBefore + capacity);
    CTiffLZWStream stream;
    stream.Start(src, size, out.data() + CTiffLZWStream::kBefore, capacity, table);
    stream.Run(capacity);
    length = stream.Length();
    if (length > 0) std::memcpy(dst, out.data() + CTiffLZWStream::kBefore, length);
}

// Each sample is stored as its difference from the same channel of the pixel to its left, modulo
// 256; the first pixel of a row is stored as it is. With three samples, 10 20 30 followed by 5 0
// 250 becomes 10 20 30, 15 20 24. It must go left to right, since each sum uses a neighbour
// already restored, and must run only once on a row.
void CTiffLZWDecode::UndoPrediction(std::uint8_t* rows, std::size_t rowCount,
                                    std::size_t pixels, std::size_t samples) {
    for (std::size_t r = 0; r < rowCount; ++r) {
        std::uint8_t* row = rows + r * pixels * samples;
        for (std::size_t i = samples; i < pixels * samples; ++i) {
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - samples]);
        }
    }
}

// --- reader -------------------------------------------------------------------------

CImTiffFile::CImTiffFile(const CFileSp& location, long rowsPerCall)
    : CImFile(location, rowsPerCall) {
    fileType_ = kTiffType;
}

CImFile* CImTiffFile::Make(const CFileSp& location, long rowsPerCall, long) {
    auto* reader = new CImTiffFile(location, rowsPerCall);
    if (reader != nullptr) reader->OpenSource();
    return reader;
}

// The byte order comes from bigEndian_, so nothing read through U16 or U32 is meaningful until
// Parse has looked at the first two bytes of the file.
std::uint16_t CImTiffFile::U16(const std::uint8_t* p) const {
    return bigEndian_ ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                      : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t CImTiffFile::U32(const std::uint8_t* p) const {
    // The bytes are widened before the shift: as a plain int, a top byte of 128 or more shifted by
    // 24 would run into the sign bit.
    return bigEndian_ ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                            std::uint32_t(p[2]) << 8 | p[3]
                      : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                            std::uint32_t(p[1]) << 8 | p[0];
}

// Reads the values of one 12-byte directory entry: tag at 0, type at 2, count at 4, value or file
// offset at 8. Returns 2 for a wrong type or count and 15 when the values can't be read, leaving
// out untouched in both cases. On success out holds at least one value, so callers may use v[0] at
// once. max bounds the allocation, as count comes from the file.
long CImTiffFile::Values(const std::uint8_t* entry, std::vector<std::uint32_t>& out,
                         std::size_t max) {
    const unsigned type = U16(entry + 2);
    const std::uint32_t count = U32(entry + 4);
    if ((type != kShort && type != kLong) || count == 0 || count > max) return 2;
    const std::size_t unit = type == kShort ? 2 : 4;
    std::vector<std::uint8_t> bytes(count * unit);
    // Values of up to four bytes stand in the entry itself: two shorts do, while three shorts take
    // six bytes and are found at the offset instead.
    if (bytes.size() <= 4) {
        std::memcpy(bytes.data(), entry + 8, bytes.size());
    } else if (ReadAt(U32(entry + 8), bytes.data(), bytes.size()) != 0) {
        return 15;
    }
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = unit == 2 ? U16(&bytes[i * 2]) : U32(&bytes[i * 4]);
    }
    return 0;
}

// Reads the header and the first directory, and accepts only the layouts that ConvertRow can
// handle. The entries are gathered first and checked together afterwards, so their order in the
// file does not matter. parsed_ is set at the very end, and ReadRows refuses to work without it.
long CImTiffFile::Parse(bool infoOnly) {
    std::uint8_t header[8];
    TALMO_RETURN_IF_ERROR(ReadAt(0, header, 8));
    if (header[0] == 'M' && header[1] == 'M') {
        bigEndian_ = true;
    } else if (header[0] != 'I' || header[1] != 'I') {
        return 2;
    }
    if (U16(header + 2) != 42) return 2;
    const std::uint32_t ifd = U32(header + 4);
    std::uint8_t countBytes[2];
    TALMO_RETURN_IF_ERROR(ReadAt(ifd, countBytes, 2));
    const std::size_t entries = U16(countBytes);
    if (entries > kMaxEntries) return 2;
    std::vector<std::uint8_t> table(entries * 12);
    TALMO_RETURN_IF_ERROR(ReadAt(ifd + 2, table.data(), table.size()));

    bool haveWidth = false, haveLength = false, haveBits = false, haveStrips = false;
    std::uint32_t unit = 2;
    double xres = 72, yres = 72;
    std::vector<std::uint32_t> v;
    std::vector<std::uint32_t> bits;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = table.data() + i * 12;
        const unsigned tag = U16(e), type = U16(e + 2);
        const std::uint32_t count = U32(e + 4);
        switch (tag) {
            case 256:
            case 257:
                TALMO_RETURN_IF_ERROR(Values(e, v, 1));
                if (v[0] < 1 || v[0] > std::uint32_t(kMaxSide)) return 2;
                (tag == 256 ? width_ : height_) = long(v[0]);
                (tag == 256 ? haveWidth : haveLength) = true;
                break;
            case 258:
                if (type != kShort || (count != 1 && count != 3 && count != 4)) return 2;
                TALMO_RETURN_IF_ERROR(Values(e, bits, 4));
                for (std::uint32_t b : bits) {
                    if (b != 8) return 2;
                }
                haveBits = true;
                break;
            case 259:
                TALMO_RETURN_IF_ERROR(Values(e, v, 1));
                // 1 is uncompressed and 5 is LZW. Neither is 0, so a compression_ still at 0 after
                // the loop means that the tag was missing; photometric_ is checked the same way.
                if (type != kShort || (v[0] != 1 && v[0] != 5)) return 2;
                compression_ = v[0];
                break;
            case 262:
                TALMO_RETURN_IF_ERROR(Values(e, v, 1));
                if (type != kShort || v[0] < 1 || v[0] > 3) return 2;
                photometric_ = v[0];
                break;
            case 273:
                TALMO_RETURN_IF_ERROR(Values(e, stripOffsets_, kMaxStrips));
                haveStrips = true;
                break;
            case 277:
                TALMO_RETURN_IF_ERROR(Values(e, v, 1));
                if (type != kShort || (v[0] != 1 && v[0] != 3 && v[0] != 4)) return 2;
                samples_ = v[0];
                break;
            case 278:
                TALMO_RETURN_IF_ERROR(Values(e, v, 1));
                if (v[0] == 0) return 2;  // no rows per strip: nothing can be read
                // The clamp keeps huge values, which some files use to say "all rows in one
                // strip", within the range of a picture side.
                rowsPerStrip_ =
                    long(std::min<std::uint32_t>(v[0], std::uint32_t(kMaxSide)));
                break;
            case 279:
                // Unusable byte counts are not an error: LoadStrip then takes a strip to reach to
                // the end of the file.
                if (Values(e, stripBytes_, kMaxStrips) != 0) stripBytes_.clear();
                break;
            case 282:
            case 283: {
                if (type != kRational || count != 1) return 2;
                std::uint8_t r[8];
                TALMO_RETURN_IF_ERROR(ReadAt(U32(e + 8), r, 8));
                const double den = U32(r + 4);
                // A zero denominator gives a resolution of 0 instead of a division by zero.
                const double value = den > 0 ? U32(r) / den : 0;
                (tag == 282 ? xres : yres) = value;
                break;
            }
            case 284:  // planes of separate samples are not read
                TALMO_RETURN_IF_ERROR(Values(e, v, 1));
                if (v[0] != 1) return 2;
                break;
            case 296:
                TALMO_RETURN_IF_ERROR(Values(e, v, 1));
                unit = v[0];
                break;
            case 317:
                TALMO_RETURN_IF_ERROR(Values(e, v, 1));
                if (v[0] != 1 && v[0] != 2) return 2;
                predictor_ = v[0];
                break;
            case 320: {
                // 256 red values, then 256 green, then 256 blue, 16 bits each.
                if (type != kShort || count != 768) return 2;
                std::uint8_t raw[1536];
                if (ReadAt(U32(e + 8), raw, sizeof raw) != 0) return 15;
                colourMap_.resize(768);
                for (std::size_t k = 0; k < 768; ++k) colourMap_[k] = U16(raw + 2 * k);
                break;
            }
            default:
                break;
        }
    }
    // Writers leave SamplesPerPixel out for one sample, the format's default.
    if (samples_ == 0 && bits.size() == 1) samples_ = 1;
    if (!haveWidth || !haveLength || !haveBits || compression_ == 0 ||
        photometric_ == 0 || !haveStrips || samples_ == 0 || bits.size() != samples_) {
        return 2;
    }
    const bool layoutOk = (photometric_ == 1 && samples_ == 1) ||
                          (photometric_ == 2 && samples_ >= 3) ||
                          (photometric_ == 3 && samples_ == 1 && !colourMap_.empty());
    if (!layoutOk) return 2;
    // Without the tag, the whole picture is one strip.
    if (rowsPerStrip_ == 0 || rowsPerStrip_ > height_) rowsPerStrip_ = height_;
    // Rounded up, so that a shorter last strip counts: 100 rows in strips of 30 need (100 + 29) /
    // 30 = 4. Surplus offsets are allowed; too few would let LoadStrip index past the list.
    const std::size_t stripsNeeded =
        std::size_t((height_ + rowsPerStrip_ - 1) / rowsPerStrip_);
    if (stripOffsets_.size() < stripsNeeded) return 2;
    if (unit == 1) {
        // No unit: only the aspect ratio is meaningful.
        yres = xres > 0 ? 72 * yres / xres : 72;
        xres = 72;
    } else if (unit == 3) {
        // Pixels per centimetre to pixels per inch: 100 becomes 254.
        xres *= 2.54;
        yres *= 2.54;
    }
    hdpi_ = float(xres);
    vdpi_ = float(yres);
    nativeWidth_ = width_;
    nativeHeight_ = height_;
    bitDepth_ = long(8 * samples_);
    if (compression_ == 5) {
        table_ = std::make_unique<CTiffStringTable>();
        if (table_ == nullptr) return kTalmoMemory;
    }
    DefaultRowsPerCall(height_);
    parsed_ = true;
    (void)infoOnly;
    return 0;
}

// Reads the next part of the strip's packed bytes into packed_, overwriting the part before. So it
// may be called only when a strip starts or when the decoder is hungry. The position moves on only
// after a successful read; with nothing left, size is 0 and last is true.
long CImTiffFile::ReadPackedPiece(std::size_t& size, bool& last) {
    size = std::size_t(std::min<std::uint64_t>(packedLeft_, kPackedPiece));
    if (size > 0) TALMO_RETURN_IF_ERROR(ReadAt(packedAt_, packed_.get(), size));
    packedAt_ += size;
    packedLeft_ -= size;
    last = packedLeft_ == 0;
    return 0;
}

// The buffer only grows and its old contents are lost. It has kBefore extra bytes in front, which
// the LZW stream fills. After a failed allocation the capacity is 0, so a later call tries again.
bool CImTiffFile::ReserveStrip(std::size_t bytes) {
    if (bytes <= stripCapacity_) return true;
    strip_.reset(new (std::nothrow) std::uint8_t[CTiffLZWStream::kBefore + bytes]);
    stripCapacity_ = strip_ != nullptr ? bytes : 0;
    return strip_ != nullptr;
}

// Makes a strip the current one. An uncompressed strip is read and made ready in full; for LZW
// only the first piece is read and the decoder started, and DecodeThrough produces rows as they
// are asked for.
long CImTiffFile::LoadStrip(long strip) {
    const std::uint64_t size = SourceSize();
    // The last strip may be shorter: with 100 rows in strips of 30, strip 3 has 10.
    const long rows = std::min(rowsPerStrip_, height_ - strip * rowsPerStrip_);
    const std::size_t need = std::size_t(rows) * std::size_t(width_) * samples_;
    const std::uint64_t offset = stripOffsets_[std::size_t(strip)];
    if (offset >= size) return kTalmoIOError;
    // The old strip is given up before its buffer is touched. If a later step fails, the next read
    // loads the strip again and does not take half-replaced bytes for valid rows.
    cachedStrip_ = -1;
    if (compression_ == 1) {
        // Compared by subtraction, which can't wrap because offset is known to be below size.
        if (need > size - offset) return kTalmoIOError;
        if (!ReserveStrip(need)) return kTalmoMemory;
        TALMO_RETURN_IF_ERROR(ReadAt(offset, StripBytes(), need));
    } else {
        std::uint64_t packed = size - offset;
        if (std::size_t(strip) < stripBytes_.size() &&
            stripBytes_[std::size_t(strip)] > 0) {
            packed = std::min<std::uint64_t>(packed, stripBytes_[std::size_t(strip)]);
        }
        // A code of 9 bits or more gives at most 4096 bytes: a strip that
        // could not hold the rows is refused before anything is allocated.
        if (need / 4096 > packed * 8 / 9 + 1) return kTalmoIOError;
        if (!ReserveStrip(need)) return kTalmoMemory;
        if (packed_ == nullptr) {
            packed_.reset(new (std::nothrow) std::uint8_t[kPackedPiece]);
            if (packed_ == nullptr) return kTalmoMemory;
        }
        packedAt_ = offset;
        packedLeft_ = packed;
        std::size_t piece = 0;
        bool last = true;
        TALMO_RETURN_IF_ERROR(ReadPackedPiece(piece, last));
        lzw_.Start(packed_.get(), piece, StripBytes(), need, *table_, last);
    }
    stripRows_ = std::size_t(rows);
    rowsReady_ = 0;
    cachedStrip_ = strip;
    ++stripsDecoded_;
    if (compression_ == 1) return DecodeThrough(rows - 1);
    return 0;
}

// Makes sure that the rows of the current strip up to and including `last`, counted from the
// strip's top, are available. Does nothing if they already are, so ReadRows can call it for each
// row.
long CImTiffFile::DecodeThrough(long last) {
    if (std::size_t(last) < rowsReady_) return 0;
    const std::size_t rowSize = std::size_t(width_) * samples_;
    std::size_t complete = stripRows_;
    if (compression_ == 5) {
        // Some 64 KB at a time, so that rows are converted while the bytes
        // just decoded are still in the cache.
        const std::size_t ahead = std::max<std::size_t>(1, 65536 / rowSize);
        const std::size_t end = std::min(stripRows_, std::size_t(last) + ahead);
        lzw_.Run(end * rowSize);
        // One target may need several pieces of input, so feeding and running repeat until the
        // target is reached or the stream ends.
        while (lzw_.Hungry()) {
            std::size_t piece = 0;
            bool final = true;
            TALMO_RETURN_IF_ERROR(ReadPackedPiece(piece, final));
            lzw_.Feed(packed_.get(), piece, final);
            lzw_.Run(end * rowSize);
        }
        // Rounded down, as the decoder may stop in the middle of a row. A strip that breaks off
        // early still delivers its complete rows; the error comes only when a row beyond them is
        // wanted.
        complete = std::min(stripRows_, lzw_.Length() / rowSize);
        if (complete <= std::size_t(last)) return kTalmoIOError;
    }
    if (predictor_ == 2) {
        CTiffLZWDecode::UndoPrediction(StripBytes() + rowsReady_ * rowSize,
                                       complete - rowsReady_, std::size_t(width_),
                                       samples_);
    }
    rowsReady_ = complete;
    return 0;
}

// Turns one row of file samples into four bytes per pixel, in the order blue, green, red and a
// fourth byte. Parse has already ruled out all other layouts, so the default case is RGB with
// three or four samples.
void CImTiffFile::ConvertRow(const std::uint8_t* src, std::uint8_t* dst) const {
    const std::size_t w = std::size_t(width_);
    switch (photometric_) {
        case 1:
            rowconv::Grey8ToQuad(w, src, dst);
            break;
        case 3:
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint8_t i = src[x];
                // The map keeps its blue values last, hence 512 + i for the first output byte. The
                // shift keeps the high byte of each 16-bit entry: 0xFF00 becomes 255.
                dst[x * 4 + 0] = std::uint8_t(colourMap_[512 + i] >> 8);
                dst[x * 4 + 1] = std::uint8_t(colourMap_[256 + i] >> 8);
                dst[x * 4 + 2] = std::uint8_t(colourMap_[i] >> 8);
                dst[x * 4 + 3] = 0;
            }
            break;
        default:
            if (samples_ == 3) {
                rowconv::TripleToQuadSwapped(w, src, dst);
            } else {
                for (std::size_t x = 0; x < w; ++x) {
                    const std::uint8_t* s = src + x * 4;
                    dst[x * 4 + 0] = s[2];
                    dst[x * 4 + 1] = s[1];
                    dst[x * 4 + 2] = s[0];
                    dst[x * 4 + 3] = s[3];
                }
            }
            break;
    }
}

// Only moves the row position; a negative count moves nothing. LZW rows that were skipped are
// decoded later if a wanted row of the same strip lies after them, while strips skipped as a whole
// are never loaded.
long CImTiffFile::SkipRows(long count) {
    nextRow_ = std::min(height_, nextRow_ + std::max(0L, count));
    done_ = nextRow_ >= height_;
    return 0;
}

// Delivers up to rowsPerCall_ rows, fewer at the bottom of the picture, each starting rowBytes
// after the one before. Returns 15 when no rows are left. If a row fails, nextRow_ stays on it,
// and the rows before it have already been written to the buffer.
long CImTiffFile::ReadRows(std::uint8_t* buffer, std::size_t rowBytes) {
    if (!parsed_ || rowBytes < std::size_t(width_) * 4) return 15;
    const long k = std::min(rowsPerCall_, height_ - nextRow_);
    if (k <= 0) return 15;
    const std::size_t rowSize = std::size_t(width_) * samples_;
    for (long i = 0; i < k; ++i, ++nextRow_) {
        const long strip = nextRow_ / rowsPerStrip_;
        if (strip != cachedStrip_) TALMO_RETURN_IF_ERROR(LoadStrip(strip));
        const std::size_t inStrip = std::size_t(nextRow_ - strip * rowsPerStrip_);
        TALMO_RETURN_IF_ERROR(DecodeThrough(long(inStrip)));
        ConvertRow(StripBytes() + inStrip * rowSize, buffer + std::size_t(i) * rowBytes);
    }
    done_ = nextRow_ >= height_;
    return 0;
}

// --- writer -------------------------------------------------------------------------

namespace {

// Written byte by byte, so the result is little-endian on any machine, matching the 'II' at the
// start of the header.
void Le16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void Le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

CExTiffFile::CExTiffFile(const CFileSp& location) : CExFile(location) {
    CreateTarget();
}

CExFile* CExTiffFile::Make(const CFileSp& location, long) {
    return new CExTiffFile(location);
}

// Writes the whole header at once, before any pixel, for an uncompressed picture in a single
// strip. The offsets are fixed: directory at 8, bits per sample at 206, the resolutions at 214 and
// 222, pixels from 230. It must succeed, and only once, before WriteRow is accepted.
long CExTiffFile::Begin(long width, long height, bool hasAlpha, float hdpi, float vdpi) {
    if (!valid_ || begun_ || width < 1 || height < 1 || width > 65535 || height > 65535) {
        return 15;
    }
    width_ = width;
    height_ = height;
    samples_ = hasAlpha ? 4 : 3;
    std::uint8_t h[230] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    struct sEntry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t w = std::uint32_t(width), ht = std::uint32_t(height);
    // The fourth sample of RGBA pictures is named as unassociated alpha
    // (ExtraSamples 2), after which readers count the samples right.
    const sEntry entries[15] = {
        {254, kLong, 1, 0},       {256, kShort, 1, w},
        {257, kShort, 1, ht},     {258, kShort, samples_, 206},
        {259, kShort, 1, 1},      {262, kShort, 1, 2},
        {273, kLong, 1, 230},     {277, kShort, 1, samples_},
        {278, kShort, 1, ht},     {279, kLong, 1, ht * samples_ * w},
        {282, kRational, 1, 214}, {283, kRational, 1, 222},
        {284, kShort, 1, 1},      {296, kShort, 1, 2},
        {338, kShort, 1, 2},
    };
    const int count = samples_ == 4 ? 15 : 14;
    Le16(h + 8, std::uint32_t(count));
    for (int i = 0; i < count; ++i) {
        std::uint8_t* e = h + 10 + i * 12;
        Le16(e, entries[i].tag);
        Le16(e + 2, entries[i].type);
        Le32(e + 4, entries[i].count);
        // Shorts stand in the first two bytes of the value field, the other two staying 0. Tag 258
        // is the exception: its three or four shorts don't fit, so its value is the offset 206.
        const bool inlineShort = entries[i].type == kShort && entries[i].tag != 258;
        if (inlineShort) {
            Le16(e + 8, entries[i].value);
        } else {
            Le32(e + 8, entries[i].value);
        }
    }
    // The next IFD offset (0) follows the entries (at 178 or 190); padding
    // to 206.
    for (int i = 0; i < 4; ++i) Le16(h + 206 + 2 * i, 8);
    // Resolutions are fractions over 10000, which keeps four decimals: 72 dpi is stored as 720000
    // / 10000.
    Le32(h + 214, std::uint32_t(double(hdpi) * 10000));
    Le32(h + 218, 10000);
    Le32(h + 222, std::uint32_t(double(vdpi) * 10000));
    Le32(h + 226, 10000);
    TALMO_RETURN_IF_ERROR(Write(h, sizeof h));
    row_.assign(std::size_t(width) * samples_, 0);
    begun_ = true;
    return 0;
}

// Takes one row of four-byte pixels, blue first, and writes it as RGB or RGBA; without alpha the
// fourth byte is dropped. Rows must come from top to bottom, since each is simply appended to the
// file. Rows beyond the height are refused with 15, and a row counts only once its write has
// succeeded.
long CExTiffFile::WriteRow(const std::uint8_t* pixels) {
    if (!begun_ || rowsWritten_ >= height_) return 15;
    for (long x = 0; x < width_; ++x) {
        const std::uint8_t* p = pixels + x * 4;
        std::uint8_t* d = row_.data() + std::size_t(x) * samples_;
        d[0] = p[2];
        d[1] = p[1];
        d[2] = p[0];
        if (samples_ == 4) d[3] = p[3];
    }
    TALMO_RETURN_IF_ERROR(Write(row_.data(), row_.size()));
    ++rowsWritten_;
    return 0;
}
