// The scene's queries: the snapping searches in pixels of the current
// photograph (nearest corner, edge or pin) and the pick-ray queries through
// the primitives. They read the scene and change nothing in it; the
// scene's own query operations are thin calls of these.
#pragma once

class TLine3D;
class TPrimitive;
class TSymbolicConstraint;
class TVector2D;
class TVector3D;
class TVertexName;
class TWorldImage;
class TWorldScene;

namespace scenequeries {

// As TWorldScene's operations of the same names, which document them.
double FindNearestVertex(const TWorldScene& scene, const TVector2D& point,
                         TVertexName& hit, bool skipSelected);
double FindNearestVertexOf(const TWorldScene& scene, const TVector2D& point,
                           TVertexName& hit, const TPrimitive& primitive);
double FindNearestEdge(const TWorldScene& scene, const TVector2D& point,
                       TVertexName& first, TVertexName& second, bool skipSelected);
double FindNearestEdgeOf(const TWorldScene& scene, const TVector2D& point,
                         TVertexName& first, TVertexName& second,
                         const TPrimitive& primitive);
double FindNearestPin(const TWorldScene& scene, const TVector2D& point,
                      const TWorldImage& image, TSymbolicConstraint*& found,
                      bool excludeSelected);
double FindNearestPinOf(const TWorldScene& scene, const TVector2D& point,
                        const TWorldImage& image, TSymbolicConstraint*& found,
                        const TPrimitive& primitive);
// The pick-ray walks draw the primitives through a hit-testing handler.
TVector3D PickPoint(TWorldScene& scene, const TLine3D& ray, TPrimitive*& hit,
                    bool ignoreSelected);
bool RayHitsPrimitive(TWorldScene& scene, const TLine3D& ray,
                      const TPrimitive* primitive);

}  // namespace scenequeries
