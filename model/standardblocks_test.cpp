// The standard blocks: their values, their local derivatives against central
// differences (alone and chained), their copies, records and names.
#include "model/standardblocks.h"

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "model/persisttext.h"
#include "model/stateobject.h"
#include "model/statevector.h"
#include "testutil/testutil.h"

namespace {

// Tests build inputs in a TStateObject, bind them to a block and read the outputs back, mostly
// with exact comparisons. For derivatives they then add the object's variables to a TStateVector,
// whose entries become the coordinates that gradients refer to; a variable left out counts as a
// constant. The shared helper moves one entry at a time and reads the block again, so it depends
// on the vector's SetValue making cached block values stale. Remaining tests look at copies,
// stored records and creation by type name.
constexpr double kStep = 1e-6;
// For values near 1, rounding contributes about 1e-16 / 1e-6 = 1e-10 to a difference quotient and
// truncation about the step squared, 1e-12, so 1e-7 leaves room for larger values and steeper
// functions.
constexpr double kDifferenceTolerance = 1e-7;

// Expects every element of |port|'s gradient of |output| to equal the
// central difference over each entry of |vector| (a missing element is 0).
void ExpectGradientMatchesCentralDifferences(TPort& port, std::uint32_t output,
                                             TStateVector& vector) {
    const std::uint32_t n = vector.GetCount();
    // Taken by value: the loop below changes the inputs and makes the port evaluate again, while
    // the analytic side must stay at the unperturbed point.
    TSparseVector gradient = port.GetGradient(output);
    EXPECT_EQ(gradient.GetDeclaredDim(), n);
    std::vector<double> analytic(n, 0.0), numeric(n);
    gradient.AddScaledTo(analytic.data(), 1.0);
    for (std::uint32_t k = 0; k < n; ++k) {
        const double x = vector.GetValue(k);
        vector.SetValue(k, x + kStep);
        const double up = port.GetValue(output);
        vector.SetValue(k, x - kStep);
        const double down = port.GetValue(output);
        // Puts the saved number back instead of adding the step again, since (x - h) + h can round
        // to something other than x and shift the point for the following entries.
        vector.SetValue(k, x);
        // For a product 3 x 4 and the left factor: (12.000004 - 11.999996) / 0.000002 = 4, the
        // right factor.
        numeric[k] = (up - down) / (2.0 * kStep);
    }
    SCOPED_TRACE("output " + std::to_string(output));
    testutil::ExpectArraysClose(n, analytic.data(), numeric.data(), kDifferenceTolerance);
}

TEST(StandardBlocksTest, MultiplyGivesProductAndSwappedDerivatives) {
    TStateObject object(2);
    object.SetValue(0, 3.0);
    object.SetValue(1, 4.0);
    TMultiplyBlock block(&object, 0, &object, 1);
    EXPECT_EQ(block.GetValue(0), 12.0);
    TStateVector vector;
    vector.AddVariable(object, 0);
    vector.AddVariable(object, 1);
    // Asked for only after both variables are in the vector; an unbound variable has an empty
    // gradient and would contribute no element.
    const TSparseVector& g = block.GetGradient(0);
    ASSERT_EQ(g.GetCount(), 2u);
    // Entry 0 is the left factor, 3, and the derivative with respect to it is the other factor, 4.
    EXPECT_EQ(g.GetEntry(0).value, 4.0);
    EXPECT_EQ(g.GetEntry(1).value, 3.0);
    EXPECT_EQ(block.GetInputName(0), TRefString("leftOp"));
    EXPECT_EQ(block.GetInputName(1), TRefString("rightOp"));
    EXPECT_EQ(block.GetOutputName(0), TRefString("product"));
}

TEST(StandardBlocksTest, UnboundAddConstantUsesNineDecimalQuarterTurn) {
    TStateObject object(1);
    std::unique_ptr<TFunctionBlock> block = CreateFunctionBlock("AddConstantBlock");
    ASSERT_NE(block, nullptr);
    block->BindInput(0, 0, &object);
    // The variable is 0.0, so the sum is the block's constant itself and can be compared exactly.
    EXPECT_EQ(block->GetValue(0), 1.570796327);
    // The constant lies about 2.051e-10 above pi/2. The tolerance of 1e-12 is narrow enough to
    // tell it from the double nearest to pi/2, which would give a difference of 0.
    EXPECT_NEAR(block->GetValue(0) - M_PI / 2.0, 2.05e-10, 0.01e-10);
    EXPECT_EQ(block->GetInputName(0), TRefString("leftOp"));
    EXPECT_EQ(block->GetOutputName(0), TRefString("sum"));
}

TEST(StandardBlocksTest, AddConstantOverManyOutputsAndInPlaceConstant) {
    TStateObject object(5);
    for (std::uint32_t i = 0; i < 5; ++i) object.SetValue(i, 10.0 * i);
    // Inputs 0, 1, 2 read variables 2, 3, 4, which hold 20, 30, 40; output 2 is therefore 40 +
    // 0.5.
    TAddConstantBlock block(0.5, &object, 2, 3);
    EXPECT_EQ(block.GetCount(), 3u);
    EXPECT_EQ(block.GetValue(2), 40.5);
    block.SetConstant(1.0);  // no stamp moves: the cached value stays
    EXPECT_EQ(block.GetValue(2), 40.5);
    // The block does not read variable 0, but any SetValue advances the global stamp. That makes
    // the block evaluate again and pick up the new constant: 40 + 1 = 41.
    object.SetValue(0, 0.0);
    EXPECT_EQ(block.GetValue(2), 41.0);
    TStateVector vector;
    for (std::uint32_t i = 0; i < 5; ++i) vector.AddVariable(object, i);
    // Output k depends on entry k + 2 alone, with derivative 1; the other four entries must come
    // out as 0.
    for (std::uint32_t k = 0; k < 3; ++k)
        ExpectGradientMatchesCentralDifferences(block, k, vector);
    std::unique_ptr<TFunctionBlock> copy = block.Clone();
    auto* clone = dynamic_cast<TAddConstantBlock*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetCount(), 3u);
    EXPECT_EQ(clone->GetConstant(), 1.0);
    std::uint32_t index;
    TPort* port;
    clone->GetInputBinding(0, index, port);
    EXPECT_EQ(port, nullptr);
}

