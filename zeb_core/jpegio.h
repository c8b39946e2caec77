// JPEG through the library's own byte sinks and sources: bit streams,
// memory and C files, with libjpeg underneath. Writing uses optimised
// Huffman tables and, for progressive output of colour pictures, a scan
// script of its own that depends on the quality. Pictures are `zeb::Snap`
// buffers stored bottom row first: the picture's last row is the top of
// the JPEG image.
//
// Every failure arrives as `zeb::ErrorX`; libjpeg's own errors as where
// "JPEG lib" with libjpeg's message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "zeb_core/bitstream.h"
#include "zeb_core/snap.h"

struct jpeg_compress_struct;
struct jpeg_decompress_struct;

namespace zeb {

// Makes the picture of a decoder that has read the image's size.
class RFIJpegSnapCreator {
  public:
    virtual ~RFIJpegSnapCreator() = default;
    // A picture of at least |width| x |height| with |components|; the
    // decoder fills it and does not own it.
    virtual Snap* CreateSnap(std::int32_t width, std::int32_t height,
                             std::int32_t components) = 0;
};

}  // namespace zeb

namespace jpeg_custom {

// A byte sink; false from either operation fails the write with
// ErrorX("Write to stream failed").
class virt_dest_mgr {
  public:
    virtual ~virt_dest_mgr() = default;
    virtual bool Write(const std::uint8_t* bytes, std::int32_t count) = 0;
    virtual bool Finish() = 0;
};

// Appends to a bit stream at its (byte-aligned) position; Finish flushes.
class bitstr_dest_mgr : public virt_dest_mgr {
  public:
    explicit bitstr_dest_mgr(zeb::BitStream& stream) : stream_(stream) {}
    bool Write(const std::uint8_t* bytes, std::int32_t count) override;
    bool Finish() override;

  private:
    zeb::BitStream& stream_;
};

// A byte source: Read answers the bytes delivered, 0 when nothing is there
// now, -1 to suspend.
class virt_src_mgr {
  public:
    virtual ~virt_src_mgr() = default;
    virtual std::int32_t Read(std::uint8_t* buffer, std::int32_t count) = 0;
};

// A block of memory, delivered front to back.
class data_src_mgr : public virt_src_mgr {
  public:
    data_src_mgr(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
    std::int32_t Read(std::uint8_t* buffer, std::int32_t count) override;

  private:
    const std::uint8_t* data_;
    std::size_t left_;
};

// A read-only view of a picture for the writer.
class virt_pixel_source {
  public:
    virtual ~virt_pixel_source() = default;
    virtual const zeb::Snap* GetInfo(std::int32_t& width, std::int32_t& height,
                                     std::int32_t& components) = 0;
    virtual const std::uint8_t* GetRow(std::int32_t row) = 0;
};

// The bottom-left |width| x |height| of a picture.
class SnapPixelSource : public virt_pixel_source {
  public:
    SnapPixelSource(const zeb::Snap& picture, std::int32_t width, std::int32_t height)
        : picture_(picture), width_(width), height_(height) {}
    const zeb::Snap* GetInfo(std::int32_t& width, std::int32_t& height,
                             std::int32_t& components) override;
    const std::uint8_t* GetRow(std::int32_t row) override;

  private:
    const zeb::Snap& picture_;
    std::int32_t width_;
    std::int32_t height_;
};

// Receives decoded rows, asked for from the last to the first.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual void Create(std::int32_t width, std::int32_t height,
                        std::int32_t components) = 0;
    virtual std::uint8_t* Row(std::int32_t index) = 0;
    virtual void RowDone() = 0;
};

// The number of scans of the progression for |quality| (9, 11 or 13).
std::int32_t ScanCountForQuality(std::int32_t quality);

// Compresses |source| into |record| (created, destination set) with the
// quality, optimised Huffman tables and, when |progressive|, the scan
// script by quality (colour) or libjpeg's simple progression (grey).
// Pictures of other than 1 or 3 components throw ErrorX("Unknown", "write
// jpeg: snap must have 1 or 3 comps").
bool CompressPicture(jpeg_compress_struct& record, virt_pixel_source& source,
                     std::int32_t quality, bool progressive);
// Decompresses from |record| (created, source set) into the creator's
// picture, or a new one the caller owns when |creator| is null.
zeb::Snap* DecompressPicture(jpeg_decompress_struct& record,
                             zeb::RFIJpegSnapCreator* creator);

bool WriteJpeg(virt_dest_mgr& destination, virt_pixel_source& source,
               std::int32_t quality, bool progressive);
// Over an open C file (flushed after); a null file logs "write jpeg: file
// was not opened" and answers false.
bool WriteJpegFile(std::FILE* file, const zeb::Snap& picture, std::int32_t quality,
                   bool progressive);
bool WriteJpegPath(const char* path, const zeb::Snap& picture, std::int32_t quality,
                   bool progressive);

std::unique_ptr<zeb::Snap> ReadJpegFile(std::FILE* file);
std::unique_ptr<zeb::Snap> ReadJpegPath(const char* path);
// With a creator, the creator's picture is filled and none is returned.
std::unique_ptr<zeb::Snap> ReadJpegMemory(const std::uint8_t* data, std::size_t size,
                                          zeb::RFIJpegSnapCreator* creator = nullptr);
// Decodes into |sink|; errors are dropped (false).
bool ReadJpegRows(virt_src_mgr& source, RowSink& sink);

}  // namespace jpeg_custom
