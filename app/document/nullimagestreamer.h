// TNullImageStreamer, the image streamer of the exports that write no
// texture images: it recognises nothing, writes nothing and reads nothing.
#pragma once

#include <memory>

#include "drawing/imagestreamer.h"

class TNullImageStreamer : public TImageStreamer {
  public:
    bool Recognize(TRefString path) const override;
    // Writes no file: false.
    bool Write(TRefString path, const TPixels* pixels) const override;
    std::unique_ptr<TPixels> Read(TRefString path) const override;
    // True, |width| and |height| left as they are.
    bool ReadSize(TRefString path, int& width, int& height) const override;
    // The empty text.
    TRefString FormatName() const override;
};
