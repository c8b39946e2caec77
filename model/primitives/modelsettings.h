// Process-wide values that primitives read but do not own.
//
// The model tolerance (model/modeltolerance.h) is the thickness of flat
// primitives. Face texture sharing is a preference of the shell (off at
// start): when on, a face without a texture of its own shows the texture of
// the face its topology names.
#pragma once

#include "model/modeltolerance.h"

bool GetShareFaceTextures();
void SetShareFaceTextures(bool on);
