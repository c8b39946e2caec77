// Caching and chaining of function blocks: how often a block evaluates, how
// often it fetches its inputs' gradients, and what its gradients hold.
#include "model/functionblock.h"

#include <memory>

#include <gtest/gtest.h>

#include "model/stateobject.h"
#include "model/statevector.h"

namespace {

// out0 = in0 x in1, out1 = in0 + 2 in1; counts its evaluations.
class TCountingBlock : public TFunctionBlock {
  public:
    TCountingBlock() : TFunctionBlock(2, 2, "counting") {}
    std::unique_ptr<TFunctionBlock> Clone() const override {
        return std::make_unique<TCountingBlock>();
    }
    // Writes all four derivatives on every call, because the block hands in the same matrix each
    // time without clearing it.
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override {
        ++evaluateCalls;
        double a = InputValue(0), b = InputValue(1);
        values[0] = a * b;
        values[1] = a + 2.0 * b;
        jacobian[0][0] = b;
        jacobian[0][1] = a;
        jacobian[1][0] = 1.0;
        jacobian[1][1] = 2.0;
    }
    // Overridden so that requests for values alone are counted apart; the base version would call
    // Evaluate and raise evaluateCalls instead.
    void EvaluateValues(TDenseVector& values) override {
        ++evaluateValuesCalls;
        values[0] = InputValue(0) * InputValue(1);
        values[1] = InputValue(0) + 2.0 * InputValue(1);
    }
    int evaluateCalls = 0;
    int evaluateValuesCalls = 0;
};

// Forwards to a state object and counts the gradients asked of it.
class TCountingPort : public TPort {
  public:
    // Keeps a reference only, so the object must outlive the port.
    explicit TCountingPort(TStateObject& object) : object_(object) {}
    double GetValue(std::uint32_t i) override { return object_.GetValue(i); }
    const TSparseVector& GetGradient(std::uint32_t i) override {
        ++gradientCalls;
        return object_.GetGradient(i);
    }
    std::uint32_t GetCount() const override { return object_.GetCount(); }
    int gradientCalls = 0;

