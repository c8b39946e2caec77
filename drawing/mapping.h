// Projective mappings between an axis-aligned rectangle and a
// quadrilateral, for row vectors: (X, Y, W) = (u, v, 1) x m and the image
// point (X / W, Y / W).
//
//   rect corners (min x, min y) (max x, min y) (max x, max y) (min x, max y)
//          |            |              |              |
//          q0           q1             q2             q3
#pragma once

#include "model/box2d.h"
#include "model/matrix3x3.h"

// Sets |m| to the mapping that sends the corners of |rect| to q0 .. q3 of
// |quad| (corner coordinates taken at single precision). False, and |m|
// untouched, when |rect| has no width or height (1e-9) or the quad is so
// degenerate that no projective mapping sends the unit square onto it.
bool ComputeRectToQuadMapping(const TQuad2D& quad, const TBox2D& rect, TMatrix3x3& m);
// The inverse of that mapping: quadrilateral points back into |rect|. False,
// and |m| untouched, when either step fails.
bool ComputeQuadToRectMapping(const TQuad2D& quad, const TBox2D& rect, TMatrix3x3& m);
