// The Targa reader: colour-mapped, true-colour and grey images, uncompressed
// or run-length encoded, 8, 16, 24 or 32 bits per pixel, rows stored bottom
// up or top down. Numbers are little-endian. There is no Targa writer.
#pragma once

#include <cstdint>
#include <vector>

#include "rastrel/imfile.h"

class RASTREL_EXPORT CImTargaFile : public CImFile {
  public:
    CImTargaFile(const CFileSp& location, long rowsPerCall);
    long Parse(bool infoOnly) override;
    long SkipRows(long count) override;
    long ReadRows(std::uint8_t* buffer, std::size_t rowBytes) override;

    static CImFile* Make(const CFileSp& location, long rowsPerCall, long option);

  private:
    // Decodes one run-length row from |src| (|size| bytes) into |out|;
    // answers the bytes used, or 0 for a corrupt row.
    std::size_t DecodeRow(const std::uint8_t* src, std::size_t size,
                          std::uint8_t* out) const;
    void Convert(const std::uint8_t* src, std::uint8_t* dst) const;

    long bytesPerPixel_ = 0;
    bool rle_ = false;
    bool grey_ = false;
    bool topDown_ = false;
    std::uint64_t dataOffset_ = 0;
    std::uint8_t map_[256 * 3] = {};
    std::vector<std::uint64_t> rowStarts_;
    std::vector<std::uint8_t> packed_;
    std::vector<std::uint8_t> row_;
};
