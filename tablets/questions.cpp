// The questions and text inputs. They answer only when their tablet was
// found at initialization; running the tablets themselves is still to come,
// so that until then every question answers the wrong state.
#include "tablets/tablets.h"

namespace tablets {

long AskYesNo(const char* /*text*/, unsigned char /*cancel*/) {
    return kWrongState;
}

long AskYesNoCancel(const char* /*text*/, const char* /*first*/, const char* /*second*/,
                    const char* /*third*/) {
    return kWrongState;
}

long AskYesNoCancelIx(CIxText* /*texts*/) {
    return kWrongState;
}

long Input(CMemBlock* /*text*/, const char* /*prompt*/) {
    return kWrongState;
}

long InputLine(CMemBlock* /*text*/, const char* /*prompt*/) {
    return kWrongState;
}

long InputPassword(CMemBlock* /*text*/, const char* /*prompt*/) {
    return kWrongState;
}

long InputRenv(CMemBlock* /*text*/, CResourceEnv* /*env*/, const char* /*editName*/,
               const char* /*prompt*/) {
    return kWrongState;
}

}  // namespace tablets