  private:
    TStateObject& object_;
};

// Both inputs read the state object through the counting port, with a = 3 and b = 4, so the
// outputs start at 12 and 11. The object is declared before the port because members are built in
// declaration order and the port refers to it.
class FunctionBlockTest : public ::testing::Test {
  protected:
    FunctionBlockTest() : object_(2), port_(object_) {
        object_.SetValue(0, 3.0);
        object_.SetValue(1, 4.0);
        block_.BindInput(0, 0, &port_);
        block_.BindInput(1, 1, &port_);
    }
    TStateObject object_;
    TCountingPort port_;
    TCountingBlock block_;
};

TEST_F(FunctionBlockTest, EvaluatesValuesOncePerChange) {
    TStateObject unrelated(1);
    // The first two passes expect 12 and 11, then 4 and 9 once a has become 1. Passes 2 and 4 end
    // by changing only the unrelated object, yet the count must still go up by one in the pass
    // after a change.
    for (int change = 1; change <= 4; ++change) {
        EXPECT_EQ(block_.GetValue(0), object_.GetValue(0) * object_.GetValue(1));
        EXPECT_EQ(block_.GetValue(1), object_.GetValue(0) + 2.0 * object_.GetValue(1));
        // Output 0 is read again after output 1, to show that one evaluation fills both values.
        EXPECT_EQ(block_.GetValue(0), object_.GetValue(0) * object_.GetValue(1));
        EXPECT_EQ(block_.evaluateValuesCalls, change);
        // Any change anywhere makes every cache stale.
        if (change % 2 == 0) {
            unrelated.SetValue(0, change);
        } else {
            object_.SetValue(0, change);
        }
    }
    EXPECT_EQ(block_.evaluateCalls, 0);
}

TEST_F(FunctionBlockTest, BindingMovesNoStamp) {
    EXPECT_EQ(block_.GetValue(0), 12.0);
    TStateObject other(2);
    block_.BindInput(0, 1, &other);
    EXPECT_EQ(block_.GetValue(0), 12.0);  // the cached value stays in use
    // The change moves the stamp, so the block evaluates again and reads its new binding: 10 x 4 =
    // 40.
    other.SetValue(1, 10.0);
    EXPECT_EQ(block_.GetValue(0), 40.0);
    std::uint32_t index;
    TPort* port;
    block_.GetInputBinding(0, index, port);
    EXPECT_EQ(port, &other);
    EXPECT_EQ(index, 1u);
}

// The variables are added in reverse, so input 0 has its entry at index 1 and input 1 at index 0.
// The products then come in falling index order, ChainUnitInputs gives up, and the general
// combination has to make the sorted gradient.
TEST_F(FunctionBlockTest, TwoGradientsShareOneEvaluateAndOneFetch) {
    TStateVector vector;
    vector.AddVariable(object_, 1);
    vector.AddVariable(object_, 0);
    const TSparseVector& g0 = block_.GetGradient(0);
    const TSparseVector& g1 = block_.GetGradient(1);
    EXPECT_EQ(block_.evaluateCalls, 1);
    EXPECT_EQ(port_.gradientCalls, 2);  // once per input
    // Entry 0 is variable 1 (b), entry 1 variable 0 (a).
    EXPECT_EQ(g0.GetDeclaredDim(), 2u);
    ASSERT_EQ(g0.GetCount(), 2u);
    EXPECT_EQ(g0.GetEntry(0).value, 3.0);  // d(ab)/db = a
    EXPECT_EQ(g0.GetEntry(1).value, 4.0);  // d(ab)/da = b
    ASSERT_EQ(g1.GetCount(), 2u);
    EXPECT_EQ(g1.GetEntry(0).value, 2.0);
    EXPECT_EQ(g1.GetEntry(1).value, 1.0);
    // No stamp has moved, so the same gradient comes back without another evaluation.
    EXPECT_EQ(&block_.GetGradient(0), &g0);
    EXPECT_EQ(block_.evaluateCalls, 1);

    // A recompute refills the gradient in its own storage.
    const TSparseEntry* storage = g0.begin();
    vector.SetValue(1, 5.0);  // a = 5
    EXPECT_EQ(block_.GetGradient(0).GetEntry(0).value, 5.0);
    EXPECT_EQ(&block_.GetGradient(0), &g0);
    EXPECT_EQ(g0.begin(), storage);
    EXPECT_EQ(block_.evaluateCalls, 2);
    EXPECT_EQ(port_.gradientCalls, 4);
    EXPECT_EQ(block_.evaluateValuesCalls, 0);
}

TEST_F(FunctionBlockTest, ValuesComeWithTheGradientsEvaluation) {
    TStateVector vector;
    vector.AddVariable(object_, 0);
    vector.AddVariable(object_, 1);
    for (int change = 1; change <= 2; ++change) {
        // The gradient has to be asked for first: its evaluation also stamps the values as
        // current. Asking for a value first would go through EvaluateValues and break the final
        // count.
        block_.GetGradient(1);
        EXPECT_EQ(block_.GetValue(0), object_.GetValue(0) * object_.GetValue(1));
        EXPECT_EQ(block_.GetValue(1), object_.GetValue(0) + 2.0 * object_.GetValue(1));
        EXPECT_EQ(block_.evaluateCalls, change);
        // Makes the caches stale for the next pass, where a = 2 gives the values 8 and 10.
        vector.SetValue(0, 2.0 * change);
    }
    EXPECT_EQ(block_.evaluateValuesCalls, 0);
}

TEST_F(FunctionBlockTest, WithoutStateVectorGradientsAreEmpty) {
    const TSparseVector& g = block_.GetGradient(0);
    // Neither input has an entry, so chaining keeps no product and empties the gradient it had
    // sized for two terms.
    EXPECT_EQ(g.GetDeclaredDim(), 0u);
    EXPECT_TRUE(g.IsEmpty());
}

TEST_F(FunctionBlockTest, UnboundVariablesContributeNothing) {
    TStateObject other(1);
    TStateVector vector;
    vector.AddVariable(other, 0);
    // Output 1 has the non-zero local derivatives 1 and 2, so an empty result can only come from
    // the inputs' empty gradients. The declared dimension still follows the state vector.
    const TSparseVector& g = block_.GetGradient(1);
    EXPECT_EQ(g.GetDeclaredDim(), 1u);
    EXPECT_TRUE(g.IsEmpty());
}

TEST_F(FunctionBlockTest, ZeroLocalDerivativeAddsNothing) {
    TStateVector vector;
    vector.AddVariable(object_, 0);
    vector.AddVariable(object_, 1);
    vector.SetValue(1, 0.0);  // b = 0: d(ab)/da = 0
    const TSparseVector& g = block_.GetGradient(0);
    // Row 0 of the local derivatives is now 0 and 3. The first product is dropped rather than
    // stored as a zero, so the entry at position 0 carries index 1.
    ASSERT_EQ(g.GetCount(), 1u);
    EXPECT_EQ(g.GetEntry(0).index, 1u);
    EXPECT_EQ(g.GetEntry(0).value, 3.0);
}

// The local derivatives and the inputs' entries, given where the entries
// rise with the inputs, make each output's gradient; in the other order
// they are not given.
TEST_F(FunctionBlockTest, RisingUnitChainMakesTheGradients) {
    TStateVector vector;
    vector.AddVariable(object_, 0);
    vector.AddVariable(object_, 1);
    const TDenseMatrix* jacobian = nullptr;
    const TSparseEntry* entries = nullptr;
    // Asserted because the two pointers are set only when the call succeeds, and the loop below
    // reads through them.
    ASSERT_TRUE(block_.GetRisingUnitChain(jacobian, entries));
    EXPECT_EQ(block_.evaluateCalls, 1);
    EXPECT_EQ(port_.gradientCalls, 2);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const TSparseVector& g = block_.GetGradient(i);
        ASSERT_EQ(g.GetCount(), 2u);
        // Position j in the gradient matches input j only because none of the products is 0; a
        // zero product would be left out and shift the later ones.
        for (std::uint32_t j = 0; j < 2; ++j) {
            EXPECT_EQ(g.GetEntry(j).index, entries[j].index);
            EXPECT_EQ(g.GetEntry(j).value, (*jacobian)[i][j] * entries[j].value);
        }
    }
    EXPECT_EQ(block_.evaluateCalls, 1);  // the gradients took the same terms

