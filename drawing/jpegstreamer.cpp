// The JPEG codec over libjpeg (6b interface, with libjpeg-turbo's extended
// colour spaces) and the JPEG image streamer.
//
// libjpeg's fatal errors end in error_exit, which here jumps back to the
// point each Run* function sets; those functions hold only trivial locals,
// while the outer frame owns the file and the library object and releases
// them whatever happens.
#include "drawing/jpegstreamer.h"

#include "drawing/imagecodecs_internal.h"
#include "drawing/streamerpixels_internal.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace imagecodecs {
namespace {

// The libjpeg-turbo colour space whose bytes are those of a 0x00RRGGBB word.
constexpr J_COLOR_SPACE kWordColorSpace =
    std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

struct sJpegErrors {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer is ours too
    std::jmp_buf jump;
    bool dataMissing = false;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<sJpegErrors*>(info->err)->jump, 1);
}

// Warnings are only counted, except that a file that ends early ends the
// read at once, as a fatal error does: libjpeg would otherwise make up the
// rest of the picture, which for a header that claims a large image over a
// few bytes of data costs the whole decode of a picture that is not there.
void JpegEmitMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<sJpegErrors*>(info->err);
    if (level < 0) {
        ++errors->manager.num_warnings;
        const int code = errors->manager.msg_code;
        if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
            errors->dataMissing = true;
            std::longjmp(errors->jump, 1);
        }
    }
}

void JpegOutputMessage(j_common_ptr /*info*/) {}

void InstallErrors(sJpegErrors& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.emit_message = JpegEmitMessage;
    errors.manager.output_message = JpegOutputMessage;
}

void DestroyJpeg(jpeg_decompress_struct* info) {
    jpeg_destroy_decompress(info);
}
void DestroyJpeg(jpeg_compress_struct* info) {
    jpeg_destroy_compress(info);
}

// A library object with its error manager, zeroed so that destroying one
// that was never created does nothing.
template <class TInfo>
struct TJpegObject {
    TInfo info{};
    sJpegErrors errors;
    TJpegObject() {
        InstallErrors(errors);
        info.err = &errors.manager;
    }
    ~TJpegObject() { DestroyJpeg(&info); }
    TJpegObject(const TJpegObject&) = delete;
    TJpegObject& operator=(const TJpegObject&) = delete;
};
using TJpegDecompressor = TJpegObject<jpeg_decompress_struct>;
using TJpegCompressor = TJpegObject<jpeg_compress_struct>;

// The source of a decode: the file read through a buffer of the caller's,
// large enough for most photographs whole. libjpeg-turbo decodes the
// entropy-coded data on its fast path only while enough bytes are buffered,
// which with small buffers is seldom. A file that ends early gets an end
// marker after a warning, as libjpeg's own file source does.
struct sJpegFileSource {
    jpeg_source_mgr manager;  // first, so that libjpeg's pointer is ours too
    FILE* file;
    JOCTET* buffer;
    std::size_t size;
    bool started;
};

constexpr std::size_t kJpegSmallBuffer = 4096;
constexpr std::size_t kJpegLargestBuffer = std::size_t{4} << 20;

void JpegInitSource(j_decompress_ptr info) {
    reinterpret_cast<sJpegFileSource*>(info->src)->started = false;
}

boolean JpegFillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<sJpegFileSource*>(info->src);
    std::size_t read = std::fread(source->buffer, 1, source->size, source->file);
    if (read == 0) {
        if (!source->started) ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        read = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = read;
    source->started = true;
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr info, long count) {
    jpeg_source_mgr& manager = *info->src;
    while (count > 0) {
        if (static_cast<std::size_t>(count) <= manager.bytes_in_buffer) {
            manager.next_input_byte += count;
            manager.bytes_in_buffer -= static_cast<std::size_t>(count);
            return;
        }
        count -= static_cast<long>(manager.bytes_in_buffer);
        manager.bytes_in_buffer = 0;
        JpegFillInput(info);
    }
}

void JpegTermSource(j_decompress_ptr) {}

