// The process-wide texture extraction settings.
#include "model/extractionsettings.h"

sTextureExtractionSettings& TextureExtractionSettings() {
    static sTextureExtractionSettings settings;
    return settings;
}