TEST(StandardBlocksTest, AddConstantRecordRoundTripsAndKeepsTheShape) {
    TStateObject object(1);
    TAddConstantBlock block(0.25, &object, 0, 1);
    TStringStream out;
    block.Write(out);
    EXPECT_STREQ(out.GetText(), "{ 1 0.25000 } ");
    TAddConstantBlock loaded;
    // The text begins behind the opening brace, where Read expects to start. Its count, 3, differs
    // from the block's own 1.
    TStringStream in("3 -2.5 }");
    EXPECT_TRUE(loaded.Read(in));
    EXPECT_EQ(loaded.GetConstant(), -2.5);
    EXPECT_EQ(loaded.GetCount(), 1u);
    // In turn: no closing brace, a count that is not a number, the wrong brace, and a well-formed
    // record refused for the size of its count.
    for (const char* bad : {"1 2.5", "x 2.5 }", "1 2.5 {", "20000 1 }"}) {
        TStringStream stream(bad);
        EXPECT_THROW(loaded.Read(stream), MPersistent::EError) << bad;
    }
}

TEST(StandardBlocksTest, ConstantIsNotStoredAndClonesKeepIt) {
    TConstantBlock block(7.5);
    EXPECT_EQ(block.GetValue(0), 7.5);
    EXPECT_EQ(block.GetInputCount(), 0u);
    EXPECT_EQ(block.GetOutputName(0), TRefString("constant"));
    EXPECT_EQ(block.Clone()->GetValue(0), 7.5);
    TStringStream out;
    block.Write(out);
    EXPECT_STREQ(out.GetText(), "");
    std::unique_ptr<TFunctionBlock> loaded = CreateFunctionBlock("ConstantBlock");
    EXPECT_EQ(loaded->GetValue(0), 0.0);
    TStateObject object(1);
    TStateVector vector;
    vector.AddVariable(object, 0);
    // A variable is bound here, yet the gradient has no elements because the block has no input to
    // depend on.
    EXPECT_TRUE(block.GetGradient(0).IsEmpty());
}