void InstallFileSource(jpeg_decompress_struct* info, sJpegFileSource& source) {
    source.manager.init_source = JpegInitSource;
    source.manager.fill_input_buffer = JpegFillInput;
    source.manager.skip_input_data = JpegSkipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = JpegTermSource;
    source.manager.next_input_byte = nullptr;
    source.manager.bytes_in_buffer = 0;
    info->src = &source.manager;
}

struct sJpegReadJob {
    TJpegDecompressor* jpeg;
    sJpegFileSource* source;
    TPixelSink* sink;  // null: read the size only
    int width;
    int height;
};

bool RunJpegRead(sJpegReadJob* job) {
    jpeg_decompress_struct* info = &job->jpeg->info;
    if (setjmp(job->jpeg->errors.jump)) return false;

    jpeg_create_decompress(info);
    InstallFileSource(info, *job->source);
    jpeg_read_header(info, TRUE);
    const int components = info->num_components;
    if (components != 1 && components != 3) return false;
    if (!IsAcceptableSize(info->image_width, info->image_height)) return false;
    job->width = static_cast<int>(info->image_width);
    job->height = static_cast<int>(info->image_height);
    if (job->sink == nullptr) return true;

    // Decoded straight into the pixel words: libjpeg-turbo writes the bytes
    // of 0x00RRGGBB words in memory order (filling the unused byte with
    // 0xFF, which is then cleared), grey pictures included.
    info->out_color_space = kWordColorSpace;
    jpeg_start_decompress(info);
    const JDIMENSION width = info->output_width;
    if (info->output_components != 4 || !IsAcceptableSize(width, info->output_height)) {
        return false;
    }
    std::uint32_t* words = job->sink->Allocate(static_cast<int>(width),
                                               static_cast<int>(info->output_height));
    constexpr JDIMENSION kBatch = 8;
    JSAMPROW rows[kBatch];
    while (info->output_scanline < info->output_height) {
        const JDIMENSION first = info->output_scanline;
        const JDIMENSION count = std::min(kBatch, info->output_height - first);
        for (JDIMENSION k = 0; k < count; ++k) {
            rows[k] = reinterpret_cast<JSAMPROW>(words + std::size_t{first + k} * width);
        }
        const JDIMENSION read = jpeg_read_scanlines(info, rows, count);
        std::uint32_t* out = words + std::size_t{first} * width;
        for (std::size_t x = 0, n = std::size_t{read} * width; x < n; ++x) {
            out[x] &= 0x00FFFFFFu;
        }
    }
    jpeg_finish_decompress(info);
    return !job->jpeg->errors.dataMissing;
}

// The destination of an encode: the file written through a large buffer of
// the caller's, so that a photograph takes a few writes instead of one per
// few kilobytes.
struct sJpegFileDestination {
    jpeg_destination_mgr manager;  // first, so that libjpeg's pointer is ours too
    FILE* file;
    JOCTET* buffer;
    std::size_t size;
};

constexpr std::size_t kJpegWriteBuffer = std::size_t{256} << 10;

void JpegInitDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<sJpegFileDestination*>(info->dest);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = destination->size;
}

boolean JpegEmptyOutput(j_compress_ptr info) {
    auto* destination = reinterpret_cast<sJpegFileDestination*>(info->dest);
    if (std::fwrite(destination->buffer, 1, destination->size, destination->file) !=
        destination->size) {
        ERREXIT(info, JERR_FILE_WRITE);
    }
    JpegInitDestination(info);
    return TRUE;
}

void JpegTermDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<sJpegFileDestination*>(info->dest);
    const std::size_t used = destination->size - destination->manager.free_in_buffer;
    if (used > 0 &&
        std::fwrite(destination->buffer, 1, used, destination->file) != used) {
        ERREXIT(info, JERR_FILE_WRITE);
    }
}

void InstallFileDestination(jpeg_compress_struct* info,
                            sJpegFileDestination& destination) {
    destination.manager.init_destination = JpegInitDestination;
    destination.manager.empty_output_buffer = JpegEmptyOutput;
    destination.manager.term_destination = JpegTermDestination;
    info->dest = &destination.manager;
}

