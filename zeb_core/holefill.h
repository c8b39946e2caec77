// Hole filling on an open triangulation: two-edge slits are closed, narrow
// wedges between consecutive border edges are filled with an ear face or
// closed by welding their far ends, what remains is capped by a fan of
// hidden faces round a hidden vertex, and the new ears are improved by
// edge flips. Works on the triangulation and the coordinates only.
//
// A border loop l0 .. l(n-1) runs in walk order: l(i)'s border edge runs
// A -> V and l(i+1)'s V -> B, with V = vert(prev(l(i))) = vert(next(l(i+1))).
#pragma once

#include <cstdint>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/quaternion.h"

namespace zeb {

class DuTrans;

namespace holeopt {
inline constexpr std::uint32_t kStuff = 0x1;  // fill or weld narrow wedges
inline constexpr std::uint32_t kCap = 0x2;    // close slits, cap the rest
inline constexpr std::uint32_t kFlip = 0x4;   // flip the new ears' edges
inline constexpr std::uint32_t kLog = 0x8;    // log the statistics
}  // namespace holeopt

struct HoleStats {
    std::int32_t holes = 0;
    std::int32_t twoCorner = 0;
    std::int32_t threeCorner = 0;
    std::int32_t larger = 0;
    std::int32_t largerLength = 0;
    std::int32_t capped = 0;
    std::int32_t removedVerts = 0;
    std::int32_t facesAdded = 0;  // cap faces and ears
    std::int32_t facesRemoved = 0;
    std::int32_t flips = 0;
};

// Repairs every border loop of |triang| (nothing when it is closed);
// |before| and |after|, when given, receive the statistics of the loops.
void StuffHoles(DuTriang& triang, const DynArray<FVector>& coords, std::uint32_t options,
                float tolerance, HoleStats* before, HoleStats* after);
// One loop (its corners, changed in place); returns the cap vertex, or
// null when the loop was not capped.
DuVert* StuffHole(DuTriang& triang, DynArray<Corner>& loop,
                  const DynArray<FVector>& coords, float tolerance,
                  std::uint32_t options);

// The same on a mesh whose triangulation is open; its strips and normals
// are then out of date. The list form reports its time under "StuffHoles";
// CapHoles only closes slits and caps, at the tolerance 0.02.
void StuffHoles(DuTrans& mesh, std::uint32_t options, float tolerance, HoleStats* before,
                HoleStats* after);
void StuffHoles(DuTrans* const* meshes, std::int32_t count, std::uint32_t options,
                float tolerance, HoleStats* before, HoleStats* after);
void CapHoles(DuTrans& mesh);

}  // namespace zeb
