// The interactive solve task: time-budgeted slices of controller steps.
#include "scene/solver.h"

#include <algorithm>
#include <cmath>

#include "model/primitives/primitive.h"
#include "platform/talmo/timer.h"
#include "scene/camera/worldcamera.h"
#include "scene/solversetup.h"
#include "scene/symbolicconstraint.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// A measure, or a change of it, that is not a number passes the test: the
// solve then has nothing it could improve.
bool Below(double value, double limit) {
    return !(value >= limit);
}

}  // namespace

TSolver::TSolver(TWorldScene& scene, const TSymbolicConstraint* pin, bool small)
    : TSolver(scene, pin, nullptr, small) {}

TSolver::TSolver(TWorldScene& scene, TPrimitive* primitive, bool small)
    : TSolver(scene, nullptr, primitive, small) {}

TSolver::TSolver(TWorldScene& scene, const TSymbolicConstraint* pin,
                 TPrimitive* primitive, bool small)
    : scene_(scene) {
    TVariableList variables;
    if (scene.CollectSolveVariables(variables, pin, primitive,
                                    small ? kSmallLimit : kLimit) > 0) {
        controller_ = std::make_unique<TTTLController>(variables);
    }
}

TSolver::~TSolver() = default;

std::uint32_t TSolver::BudgetAt(std::uint32_t now) const {
    if (!started_) return kMaxBudget;
    // Unsigned difference: right across a wrap of the clock.
    const std::uint64_t twice = 2 * static_cast<std::uint64_t>(now - lastStart_);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(twice, kMaxBudget));
}

bool TSolver::Converged(double m) {
    if (!Below(m, kConverged)) return false;
    lastStop_ = eSliceStop::kConverged;
    return true;
}

bool TSolver::Stalled(double m, double previous) {
    if (!Below(std::fabs(m - previous), kStalled)) return false;
    lastStop_ = eSliceStop::kStalled;
    return true;
}

bool TSolver::BudgetUsed(std::uint32_t start, std::uint32_t budget) {
    if (CTimer::MilliSeconds() - start < budget) return false;
    lastStop_ = eSliceStop::kBudgetUsed;
    return true;
}

bool TSolver::Run() {
    if (!controller_) {
        lastStop_ = eSliceStop::kNothingToSolve;
        return false;
    }
    // The photograph's camera as it is before the slice, for the world
    // camera to follow its change.
    TWorldImage* image = scene_.GetCurrentImage();
    std::unique_ptr<TWorldCamera> before;
    if (image != nullptr) before = std::make_unique<TWorldCamera>(image->GetCamera());

    TOwnedConstraintList constraints;
    scene_.InstantiateConstraints(constraints);

    const std::uint32_t start = CTimer::MilliSeconds();
    const std::uint32_t budget = BudgetAt(start);
    lastStart_ = start;
    started_ = true;

    auto step = [&] {
        const double m = controller_->Step(constraints.list);
        // The model tolerance keeps in step with the moving geometry.
        scene_.UpdateModelTolerance();
        return m;
    };
    double m = step();
    std::uint32_t steps = 1;
    bool converged = Converged(m);
    double previous = m;
    for (bool first = true; !converged; first = false) {
        if (!first && Stalled(m, previous)) {
            converged = true;
            break;
        }
        previous = m;
        if (BudgetUsed(start, budget)) break;
        m = step();
        ++steps;
        converged = Converged(m);
    }
    lastBudget_ = budget;
    lastSteps_ = steps;
    lastMeasure_ = m;

    if (image != nullptr)
        scene_.GetWorldCamera().FollowImageCamera(*before, image->GetCamera());
    return !converged;
}
