// Tests of the outline conics: sympy reference values of the defining
// determinants and discriminant, central differences of every block, the
// circle and sphere cases, and degenerate input.
#include "model/conicoutline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

using TFive = std::array<double, kFivePointOutputs>;
using TOutline = std::array<double, kOutlineOutputs>;
using TInputs = std::array<double, kOutlineInputs>;

// Takes the points as one array in the order x1, y1, ..., x5, y5, so that CentralDifferenceBlocks
// can shift a single coordinate by index and call this directly.
TFive Five(const std::array<double, kFivePointInputs>& p) {
    TFive out;
    ConicThroughFivePoints(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9],
                           out);
    return out;
}

std::array<double, kConicCoefficients> Outline(const TInputs& in) {
    std::array<double, kConicCoefficients> out;
    ProjectQuadricOutline(in, out);
    return out;
}

TOutline OutlineWithDerivatives(const TInputs& in) {
    TOutline out;
    ProjectQuadricOutlineWithDerivatives(in, out);
    return out;
}

// The input behind each derivative block of the outline.
std::size_t OutlineInputOfBlock(std::size_t block) {
    if (block < kOutlineBlockF) return block;  // r0, r1, r2, e
    // The blocks run F, CX, CY but the inputs run CX, CY, F, so these three need explicit cases:
    // block 12 is input 14, block 13 is input 12 and block 14 is input 13.
    if (block == kOutlineBlockF) return kOutlineF;
    if (block == kOutlineBlockCX) return kOutlineCX;
    if (block == kOutlineBlockCY) return kOutlineCY;
    // Skips W and H, inputs 15 and 16, which have no block: block 15 (a11) is input 17 and block
    // 21 (c) is input 23.
    return kOutlineA11 + (block - kOutlineBlockQuadric);
}

double MaxAbs(const double* v, std::size_t n) {
    double m = 0.0;
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, std::abs(v[i]));
    return m;
}

// Compares block by block (coefficients, then each derivative block), each
// relative to the largest reference value of its block.
void ExpectBlocksClose(std::size_t n, const double* got, const double* want,
                       double tolerance) {
    // Gives a block whose reference is all zero some room for rounding: if the largest reference
    // is 1e6, such a block is scaled by 1e-6 instead of 0. If the whole reference is zero, the
    // floor is zero too and only exact equality passes.
    const double floor = 1e-12 * MaxAbs(want, n);
    // n must be a multiple of six, because the inner loop reads a whole block each time.
    for (std::size_t b = 0; b < n; b += kConicCoefficients) {
        const double scale = std::max(MaxAbs(want + b, kConicCoefficients), floor);
        for (std::size_t k = b; k < b + kConicCoefficients; ++k) {
            EXPECT_NEAR(got[k], want[k], tolerance * scale)
                << "block " << b / kConicCoefficients << " coefficient " << k - b;
        }
    }
}

// A generic camera and ellipsoid-like quadric with the eye outside it.
TInputs RandomOutlineInputs(std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    TInputs in;
    // The nine axis entries are drawn independently, so r0, r1 and r2 are not orthonormal. The
    // derivative blocks treat them as independent inputs, and the formulas don't need a rotation.
    for (std::size_t i = 0; i < 9; ++i) in[i] = unit(rng);
    for (std::size_t i = 0; i < 3; ++i) in[kOutlineEye + i] = 6.0 * unit(rng);
    in[kOutlineCX] = 0.2 * unit(rng);
    in[kOutlineCY] = 0.2 * unit(rng);
    // Stays between 0.5 and 2.5, away from zero, because the pixel mapping divides by H F.
    in[kOutlineF] = 1.5 + unit(rng);
    in[kOutlineW] = 640.0;
    in[kOutlineH] = 480.0;
    for (std::size_t i = 0; i < 3; ++i) in[kOutlineA11 + i] = 1.2 + 0.5 * unit(rng);
    for (std::size_t i = 0; i < 3; ++i) in[kOutlineB1 + i] = unit(rng);
    // Between -1.4 and -0.6. With the squared coefficients between 0.7 and 1.7, the quadric is
    // negative at the origin and so is always a real ellipsoid.
    in[kOutlineC] = -1.0 + 0.4 * unit(rng);
    return in;
}

