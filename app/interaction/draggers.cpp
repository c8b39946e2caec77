/*
 * Turns a drag amount into a new place, direction or focal length for the scene's world camera.
 * BeginDrag records the camera and finds a pivot, so it has to run before the other camera steps.
 * A drag step computes from that recorded start with the total amount, not from the step before,
 * so an amount of zero brings the starting camera back. Results that are not finite are kept from
 * the camera.
 */
#include "app/interaction/draggers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/box3d.h"
#include "model/line3d.h"
#include "model/matrix3d.h"
#include "model/primitives/primitive.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldscene.h"

namespace {

// The parameter of the sight line whose point the camera turns about when
// nothing of the scene lies ahead.
constexpr double kFallbackParameter = 20.0;
// The field-of-view steps: the focal length grows by this factor per unit
// of amount.
constexpr double kDollyBase = 1.1;
// A tenth of the eye's distance from the pivot per unit of amount.
constexpr double kStepFraction = 0.1;
// Below this height of the eye over the pivot the horizon is left alone.
constexpr double kLevelHeight = 1e-5;
// Cross products shorter than this (relative to the factors' lengths) give
// no axis to level against.
constexpr double kParallel = 1e-9;

bool Finite(const TVector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Finite(const TVector2D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

TVector3D UnitOf(TVector3D v) {
    v.Normalize();
    return v;
}

// |p| as a row vector times |m|, translation from row 3.
TVector3D RowTransformed(const TVector3D& p, const TMatrix3D& m) {
    return TVector3D(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                     p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                     p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
}

TMatrix3D Rotation(const TVector3D& axis, double angle) {
    TMatrix3D m;
    m.RotateAboutAxis(axis, angle);
    return m;
}

// The pivot of a sight line against |box|: where it meets the ground
// inside the box's depth range, else the middle of that range, else the
// point at the fallback parameter when the box lies behind the eye.
TVector3D PivotOnSightLine(const TLine3D& sight, const TBox3D& box) {
    double nearest = 1e30;
    double farthest = 0.0;
    // Bits 0, 1 and 2 of the number pick the maximum in x, y and z, so corner 5 is (max x, min y,
    // max z).
    for (int corner = 0; corner < 8; ++corner) {
        const TVector3D c((corner & 1) ? box.GetMax().x : box.GetMin().x,
                          (corner & 2) ? box.GetMax().y : box.GetMin().y,
                          (corner & 4) ? box.GetMax().z : box.GetMin().z);
        const double t = sight.ProjectParameter(c);
        farthest = std::max(farthest, t);
        if (t > 0.0) {
            nearest = std::min(nearest, t);
        }
    }
    TVector3D pivot = sight.PointAt(kFallbackParameter);
    if (farthest > 0.0) {
        // For corners between 10 and 30 the pivot is at 20; ground met at 12 replaces it, ground
        // met at 40 does not.
        pivot = sight.PointAt(0.5 * (nearest + farthest));
        // A sight line parallel to the ground never meets it.
        if (sight.GetDirection().z != 0.0) {
            const double t0 = sight.IntersectPlaneParameter(TVector3D(0, 0, 1), 0.0);
            if (nearest < t0 && t0 < farthest) {
                pivot = sight.PointAt(t0);
            }
        }
    }
    if (!Finite(pivot)) {
        pivot = sight.PointAt(kFallbackParameter);
    }
    return pivot;
}

}  // namespace

// Sets the lock on the scene itself without asking the document. The call that changes the lock
// notifies twice; once it is 1, a call notifies once.
void NotifyNavigationChange(TWorldScene& scene) {
    if (scene.GetEditLocked() != 1) {
        scene.SetEditLocked(1);
        scene.Notify(TWorldScene::kNotifyGeometryChanged);
    }
    scene.Notify(TWorldScene::kNotifyGeometryChanged);
}

// ---- TDragger ----------------------------------------------------------------

bool TDragger::Drag(TWorldScene& scene, TVector2D amount, int mode) {
    (void)scene;
    (void)amount;
    (void)mode;
    return false;
}

bool TDragger::BeginDrag(TWorldScene& scene) {
    (void)scene;
    return true;
}

bool TDragger::EndDrag(TWorldScene& scene) {
    (void)scene;
    return true;
}

// ---- TCameraDragger ------------------------------------------------------------

bool TCameraDragger::BeginDrag(TWorldScene& scene) {
    TWorldCamera& camera = scene.GetWorldCamera();
    eye0_ = camera.GetEye();
    look0_ = camera.GetViewDirection();
    up0_ = camera.GetLookAt();
    f0_ = camera.GetFocalLength();
    centre0_ = camera.GetCenter();
    angles0_ = camera.GetAngles();
    lookAngles0_ = CameraAnglesFromLookAt(eye0_, look0_, up0_);

    const TLine3D sight(eye0_,
                        camera.ImagePointToWorld(camera.GetScreenBox().GetCenter()));
    TPrimitive* hit = nullptr;
    scene.PickPoint(sight, hit, false);
    // The primitive hit in the middle of the screen becomes the centre of the motion; with no hit
    // the whole scene's box stands in.
    const TBox3D box = hit != nullptr ? hit->GetBoundingBox() : scene.GetBoundingBox();
    pivot_ = PivotOnSightLine(sight, box);
    return false;
}

TVector3D TCameraDragger::AnglesFromLookAt(const TVector3D& eye, const TVector3D& look,
                                           const TVector3D& up) const {
    // Adds only the change since BeginDrag to the camera's own angles, so the view does not jump.
    // If the start derived as 0.1 while the camera held 6.4, a derived 0.3 becomes 6.6.
    return CameraAnglesFromLookAt(eye, look, up) - lookAngles0_ + angles0_;
}

void TCameraDragger::RestoreStart(TWorldScene& scene) const {
    TWorldCamera& camera = scene.GetWorldCamera();
    camera.SetAngles(angles0_);
    camera.SetEye(eye0_);
    camera.SetFocalLength(f0_);
    camera.SetCenter(centre0_);
}

// ---- TMoveDragger --------------------------------------------------------------

bool TMoveDragger::Drag(TWorldScene& scene, TVector2D amount, int mode) {
    const TVector3D toPivot = pivot_ - eye0_;
    // With the pivot 20 away, one unit of amount moves the eye by 2, so motion is finer close to
    // the subject.
    const double s = kStepFraction * toPivot.Length();
    const TVector3D forward = UnitOf(toPivot) * s;
    const TVector3D up = UnitOf(up0_) * s;
    const TVector3D right = UnitOf(toPivot.Cross(up0_)) * s;
    const double ax = amount.x;
    const double ay = amount.y;
    TVector3D delta = TVector3D::Zero;
    double df = 0.0;
    TVector2D dc = TVector2D::Zero;
    switch (mode) {
        case 0:
            delta = up * ay - right * ax;
            break;
        case 1:
            delta = up * ay + forward * ax;
            break;
        case 2:
            delta = up * ay - forward * ax;
            break;
        case 3:
            delta = forward * ay - right * ax;
            break;
        case 4: {
            // Eye distance, focal length and centre scale by the same k, which keeps things at the
            // pivot's depth the same size. An amount of 1 takes a focal length of 35 to 38.5 and a
            // distance of 20 to 22.
            const double k = std::pow(kDollyBase, ay);
            df = (k - 1.0) * f0_;
            delta = (eye0_ - pivot_) * (k - 1.0);
            dc = (k - 1.0) * centre0_;
            break;
        }
        default:
            break;
    }
    PlaceCamera(scene, eye0_ + delta, f0_ + df, centre0_ + dc);
    return true;
}

void TMoveDragger::PlaceCamera(TWorldScene& scene, const TVector3D& eye, double f,
                               const TVector2D& centre) const {
    // All three are tested before a setter runs, so the camera never takes half of a bad result.
    if (Finite(eye) && std::isfinite(f) && Finite(centre)) {
        TWorldCamera& camera = scene.GetWorldCamera();
        camera.SetEye(eye);
        camera.SetFocalLength(f);
        camera.SetCenter(centre);
    } else {
        RestoreStart(scene);
    }
    NotifyNavigationChange(scene);
}

void TMoveDragger::SetFieldOfView(TWorldScene& scene, double degrees) {
    const double f = 25.0 / std::tan(degrees * std::numbers::pi / 180.0);
    const double k = f / f0_;
    // The eye's distance follows the focal length: from 35 to 14.43 (60 degrees), a distance of 20
    // shrinks to about 8.25. eye0_ and f0_ stay as recorded, so a Drag without a new BeginDrag
    // starts from the old values.
    const TVector3D eye = eye0_ + (eye0_ - pivot_) * ((f - f0_) / f0_);
    PlaceCamera(scene, eye, f, k * centre0_);
}

// ---- TRotateDragger ------------------------------------------------------------

bool TRotateDragger::Drag(TWorldScene& scene, TVector2D amount, int mode) {
    const TVector3D e = eye0_ - pivot_;
    const TVector3D l = look0_ - pivot_;
    TMatrix3D m;
    switch (mode) {
        case 0:
            // The x amount turns about the world's vertical, which keeps a level horizon level; y
            // tilts about the axis square to both the sight line and the up vector.
            m = Rotation(e.Cross(up0_), amount.y)
                    .Multiply(Rotation(TVector3D(0, 0, -1), amount.x));
            break;
        case 1:
            // The axis runs through the eye and the pivot, so the eye stays in place and the
            // picture banks; mode 2 turns the other way.
            m = Rotation(e, amount.x);
            break;
        case 2:
            m = Rotation(e, -amount.x);
            break;
        default:
            // Unlike in the move dragger, an unknown mode leaves the camera alone and sends no
            // notice.
            return false;
    }
    const TVector3D eye = RowTransformed(e, m) + pivot_;
    const TVector3D look = RowTransformed(l, m) + pivot_;
    const TVector3D up = RowTransformed(up0_, m);
    const TVector3D angles = AnglesFromLookAt(eye, look, up);
    if (Finite(eye) && Finite(angles)) {
        TWorldCamera& camera = scene.GetWorldCamera();
        camera.SetAngles(angles);
        camera.SetEye(eye);
    } else {
        RestoreStart(scene);
    }
    NotifyNavigationChange(scene);
    return true;
}

void TRotateDragger::LevelHorizon(TWorldScene& scene) {
    const TVector3D e = eye0_ - pivot_;
    if (std::fabs(e.z) > kLevelHeight) {
        // Both axes are square to the sight line, one from the recorded up vector and one from the
        // world's; the angle between them is the bank to undo.
        TVector3D a = e.Cross(up0_);
        TVector3D b = e.Cross(TVector3D(0, 0, 1));
        const double la = a.Normalize();
        const double lb = b.Normalize();
        const double scale = e.Length();
        // Looking along the up vector or straight up or down there is no
        // horizon to level against.
        if (la > kParallel * scale * up0_.Length() && lb > kParallel * scale) {
            // Rounding can push the dot product just past 1, where acos gives NaN.
            double angle = std::acos(std::clamp(Dot(a, b), -1.0, 1.0));
            // The angle from acos has no sign, so the side of b on which a lies decides the
            // direction of the turn.
            if (!(Dot(b.Cross(e), a) > 0.0)) {
                angle = -angle;
            }
            const TMatrix3D m = Rotation(e, angle);
            const TVector3D look = RowTransformed(look0_ - pivot_, m) + pivot_;
            const TVector3D up = RowTransformed(up0_, m);
            const TVector3D angles = AnglesFromLookAt(eye0_, look, up);
            if (Finite(angles)) {
                TWorldCamera& camera = scene.GetWorldCamera();
                camera.SetAngles(angles);
                up0_ = camera.GetLookAt();
            }
        }
    }
    // Runs even when nothing was levelled, so the scene's lock still becomes 1.
    NotifyNavigationChange(scene);
}
