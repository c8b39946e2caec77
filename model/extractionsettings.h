// The process-wide settings of face texture extraction. The shell's texture
// commands and preferences set them (so the modeling core never reaches
// into the shell); the export writers change the mode and the exponent for
// the length of an export and put them back afterwards.
#pragma once

#include <cstdint>

struct sTextureExtractionSettings {
    // 0 composites the pieces, 1 blends them over image pyramids; any
    // other value extracts no texture.
    std::int32_t blendMode = 0;
    // 0 or negative: texture sides are divided by 2 to its magnitude before
    // they are rounded to a power of two (positive values count as 0). The
    // shell's texture level bias; the writers set -20.
    std::int32_t resolutionExponent = -2;
    // The largest texture side in pixels (a preference: 128 .. 2048).
    std::int32_t maxTextureSize = 512;
    // Which resampler cuts the pieces: the smooth one (the final-quality
    // pass) or nearest pixel.
    bool smoothSampling = false;
    // A face without a texture of its own shows the texture of the face its
    // topology names (a preference, off at start).
    bool useSharedTextures = false;
};

// The one record; reads and writes go straight to it.
sTextureExtractionSettings& TextureExtractionSettings();

// The shell's names for the same values.
inline void SetTextureFinalQuality(bool final) {
    TextureExtractionSettings().smoothSampling = final;
}
inline bool GetTextureFinalQuality() {
    return TextureExtractionSettings().smoothSampling;
}
inline void SetTextureLevelBias(std::int32_t bias) {
    TextureExtractionSettings().resolutionExponent = bias;
}
inline std::int32_t GetTextureLevelBias() {
    return TextureExtractionSettings().resolutionExponent;
}
inline void SetUseSharedTextures(bool on) {
    TextureExtractionSettings().useSharedTextures = on;
}
inline bool GetUseSharedTextures() {
    return TextureExtractionSettings().useSharedTextures;
}
// Sizes below 1 are taken as 1.
inline void SetMaxTextureSize(std::int32_t size) {
    TextureExtractionSettings().maxTextureSize = size < 1 ? 1 : size;
}
inline std::int32_t GetMaxTextureSize() {
    return TextureExtractionSettings().maxTextureSize;
}
