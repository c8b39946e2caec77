// The JPEG reader and writer over libjpeg.
//
// Every call into libjpeg sits in one of the Jpeg* functions below: each
// sets the jump target, makes the call and answers 0, or our error code
// when libjpeg's error exit jumped back. Their locals are trivial, so the
// jump skips no destructor.
#include "rastrel/jpegfile.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/talmo/talmoerror.h"
#include "rastrel/texts.h"

namespace {

constexpr std::size_t kBufferBytes = 4096;
constexpr std::uint32_t kJpegType = 0x4A504547;  // 'JPEG'

struct sJpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

extern "C" void JpegErrorExit(j_common_ptr common) {
    std::longjmp(reinterpret_cast<sJpegError*>(common->err)->jump, 1);
}

// Quiet warnings: corrupt data is reported through the row results.
extern "C" void JpegOutputMessage(j_common_ptr) {}

}  // namespace

// --- reading --------------------------------------------------------------------------

struct sJpegReadState {
    jpeg_decompress_struct info;
    sJpegError error;
    jpeg_source_mgr source;
    bool created = false;
    bool started = false;
    // Rows come from libjpeg as BGRX pixels (only the fourth byte is left to
    // clear) rather than as one or three samples a pixel.
    bool pixelRows = false;
    bool startOfFile = true;
    // The data has ended: every fill since gave a stand-in end of image.
    bool ended = false;
    CFile* file = nullptr;
    const std::uint8_t* memory = nullptr;
    std::size_t memoryLeft = 0;
    JOCTET buffer[kBufferBytes];
};

namespace {

sJpegReadState* ReadState(j_decompress_ptr info) {
    return reinterpret_cast<sJpegReadState*>(reinterpret_cast<char*>(info) -
                                             offsetof(sJpegReadState, info));
}

extern "C" void SourceInit(j_decompress_ptr info) {
    ReadState(info)->startOfFile = true;
}

extern "C" boolean SourceFill(j_decompress_ptr info) {
    sJpegReadState* s = ReadState(info);
    std::size_t got = 0;
    if (s->memory != nullptr) {
        got = s->memoryLeft < kBufferBytes ? s->memoryLeft : kBufferBytes;
        std::memcpy(s->buffer, s->memory, got);
        s->memory += got;
        s->memoryLeft -= got;
    } else if (s->file != nullptr) {
        got = kBufferBytes;
        s->file->Read(s->buffer, got);
    }
    if (got == 0) {
        if (s->startOfFile) {
            ERREXIT(info, JERR_INPUT_EMPTY);
        }
        WARNMS(info, JWRN_JPEG_EOF);
        s->ended = true;
        // An end of image stands in for what is missing.
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        got = 2;
    }
    s->source.next_input_byte = s->buffer;
    s->source.bytes_in_buffer = got;
    s->startOfFile = false;
    return TRUE;
}

extern "C" void SourceSkip(j_decompress_ptr info, long count) {
    sJpegReadState* s = ReadState(info);
    while (count > 0 && count > static_cast<long>(s->source.bytes_in_buffer)) {
        count -= static_cast<long>(s->source.bytes_in_buffer);
        SourceFill(info);
        // A skip past the end of the data ends at the stand-in end of image:
        // skipping on would read it again two bytes at a time, up to 64K
        // fills for one marker that claims more than the file holds.
        if (s->ended) return;
    }
    if (count > 0) {
        s->source.next_input_byte += count;
        s->source.bytes_in_buffer -= std::size_t(count);
    }
}

extern "C" void SourceTerm(j_decompress_ptr) {}

// The most libjpeg may hold for one read: room for the whole-picture
// buffers of a multi-scan photograph of some 170 million pixels (4:2:0).
constexpr long kJpegWorkingMemory = 512L << 20;

// Reads the header and starts decompressing at |eighths| / 8 of the size.
int JpegStartRead(sJpegReadState* s, unsigned eighths = 8) {
    if (setjmp(s->error.jump)) return 2;
    jpeg_read_header(&s->info, TRUE);
    s->info.scale_num = eighths;
    s->info.scale_denom = 8;
    // libjpeg-turbo converts grey and colour pictures to the pixels' own
    // byte order itself, with the same values as to its grey and RGB
    // samples; other colour spaces keep its default output.
    const J_COLOR_SPACE space = s->info.jpeg_color_space;
    if (space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB) {
        s->info.out_color_space = JCS_EXT_BGRX;
        s->pixelRows = true;
    }
    jpeg_start_decompress(&s->info);
    s->started = true;
    return 0;
}

int JpegReadLine(sJpegReadState* s, JSAMPROW row) {
    if (setjmp(s->error.jump)) return 2;
    return jpeg_read_scanlines(&s->info, &row, 1) == 1 ? 0 : 2;
}

// Eight bytes of a row read and written in place, wherever they lie.
typedef std::uint64_t TUnalignedWord __attribute__((aligned(1), may_alias));

// Clears the fourth byte of |count| BGRX pixels, eight bytes at a time
// (the mask's bytes in memory order, so that any byte order does). The
// words are reached through a pointer that steps over the row, not through
// memcpy: a checked build tests every pointer it hands memcpy for null,
// which here would cost more than the clearing.
void JpegClearPadBytes(std::uint8_t* pixels, std::size_t count) {
    static const std::uint8_t kMaskBytes[8] = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0};
    std::uint64_t mask;
    std::memcpy(&mask, kMaskBytes, sizeof mask);
    std::uint8_t* p = pixels;
    for (std::size_t steps = count / 8; steps > 0; --steps, p += 32) {
        *reinterpret_cast<TUnalignedWord*>(p) &= mask;
        *reinterpret_cast<TUnalignedWord*>(p + 8) &= mask;
        *reinterpret_cast<TUnalignedWord*>(p + 16) &= mask;
        *reinterpret_cast<TUnalignedWord*>(p + 24) &= mask;
    }
    for (std::size_t rest = count % 8; rest > 0; --rest, p += 4) p[3] = 0;
}

