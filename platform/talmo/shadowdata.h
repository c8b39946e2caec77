// Parameters of the shadows and glows the framework makes from an image's
// alpha channel (CImage::MakeShadow).
#pragma once

#include "platform/talmo/mempool.h"
#include "platform/talmo/talmovalues.h"

class CShadowData {
  public:
    virtual ~CShadowData() = default;

    // Whether offset, spread and density agree; the other fields are
    // working state of whoever makes the shadow.
    bool SameParameters(const CShadowData& o) const {
        return offset == o.offset && spread == o.spread && density == o.density;
    }

    // Displacement of the shadow (x right, y down).
    C2iVector offset{12, 12};
    // Softness of the edge in pixels: the shadow reaches 2 x spread beyond
    // the displaced shape on every side. Taken in 0..kMaxSpread.
    long spread = 16;
    // Strength: the blurred alpha is multiplied by it (1.0 keeps it).
    float density = 1.0f;
    // The shape's area in the caller's coordinates, when valid.
    CiRect shapeArea;
    unsigned char shapeAreaValid = 0;
    // The kind of shadow; 2 (compressed, the only kind made) is what callers
    // set.
    long kind = 2;
    // Whether the caller was see-through when the shadow was made.
    unsigned char seeThrough = 0;

    static constexpr long kMaxSpread = 100;
};
