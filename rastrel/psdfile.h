// The Photoshop reader and writer. The reader takes flat documents (the
// merged image behind any layers) of bitmap, greyscale, indexed or RGB
// mode, raw or PackBits-compressed; the writer writes 8-bit RGB or RGBA,
// raw (option 1) or PackBits (option 2), one channel per pass. Numbers in
// the file are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rastrel/exfile.h"
#include "rastrel/imfile.h"

// The PackBits encoder.
class RASTREL_EXPORT CRLCompression {
  public:
    // Encodes |n| bytes of |src| into |dst| (at least n + n / 128 + 1
    // bytes); answers the encoded length.
    static std::size_t Encode(const std::uint8_t* src, std::size_t n, std::uint8_t* dst);
    // Decodes into exactly |n| bytes of |dst| from |src| (|size| bytes);
    // false when the data ends first.
    static bool Decode(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                       std::size_t n);
};

class RASTREL_EXPORT CImPhotoShopFile : public CImFile {
  public:
    static constexpr long kMaxSide = 300000;

    CImPhotoShopFile(const CFileSp& location, long rowsPerCall);
    long Parse(bool infoOnly) override;
    long SkipRows(long count) override;
    long ReadRows(std::uint8_t* buffer, std::size_t rowBytes) override;

    static CImFile* Make(const CFileSp& location, long rowsPerCall, long option);

  private:
    // Reads row |row| of plane |plane| into plane_[plane].
    long ReadPlaneRow(unsigned plane, long row);

    unsigned mode_ = 0;
    unsigned channels_ = 0;  // the file's
    unsigned used_ = 0;      // at most 4
    unsigned compression_ = 0;
    std::uint64_t dataStart_ = 0;
    std::size_t planeRowBytes_ = 0;
    std::vector<std::uint8_t> colourData_;
    std::vector<std::uint32_t> rowLengths_;  // PackBits: channels x height
    std::vector<std::uint64_t> rowOffsets_;
    std::vector<std::uint8_t> packed_;
    std::vector<std::uint8_t> planes_[4];
};

class RASTREL_EXPORT CExPhotoShopFile : public CExFile {
  public:
    static constexpr long kMaxSide = 30000;

    CExPhotoShopFile(const CFileSp& location, long option);
    long Begin(long width, long height, bool hasAlpha, float hdpi, float vdpi) override;
    long WriteRow(const std::uint8_t* pixels) override;
    long Finish() override;

    static CExFile* Make(const CFileSp& location, long option);
    // Options 1 and 2 are valid and named by texts (102, 0) and (102, 1).
    static bool CheckOption(long option, char* text);

  private:
    bool packBits_ = false;
    unsigned channels_ = 3;
    std::vector<std::uint8_t> plane_;
    std::vector<std::uint8_t> packed_;
    std::vector<std::uint16_t> lengths_;
};
