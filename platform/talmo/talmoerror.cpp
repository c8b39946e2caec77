// Status texts and the mapping of C library errors to framework statuses.
#include "platform/talmo/talmoerror.h"

#include <cerrno>

long err_ = 0;

const char* TalmoErrorText_(long status) {
    switch (status) {
        case kTalmoNoErr:
            return "no error";
        case kTalmoNoResource:
            return "no such resource";
        case kTalmoMemory:
            return "not enough memory";
        case kTalmoBadParameter:
            return "invalid argument";
        case kTalmoBadContainer:
            return "malformed resource container";
        case kTalmoFileExists:
            return "file already exists";
        case kTalmoFileNotFound:
            return "file not found";
        case kTalmoIOError:
            return "input/output error";
        case kTalmoEndOfFile:
            return "unexpected end of file";
        case kTalmoPermission:
            return "permission denied";
        case kTalmoNotOpen:
            return "file not open";
        default:
            return "unknown error";
    }
}

long TalmoErrnoError_(int error) {
    switch (error) {
        case 0:
            return kTalmoNoErr;
        case ENOENT:
        case ENOTDIR:
            return kTalmoFileNotFound;
        case EEXIST:
            return kTalmoFileExists;
        case EACCES:
        case EPERM:
        case EROFS:
            return kTalmoPermission;
        case ENOMEM:
            return kTalmoMemory;
        case EINVAL:
        case ENAMETOOLONG:
            return kTalmoBadParameter;
        default:
            return kTalmoIOError;
    }
}
