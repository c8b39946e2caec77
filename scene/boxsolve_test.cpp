// End to end against independent tools: scenes of boxes standing on the
// ground, photographed by 2 to 6 cameras, rendered into point pins by a
// numpy generator (scene/testdata/boxsolve_fixture.py) and handed over as a
// perturbed start document. Repeated solve commands must bring every case
// to the truth in the terms the pins fix: box sizes relative to the held
// one, box poses relative to the first box, each camera's focal length and
// principal point and its pose relative to the first box, all pins met
// within 0.01 pixels; and on one case the recovered camera agrees with
// OpenCV's solvePnP on the same correspondences.
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/matrix3d.h"
#include "model/primitives/primitive.h"
#include "model/progressbar.h"
#include "model/stateobject.h"
#include "model/stream.h"
#include "scene/camera/worldcamera.h"
#include "scene/solvecommand.h"
#include "scene/solverfixture_test.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace {

constexpr int kCaseCount = 6;
constexpr int kPnpCase = 0;
// Solve commands run at most, 20 steps each as the shell runs them.
constexpr int kMaxSolves = 12;

struct sBoxTruth {
    double l, w, h, x0, y0, alpha;
};

struct sCameraTruth {
    double f = 0, cx = 0, cy = 0;
    TVector3D eye;
    TVector3D rows[3];
};

struct sTruth {
    std::map<std::string, sBoxTruth> boxes;
    std::map<std::string, sCameraTruth> cameras;
    std::map<std::string, sCameraTruth> pnp;  // f, cx, cy unused
};

void ReadPose(std::istringstream& in, sCameraTruth& camera) {
    in >> camera.eye.x >> camera.eye.y >> camera.eye.z;
    for (TVector3D& row : camera.rows) in >> row.x >> row.y >> row.z;
}

sTruth ReadTruth(int index) {
    sTruth truth;
    std::istringstream file(testutil::ReadFileBytes(testutil::SourcePath(
        "scene/testdata/boxsolve_" + std::to_string(index) + ".txt")));
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string kind, name;
        in >> kind >> name;
        if (kind == "box") {
            sBoxTruth& box = truth.boxes[name];
            in >> box.l >> box.w >> box.h >> box.x0 >> box.y0 >> box.alpha;
        } else if (kind == "camera") {
            sCameraTruth& camera = truth.cameras[name];
            in >> camera.f >> camera.cx >> camera.cy;
            ReadPose(in, camera);
        } else if (kind == "pnp") {
            ReadPose(in, truth.pnp[name]);
        }
        EXPECT_FALSE(in.fail()) << line;
    }
    return truth;
}

// Paths ending in ".photo640" are the generator's 640 x 480 photographs.
void RegisterPhotoSize() {
    static solvertest::TSizedStreamer streamer(640, 480);
    static const bool registered =
        TStreamerFactory::RegisterStreamer(".photo640\0", &streamer);
    (void)registered;
}

void ReadStartDocument(TWorldScene& scene, int index) {
    RegisterPhotoSize();
    const std::string text = testutil::ReadFileBytes(testutil::SourcePath(
        "scene/testdata/boxsolve_" + std::to_string(index) + ".3dv"));
    TStringStream in(text.c_str());
    scene.Read(in);
}

