// The camera block: every local derivative against central differences,
// agreement of the two evaluations, the known outputs and the caching.
#include "scene/camera/worldcamerablock.h"

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "model/changestamp.h"
#include "model/stateobject.h"
#include "scene/camera/worldcamera.h"
#include "testutil/testutil.h"

namespace {

// Exercises the camera formulas at two levels. Some cases call EvaluateWorldCameraBlock on plain
// arrays and check its numbers against central differences, against hand-derived dependencies or
// against angles whose rotation is known. The others go through block objects bound to a state
// object or a camera, and check that bindings, cached values and cloning behave. SampleInputs
// feeds the two cases that sweep many camera poses; the rest use fixed inputs or a default camera.
constexpr std::uint32_t kIn = TWorldCameraBlock::kInputCount;
constexpr std::uint32_t kOut = TWorldCameraBlock::kOutputCount;

// A block whose inputs read a state object of nine variables directly.
struct BoundBlock {
    // Input i reads variable i, so the order of the array given to Set is the block's input order.
    // The object is declared before the block and is therefore destroyed after it, so the bindings
    // never outlive their target.
    BoundBlock() : object(kIn), block("camera") {
        for (std::uint32_t i = 0; i < kIn; ++i) block.BindInput(i, i, &object);
    }
    void Set(const double (&in)[kIn]) {
        for (std::uint32_t i = 0; i < kIn; ++i) object.SetValue(i, in[i]);
    }
    TStateObject object;
    TWorldCameraBlock block;
};

// Seeded camera inputs: eye within 20 of the origin, any angles, a focal
// length between 10 and 80 and a principal point within half a height.
std::vector<std::array<double, kIn>> SampleInputs() {
    // The fixed seed repeats the same engine sequence on every run. The distributions' mapping to
    // doubles is left to the standard library, so the samples may differ between platforms. Angles
    // up to 3.2 go just past pi and so cover a full turn.
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> eye(-20, 20), angle(-3.2, 3.2), f(10, 80),
        c(-0.5, 0.5);
    std::vector<std::array<double, kIn>> cases;
    // A fixed pose with a centred principal point comes first; its scaled focal length is 39.786 /
    // 25 = 1.59144. With the 40 random ones this makes 41 cases.
    cases.push_back({15.87212, 6.04656, 8.3062, 1.86091, 1.13263, 0.01524, 39.786, 0, 0});
    for (int k = 0; k < 40; ++k) {
        // Elements of a braced list are evaluated left to right, so the draws are taken in input
        // order.
        cases.push_back({eye(rng), eye(rng), eye(rng), angle(rng), angle(rng), angle(rng),
                         f(rng), c(rng), c(rng)});
    }
    return cases;
}

TEST(WorldCameraBlockTest, EveryDerivativeEqualsCentralDifference) {
    // The step balances two errors: truncation shrinks with its square, about 1e-12, while
    // rounding grows as it gets smaller. For outputs near 100 rounding gives roughly 1e-16 * 100 /
    // 1e-6 = 1e-8, still below the tolerance of 1e-7.
    constexpr double kStep = 1e-6;
    for (const auto& sample : SampleInputs()) {
        double in[kIn];
        std::copy(sample.begin(), sample.end(), in);
        double values[kOut];
        TDenseMatrix d(kOut, kIn);
        EvaluateWorldCameraBlock(in, values, &d);
        for (std::uint32_t i = 0; i < kIn; ++i) {
            double up[kOut], down[kOut], x[kIn];
            // Copied afresh for each input, so that only input i differs from the sample.
            std::copy(in, in + kIn, x);
            x[i] = in[i] + kStep;
            EvaluateWorldCameraBlock(x, up, nullptr);
            x[i] = in[i] - kStep;
            EvaluateWorldCameraBlock(x, down, nullptr);
            for (std::uint32_t j = 0; j < kOut; ++j) {
                const double numeric = (up[j] - down[j]) / (2 * kStep);
                // Makes the tolerance relative for large derivatives and absolute for small ones:
                // a slope of 50 may be off by 5e-6, a slope of 0.01 by 1e-7.
                const double scale = std::max(1.0, std::fabs(numeric));
                EXPECT_NEAR(d[j][i], numeric, 1e-7 * scale)
                    << "output " << j << " input " << i;
            }
        }
    }
}

// Exact equality is fair here because both methods run the same statements for the outputs; a null
// jacobian only returns before the derivative part. Both are called directly, so no cached value
// can stand in for a result.
TEST(WorldCameraBlockTest, EvaluateAndEvaluateValuesAgreeBitForBit) {
    BoundBlock b;
    for (const auto& sample : SampleInputs()) {
        double in[kIn];
        std::copy(sample.begin(), sample.end(), in);
        b.Set(in);
        TDenseVector full(kOut), alone(kOut);
        TDenseMatrix d(kOut, kIn);
        b.block.Evaluate(full, d);
        b.block.EvaluateValues(alone);
        for (std::uint32_t j = 0; j < kOut; ++j) EXPECT_EQ(full[j], alone[j]) << j;
    }
}

// The non-zero pattern of the local derivatives, per output: bit i for input
// i (EX, EY, EZ, alpha, beta, gamma, f, CX, CY).
TEST(WorldCameraBlockTest, DependsOnTheListedInputsOnly) {
    // kE covers the three eye bits, 1 + 2 + 4 = 7. Output 3, for instance, expects 7 + 8 + 16 + 32
    // + 64 + 128 = 255, every input but CY.
    constexpr unsigned kE = 7, kA = 1 << 3, kB = 1 << 4, kG = 1 << 5, kF = 1 << 6,
                       kCx = 1 << 7, kCy = 1 << 8;
    // The third entry of each matrix row lacks alpha because the rotation's third column is (sg
    // sb, cg sb, cb). Only the fourth column and the eye outputs depend on the eye.
    const unsigned expected[kOut] = {kA | kB | kG | kF | kCx,
                                     kA | kB | kG | kF | kCx,
                                     kB | kG | kF | kCx,
                                     kE | kA | kB | kG | kF | kCx,
                                     kA | kB | kG | kF | kCy,
                                     kA | kB | kG | kF | kCy,
                                     kB | kG | kF | kCy,
                                     kE | kA | kB | kG | kF | kCy,
                                     kA | kB,
                                     kA | kB,
                                     kB,
                                     kE | kA | kB,
                                     kA | kB,
                                     kA | kB,
                                     kB,
                                     kE | kA | kB,
                                     kA | kB | kG,
                                     kA | kB | kG,
                                     kB | kG,
                                     kA | kB | kG,
                                     kA | kB | kG,
                                     kB | kG,
                                     kA | kB,
                                     kA | kB,
                                     kB,
                                     1,
                                     2,
                                     4,
                                     kF,
                                     kCx,
                                     kCy};
    // No angle is a multiple of a quarter turn and no other input is zero, so a real dependence
    // does not vanish by accident and get mistaken for a missing one.
    const double in[kIn] = {1.5, -2.5, 3.25, 0.4, 0.9, -1.3, 30.0, 0.1, -0.2};
    double values[kOut];
    TDenseMatrix d(kOut, kIn);
    EvaluateWorldCameraBlock(in, values, &d);
    for (std::uint32_t j = 0; j < kOut; ++j) {
        unsigned pattern = 0;
        for (std::uint32_t i = 0; i < kIn; ++i) {
            // Comparing with exact zero works because independent entries are filled with zero or
            // built from zero factors; a negative zero also compares equal.
            if (d[j][i] != 0.0) pattern |= 1u << i;
        }
        EXPECT_EQ(pattern, expected[j]) << "output " << j;
    }
}

TEST(WorldCameraBlockTest, DefaultCameraHasScaledFocalLengthOfDefaults) {
    TWorldCamera camera;
    TWorldCameraBlock& block = camera.GetFunctionBlock();
    // 1.59144 corresponds to a default focal length of 39.786, and the derivative below is 1 / 25
    // = 0.04 whatever the focal length.
    EXPECT_NEAR(block.GetValue(TWorldCameraBlock::kScaledFocalOutput), 1.59144, 1e-12);
    TDenseVector values(kOut);
    TDenseMatrix d(kOut, kIn);
    block.Evaluate(values, d);
    EXPECT_DOUBLE_EQ(d[TWorldCameraBlock::kScaledFocalOutput][6], 0.04);
    EXPECT_EQ(block.GetName(), TRefString("camera"));
    EXPECT_EQ(block.GetCamera(), &camera);
}

TEST(WorldCameraBlockTest, ZeroAnglesLookDownTheWorldZAxis) {
    // Cosines of 1 and sines of 0 are exact, so the rotation is exactly the identity and needs no
    // tolerance. Its diagonal lies at k = 0, 4 and 8, and the last matrix row gives the depth z -
    // 3.
    const double in[kIn] = {1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 25.0, 0.0, 0.0};
    double out[kOut];
    EvaluateWorldCameraBlock(in, out, nullptr);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(out[TWorldCameraBlock::kRotationOutput + k], k % 4 == 0 ? 1.0 : 0.0);
    }
    EXPECT_EQ(out[12], 0.0);
    EXPECT_EQ(out[13], 0.0);
    EXPECT_EQ(out[14], 1.0);
    EXPECT_EQ(out[15], -3.0);
}

