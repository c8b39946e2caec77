// The document's checks of the pins it read.
#include "scene/pinrecords.h"

#include <vector>

#include "model/primitives/primitive.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicconstraint.h"
#include "scene/symbolicpins.h"
#include "scene/worldscene.h"

namespace {

// Whether outputs |first| .. |first| + |span| - 1 exist in the primitive
// |name| names, or the scene holds no such primitive.
bool Fits(const TWorldScene& scene, const TVertexName& reference, std::uint32_t span) {
    const TPrimitive* primitive = scene.FindPrimitive(reference.GetPrimitiveName());
    if (primitive == nullptr) return true;
    // The sum is taken in 64 bits because a huge vertex number from a document could wrap: in 32
    // bits, 4294967295 + 3 gives 2 and would pass.
    const std::uint64_t end =
        static_cast<std::uint64_t>(reference.GetVertexNumber()) + span;
    // The end is one past the last output read, so equality still fits: number 21 with a span of 3
    // needs outputs 21 to 23 of 24.
    return end <= primitive->GetCount();
}

}  // namespace

// Collects the corners by the pin's kind and tests them together at the end. A kind not listed
// here leaves the list empty and passes, so a new kind of pin needs its own branch to be checked.
bool PinCornersFit(const TSymbolicConstraint& pin, const TWorldScene& scene) {
    std::vector<TVertexName> corners;
    if (const auto* point = dynamic_cast<const TSymbolicPointConstraint*>(&pin)) {
        corners.push_back(point->GetVertex());
    } else if (const auto* line = dynamic_cast<const TSymbolicLineConstraint*>(&pin)) {
        corners.push_back(line->GetFirstVertex());
        corners.push_back(line->GetSecondVertex());
    } else if (const auto* glue = dynamic_cast<const TSymbolicGlueConstraint*>(&pin)) {
        for (std::uint32_t i = 0; i < glue->VertexCount(); ++i) {
            corners.push_back(glue->GetVertex(i));
        }
    } else if (const auto* measure =
                   dynamic_cast<const TSymbolicMeasurementConstraint*>(&pin)) {
        corners.push_back(measure->GetFirstVertex());
        corners.push_back(measure->GetSecondVertex());
    } else if (const auto* circle =
                   dynamic_cast<const TSymbolicCircleConstraint*>(&pin)) {
        corners.assign(circle->GetVertices().begin(), circle->GetVertices().end());
    } else if (const auto* ellipsoid =
                   dynamic_cast<const TSymbolicEllipsoidConstraint*>(&pin)) {
        // An ellipsoid pin reads the seven values of the primitive's quadric.
        return Fits(scene, ellipsoid->GetReference(), TPortRef::kQuadricOutputs);
    }
    for (const TVertexName& corner : corners) {
        // A corner is three consecutive outputs starting at its vertex number. One corner that
        // does not fit rejects the whole pin.
        if (!Fits(scene, corner, 3)) return false;
    }
    return true;
}
