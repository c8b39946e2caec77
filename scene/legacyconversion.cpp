// Documents without a version: reference points from base corners to base
// centres.
#include "scene/legacyconversion.h"

#include "model/functionblock.h"
#include "model/matrix3d.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/primitive.h"
#include "model/primitives/translationsweep.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "model/trace.h"
#include "scene/worldscene.h"

namespace {

// Parameters of the pose.
constexpr std::uint32_t kAlpha = TPrimitive::kAlpha, kX0 = TPrimitive::kX0,
                        kY0 = TPrimitive::kY0, kZ0 = TPrimitive::kZ0;
constexpr std::uint32_t kFirstShape = TPrimitive::kPoseCount;

bool IsBaseCornerKind(TPrimitive& primitive) {
    return dynamic_cast<TCubePrimitive*>(&primitive) != nullptr ||
           dynamic_cast<TPyramidPrimitive*>(&primitive) != nullptr ||
           dynamic_cast<TRectanglePrimitive*>(&primitive) != nullptr ||
           dynamic_cast<TTruncatedPyramidPrimitive*>(&primitive) != nullptr ||
           dynamic_cast<TRoofPrimitive*>(&primitive) != nullptr;
}

// The state object and variable input |i| of |block| is bound to; false
// when it is bound to anything else or to a variable the object lacks.
bool StateInput(const TFunctionBlock& block, std::uint32_t i, TStateObject*& state,
                std::uint32_t& variable) {
    TPort* port = nullptr;
    block.GetInputBinding(i, variable, port);
    state = dynamic_cast<TStateObject*>(port);
    return state != nullptr && variable < state->GetCount();
}

}  // namespace

bool ConvertLegacyPrimitive(TPrimitive& primitive, double a, double b) {
    TStateObject* own = primitive.GetStateObject();
    if (own == nullptr || own->GetCount() <= kZ0) return false;

    // The base-centre offset (a/2, b/2, 0) as a row vector through the
    // rotation (whose translation row is zero).
    TMatrix3D r;
    RotationMatrixFromAngles(r,
                             TVector3D(own->GetValue(kAlpha), own->GetValue(kAlpha + 1),
                                       own->GetValue(kAlpha + 2)));
    double d[3];
    for (int j = 0; j < 3; ++j) d[j] = 0.5 * a * r[0][j] + 0.5 * b * r[1][j] + r[3][j];

    std::uint32_t output = 0;
    TPort* port = nullptr;
    primitive.GetParameterBinding(kX0, output, port);
    if (port == own) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            own->SetValue(kX0 + k, own->GetValue(kX0 + k) + d[k]);
        }
        return true;
    }
    // Stacked: X0 is the z-plane block's first output, and its in-plane
    // inputs s and t are two variables of one state object.
    auto* block = dynamic_cast<TZPlaneBlock*>(port);
    TStateObject* s = nullptr;
    TStateObject* t = nullptr;
    std::uint32_t si = 0;
    std::uint32_t ti = 0;
    if (block == nullptr || output != 0 || !StateInput(*block, 1, s, si) ||
        !StateInput(*block, 2, t, ti) || s != t) {
        return false;
    }
    if (primitive.GetName().Find("RectOnTopZ").GetLength() > 0) {
        DebugPrintf(
            "\n########\nDid not convert a vertical on top rect prim\n########\n\n");
    }
    s->SetValue(si, s->GetValue(si) + d[0]);
    s->SetValue(ti, s->GetValue(ti) + d[1]);
    return true;
}

void ConvertLegacyPrimitives(TWorldScene& scene) {
    std::uint32_t cursor = scene.HasPrimitives();
    while (TPrimitive* primitive = scene.NextPrimitive(cursor)) {
        TStateObject* state = primitive->GetStateObject();
        if (IsBaseCornerKind(*primitive)) {
            if (state == nullptr || state->GetCount() <= kFirstShape + 1) continue;
            ConvertLegacyPrimitive(*primitive, state->GetValue(kFirstShape),
                                   state->GetValue(kFirstShape + 1));
        } else if (auto* sweep = dynamic_cast<TTranslationSweepPrimitive*>(primitive)) {
            if (state == nullptr || state->GetCount() <= kFirstShape) continue;
            const double extent = state->GetValue(kFirstShape);
            if (sweep->GetAxis() == 0) ConvertLegacyPrimitive(*primitive, extent, 0.0);
            if (sweep->GetAxis() == 1) ConvertLegacyPrimitive(*primitive, 0.0, extent);
        }
    }
}
