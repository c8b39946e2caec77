// The check of names against what the scene document can carry.
#include "model/documentname.h"

#include <cstring>

bool IsDocumentName(const TRefString& name) {
    return std::strpbrk(name.CharPointer(), "\"\t\n\r") == nullptr;
}

bool IsPrimitiveName(const TRefString& name) {
    return IsDocumentName(name) && std::strchr(name.CharPointer(), '.') == nullptr;
}
