// The demonstration lists of the editing view.
#include "app/interaction/demomanager.h"

// Frees the strings of the four text lists with delete[]; what the object list points to is left
// alone.
TDemoManager::~TDemoManager() {
    FreeTexts(names_);
    FreeTexts(placedNames_);
    FreeTexts(fileNames_);
    FreeTexts(filePaths_);
}

void TDemoManager::FreeTexts(TGrowArray<char*>& texts) {
    for (std::uint32_t i = 0; i < texts.GetCount(); ++i) {
        delete[] texts[i];
    }
    texts.SetCount(0);
}
