// The PICT writer (version 2 pictures of 32-bit direct pixels, packed
// rows) and the readers of the formats whose decoding belongs to platform
// components this system does not have: PICT and the other graphics
// importers (QuickTime), FlashPix (its toolkit) and Windows metafiles
// (GDI). Those readers refuse every file the way an absent component
// fails.
#pragma once

#include <cstdint>
#include <vector>

#include "rastrel/exfile.h"
#include "rastrel/imfile.h"

class RASTREL_EXPORT CExPICTFile : public CExFile {
  public:
    CExPICTFile(const CFileSp& location, long option);
    long Begin(long width, long height, bool hasAlpha, float hdpi, float vdpi) override;
    long WriteRow(const std::uint8_t* pixels) override;
    long Finish() override;

    static CExFile* Make(const CFileSp& location, long option);
    // The PICT writer has no options: always false.
    static bool CheckOption(long option, char* text);

  private:
    unsigned planes_ = 3;
    bool wideCounts_ = false;
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> row_;
    std::vector<std::uint8_t> packed_;
};

// A reader whose decoding component is absent: Parse answers |status|.
class RASTREL_EXPORT CImAbsentFile : public CImFile {
  public:
    CImAbsentFile(const CFileSp& location, long rowsPerCall, std::uint32_t type,
                  long status);
    long Parse(bool) override { return status_; }
    long SkipRows(long) override { return 15; }
    long ReadRows(std::uint8_t*, std::size_t) override { return 15; }

    // PICT and importer files: QuickTime is missing (1).
    static CImFile* MakePict(const CFileSp& location, long rowsPerCall, long option);
    // Metafiles: no GDI to play them (1).
    static CImFile* MakeMetafile(const CFileSp& location, long rowsPerCall, long option);
    // FlashPix: the toolkit cannot open the file; the reader stays invalid.
    static CImFile* MakeFlashPix(const CFileSp& location, long rowsPerCall, long option);

  private:
    long status_;
};

// The FlashPix writer: the toolkit cannot create files (-36).
class RASTREL_EXPORT CExFlashPixFile : public CExFile {
  public:
    explicit CExFlashPixFile(const CFileSp& location) : CExFile(location) {
        valid_ = true;
    }
    long Begin(long, long, bool, float, float) override { return -36; }
    long WriteRow(const std::uint8_t*) override { return 15; }
    static CExFile* Make(const CFileSp& location, long option);
    static bool CheckOption(long option, char* text);
};
