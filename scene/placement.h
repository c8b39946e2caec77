// Placement of new primitives: where a freshly built primitive stands, how
// large it should be, and how it is tied to the selected primitive.
//
//   plain    on the ground plane where the world camera looks (the middle
//            column, 65% down the view), with a size unit that grows with
//            the distance from the eye
//   stacked  on top of the selected primitive, its base held at the height
//            of the selection's top through a z-plane block, with a size
//            from the part of that top the world camera sees
//
// Both take the one undo snapshot of the creation, set the pose (upright:
// beta and gamma frozen at 0, turning about z only), add the primitive to
// the scene and select it.
#pragma once

#include <memory>

class TPrimitive;
class TVector3D;
class TWorldCamera;
class TWorldScene;

// Where the ray through the view point (the screen box's middle column, 65%
// of the way down) meets the plane z = |h|, written into |p|, and the size
// unit 0.1 x |p - eye| x 25 / f there. When the plane is not met in front of
// the eye at a finite distance (behind it, along the ray, or a non-finite
// answer), |p| is the point ten image-plane distances along the ray lowered
// to z = |h| and the unit is 1.
double FindPlacementPoint(const TWorldCamera& camera, double h, TVector3D& p);

// Stands |primitive| on the ground plane in front of the scene's world
// camera (clamped into the middle 60% of the scene's box when the scene
// holds primitives) and answers the size unit. With |align| its alpha is
// tied to the selection's (frozen at 0 without a selection); with
// |concentric| X0 and Y0 are tied to the selection's. The handler hears
// kNotifyPlacingPrimitive first; then one undo snapshot. A primitive whose
// name the scene refuses (TWorldScene::AddPrimitive) is refused before
// anything changes: 0 is answered, never a size unit.
double PlaceNewPrimitive(std::unique_ptr<TPrimitive> primitive, TWorldScene& scene,
                         bool align, bool concentric);

// Stands |primitive| on top of the scene's selected primitive, which must
// exist. Its Z0 reads the height of the selection's top (the highest
// vertex output of a polyhedron, 2R of a sphere, H of a cylinder, shared by
// every primitive stacked on it: MakeStackTop) through a new z-plane block;
// its X0 and Y0 read two new free global variables "s" and "t" at the
// centre through that block, or with |concentric| are tied to the
// selection's. |centre| and |size| receive the centre of the visible part
// of the selection's top and the size derived from it. False, nothing
// changed, for a primitive the scene would refuse (as PlaceNewPrimitive).
bool PlaceStackedPrimitive(std::unique_ptr<TPrimitive> primitive, TWorldScene& scene,
                           bool align, bool concentric, TVector3D& centre,
                           TVector3D& size);
