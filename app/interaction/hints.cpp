// The status line's and the guide's texts, chosen by number from the
// "$engine strings" list.
#include "app/interaction/hints.h"

#include <cstdint>

#include "drawing/snapstate/snapstate.h"
#include "model/hostservices.h"
#include "model/primitives/flatpolygon.h"
#include "model/primitives/primitive.h"
#include "model/primitives/translationsweep.h"
#include "scene/camera/worldcamera.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// The entries, numbered from 1.
enum eHintText : long {
    // Each value goes unchanged to GetEngineString, so a changed number shows another text. The
    // gaps, such as 27, are numbers this code does not ask for.
    kGlueToCorner = 2,
    kGlueToEdge = 3,
    kGlueNothing = 15,
    kDraggingNothing = 18,
    kCapsLock = 19,
    kSelectOther = 20,
    kAddPointNothing = 21,
    kOverSelection = 22,
    kOverNothing = 23,
    kGlueReady = 24,
    kPinCorner = 25,
    kRemoveCorner = 26,
    kPinEdge = 28,
    kInsertPoint = 29,
    kPointPinName = 33,
    kLinePinName = 34,
    kOtherPinName = 35,
    kGuideNoPrimitive = 36,
    kGuideNoPins = 37,
    kGuideLinePin = 38,
    kGuideMorePoints = 39,
    kGuideEnoughPoints = 40,
    kGuideSeveral = 41,
    kGuideNavigateEmpty = 42,
    kGuideMoved = 43,
    kGuideNavigate = 44,
    kGuideSecondNoPins = 45,
    kGuideSecondEdit = 46,
    kGuideSecondNavigate = 47,
    kGuideNoPhotograph = 81,
    kDraggingPin = 82,
    kOverPin = 83,
};

// A null primitive gives false, since dynamic_cast of a null pointer is null; GetEditHint relies
// on this when nothing lies under the pointer.
bool IsContoured(const TPrimitive* primitive) {
    return dynamic_cast<const TTranslationSweepPrimitive*>(primitive) != nullptr ||
           dynamic_cast<const TCurtainPrimitive*>(primitive) != nullptr ||
           dynamic_cast<const TFlatPolygonPrimitive*>(primitive) != nullptr;
}

}  // namespace

TUIString GetPinKindName(const TSymbolicConstraint& pin) {
    if (dynamic_cast<const TSymbolicPointConstraint*>(&pin) != nullptr)
        return GetEngineString(kPointPinName);
    if (dynamic_cast<const TSymbolicLineConstraint*>(&pin) != nullptr)
        return GetEngineString(kLinePinName);
    // Whatever is neither a point nor a line pin ends here, glue and ellipsoid pins among them.
    return GetEngineString(kOtherPinName);
}

// The first matching rule wins: a held button, then caps, then a primitive other than the selected
// one, then the snap kind. Moving a test changes which text shows when several conditions hold at
// once.
TUIString GetEditHint(const TSnapState& snap, const TPrimitive* under,
                      const TPrimitive* selected, const TSymbolicConstraint* dragged) {
    const eSnapKind kind = snap.SnapKind();
    const bool contouredAdd = IsContoured(under) && snap.IsAddPoint();
    const bool glue = snap.IsGlueLatched();
    if (snap.IsButtonDown()) {
        // While the button holds a latched glue, the dragged pin is ignored. A corner or an edge
        // counts only with a primitive under the pointer; a pin snap glues to nothing.
        if (glue) {
            if (under == nullptr) return GetEngineString(kGlueNothing);
            if (kind == kSnapCorner) return GetEngineString(kGlueToCorner);
            if (kind == kSnapEdge) return GetEngineString(kGlueToEdge);
            return GetEngineString(kGlueNothing);
        }
        if (dragged != nullptr)
            return GetEngineString(kDraggingPin).Format(GetPinKindName(*dragged));
        return GetEngineString(kDraggingNothing);
    }
    if (snap.IsCaps()) return GetEngineString(kCapsLock);
    // Past this line the primitive under the pointer is null or the selected one, so contouredAdd
    // below speaks of the selected primitive.
    if (under != nullptr && under != selected) return GetEngineString(kSelectOther);
    switch (kind) {
        case kSnapNothing:
            // With nothing selected the add flag has no effect here and the text is kOverNothing.
            if (selected != nullptr && snap.IsAddPoint())
                return GetEngineString(kAddPointNothing);
            if (under != nullptr && under == selected)
                return GetEngineString(kOverSelection);
            return GetEngineString(kOverNothing);
        case kSnapCorner:
            // On a primitive without a contour, such as a cube, the add flag is ignored and the
            // corner is offered for pinning.
            if (contouredAdd) return GetEngineString(kRemoveCorner);
            return GetEngineString(glue ? kGlueReady : kPinCorner);
        case kSnapEdge:
            if (contouredAdd) return GetEngineString(kInsertPoint);
            return GetEngineString(glue ? kGlueReady : kPinEdge);
        case kSnapPin:
            if (contouredAdd) return GetEngineString(kRemoveCorner);
            // The pin is dereferenced below, so a pin snap without an object has to leave here.
            if (snap.SnappedObject() == nullptr) return GetEngineString(kOverNothing);
            return GetEngineString(kOverPin).Format(
                GetPinKindName(*snap.SnappedObject()));
    }
    return GetEngineString(kOverNothing);
}

