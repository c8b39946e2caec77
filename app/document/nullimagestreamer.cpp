// The image streamer that writes nothing.
#include "app/document/nullimagestreamer.h"

// Fills the place of a streamer without touching any file: no path is recognised, and a read gives
// a null pointer.
bool TNullImageStreamer::Recognize(TRefString path) const {
    (void)path;
    return false;
}

bool TNullImageStreamer::Write(TRefString path, const TPixels* pixels) const {
    (void)path;
    (void)pixels;
    return false;
}

std::unique_ptr<TPixels> TNullImageStreamer::Read(TRefString path) const {
    (void)path;
    return nullptr;
}

bool TNullImageStreamer::ReadSize(TRefString path, int& width, int& height) const {
    (void)path;
    (void)width;
    (void)height;
    // Reports success, so a caller goes on with the width and height it passed in.
    return true;
}

TRefString TNullImageStreamer::FormatName() const {
    return TRefString();
}
