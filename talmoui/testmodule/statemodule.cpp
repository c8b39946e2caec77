// A module loaded at run time, as a plug-in or the dialog module is: it
// links the framework core and answers what it sees of the application.
#include "platform/talmo/appl.h"
#include "platform/talmo/image.h"
#include "platform/talmo/resourceenv.h"

#define STATE_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The application object the module sees.
STATE_MODULE_EXPORT const void* StateModuleAppl() {
    return CAppl::appl_;
}

// 1 when the application's resource environment holds the image |name|.
STATE_MODULE_EXPORT long StateModuleFindsImage(const char* name) {
    const CResourceEnv* env = CAppl::appl_ ? CAppl::appl_->ResourceEnv() : nullptr;
    return env != nullptr && env->Find(kCImageResType, name) != nullptr ? 1 : 0;
}
