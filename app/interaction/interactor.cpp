// The interactors of the editing view and the camera zoom functions.
#include "app/interaction/interactor.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/interaction/snapping.h"
#include "drawing/scenedraw/overlay2d.h"
#include "drawing/snapstate/snapstate.h"
#include "model/color.h"
#include "model/line3d.h"
#include "model/primitives/primitive.h"
#include "model/primitives/quadricprimitives.h"
#include "model/primitives/worldobject.h"
#include "model/trace.h"
#include "platform/talmo/timer.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/contours.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// The mark of the dragged corner in its world object.
constexpr std::uint32_t kDraggedVertex = 1;
// The outline pin of a cylinder names its disk: 7 quadric outputs each.
constexpr std::uint32_t kQuadricOutputs = 7;
// A divisor, not a bit count: a cylinder's corner number divided by this gives its part, so corner
// 131076 lies in part 2.
constexpr std::uint32_t kCylinderPartShift = 65536;

// True when neither coordinate is infinite or NaN. PointerMoved asks this before it writes a
// position into the held pin.
bool IsFiniteVector(const TVector2D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// The glue that releasing a held point pin (corner |c|) or line pin (|l1|,
// |l2|) on the snap target makes: none for a pin or nothing snapped.
std::unique_ptr<TSymbolicGlueConstraint> GlueFromSnap(const TSnapState& snap,
                                                      const TSymbolicConstraint& held) {
    const auto* point = dynamic_cast<const TSymbolicPointConstraint*>(&held);
    const auto* line = dynamic_cast<const TSymbolicLineConstraint*>(&held);
    // Past this test at least one of the two pointers is set, so the branches below may use |line|
    // unchecked once |point| is null.
    if (point == nullptr && line == nullptr) return nullptr;
    switch (snap.SnapKind()) {
        case kSnapEdge: {
            TVertexName a, b;
            snap.GetVertices(a, b);
            if (point != nullptr)
                return std::make_unique<TSymbolicGlueConstraint>(point->GetVertex(), a,
                                                                 b);
            return std::make_unique<TSymbolicGlueConstraint>(
                line->GetFirstVertex(), line->GetSecondVertex(), a, b);
        }
        case kSnapCorner: {
            TVertexName a;
            snap.GetFirstVertex(a);
            if (point != nullptr)
                return std::make_unique<TSymbolicGlueConstraint>(point->GetVertex(), a);
            // The snapped corner goes first and the held line after it. That is the same order as
            // a held point on a snapped edge: the single corner, then the two ends of the line.
            return std::make_unique<TSymbolicGlueConstraint>(a, line->GetFirstVertex(),
                                                             line->GetSecondVertex());
        }
        case kSnapNothing:
        case kSnapPin:
            break;
    }
    return nullptr;
}

// Two lines from |from| to the box's two other corners.
void DrawCornerLines(T2DDrawHandler& handler, const TBox2D& box, const TVector2D& from) {
    // From the box's min or max corner these are the two sides that meet there, so one call for
    // each of the two corners completes the outline.
    handler.DrawLine(from, box.GetMaxXMinY());
    handler.DrawLine(from, box.GetMinXMaxY());
}

}  // namespace

// ---- TInteractor -------------------------------------------------------------

void TInteractor::DrawFeedback(T2DDrawHandler&) {}
bool TInteractor::PointerDown(const TVector2D&) {
    return false;
}
bool TInteractor::PointerUp(const TVector2D&) {
    return false;
}
bool TInteractor::PointerMoved(const TVector2D&) {
    return false;
}

// ---- TEditInteractor ---------------------------------------------------------

TEditInteractor::TEditInteractor(TWorldScene* scene, TSnapState* snap)
    : scene_(scene), snap_(snap) {}

// Looks the object up by name on each call, so that no pointer to it is kept across an edit that
// rebuilds the primitive. An empty name means that no corner is being dragged, as while a line pin
// is held.
TWorldObject* TEditInteractor::GetDraggedObject() const {
    if (primitiveName_.IsEmpty()) return nullptr;
    TWorldImage* image = scene_->GetCurrentImage();
    return image != nullptr ? image->FindWorldObject(primitiveName_) : nullptr;
}

