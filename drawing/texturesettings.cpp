// The program-wide texture extraction settings.
#include "drawing/texturesettings.h"

namespace {

std::int32_t gTextureExtractionMode = 1;
std::int32_t gTextureSizeExponent = 0;

}  // namespace

std::int32_t GetTextureExtractionMode() {
    return gTextureExtractionMode;
}
void SetTextureExtractionMode(std::int32_t mode) {
    gTextureExtractionMode = mode;
}
std::int32_t GetTextureSizeExponent() {
    return gTextureSizeExponent;
}
void SetTextureSizeExponent(std::int32_t exponent) {
    gTextureSizeExponent = exponent;
}
