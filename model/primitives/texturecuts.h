// TPieceSet, the handle that links the two halves of building a face's
// texture: extraction cuts one piece per photograph into raw image files in
// the current folder and answers the set; blending reads the pieces back,
// merges them and consumes the set (its files are deleted).
//
//   piece k of a set tagged "000012": file "000012-00000k.raw" (k as %06d)
#pragma once

#include <cstdint>

#include "model/refstring.h"

struct TPieceSet {
    // The set's tag, a program-wide counter formatted "%06d".
    TRefString tag;
    // The number of pieces, one per photograph used, in rank order.
    std::uint32_t pieceCount = 0;
};
