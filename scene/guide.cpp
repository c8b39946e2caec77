// Guide calibration.
#include "scene/guide.h"

#include <cmath>

#include "model/primitives/primitive.h"
#include "model/stateobject.h"
#include "scene/parameterbindings_internal.h"
#include "scene/solver.h"
#include "scene/worldscene.h"

namespace {

// Calibrates by finding who holds the guide's L, then either rescales the unit or writes L and
// solves. The checks come before the first change, so a refusal leaves the scene as it was.
constexpr int kNotifyGuideLength = 6;

bool PositiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

}  // namespace

bool CalibrateGuide(TWorldScene& scene, TPrimitive& guide, double length, bool setUnit) {
    if (!PositiveFinite(length) || ParameterCount(guide) <= kGuideLengthParameter) {
        return false;
    }
    const sBinding binding = ParameterBinding(guide, kGuideLengthParameter);
    TStateObject* holder = nullptr;
    if (binding.port == guide.GetStateObject()) {
        holder = guide.GetStateObject();
    } else if (binding.port == &scene.GetGlobals()) {
        holder = &scene.GetGlobals();
    }
    if (setUnit) {
        // A length of 10 with L = 2 gives 5. L = 0 gives infinity and a negative L a negative
        // scale, both refused below.
        const double scale = length / guide.GetParameterValue(kGuideLengthParameter);
        if (!PositiveFinite(scale)) return false;
        if (holder != nullptr) holder->SetFrozen(binding.output, true);
        scene.SetUnitScale(scale);
        return true;
    }
    if (holder == nullptr) return false;
    // The inverse conversion: 20 at a unit scale of 5 stores L = 4.
    const double value = length / scene.GetUnitScale();
    if (!std::isfinite(value)) return false;
    holder->SetFrozen(binding.output, true);
    holder->SetValue(binding.output, value);
    scene.Notify(kNotifyGuideLength);
    TSolver solver(scene, &guide, false);
    // The work happens in the condition; Run returning false ends the loop early.
    for (unsigned slice = 0; slice < kGuideSolveSlices && solver.Run(); ++slice) {
    }
    return true;
}

double GuideLength(const TWorldScene& scene, TPrimitive& guide) {
    return guide.GetParameterValue(kGuideLengthParameter) * scene.GetUnitScale();
}
