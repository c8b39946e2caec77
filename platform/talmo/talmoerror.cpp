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

long TalmoWinError_(unsigned long error) {
    switch (error) {
        case 0:
            return kTalmoNoErr;
        case 2:   // file not found
        case 3:   // path not found
        case 15:  // no such drive
        case 53:  // network path not found
            return kTalmoFileNotFound;
        case 5:   // access denied
        case 19:  // write protected
        case 32:  // sharing violation
        case 33:  // lock violation
            return kTalmoPermission;
        case 80:   // the file exists
        case 183:  // it already exists
            return kTalmoFileExists;
        case 8:   // not enough memory
        case 14:  // out of memory
            return kTalmoMemory;
        case 38:  // reached the end of the file
            return kTalmoEndOfFile;
        case 87:   // invalid parameter
        case 123:  // bad name
        case 206:  // name too long
            return kTalmoBadParameter;
        default:
            return kTalmoIOError;
    }
}

unsigned char TalmoReportError_(long status) {
    return status != kTalmoNoErr && status != kTalmoEventTaken &&
                   status != kTalmoCancelled
               ? 1
               : 0;
}
