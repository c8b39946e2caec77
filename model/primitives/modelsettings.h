// Process-wide values that primitives read but do not own.
//
// The model tolerance is the thickness of flat primitives: 0.001 at start;
// the scene sets it to its bounding box's diagonal / 10000 whenever it
// recomputes the box. Face texture sharing is a preference of the shell (off
// at start): when on, a face without a texture of its own shows the texture
// of the face its topology names.
#pragma once

double GetModelTolerance();
void SetModelTolerance(double tolerance);

bool GetShareFaceTextures();
void SetShareFaceTextures(bool on);
