// The snapping searches of the scene: plain linear scans over the current
// photograph's world objects and over the pins; and the pick-ray queries,
// one hit-testing walk over the primitives each. They change nothing.
#include "scene/scenequeries.h"

#include <cstdint>

#include "drawing/visitor/hitdrawhandler.h"
#include "model/growarray.h"
#include "model/line3d.h"
#include "model/primitives/primitive.h"
#include "model/primitives/worldobject.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicconstraint.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// The best candidate so far: only a strictly smaller distance replaces it,
// so the first of equally near candidates stays.
struct TNearest {
    double distance = TWorldScene::kNothingNear;
    bool Improves(double candidate) const { return candidate < distance; }
};

// Corner |vertex|'s name as a pin refers to it: its x coordinate's output.
TVertexName CornerName(const TWorldObject& object, std::uint32_t vertex) {
    return TVertexName(object.GetName(), 3 * vertex);
}

void ScanVertices(const TWorldObject& object, const TVector2D& point, TNearest& best,
                  TVertexName& hit) {
    TGrowArray<std::uint32_t> corners;
    object.CollectOutlineVertices(corners);
    for (std::uint32_t i = 0; i < corners.GetCount(); ++i) {
        const double distance = (object.GetVertexImagePoint(corners[i]) - point).Length();
        if (best.Improves(distance)) {
            best.distance = distance;
            hit = CornerName(object, corners[i]);
        }
    }
}

void ScanEdges(const TWorldObject& object, const TVector2D& point, TNearest& best,
               TVertexName& first, TVertexName& second) {
    // A sphere's or cylinder's outline edges join points of its projected
    // silhouette, not corners among the primitive's outputs: a pin on them
    // would read past those outputs.
    if (dynamic_cast<const TWorldQuadricObject*>(&object) != nullptr) return;
    TGrowArray<TImageEdge> edges;
    object.CollectImageEdges(edges);
    for (std::uint32_t i = 0; i < edges.GetCount(); ++i) {
        const TImageEdge& edge = edges[i];
        const TVector2D along = edge.pointB - edge.pointA;
        const double lengthSquared = Dot(along, along);
        // An edge whose ends meet has no inside for a perpendicular to land
        // in; it is left to the corner search.
        if (!(lengthSquared > 0.0)) continue;
        const double t = Dot(point - edge.pointA, along) / lengthSquared;
        if (!(t > 0.0 && t < 1.0)) continue;
        const double distance = (point - (edge.pointA + t * along)).Length();
        if (best.Improves(distance)) {
            best.distance = distance;
            first = CornerName(object, edge.vertexA);
            second = CornerName(object, edge.vertexB);
        }
    }
}

// Whether |primitive| is the one the skip flag passes over.
bool Skipped(const TPrimitive* primitive, const TPrimitive* selected, bool skipSelected) {
    return skipSelected && selected != nullptr && primitive == selected;
}

}  // namespace

namespace scenequeries {

double FindNearestVertex(const TWorldScene& scene, const TVector2D& point,
                         TVertexName& hit, bool skipSelected) {
    TNearest best;
    if (scene.GetCurrentImage() == nullptr) return best.distance;
    std::uint32_t cursor = scene.GetCurrentImage()->HasObjects();
    while (const TWorldObject* object = scene.GetCurrentImage()->NextObject(cursor)) {
        if (Skipped(scene.FindPrimitive(object->GetName()), scene.GetSelectedPrimitive(),
                    skipSelected))
            continue;
        ScanVertices(*object, point, best, hit);
    }
    return best.distance;
}

double FindNearestVertexOf(const TWorldScene& scene, const TVector2D& point,
                           TVertexName& hit, const TPrimitive& primitive) {
    TNearest best;
    if (scene.GetCurrentImage() == nullptr) return best.distance;
    if (const TWorldObject* object =
            scene.GetCurrentImage()->FindWorldObject(primitive.GetName()))
        ScanVertices(*object, point, best, hit);
    return best.distance;
}

double FindNearestEdge(const TWorldScene& scene, const TVector2D& point,
                       TVertexName& first, TVertexName& second, bool skipSelected) {
    TNearest best;
    if (scene.GetCurrentImage() == nullptr) return best.distance;
    std::uint32_t cursor = scene.GetCurrentImage()->HasObjects();
    while (const TWorldObject* object = scene.GetCurrentImage()->NextObject(cursor)) {
        if (Skipped(scene.FindPrimitive(object->GetName()), scene.GetSelectedPrimitive(),
                    skipSelected))
            continue;
        ScanEdges(*object, point, best, first, second);
    }
    return best.distance;
}

double FindNearestEdgeOf(const TWorldScene& scene, const TVector2D& point,
                         TVertexName& first, TVertexName& second,
                         const TPrimitive& primitive) {
    TNearest best;
    if (scene.GetCurrentImage() == nullptr) return best.distance;
    if (const TWorldObject* object =
            scene.GetCurrentImage()->FindWorldObject(primitive.GetName()))
        ScanEdges(*object, point, best, first, second);
    return best.distance;
}

}  // namespace scenequeries

namespace {

// Considers |pin| for the pin search: it counts when it lies in |image| and
// is nearer than the best so far.
void ConsiderPin(TSymbolicConstraint* pin, const TVector2D& point,
                 const TWorldImage& image, TNearest& best, TSymbolicConstraint*& found) {
    TVector2D position;
    pin->GetImagePosition(position);
    const double distance = (position - point).Length();
    if (best.Improves(distance) && pin->GetImageName() == image.GetNameRef()) {
        best.distance = distance;
        found = pin;
    }
}

}  // namespace

namespace scenequeries {

double FindNearestPin(const TWorldScene& scene, const TVector2D& point,
                      const TWorldImage& image, TSymbolicConstraint*& found,
                      bool excludeSelected) {
    found = nullptr;
    TNearest best;
    if (scene.GetCurrentImage() == nullptr) return best.distance;
    std::uint32_t cursor = scene.HasConstraints();
    while (TSymbolicConstraint* pin = scene.NextConstraint(cursor)) {
        if (!pin->IsImagePin()) continue;
        const bool ofSelected =
            scene.GetSelectedPrimitive() != nullptr &&
            pin->GetPrimitiveName() == scene.GetSelectedPrimitive()->GetName();
        if (ofSelected == excludeSelected) continue;
        ConsiderPin(pin, point, image, best, found);
    }
    return best.distance;
}

double FindNearestPinOf(const TWorldScene& scene, const TVector2D& point,
                        const TWorldImage& image, TSymbolicConstraint*& found,
                        const TPrimitive& primitive) {
    found = nullptr;
    TNearest best;
    if (scene.GetCurrentImage() == nullptr) return best.distance;
    std::uint32_t cursor = scene.HasConstraints();
    while (TSymbolicConstraint* pin = scene.NextConstraint(cursor)) {
        if (!pin->IsImagePin() || !(pin->GetPrimitiveName() == primitive.GetName()))
            continue;
        ConsiderPin(pin, point, image, best, found);
    }
    return best.distance;
}

TVector3D PickPoint(TWorldScene& scene, const TLine3D& ray, TPrimitive*& hit,
                    bool ignoreSelected) {
    THitDrawHandler handler(ray, ignoreSelected ? scene.GetSelectedPrimitive() : nullptr);
    scene.Draw(handler);
    return handler.NearestHit(hit);
}

bool RayHitsPrimitive(TWorldScene& scene, const TLine3D& ray,
                      const TPrimitive* primitive) {
    THitDrawHandler handler(ray, nullptr);
    scene.Draw(handler);
    return handler.WasObjectHit(primitive);
}

}  // namespace scenequeries
