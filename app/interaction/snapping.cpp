// Snap: the searches of the photo view over the scene, in the order the
// snap rules give them precedence.
#include "app/interaction/snapping.h"

#include <cmath>

#include "app/document/shellutil.h"
#include "model/growarray.h"
#include "model/line2d.h"
#include "model/primitives/primitive.h"
#include "model/primitives/worldobject.h"
#include "model/vector3d.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/contours.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// Tolerances are in view pixels and are multiplied by k before being compared with distances in
// the photograph. With k = 2, an edge reaches 10 photograph pixels, a corner 20 and a pin or glue
// 22, so the reach on screen stays the same at any zoom.
constexpr double kEdgeTolerance = 5.0;
constexpr double kCornerTolerance = 10.0;
constexpr double kPinTolerance = 11.0;
// Below this the pick line counts as parallel to the photograph's plane
// (relative to the lengths of the vectors involved).
constexpr double kParallelSine = 1e-12;

// Rejects NaN as well as the infinities, so a degenerate projection is caught before it is stored
// as a position.
bool IsFinite(const TVector2D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}
bool IsFinite(const TVector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The nearest glue of |selName| whose end, in front of the world camera,
// projects through |icam| strictly within |best| of |imagePoint|.
TSymbolicConstraint* FindNearestGlue(TWorldScene& scene, const TRefString& selName,
                                     const TLine3D& pick, TWorldCamera& icam,
                                     const TVector2D& imagePoint, double best) {
    TSymbolicConstraint* nearest = nullptr;
    const TVector3D eye = scene.GetWorldCamera().GetEye();
    for (TSymbolicConstraint* constraint : scene.GetConstraints()) {
        auto* glue = dynamic_cast<TSymbolicGlueConstraint*>(constraint);
        if (glue == nullptr || !glue->RefersTo(selName)) continue;
        // Either end may fail to resolve without ruling out the other, so each keeps its own flag.
        TVector3D ends[2];
        const bool found[2] = {glue->GetFirstPoint(scene, ends[0]),
                               glue->GetSecondPoint(scene, ends[1])};
        for (int i = 0; i < 2; ++i) {
            // A positive dot product with the pick direction means the end lies ahead of the eye.
            // Without this test a point behind the camera could still project to a pixel close to
            // the pointer.
            if (!found[i] || Dot(ends[i] - eye, pick.GetDirection()) <= 0) continue;
            const double d = (icam.Project(ends[i]) - imagePoint).Length();
            // Lowering best on each hit makes the starting tolerance double as the running
            // minimum. On a tie the earlier glue stays, and a NaN distance fails the comparison.
            if (d < best) {
                best = d;
                nearest = glue;
            }
        }
    }
    return nearest;
}

// The point of the line through the snapped edge's ends, seen in the view,
// nearest the pointer; |position| is kept when the edge cannot be found.
void EdgeSnapPosition(TWorldScene& scene, TWorldImage& image, const TVertexName& a,
                      const TVertexName& b, const TVector2D& p, TVector2D& position) {
    // Dividing a vertex number by 3 gives the corner index that image edges use, so 6, 7 and 8 all
    // mean corner 2. The object is looked up by a's primitive alone, so b must belong to the same
    // one.
    const TWorldObject* object = image.FindWorldObject(a.GetPrimitiveName());
    TVector2D endA, endB;
    if (object == nullptr || !FindEdgeEnds(*object, a.GetVertexNumber() / 3,
                                           b.GetVertexNumber() / 3, endA, endB))
        return;
    TVector3D origin, u, v;
    image.GetCamera().GetImageFrame(origin, u, v);
    TWorldCamera& wcam = scene.GetWorldCamera();
    // The ends are coordinates in the photograph's plane, so they are first lifted into the world
    // and then projected by the view's camera. An end at (3, 2) becomes origin + 3u + 2v.
    const TVector2D viewA = wcam.Project(origin + endA.x * u + endA.y * v);
    const TVector2D viewB = wcam.Project(origin + endB.x * u + endB.y * v);
    // The foot is taken on the whole line, so it may lie beyond either end of the edge.
    const TVector2D foot = TLine2D(viewA, viewB).ClosestPointTo(p);
    if (IsFinite(foot)) position = foot;
}

}  // namespace