    TStateVector reversed;
    reversed.AddVariable(object_, 1);
    reversed.AddVariable(object_, 0);
    // Input 0 now has index 1 and input 1 index 0, so the indices fall and the chain is refused.
    EXPECT_FALSE(block_.GetRisingUnitChain(jacobian, entries));
}

TEST_F(FunctionBlockTest, NamesDefaultToUnnamed) {
    EXPECT_EQ(block_.GetName(), TRefString("counting"));
    // Nothing is stored for an unset name, and this block gives no default of its own, so the
    // accessors supply the text.
    EXPECT_EQ(block_.GetInputName(1), TRefString("unnamed"));
    EXPECT_EQ(block_.GetOutputName(0), TRefString("unnamed"));
    block_.SetInputName(1, "right");
    // A second name replaces the first.
    block_.SetInputName(1, "rightOp");
    block_.SetOutputName(0, "product");
    block_.SetName("renamed");
    EXPECT_EQ(block_.GetInputName(1), TRefString("rightOp"));
    EXPECT_EQ(block_.GetOutputName(0), TRefString("product"));
    EXPECT_EQ(block_.GetName(), TRefString("renamed"));
    EXPECT_EQ(block_.GetCount(), 2u);
    EXPECT_EQ(block_.GetInputCount(), 2u);
}

}  // namespace
