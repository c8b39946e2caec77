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

// Reads LZW codes of 9 to 12 bits, most significant bit first.
class RASTREL_EXPORT CTiffGetCode {
  public:
    CTiffGetCode(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The next code of |width| bits; 257 (end of information) past the end.
    unsigned GetCode(unsigned width);

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t byte_ = 0;
    unsigned bit_ = 0;
};

// The LZW code table: codes 0-255 are the single bytes, 256 clear, 257 end;
// each further code is a known code followed by one byte.
class RASTREL_EXPORT CTiffStringTable {
  public:
    static constexpr unsigned kCodes = 4096;
    CTiffStringTable();
    void Reset() { count_ = 258; }
    bool IsKnown(unsigned code) const {
        return code < count_ && code != 256 && code != 257;
    }
    unsigned Count() const { return count_; }
    unsigned Length(unsigned code) const { return length_[code]; }
    std::uint8_t First(unsigned code) const { return first_[code]; }
    // Writes the string of |code| (known) to |dst|, which must hold Length.
    void Copy(unsigned code, std::uint8_t* dst) const;
    // Adds |prefix| followed by |byte|; false when the table is full.
    bool Add(unsigned prefix, std::uint8_t byte);

  private:
    unsigned count_ = 258;
    std::uint16_t prefix_[kCodes];
    std::uint8_t suffix_[kCodes];
    std::uint8_t first_[kCodes];
    std::uint16_t length_[kCodes];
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
    std::vector<std::uint8_t> strip_;
    std::vector<std::uint8_t> packed_;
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
