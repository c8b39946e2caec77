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

// What parameter |i| of |selection| reads, made shareable: a variable of
// |globals| or another port's output stays as it is; its own variable is
// replaced by a new global variable named from |base| holding its value, to
// which the parameter is bound from now on.
TOutputRef GlobalSource(TPrimitive& selection, std::uint32_t i, const char* base,
                        TStateObject& globals) {
    TOutputRef source;
    selection.GetParameterBinding(i, source.index, source.port);
    if (source.port != nullptr && source.port != selection.GetStateObject()) {
        return source;
    }
    source = {&globals, globals.GetCount()};
    globals.AddVariable(selection.GetParameterValue(i),
                        globals.MakeUniqueVariableName(base));
    selection.BindParameter(i, source.index, &globals);
    return source;
}

// The height the stacked primitive's base is held at, and the blocks made
// for it (owned by |blocks| until the primitive is in the scene).
TOutputRef TopReference(TPrimitive& selection, TStateObject& globals,
                        std::unique_ptr<TFunctionBlock>& product) {
    if (auto* polyhedron = dynamic_cast<TPolyhedronPrimitive*>(&selection)) {
        const std::uint32_t count = polyhedron->GetVertexCount();
        if (count > 0) {
            // Of equally high vertices the last one counts.
            double best = -1e30;
            std::uint32_t top = 0;
            for (std::uint32_t k = 0; k < count; ++k) {
                const double z = polyhedron->GetValue(3 * k + 2);
                if (z >= best) {
                    best = z;
                    top = k;
                }
            }
            return {polyhedron, 3 * top + 2};
        }
    } else if (dynamic_cast<TSpherePrimitive*>(&selection) != nullptr) {
        const TOutputRef radius =
            GlobalSource(selection, TQuadricPrimitive::kR, "R", globals);
        const std::uint32_t two = globals.GetCount();
        globals.AddVariable(2.0, globals.MakeUniqueVariableName("V"));
        globals.SetFrozen(two, true);
        product =
            std::make_unique<TMultiplyBlock>(&globals, two, radius.port, radius.index);
        return {product.get(), 0};
    } else if (dynamic_cast<TCylinderPrimitive*>(&selection) != nullptr) {
        return GlobalSource(selection, TCylinderPrimitive::kH, "H", globals);
    }
    // A primitive without vertices or curved outline: its box's top, held
    // in a variable of its own.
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
           IsDocumentName(primitive->GetName());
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
        if (!std::isfinite(m)) m = 1.0;
    }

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

    if (scene.AddPrimitive(std::move(primitive))) scene.SetSelectedPrimitive(placed);
    return m;
}

void PlaceStackedPrimitive(std::unique_ptr<TPrimitive> primitive, TWorldScene& scene,
                           bool align, bool concentric, TVector3D& centre,
                           TVector3D& size) {
    TPrimitive* selection = scene.GetSelectedPrimitive();
    if (selection == nullptr) {
        // Nothing to stand on: on the ground, sized by the unit there.
        FindPlacementPoint(scene.GetWorldCamera(), 0.0, centre);
        const double m =
            PlaceNewPrimitive(std::move(primitive), scene, align, concentric);
        size = TVector3D(m, m, m);
        return;
    }
    if (!CanBePlaced(primitive)) return;
    TPrimitive* placed = primitive.get();
    scene.Notify(TWorldScene::kNotifyPlacingPrimitive);
    scene.SaveUndoState();
    TStateObject& globals = scene.GetGlobals();

    std::unique_ptr<TFunctionBlock> product;
    const TOutputRef top = TopReference(*selection, globals, product);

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

    if (scene.AddPrimitive(std::move(primitive))) {
        // The scene reaches the blocks through the new primitive's bindings
        // and owns them from now on.
        plane.release();
        product.release();
        scene.SetSelectedPrimitive(placed);
    }
}