TEST(ConicOutlineTest, AgreesWithSympyDeterminantsAndDiscriminant) {
    std::ifstream file(testutil::SourcePath("model/testdata/conicoutline.txt"));
    ASSERT_TRUE(file) << "missing fixture";
    std::string line;
    int fives = 0, outlines = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        // The classic locale makes the decimal separator a point whatever the global locale is.
        fields.imbue(std::locale::classic());
        std::string kind;
        fields >> kind;
        std::vector<double> v;
        // Stops at the first field that is not a number, so a damaged or short line shows up in
        // the size checks below.
        for (double x; fields >> x;) v.push_back(x);
        if (kind == "five") {
            ASSERT_EQ(v.size(), kFivePointInputs + kFivePointOutputs);
            std::array<double, kFivePointInputs> p;
            std::copy_n(v.begin(), kFivePointInputs, p.begin());
            const TFive got = Five(p);
            // The reference values follow the 10 inputs on the same line: six coefficients, then
            // the ten blocks, 76 numbers in all.
            ExpectBlocksClose(kFivePointOutputs, got.data(), v.data() + kFivePointInputs,
                              testutil::kTight);
            ++fives;
        } else {
            // Any other kind stops the test here, and so does a blank line, which leaves the kind
            // empty.
            ASSERT_EQ(kind, "outline");
            ASSERT_EQ(v.size(), kOutlineInputs + kOutlineOutputs);
            TInputs in;
            std::copy_n(v.begin(), kOutlineInputs, in.begin());
            const double* want = v.data() + kOutlineInputs;
            const TOutline got = OutlineWithDerivatives(in);
            ExpectBlocksClose(kOutlineOutputs, got.data(), want, testutil::kTight);
            // The routine without derivatives is held to the same reference, of which only the
            // first six values are read.
            const auto plain = Outline(in);
            ExpectBlocksClose(kConicCoefficients, plain.data(), want, testutil::kTight);
            ++outlines;
        }
    }
    // Without these counts an empty fixture would pass without comparing anything.
    EXPECT_GT(fives, 0);
    EXPECT_GT(outlines, 0);
}

// Central differences of the six coefficients that |coefficients| gives at
// |x|, one block per entry of |inputs| (the input index behind each block).
template <typename TArgs, typename TFunc>
std::vector<double> CentralDifferenceBlocks(const TArgs& x,
                                            const std::vector<std::size_t>& inputs,
                                            TFunc coefficients) {
    std::vector<double> numeric;
    for (std::size_t i : inputs) {
        // The step is relative for large inputs and absolute for small ones: 5e-6 at x = -5, but
        // 1e-6 at x = 0.2, so it cannot shrink to zero with the input.
        const double step = 1e-6 * std::max(1.0, std::abs(x[i]));
        TArgs plus = x, minus = x;
        plus[i] += step;
        minus[i] -= step;
        const auto fp = coefficients(plus), fm = coefficients(minus);
        // Only the first six values are differenced, so the function may return blocks after them,
        // as Five does. The result holds no coefficients of its own, which is why callers compare
        // it from offset six of the analytic output.
        for (std::size_t k = 0; k < kConicCoefficients; ++k) {
            numeric.push_back((fp[k] - fm[k]) / (2.0 * step));
        }
    }
    return numeric;
}

TEST(ConicOutlineTest, FivePointBlocksMatchCentralDifferences) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-2.0, 2.0);
    std::vector<std::size_t> inputs(kFivePointInputs);
    for (std::size_t j = 0; j < kFivePointInputs; ++j) inputs[j] = j;
    for (int trial = 0; trial < 5; ++trial) {
        std::array<double, kFivePointInputs> p;
        for (double& x : p) x = coord(rng);
        const std::vector<double> numeric = CentralDifferenceBlocks(p, inputs, Five);
        // The temporary array lives until the end of the full expression, so the pointer stays
        // valid during the call. The tolerance is the loose one because a difference quotient with
        // a step near 1e-6 loses many digits to cancellation.
        ExpectBlocksClose(numeric.size(), Five(p).data() + kConicCoefficients,
                          numeric.data(), testutil::kLoose);
    }
}

TEST(ConicOutlineTest, OutlineBlocksMatchCentralDifferences) {
    std::mt19937 rng(11);
    std::vector<std::size_t> inputs(kOutlineBlocks);
    for (std::size_t j = 0; j < kOutlineBlocks; ++j) inputs[j] = OutlineInputOfBlock(j);
    for (int trial = 0; trial < 5; ++trial) {
        const TInputs in = RandomOutlineInputs(rng);
        const std::vector<double> numeric = CentralDifferenceBlocks(in, inputs, Outline);
        ExpectBlocksClose(numeric.size(),
                          OutlineWithDerivatives(in).data() + kConicCoefficients,
                          numeric.data(), testutil::kLoose);
    }
}