// Abandons the decompression begun, so that it can start again from the
// first byte.
int JpegAbortRead(sJpegReadState* s) {
    if (setjmp(s->error.jump)) return 2;
    jpeg_abort_decompress(&s->info);
    s->started = false;
    return 0;
}

void JpegEndRead(sJpegReadState* s) {
    if (!s->created) return;
    if (setjmp(s->error.jump) == 0) {
        jpeg_destroy_decompress(&s->info);
    }
    s->created = false;
}

}  // namespace

CImJpegFile::CImJpegFile(const CFileSp& location, long rowsPerCall)
    : CImFile(location, rowsPerCall) {
    fileType_ = kJpegType;
}

CImJpegFile::CImJpegFile(const sMemorySource& source, long rowsPerCall)
    : CImFile(source, rowsPerCall) {
    fileType_ = kJpegType;
}

CImJpegFile::~CImJpegFile() {
    if (state_ != nullptr) JpegEndRead(state_.get());
}

CImFile* CImJpegFile::Make(const CFileSp& location, long rowsPerCall, long) {
    auto* reader = new CImJpegFile(location, rowsPerCall);
    if (reader != nullptr) reader->OpenSource();
    return reader;
}

CImFile* CImJpegFile::MakeInMemory(const sMemorySource& source, long rowsPerCall, long) {
    if (source.bytes == nullptr || source.size == 0) return nullptr;
    auto* reader = new CImJpegFile(source, rowsPerCall);
    if (reader != nullptr) reader->OpenSource();
    return reader;
}

long CImJpegFile::Parse(bool infoOnly) {
    if (state_ != nullptr) return 15;
    state_ = std::make_unique<sJpegReadState>();
    sJpegReadState* s = state_.get();
    s->info.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = JpegErrorExit;
    s->error.pub.output_message = JpegOutputMessage;
    jpeg_create_decompress(&s->info);
    s->created = true;
    // A picture in several scans is buffered whole by libjpeg, at two bytes
    // per coefficient: a header of a few hundred bytes can ask for
    // gigabytes before any data is read. Past this, the read is refused (no
    // backing store) instead of allocated.
    s->info.mem->max_memory_to_use = kJpegWorkingMemory;
    s->source.init_source = SourceInit;
    s->source.fill_input_buffer = SourceFill;
    s->source.skip_input_data = SourceSkip;
    s->source.resync_to_restart = jpeg_resync_to_restart;
    s->source.term_source = SourceTerm;
    s->source.bytes_in_buffer = 0;
    s->source.next_input_byte = nullptr;
    s->info.src = &s->source;
    if (IsMemory()) {
        s->memory = static_cast<const std::uint8_t*>(MemoryBytes());
        s->memoryLeft = SourceSize();
    } else {
        if (SetPosition(0) != 0) return kTalmoIOError;
        s->file = this;
    }
    if (JpegStartRead(s) != 0) return 2;
    if (s->pixelRows) {
        if (s->info.output_components != 4) return 2;
        components_ = s->info.jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
    } else {
        components_ = s->info.output_components;
        if (components_ != 1 && components_ != 3) return 2;
    }
    width_ = nativeWidth_ = long(s->info.output_width);
    height_ = nativeHeight_ = long(s->info.output_height);
    bitDepth_ = 8 * components_;
    switch (s->info.density_unit) {
        case 1:
            hdpi_ = s->info.X_density;
            vdpi_ = s->info.Y_density;
            break;
        case 2:
            hdpi_ = float(s->info.X_density * 2.54);
            vdpi_ = float(s->info.Y_density * 2.54);
            break;
        default:
            hdpi_ = vdpi_ = 72.0f;
            break;
    }
    // Pixel rows decode straight into the caller's rows: the samples' row
    // is made only for rows that are skipped.
    if (!s->pixelRows) row_.assign(std::size_t(width_) * std::size_t(components_), 0);
    DefaultRowsPerCall(height_);
    parsed_ = true;
    (void)infoOnly;
    return 0;
}