void TEditInteractor::MoveDraggedCorner(const TVector2D& imagePoint) const {
    if (TWorldObject* object = GetDraggedObject()) {
        object->SetVertexImagePoint(corner_, imagePoint);
        // The mark is set again with each move. PointerUp clears it when it removes a pin that
        // this press had made.
        object->SetVertexFlags(corner_, kDraggedVertex, true);
    }
}

// |primitive| must not be null, since its name is read for the trace; the callers test it first.
void TEditInteractor::Select(TPrimitive* primitive) {
    scene_->SetSelectedPrimitive(primitive);
    DebugPrintf("Selected prim: %s\n", primitive->GetName().CharPointer());
}

bool TEditInteractor::PointerDown(const TVector2D& p) {
    TLine3D pick;
    TVector2D ip;
    const bool mapped = MapViewPointToImage(*scene_, p, pick, ip);
    TPrimitive* sel = scene_->GetSelectedPrimitive();
    const TRefString hitName = snap_->GetPrimitiveName();
    TPrimitive* hit = hitName.IsEmpty() ? nullptr : scene_->FindPrimitive(hitName);

    // A snap target is acted on only when it belongs to the primitive that is already selected.
    // Any other press changes the selection at most, saves no undo state and leaves the snap
    // target in place. Past this block |hit| equals |sel| and is not null.
    if (sel == nullptr || hit != sel) {
        if (hit == nullptr) {
            // In solo mode a press on empty space keeps the selection.
            if (!snap_->IsSolo()) scene_->SetSelectedPrimitive(nullptr);
        } else {
            scene_->SetSelectedPrimitive(hit);
        }
        return true;
    }

    TWorldImage* image = scene_->GetCurrentImage();
    // A pointer that does not map into the photograph places nothing.
    const eSnapKind kind = mapped && image != nullptr ? snap_->SnapKind() : kSnapNothing;
    const bool addPoint = snap_->IsAddPoint();
    switch (kind) {
        case kSnapPin: {
            // Saved before anything is touched, so that undo returns to the scene as it was before
            // the press. The edge and corner cases do the same, and the state is saved even when
            // the contour edit is then refused.
            scene_->SaveUndoState();
            TSymbolicConstraint* q = snap_->SnappedObject();
            pin_ = q;
            // A pin of another kind is simply held, with or without add point: it names no single
            // corner to move, so primitiveName_ and corner_ are left alone.
            if (auto* point = dynamic_cast<TSymbolicPointConstraint*>(q)) {
                const TVertexName corner = point->GetVertex();
                TPrimitive* owner = scene_->FindPrimitive(corner.GetPrimitiveName());
                if (addPoint) {
                    // The removal may delete the pin: it is never touched again.
                    pin_ = nullptr;
                    if (owner != nullptr && CanRemoveContourPoint(*owner, corner)) {
                        scene_->Notify(TWorldScene::kNotifyPlacingPrimitive);
                        RemoveContourPoint(*owner, corner, *scene_);
                    }
                } else {
                    if (owner != nullptr) Select(owner);
                    primitiveName_ = corner.GetPrimitiveName();
                    // Vertex numbers run in steps of three per corner, so vertex 6 is corner 2.
                    corner_ = corner.GetVertexNumber() / 3;
                    MoveDraggedCorner(ip);
                }
            }
            snap_->Clear();
            // A grabbed pin existed before the press. With the flag false, PointerUp in glue mode
            // leaves it in the scene.
            created_ = false;
            break;
        }
        case kSnapEdge: {
            scene_->SaveUndoState();
            TVertexName a, b;
            snap_->GetVertices(a, b);
            TPrimitive* owner = scene_->FindPrimitive(a.GetPrimitiveName());
            // The snap state may be cleared here because the two vertices were already read into
            // |a| and |b|.
            snap_->Clear();
            if (owner == nullptr) break;
            Select(owner);
            const TRefString photo = image->GetName();
            std::unique_ptr<TSymbolicConstraint> made;
            if (addPoint) {
                if (CanInsertContourPoint(*owner, a, b)) {
                    scene_->Notify(TWorldScene::kNotifyPlacingPrimitive);
                    // The insertion replaces |owner|: only its name is used after.
                    const TRefString name = owner->GetName();
                    std::uint32_t newCorner = 0;
                    const TContouredObjectCloner cloner =
                        InsertContourPoint(*owner, a, b, *scene_, newCorner, pick);
                    owner = nullptr;
                    TPrimitive* rebuilt = scene_->FindPrimitive(name);
                    // An old count of zero is treated as an insertion that did not take place; no
                    // pin is made then.
                    if (cloner.GetOldCount() != 0 && rebuilt != nullptr) {
                        corner_ = newCorner;
                        made = std::make_unique<TSymbolicPointConstraint>(
                            ip.x, ip.y, TVertexName(name, 3 * newCorner), photo);
                        primitiveName_ = name;
                        // MoveDraggedCorner does nothing without a world object, so one is
                        // requested for the rebuilt primitive before the new corner is moved to
                        // the pointer.
                        if (image->FindWorldObject(name) == nullptr) {
                            image->UpdateWorldObject(*rebuilt);
                            primitiveName_ = name;
                        }
                        MoveDraggedCorner(ip);
                    }
                }
            } else if (dynamic_cast<TEllipsoidPrimitive*>(owner) != nullptr) {
                // An ellipsoid's outline pin refers to vertex 0, whichever outline edge was hit.
                made = std::make_unique<TSymbolicEllipsoidConstraint>(
                    ip.x, ip.y, TVertexName(owner->GetName(), 0), photo);
            } else if (dynamic_cast<TCylinderPrimitive*>(owner) != nullptr) {
                // For vertex 393228 the corner is 131076 and the part 2, so the pin refers to
                // vertex 7 * 2 = 14.
                const std::uint32_t part = (a.GetVertexNumber() / 3) / kCylinderPartShift;
                made = std::make_unique<TSymbolicEllipsoidConstraint>(
                    ip.x, ip.y, TVertexName(owner->GetName(), kQuadricOutputs * part),
                    photo);
            } else {
                made = std::make_unique<TSymbolicLineConstraint>(ip.x, ip.y, a, b, photo);
            }
            if (made != nullptr) {
                // The raw pointer has to be taken before the move, which leaves |made| empty. From
                // then on the scene owns the pin and pin_ only refers to it.
                pin_ = made.get();
                scene_->AddConstraint(std::move(made));
                created_ = true;
            }
            break;
        }
        case kSnapCorner: {
            scene_->SaveUndoState();
            TVertexName a;
            snap_->GetFirstVertex(a);
            TPrimitive* owner = scene_->FindPrimitive(a.GetPrimitiveName());
            if (owner != nullptr) Select(owner);
            if (addPoint) {
                if (owner != nullptr && CanRemoveContourPoint(*owner, a)) {
                    // Sent after the check and before the change, so a refused removal announces
                    // nothing.
                    scene_->Notify(TWorldScene::kNotifyPlacingPrimitive);
                    RemoveContourPoint(*owner, a, *scene_);
                }
            } else {
                auto made = std::make_unique<TSymbolicPointConstraint>(ip.x, ip.y, a,
                                                                       image->GetName());
                pin_ = made.get();
                scene_->AddConstraint(std::move(made));
                primitiveName_ = a.GetPrimitiveName();
                corner_ = a.GetVertexNumber() / 3;
                MoveDraggedCorner(ip);
            }
            snap_->Clear();
            created_ = true;
            break;
        }
        case kSnapNothing:
            break;
    }
    // The press ends as a first move. This is what brings a grabbed pin of any kind to the
    // pointer's image point, even if no drag follows.
    PointerMoved(p);
    scene_->Notify(TWorldScene::kNotifyTexturesChanged);
    return true;
}

