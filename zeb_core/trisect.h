// Orders points along a serpentine space-filling curve by recursive
// trisection of their bounding boxes, so that points close in space tend
// to be close in the order.
#pragma once

#include <cstdint>

#include "zeb_core/dynarray.h"

namespace zeb {

// |points| holds three (two) floats a point; |order| receives a
// permutation of 0 .. n - 1 in curve order.
void TrisectOrder3(const DynArray<float>& points, DynArray<std::int32_t>& order);
void TrisectOrder2(const DynArray<float>& points, DynArray<std::int32_t>& order);

}  // namespace zeb
