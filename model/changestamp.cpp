// The global change counter and the current change stamp. Both are plain
// globals of the program's one thread, constant-initialised so that they
// hold their start values before any object exists.
#include "model/changestamp.h"

namespace {
// The first stamp (1) was taken by the current stamp at start.
TChangeStamp changeCounter = 2;
TChangeStamp currentStamp = 1;
}  // namespace

TChangeStamp TakeChangeStamp() {
    return changeCounter++;
}

TChangeStamp PeekNextChangeStamp() {
    return changeCounter;
}

TChangeStamp CurrentChangeStamp() {
    return currentStamp;
}

void AdvanceCurrentStamp() {
    currentStamp = TakeChangeStamp();
}
