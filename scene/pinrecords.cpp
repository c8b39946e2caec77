// The pin kinds of the scene document by kind word.
#include "scene/pinrecords.h"

#include "scene/worldscene.h"

std::unique_ptr<TSymbolicConstraint> CreateEmptyPin(const char* /*kindWord*/) {
    return nullptr;
}

bool PinCornersFit(const TSymbolicConstraint& /*pin*/, const TWorldScene& /*scene*/) {
    return true;
}

void ConvertOlderFormatScene(TWorldScene& /*scene*/) {}
