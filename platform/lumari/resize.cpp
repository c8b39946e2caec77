// The tiled-image library's resize over the framework's resampler.
#include "platform/lumari/resize.h"

#include "platform/talmo/talmoerror.h"

namespace lumari {

// Resamples from the source's active area as it stands, or sets that area to the given rectangle
// first; a missing image is refused before either is used.
long Resize(CImage* destination, CImage* source, const CiRect* rect, long filter) {
    if (destination == nullptr || source == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    if (rect == nullptr) {
        return destination->Resample(*source, filter);
    }
    CSgAcSaver keep(*source);
    source->SetActiveArea(*rect);
    return destination->Resample(*source, filter);
}

}  // namespace lumari
