// The solver beside Ceres on generated scenes of photographed boxes: pins at
// the corners each photograph sees, a perturbed start, and the full solve as
// the solve command runs it (every free variable but the one held shape
// variable, 20 controller steps, timed from the controller's set-up on).
// Ceres solves the same pins over the same variables with the same held
// variable (Levenberg-Marquardt, DENSE_SCHUR, one thread, default
// tolerances), the problem written as its users write one: the camera and
// box model as a templated functor with automatic derivatives, one
// parameter block per camera and per box; only its Solve is timed. Each
// side reports the reprojection RMS it reached: ours is not at Ceres' after
// 20 steps, since a pin's gain (0.3) has each step remove that fraction of
// the remaining error (at best 0.7^20 of the start is left) and the damping's floor
// slows the weakly determined directions further. The summary prints the time
// ratios (of the median repetitions, and the median of pairs of solves run
// back to back) and how time per step grows with the pins; repetitions of
// the two sides run interleaved. A last
// benchmark counts the steps that fit in a 150 ms slice while one pin of a
// 200-pin scene is dragged.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include "bench/sidebyside.h"
#include "drawing/imagestreamer.h"
#include "model/primitives/boxprimitives.h"
#include "model/statevector.h"
#include "scene/constraints/ttlcontroller.h"
#include "scene/solver.h"
#include "scene/solversetup.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

constexpr int kSolveSteps = 20;
constexpr int kWidth = 320, kHeight = 240;

// Answers ".photo320" paths with the size 320 x 240 and no pixels.
class TSizedStreamer : public TImageStreamer {
  public:
    bool Recognize(TRefString) const override { return false; }
    bool Write(TRefString, const TPixels*) const override { return false; }
    std::unique_ptr<TPixels> Read(TRefString) const override { return nullptr; }
    bool ReadSize(TRefString, int& width, int& height) const override {
        width = kWidth;
        height = kHeight;
        return true;
    }
    TRefString FormatName() const override { return "photo320"; }
};

// The variables of the full solve: every free variable but the held one.
TVariableList SolveVariables(TWorldScene& scene) {
    TVariableList variables;
    scene.CollectSolveVariables(variables, nullptr, nullptr, 1u << 30);
    return variables;
}

// A scene of |boxes| boxes on a grid seen by |photos| cameras around it,
// every corner a camera sees inside its frame pinned where it sees it; then
// cameras and boxes moved off (the same way for a given size).
struct sScene {
    std::unique_ptr<TWorldScene> scene = std::make_unique<TWorldScene>();
    std::vector<TCubePrimitive*> boxes;
    std::vector<TWorldImage*> photos;
    std::uint32_t pins = 0;
};

