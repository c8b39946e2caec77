// Process-wide values that primitives read.
#include "model/primitives/modelsettings.h"

namespace {
bool shareFaceTextures = false;
}  // namespace

bool GetShareFaceTextures() {
    return shareFaceTextures;
}

void SetShareFaceTextures(bool on) {
    shareFaceTextures = on;
}