long CImJpegFile::ReduceRowsTo(long width, long height) {
    if (!parsed_ || nextRow_ != 0 || failed_ || width < 1 || height < 1) return 1;
    // The smallest scale whose rows still cover the size asked for.
    unsigned eighths = 1;
    while (eighths < 8 && ((nativeWidth_ * long(eighths) + 7) / 8 < width ||
                           (nativeHeight_ * long(eighths) + 7) / 8 < height)) {
        ++eighths;
    }
    if (eighths == 8) return 1;
    sJpegReadState* s = state_.get();
    if (JpegAbortRead(s) != 0) {
        failed_ = true;
        return 1;
    }
    // From the first byte again.
    s->ended = false;
    s->source.bytes_in_buffer = 0;
    s->source.next_input_byte = nullptr;
    if (IsMemory()) {
        s->memory = static_cast<const std::uint8_t*>(MemoryBytes());
        s->memoryLeft = SourceSize();
    } else if (SetPosition(0) != 0) {
        failed_ = true;
        return 1;
    }
    if (JpegStartRead(s, eighths) != 0) {
        failed_ = true;
        return 1;
    }
    width_ = long(s->info.output_width);
    height_ = long(s->info.output_height);
    if (!s->pixelRows)
        row_.assign(std::size_t(width_) * std::size_t(components_), 0);
    else
        row_.clear();
    DefaultRowsPerCall(height_);
    return 0;
}

long CImJpegFile::SkipRows(long count) {
    if (!parsed_) return 15;
    if (row_.empty()) {
        row_.assign(std::size_t(width_) * std::size_t(state_->info.output_components), 0);
    }
    for (long i = 0; i < count && nextRow_ < height_; ++i, ++nextRow_) {
        if (failed_ || JpegReadLine(state_.get(), row_.data()) != 0) {
            failed_ = true;
            return 2;
        }
    }
    return 0;
}

long CImJpegFile::ReadRows(std::uint8_t* buffer, std::size_t rowBytes) {
    if (!parsed_ || rowBytes < std::size_t(width_) * 4) return 15;
    const long k = std::min(rowsPerCall_, height_ - nextRow_);
    if (k <= 0) return 15;
    for (long i = 0; i < k; ++i, ++nextRow_) {
        // After an error libjpeg is not called again.
        if (failed_ || ReadPixelRow(buffer + std::size_t(i) * rowBytes) != 0) {
            failed_ = true;
            return 2;
        }
    }
    done_ = nextRow_ >= height_;
    return 0;
}

long CImJpegFile::ReadPixelRow(std::uint8_t* pixels) {
    const std::size_t w = std::size_t(width_);
    if (state_->pixelRows) {
        if (JpegReadLine(state_.get(), pixels) != 0) return 2;
        JpegClearPadBytes(pixels, w);
        return 0;
    }
    if (JpegReadLine(state_.get(), row_.data()) != 0) return 2;
    // Pointers step over both rows a pixel at a time (see JpegClearPadBytes).
    const std::uint8_t* in = row_.data();
    std::uint8_t* out = pixels;
    if (components_ == 1) {
        for (std::size_t x = w; x > 0; --x, ++in, out += 4) {
            out[0] = out[1] = out[2] = in[0];
            out[3] = 0;
        }
    } else {
        for (std::size_t x = w; x > 0; --x, in += 3, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 0;
        }
    }
    return 0;
}

// --- writing --------------------------------------------------------------------------

struct sJpegWriteState {
    jpeg_compress_struct info;
    sJpegError error;
    jpeg_destination_mgr dest;
    bool created = false;
    bool started = false;
    CFile* file = nullptr;
    JOCTET buffer[kBufferBytes];
};