std::unique_ptr<sScene> MakeScene(int boxes, int photos) {
    static TSizedStreamer streamer;
    static const bool registered =
        TStreamerFactory::RegisterStreamer(".photo320\0", &streamer);
    (void)registered;
    auto s = std::make_unique<sScene>();
    TWorldScene& scene = *s->scene;
    const int columns = static_cast<int>(std::ceil(std::sqrt(boxes)));
    for (int b = 0; b < boxes; ++b) {
        auto box = std::make_unique<TCubePrimitive>(("Box" + std::to_string(b)).c_str());
        TStateObject& state = *box->GetStateObject();
        const double x = 4.0 * (b % columns) - 2.0 * (columns - 1);
        const double y = 4.0 * (b / columns) - 2.0 * (columns - 1);
        // Sizes cycle over ten boxes so that every one stays well inside the
        // sizes the solve allows: a box generated thinner than its lower
        // bound would be held on the bound by ours and not by Ceres.
        const int k = b % 10;
        const double values[] = {0, 0, 0.1 * b, x, y, 0, 2 + 0.1 * k, 3 - 0.1 * k, 1.5};
        for (std::uint32_t i = 0; i < 9; ++i) state.SetValue(i, values[i]);
        s->boxes.push_back(box.get());
        scene.AddPrimitive(std::move(box));
    }
    const double radius = 18.0 + 3.0 * columns;
    for (int p = 0; p < photos; ++p) {
        const std::string name = "view" + std::to_string(p) + ".photo320";
        auto image = std::make_unique<TWorldImage>(name.c_str());
        TWorldImage* raw = image.get();
        scene.AddImage(std::move(image));
        const double a = 2.0 * M_PI * p / photos + 0.3;
        const TVector3D eye(radius * std::cos(a), radius * std::sin(a), 6.0 + p % 3);
        TWorldCamera& camera = raw->GetCamera();
        camera.SetEye(eye);
        camera.SetAngles(
            CameraAnglesFromLookAt(eye, TVector3D(0, 0, 0.5), TVector3D(0, 0, 1)));
        camera.SetFocalLength(30);
        s->photos.push_back(raw);
        if (p == 0) scene.SetCurrentImage(raw);
    }
    for (TWorldImage* photo : s->photos) {
        for (TCubePrimitive* box : s->boxes) {
            for (std::uint32_t corner = 0; corner < 8; ++corner) {
                const TVector2D pixel =
                    photo->GetCamera().Project(box->GetWorldVertex(corner));
                if (!(pixel.x > 0 && pixel.x < kWidth && pixel.y > 0 &&
                      pixel.y < kHeight)) {
                    continue;
                }
                scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
                    pixel.x, pixel.y, TVertexName(box->GetName(), 3 * corner),
                    photo->GetName()));
                ++s->pins;
            }
        }
    }
    // The generated boxes, which the solve should find again.
    std::map<const TStateObject*, std::vector<double>> generated;
    for (TCubePrimitive* box : s->boxes) {
        TStateObject& state = *box->GetStateObject();
        std::vector<double>& v = generated[&state];
        for (std::uint32_t i = 0; i < state.GetCount(); ++i)
            v.push_back(state.GetValue(i));
    }
    // The perturbed start.
    for (std::size_t p = 0; p < s->photos.size(); ++p) {
        TWorldCamera& camera = s->photos[p]->GetCamera();
        const double k = (p % 2 == 0 ? 1.0 : -1.0);
        camera.SetEye(camera.GetEye() + TVector3D(0.4 * k, -0.3, 0.2 * k));
        camera.SetAngles(camera.GetAngles() + TVector3D(0.01 * k, -0.015, 0.008));
        camera.SetFocalLength(camera.GetFocalLength() * (1.0 + 0.03 * k));
    }
    for (std::size_t b = 0; b < s->boxes.size(); ++b) {
        TStateObject& state = *s->boxes[b]->GetStateObject();
        const double k = (b % 2 == 0 ? 1.0 : -1.0);
        state.SetValue(3, state.GetValue(3) + 0.15 * k);
        state.SetValue(4, state.GetValue(4) - 0.1 * k);
        state.SetValue(6, state.GetValue(6) * 1.05);
        state.SetValue(8, state.GetValue(8) * 0.95);
    }
    // Every box and camera parameter free but the cameras' image centres.
    for (TWorldImage* photo : s->photos) {
        TStateObject& camera = photo->GetCamera().GetStateObject();
        camera.SetAllFrozen(false);
        camera.SetFrozen(TWorldCamera::kCenterX, true);
        camera.SetFrozen(TWorldCamera::kCenterY, true);
    }
    // Ceres solves without bounds: the comparison is of one problem only
    // while the generated answer lies inside every bound of ours.
    const TVariableList variables = SolveVariables(scene);
    for (std::uint32_t i = 0; i < variables.GetCount(); ++i) {
        const TVariableRef& ref = variables[i];
        const auto at = generated.find(ref.port);
        if (at == generated.end()) continue;
        const double v = at->second[ref.variable];
        if (!(v >= ref.lower && v <= ref.upper)) {
            std::fprintf(stderr,
                         "solve_bench: a generated box's value %u is %g, outside the "
                         "solve's bounds [%g, %g]\n",
                         ref.variable, v, ref.lower, ref.upper);
            std::abort();
        }
    }
    return s;
}

// Root mean square over the pins of the pixel distance between each pin and
// where its photograph's camera sees its corner.
double ReprojectionRms(TWorldScene& scene) {
    double sum = 0.0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < scene.ConstraintCount(); ++i) {
        auto* pin = dynamic_cast<TSymbolicPointConstraint*>(scene.GetConstraint(i));
        if (pin == nullptr) continue;
        TWorldImage* image = scene.FindImage(pin->GetImageName());
        TPrimitive* box = scene.FindPrimitive(pin->GetPrimitiveName());
        const TVector2D seen = image->GetCamera().Project(
            box->GetWorldVertex(pin->GetVertex().GetCornerNumber()));
        TVector2D target;
        pin->GetImagePosition(target);
        sum += (seen.x - target.x) * (seen.x - target.x) +
               (seen.y - target.y) * (seen.y - target.y);
        ++count;
    }
    return count == 0 ? 0.0 : std::sqrt(sum / count);
}

