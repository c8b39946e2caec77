// The JPEG reader and writer over libjpeg, with the library's own source
// and destination managers on the framework's files (and, for the reader,
// on a block of memory). libjpeg's fatal errors jump back to the small
// function that made the call, which answers our error code; no exception
// ever crosses libjpeg's frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rastrel/exfile.h"
#include "rastrel/imfile.h"

struct sJpegReadState;
struct sJpegWriteState;

class RASTREL_EXPORT CImJpegFile : public CImFile {
  public:
    CImJpegFile(const CFileSp& location, long rowsPerCall);
    CImJpegFile(const sMemorySource& source, long rowsPerCall);
    ~CImJpegFile() override;
    long Parse(bool infoOnly) override;
    long SkipRows(long count) override;
    long ReadRows(std::uint8_t* buffer, std::size_t rowBytes) override;
    // Decodes at 1/8 to 8/8 of the size (libjpeg's scaled inverse DCT).
    long ReduceRowsTo(long width, long height) override;

    static CImFile* Make(const CFileSp& location, long rowsPerCall, long option);
    static CImFile* MakeInMemory(const sMemorySource& source, long rowsPerCall,
                                 long option);

  private:
    // Decodes the next row into |pixels| (BGR0, 4 bytes a pixel); 0 or 2.
    long ReadPixelRow(std::uint8_t* pixels);

    std::unique_ptr<sJpegReadState> state_;
    // Samples of a row as libjpeg gives them: BGRX pixels for grey and
    // colour pictures, else one or three bytes a pixel to convert.
    std::vector<std::uint8_t> row_;
    int components_ = 0;
};

class RASTREL_EXPORT CExJpegFile : public CExFile {
  public:
    // |option|: low byte the quality index (1: 0.25, 2: 0.5, 4: 1.0, else
    // 0.75); second byte n, when not 0, writes one grey channel from pixel
    // byte 3 - (n & 15) (1 red, 2 green, 3 blue).
    CExJpegFile(const CFileSp& location, long option);
    ~CExJpegFile() override;
    long Begin(long width, long height, bool hasAlpha, float hdpi, float vdpi) override;
    long WriteRow(const std::uint8_t* pixels) override;
    long Finish() override;
    float GetQuality() const { return quality_; }
    void SetQuality(float quality) { quality_ = quality; }

    static CExFile* Make(const CFileSp& location, long option);
    // Options 1 to 4 are valid and named by texts (101, 0..3).
    static bool CheckOption(long option, char* text);

  private:
    std::unique_ptr<sJpegWriteState> state_;
    float quality_ = 0.75f;
    unsigned channel_ = 0;
    std::vector<std::uint8_t> row_;
};