TEST(ConicOutlineTest, FivePointsOnTheUnitCircleGiveTheCircle) {
    TFive out = Five({1, 0, 0, 1, -1, 0, 0, -1, 0.6, 0.8});
    ApplyConicSign(out);
    const double k = out[kConicXX];
    ASSERT_GT(k, 0.0);
    // The coefficients have no fixed scale, so the expected circle k (x^2 + y^2 - 1) takes its k
    // from the result itself.
    const double want[6] = {k, 0.0, k, 0.0, 0.0, -k};
    for (std::size_t m = 0; m < 6; ++m) EXPECT_NEAR(out[m], want[m], 1e-12 * k) << m;
    EXPECT_LT(EvaluateConic(std::span<const double, 6>(out.data(), 6), 0.0, 0.0), 0.0);
}

// The unit sphere from (0, 0, -10) looking along +z, W = H = 100.
TInputs UnitSphereView() {
    // The braces zero the inputs not set below, among them the principal-point offsets and the
    // linear terms of the quadric.
    TInputs in{};
    in[kOutlineR0 + 0] = 1.0;
    in[kOutlineR1 + 1] = 1.0;
    in[kOutlineR2 + 2] = 1.0;
    in[kOutlineEye + 2] = -10.0;
    in[kOutlineF] = 1.0;
    in[kOutlineW] = 100.0;
    in[kOutlineH] = 100.0;
    in[kOutlineA11] = in[kOutlineA22] = in[kOutlineA33] = 1.0;
    in[kOutlineC] = -1.0;
    return in;
}

struct TSphereCase {
    const char* name;
    std::size_t input;  // changed input, or kOutlineInputs for none
    double value;
    double centreU, centreV, radius;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TSphereCase& c, std::ostream* os) {
    *os << c.name;
}

class SphereOutlineTest : public testing::TestWithParam<TSphereCase> {};

TEST_P(SphereOutlineTest, IsTheExpectedCircle) {
    const TSphereCase& c = GetParam();
    TInputs in = UnitSphereView();
    // kOutlineInputs is one past the last input, so the base case changes nothing.
    if (c.input < kOutlineInputs) in[c.input] = c.value;
    auto q = Outline(in);
    ApplyConicSign(q);
    const double k = q[kConicXX];
    ASSERT_GT(k, 0.0);
    EXPECT_NEAR(q[kConicYY], k, 1e-12 * k);
    EXPECT_NEAR(q[kConicXY], 0.0, 1e-12 * k);
    // Completing the square in k (u^2 + v^2) + c_x u + c_y v + c_1 gives the centre here and the
    // squared radius u^2 + v^2 - c_1 / k below.
    const double u = -q[kConicX] / (2.0 * k), v = -q[kConicY] / (2.0 * k);
    EXPECT_NEAR(u, c.centreU, 1e-9);
    EXPECT_NEAR(v, c.centreV, 1e-9);
    EXPECT_NEAR(std::sqrt(u * u + v * v - q[kConic1] / k), c.radius, 1e-9);
    EXPECT_LT(EvaluateConic(q, u, v), 0.0);  // negative inside
}

// From distance 10 the tangent cone of the unit sphere has slope 1 / sqrt(10^2 - 1), and one unit
// of slope spans H F = 100 pixels, which gives about 10.05.
const double kSphereRadius = 100.0 / std::sqrt(99.0);

// The expected values follow from the pixel mapping. CX = 0.1 moves the centre by H CX = 10
// pixels, to 60. H = 200 moves the middle row to 100 and doubles the radius, since the scale is H
// F and not W F.
INSTANTIATE_TEST_SUITE_P(
    ConicOutline, SphereOutlineTest,
    testing::Values(
        TSphereCase{"Base", kOutlineInputs, 0.0, 50, 50, kSphereRadius},
        TSphereCase{"DoubleFocal", kOutlineF, 2.0, 50, 50, 2 * kSphereRadius},
        TSphereCase{"PrincipalPointX", kOutlineCX, 0.1, 60, 50, kSphereRadius},
        TSphereCase{"TallerPhoto", kOutlineH, 200.0, 50, 100, 2 * kSphereRadius}),
    [](const testing::TestParamInfo<TSphereCase>& testInfo) {
        // This becomes part of the test name, so each case name must be unique and purely
        // alphanumeric.
        return testInfo.param.name;
    });

