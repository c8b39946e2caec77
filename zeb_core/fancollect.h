// What lies round one vertex of a corner-table triangulation, gathered
// into an array: the corners of the faces round it (all of them, or those
// whose vertex or face numbers are set), or the ring of neighbouring
// vertices. The walk round the pivot vert(next(x)) steps x <- link(prev(x)).
//
// With |rewind| the walk starts at the fan's first face (an open fan stops
// at its border); without, the fan is taken as closed and the walk starts
// and stops at prev(q), so that the first item comes from q's own face.
#pragma once

#include <cstdint>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"

namespace zeb {

// Which faces a corner collection keeps.
enum class FanFilter {
    kVertexNumbers,  // the face's three vertices all have an index >= 0
    kFaceNumbers,    // the face's own index >= 0
};

// next(x) of every accepted face round vert(q); |out| is emptied first.
void CollectFanCorners(const DuTriang& triang, Corner q, DynArray<Corner>& out,
                       bool rewind, FanFilter filter);
// next(x) of every face round vert(q), unfiltered.
void CollectFanFaces(const DuTriang& triang, Corner q, DynArray<Corner>& out,
                     bool rewind);
// The ring of vertices round vert(q), each once: vert(x) of every face,
// after the leading vertex of an open fan's first face; those with an
// index >= 0.
void CollectRingVerts(const DuTriang& triang, Corner q, DynArray<DuVert*>& out,
                      bool rewind);
// The same, keeping the vertices with none of |mask|'s flag bits.
void CollectRingVerts(const DuTriang& triang, Corner q, DynArray<DuVert*>& out,
                      bool rewind, std::uint32_t mask);

}  // namespace zeb