TEST(StandardBlocksTest, ZPlaneGivesThePointAtHeightZ0) {
    TStateObject object(3);
    object.SetValue(0, 2.0);
    object.SetValue(1, 5.0);
    object.SetValue(2, 7.0);
    TZPlaneBlock block(&object, 0, &object, 1, &object, 2);
    // The height is input 0 but output 2. Three different values make a mix-up of the order
    // visible.
    EXPECT_EQ(block.GetValue(0), 5.0);
    EXPECT_EQ(block.GetValue(1), 7.0);
    EXPECT_EQ(block.GetValue(2), 2.0);
    TStateVector vector;
    for (std::uint32_t i = 0; i < 3; ++i) vector.AddVariable(object, i);
    for (std::uint32_t k = 0; k < 3; ++k)
        ExpectGradientMatchesCentralDifferences(block, k, vector);
    std::uint32_t index;
    TPort* port;
    block.Clone()->GetInputBinding(2, index, port);
    EXPECT_EQ(port, nullptr);
}

// A state object holding the plane block's eleven inputs.
TStateObject PlaneInputs(const double (&values)[11]) {
    TStateObject object;
    const char* const names[] = {"p0x", "p0y", "p0z", "p1x", "p1y", "p1z",
                                 "p2x", "p2y", "p2z", "s",   "t"};
    // The names follow the block's input order, so variable j belongs to input j; BindPlane and
    // the name comparison both rely on this.
    for (int j = 0; j < 11; ++j) object.AddVariable(values[j], names[j]);
    return object;
}

void BindPlane(TPlaneParameterBlock& block, TStateObject& object) {
    for (std::uint32_t j = 0; j < 11; ++j) block.BindInput(j, j, &object);
}

TEST(StandardBlocksTest, PlaneOfTheUnitTriangle) {
    // With p0 at the origin and p1, p2 at unit distance along x and y, the normal is (0, 0, 1) and
    // the point is 0.5 (1, 0, 0) + 0.5 (0, 1, 0).
    TStateObject object = PlaneInputs({0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5, 0.5});
    TPlaneParameterBlock block;
    BindPlane(block, object);
    EXPECT_EQ(block.GetValue(0), 0.5);
    EXPECT_EQ(block.GetValue(1), 0.5);
    EXPECT_EQ(block.GetValue(2), 0.0);
    // Here nx and ny are both 0. The 1e-10 under the root keeps the quotient at 0 / 1e-5 = 0
    // instead of 0 / 0, so alpha is pi/2.
    EXPECT_EQ(block.GetValue(3), std::acos(0.0));
    EXPECT_EQ(block.GetValue(4), std::acos(1.0 / std::sqrt(1.0 + 1e-10)));
    // The same term keeps beta of a horizontal plane off 0: acos(1 - 5e-11) is about sqrt(1e-10) =
    // 1e-5.
    EXPECT_NEAR(block.GetValue(4), 1.0e-5, 1e-9);
    for (std::uint32_t j = 0; j < 11; ++j) {
        EXPECT_EQ(block.GetInputName(j), object.GetOutputName(j)) << j;
    }
    const char* const outputs[] = {"X", "Y", "Z", "alpha", "beta"};
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(block.GetOutputName(i), TRefString(outputs[i]));
}