struct sResult {
    double seconds = 0.0;  // per solve
    double steps = 0.0;    // steps or iterations per solve
    std::uint32_t pins = 0;
};
// Every repetition's result, by side and size.
std::map<std::string, std::vector<sResult>>& Results() {
    static std::map<std::string, std::vector<sResult>> results;
    return results;
}
// The result of the repetition with the median time.
sResult MedianResult(std::vector<sResult> results) {
    std::sort(results.begin(), results.end(),
              [](const sResult& a, const sResult& b) { return a.seconds < b.seconds; });
    return results[(results.size() - 1) / 2];
}
std::string Key(const char* side, int boxes, int photos) {
    return std::string(side) + "/" + std::to_string(boxes) + "x" + std::to_string(photos);
}

// One solve on a fresh scene of |boxes| boxes in |photos| photographs by
// |solve|, which times itself in thread CPU time. The benchmark's own timing of
// |state| is paused while the scene is made, measured and freed.
struct sSolveRun {
    double seconds = 0.0;
    double steps = 0.0;  // steps or iterations
    double rms = 0.0;
    std::uint32_t pins = 0;
    std::uint32_t variables = 0;
};

template <typename TSolve>
sSolveRun TimedSolve(int boxes, int photos, benchmark::State& state, TSolve solve) {
    sSolveRun run;
    state.PauseTiming();
    std::unique_ptr<sScene> s = MakeScene(boxes, photos);
    run.pins = s->pins;
    state.ResumeTiming();
    solve(*s->scene, run);
    state.PauseTiming();
    run.rms = ReprojectionRms(*s->scene);
    s.reset();
    state.ResumeTiming();
    return run;
}