TEST(ConicOutlineTest, SphereRightOfTheAxisHasItsCentreLeftOfMiddle) {
    TInputs in = UnitSphereView();
    in[kOutlineB1] = -2.0;  // (x - 1)^2 + y^2 + z^2 - 1
    in[kOutlineC] = 0.0;
    auto q = Outline(in);
    ApplyConicSign(q);
    // u falls as xi grows. The outline spans xi = 0 to 20/99, so its centre lies near u = 50 -
    // 10.1 = 39.9. The formula holds for this ellipse because the view is symmetric in v, which
    // leaves no c_xy term.
    EXPECT_LT(-q[kConicX] / (2.0 * q[kConicXX]), 50.0);
}

bool AllFinite(std::span<const double> v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

TEST(ConicOutlineTest, CoincidentOrCollinearPointsGiveAVanishingFiniteConic) {
    const std::array<std::array<double, kFivePointInputs>, 3> cases = {{
        {0.3, 0.7, 0.3, 0.7, -1.1, 0.2, 0.9, -0.4, 0.5, 1.3},   // first two coincide
        {0.3, 0.7, -1.1, 0.2, 0.9, -0.4, 0.5, 1.3, 0.5, 1.3},   // last two coincide
        {0.0, 0.0, 1.0, 1.0, 2.0, 2.0, -3.0, -3.0, 0.5, -1.0},  // four on a line
    }};
    // The determinants are not normalised, so a well-placed set of points supplies the size
    // against which "vanishing" is judged.
    const TFive generic = Five({1, 0, 0, 1, -1, 0, 0, -1, 0.6, 0.8});
    const double scale = MaxAbs(generic.data(), kConicCoefficients);
    for (const auto& p : cases) {
        const TFive out = Five(p);
        EXPECT_TRUE(AllFinite(out));
        // Only the coefficients must vanish. The derivative blocks need not, since moving one
        // point can make the conic unique again, so they are checked for finiteness alone.
        EXPECT_LT(MaxAbs(out.data(), kConicCoefficients), 1e-12 * scale);
    }
}

TEST(ConicOutlineTest, EyeOnTheQuadricGivesTheDoubledTangentLine) {
    TInputs in = UnitSphereView();
    // 0.36 + 0.64 = 1 puts the eye on the sphere, so the second term of the discriminant drops out
    // and a square remains. On the axis, at (0, 0, -1), that square would not depend on u, and
    // c_xx would be zero.
    in[kOutlineEye + 0] = 0.6;  // on the sphere, off the viewing axis
    in[kOutlineEye + 2] = -0.8;
    const TOutline out = OutlineWithDerivatives(in);
    EXPECT_TRUE(AllFinite(out));
    ASSERT_GT(std::abs(out[kConicXX]), 0.0);
    // A doubled line: the conic's quadratic part is a perfect square.
    const double disc = out[kConicXY] * out[kConicXY] - 4 * out[kConicXX] * out[kConicYY];
    EXPECT_NEAR(disc, 0.0, 1e-12 * out[kConicXX] * out[kConicXX]);
}

TEST(ConicOutlineTest, NoPhotographOrNaNInputGivesAllZeros) {
    TInputs noHeight = UnitSphereView();
    noHeight[kOutlineH] = 0.0;
    TInputs nanFocal = UnitSphereView();
    nanFocal[kOutlineF] = std::nan("");
    for (const TInputs& in : {noHeight, nanFocal}) {
        const TOutline out = OutlineWithDerivatives(in);
        EXPECT_EQ(MaxAbs(out.data(), out.size()), 0.0);
        const auto plain = Outline(in);
        EXPECT_EQ(MaxAbs(plain.data(), plain.size()), 0.0);
    }
    const TFive five = Five({std::nan(""), 0, 0, 1, -1, 0, 0, -1, 0.6, 0.8});
    EXPECT_EQ(MaxAbs(five.data(), five.size()), 0.0);
}

TEST(ConicOutlineTest, SignRuleMakesTheSquareCoefficientNonNegative) {
    // Six coefficients and one block: the negative c_xx must flip the block along with the
    // coefficients, or the derivatives would belong to the opposite sign of Q.
    std::array<double, 12> v = {-2, 1, -3, 4, 5, -6, 1, 2, 3, 4, 5, 6};
    ApplyConicSign(v);
    EXPECT_EQ(v[0], 2.0);
    EXPECT_EQ(v[5], 6.0);
    EXPECT_EQ(v[11], -6.0);
    // A zero c_xx is not below zero, so nothing is flipped.
    std::array<double, 6> zero = {0, 1, 1, 1, 1, 1};
    ApplyConicSign(zero);
    EXPECT_EQ(zero[1], 1.0);
}

}  // namespace
