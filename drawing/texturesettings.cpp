// The program-wide texture extraction settings: the mode and the exponent
// are the extraction's own values (model/extractionsettings.h).
#include "drawing/texturesettings.h"

#include "model/extractionsettings.h"

std::int32_t GetTextureExtractionMode() {
    return TextureExtractionSettings().blendMode;
}
void SetTextureExtractionMode(std::int32_t mode) {
    TextureExtractionSettings().blendMode = mode;
}
std::int32_t GetTextureSizeExponent() {
    return TextureExtractionSettings().resolutionExponent;
}
void SetTextureSizeExponent(std::int32_t exponent) {
    TextureExtractionSettings().resolutionExponent = exponent;
}
