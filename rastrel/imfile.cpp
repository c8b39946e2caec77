// The reader base and the load driver.
#include "rastrel/imfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/talmo/talmoerror.h"
#include "rastrel/imageq.h"
#include "rastrel/progress.h"
#include "rastrel/rowconvert.h"
#include "rastrel/texts.h"
#include "rastrel/utilities.h"

// --- the reader base --------------------------------------------------------------

CImFile::CImFile(const CFileSp& location, long rowsPerCall) : location_(location) {
    TakeRowsPerCall(rowsPerCall);
}

CImFile::CImFile(const sMemorySource& source, long rowsPerCall) : memory_(source) {
    TakeRowsPerCall(rowsPerCall);
}

// A negative count leaves rowsPerCall_ at its initial 1 and marks it as not given, so
// DefaultRowsPerCall may still change it. Zero counts as given and becomes 1.
void CImFile::TakeRowsPerCall(long rowsPerCall) {
    rowsPerCallGiven_ = rowsPerCall >= 0;
    if (rowsPerCallGiven_) rowsPerCall_ = rowsPerCall > 0 ? rowsPerCall : 1;
}

void CImFile::DefaultRowsPerCall(long rows) {
    if (!rowsPerCallGiven_) rowsPerCall_ = rows > 0 ? rows : 1;
}

CImFile::~CImFile() = default;

long CImFile::OpenSource() {
    // IsMemory tests the bytes pointer, not the size, so a source with null bytes is treated as a
    // file.
    if (IsMemory()) {
        valid_ = true;
        return 0;
    }
    const long status = Open(location_, CFile::kReadOnly);
    valid_ = status == 0;
    return status;
}

// An empty source also gives 0, so a caller cannot tell it from a size that could not be read.
std::uint64_t CImFile::SourceSize() const {
    if (IsMemory()) return memory_.size;
    std::uint64_t size = 0;
    return GetSize(size) == 0 ? size : 0;
}

void CImFile::GetImageFilename(char* buffer, std::size_t length) const {
    rsutil::StrCopy(buffer, location_.FileName().c_str(), length);
}

long CImFile::SetFilePosAndRead(std::uint64_t offset, void* buffer, std::size_t length,
                                long& got) {
    got = 0;
    if (IsMemory()) {
        // Comparing length with what is left avoids offset + length, which could wrap; the first
        // test keeps the subtraction from going below zero. With 10 bytes, offset 8 and length 4,
        // 4 > 2 holds: 2 bytes are copied, got is 2 and the result is still an error.
        if (offset > memory_.size || length > memory_.size - offset) {
            const std::size_t have =
                offset < memory_.size ? memory_.size - std::size_t(offset) : 0;
            if (have != 0)
                std::memcpy(buffer, static_cast<const char*>(memory_.bytes) + offset,
                            have);
            got = static_cast<long>(have);
            return kTalmoIOError;
        }
        if (length != 0) {
            std::memcpy(buffer, static_cast<const char*>(memory_.bytes) + offset, length);
        }
        got = static_cast<long>(length);
        readPosition_ = offset + length;
        return 0;
    }
    if (SetPosition(offset) != 0) {
        return kTalmoIOError;
    }
    return ReadHere(offset, buffer, length, got);
}

// count goes in as the bytes wanted and comes back as the bytes read. A full count wins over the
// status, so a read that stops exactly at the end of the file succeeds even if Read also reports
// the end.
long CImFile::ReadHere(std::uint64_t offset, void* buffer, std::size_t length,
                       long& got) {
    std::size_t count = length;
    const long status = Read(buffer, count);
    got = static_cast<long>(count);
    if (count == length) {
        readPosition_ = offset + length;
        return 0;
    }
    // After a short read the position is no longer relied on: the all-ones value matches no real
    // offset, so the next SetFilePosIfNecessaryAndRead seeks.
    readPosition_ = ~std::uint64_t{0};
    // A short read must not look like success, so a status of 0 or end of file becomes the I/O
    // error; other errors pass through.
    return (status != 0 && status != kTalmoEndOfFile) ? status : kTalmoIOError;
}

long CImFile::SetFilePosIfNecessaryAndRead(std::uint64_t offset, void* buffer,
                                           std::size_t length, long& got) {
    if (!IsMemory() && offset == readPosition_) {
        return ReadHere(offset, buffer, length, got);
    }
    return SetFilePosAndRead(offset, buffer, length, got);
}

// The driver calls this only when ReaderMakesItsOwnScaledImage is true, so a reader that answers
// true there must override this as well.
long CImFile::ReadInScaledImage(std::uint8_t*, std::size_t, long, long) {
    return 1;
}