// Every iteration of |state| one solve of |boxes| in |photos| by |solve|,
// reported under |side|: the pins and RMS of the last, the microseconds per
// step as the counter |perStep|, and each side's mean time and steps per
// solve for the summary. Answers the last run, its steps the mean.
template <typename TSolve>
sSolveRun ReportedSolves(benchmark::State& state, const char* side, const char* perStep,
                         TSolve solve) {
    const int boxes = static_cast<int>(state.range(0)),
              photos = static_cast<int>(state.range(1));
    sSolveRun run;
    double seconds = 0.0, steps = 0.0;
    for (auto _ : state) {
        run = TimedSolve(boxes, photos, state, solve);
        seconds += run.seconds;
        steps += run.steps;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["pins"] = run.pins;
    state.counters["rms_px"] = run.rms;
    state.counters[perStep] = 1e6 * seconds / steps;
    Results()[Key(side, boxes, photos)].push_back({seconds / n, steps / n, run.pins});
    run.steps = steps / n;
    return run;
}

// The full solve as the solve command runs it, timed whole.
void OurSolve(TWorldScene& scene, sSolveRun& run) {
    const auto start = sidebyside::ThreadClock::now();
    TTTLController controller(SolveVariables(scene));
    run.variables = controller.GetVariableCount();
    TOwnedConstraintList constraints;
    scene.InstantiateConstraints(constraints);
    for (int k = 0; k < kSolveSteps; ++k) controller.Step(constraints.list);
    run.seconds = sidebyside::SecondsSince(start);
    run.steps = kSolveSteps;
}

void BM_OurSolve(benchmark::State& state) {
    const sSolveRun run = ReportedSolves(state, "ours", "us_per_step", OurSolve);
    state.counters["variables"] = run.variables;
}

// The rotation of three angles, as the model's cameras and primitives take
// it (rows: the rotated axes).
template <typename T>
void AnglesRotation(const T& alpha, const T& beta, const T& gamma, T (&r)[3][3]) {
    using std::cos;
    using std::sin;
    const T sa = sin(alpha), ca = cos(alpha), sb = sin(beta), cb = cos(beta),
            sg = sin(gamma), cg = cos(gamma);
    r[0][0] = cg * ca - cb * sa * sg;
    r[0][1] = cg * sa + cb * ca * sg;
    r[0][2] = sg * sb;
    r[1][0] = -sg * ca - cb * sa * cg;
    r[1][1] = -sg * sa + cb * ca * cg;
    r[1][2] = cg * sb;
    r[2][0] = sb * sa;
    r[2][1] = -sb * ca;
    r[2][2] = cb;
}

// One pin as a Ceres user writes it, for automatic derivatives: the pixel
// where a camera (eye, angles, focal length, principal point) sees one corner
// of a box (angles, origin, length, width, height) less the pin's pixel.
struct sPinResidual {
    double target[2];  // the pin's pixel
    double scale[2];   // the photograph's screen scale and offset
    double offset[2];
    double corner[3][3];  // the corner's local position per unit of L, W, H

    template <typename T>
    bool operator()(const T* const camera, const T* const box, T* residual) const {
        T r[3][3];
        AnglesRotation(box[0], box[1], box[2], r);
        T local[3];
        for (int a = 0; a < 3; ++a) {
            local[a] =
                corner[0][a] * box[6] + corner[1][a] * box[7] + corner[2][a] * box[8];
        }
        T d[3];
        for (int a = 0; a < 3; ++a) {
            d[a] = local[0] * r[0][a] + local[1] * r[1][a] + local[2] * r[2][a] +
                   box[3 + a] - camera[a];
        }
        T c[3][3];
        AnglesRotation(camera[3], camera[4], camera[5], c);
        const T xc = c[0][0] * d[0] + c[0][1] * d[1] + c[0][2] * d[2];
        const T yc = c[1][0] * d[0] + c[1][1] * d[1] + c[1][2] * d[2];
        const T z = c[2][0] * d[0] + c[2][1] * d[1] + c[2][2] * d[2];
        const T f = camera[6] / 25.0;
        residual[0] = (camera[7] - f * xc / z) * scale[0] + offset[0] - target[0];
        residual[1] = (camera[8] + f * yc / z) * scale[1] + offset[1] - target[1];
        return true;
    }
};

// The Ceres problem of a scene: one parameter block per camera and per box
// (all nine values of each, those the solve holds kept constant), one
// residual block per pin.
struct sCeresProblem {
    ceres::Problem problem;
    std::vector<std::vector<double>> values;  // per block
    std::vector<TStateObject*> owners;        // per block
};

void BuildCeresProblem(TWorldScene& scene, sCeresProblem& out) {
    const TVariableList variables = SolveVariables(scene);
    std::map<const TStateObject*, std::vector<int>> free;
    for (std::uint32_t i = 0; i < variables.GetCount(); ++i)
        free[variables[i].port].push_back(static_cast<int>(variables[i].variable));
    std::map<const TStateObject*, double*> blocks;
    const auto block = [&](TStateObject& state) {
        const auto at = blocks.find(&state);
        if (at != blocks.end()) return at->second;
        std::vector<double> v(state.GetCount());
        for (std::uint32_t i = 0; i < state.GetCount(); ++i) v[i] = state.GetValue(i);
        out.values.push_back(std::move(v));
        out.owners.push_back(&state);
        double* data = out.values.back().data();
        out.problem.AddParameterBlock(data, static_cast<int>(state.GetCount()));
        const std::vector<int>& variable = free[&state];
        if (variable.empty()) {
            out.problem.SetParameterBlockConstant(data);
        } else if (variable.size() < state.GetCount()) {
            std::vector<int> constant;
            for (int i = 0; i < static_cast<int>(state.GetCount()); ++i) {
                if (std::find(variable.begin(), variable.end(), i) == variable.end())
                    constant.push_back(i);
            }
            out.problem.SetManifold(
                data,
                new ceres::SubsetManifold(static_cast<int>(state.GetCount()), constant));
        }
        blocks[&state] = data;
        return data;
    };
    for (std::uint32_t i = 0; i < scene.ConstraintCount(); ++i) {
        auto* pin = dynamic_cast<TSymbolicPointConstraint*>(scene.GetConstraint(i));
        if (pin == nullptr) continue;
        TWorldCamera& camera = scene.FindImage(pin->GetImageName())->GetCamera();
        auto* box =
            dynamic_cast<TCubePrimitive*>(scene.FindPrimitive(pin->GetPrimitiveName()));
        const std::uint32_t corner = pin->GetVertex().GetCornerNumber();
        sPinResidual residual{};
        TVector2D target;
        pin->GetImagePosition(target);
        residual.target[0] = target.x;
        residual.target[1] = target.y;
        residual.scale[0] = camera.GetScreenScale().x;
        residual.scale[1] = camera.GetScreenScale().y;
        residual.offset[0] = camera.GetScreenOffset().x;
        residual.offset[1] = camera.GetScreenOffset().y;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const TVector3D c =
                box->GetLocalVertexDerivative(corner, TPrimitive::kPoseCount + k);
            residual.corner[k][0] = c.x;
            residual.corner[k][1] = c.y;
            residual.corner[k][2] = c.z;
        }
        double* cameraBlock = block(camera.GetStateObject());
        double* boxBlock = block(*box->GetStateObject());
        // The model above is the camera's own: where the two disagree at
        // the start, the comparison would not be of the same problem.
        double start[2];
        residual(cameraBlock, boxBlock, start);
        const TVector2D seen = camera.Project(box->GetWorldVertex(corner));
        if (std::fabs(start[0] + target.x - seen.x) > 1e-6 ||
            std::fabs(start[1] + target.y - seen.y) > 1e-6) {
            std::fprintf(stderr,
                         "solve_bench: the Ceres pin model sees (%g, %g), the "
                         "camera (%g, %g)\n",
                         start[0] + target.x, start[1] + target.y, seen.x, seen.y);
            std::abort();
        }
        out.problem.AddResidualBlock(
            new ceres::AutoDiffCostFunction<sPinResidual, 2, 9, 9>(
                new sPinResidual(residual)),
            nullptr, cameraBlock, boxBlock);
    }
}

