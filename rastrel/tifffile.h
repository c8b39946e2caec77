// The baseline TIFF reader, its LZW decoder, and the TIFF writer.
//
// The reader takes one image of 8-bit samples (grey, RGB, RGBA or an 8-bit
// palette), uncompressed or LZW-compressed, with or without horizontal
// prediction, in either byte order. Strips are decoded into a cache of one
// strip, so reading a strip's rows a few at a time decodes it once. The
// writer writes uncompressed little-endian RGB or RGBA in one strip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rastrel/exfile.h"
#include "rastrel/imfile.h"

// Reads LZW codes of 9 to 12 bits, most significant bit first, through a
// 64-bit accumulator; the data may come in pieces (Feed).
class RASTREL_EXPORT CTiffGetCode {
  public:
    CTiffGetCode(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The next code of |width| bits; 257 (end of information) past the end.
    unsigned GetCode(unsigned width) {
        if (!Ready(width)) return 257;
        return Take(width);
    }
    // Whether |width| bits can be taken from the data given so far.
    bool Ready(unsigned width) {
        if (count_ < width) Refill();
        return count_ >= width;
    }
    unsigned Take(unsigned width) {
        count_ -= width;
        return unsigned(bits_ >> count_) & ((1u << width) - 1);
    }
    // Goes on with the next piece of the data (the bits left unread stay).
    void Feed(const std::uint8_t* data, std::size_t size) {
        data_ = data;
        size_ = size;
        byte_ = 0;
    }

  private:
    void Refill() {
        if (byte_ + 8 <= size_) {
            // Whole bytes of the next eight, read in one load.
            std::uint64_t word = 0;
            for (int i = 0; i < 8; ++i) word = word << 8 | data_[byte_ + i];
            const unsigned take = (63 - count_) >> 3;
            bits_ = bits_ << (8 * take) | word >> (64 - 8 * take);
            count_ += 8 * take;
            byte_ += take;
            return;
        }
        while (count_ <= 56 && byte_ < size_) {
            bits_ = bits_ << 8 | data_[byte_++];
            count_ += 8;
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t byte_ = 0;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;  // unread bits at the bottom of bits_
};

// The LZW code table, flat: codes 0-255 are the single bytes, 256 clear,
// 257 end; every further code is a string already written to the output,
// kept as its offset there and its length, so decoding a code is one copy
// out of the bytes decoded before it.
class RASTREL_EXPORT CTiffStringTable {
  public:
    static constexpr unsigned kCodes = 4096;
    void Reset() { count_ = 258; }
    bool IsKnown(unsigned code) const {
        return code < count_ && code != 256 && code != 257;
    }
    unsigned Count() const { return count_; }
    std::size_t Offset(unsigned code) const { return offset_[code]; }
    unsigned Length(unsigned code) const { return code < 256 ? 1 : length_[code]; }
    // Adds the string of |length| bytes at |offset| of the output; false
    // when the table is full.
    bool Add(std::size_t offset, unsigned length) {
        if (count_ >= kCodes) return false;
        offset_[count_] = offset;
        length_[count_] = static_cast<std::uint16_t>(length);
        ++count_;
        return true;
    }

  private:
    friend class CTiffLZWStream;
    unsigned count_ = 258;
    std::size_t offset_[kCodes] = {};
    std::uint16_t length_[kCodes] = {};
};

// One strip's LZW data decoded a part at a time: each Run goes on where the
// last one stopped, so rows are decoded just before they are used.
class RASTREL_EXPORT CTiffLZWStream {
  public:
    // Bytes before the output that the stream uses: the strings of the 256
    // single-byte codes are put there, so that every code is a copy.
    static constexpr std::size_t kBefore = 256;
    // Starts on |src|, writing into |dst| (at most |capacity| bytes; the
    // kBefore bytes before |dst| must be writable too). |last| says whether
    // |src| is all of the data, or more follows through Feed.
    void Start(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
               std::size_t capacity, CTiffStringTable& table, bool last = true);
    // Decodes until |until| bytes are written (a string may run past it, up
    // to the capacity), the data given so far is used up (Hungry), the data
    // ends or it turns out bad.
    void Run(std::size_t until);
    // The next piece of the data, after Run stopped hungry.
    void Feed(const std::uint8_t* src, std::size_t size, bool last) {
        codes_.Feed(src, size);
        last_ = last;
        hungry_ = false;
    }
    bool Hungry() const { return hungry_; }
    bool Ended() const { return ended_; }
    std::size_t Length() const { return length_ - kBefore; }

  private:
    CTiffGetCode codes_{nullptr, 0};
    CTiffStringTable* table_ = nullptr;
    // Positions count from kBefore bytes before the output.
    std::uint8_t* base_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t length_ = kBefore;
    unsigned width_ = 9;
    bool ended_ = true;
    bool last_ = true;
    bool hungry_ = false;
    bool havePrevious_ = false;
    std::size_t previousAt_ = 0;  // where the previous code's string was written
    unsigned previousLength_ = 0;
};

class RASTREL_EXPORT CTiffLZWDecode {
  public:
    // Decodes |src| into |dst| (at most |capacity| bytes: output beyond the
    // strip is dropped); |length| is the number of bytes written.
    static void Decode(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                       std::size_t capacity, std::size_t& length,
                       CTiffStringTable& table);
    // Adds to every sample the same sample of the pixel before it.
    static void UndoPrediction(std::uint8_t* rows, std::size_t rowCount,
                               std::size_t pixels, std::size_t samples);
};

class RASTREL_EXPORT CImTiffFile : public CImFile {
  public:
    static constexpr long kMaxSide = 16383;
    static constexpr std::size_t kMaxEntries = 50;
    static constexpr std::size_t kMaxStrips = 4096;

    CImTiffFile(const CFileSp& location, long rowsPerCall);
    long Parse(bool infoOnly) override;
    long SkipRows(long count) override;
    long ReadRows(std::uint8_t* buffer, std::size_t rowBytes) override;
    long RowsPerStrip() const { return rowsPerStrip_; }
    bool IsCompressed() const { return compression_ == 5; }
    // How many strips were decoded so far (each once while it is read).
    long StripsDecoded() const { return stripsDecoded_; }

    static CImFile* Make(const CFileSp& location, long rowsPerCall, long option);

  private:
    std::uint16_t U16(const std::uint8_t* p) const;
    std::uint32_t U32(const std::uint8_t* p) const;
    // The values of an entry of SHORT or LONG type.
    long Values(const std::uint8_t* entry, std::vector<std::uint32_t>& out,
                std::size_t max);
    long LoadStrip(long strip);
    // Decodes the cached strip through row |last| (0-based in the strip)
    // and a little ahead, and undoes the prediction of the rows complete.
    long DecodeThrough(long last);
    // Makes room for |bytes| decoded bytes; false without memory.
    bool ReserveStrip(std::size_t bytes);
    // Reads the next piece of the strip's packed data into packed_.
    long ReadPackedPiece(std::size_t& size, bool& last);
    static constexpr std::size_t kPackedPiece = 256 * 1024;
    std::uint8_t* StripBytes() const { return strip_.get() + CTiffLZWStream::kBefore; }
    void ConvertRow(const std::uint8_t* src, std::uint8_t* dst) const;

    bool bigEndian_ = false;
    unsigned compression_ = 0;
    unsigned photometric_ = 0;
    unsigned samples_ = 0;
    unsigned predictor_ = 1;
    long rowsPerStrip_ = 0;
    std::vector<std::uint32_t> stripOffsets_;
    std::vector<std::uint32_t> stripBytes_;
    std::vector<std::uint16_t> colourMap_;  // 3 x 256: red, green, blue
    std::unique_ptr<CTiffStringTable> table_;
    long cachedStrip_ = -1;
    // The decoded strip, after the LZW stream's kBefore bytes; grown, never
    // cleared (every byte used is written).
    std::unique_ptr<std::uint8_t[]> strip_;
    std::size_t stripCapacity_ = 0;
    std::size_t stripRows_ = 0;  // rows of the cached strip
    std::size_t rowsReady_ = 0;  // of those, decoded and unpredicted
    CTiffLZWStream lzw_;
    // The strip's packed data, read a piece at a time.
    std::unique_ptr<std::uint8_t[]> packed_;
    std::uint64_t packedAt_ = 0;    // file position of the next piece
    std::uint64_t packedLeft_ = 0;  // bytes of the strip not read yet
    long stripsDecoded_ = 0;
};

class RASTREL_EXPORT CExTiffFile : public CExFile {
  public:
    explicit CExTiffFile(const CFileSp& location);
    long Begin(long width, long height, bool hasAlpha, float hdpi, float vdpi) override;
    long WriteRow(const std::uint8_t* pixels) override;

    static CExFile* Make(const CFileSp& location, long option);

  private:
    unsigned samples_ = 3;
    std::vector<std::uint8_t> row_;
};
