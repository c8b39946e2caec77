// The interactive solve task over real scenes: a calibration that recovers
// its pins from a perturbed start, slice budgets under a controlled clock,
// the stops (converged, stalled, budget used up), nothing to solve, a scene
// without a current photograph, the world camera following, and pins that
// come and go while the task runs.
#include "scene/solver.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/talmo/timer.h"
#include "scene/solverfixture_test.h"

namespace {

using solvertest::AddBox;
using solvertest::AddPhoto;
using solvertest::PinCorner;

// The largest distance in pixels between a point pin and where the
// photograph's camera now sees its corner.
double WorstPinError(TWorldScene& scene) {
    double worst = 0.0;
    for (std::uint32_t i = 0; i < scene.ConstraintCount(); ++i) {
        auto* pin = dynamic_cast<TSymbolicPointConstraint*>(scene.GetConstraint(i));
        if (pin == nullptr) continue;
        TWorldImage* image = scene.FindImage(pin->GetImageName());
        TPrimitive* box = scene.FindPrimitive(pin->GetPrimitiveName());
        if (pin->GetVertex().GetCornerNumber() >= box->GetVertexCount()) continue;
        const TVector2D seen = image->GetCamera().Project(
            box->GetWorldVertex(pin->GetVertex().GetCornerNumber()));
        TVector2D target;
        pin->GetImagePosition(target);
        worst = std::max(worst, std::hypot(seen.x - target.x, seen.y - target.y));
    }
    return worst;
}

// A box photographed by a known camera, with a point pin on each of its
// corners where that camera sees it. The clock reads |now| and then moves it
// on by |tick|.
class CalibrationTest : public testing::Test {
  protected:
    void SetUp() override {
        box = AddBox(scene, "Box", 0, 0);
        photo = AddPhoto(scene);
        for (std::uint32_t k = 0; k < 8; ++k) pins[k] = PinCorner(scene, *box, k);
    }

    // Moves the camera and the box away from where the pins were taken.
    void Perturb() {
        TWorldCamera& camera = photo->GetCamera();
        camera.SetEye(camera.GetEye() + TVector3D(0.6, -0.4, 0.3));
        camera.SetAngles(camera.GetAngles() + TVector3D(0.02, -0.03, 0.01));
        camera.SetFocalLength(camera.GetFocalLength() * 1.08);
        TStateObject& state = *box->GetStateObject();
        state.SetValue(3, 0.15);
        state.SetValue(6, 2.2);
        state.SetValue(8, 1.4);
    }

    std::unique_ptr<TSolver> MakeSolver() {
        scene.UpdateFreeParameters(pins[0]);
        return std::make_unique<TSolver>(scene, pins[0], false);
    }

