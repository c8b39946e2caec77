// The global model tolerance, a plain global of the program's one thread,
// constant-initialised so that it holds its start value before any object
// exists.
#include "model/modeltolerance.h"

namespace {
double modelTolerance = kInitialModelTolerance;
}  // namespace

double GetModelTolerance() {
    return modelTolerance;
}

void SetModelTolerance(double tolerance) {
    modelTolerance = tolerance;
}
