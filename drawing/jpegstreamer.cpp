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
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Rows decode a batch at a time into a small strip that stays in the caches
// and are then copied into the pixel words with the unused byte cleared.
// libjpeg-turbo's colour conversion writes rows that start on a vector
// boundary past the caches; clearing the byte in place would then read the
// whole picture back from memory. Rows of the strip start 4 bytes past a
// 32-byte boundary, so that the library's ordinary stores are used for them,
// and the copy writes the pixel words past the caches itself, once.
constexpr JDIMENSION kJpegStripRows = 16;
constexpr std::size_t kJpegStripAlign = 32 / sizeof(std::uint32_t);  // in words

struct sJpegReadJob {
    TJpegDecompressor* jpeg;
    sJpegFileSource* source;
    TPixelSink* sink;  // null: read the size only
    int width;
    int height;
    std::unique_ptr<std::uint32_t[]> strip;  // held here, outside the jump
};

// Copies |count| words from |from| to |to| with the top byte cleared.
void CopyJpegWords(const std::uint32_t* from, std::uint32_t* to, std::size_t count) {
    std::size_t x = 0;
#if defined(__SSE2__)
    // Plain stores up to the destination's first 16-byte boundary, then
    // whole cache lines, then vectors, with plain stores for the end.
    for (; x < count && reinterpret_cast<std::uintptr_t>(to + x) % 16 != 0; ++x) {
        to[x] = from[x] & 0x00FFFFFFu;
    }
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 16 <= count; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x + 4));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x + 8));
        const __m128i d =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x + 12));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + x), _mm_and_si128(a, mask));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + x + 4), _mm_and_si128(b, mask));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + x + 8), _mm_and_si128(c, mask));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + x + 12), _mm_and_si128(d, mask));
    }
    for (; x + 4 <= count; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + x), _mm_and_si128(a, mask));
    }
#endif
    for (; x < count; ++x) to[x] = from[x] & 0x00FFFFFFu;
}

// Makes the copies' stores visible before the pixels are handed on.
void FinishJpegWords() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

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

    // Decoded as the bytes of 0x00RRGGBB words in memory order, grey
    // pictures included; libjpeg-turbo fills the unused byte with 0xFF.
    info->out_color_space = kWordColorSpace;
    jpeg_start_decompress(info);
    const JDIMENSION width = info->output_width;
    if (info->output_components != 4 || !IsAcceptableSize(width, info->output_height)) {
        return false;
    }
    const std::size_t stride =
        (std::size_t{width} + kJpegStripAlign - 1) / kJpegStripAlign * kJpegStripAlign;
    job->strip.reset(new (std::nothrow)
                         std::uint32_t[stride * kJpegStripRows + 2 * kJpegStripAlign]);
    if (job->strip == nullptr) return false;
    std::uint32_t* strip = job->strip.get();
    while (reinterpret_cast<std::uintptr_t>(strip) % (kJpegStripAlign * 4) != 0) ++strip;
    ++strip;
    std::uint32_t* words = job->sink->Allocate(static_cast<int>(width),
                                               static_cast<int>(info->output_height));
    JSAMPROW rows[kJpegStripRows];
    for (JDIMENSION k = 0; k < kJpegStripRows; ++k) {
        rows[k] = reinterpret_cast<JSAMPROW>(strip + k * stride);
    }
    while (info->output_scanline < info->output_height) {
        const JDIMENSION first = info->output_scanline;
        const JDIMENSION count = std::min(kJpegStripRows, info->output_height - first);
        const JDIMENSION read = jpeg_read_scanlines(info, rows, count);
        for (JDIMENSION k = 0; k < read; ++k) {
            CopyJpegWords(strip + k * stride, words + std::size_t{first + k} * width,
                          width);
        }
    }
    FinishJpegWords();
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
    sJpegReadJob job{&jpeg, &source, sink, 0, 0, nullptr};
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
