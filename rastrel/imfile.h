// The reader base and the load driver.
//
// Every format reader derives from CImFile, which adds to the framework's
// file what readers share: validity, sizes, resolution, the rows delivered
// per call and positioned reads. A reader reads a file, or a block of memory
// for the formats with a memory reader. Readers cannot be copied.
//
// The load driver CImImageFile picks the reader for a source through the
// format table by type code (from the file's extension, never its contents),
// asks it for its header and pulls rows into an image adapter with
// progress, at full size or reduced for thumbnails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/talmo/filesp.h"
#include "platform/talmo/mempool.h"
#include "rastrel/formattable.h"
#include "rastrel/rastrelexport.h"

class CImageQ;

class RASTREL_EXPORT CImFile : public CFile, public CBaseObject {
  public:
    // A reader of |location| delivering |rowsPerCall| rows per ReadRows (a
    // negative value keeps the default of 1). Opens nothing: the factory
    // opens the file and calls SetValid.
    CImFile(const CFileSp& location, long rowsPerCall);
    // A reader of the |source| bytes, which must outlive it.
    CImFile(const sMemorySource& source, long rowsPerCall);
    ~CImFile() override;

    // The file name of the reader's location.
    virtual void GetImageFilename(char* buffer, std::size_t length) const;
    // Reads |length| bytes at |offset|: 0 only when all were read, -36 on a
    // failed seek or short read (or the framework's error).
    virtual long SetFilePosAndRead(std::uint64_t offset, void* buffer, std::size_t length,
                                   long& got);
    // The same, seeking only when |offset| is not where the last read ended.
    virtual long SetFilePosIfNecessaryAndRead(std::uint64_t offset, void* buffer,
                                              std::size_t length, long& got);
    virtual bool IsValid() const { return valid_; }
    virtual bool IsParsed() const { return parsed_; }
    virtual bool IsConverted() const { return converted_; }
    virtual bool IsDone() const { return done_; }
    virtual long NumRows() const { return rowsPerCall_; }
    virtual std::uint32_t FileType() const { return fileType_; }
    virtual long NextScanLine() const { return nextRow_; }
    virtual long GetNativeWidth() const { return nativeWidth_; }
    virtual long GetNativeHeight() const { return nativeHeight_; }
    virtual long Width() const { return width_; }
    virtual long Height() const { return height_; }
    virtual float GetHDPI() const { return hdpi_; }
    virtual float GetVDPI() const { return vdpi_; }
    virtual float GetOriginalImageBitdepth() const { return float(bitDepth_); }
    // Reads the header (and, unless |infoOnly|, prepares the rows).
    virtual long Parse(bool infoOnly) = 0;
    // Passes over the next |count| rows.
    virtual long SkipRows(long count) = 0;
    // Delivers the next NumRows rows (fewer at the end) as 32-bit pixels,
    // |rowBytes| apart, at |buffer|.
    virtual long ReadRows(std::uint8_t* buffer, std::size_t rowBytes) = 0;
    virtual bool ReaderMakesItsOwnScaledImage() const { return false; }
    // Before any row is read: makes the rows smaller, at least |width| x
    // |height|, where the format can do it cheaply (Width and Height then
    // say the new size). 0 when reduced, 1 when the rows stay as they are.
    virtual long ReduceRowsTo(long width, long height);
    virtual long ReadInScaledImage(std::uint8_t* buffer, std::size_t rowBytes, long width,
                                   long height);

    const CFileSp& Location() const { return location_; }
    bool IsMemory() const { return memory_.bytes != nullptr; }
    // The bytes of a memory reader (null for a file).
    const void* MemoryBytes() const { return memory_.bytes; }
    // The size of the file or memory block; 0 when it cannot be had.
    std::uint64_t SourceSize() const;

  protected:
    // Opens the file read-only (memory readers need nothing) and sets valid.
    long OpenSource();
    void SetValid(bool valid) { valid_ = valid; }
    // Rows per call becomes |rows| unless the factory gave a count.
    void DefaultRowsPerCall(long rows);
    // Reads exactly |length| bytes at |offset| (0 or -36).
    long ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
        long got = 0;
        return SetFilePosIfNecessaryAndRead(offset, buffer, length, got);
    }

    bool valid_ = false;
    bool failed_ = false;
    long rowsPerCall_ = 1;
    std::uint32_t fileType_ = kUnknownType;
    float hdpi_ = 0.0f;
    float vdpi_ = 0.0f;
    long width_ = 0;
    long height_ = 0;
    long nativeWidth_ = 0;
    long nativeHeight_ = 0;
    long bitDepth_ = 0;
    long nextRow_ = 0;
    std::uint64_t readPosition_ = ~std::uint64_t{0};
    bool parsed_ = false;
    bool converted_ = false;
    bool done_ = false;

  private:
    void TakeRowsPerCall(long rowsPerCall);
    bool rowsPerCallGiven_ = false;
    // Reads |length| bytes at the file's position, which is |offset|.
    long ReadHere(std::uint64_t offset, void* buffer, std::size_t length, long& got);
    CFileSp location_;
    sMemorySource memory_;
};

// What the load driver reads: a file, or a block of memory of a type.
struct sLoadSource {
    CFileSp location;
    const sMemorySource* memory = nullptr;
    std::uint32_t memoryType = 0;
};

class RASTREL_EXPORT CImImageFile : public CBaseObject {
  public:
    static constexpr long kDefaultRowsPerCall = 32;
    static constexpr long kTiledRowsPerCall = 256;

    CImImageFile() = default;
    ~CImImageFile() override;

    void MarkNoReader() { flags_ |= 1; }
    // Takes |reader| over (replacing one made before).
    void SetReader(CImFile* reader);
    long OpenDefault(const sLoadSource& source, long acquireType, bool infoOnly) {
        return Open(source, acquireType, infoOnly, kDefaultRowsPerCall, 0);
    }
    // Acquire type 0 (a file that must exist; its type from its extension)
    // or 5 (memory); other types 1. Creates the reader and parses it.
    long Open(const sLoadSource& source, long acquireType, bool infoOnly,
              long rowsPerCall, long option);
    // Reads the whole image into |image| (allocating it when empty).
    long Read(CImageQ* image);
    long ReadFull(CImageQ* image);
    long ReadTiled(CImageQ* image);
    // A reduced image fitted into |maxSide| x |maxSide| into |image|.
    long ReadThumbnail(CImageQ* image, long maxSide);
    // The whole image into |image| (allocating it), made smaller by the
    // reader on the way where its format allows, to no less than |width| x
    // |height|.
    long ReadReduced(CImageQ* image, long width, long height);
    bool IsOpened() const { return opened_; }
    bool NoReaderFlag() const { return (flags_ & 1) != 0; }
    CImFile* Reader() const { return reader_.get(); }

  private:
    bool opened_ = false;
    std::unique_ptr<CImFile> reader_;
    unsigned long flags_ = 0;
    std::string label_;
};
