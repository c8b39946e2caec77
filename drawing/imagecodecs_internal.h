// The codecs behind the image streamers, on plain pixel words so that they
// stay apart from the pixel buffer classes: a decoder asks a TPixelSink for
// the destination once it knows the size, an encoder reads a TImageView.
// Also the two file helpers every codec uses: limits on what a file may ask
// us to allocate, and a writer that replaces its target only once the new
// file is complete. Only the streamers and their tests include this.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace imagecodecs {

// Largest side and pixel count a decoder accepts; a file claiming more is
// refused before anything is allocated for it.
inline constexpr int kMaxImageSide = 1 << 16;
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;

// True when |width| x |height| is a size a decoder may allocate (0 x 0 too).
bool IsAcceptableSize(std::int64_t width, std::int64_t height);

// Pixels to encode: |width| x |height| words 0xAARRGGBB, rows top to bottom
// without padding, owned by the caller.
struct TImageView {
    int width = 0;
    int height = 0;
    const std::uint32_t* words = nullptr;
};

// Receives a decoded image. Allocate is called at most once, with a size that
// passed IsAcceptableSize, and returns room for width x height words in the
// layout of TImageView that stays valid until the sink is destroyed. It may
// throw; the decoder then releases what it holds and lets the exception pass.
class TPixelSink {
  public:
    virtual std::uint32_t* Allocate(int width, int height) = 0;
    virtual ~TPixelSink() = default;
};

// A FILE* opened for reading, closed when the object goes.
class TInputFile {
  public:
    explicit TInputFile(const char* path);
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    // Bytes from the current position to the end; -1 when unknown.
    long BytesLeft() const;

  private:
    FILE* file_;
};

// Writes a new file beside |target| and renames it over the target on
// Commit, so that a failed write never leaves a partial file in place of the
// old one. Without a successful Commit the new file is removed.
class TReplacingFile {
  public:
    explicit TReplacingFile(const char* target);
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // The open stream, null when the file could not be created.
    FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    // Flushes, syncs and closes the new file and renames it to the target.
    // False, with the new file removed and the target untouched, when any of
    // that fails or an earlier write to the stream failed.
    bool Commit();

  private:
    std::string target_;
    std::string temporary_;
    FILE* file_ = nullptr;
};

// PNG over libpng. Read delivers 0xAARRGGBB words: grey is spread to the three
// colours, palettes and low depths are expanded, 16-bit samples keep their
// high byte, images without alpha get alpha 0. No alpha normalisation here.
bool IsPngFile(const char* path);
bool ReadPngSize(const char* path, int& width, int& height);
bool ReadPng(const char* path, TPixelSink& sink);
// 8 bits per sample, RGBA when |withAlpha|, else RGB (alpha byte dropped).
bool WritePng(const char* path, const TImageView& image, bool withAlpha);

// JPEG over libjpeg: one (grey) or three (colour) components; anything else,
// and a file that ends before its image data does, is refused. Read delivers
// alpha 0.
bool ReadJpegSize(const char* path, int& width, int& height);
bool ReadJpeg(const char* path, TPixelSink& sink);
// |quality| 0..100; |progressive| selects the library's progressive script.
bool WriteJpeg(const char* path, const TImageView& image, int quality, bool progressive);

// The raw dump: width and height as signed 32-bit little-endian, then the
// words little-endian, rows top to bottom.
bool ReadRawSize(const char* path, int& width, int& height);
bool ReadRaw(const char* path, TPixelSink& sink);
bool WriteRaw(const char* path, const TImageView& image);

}  // namespace imagecodecs
