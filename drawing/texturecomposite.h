// Operations on texture pieces: images of a face's texture size cut from
// one photograph, whose alpha byte is the coverage (0 no data, 255 full).
#pragma once

#include <cstdint>

#include "drawing/pixels.h"

// Lays |piece| under |target|: opaque target pixels stay, empty ones take
// the piece's pixel, partly covered ones are mixed with it by alpha. True
// when holes remain: a target pixel that was not opaque met an empty piece
// pixel. The images have the same size (false, nothing done, otherwise).
bool CompositeTexturePiece(const TPixels* piece, TPixels* target);
// Fades the alpha at both ends of every horizontal and vertical run of
// covered pixels that does not touch the image border, over up to |length|
// pixels (at most half the run when both ends fade): the |solid| outermost
// pixels get alpha 1, the next ones a ramp towards 255. The vertical pass
// only lowers alphas. True when the piece has any covered pixel.
bool FeatherPieceEdges(TPixels* piece, int length, int solid);
// Empty pixels (alpha 0) of the two outer columns on each side and of the
// first and last rows take their inner neighbour's whole word.
void ExtendTextureBorder(TPixels* piece);
// Pixels whose alpha equals |tag| keep their colour and get |alpha|; every
// other pixel becomes 0x00FFFFFF.
void SelectAlphaTag(TPixels* piece, std::uint8_t tag, std::uint8_t alpha);
// Every pixel := |value|.
void FillPixels(TPixels* image, std::uint32_t value);
// Hue, saturation and value (0 .. 255 each) to red, green and blue.
void HSVToRGB(std::uint8_t hue, std::uint8_t saturation, std::uint8_t value,
              std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);
