// The JPEG image streamer over libjpeg.
#pragma once

#include "drawing/imagestreamer.h"

// Reads grey and colour JPEG files (alpha 0); files of other component
// counts (CMYK) and files that end early are refused. Writes colour JPEG at
// |quality| (0..100, baseline-compatible tables), progressive when asked.
class TJpegImageStreamer : public TImageStreamer {
  public:
    explicit TJpegImageStreamer(int quality = 90, bool progressive = false)
        : quality_(quality), progressive_(progressive) {}

    // True when the file's header reads as a grey or colour JPEG.
    bool Recognize(TRefString path) const override;
    bool Write(TRefString path, const TPixels* pixels) const override;
    std::unique_ptr<TPixels> Read(TRefString path) const override;
    bool ReadSize(TRefString path, int& width, int& height) const override;
    TRefString FormatName() const override { return "jpg"; }

  private:
    int quality_;
    bool progressive_;
};
