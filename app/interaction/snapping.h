// Snapping of the photo view: what the pointer is over in the current
// photograph (a pin, a corner or an edge of a primitive, a glue, the
// primitive under it), written into the view's TSnapState on every move.
//
// Distances are compared in photograph pixels. k converts view pixels into
// photograph pixels: (photo screen scale x / view screen scale x) x (photo
// focal length / view focal length). Tolerances, all strict:
//
//   edge 5k   corner 10k   pin and glue 11k
//
// A pin of the selection within its tolerance wins over everything; then
// corners win over edges (an edge snaps only with no corner within 10k).
#pragma once

#include <cstdint>

#include "drawing/snapstate/snapstate.h"
#include "model/line3d.h"
#include "model/vector2d.h"

class TWorldObject;
class TWorldScene;

// The pick line from the world camera's eye through view pixel |p| and the
// pixel |imagePoint| where it meets the current photograph's image plane.
// False, outputs unspecified, when there is no current photograph or the
// mapping gives no finite point: a view without size, or a pick line
// parallel to the photograph's image plane.
bool MapViewPointToImage(TWorldScene& scene, const TVector2D& p, TLine3D& pick,
                         TVector2D& imagePoint);

// The view-to-photograph scale k; not finite for a view without size.
double SnapScale(TWorldScene& scene);

// Fills |state| for the pointer at view pixel |p|. With the button held and
// no glue latch only the image point changes. A pointer that cannot be
// mapped into the photograph clears the snap (kind 0) and keeps the last
// image point. Sets the pointer shape (SnapPointerShape) and answers true.
bool Snap(TSnapState& state, TWorldScene& scene, const TVector2D& p);

// The pointer shape the snap announces in edit mode with add point set: 5
// when the snapped corner (or point pin's corner) of the selection can be
// removed, 4 when a contour point can be inserted on the snapped edge of
// the selection, else 0 (the arrow).
long SnapPointerShape(const TSnapState& state, TWorldScene& scene);

// The image positions of the ends of |object|'s visible edge between
// corners |a| and |b| (either order). False, outputs untouched, when the
// object shows no such edge.
bool FindEdgeEnds(const TWorldObject& object, std::uint32_t a, std::uint32_t b,
                  TVector2D& endA, TVector2D& endB);
