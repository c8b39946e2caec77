// The PNG image streamer over libpng.
#pragma once

#include "drawing/imagestreamer.h"

// Reads every PNG colour type and depth as 8-bit 0xAARRGGBB words (alpha 0
// for images without alpha; then NormalizeAlphaChannel). Writes 8-bit RGB,
// or RGBA with |withAlpha|.
class TPNGImageStreamer : public TImageStreamer {
  public:
    explicit TPNGImageStreamer(bool withAlpha = false) : withAlpha_(withAlpha) {}

    // True when the file starts with the first four bytes of the signature.
    bool Recognize(TRefString path) const override;
    // Prints "Could not open output file <path>" to the standard error stream
    // when the file cannot be created.
    bool Write(TRefString path, const TPixels* pixels) const override;
    std::unique_ptr<TPixels> Read(TRefString path) const override;
    bool ReadSize(TRefString path, int& width, int& height) const override;
    TRefString FormatName() const override { return "png"; }

  private:
    bool withAlpha_;
};