// The argument is not used: the position comes from the snap state, so the caller has to update
// that for the new pointer position first.
bool TEditInteractor::PointerMoved(const TVector2D&) {
    const TVector2D ip = snap_->GetImagePoint();
    // With an image point that is infinite or NaN the pin keeps its last position.
    if (pin_ != nullptr && IsFiniteVector(ip)) {
        pin_->SetImagePosition(ip.x, ip.y);
        MoveDraggedCorner(ip);
    }
    scene_->Notify(TWorldScene::kNotifyTexturesChanged);
    return true;
}

bool TEditInteractor::PointerUp(const TVector2D&) {
    resultPin_ = nullptr;
    if (snap_->IsGlueLatched() && pin_ != nullptr) {
        // Built while the pin still exists, because the glue takes its vertices from it; the
        // removal below must come later.
        std::unique_ptr<TSymbolicGlueConstraint> glue = GlueFromSnap(*snap_, *pin_);
        // One notification covers both the removal of the handle and the new glue, and it precedes
        // both.
        if (created_ || glue != nullptr)
            scene_->Notify(TWorldScene::kNotifyPlacingPrimitive);
        if (created_) {
            // A pin made by this press served only as the handle for gluing and goes even when no
            // glue came of it. A pin that was grabbed stays.
            scene_->RemoveConstraint(pin_);
            pin_ = nullptr;
            // No pin holds the corner any longer, so its mark goes too. The lookup needs
            // primitiveName_, which is why that is reset only at the end.
            if (TWorldObject* object = GetDraggedObject())
                object->SetVertexFlags(corner_, kDraggedVertex, false);
        }
        if (glue != nullptr) {
            resultPin_ = glue.get();
            scene_->AddConstraint(std::move(glue));
            // Done once the glue is in the scene; resultPin_ was set before the move emptied
            // |glue|.
            scene_->UpdateFreeParameters(resultPin_);
        }
    } else {
        // Outside glue mode the held pin stays in the scene and is handed on as the result, or
        // null if nothing was held.
        resultPin_ = pin_;
    }
    snap_->SetButtonDown(false);
    primitiveName_ = TRefString();
    pin_ = nullptr;
    return true;
}