bool MapViewPointToImage(TWorldScene& scene, const TVector2D& p, TLine3D& pick,
                         TVector2D& imagePoint) {
    TWorldImage* image = scene.GetCurrentImage();
    if (image == nullptr) return false;
    TWorldCamera& wcam = scene.GetWorldCamera();
    // A view without size has no pixels to map.
    const TVector2D viewScale = wcam.GetScreenScale();
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones.
    if (!(viewScale.x > 0) || !(viewScale.y > 0)) return false;
    const TVector3D eye = wcam.GetEye();
    const TVector3D through = wcam.ImagePointToWorld(p);
    if (!IsFinite(eye) || !IsFinite(through)) return false;
    pick = TLine3D(eye, through);
    TWorldCamera& icam = image->GetCamera();
    TVector3D origin, u, v;
    icam.GetImageFrame(origin, u, v);
    // The normal's dot product with the pick direction equals both lengths times the sine of the
    // angle between line and plane. Comparing it with kParallelSine * scale makes the test
    // independent of those lengths: for lengths 2 and 3 the limit is 6e-12. A zero-length vector
    // gives scale 0 and is refused first.
    const TVector3D normal = u.Cross(v);
    const TVector3D& direction = pick.GetDirection();
    const double scale = normal.Length() * direction.Length();
    if (!(scale > 0) || !std::isfinite(scale) ||
        std::fabs(Dot(normal, direction)) <= kParallelSine * scale)
        return false;
    imagePoint = icam.IntersectImagePlane(pick);
    return IsFinite(imagePoint);
}

double SnapScale(TWorldScene& scene) {
    TWorldImage* image = scene.GetCurrentImage();
    // NaN makes Snap's isfinite test fail, so a missing photograph takes the same path as a view
    // without size.
    if (image == nullptr) return NAN;
    TWorldCamera& icam = image->GetCamera();
    TWorldCamera& wcam = scene.GetWorldCamera();
    // For equal focal lengths, a photograph scale of 800 and a view scale of 400 give k = 2: one
    // view pixel covers two photograph pixels.
    return (icam.GetScreenScale().x / wcam.GetScreenScale().x) *
           (icam.GetFocalLength() / wcam.GetFocalLength());
}

bool Snap(TSnapState& state, TWorldScene& scene, const TVector2D& p) {
    // Step 1: the pointer in the photograph.
    TLine3D pick;
    TVector2D imagePoint;
    const double k = SnapScale(scene);
    if (!MapViewPointToImage(scene, p, pick, imagePoint) || !std::isfinite(k)) {
        // The state is cleared before the shape is chosen, because SnapPointerShape reads the snap
        // kind from it.
        state.Clear();
        SetPointerShape(SnapPointerShape(state, scene));
        return true;
    }
    state.SetImagePoint(imagePoint);
    const bool editMode = scene.GetEditLocked() == 0;
    const bool latched = state.IsGlueLatched();
    // The earlier snap stays in force here, so a drag keeps the corner or edge it began on while
    // the image point follows the pointer. A glue latch lets the search go on with the button
    // down.
    if (!editMode || (state.IsButtonDown() && !latched)) {
        SetPointerShape(SnapPointerShape(state, scene));
        return true;
    }

    TWorldImage& image = *scene.GetCurrentImage();
    TPrimitive* sel = scene.GetSelectedPrimitive();
    const TRefString selName = sel != nullptr ? sel->GetName() : TRefString();
    const bool solo = state.IsSolo();

    // The primitive under the pointer.
    TPrimitive* hit = nullptr;
    if (!latched) {
        // The selection is tested on its own first, so it wins even where another primitive lies
        // in front of it.
        if (sel != nullptr && scene.RayHitsPrimitive(pick, sel)) {
            hit = sel;
        } else {
            scene.PickPoint(pick, hit, false);
        }
    }

    // Pins: the selection's first, then by the latch.
    TSymbolicConstraint* pin = nullptr;
    double dP = TWorldScene::kNothingNear;
    if (!latched && sel != nullptr)
        dP = scene.FindNearestPinOf(imagePoint, image, pin, *sel);
    // The wider search runs when the selection has no pin in reach. With k = 2, a selection pin 20
    // pixels away is kept although another primitive's pin is 3 away, since 20 < 22.
    if (!(dP < kPinTolerance * k))
        dP = scene.FindNearestPin(imagePoint, image, pin, latched);

    // Glues of the selection.
    state.SetGlue(FindNearestGlue(scene, selName, pick, image.GetCamera(), imagePoint,
                                  kPinTolerance * k));

    // A pin taken here skips the corner and edge searches, and its owner replaces whatever the ray
    // hit. In solo mode a pin of another primitive is passed over.
    if (!latched && pin != nullptr && dP < kPinTolerance * k &&
        (!solo || (sel != nullptr && pin->GetPrimitiveName() == selName))) {
        state.SetPin(pin);
        hit = scene.FindPrimitive(pin->GetPrimitiveName());
    } else {
        state.SetPin(nullptr);

        // Corners and edges.
        TVertexName corner, edgeA, edgeB;
        double dV = TWorldScene::kNothingNear;
        double dE = TWorldScene::kNothingNear;
        // As with pins, the selection is searched first, and each wider search below replaces a
        // distance that is out of tolerance.
        if (sel != nullptr && !latched) {
            dV = scene.FindNearestVertexOf(imagePoint, corner, *sel);
            dE = scene.FindNearestEdgeOf(imagePoint, edgeA, edgeB, *sel);
        }
        if (!(dE < kEdgeTolerance * k))
            dE = scene.FindNearestEdge(imagePoint, edgeA, edgeB, latched);
        if (!(dV < kCornerTolerance * k))
            dV = scene.FindNearestVertex(imagePoint, corner, latched);
        // An edge of the selection beats a corner of another primitive. With k = 2, a selected
        // edge at 8 pixels and a foreign corner at 6 are both in reach, so the corner's distance
        // is reset and the edge can be taken.
        if (sel != nullptr && dE < kEdgeTolerance * k && dV < kCornerTolerance * k &&
            edgeA.GetPrimitiveName() == selName && corner.GetPrimitiveName() != selName)
            dV = TWorldScene::kNothingNear;

        const bool edgeTaken = dE < kEdgeTolerance * k && dV > kCornerTolerance * k &&
                               (!solo || edgeA.GetPrimitiveName() == selName || latched);
        if (edgeTaken) {
            TVector2D position;
            // Seeds position with the stored one, which is written back unchanged if
            // EdgeSnapPosition finds no usable foot.
            state.GetSnapPosition(position);
            EdgeSnapPosition(scene, image, edgeA, edgeB, p, position);
            state.SetEdge(edgeA, edgeB, position);
        } else if (dV < kCornerTolerance * k &&
                   (!solo || corner.GetPrimitiveName() == selName || latched)) {
            state.SetCorner(corner);
        } else {
            state.ClearCorners();
        }
        // The snapped primitive overrides the ray's result, so a pointer just outside a silhouette
        // still names the owner of the corner or edge.
        if (state.SnapKind() != kSnapNothing) {
            TVertexName first;
            state.GetFirstVertex(first);
            hit = scene.FindPrimitive(first.GetPrimitiveName());
        }
    }

    state.SetPrimitiveName(hit != nullptr ? hit->GetName() : TRefString());
    SetPointerShape(SnapPointerShape(state, scene));
    return true;
}

