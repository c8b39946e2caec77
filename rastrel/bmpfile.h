// The BMP reader and writer. The reader takes uncompressed Windows (40-byte
// header) and OS/2 (12-byte header) bitmaps of 1, 4, 8, 16, 24 and 32 bits
// per pixel, also when wrapped in an OS/2 bitmap array ("BA" headers); the
// writer writes uncompressed 24-bit Windows bitmaps. All numbers are
// little-endian; rows are stored bottom-up, each padded to 4 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "rastrel/exfile.h"
#include "rastrel/imfile.h"

class RASTREL_EXPORT CImBitmapFile : public CImFile {
  public:
    static constexpr long kMaxSide = 64000;
    static constexpr int kMaxArrayHeaders = 1024;

    CImBitmapFile(const CFileSp& location, long rowsPerCall);
    long Parse(bool infoOnly) override;
    long SkipRows(long count) override;
    long ReadRows(std::uint8_t* buffer, std::size_t rowBytes) override;

    static CImFile* Make(const CFileSp& location, long rowsPerCall, long option);

  private:
    std::size_t Stride() const;
    long bits_ = 0;
    std::uint64_t dataOffset_ = 0;
    bool os2_ = false;
    std::vector<std::uint8_t> rows_;
    std::uint8_t table_[1024] = {};
};

class RASTREL_EXPORT CExBitmapFile : public CExFile {
  public:
    explicit CExBitmapFile(const CFileSp& location);
    long Begin(long width, long height, bool hasAlpha, float hdpi, float vdpi) override;
    long WriteRow(const std::uint8_t* pixels) override;

    static CExFile* Make(const CFileSp& location, long option);

  private:
    std::vector<std::uint8_t> row_;
};
