// Default persistence: nothing stored.
#include "model/persistent.h"

bool MPersistent::Read(TStream&) {
    return true;
}

bool MPersistent::Write(TStream&) {
    return true;
}
