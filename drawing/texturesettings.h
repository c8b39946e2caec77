// The two program-wide settings of texture extraction: the extraction mode
// and the exponent of the largest texture side. The export writers copy
// both when they are built and put them back when their export ends, so
// that whatever an export changes (the DXF writer switches extraction off)
// does not outlive it.
#pragma once

#include <cstdint>

// The mode the extraction pass works in; 0 extracts nothing.
std::int32_t GetTextureExtractionMode();
void SetTextureExtractionMode(std::int32_t mode);
// The power of two that bounds a texture's side; -20 leaves every texture
// at the smallest size.
std::int32_t GetTextureSizeExponent();
void SetTextureSizeExponent(std::int32_t exponent);