// With beta zero the rotation depends only on alpha + gamma, here 0.7 - 0.3 = 0.4, so both angle
// columns must match. The small tolerance allows for products summed in a different order.
TEST(WorldCameraBlockTest, WithoutBetaAlphaAndGammaTurnAlike) {
    const double in[kIn] = {1.0, 2.0, 3.0, 0.7, 0.0, -0.3, 25.0, 0.0, 0.0};
    double out[kOut];
    TDenseMatrix d(kOut, kIn);
    EvaluateWorldCameraBlock(in, out, &d);
    for (std::uint32_t j = 16; j < 25; ++j) EXPECT_NEAR(d[j][3], d[j][5], 1e-15) << j;
}

TEST(WorldCameraBlockTest, ViewMatrixMapsPointsToImageAndDepth) {
    const double in[kIn] = {1.0, -2.0, 0.5, 0.3, 1.1, -0.4, 30.0, 0.05, -0.1};
    double out[kOut];
    EvaluateWorldCameraBlock(in, out, nullptr);
    // P - E is (3, 4, -1.5). The expected values subtract the eye first, whereas the matrix
    // carries it in its fourth column, so agreement checks that column too.
    const TVector3D p(4.0, 2.0, -1.0), e(in[0], in[1], in[2]);
    const TVector3D r0(out[16], out[17], out[18]), r1(out[19], out[20], out[21]),
        r2(out[22], out[23], out[24]);
    const double xc = Dot(r0, p - e), yc = Dot(r1, p - e), z = Dot(r2, p - e);
    const double F = 30.0 / 25.0;
    const double expected[4] = {0.05 * z - F * xc, -0.1 * z + F * yc, 0.5 * z - 0.5, z};
    for (int r = 0; r < 4; ++r) {
        const double q = out[4 * r] * p.x + out[4 * r + 1] * p.y + out[4 * r + 2] * p.z +
                         out[4 * r + 3];
        EXPECT_NEAR(q, expected[r], 1e-12) << "row " << r;
    }
}

