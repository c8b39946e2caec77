// Process-wide values that primitives read.
#include "model/primitives/modelsettings.h"

namespace {

constexpr double kInitialModelTolerance = 0.001;

double modelTolerance = kInitialModelTolerance;
bool shareFaceTextures = false;

}  // namespace

double GetModelTolerance() {
    return modelTolerance;
}

void SetModelTolerance(double tolerance) {
    modelTolerance = tolerance;
}

bool GetShareFaceTextures() {
    return shareFaceTextures;
}

void SetShareFaceTextures(bool on) {
    shareFaceTextures = on;
}