// Reads the state without changing it, so Snap calls it last on each path, once the snap is
// settled.
long SnapPointerShape(const TSnapState& state, TWorldScene& scene) {
    constexpr long kArrow = 0;
    constexpr long kInsertShape = 4;
    constexpr long kRemoveShape = 5;
    if (scene.GetEditLocked() != 0 || !state.IsAddPoint()) return kArrow;
    TPrimitive* sel = scene.GetSelectedPrimitive();
    if (sel == nullptr) return kArrow;
    switch (state.SnapKind()) {
        case kSnapCorner: {
            TVertexName corner;
            state.GetFirstVertex(corner);
            return corner.GetPrimitiveName() == sel->GetName() &&
                           CanRemoveContourPoint(*sel, corner)
                       ? kRemoveShape
                       : kArrow;
        }
        case kSnapEdge: {
            TVertexName a, b;
            state.GetVertices(a, b);
            return a.GetPrimitiveName() == sel->GetName() &&
                           CanInsertContourPoint(*sel, a, b)
                       ? kInsertShape
                       : kArrow;
        }
        case kSnapPin: {
            // A snapped object that is not a point constraint has no single corner to remove, so
            // the cast yields null and the arrow is kept.
            auto* pin = dynamic_cast<TSymbolicPointConstraint*>(state.SnappedObject());
            if (pin == nullptr) return kArrow;
            const TVertexName corner = pin->GetVertex();
            return corner.GetPrimitiveName() == sel->GetName() &&
                           CanRemoveContourPoint(*sel, corner)
                       ? kRemoveShape
                       : kArrow;
        }
        case kSnapNothing:
            break;
    }
    return kArrow;
}

// Scans the object's collected edges and stops at the first match. The ends come back in the order
// the edge stores them: asking for corners 5 and 2 of an edge stored as 2, 5 puts corner 2 in
// endA. EdgeSnapPosition needs just the line through them, so the order does not matter there.
bool FindEdgeEnds(const TWorldObject& object, std::uint32_t a, std::uint32_t b,
                  TVector2D& endA, TVector2D& endB) {
    TGrowArray<TImageEdge> edges;
    object.CollectImageEdges(edges);
    for (std::uint32_t i = 0; i < edges.GetCount(); ++i) {
        const TImageEdge& edge = edges[i];
        if ((edge.vertexA == a && edge.vertexB == b) ||
            (edge.vertexA == b && edge.vertexB == a)) {
            endA = edge.pointA;
            endB = edge.pointB;
            return true;
        }
    }
    return false;
}