// The same pins over the same variables solved by Ceres; only the solve is
// timed, the problem's set-up and the copy back into the scene are not.
void CeresSolve(TWorldScene& scene, sSolveRun& run) {
    sCeresProblem problem;
    BuildCeresProblem(scene, problem);
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_SCHUR;
    options.minimizer_type = ceres::TRUST_REGION;
    options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options.num_threads = 1;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    const auto start = sidebyside::ThreadClock::now();
    ceres::Solve(options, &problem.problem, &summary);
    run.seconds = sidebyside::SecondsSince(start);
    run.steps = static_cast<double>(summary.iterations.size());
    run.variables = static_cast<std::uint32_t>(summary.num_effective_parameters);
    for (std::size_t b = 0; b < problem.owners.size(); ++b) {
        for (std::uint32_t i = 0; i < problem.owners[b]->GetCount(); ++i)
            problem.owners[b]->SetValue(i, problem.values[b][i]);
    }
}

void BM_CeresSolve(benchmark::State& state) {
    const sSolveRun run = ReportedSolves(state, "ceres", "us_per_iteration", CeresSolve);
    state.counters["iterations"] = run.steps;
}

// Each round one solve of ours and one of Ceres's on fresh scenes, one
// after the other (which goes first alternates), so that the two of a pair
// meet the machine in the same state; the summary takes the median of the
// pairs' ratios.
std::map<std::string, std::vector<double>>& PairRatios() {
    static std::map<std::string, std::vector<double>> ratios;
    return ratios;
}

void BM_SolvePairs(benchmark::State& state) {
    const int boxes = static_cast<int>(state.range(0)),
              photos = static_cast<int>(state.range(1));
    std::vector<double>& ratios = PairRatios()[Key("pair", boxes, photos)];
    bool oursFirst = true;
    for (auto _ : state) {
        sSolveRun ours, ceres;
        if (oursFirst) {
            ours = TimedSolve(boxes, photos, state, OurSolve);
            ceres = TimedSolve(boxes, photos, state, CeresSolve);
        } else {
            ceres = TimedSolve(boxes, photos, state, CeresSolve);
            ours = TimedSolve(boxes, photos, state, OurSolve);
        }
        oursFirst = !oursFirst;
        ratios.push_back(ours.seconds / ceres.seconds);
    }
    state.counters["pairs"] = static_cast<double>(ratios.size());
}

