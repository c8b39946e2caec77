// Polygon soup to a clean triangulation and its repair after edits:
// building from vertex triples with edge pairing, consistent orientation,
// bow-tie splitting, degenerate-face removal, border re-pairing and the
// closed corner table. Every step reports what it changed on the library
// log and never fails for bad geometry.
//
// Remap: the steps that split vertices append, for each new vertex (indices
// n, n + 1, ... in order), the index it was split from; the caller extends
// the per-vertex arrays from it (DuTrans::AddElems_).
#pragma once

#include <cstdint>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"

namespace zeb {

// Three indices per face; bad triples (repeated or out of 0 .. n - 1) are
// logged and skipped, and face indices keep the triple numbers.
DuTriang* ToTriang(const DynArray<std::int32_t>& triples, std::int32_t n,
                   DynArray<std::int32_t>& remap, DuTriang* triang);
// Closed from the start: no bow-tie splitting, fans closed at the end.
DuTriang* ToTriangClosed(const DynArray<std::int32_t>& triples, DuTriang* triang,
                         std::int32_t bound);
void FixOrientation(DuTriang& triang, std::int32_t n, DynArray<std::int32_t>* remap);
void BreakBowTies(DuTriang& triang, std::int32_t n, DynArray<std::int32_t>& remap);
void RemoveDegenerateFaces(DuTriang& triang);
void FixTriang(DuTriang* triang, std::int32_t n, DynArray<std::int32_t>& remap,
               bool oriented);
// Flag bits: pair edges only with reversed partners; remove degenerate
// faces first.
inline constexpr std::int32_t kConnectOriented = 0x1;
inline constexpr std::int32_t kConnectRemoveDegenerate = 0x2;
void MakeTriangConnectivity(DuTriang& triang, std::int32_t flags);

}  // namespace zeb
