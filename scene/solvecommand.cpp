// The full solve command under a progress display.
#include "scene/solvecommand.h"

#include <charconv>
#include <memory>

#include "model/hostservices.h"
#include "model/progressbar.h"
#include "model/uistring.h"
#include "model/variableref.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/ttlcontroller.h"
#include "scene/solversetup.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

constexpr long kSolvingMessage = 69;
constexpr long kRemainingErrorMessage = 70;

// A copy of the current photograph's camera, or null without one.
std::unique_ptr<TWorldCamera> CopyCurrentCamera(TWorldScene& scene) {
    TWorldImage* image = scene.GetCurrentImage();
    if (image == nullptr) return nullptr;
    // A copy by value, so that the copy made before a step still holds the old camera once the
    // step has changed the photograph's.
    return std::make_unique<TWorldCamera>(image->GetCamera());
}

}  // namespace

const char* FormatProgressError(double value, char (&buffer)[kProgressTextBytes]) {
    buffer[0] = ' ';
    // The number starts after the leading space, and the end limit keeps two bytes free for the
    // closing space and the terminator. 12.345 becomes " 12.3 "; to_chars ignores the locale.
    const auto [end, error] = std::to_chars(buffer + 1, buffer + sizeof buffer - 2, value,
                                            std::chars_format::fixed, 1);
    char* last = error == std::errc() ? end : buffer + 1;
    // If the number did not fit, the text is " ? ", still terminated.
    if (error != std::errc()) *last++ = '?';
    *last++ = ' ';
    *last = '\0';
    return buffer;
}

void SolveSceneWithProgress(TWorldScene& scene, TProgressBar& progress,
                            std::uint32_t steps) {
    // Taken once and before the early returns, so a single undo goes back over all the steps.
    scene.SaveUndoState();
    if (scene.ConstraintCount() == 0) return;
    TOwnedConstraintList constraints;
    const std::uint32_t pins = scene.InstantiateConstraints(constraints);
    TVariableList variables;
    scene.CollectSolveVariables(variables, nullptr, nullptr, kFullSolveLimit);
    if (variables.GetCount() == 0) return;
    TTTLController controller(variables);
    // With 8 pins the factor is 800 x 8 = 6400, so an error of 0.001 shows as 6.4.
    const double scale = kProgressErrorScale * pins;

    progress.SetMessage(GetEngineString(kSolvingMessage));
    const TUIString remaining = GetEngineString(kRemainingErrorMessage);
    for (std::uint32_t k = 0; k < steps; ++k) {
        // Checked before the step is counted, so each step shown has also been solved.
        if (progress.IsCancelled()) break;
        progress.Step();
        std::unique_ptr<TWorldCamera> before = CopyCurrentCamera(scene);
        const double error = controller.Step(constraints.list);
        char text[kProgressTextBytes];
        progress.SetMessage(remaining.Format(FormatProgressError(error * scale, text)));
        std::unique_ptr<TWorldCamera> after = CopyCurrentCamera(scene);
        // The world camera follows the change from before to after, so it needs both copies, and
        // an edit lock of 0.
        if (before && after && scene.GetEditLocked() == 0) {
            scene.GetWorldCamera().FollowImageCamera(*before, *after);
        }
        scene.Notify(TWorldScene::kNotifyGeometryChanged);
    }
}