// ---- TZoomInteractor ---------------------------------------------------------

bool TZoomInteractor::PointerDown(const TVector2D& p) {
    // Both corners start at the pointer, so a click without a drag has a zero diagonal and does
    // not zoom.
    box_ = TBox2D(p, p);
    return true;
}

bool TZoomInteractor::PointerMoved(const TVector2D& p) {
    // Only the max corner follows the pointer. After a drag to the left or upwards it lies below
    // the min corner, so users of the box normalize it first.
    box_.SetMax(p);
    return true;
}

bool TZoomInteractor::PointerUp(const TVector2D&) {
    constexpr double kLeastDiagonal = 4.0;
    // A drag of 3 by 4 pixels has diagonal 5 and zooms; one of 2 by 3 has about 3.6 and does not.
    // The negated comparison also turns NaN away.
    if (!(box_.GetSize().Length() > kLeastDiagonal)) return false;
    ZoomCameraToBox(box_, *camera_);
    return true;
}

void TZoomInteractor::DrawFeedback(T2DDrawHandler& handler) {
    constexpr double kLeastDiagonal = 3.0;
    const TColor light(0.75, 0.75, 0.75);
    const TColor mid(0.5, 0.5, 0.5);
    const TColor dark(0.25, 0.25, 0.25);
    // Normalized and inset as a copy: box_ must keep the press point as its min corner while the
    // drag goes on.
    TBox2D box = box_;
    box.Normalize();
    if (!(box.GetSize().Length() > kLeastDiagonal)) return;
    handler.SetLineWidth(1.0);
    // The outer outline is light at the min corner and dark at the max corner, the inner one the
    // reverse, with an even grey between them, which looks like a raised frame.
    const TColor* fromMin[3] = {&light, &mid, &dark};
    const TColor* fromMax[3] = {&dark, &mid, &light};
    for (int i = 0; i < 3; ++i) {
        // The insets add up: the second outline lies one pixel inside the first, the third two.
        if (i > 0) box.Inset(TVector2D(1, 1));
        handler.SetColor(*fromMin[i]);
        DrawCornerLines(handler, box, box.GetMin());
        handler.SetColor(*fromMax[i]);
        if (i == 1) handler.SetLineWidth(1.0);
        DrawCornerLines(handler, box, box.GetMax());
    }
}