// Counts the evaluations of the values.
class CountingBlock : public TWorldCameraBlock {
  public:
    CountingBlock() : TWorldCameraBlock("camera") {}
    // Evaluate does not pass through here, so only value requests are counted.
    void EvaluateValues(TDenseVector& values) override {
        ++evaluations;
        TWorldCameraBlock::EvaluateValues(values);
    }
    int evaluations = 0;
};

TEST(WorldCameraBlockTest, EvaluatesOncePerChange) {
    TWorldCamera camera;
    CountingBlock block;
    block.BindToCamera(camera);
    TMatrix3D m;
    block.GetViewMatrix(m);
    // Seventeen reads so far, sixteen for the matrix and this one, share a single evaluation.
    block.GetValue(28);
    EXPECT_EQ(block.evaluations, 1);
    camera.SetFocalLength(50.0);
    // 50 / 25 is exactly 2, so a stale value would show at once.
    EXPECT_EQ(block.GetValue(28), 2.0);
    block.GetViewMatrix(m);
    EXPECT_EQ(block.evaluations, 2);
    camera.SetEye(TVector3D(0, 0, 1));
    block.GetViewMatrix(m);
    // With the eye at (0, 0, 1) the last entry is minus r2's third component, which is the entry
    // before it.
    EXPECT_EQ(m[3][3], -m[3][2]);
    EXPECT_EQ(block.evaluations, 3);
}

TEST(WorldCameraBlockTest, CloneKeepsNameAndDropsBindings) {
    TWorldCamera camera;
    std::unique_ptr<TFunctionBlock> clone = camera.GetFunctionBlock().Clone();
    EXPECT_EQ(clone->GetName(), TRefString("camera"));
    EXPECT_EQ(clone->GetCount(), kOut);
    EXPECT_EQ(clone->GetInputCount(), kIn);
    std::uint32_t index = 99;
    // Starts non-null so that the check below proves GetInputBinding cleared it.
    TPort* port = &camera;
    clone->GetInputBinding(0, index, port);
    EXPECT_EQ(port, nullptr);
}

}  // namespace