struct sJpegWriteJob {
    TJpegCompressor* jpeg;
    sJpegFileDestination* destination;
    const TImageView* image;
    int quality;
    bool progressive;
};

bool RunJpegWrite(sJpegWriteJob* job) {
    jpeg_compress_struct* info = &job->jpeg->info;
    if (setjmp(job->jpeg->errors.jump)) return false;

    const TImageView* image = job->image;
    jpeg_create_compress(info);
    InstallFileDestination(info, *job->destination);
    info->image_width = static_cast<JDIMENSION>(image->width);
    info->image_height = static_cast<JDIMENSION>(image->height);
    info->input_components = 4;
    info->in_color_space = kWordColorSpace;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, job->quality, TRUE);
    if (job->progressive) jpeg_simple_progression(info);
    jpeg_start_compress(info, TRUE);
    // Encoded straight from the pixel words; the unused byte is ignored.
    // libjpeg only reads the rows it is given.
    constexpr JDIMENSION kBatch = 8;
    JSAMPROW rows[kBatch];
    while (info->next_scanline < info->image_height) {
        const JDIMENSION first = info->next_scanline;
        const JDIMENSION count = std::min(kBatch, info->image_height - first);
        for (JDIMENSION k = 0; k < count; ++k) {
            rows[k] =
                reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(image->words) +
                                           std::size_t{first + k} * info->image_width);
        }
        jpeg_write_scanlines(info, rows, count);
    }
    jpeg_finish_compress(info);
    return true;
}

bool ReadJpegWith(const char* path, TPixelSink* sink, int& width, int& height) {
    TInputFile file(path);
    if (!file) return false;
    // The whole file at once where it is not too large; a small buffer for
    // the header alone or a file of unknown size.
    const long left = sink != nullptr ? file.BytesLeft() : -1;
    const std::size_t size =
        std::clamp<std::size_t>(left > 0 ? static_cast<std::size_t>(left) : 0,
                                kJpegSmallBuffer, kJpegLargestBuffer);
    const std::unique_ptr<JOCTET[]> buffer(new JOCTET[size]);
    sJpegFileSource source{{}, file.get(), buffer.get(), size, false};
    TJpegDecompressor jpeg;
    sJpegReadJob job{&jpeg, &source, sink, 0, 0};
    if (!RunJpegRead(&job)) return false;
    width = job.width;
    height = job.height;
    return true;
}

}  // namespace

bool ReadJpegSize(const char* path, int& width, int& height) {
    return ReadJpegWith(path, nullptr, width, height);
}

bool ReadJpeg(const char* path, TPixelSink& sink) {
    int width = 0;
    int height = 0;
    return ReadJpegWith(path, &sink, width, height);
}

bool WriteJpeg(const char* path, const TImageView& image, int quality, bool progressive) {
    TReplacingFile file(path);
    if (!file) return false;
    const std::unique_ptr<JOCTET[]> buffer(new JOCTET[kJpegWriteBuffer]);
    sJpegFileDestination destination{{}, file.get(), buffer.get(), kJpegWriteBuffer};
    TJpegCompressor jpeg;
    sJpegWriteJob job{&jpeg, &destination, &image, quality, progressive};
    return RunJpegWrite(&job) && file.Commit();
}

}  // namespace imagecodecs

bool TJpegImageStreamer::Recognize(TRefString path) const {
    int width = 0;
    int height = 0;
    return ReadSize(path, width, height);
}

bool TJpegImageStreamer::Write(TRefString path, const TPixels* pixels) const {
    return imagecodecs::WritePixels(pixels, [&](const imagecodecs::TImageView& image) {
        return imagecodecs::WriteJpeg(path.CharPointer(), image, quality_, progressive_);
    });
}

std::unique_ptr<TPixels> TJpegImageStreamer::Read(TRefString path) const {
    return imagecodecs::ReadPixels(imagecodecs::ReadJpeg, path);
}

bool TJpegImageStreamer::ReadSize(TRefString path, int& width, int& height) const {
    return imagecodecs::ReadJpegSize(path.CharPointer(), width, height);
}