TEST(StandardBlocksTest, PlaneDerivativesMatchCentralDifferences) {
    // The fixed seed repeats the same twenty planes on a given standard library, so a failing
    // trial number can be run again.
    std::mt19937 rng(31337);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    for (int trial = 0; trial < 20; ++trial) {
        double values[11];
        for (double& v : values) v = coordinate(rng);
        TStateObject object = PlaneInputs(values);
        TPlaneParameterBlock block;
        BindPlane(block, object);
        TStateVector vector;
        for (std::uint32_t j = 0; j < 11; ++j) vector.AddVariable(object, j);
        SCOPED_TRACE("trial " + std::to_string(trial));
        for (std::uint32_t i = 0; i < 5; ++i) {
            ExpectGradientMatchesCentralDifferences(block, i, vector);
        }
    }
}

TEST(StandardBlocksTest, PlaneCloneKeepsTheBindings) {
    TStateObject object = PlaneInputs({0, 0, 1, 2, 0, 1, 0, 3, 1, 0.25, 0.75});
    TPlaneParameterBlock block;
    BindPlane(block, object);
    std::unique_ptr<TFunctionBlock> copy = block.Clone();
    // The copy has had no BindInput of its own, so equal outputs show that it reads the same
    // object. X, for example, is 0 + 0.25 x 2 = 0.5.
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(copy->GetValue(i), block.GetValue(i));
    EXPECT_EQ(copy->GetName(), TRefString("PlaneParameterBlock"));
}

// state object -> plane -> multiply -> add constant: the chained gradients
// hold the derivatives with respect to every state vector entry.
TEST(StandardBlocksTest, ChainedGradientsMatchCentralDifferences) {
    TStateObject object =
        PlaneInputs({0.1, -0.2, 0.3, 1.4, 0.2, -0.1, 0.3, 1.1, 0.6, 0.3, 0.6});
    // Becomes variable 11, behind the eleven plane inputs; the second multiply block reads it by
    // that index.
    object.AddVariable(1.7, "scale");
    TPlaneParameterBlock plane;
    BindPlane(plane, object);
    // Both factors come from the same plane block and share inputs, so the product rule has to add
    // two contributions for one entry: alpha dX + X dalpha.
    TMultiplyBlock multiply(&plane, TPlaneParameterBlock::kOutputAlpha, &plane,
                            TPlaneParameterBlock::kOutputX);
    TMultiplyBlock scaled(&multiply, 0, &object, 11);
    TAddConstantBlock sum(0.75, &scaled, 0, 1);
    TStateVector vector;
    // Bind in a scrambled order, leaving "t" out.
    for (std::uint32_t j : {11u, 3u, 0u, 7u, 9u, 1u, 2u, 4u, 5u, 6u, 8u}) {
        // Entries are numbered in the order of these calls: entry 0 is "scale" and entry 1 is
        // "p1x". A gradient that used variable indices in place of entry indices would fail below.
        vector.AddVariable(object, j);
    }
    ExpectGradientMatchesCentralDifferences(sum, 0, vector);
    ExpectGradientMatchesCentralDifferences(multiply, 0, vector);
    for (std::uint32_t i = 0; i < 5; ++i)
        ExpectGradientMatchesCentralDifferences(plane, i, vector);
    const TSparseVector& g = sum.GetGradient(0);
    EXPECT_EQ(g.GetCount(), 11u);  // every bound variable takes part
}

TEST(StandardBlocksTest, LoaderKnowsTheFiveTypeNames) {
    for (const char* name : {"ZPlaneBlock", "MultiplyBlock", "PlaneParameterBlock",
                             "ConstantBlock", "AddConstantBlock"}) {
        std::unique_ptr<TFunctionBlock> block = CreateFunctionBlock(name);
        ASSERT_NE(block, nullptr) << name;
        EXPECT_EQ(block->GetName(), TRefString(name));
        EXPECT_EQ(block->Clone()->GetName(), TRefString(name));
    }
    // Type names are matched with regard to case.
    EXPECT_EQ(CreateFunctionBlock("multiplyblock"), nullptr);
    EXPECT_EQ(CreateFunctionBlock(""), nullptr);
}

}  // namespace