// Steps per 150 ms slice while the user drags one pin of a 200-pin scene:
// five boxes in five photographs, every corner pinned in every photograph.
// Argument 1: the editing view's solve while the button is held (at most 40
// variables); 0: the solve that settles the pin after the release (80).
void BM_DragSlice(benchmark::State& state) {
    std::unique_ptr<sScene> s = MakeScene(5, 5);
    TWorldScene& scene = *s->scene;
    TSymbolicConstraint* pin = scene.GetConstraint(0);
    scene.UpdateFreeParameters(pin);
    TSolver solver(scene, pin, state.range(0) != 0);
    TVector2D position;
    pin->GetImagePosition(position);
    double seconds = 0.0;
    std::uint64_t steps = 0;
    int k = 0;
    for (auto _ : state) {
        // The pointer moves a pixel between slices.
        pin->SetImagePosition(position.x + (k % 20) - 10, position.y);
        ++k;
        const auto start = sidebyside::ThreadClock::now();
        solver.Run();
        seconds += sidebyside::SecondsSince(start);
        steps += solver.GetLastStepCount();
    }
    state.counters["pins"] = s->pins;
    state.counters["variables"] = solver.GetController()->GetVariableCount();
    state.counters["us_per_step"] = 1e6 * seconds / static_cast<double>(steps);
    state.counters["steps_per_150ms"] = 0.150 * static_cast<double>(steps) / seconds;
}

const int kSizes[][2] = {{1, 2}, {3, 3}, {10, 6}, {20, 8}, {40, 8}, {80, 8}, {80, 16}};

void Sizes(benchmark::internal::Benchmark* b) {
    for (const auto& size : kSizes) b->Args({size[0], size[1]});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OurSolve)->Apply(Sizes);
BENCHMARK(BM_CeresSolve)->Apply(Sizes);
BENCHMARK(BM_SolvePairs)->Apply(Sizes)->MinTime(2.0);
BENCHMARK(BM_DragSlice)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Least-squares slope of log(y) over log(x).
double GrowthExponent(const std::vector<double>& x, const std::vector<double>& y) {
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += std::log(x[i]) / x.size();
        my += std::log(y[i]) / y.size();
    }
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (std::log(x[i]) - mx) * (std::log(y[i]) - my);
        sxx += (std::log(x[i]) - mx) * (std::log(x[i]) - mx);
    }
    return sxx > 0 ? sxy / sxx : 0.0;
}

void PrintSummary() {
    std::vector<double> pins, oursPerStep, ceresPerIteration;
    // ours/ceres: the ratio of the two sides' median repetitions; paired: the
    // median of the ratios of solves run back to back, with the middle half
    // of those ratios.
    std::printf("\n%-8s %6s %12s %12s %10s %8s %17s\n", "scene", "pins", "ours ms",
                "ceres ms", "ours/ceres", "paired", "(middle half)");
    for (const auto& size : kSizes) {
        const auto oursAt = Results().find(Key("ours", size[0], size[1]));
        const auto ceresAt = Results().find(Key("ceres", size[0], size[1]));
        if (oursAt == Results().end() || ceresAt == Results().end()) continue;
        const sResult ours = MedianResult(oursAt->second);
        const sResult ceres = MedianResult(ceresAt->second);
        std::printf("%2dx%-5d %6u %12.3f %12.3f %10.3f", size[0], size[1], ours.pins,
                    1e3 * ours.seconds, 1e3 * ceres.seconds,
                    ours.seconds / ceres.seconds);
        std::vector<double> ratios = PairRatios()[Key("pair", size[0], size[1])];
        if (!ratios.empty()) {
            std::sort(ratios.begin(), ratios.end());
            const std::size_t n = ratios.size();
            std::printf(" %8.3f    (%.3f-%.3f)", sidebyside::Median(ratios),
                        ratios[n / 4], ratios[(3 * n) / 4 - (n >= 4 ? 1 : 0)]);
        }
        std::printf("\n");
        pins.push_back(ours.pins);
        oursPerStep.push_back(ours.seconds / ours.steps);
        ceresPerIteration.push_back(ceres.seconds / ceres.steps);
    }
    // The growth over every size, and over those up to about 5,000 pins.
    for (const double most : {1e9, 5500.0}) {
        std::vector<double> x, ours, ceres;
        for (std::size_t i = 0; i < pins.size(); ++i) {
            if (pins[i] > most) continue;
            x.push_back(pins[i]);
            ours.push_back(oursPerStep[i]);
            ceres.push_back(ceresPerIteration[i]);
        }
        if (x.size() < 2) continue;
        std::printf(
            "from %.0f to %.0f pins, time per step grows as pins^%.2f (ceres per "
            "iteration: pins^%.2f)\n",
            x.front(), x.back(), GrowthExponent(x, ours), GrowthExponent(x, ceres));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Repetitions of ours and of Ceres's run interleaved in a random order.
    sidebyside::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