    TWorldScene scene;
    TCubePrimitive* box = nullptr;
    TWorldImage* photo = nullptr;
    TSymbolicPointConstraint* pins[8] = {};
    std::uint32_t now = 1000;
    std::uint32_t tick = 1;
    CTimerSourceScope clock{[this] {
        const std::uint32_t t = now;
        now += tick;
        return t;
    }};
};

TEST_F(CalibrationTest, SolvingFromAPerturbedStartRecoversThePins) {
    Perturb();
    ASSERT_GT(WorstPinError(scene), 8.0);
    std::unique_ptr<TSolver> solver = MakeSolver();
    ASSERT_TRUE(solver->HasController());
    // Box and camera but CX and CY, nothing held: the box is the dragged
    // pin's.
    EXPECT_EQ(solver->GetController()->GetVariableCount(), 9u + 7);
    int slices = 0;
    while (solver->Run()) ASSERT_LT(++slices, 100);
    EXPECT_LT(WorstPinError(scene), 0.01);
    EXPECT_LT(solver->GetLastMeasure(), TSolver::kConverged);
    EXPECT_EQ(solver->GetLastStop(), TSolver::eSliceStop::kConverged);
    // The free world camera followed the photograph's: it took its eye over.
    const TVector3D worldEye = scene.GetWorldCamera().GetEye();
    const TVector3D photoEye = photo->GetCamera().GetEye();
    EXPECT_NEAR((worldEye - photoEye).Length(), 0.0, 1e-12);
}

TEST_F(CalibrationTest, BudgetsFollowTheTimeBetweenSlices) {
    tick = 10;  // every reading of the clock takes 10 ms
    std::unique_ptr<TSolver> solver = MakeSolver();
    // Already met: one step, converged.
    EXPECT_FALSE(solver->Run());
    EXPECT_EQ(solver->GetLastBudget(), 150u);
    EXPECT_EQ(solver->GetLastStepCount(), 1u);
    EXPECT_EQ(solver->GetLastStop(), TSolver::eSliceStop::kConverged);

    // The user moves a pin far; the next slice starts 40 ms after the first.
    pins[3]->SetImagePosition(200, 100);
    now = 1040;
    EXPECT_TRUE(solver->Run());
    EXPECT_EQ(solver->GetLastBudget(), 80u);
    // The start and seven checks below 80 ms each let a step run.
    EXPECT_EQ(solver->GetLastStepCount(), 8u);
    EXPECT_EQ(solver->GetLastStop(), TSolver::eSliceStop::kBudgetUsed);

    now = 1540;
    EXPECT_TRUE(solver->Run());
    EXPECT_EQ(solver->GetLastBudget(), 150u);
    EXPECT_EQ(solver->GetLastStepCount(), 15u);
    EXPECT_EQ(solver->GetLastStop(), TSolver::eSliceStop::kBudgetUsed);
}

TEST_F(CalibrationTest, PinsOnFrozenVariablesOnlyGiveNoStep) {
    Perturb();
    // Every variable the pins depend on is held by the user.
    photo->GetCamera().GetStateObject().SetAllFrozen(true);
    box->GetStateObject()->SetAllFrozen(true);
    scene.SetSetupDirty(true);
    TSolver frozen(scene, pins[0], true);
    EXPECT_FALSE(frozen.HasController());
    const double error = WorstPinError(scene);
    EXPECT_FALSE(frozen.Run());
    EXPECT_EQ(frozen.GetLastStepCount(), 0u);
    EXPECT_EQ(WorstPinError(scene), error);
}

TEST_F(CalibrationTest, PinsAddedAndRemovedBetweenSlicesAreTakenIn) {
    tick = 10;
    Perturb();
    std::unique_ptr<TSolver> solver = MakeSolver();
    EXPECT_TRUE(solver->Run());
    // A pin on a corner that does not exist (a dead placeholder) comes in;
    // two pins go.
    scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
        5, 5, TVertexName("Box", 99), solvertest::kPhoto));
    scene.RemoveConstraint(pins[5]);
    scene.RemoveConstraint(pins[6]);
    while (solver->Run()) {
    }
    EXPECT_LT(WorstPinError(scene), 0.01);
}

TEST(SolverTest, PinsThatCannotAllBeMetStopOnAStall) {
    std::uint32_t now = 1000;
    CTimerSourceScope clock([&] { return now; });  // the budget is never used up
    TWorldScene scene;
    TCubePrimitive* box = AddBox(scene, "Box", 0, 0);
    TWorldImage* photo = AddPhoto(scene);
    // One corner pinned twice, 10 pixels apart; only the box's position may
    // move, so the best it can do is the middle.
    TSymbolicPointConstraint* first = PinCorner(scene, *box, 0);
    TSymbolicPointConstraint* second = PinCorner(scene, *box, 0);
    TVector2D position;
    second->GetImagePosition(position);
    second->SetImagePosition(position.x + 10, position.y);
    photo->GetCamera().GetStateObject().SetAllFrozen(true);
    for (std::uint32_t i : {0u, 1u, 2u, 6u, 7u, 8u})
        box->GetStateObject()->SetFrozen(i, true);

    TSolver solver(scene, first, false);
    EXPECT_FALSE(solver.Run());
    // Converged by the stall rule: the error stays far above the limit.
    EXPECT_EQ(solver.GetLastStop(), TSolver::eSliceStop::kStalled);
    EXPECT_GT(solver.GetLastMeasure(), 1e-3);
    EXPECT_GT(solver.GetLastStepCount(), 2u);
    const TVector2D seen = photo->GetCamera().Project(box->GetWorldVertex(0));
    EXPECT_NEAR(seen.x, position.x + 5, 0.01);
    EXPECT_NEAR(seen.y, position.y, 0.01);

    // The next slice finds the stall again at once.
    const double m = solver.GetLastMeasure();
    now += 100;  // a slice that starts when the previous one did has no budget
    EXPECT_FALSE(solver.Run());
    EXPECT_EQ(solver.GetLastStepCount(), 2u);
    EXPECT_EQ(solver.GetLastStop(), TSolver::eSliceStop::kStalled);
    EXPECT_NEAR(solver.GetLastMeasure(), m, 1e-9);
}

