// Placement of new primitives on the ground in front of the world camera or
// on top of the selected primitive (scene/placement.h).
#include "scene/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/box2d.h"
#include "model/box3d.h"
#include "model/documentname.h"
#include "model/matrix3d.h"
#include "model/plane3d.h"
#include "model/polygon3d.h"
#include "model/primitives/polyhedronprimitive.h"
#include "model/primitives/primitive.h"
#include "model/primitives/quadricprimitives.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "model/vector3d.h"
#include "scene/camera/worldcamera.h"
#include "scene/relations.h"
#include "scene/worldscene.h"

namespace {

// The view point lies this far down the screen box (pixel rows count
// downwards).
constexpr double kViewPointDown = 0.65;
// Sizes below this count as none.
constexpr double kTinySize = 1e-5;

bool IsFinite(const TVector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// 0.1 x the distance, in units of the focal length over 25.
double SizeUnit(const TWorldCamera& camera, const TVector3D& p) {
    return 0.1 * (p - camera.GetEye()).Length() / camera.GetFocalLength() * 25.0;
}

// A port output that says where the stacked primitive's base stands.
struct TOutputRef {
    TPort* port = nullptr;
    std::uint32_t index = 0;
};

// The height the stacked primitive's base is held at: the selection's
// shared top, or for a primitive without one its box's top in a variable
// of its own. A product block made for it is handed to |made|, which owns it
// until the primitive is in the scene.
TOutputRef TopReference(TWorldScene& scene, TPrimitive& selection,
                        std::unique_ptr<TFunctionBlock>& made) {
    TGrowArray<TFunctionBlock*> before;
    scene.CollectOwnedFunctionBlocks(before);
    TOutputRef top;
    if (MakeStackTop(scene, selection, top.port, top.index)) {
        auto* block = dynamic_cast<TFunctionBlock*>(top.port);
        if (block != nullptr &&
            std::find(before.begin(), before.end(), block) == before.end())
            made.reset(block);
        return top;
    }
    TStateObject& globals = scene.GetGlobals();
    const std::uint32_t n = globals.GetCount();
    globals.AddVariable(selection.GetBoundingBox().GetMax().z,
                        globals.MakeUniqueVariableName("z"));
    return {&globals, n};
}

// The centre and size of the stacked primitive from the part of the
// selection's top that |camera| sees; |toLocal| turns world directions into
// the selection's axes.
void SizeFromVisibleTop(TPrimitive& selection, const TWorldCamera& camera,
                        const TMatrix3D& toLocal, TVector3D& centre, TVector3D& size) {
    TMatrix3D toWorld = toLocal;
    toWorld.Transpose();
    TBox3D local = selection.GetBoundingBox();
    local.Transform(toLocal);
    const TVector3D lo = local.GetMin(), hi = local.GetMax();

    TPolygon3D top;
    top.Append(toWorld.TransformPoint(TVector3D(lo.x, lo.y, hi.z)));
    top.Append(toWorld.TransformPoint(TVector3D(lo.x, hi.y, hi.z)));
    top.Append(toWorld.TransformPoint(TVector3D(hi.x, hi.y, hi.z)));
    top.Append(toWorld.TransformPoint(TVector3D(hi.x, lo.y, hi.z)));
    TPlane3D planes[4];
    camera.GetFrustumPlanes(planes[0], planes[1], planes[2], planes[3]);
    bool seen = true;
    for (const TPlane3D& plane : planes) {
        if (!top.ClipByPlane(plane)) {
            seen = false;
            break;
        }
    }

    if (seen && top.GetCount() > 0) {
        TVector3D sum = TVector3D::Zero;
        for (const TVector3D& p : top) sum = sum + p;
        centre = sum / static_cast<double>(top.GetCount());
        double r = 1e30;
        for (const TVector3D& p : top) r = std::min(r, (p - centre).Length());
        size = TVector3D(0.4 * r, 0.5 * r, 0.25 * r);
    } else {
        size = 0.8 * local.GetSize();
        const TVector3D middle = local.GetCenter();
        centre = toWorld.TransformPoint(TVector3D(
            middle.x - 0.5 * size.x, middle.y - 0.5 * size.y, hi.z - 0.5 * size.z));
    }
    // A missing extent takes half the length of the others.
    const double length = size.Length();
    if (size.x < kTinySize) size.x = 0.5 * length;
    if (size.y < kTinySize) size.y = 0.5 * length;
    if (size.z < kTinySize) size.z = 0.5 * length;
}

void StandUpright(TStateObject& state) {
    state.SetAndFreeze(TPrimitive::kGamma, 0.0);
    state.SetAndFreeze(TPrimitive::kBeta, 0.0);
}

bool CanBePlaced(const std::unique_ptr<TPrimitive>& primitive) {
    return primitive && primitive->GetStateObject() != nullptr &&
           IsPrimitiveName(primitive->GetName());
}

}  // namespace

double FindPlacementPoint(const TWorldCamera& camera, double h, TVector3D& p) {
    const TBox2D screen = camera.GetScreenBox();
    const TVector2D view(
        screen.GetCenter().x,
        (1.0 - kViewPointDown) * screen.GetMin().y + kViewPointDown * screen.GetMax().y);
    const TVector3D w = camera.ImagePointToWorld(view);
    const TVector3D eye = camera.GetEye();
    const double t = (h - eye.z) / (w.z - eye.z);
    if (t > 0.0 && std::isfinite(t)) {
        p = eye + t * (w - eye);
        const double m = SizeUnit(camera, p);
        if (IsFinite(p) && std::isfinite(m)) return m;
    }
    // Behind the eye, along the ray or out of reach: a fixed distance.
    p = eye + 10.0 * (w - eye);
    p.z = h;
    if (!IsFinite(p)) p = TVector3D(0.0, 0.0, h);
    return 1.0;
}

double PlaceNewPrimitive(std::unique_ptr<TPrimitive> primitive, TWorldScene& scene,
                         bool align, bool concentric) {
    if (!CanBePlaced(primitive)) return 0.0;
    TPrimitive* placed = primitive.get();
    scene.Notify(TWorldScene::kNotifyPlacingPrimitive);
    scene.SaveUndoState();

    const TWorldCamera& camera = scene.GetWorldCamera();
    TVector3D p;
    double m = FindPlacementPoint(camera, 0.0, p);
    if (scene.PrimitiveCount() > 0) {
        // Into the middle 60% of the scene's box, axis by axis.
        TBox3D middle = scene.GetBoundingBox();
        middle.Inset(0.2 * middle.GetSize());
        const TVector3D lo = middle.GetMin(), hi = middle.GetMax();
        p.x = std::min(std::max(p.x, lo.x), hi.x);
        p.y = std::min(std::max(p.y, lo.y), hi.y);
        p.z = std::min(std::max(p.z, lo.z), hi.z);
        m = SizeUnit(camera, p);
    }
    // 0 answers a refusal.
    if (!std::isfinite(m) || !(m > 0.0)) m = 1.0;

    TStateObject& state = *placed->GetStateObject();
    TStateObject& globals = scene.GetGlobals();
    TPrimitive* selection = scene.GetSelectedPrimitive();
    StandUpright(state);
    if (align && selection != nullptr) {
        ShareParameter(*selection, *placed, TPrimitive::kAlpha, globals);
    } else if (align) {
        state.SetAndFreeze(TPrimitive::kAlpha, 0.0);
    } else {
        state.SetValue(TPrimitive::kAlpha, 0.0);
    }
    if (concentric && selection != nullptr) {
        ShareParameter(*selection, *placed, TPrimitive::kX0, globals);
        ShareParameter(*selection, *placed, TPrimitive::kY0, globals);
    } else {
        state.SetValue(TPrimitive::kX0, p.x);
        state.SetValue(TPrimitive::kY0, p.y);
    }
    state.SetAndFreeze(TPrimitive::kZ0, 0.0);

    if (!scene.AddPrimitive(std::move(primitive))) return 0.0;
    scene.SetSelectedPrimitive(placed);
    return m;
}

bool PlaceStackedPrimitive(std::unique_ptr<TPrimitive> primitive, TWorldScene& scene,
                           bool align, bool concentric, TVector3D& centre,
                           TVector3D& size) {
    TPrimitive* selection = scene.GetSelectedPrimitive();
    if (selection == nullptr) {
        // Nothing to stand on: on the ground, sized by the unit there.
        FindPlacementPoint(scene.GetWorldCamera(), 0.0, centre);
        const double m =
            PlaceNewPrimitive(std::move(primitive), scene, align, concentric);
        size = TVector3D(m, m, m);
        return m != 0.0;
    }
    if (!CanBePlaced(primitive)) return false;
    TPrimitive* placed = primitive.get();
    scene.Notify(TWorldScene::kNotifyPlacingPrimitive);
    scene.SaveUndoState();
    TStateObject& globals = scene.GetGlobals();

    std::unique_ptr<TFunctionBlock> product;
    const TOutputRef top = TopReference(scene, *selection, product);

    const TVector3D angles(selection->GetParameterValue(TPrimitive::kAlpha),
                           selection->GetParameterValue(TPrimitive::kBeta),
                           selection->GetParameterValue(TPrimitive::kGamma));
    TMatrix3D toLocal;
    RotationMatrixFromAngles(toLocal, angles);
    SizeFromVisibleTop(*selection, scene.GetWorldCamera(), toLocal, centre, size);

    std::unique_ptr<TZPlaneBlock> plane;
    if (concentric) {
        ShareParameter(*selection, *placed, TPrimitive::kX0, globals);
        ShareParameter(*selection, *placed, TPrimitive::kY0, globals);
        // Nothing reads the block's X and Y here; without a global variable
        // its s and t read the top reference itself.
        TOutputRef st = top;
        if (globals.GetCount() > 0) st = {&globals, globals.GetCount() - 1};
        plane = std::make_unique<TZPlaneBlock>(top.port, top.index, st.port, st.index,
                                               st.port, st.index);
    } else {
        const std::uint32_t s = globals.GetCount();
        globals.AddVariable(centre.x, globals.MakeUniqueVariableName("s"));
        globals.AddVariable(centre.y, globals.MakeUniqueVariableName("t"));
        plane = std::make_unique<TZPlaneBlock>(top.port, top.index, &globals, s, &globals,
                                               s + 1);
        placed->BindParameter(TPrimitive::kX0, 0, plane.get());
        placed->BindParameter(TPrimitive::kY0, 1, plane.get());
    }
    placed->BindParameter(TPrimitive::kZ0, 2, plane.get());

    TStateObject& state = *placed->GetStateObject();
    StandUpright(state);
    if (align) {
        ShareParameter(*selection, *placed, TPrimitive::kAlpha, globals);
    } else {
        state.SetValue(TPrimitive::kAlpha, angles.x);
    }

    // The name was checked above: the scene takes the primitive.
    if (!scene.AddPrimitive(std::move(primitive))) return false;
    // The scene reaches the blocks through the new primitive's bindings and
    // owns them from now on.
    plane.release();
    product.release();
    scene.SetSelectedPrimitive(placed);
    return true;
}
