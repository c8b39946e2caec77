// The PNG codec over libpng 1.6 and the PNG image streamer.
//
// libpng reports errors by jumping to the point set in png_jmpbuf. Each
// operation therefore runs in two frames: the outer one owns the file and
// the libpng structures (released by destructors whatever happens), the
// inner Run* function sets the jump point, holds only trivial locals and
// answers false when libpng jumps back to it.
#include "drawing/pngstreamer.h"

#include "drawing/imagecodecs_internal.h"
#include "drawing/streamerpixels_internal.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

// Both directions cast the word array straight to bytes. On a big-endian machine alpha would come
// first in memory and every channel would land in the wrong place.
static_assert(std::endian::native == std::endian::little,
              "pixel words are handed to libpng as B, G, R, A bytes");

namespace imagecodecs {
namespace {

// The signature check and the png_set_sig_bytes call share this count, and the two must agree on
// how far the file has been read.
constexpr std::size_t kSignatureBytes = 8;

// libpng requires that an error handler does not return. This one jumps to the point set by the
// running Run* function, and it drops the message that libpng's default handler would print.
[[noreturn]] void PngError(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

// Warnings do not stop libpng, so a file that only causes warnings is still read.
void PngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// A read structure with its info structure.
class TPngReader {
  public:
    // When the info structure cannot be made, png_ remains set for the destructor to release. When
    // png_ itself is null, info_ stays null too, which is why ok() needs to test only info_.
    TPngReader() {
        png_ =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
    }
    ~TPngReader() {
        if (png_ != nullptr)
            png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;
    bool ok() const { return info_ != nullptr; }

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Mirrors TPngReader for writing; the separate class is needed because libpng has its own create
// and destroy calls for write structures.
class TPngWriter {
  public:
    TPngWriter() {
        png_ =
            png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
    }
    ~TPngWriter() {
        if (png_ != nullptr) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
    }
    TPngWriter(const TPngWriter&) = delete;
    TPngWriter& operator=(const TPngWriter&) = delete;
    bool ok() const { return info_ != nullptr; }

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Results travel through this structure and not through locals of the function that calls setjmp,
// because a local changed after setjmp has an indeterminate value once longjmp returns there.
struct sPngReadJob {
    png_structp png;
    png_infop info;
    FILE* file;
    TPixelSink* sink;  // null: read the size only
    int width;
    int height;
};

// Reads the header, and the image when a sink is given. False when libpng
// fails anywhere or the header is refused.
bool RunPngRead(sPngReadJob* job) {
    png_structp png = job->png;
    png_infop info = job->info;
    // This must stand before the first libpng call that can fail, or the handler would have no
    // valid point to jump to. The two pointers above are never changed afterwards, so they remain
    // valid after a jump.
    if (setjmp(png_jmpbuf(png))) return false;

    // With these limits libpng itself rejects an oversized header inside png_read_info.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_init_io(png, job->file);
    // HasPngSignature has already consumed these bytes. Without this call libpng would look for
    // the signature at byte 8 and refuse every file.
    png_set_sig_bytes(png, kSignatureBytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!IsAcceptableSize(width, height)) return false;
    job->width = static_cast<int>(width);
    job->height = static_cast<int>(height);
    // A size query ends before any pixel data is decoded, so damage later in the file does not
    // make it fail.
    if (job->sink == nullptr) return true;

    // Every kind of PNG arrives as 8-bit B, G, R, A bytes, that is as the
    // little-endian word 0xAARRGGBB.
    const int colourType = png_get_color_type(png, info);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Expansion turns palette entries into RGB, grey of fewer than 8 bits into 8 bits, and a
    // transparency chunk into a real alpha channel. The filler below then adds a zero byte only to
    // images that still have no alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_set_bgr(png);
    // Gives 7 passes for an interlaced file and 1 otherwise. It must be called before
    // png_read_update_info, which fixes the transformations and makes png_get_rowbytes report the
    // final row size.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Rows are decoded directly into the sink's words, exactly width x 4 bytes each. A longer row
    // would run into the next one, and past the buffer on the last; png_error leaves through the
    // jump point instead.
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
        png_error(png, "unexpected row size after the transformations");
    }

    std::uint32_t* words = job->sink->Allocate(job->width, job->height);
    // Each pass adds only its own pixels to the rows, so the same buffer has to be kept and
    // offered again on every pass.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 row = 0; row < height; ++row) {
            png_read_row(png,
                         reinterpret_cast<png_bytep>(words + std::size_t{row} * width),
                         nullptr);
        }
    }
    // Reads on to the end chunk, so that a file cut off after its last row is refused as well.
    png_read_end(png, nullptr);
    return true;
}

struct sPngWriteJob {
    png_structp png;
    png_infop info;
    FILE* file;
    const TImageView* image;
    bool withAlpha;
};

bool RunPngWrite(sPngWriteJob* job) {
    png_structp png = job->png;
    png_infop info = job->info;
    if (setjmp(png_jmpbuf(png))) return false;

    const TImageView& image = *job->image;
    png_init_io(png, job->file);
    png_set_IHDR(png, info, image.width, image.height, 8,
                 job->withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The transformations follow png_write_info because the filler call depends on the colour
    // type, which the write structure learns when the header goes out. On writing, the filler
    // drops the fourth byte of each pixel.
    png_set_bgr(png);
    if (!job->withAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int row = 0; row < image.height; ++row) {
        png_write_row(png,
                      reinterpret_cast<png_const_bytep>(
                          image.words + std::size_t(row) * std::size_t(image.width)));
    }
    png_write_end(png, info);
    return true;
}

// Reads and checks the whole signature; false for anything else.
bool HasPngSignature(TInputFile& file) {
    png_byte signature[kSignatureBytes];
    // Success leaves the file position at byte 8, where RunPngRead continues. A file that could
    // not be opened stops at the first test, before fread.
    return file &&
           std::fread(signature, 1, kSignatureBytes, file.get()) == kSignatureBytes &&
           png_sig_cmp(signature, 0, kSignatureBytes) == 0;
}

bool ReadPngWith(const char* path, TPixelSink* sink, int& width, int& height) {
    TInputFile file(path);
    if (!HasPngSignature(file)) return false;
    TPngReader reader;
    if (!reader.ok()) return false;
    sPngReadJob job{reader.png_, reader.info_, file.get(), sink, 0, 0};
    // On failure the reader and the file are released by their destructors in this frame, which
    // the jump never crosses, and the caller's width and height are left as they were.
    if (!RunPngRead(&job)) return false;
    width = job.width;
    height = job.height;
    return true;
}

}  // namespace

// Tests fewer bytes than HasPngSignature, so a file may be recognized here and still be refused by
// ReadPng.
bool IsPngFile(const char* path) {
    TInputFile file(path);
    png_byte start[4];
    return file && std::fread(start, 1, sizeof start, file.get()) == sizeof start &&
           png_sig_cmp(start, 0, sizeof start) == 0;
}

bool ReadPngSize(const char* path, int& width, int& height) {
    return ReadPngWith(path, nullptr, width, height);
}

bool ReadPng(const char* path, TPixelSink& sink) {
    int width = 0;
    int height = 0;
    return ReadPngWith(path, &sink, width, height);
}

bool WritePng(const char* path, const TImageView& image, bool withAlpha) {
    TReplacingFile file(path);
    if (!file) {
        std::fprintf(stderr, "Could not open output file %s\n", path);
        return false;
    }
    TPngWriter writer;
    if (!writer.ok()) return false;
    sPngWriteJob job{writer.png_, writer.info_, file.get(), &image, withAlpha};
    // Commit is reached only when every row and the end chunk were written; after a failed write
    // it is not called.
    return RunPngWrite(&job) && file.Commit();
}

}  // namespace imagecodecs

bool TPNGImageStreamer::Recognize(TRefString path) const {
    return imagecodecs::IsPngFile(path.CharPointer());
}

bool TPNGImageStreamer::Write(TRefString path, const TPixels* pixels) const {
    return imagecodecs::WritePixels(pixels, [&](const imagecodecs::TImageView& image) {
        return imagecodecs::WritePng(path.CharPointer(), image, withAlpha_);
    });
}

std::unique_ptr<TPixels> TPNGImageStreamer::Read(TRefString path) const {
    std::unique_ptr<TPixels> pixels = imagecodecs::ReadPixels(imagecodecs::ReadPng, path);
    NormalizeAlphaChannel(pixels.get());
    return pixels;
}

bool TPNGImageStreamer::ReadSize(TRefString path, int& width, int& height) const {
    return imagecodecs::ReadPngSize(path.CharPointer(), width, height);
}