TEST(SolverTest, SceneWithoutACurrentPhotographSolvesAndLeavesTheWorldCameraAlone) {
    CTimerSourceScope clock([] { return 5u; });
    TWorldScene scene;
    TCubePrimitive* box = AddBox(scene, "Box", 0, 0);
    AddBox(scene, "Roof", 5, 0);
    TSymbolicMeasurementConstraint* measure = nullptr;
    {
        auto pin = std::make_unique<TSymbolicMeasurementConstraint>(
            TVertexName("Box", 0), TVertexName("Roof", 9), 2.5);
        measure = pin.get();
        scene.AddConstraint(std::move(pin));
    }
    ASSERT_EQ(scene.GetCurrentImage(), nullptr);
    const TVector3D eye = scene.GetWorldCamera().GetEye();
    TSolver solver(scene, measure, false);
    ASSERT_TRUE(solver.HasController());
    EXPECT_FALSE(solver.Run());
    EXPECT_EQ(scene.GetWorldCamera().GetEye(), eye);
    const TVector3D a = box->GetWorldVertex(0);
    const TVector3D b = scene.FindPrimitive("Roof")->GetWorldVertex(3);
    EXPECT_NEAR((b - a).Length(), 2.5, 1e-3);
}

TEST(SolverTest, SmallTasksCollectUpToFortyVariablesOthersUpToEighty) {
    // Five pinned boxes with the camera held: 45 variables.
    TWorldScene scene;
    TWorldImage* photo = AddPhoto(scene);
    photo->GetCamera().GetStateObject().SetAllFrozen(true);
    TSymbolicConstraint* dragged = nullptr;
    for (const char* name : {"A", "B", "C", "D", "E"}) {
        TCubePrimitive* box = AddBox(scene, name, name[0] - 'C', 0);
        TSymbolicConstraint* pin = PinCorner(scene, *box, 0);
        if (name[0] == 'A') dragged = pin;
    }
    // 45 exceed 40: the small task takes the dragged pin's neighbourhood,
    // box A alone.
    {
        TSolver small(scene, dragged, true);
        ASSERT_TRUE(small.HasController());
        EXPECT_EQ(small.GetController()->GetVariableCount(), 9u);
    }
    // 45 fit in 80: every variable in a row but the one held shape variable
    // of the first unrelated box.
    TSolver ordinary(scene, dragged, false);
    ASSERT_TRUE(ordinary.HasController());
    EXPECT_EQ(ordinary.GetController()->GetVariableCount(), 44u);
}

TEST(SolverTest, NothingToSolve) {
    TWorldScene scene;
    TSolver solver(scene, static_cast<TPrimitive*>(nullptr), true);
    EXPECT_FALSE(solver.HasController());
    EXPECT_FALSE(solver.Run());
    EXPECT_EQ(solver.GetLastStop(), TSolver::eSliceStop::kNothingToSolve);
    EXPECT_EQ(solver.Interval(), 50u);
    EXPECT_EQ(TRepeater().Interval(), 100u);
    EXPECT_FALSE(TRepeater().Run());
}

}  // namespace