long CImFile::ReduceRowsTo(long, long) {
    return 1;
}

// --- the load driver ------------------------------------------------------------

CImImageFile::~CImImageFile() = default;

void CImImageFile::SetReader(CImFile* reader) {
    reader_.reset(reader);
}

long CImImageFile::Open(const sLoadSource& source, long acquireType, bool infoOnly,
                        long rowsPerCall, long option) {
    // Cleared before anything can fail, so that after a failed Open the read methods return 15
    // instead of serving the earlier source.
    opened_ = false;
    reader_.reset();
    std::uint32_t type = 0;
    const sMemorySource* memory = nullptr;
    if (acquireType == 0) {
        if (!rsutil::FileExists(source.location.Path())) {
            MarkNoReader();
            return kTalmoFileNotFound;
        }
        type = CRastrel_InternalRW::TypeCodeForFileSpec(source.location);
        char label[64];
        MakeReadLabel(source.location, label, sizeof label);
        label_ = label;
    } else if (acquireType == 5) {
        // Memory sources name their block and type in typed fields; no
        // address ever travels through a text.
        if (source.memory == nullptr || source.memory->bytes == nullptr) {
            return 1;
        }
        memory = source.memory;
        type = source.memoryType;
        char label[64];
        MakeReadLabelText("", label, sizeof label);
        label_ = label;
    } else {
        return 1;
    }
    CImFile* reader = nullptr;
    const long made = CRastrel_InternalRW::CreateReaderForType(
        source.location, type, memory, rowsPerCall, option, reader);
    if (made != 0) {
        if (made == 2) MarkNoReader();
        return made;
    }
    // Ownership is taken before Parse, so a header error does not leak the reader. It then stays
    // reachable through Reader() while opened_ remains false.
    reader_.reset(reader);
    TALMO_RETURN_IF_ERROR(reader_->Parse(infoOnly));
    opened_ = true;
    return 0;
}

long CImImageFile::Read(CImageQ* image) {
    if (image == nullptr || reader_ == nullptr || !opened_) {
        return 15;
    }
    const long width = reader_->Width(), height = reader_->Height();
    bool allocatedHere = false;
    if (image->MainImage() != nullptr) {
        long w = 0, h = 0;
        image->Size(w, h);
        if (w != width || h != height) return 15;
    } else {
        TALMO_RETURN_IF_ERROR(image->Allocate(width, height, reader_->NumRows()));
        allocatedHere = true;
    }
    const long status = image->IsTiled() ? ReadTiled(image) : ReadFull(image);
    // Only pixels allocated by this call are dropped. An image the caller supplied stays with the
    // caller, possibly partly filled.
    if (status != 0 && allocatedHere) {
        image->CloseRows();
        void* made = image->Detach();
        CImageQ dropped(made, image->Kind());  // deletes it by its kind
    }
    return status;
}

long CImImageFile::ReadFull(CImageQ* image) {
    const long width = reader_->Width(), height = reader_->Height();
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    if (reader_->ReaderMakesItsOwnScaledImage()) {
        TALMO_RETURN_IF_ERROR(image->OpenRows(0, 0, height, width, base, stride));
        const long status = reader_->ReadInScaledImage(base, stride, width, height);
        image->CloseRows();
        return status;
    }
    TALMO_RETURN_IF_ERROR(image->OpenRows(0, 0, height, width, base, stride));
    // The floor of 1 protects the division and the loop step below from a reader whose NumRows
    // gives 0.
    const long perCall = std::max(1L, reader_->NumRows());
    // The step count rounds up: 100 rows at 32 per call give (100 + 31) / 32 = 4. The last call
    // starts at row 96, and the reader itself must stop after the 4 rows left, since no row count
    // is passed.
    CRsProgress progress(label_.c_str(), (height + perCall - 1) / perCall);
    long status = 0;
    for (long row = 0; row < height && status == 0; row += perCall) {
        status = reader_->ReadRows(base + std::size_t(row) * stride, stride);
        if (status == 0) status = progress.Advance();
    }
    image->CloseRows();
    return status;
}

