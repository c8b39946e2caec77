// Process-wide values that primitives read.
#include "model/primitives/modelsettings.h"

#include "model/extractionsettings.h"

bool GetShareFaceTextures() {
    return GetUseSharedTextures();
}

void SetShareFaceTextures(bool on) {
    SetUseSharedTextures(on);
}
