// The raw pixel dump of the texture pieces, as a streamer.
#pragma once

#include "drawing/imagestreamer.h"

// File layout: width and height (signed 32-bit little-endian), then the
// pixel words little-endian (bytes blue, green, red, alpha), rows top to
// bottom. A file shorter than its header says, or with a negative or absurd
// size, is refused.
class TRawImageStreamer : public TImageStreamer {
  public:
    // Always false: raw files are found by their extension only.
    bool Recognize(TRefString path) const override;
    bool Write(TRefString path, const TPixels* pixels) const override;
    std::unique_ptr<TPixels> Read(TRefString path) const override;
    bool ReadSize(TRefString path, int& width, int& height) const override;
    TRefString FormatName() const override { return "raw"; }
};