long CImImageFile::ReadTiled(CImageQ* image) {
    const long width = reader_->Width(), height = reader_->Height();
    const long perCall = std::max(1L, reader_->NumRows());
    // The band is as wide as the image and no taller than it. 600 rows at 256 per call go through
    // it as 256, 256 and 88.
    TALMO_RETURN_IF_ERROR(image->MakeBand(width, std::min(perCall, height), false));
    CImage* band = image->WorkImage();
    CRsProgress progress(label_.c_str(), (height + perCall - 1) / perCall);
    long status = 0;
    for (long top = 0; top < height && status == 0; top += perCall) {
        const long rows = std::min(perCall, height - top);
        // Leaves the loop instead of returning, so that EndBand still runs.
        if (band->Hold() == 0) {
            status = 9;
            break;
        }
        status = reader_->ReadRows(reinterpret_cast<std::uint8_t*>(band->Pixels()),
                                   band->RowBytes());
        band->Release(1, 0);
        if (status == 0) status = image->StoreBand(CiRect{top, 0, top + rows, width});
        if (status == 0) status = progress.Advance();
    }
    image->EndBand();
    if (CTiImage* tiled = image->TiledImage()) {
        tiled->ResetActiveArea();
        tiled->Touch(tiled->TotalArea());
    }
    return status;
}

// The result of ReduceRowsTo is ignored on purpose of size: Read asks Width and Height afterwards,
// so it follows whichever size the reader settled on. An image that already has pixels must match
// that size.
long CImImageFile::ReadReduced(CImageQ* image, long width, long height) {
    if (image == nullptr || reader_ == nullptr || !opened_) return 15;
    reader_->ReduceRowsTo(width, height);
    return Read(image);
}

long CImImageFile::ReadThumbnail(CImageQ* image, long maxSide) {
    if (image == nullptr || reader_ == nullptr || !opened_ || maxSide <= 0) {
        return 15;
    }
    const long nw = reader_->GetNativeWidth(), nh = reader_->GetNativeHeight();
    long tw = 0, th = 0;
    FitSize(nw, nh, maxSide, maxSide, tw, th);
    // A very long, thin image might fit to a side of 0, which would break the step divisions
    // below.
    tw = std::max(tw, 1L);
    th = std::max(th, 1L);
    if (reader_->ReaderMakesItsOwnScaledImage()) {
        TALMO_RETURN_IF_ERROR(image->Allocate(tw, th, 0));
        std::uint8_t* base = nullptr;
        std::size_t stride = 0;
        TALMO_RETURN_IF_ERROR(image->OpenRows(0, 0, th, tw, base, stride));
        const long status = reader_->ReadInScaledImage(base, stride, tw, th);
        image->CloseRows();
        return status;
    }
    // One side within the limit is enough: 1000 x 100 at 128 is also read whole and then
    // resampled.
    if (maxSide >= nw || maxSide >= nh) {
        // No reduction: the full image, then resampled to the fitted size.
        TALMO_RETURN_IF_ERROR(Read(image));
        return image->Resample(tw, th);
    }
    // This must come before the first row is read. If it succeeds the rows are no longer nw wide,
    // so the skipping loop below, which relies on native rows, cannot be used.
    if (reader_->ReduceRowsTo(tw, th) == 0) {
        // The reader made its rows smaller; the rest is a resampling.
        TALMO_RETURN_IF_ERROR(Read(image));
        return image->Resample(tw, th);
    }
    const double xStep = double(nw) / double(tw);
    const double yStep = double(nh) / double(th);
    TALMO_RETURN_IF_ERROR(image->Allocate(tw, th, 0));
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    TALMO_RETURN_IF_ERROR(image->OpenRows(0, 0, th, tw, base, stride));
    // One buffer of the rows one call delivers at native width.
    const long perCall = std::max(1L, reader_->NumRows());
    std::vector<std::uint8_t> row(std::size_t(nw) * 4 * std::size_t(perCall));
    CRsProgress progress(label_.c_str(), th);
    long status = 0;
    for (long i = 0; i < th && status == 0; ++i) {
        // Target row 0 is file row 0; target row i is file row
        // floor((i - 1) x yStep) + 1: read one, then skip to the next.
        status = reader_->ReadRows(row.data(), std::size_t(nw) * 4);
        if (status != 0) break;
        // Nothing is skipped after row 0, because target row 1 is file row 1, nor after the last
        // target row, because nothing more is read.
        if (i >= 1 && i + 1 < th) {
            // For 500 rows reduced to 64, yStep is 7.8125. At i = 1 the skip is 7 - 0 - 1 = 6,
            // passing file rows 2 to 7, so target row 2 is file row 8. At i = 5 it is 39 - 31 - 1
            // = 7.
            const long skip =
                long(std::floor(i * yStep)) - long(std::floor((i - 1) * yStep)) - 1;
            if (skip > 0) status = reader_->SkipRows(skip);
        }
        rowconv::ReduceQuadRow(std::size_t(tw), row.data(),
                               base + std::size_t(i) * stride, std::size_t(nw), xStep);
        if (status == 0) status = progress.Advance();
    }
    image->CloseRows();
    return status;
}