namespace {

sJpegWriteState* WriteState(j_compress_ptr info) {
    return reinterpret_cast<sJpegWriteState*>(reinterpret_cast<char*>(info) -
                                              offsetof(sJpegWriteState, info));
}

extern "C" void DestInit(j_compress_ptr info) {
    sJpegWriteState* s = WriteState(info);
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = kBufferBytes;
}

extern "C" boolean DestEmpty(j_compress_ptr info) {
    sJpegWriteState* s = WriteState(info);
    if (s->file->Write(s->buffer, kBufferBytes) != 0) {
        ERREXIT(info, JERR_FILE_WRITE);
    }
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = kBufferBytes;
    return TRUE;
}

extern "C" void DestTerm(j_compress_ptr info) {
    sJpegWriteState* s = WriteState(info);
    const std::size_t n = kBufferBytes - s->dest.free_in_buffer;
    if (n != 0 && s->file->Write(s->buffer, n) != 0) {
        ERREXIT(info, JERR_FILE_WRITE);
    }
}

int JpegStartWrite(sJpegWriteState* s, long width, long height, int components,
                   float quality, float hdpi, float vdpi) {
    if (setjmp(s->error.jump)) return 1;
    s->info.image_width = JDIMENSION(width);
    s->info.image_height = JDIMENSION(height);
    s->info.input_components = components;
    s->info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&s->info);
    s->info.density_unit = 1;
    s->info.X_density = UINT16(hdpi + 0.5f);
    s->info.Y_density = UINT16(vdpi + 0.5f);
    jpeg_set_quality(&s->info, int(quality * 100.0f), TRUE);
    jpeg_start_compress(&s->info, TRUE);
    s->started = true;
    return 0;
}

int JpegWriteLine(sJpegWriteState* s, JSAMPROW row) {
    if (setjmp(s->error.jump)) return 1;
    return jpeg_write_scanlines(&s->info, &row, 1) == 1 ? 0 : 1;
}

int JpegFinishWrite(sJpegWriteState* s) {
    if (setjmp(s->error.jump)) return 1;
    jpeg_finish_compress(&s->info);
    s->started = false;
    return 0;
}

void JpegEndWrite(sJpegWriteState* s) {
    if (!s->created) return;
    if (setjmp(s->error.jump) == 0) {
        jpeg_destroy_compress(&s->info);
    }
    s->created = false;
}

}  // namespace

CExJpegFile::CExJpegFile(const CFileSp& location, long option) : CExFile(location) {
    switch (option & 0xFF) {
        case 1:
            quality_ = 0.25f;
            break;
        case 2:
            quality_ = 0.5f;
            break;
        case 4:
            quality_ = 1.0f;
            break;
        default:
            quality_ = 0.75f;
            break;
    }
    channel_ = unsigned((option >> 8) & 0xFF);
    CreateTarget();
}

CExJpegFile::~CExJpegFile() {
    if (state_ != nullptr) JpegEndWrite(state_.get());
}

CExFile* CExJpegFile::Make(const CFileSp& location, long option) {
    return new CExJpegFile(location, option);
}

bool CExJpegFile::CheckOption(long option, char* text) {
    if (option < 1 || option > 4) {
        if (text != nullptr) text[0] = '\0';
        return false;
    }
    if (text != nullptr) ReadLibraryText(text, 101, option - 1, 64, "");
    return true;
}

long CExJpegFile::Begin(long width, long height, bool, float hdpi, float vdpi) {
    if (!valid_ || begun_ || width < 1 || height < 1 || width > 65500 || height > 65500) {
        return 15;
    }
    state_ = std::make_unique<sJpegWriteState>();
    sJpegWriteState* s = state_.get();
    s->info.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = JpegErrorExit;
    s->error.pub.output_message = JpegOutputMessage;
    jpeg_create_compress(&s->info);
    s->created = true;
    s->file = this;
    s->dest.init_destination = DestInit;
    s->dest.empty_output_buffer = DestEmpty;
    s->dest.term_destination = DestTerm;
    s->info.dest = &s->dest;
    width_ = width;
    height_ = height;
    const int components = channel_ != 0 ? 1 : 3;
    row_.assign(std::size_t(width) * std::size_t(components), 0);
    if (JpegStartWrite(s, width, height, components, quality_, hdpi, vdpi) != 0) return 1;
    begun_ = true;
    return 0;
}

long CExJpegFile::WriteRow(const std::uint8_t* pixels) {
    if (!begun_ || rowsWritten_ >= height_) return 15;
    const std::size_t w = std::size_t(width_);
    if (channel_ != 0) {
        const unsigned byte = (3 - (channel_ & 15)) & 3;
        for (std::size_t x = 0; x < w; ++x) row_[x] = pixels[x * 4 + byte];
    } else {
        for (std::size_t x = 0; x < w; ++x) {
            row_[x * 3 + 0] = pixels[x * 4 + 2];
            row_[x * 3 + 1] = pixels[x * 4 + 1];
            row_[x * 3 + 2] = pixels[x * 4 + 0];
        }
    }
    if (JpegWriteLine(state_.get(), row_.data()) != 0) return 1;
    ++rowsWritten_;
    return 0;
}

long CExJpegFile::Finish() {
    if (!begun_ || state_ == nullptr || !state_->started) return 15;
    return JpegFinishWrite(state_.get()) == 0 ? 0 : 1;
}
