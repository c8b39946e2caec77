// Small operations shared by the mesh model: vector products, circle and
// triangle weights, and the VRML debug dump of a triangulation.
#pragma once

#include <ostream>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/quaternion.h"

namespace zeb {

// Computed in double, stored as float.
FVector& Cross(const FVector& a, FVector& out, const FVector& b);
double Dot(const FVector& a, const FVector& b);

// The point opposite the origin on the circle through the origin, d1 and
// d2; false for parallel vectors.
bool CircleApex(const FVector& d1, const FVector& d2, FVector& out);
// Barycentric weights of |point| in the x-y plane ((1, 0, 0) for a
// clockwise or degenerate triangle); |squared| squares each weight first.
void PlanarWeights(FVector& out, const FVector& p1, const FVector& p2, const FVector& p3,
                   const FVector& point, bool squared);
// Barycentric weights of the projection of |point| onto the triangle's plane.
void TriangleWeights(FVector& out, const FVector& p1, const FVector& p2,
                     const FVector& p3, const FVector& point);
// Positive when a2, moved into the plane through a0 and a1 parallel to
// a2 - a3, lies inside the circle through a0, a1 and the moved a3.
float InCircleValue(const FVector& a0, const FVector& a1, const FVector& a2,
                    const FVector& a3);

// A VRML 1.0 file of the triangulation: the vertices with an index into
// |coords|, and the faces over them.
void WriteVRML(std::ostream& out, const DynArray<FVector>& coords,
               const DuTriang& triang);

}  // namespace zeb
