// Messages of the modeling core's exceptions.
#include "model/exceptions.h"

// Each text is a string literal, so asking for it allocates nothing and the pointer stays valid
// after the exception object is gone.
const char* TMemoryException::GetMessage() const {
    return "$$$ Talmo Memory Error";
}

const char* TNumericsException::GetMessage() const {
    switch (code_) {
        case kTooManyIterations:
            return "$$$ Too many iterations";
        case kSingularMatrix:
            return "$$$ Singular matrix in LU decomp";
        default:
            return nullptr;
    }
}