// The root mean square distance in pixels between the pins and the
// projections of their corners.
double PinRms(TWorldScene& scene) {
    double sum = 0;
    std::uint32_t count = 0;
    for (TSymbolicConstraint* pin : scene.GetConstraints()) {
        auto* point = dynamic_cast<TSymbolicPointConstraint*>(pin);
        if (point == nullptr) continue;
        TVector2D at;
        point->GetImagePosition(at);
        TWorldCamera& camera = scene.FindImage(point->GetImageName())->GetCamera();
        TPrimitive* box = scene.FindPrimitive(point->GetPrimitiveName());
        const TVector2D seen =
            camera.Project(box->GetWorldVertex(point->GetVertex().GetCornerNumber()));
        sum += (seen - at).Length() * (seen - at).Length();
        ++count;
    }
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

// |v| turned into the frame of a box turned by |alpha| about z.
TVector3D IntoBoxFrame(const TVector3D& v, double alpha) {
    const double c = std::cos(alpha), s = std::sin(alpha);
    return TVector3D(c * v.x + s * v.y, -s * v.x + c * v.y, v.z);
}

double WrappedAngle(double a) {
    return std::remainder(a, 2 * std::numbers::pi);
}

void ExpectVectorNear(const TVector3D& a, const TVector3D& b, double tolerance,
                      const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// A camera's pose in the frame of the reference box, lengths divided by
// |scale|.
struct sRelativePose {
    TVector3D eye;
    TVector3D rows[3];
};

sRelativePose Relative(const TVector3D& eye, const TVector3D (&rows)[3],
                       const TVector3D& origin, double alpha, double scale) {
    sRelativePose pose;
    pose.eye = IntoBoxFrame(eye - origin, alpha) * (1.0 / scale);
    for (int k = 0; k < 3; ++k) pose.rows[k] = IntoBoxFrame(rows[k], alpha);
    return pose;
}

void ExpectPoseNear(const sRelativePose& a, const sRelativePose& b, double length,
                    double turn, const std::string& what) {
    ExpectVectorNear(a.eye, b.eye, length, what + " eye");
    for (int k = 0; k < 3; ++k) {
        ExpectVectorNear(a.rows[k], b.rows[k], turn, what + " row " + std::to_string(k));
    }
}

void RecoveredRows(TWorldCamera& camera, TVector3D (&rows)[3]) {
    const TMatrix3D r = camera.GetRotation();
    for (int k = 0; k < 3; ++k) rows[k] = TVector3D(r[k][0], r[k][1], r[k][2]);
}

class BoxSolveCases : public ::testing::TestWithParam<int> {};

// The generator's camera and box models are the scene's: the truth put into
// the scene meets every pin up to the 5 decimals they were written with and
// the single precision they are read in.
TEST_P(BoxSolveCases, TheTruthMeetsThePins) {
    TWorldScene scene;
    ReadStartDocument(scene, GetParam());
    const sTruth truth = ReadTruth(GetParam());
    for (const auto& [name, box] : truth.boxes) {
        TStateObject& state =
            *scene.FindPrimitive(TRefString(name.c_str()))->GetStateObject();
        const double values[] = {box.alpha, 0, 0, box.x0, box.y0, 0, box.l, box.w, box.h};
        for (std::uint32_t i = 0; i < 9; ++i) state.SetValue(i, values[i]);
    }
    for (const auto& [name, truthCamera] : truth.cameras) {
        TWorldCamera& camera = scene.FindImage(TRefString(name.c_str()))->GetCamera();
        camera.SetEye(truthCamera.eye);
        const TVector3D& r2 = truthCamera.rows[2];
        const TVector3D& r0 = truthCamera.rows[0];
        // The angles back from the rows: r2 = (sb sa, -sb ca, cb),
        // r0.z = sg sb, r1.z = cg sb.
        const double alpha = std::atan2(r2.x, -r2.y);
        const double beta = std::acos(r2.z);
        const double gamma = std::atan2(r0.z, truthCamera.rows[1].z);
        camera.SetAngles(TVector3D(alpha, beta, gamma));
        camera.SetFocalLength(truthCamera.f);
        camera.SetCenter(TVector2D(truthCamera.cx, truthCamera.cy));
    }
    EXPECT_LT(PinRms(scene), 1e-4);
}

TEST_P(BoxSolveCases, RepeatedSolvesReachTheTruth) {
    TWorldScene scene;
    ReadStartDocument(scene, GetParam());
    const sTruth truth = ReadTruth(GetParam());
    scene.SetEditLocked(0);
    // The full solve holds one shape variable of the first primitive in list
    // order, which sets the scale.
    TPrimitive* held = scene.GetPrimitive(0);
    const double heldStart = held->GetParameterValue(6);
    const double startRms = PinRms(scene);
    ASSERT_GT(startRms, 1.0);

    double rms = startRms;
    for (int solve = 0; solve < kMaxSolves && rms >= 2e-4; ++solve) {
        TScriptedProgressBar progress;
        SolveSceneWithProgress(scene, progress, 20);
        rms = PinRms(scene);
    }
    EXPECT_LT(rms, 0.01) << "from " << startRms;
    EXPECT_DOUBLE_EQ(held->GetParameterValue(6), heldStart);

    const double scale = heldStart / truth.boxes.at(held->GetName().CharPointer()).l;
    const sBoxTruth& first = truth.boxes.at("Box1");
    TPrimitive* firstBox = scene.FindPrimitive("Box1");
    const TVector3D firstOrigin(firstBox->GetParameterValue(3),
                                firstBox->GetParameterValue(4), 0);
    const double firstAlpha = firstBox->GetParameterValue(0);
    for (const auto& [name, box] : truth.boxes) {
        TPrimitive* p = scene.FindPrimitive(TRefString(name.c_str()));
        EXPECT_NEAR(p->GetParameterValue(6) / scale, box.l, 1e-4 * box.l) << name;
        EXPECT_NEAR(p->GetParameterValue(7) / scale, box.w, 1e-4 * box.w) << name;
        EXPECT_NEAR(p->GetParameterValue(8) / scale, box.h, 1e-4 * box.h) << name;
        EXPECT_NEAR(WrappedAngle(p->GetParameterValue(0) - firstAlpha -
                                 (box.alpha - first.alpha)),
                    0.0, 1e-4)
            << name;
        const TVector3D found = IntoBoxFrame(
            TVector3D(p->GetParameterValue(3), p->GetParameterValue(4), 0) - firstOrigin,
            firstAlpha);
        const TVector3D expected =
            IntoBoxFrame(TVector3D(box.x0 - first.x0, box.y0 - first.y0, 0), first.alpha);
        ExpectVectorNear(found * (1.0 / scale), expected, 1e-3, name);
    }
    for (const auto& [name, truthCamera] : truth.cameras) {
        TWorldCamera& camera = scene.FindImage(TRefString(name.c_str()))->GetCamera();
        EXPECT_NEAR(camera.GetFocalLength(), truthCamera.f, 1e-3 * truthCamera.f) << name;
        EXPECT_NEAR(camera.GetCenter().x, truthCamera.cx, 1e-4) << name;
        EXPECT_NEAR(camera.GetCenter().y, truthCamera.cy, 1e-4) << name;
        TVector3D rows[3];
        RecoveredRows(camera, rows);
        const sRelativePose found =
            Relative(camera.GetEye(), rows, firstOrigin, firstAlpha, scale);
        const sRelativePose expected =
            Relative(truthCamera.eye, truthCamera.rows, TVector3D(first.x0, first.y0, 0),
                     first.alpha, 1.0);
        ExpectPoseNear(found, expected, 2e-3, 1e-4, name);

        const auto pnp = truth.pnp.find(name);
        if (pnp == truth.pnp.end()) continue;
        const sRelativePose opencv =
            Relative(pnp->second.eye, pnp->second.rows, TVector3D(first.x0, first.y0, 0),
                     first.alpha, 1.0);
        ExpectPoseNear(found, opencv, 2e-3, 1e-4, name + " against solvePnP");
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, BoxSolveCases, ::testing::Range(0, kCaseCount));

TEST(BoxSolveFixtureTest, OneCaseCarriesTheOpenCvCamera) {
    EXPECT_EQ(ReadTruth(kPnpCase).pnp.size(), 1u);
}

}  // namespace
