// The text inputs. Running the input tablet is still to come, so that
// until then every input answers the wrong state.
#include "tablets/tablets.h"

namespace tablets {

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
