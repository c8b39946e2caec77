// The image resize of the tiled-image library.
#pragma once

#include "platform/talmo/image.h"

namespace lumari {

// Resamples |source|'s active area (or |rect| of it, in its grid
// coordinates, when given) into |destination|'s active area with
// CImage::Resample and |filter| (0 nearest, 1 tent filtered). Answers 0,
// kTalmoBadParameter for a missing image, or the resample's status.
long Resize(CImage* destination, CImage* source, const CiRect* rect, long filter);

}  // namespace lumari
