// The export macro of the image file library. The library builds with hidden
// visibility; declarations marked RASTREL_EXPORT form its interface.
#pragma once

#define RASTREL_EXPORT __attribute__((visibility("default")))