// The texts depend on the number of photographs, the mode, the primitives and the pins, tested in
// that order; the first match is the answer.
TUIString GetGuideHint(TWorldScene& scene) {
    constexpr std::uint32_t kMostPhotographs = 2;
    constexpr std::uint32_t kMostPrimitives = 4;
    constexpr std::uint32_t kEnoughPointPins = 6;
    TWorldImage* image = scene.GetCurrentImage();
    if (image == nullptr || image->GetName().IsEmpty())
        return GetEngineString(kGuideNoPhotograph);
    // Both limits are inclusive: two photographs with four primitives still get a guide. The
    // photograph test comes first, so a large scene without a named current photograph still gets
    // kGuideNoPhotograph.
    if (scene.ImageCount() > kMostPhotographs || scene.PrimitiveCount() > kMostPrimitives)
        return TUIString();

    // The first three count pins of the whole scene, whichever photograph they belong to;
    // imagePins counts those on the current photograph alone.
    std::uint32_t points = 0, lines = 0, glues = 0, imagePins = 0;
    for (const TSymbolicConstraint* pin : scene.GetConstraints()) {
        if (dynamic_cast<const TSymbolicPointConstraint*>(pin) != nullptr) ++points;
        if (dynamic_cast<const TSymbolicLineConstraint*>(pin) != nullptr) ++lines;
        if (dynamic_cast<const TSymbolicGlueConstraint*>(pin) != nullptr) ++glues;
        if (pin->IsImagePin() && pin->GetImageName() == image->GetName()) ++imagePins;
    }
    const TWorldCamera& world = scene.GetWorldCamera();
    const TWorldCamera& photo = image->GetCamera();
    const TVector3D eye = world.GetEye(), photoEye = photo.GetEye();
    const TVector3D angles = world.GetAngles(), photoAngles = photo.GetAngles();
    // The comparison is exact, so a difference of 1e-9 in one coordinate already counts as moved.
    // Focal length and centre play no part.
    const bool moved = eye.x != photoEye.x || eye.y != photoEye.y ||
                       eye.z != photoEye.z || angles.x != photoAngles.x ||
                       angles.y != photoAngles.y || angles.z != photoAngles.z;
    const bool editMode = scene.GetEditLocked() == 0;
    const std::uint32_t primitives = scene.PrimitiveCount();

    if (scene.ImageCount() == 1) {
        if (editMode) {
            if (primitives == 0) return GetEngineString(kGuideNoPrimitive);
            // From two primitives on, the pins are not looked at.
            if (primitives >= 2) return GetEngineString(kGuideSeveral);
            if (points == 0 && lines == 0 && glues == 0)
                return GetEngineString(kGuideNoPins);
            // One line pin outranks any number of point pins, so this test must precede the count
            // of six.
            if (lines >= 1) return GetEngineString(kGuideLinePin);
            if (points >= kEnoughPointPins) return GetEngineString(kGuideEnoughPoints);
            return GetEngineString(kGuideMorePoints);
        }
        if (primitives == 0) return GetEngineString(kGuideNavigateEmpty);
        return GetEngineString(moved ? kGuideMoved : kGuideNavigate);
    }
    // With two photographs a missing pin on the current one comes first in either mode, before any
    // test for a moved camera.
    if (imagePins == 0) return GetEngineString(kGuideSecondNoPins);
    if (editMode) return GetEngineString(kGuideSecondEdit);
    return GetEngineString(moved ? kGuideMoved : kGuideSecondNavigate);
}