// ---- TNavigateInteractor -----------------------------------------------------

namespace {
// The orbit flag of the previous step, shared by every navigate interactor.
std::uint8_t gPreviousOrbit = 0;
}  // namespace

bool TNavigateInteractor::PointerDown(const TVector2D& p) {
    anchor_ = p;
    // The first step then measures its time from the press.
    time_ = CTimer::MilliSeconds();
    return true;
}

bool TNavigateInteractor::PointerMoved(const TVector2D& p) {
    constexpr double kOffsetScale = 500.0;
    constexpr double kSpeedPerMillisecond = 0.01;
    const std::uint8_t orbit = snap_->IsGlueKey() ? 1 : 0;
    // Changing between orbit and dolly moves the anchor to the pointer, so the new motion starts
    // from a zero offset instead of taking over the old one.
    if (orbit != gPreviousOrbit) {
        anchor_ = p;
        gPreviousOrbit = orbit;
    }
    const TVector2D d = (p - anchor_) / kOffsetScale;
    const std::uint32_t now = CTimer::MilliSeconds();
    // The unsigned difference stays right when the millisecond counter wraps around. A step after
    // 20 ms gives t = 0.2.
    const double t = double(now - time_) * kSpeedPerMillisecond;
    time_ = now;
    TWorldCamera& camera = scene_->GetWorldCamera();
    if (orbit != 0) {
        camera.OrbitStep(d, t);
    } else {
        camera.DollyStep(d, t);
    }
    return true;
}

// ---- zooming -----------------------------------------------------------------

bool ZoomCameraToBox(TBox2D box, TWorldCamera& camera) {
    constexpr double kLeastFocalLength = 1.0;
    constexpr double kGreatestFocalLength = 2000.0;
    box.Normalize();
    // The screen offset is half the view's size, hence the doubling.
    const double w = 2.0 * camera.GetScreenOffset().x;
    const double h = 2.0 * camera.GetScreenOffset().y;
    const double f = camera.GetFocalLength();
    if (box.IsEmpty() || !(w > 0) || !(h > 0) || !(f > 0) || !std::isfinite(w) ||
        !std::isfinite(h) || !std::isfinite(f))
        return false;
    // The smaller ratio keeps the whole box in view: a 200 by 100 box in an 800 by 600 view gives
    // min(4, 6) = 4.
    double s = std::min(w / box.GetWidth(), h / box.GetHeight());
    if (!std::isfinite(s)) return false;
    // The limits on the focal length become limits on the scale: with f = 500, s may run from
    // 0.002 to 4.
    const double least = kLeastFocalLength / f;
    const double greatest = kGreatestFocalLength / f;
    const bool clamped = s < least || s > greatest;
    s = std::clamp(s, least, greatest);
    const TVector2D c = camera.GetCenter();
    // The centre is measured in view heights and grows with the focal length. In an 800 by 600
    // view with c = (0, 0) and s = 4, a box centred on (500, 300) gives x = 4 * (400 - 500) / 600,
    // about -0.67. This needs the clamped s, the same one used for the focal length.
    camera.SetCenter(s * (c + (TVector2D(w / 2, h / 2) - box.GetCenter()) / h));
    camera.SetFocalLength(s * f);
    return !clamped;
}

bool ZoomCameraAtPoint(const TVector2D& point, TWorldCamera& camera, double factor) {
    TBox2D box = camera.GetScreenBox();
    // A factor below 1 shrinks the box and so zooms in; a factor of 0 leaves no box to zoom to,
    // and the answer is false. The centre is set after the size, so that the box ends up centred
    // on |point|.
    box.SetSize(factor * box.GetSize());
    box.SetCenter(point);
    return ZoomCameraToBox(box, camera);
}
